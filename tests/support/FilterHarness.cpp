#include "support/FilterHarness.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "mediakit/BaseFilter.h"
#include "mediakit/BasePin.h"
#include "mediakit/EventCodes.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/GraphPins.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/MediaSample.h"
#include "support/HarnessSeeking.h"

namespace tessaly::test {

namespace {

constexpr Guid kHarnessSourceClsid = "{6A0F3B10-51C2-4E0B-9F3D-7D1A5C2E9B01}"_guid;
constexpr Guid kHarnessSinkClsid = "{6A0F3B11-51C2-4E0B-9F3D-7D1A5C2E9B01}"_guid;

bool matchesAny(const MediaType& type, const std::vector<MediaType>& patterns) {
    if (patterns.empty())
        return true;
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const MediaType& p) { return type.matchesPartial(p); });
}

HRESULT typeAt(const std::vector<MediaType>& types, int position, MediaType* type) {
    if (position < 0)
        return E_INVALIDARG;
    if (size_t(position) >= types.size())
        return VFW_S_NO_MORE_ITEMS;
    *type = types[size_t(position)];
    return S_OK;
}

class HarnessOutputPin : public BaseOutputPin {
  public:
    HarnessOutputPin(BaseFilter* filter, std::recursive_mutex* lock)
        : BaseOutputPin(filter, lock, "Harness Output", "Out"), seeking_(filter) {}

    std::vector<MediaType> types;
    AllocatorProperties props{4, 64 * 1024, 1, 0};
    HarnessSeeking seeking_;

    HRESULT CheckMediaType(const MediaType& type) override {
        return matchesAny(type, types) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, MediaType* type) override {
        return typeAt(types, position, type);
    }
    HRESULT DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) override {
        AllocatorProperties want = props;
        want.cBuffers = std::max(want.cBuffers, request->cBuffers);
        want.cbBuffer = std::max(want.cbBuffer, request->cbBuffer);
        want.cbAlign = std::max({want.cbAlign, request->cbAlign, 1});
        want.cbPrefix = std::max(want.cbPrefix, request->cbPrefix);
        AllocatorProperties actual;
        return allocator->SetProperties(want, &actual);
    }
    Unknown* getInterface(const std::type_info& iid) override {
        if (iid == typeid(IMediaSeeking))
            return &seeking_;
        return BaseOutputPin::getInterface(iid);
    }
};

}  // namespace

class HarnessSource : public BaseFilter {
  public:
    HarnessSource() : BaseFilter(kHarnessSourceClsid), pin_(this, lock_) {}
    int GetPinCount() override { return 1; }
    BasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
    HarnessOutputPin& pin() { return pin_; }

  private:
    HarnessOutputPin pin_;
};

namespace {

class HarnessInputPin : public BaseInputPin {
  public:
    HarnessInputPin(BaseFilter* filter, std::recursive_mutex* lock, HarnessSink* sink)
        : BaseInputPin(filter, lock, "Harness Input", "In"), sink_(sink) {}

    std::vector<MediaType> types;
    bool offersOwn = true;
    std::optional<AllocatorProperties> requirements;

    HRESULT CheckMediaType(const MediaType& type) override {
        return matchesAny(type, types) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, MediaType* type) override {
        return typeAt(types, position, type);
    }
    HRESULT GetAllocator(RefPtr<MemAllocator>* allocator) override {
        if (!offersOwn)
            return VFW_E_NO_ALLOCATOR;
        return BaseInputPin::GetAllocator(allocator);
    }
    HRESULT GetAllocatorRequirements(AllocatorProperties* props) override {
        if (!requirements)
            return E_NOTIMPL;
        *props = *requirements;
        return S_OK;
    }
    HRESULT Receive(MediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(ReferenceTime start, ReferenceTime stop, double rate) override;

  private:
    HarnessSink* sink_;
};

}  // namespace

class HarnessSink : public BaseFilter {
  public:
    HarnessSink() : BaseFilter(kHarnessSinkClsid), pin_(this, lock_, this) {}
    int GetPinCount() override { return 1; }
    BasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
    HarnessInputPin& pin() { return pin_; }

    HRESULT Stop() override {
        HRESULT hr = BaseFilter::Stop();
        std::lock_guard lock(mutex);
        pendingComplete = false;
        changed.notify_all();
        return hr;
    }
    HRESULT Run(ReferenceTime start) override {
        HRESULT hr = BaseFilter::Run(start);
        bool send = false;
        {
            std::lock_guard lock(mutex);
            send = std::exchange(pendingComplete, false);
        }
        if (send)
            reportComplete();
        return hr;
    }
    void reportComplete() {
        NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<intptr_t>(static_cast<IBaseFilter*>(this)));
    }

