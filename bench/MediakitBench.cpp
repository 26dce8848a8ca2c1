// Per-sample cost of the framework's delivery path: a source pin delivers into a chain of three
// in-place filters ending at a sink. One iteration takes a buffer, delivers it through the chain
// (each hop: the input pin's checks, the receive lock, the in-place transform, the delivery) and
// releases it back to the shared allocator. "ns_per_hop" divides the time by the four deliveries.
#include <benchmark/benchmark.h>

#include <vector>

#include "mediakit/BaseFilter.h"
#include "mediakit/BasePin.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/MediaSample.h"
#include "mediakit/TransInPlaceFilter.h"

namespace tessaly {
namespace {

// The source, the sink and the three in-place filters share this one class id. The benchmark
// creates them directly with makeRef, so nothing here looks a filter up by it.
constexpr Guid kBenchClsid = "{3E9F7A60-0C21-4B8D-A5E4-6F7081920A01}"_guid;

MediaType benchType() {
    return MediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_None);
}

class SourcePin : public BaseOutputPin {
  public:
    SourcePin(BaseFilter* filter, std::recursive_mutex* lock)
        : BaseOutputPin(filter, lock, "Out", "Out") {}
    HRESULT CheckMediaType(const MediaType& type) override {
        return type == benchType() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Position 0 is the single offer. Any other position ends the enumeration and leaves the
    // caller's type untouched.
    HRESULT GetMediaType(int position, MediaType* type) override {
        if (position != 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = benchType();
        return S_OK;
    }
    HRESULT DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) override {
        // Keeps a larger request and raises a smaller one: 1 buffer of 8192 bytes becomes 4 of
        // 8192. The 4096-byte minimum leaves room for the 1024 bytes the benchmark marks as used.
        AllocatorProperties want{std::max(request->cBuffers, 4), std::max(request->cbBuffer, 4096),
                                 16, 0};
        AllocatorProperties actual;
        return allocator->SetProperties(want, &actual);
    }
};

class Source : public BaseFilter {
  public:
    Source() : BaseFilter(kBenchClsid), pin_(this, lock_) {}
    int GetPinCount() override { return 1; }
    BasePin* GetPin(int i) override { return i == 0 ? &pin_ : nullptr; }
    SourcePin pin_;
};

class SinkPin : public BaseInputPin {
  public:
    SinkPin(BaseFilter* filter, std::recursive_mutex* lock)
        : BaseInputPin(filter, lock, "In", "In") {}
    HRESULT CheckMediaType(const MediaType&) override { return S_OK; }
    HRESULT Receive(MediaSample* sample) override {
        HRESULT hr = BaseInputPin::Receive(sample);
        // Anything but S_OK, success codes such as S_FALSE included, means the sample was not
        // taken, so it is passed back uncounted.
        if (hr != S_OK)
            return hr;
        received += sample->GetActualDataLength();
        return S_OK;
    }
    int64_t received = 0;
};

class Sink : public BaseFilter {
  public:
    Sink() : BaseFilter(kBenchClsid), pin_(this, lock_) {}
    int GetPinCount() override { return 1; }
    BasePin* GetPin(int i) override { return i == 0 ? &pin_ : nullptr; }
    SinkPin pin_;
};

// Flips one bit of one byte, so the time measured is the framework's and not the transform's. Over
// the three filters a first byte of 0 goes to 1, 0 and 1.
class Touch : public TransInPlaceFilter {
  public:
    Touch() : TransInPlaceFilter(kBenchClsid) {}
    HRESULT CheckInputType(const MediaType&) override { return S_OK; }
    HRESULT Transform(MediaSample* sample) override {
        sample->GetPointer()[0] ^= 1;
        return S_OK;
    }
};

void BM_InPlaceChain(benchmark::State& state) {
    auto source = makeRef<Source>();
    auto sink = makeRef<Sink>();
    std::vector<RefPtr<Touch>> chain{makeRef<Touch>(), makeRef<Touch>(), makeRef<Touch>()};
    IPin* out = &source->pin_;
    for (auto& filter : chain) {
        if (failed(out->Connect(filter->inputPin(), nullptr)))
            state.SkipWithError("connect");
        out = filter->outputPin();
    }
    if (failed(out->Connect(&sink->pin_, nullptr)))
        state.SkipWithError("connect");
    // Sink first, source last: each filter is running before the one that feeds it. Stopping uses
    // the same order.
    std::vector<IBaseFilter*> downstreamFirst{sink.get(), chain[2].get(), chain[1].get(),
                                              chain[0].get(), source.get()};
    for (IBaseFilter* f : downstreamFirst)
        f->Run(0);
    // With separate allocators an in-place filter has to copy each sample, and the figure would
    // then include that copy.
    if (chain[0]->UsingDifferentAllocators())
        state.SkipWithError("allocator not shared");

    ReferenceTime t = 0;
    for (auto _ : state) {
        // Declared inside the loop so that the reference is dropped at the end of each iteration,
        // before the next buffer is requested.
        RefPtr<MediaSample> sample;
        source->pin_.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        sample->SetActualDataLength(1024);
        sample->SetTime(t, t + 400000);
        t += 400000;
        benchmark::DoNotOptimize(source->pin_.Deliver(sample.get()));
    }
    // The inverted rate is seconds per delivery, printed with a unit prefix: 1,000,000 iterations
    // in 2 s give 2 / 4,000,000, shown as 500n.
    state.counters["ns_per_hop"] = benchmark::Counter(
        double(state.iterations()) * 4, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (IBaseFilter* f : downstreamFirst)
        f->Stop();
    // Disconnect acts on the pin it is called on, so both ends of each connection are undone, and
    // only after the filters have stopped.
    for (auto& filter : chain) {
        filter->inputPin()->Disconnect();
        filter->outputPin()->Disconnect();
    }
    source->pin_.Disconnect();
    sink->pin_.Disconnect();
}
BENCHMARK(BM_InPlaceChain);

}  // namespace
}  // namespace tessaly

BENCHMARK_MAIN();