    // Observations, guarded by `mutex`.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<ReceivedSample> samples;
    int eosCount = 0, beginFlushCount = 0, endFlushCount = 0;
    std::vector<SegmentCall> segments;
    bool blocking = false;
    int held = 0;
    bool pendingComplete = false;
    HRESULT receiveResult = S_OK;

  private:
    HarnessInputPin pin_;
};

namespace {

HRESULT HarnessInputPin::Receive(MediaSample* sample) {
    HRESULT hr = BaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    ReceivedSample copy;
    int32_t length = sample->GetActualDataLength();
    copy.data.assign(sample->GetPointer(), sample->GetPointer() + length);
    copy.timeResult = sample->GetTime(&copy.start, &copy.stop);
    int64_t mediaStart = 0, mediaStop = 0;
    if (sample->GetMediaTime(&mediaStart, &mediaStop) == S_OK)
        copy.mediaTime = std::make_pair(mediaStart, mediaStop);
    copy.syncPoint = sample->IsSyncPoint() == S_OK;
    copy.discontinuity = sample->IsDiscontinuity() == S_OK;
    copy.preroll = sample->IsPreroll() == S_OK;
    if (const MediaType* attached = sample->GetMediaType())
        copy.attachedType = *attached;
    copy.type = currentMediaType();

    std::unique_lock lock(sink_->mutex);
    sink_->samples.push_back(std::move(copy));
    sink_->changed.notify_all();
    if (sink_->blocking) {
        ++sink_->held;
        sink_->changed.notify_all();
        sink_->changed.wait(lock,
                            [this] { return !sink_->blocking || isFlushing() || isStopped(); });
        --sink_->held;
    }
    return sink_->receiveResult;
}

HRESULT HarnessInputPin::EndOfStream() {
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    bool running = filter()->state() == FilterState::Running;
    {
        std::lock_guard lock(sink_->mutex);
        ++sink_->eosCount;
        if (!running)
            sink_->pendingComplete = true;
        sink_->changed.notify_all();
    }
    if (running)
        sink_->reportComplete();
    return S_OK;
}

HRESULT HarnessInputPin::BeginFlush() {
    BaseInputPin::BeginFlush();
    std::lock_guard lock(sink_->mutex);
    ++sink_->beginFlushCount;
    sink_->pendingComplete = false;
    sink_->changed.notify_all();
    return S_OK;
}

HRESULT HarnessInputPin::EndFlush() {
    {
        std::lock_guard lock(sink_->mutex);
        ++sink_->endFlushCount;
        sink_->changed.notify_all();
    }
    return BaseInputPin::EndFlush();
}

HRESULT HarnessInputPin::NewSegment(ReferenceTime start, ReferenceTime stop, double rate) {
    BasePin::NewSegment(start, stop, rate);
    std::lock_guard lock(sink_->mutex);
    sink_->segments.push_back({start, stop, rate});
    sink_->changed.notify_all();
    return S_OK;
}

bool waitFor(const HarnessSink& sink, int timeoutMs, const std::function<bool()>& done) {
    std::unique_lock lock(sink.mutex);
    return sink.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The source thread

struct FilterHarness::Worker {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> work;
    bool busy = false;
    bool quit = false;
    std::thread thread;

    Worker() : thread([this] { run(); }) {}
    ~Worker() {
        {
            std::lock_guard lock(mutex);
            quit = true;
        }
        changed.notify_all();
        thread.join();
    }
    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return quit || !work.empty(); });
            if (work.empty())
                return;
            std::function<void()> next = std::move(work.front());
            work.pop_front();
            busy = true;
            lock.unlock();
            next();
            lock.lock();
            busy = false;
            changed.notify_all();
        }
    }
    void waitIdle() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return work.empty() && !busy; });
    }
};

// ---------------------------------------------------------------------------------------------
// FilterHarness

FilterHarness::FilterHarness(IBaseFilter* filter, Mode mode, FilterRegistry* registry)
    : filter_(filter),
      mode_(mode),
      source_(makeRef<HarnessSource>()),
      sink_(makeRef<HarnessSink>()) {
    if (mode_ == Mode::InGraph) {
        if (!registry) {
            ownRegistry_ = std::make_unique<FilterRegistry>();
            registry = ownRegistry_.get();
        }
        graph_ = FilterGraph::create(registry);
        FilterInfo info;
        std::string name = succeeded(filter->QueryFilterInfo(&info)) && !info.name.empty()
                               ? info.name
                               : std::string("Filter under test");
        graph_->AddFilter(source_.get(), "Harness Source");
        graph_->AddFilter(filter_.get(), name);
        graph_->AddFilter(sink_.get(), "Harness Sink");
    }
}

FilterHarness::~FilterHarness() {
    stop();
    worker_.reset();
    disconnect();
    graph_ = nullptr;
}

void FilterHarness::setUpstreamTypes(std::vector<MediaType> types) {
    source_->pin().types = std::move(types);
}

void FilterHarness::setUpstreamAllocator(const AllocatorProperties& props) {
    source_->pin().props = props;
}

IPin* FilterHarness::upstreamPin() const {
    return &source_->pin();
}

MemAllocator* FilterHarness::upstreamAllocator() const {
    return source_->pin().allocator();
}

ScriptedSeeking FilterHarness::upstreamSeeking() const {
    return source_->pin().seeking_.script();
}

void FilterHarness::setUpstreamSeeking(const ScriptedSeeking& seeking) {
    source_->pin().seeking_.setScript(seeking);
}

void FilterHarness::setDownstreamTypes(std::vector<MediaType> types) {
    sink_->pin().types = std::move(types);
}

void FilterHarness::setDownstreamAllocator(bool offersOwn,
                                           std::optional<AllocatorProperties> requirements) {
    sink_->pin().offersOwn = offersOwn;
    sink_->pin().requirements = requirements;
}

IPin* FilterHarness::downstreamPin() const {
    return &sink_->pin();
}

MemAllocator* FilterHarness::downstreamAllocator() const {
    return sink_->pin().allocator();
}

namespace {
RefPtr<IPin> pinToUse(IBaseFilter* filter, PinDirection direction, const std::string& id) {
    if (id.empty())
        return firstUnconnectedPin(filter, direction);
    RefPtr<IPin> pin;
    filter->FindPin(id, &pin);
    return pin;
}
}  // namespace

HRESULT FilterHarness::connectInput(const MediaType* type, const std::string& pinId) {
    RefPtr<IPin> input = pinToUse(filter_.get(), PinDirection::Input, pinId);
    if (!input)
        return VFW_E_NOT_FOUND;
    if (graph_)
        return graph_->ConnectDirect(upstreamPin(), input.get(), type);
    return upstreamPin()->Connect(input.get(), type);
}

HRESULT FilterHarness::connectOutput(const MediaType* type, const std::string& pinId) {
    RefPtr<IPin> output = pinToUse(filter_.get(), PinDirection::Output, pinId);
    if (!output)
        return VFW_E_NOT_FOUND;
    if (graph_)
        return graph_->ConnectDirect(output.get(), downstreamPin(), type);
    return output->Connect(downstreamPin(), type);
}

HRESULT FilterHarness::connect() {
    HRESULT hr = connectInput();
    if (failed(hr))
        return hr;
    return connectOutput();
}

void FilterHarness::disconnect() {
    stop();
    for (IBaseFilter* f : {static_cast<IBaseFilter*>(source_.get()), filter_.get(),
                           static_cast<IBaseFilter*>(sink_.get())})
        for (const RefPtr<IPin>& pin : f->EnumPins())
            disconnectBoth(pin.get());
}

HRESULT FilterHarness::stop() {
    if (graph_)
        return graph_->Stop();
    HRESULT result = S_OK;
    for (IBaseFilter* f : {static_cast<IBaseFilter*>(sink_.get()), filter_.get(),
                           static_cast<IBaseFilter*>(source_.get())}) {
        HRESULT hr = f->Stop();
        if (failed(hr) && succeeded(result))
            result = hr;
    }
    return result;
}

HRESULT FilterHarness::pause() {
    if (graph_)
        return graph_->Pause();
    for (IBaseFilter* f : {static_cast<IBaseFilter*>(sink_.get()), filter_.get(),
                           static_cast<IBaseFilter*>(source_.get())}) {
        HRESULT hr = f->Pause();
        if (failed(hr))
            return hr;
    }
    return S_OK;
}

HRESULT FilterHarness::run(ReferenceTime start) {
    if (graph_)
        return graph_->Run();
    for (IBaseFilter* f : {static_cast<IBaseFilter*>(sink_.get()), filter_.get(),
                           static_cast<IBaseFilter*>(source_.get())}) {
        HRESULT hr = f->Run(start);
        if (failed(hr))
            return hr;
    }
    return S_OK;
}

FilterState FilterHarness::state() const {
    FilterState s = FilterState::Stopped;
    filter_->GetState(0, &s);
    return s;
}

HRESULT FilterHarness::push(const SampleSpec& pushed) {
    HarnessOutputPin& pin = source_->pin();
    RefPtr<MediaSample> sample;
    HRESULT hr = pin.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (failed(hr))
        return hr;
    if (pushed.data.size() > size_t(sample->GetSize()))
        return VFW_E_BUFFER_OVERFLOW;
    if (!pushed.data.empty())
        std::memcpy(sample->GetPointer(), pushed.data.data(), pushed.data.size());
    sample->SetActualDataLength(int32_t(pushed.data.size()));
    if (pushed.start) {
        ReferenceTime start = *pushed.start;
        if (pushed.stop) {
            ReferenceTime stop = *pushed.stop;
            sample->SetTime(&start, &stop);
        } else {
            sample->SetTime(&start, nullptr);
        }
    }
    if (pushed.mediaTime)
        sample->SetMediaTime(&pushed.mediaTime->first, &pushed.mediaTime->second);
    sample->SetSyncPoint(pushed.syncPoint);
    sample->SetDiscontinuity(pushed.discontinuity);
    sample->SetPreroll(pushed.preroll);
    if (pushed.type)
        sample->SetMediaType(&*pushed.type);
    return pin.Deliver(sample.get());
}

HRESULT FilterHarness::pushEndOfStream() {
    return source_->pin().DeliverEndOfStream();
}
HRESULT FilterHarness::pushBeginFlush() {
    return source_->pin().DeliverBeginFlush();
}
HRESULT FilterHarness::pushEndFlush() {
    return source_->pin().DeliverEndFlush();
}

HRESULT FilterHarness::pushNewSegment(ReferenceTime start, ReferenceTime stop, double rate) {
    return source_->pin().DeliverNewSegment(start, stop, rate);
}

void FilterHarness::post(std::function<void()> work) {
    if (!worker_)
        worker_ = std::make_unique<Worker>();
    {
        std::lock_guard lock(worker_->mutex);
        worker_->work.push_back(std::move(work));
    }
    worker_->changed.notify_all();
}

void FilterHarness::waitPosted() {
    if (worker_)
        worker_->waitIdle();
}

std::vector<ReceivedSample> FilterHarness::received() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->samples;
}

size_t FilterHarness::receivedCount() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->samples.size();
}

int FilterHarness::endOfStreamCount() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->eosCount;
}

int FilterHarness::beginFlushCount() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->beginFlushCount;
}

int FilterHarness::endFlushCount() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->endFlushCount;
}

std::vector<SegmentCall> FilterHarness::segments() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->segments;
}

void FilterHarness::clearReceived() {
    std::lock_guard lock(sink_->mutex);
    sink_->samples.clear();
    sink_->segments.clear();
    sink_->eosCount = sink_->beginFlushCount = sink_->endFlushCount = 0;
}

bool FilterHarness::waitForSamples(size_t count, int timeoutMs) const {
    return waitFor(*sink_, timeoutMs, [&] { return sink_->samples.size() >= count; });
}

bool FilterHarness::waitForEndOfStream(int timeoutMs) const {
    return waitFor(*sink_, timeoutMs, [&] { return sink_->eosCount > 0; });
}

void FilterHarness::blockReceive() {
    std::lock_guard lock(sink_->mutex);
    sink_->blocking = true;
}

void FilterHarness::unblockReceive() {
    std::lock_guard lock(sink_->mutex);
    sink_->blocking = false;
    sink_->changed.notify_all();
}

bool FilterHarness::waitUntilReceiveHeld(int timeoutMs) const {
    return waitFor(*sink_, timeoutMs, [&] { return sink_->held > 0; });
}

void FilterHarness::setReceiveResult(HRESULT hr) {
    std::lock_guard lock(sink_->mutex);
    sink_->receiveResult = hr;
}

HRESULT FilterHarness::getEvent(long* code, intptr_t* param1, intptr_t* param2,
                                uint32_t timeoutMs) {
    if (!graph_)
        return E_ABORT;
    return graph_->GetEvent(code, param1, param2, timeoutMs);
}

}  // namespace tessaly::test
