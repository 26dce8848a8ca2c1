/*
 * Implements small media filters with predictable behaviour: a file source, a splitter,
 * transforms, renderers and multiplexers. Pins accept a type by matching it against fixed
 * patterns, except those of the multiplexer, which take anything. While streaming, the transforms
 * add 1 to each byte and count their calls, and the renderer records sample times under its own
 * mutex. The splitter and the multiplexer grow new pins from inside an input pin's
 * CompleteConnect, under the recursive filter lock. registerTestFilters puts factories for these
 * filters into a registry, from which createRegistered builds one by class id.
 */
#include "mediakit/TestFilters.h"

#include <algorithm>
#include <cstdio>

#include "mediakit/MediaGuids.h"
#include "mediakit/MediaSample.h"

namespace tessaly::test {

namespace {

// True when the type fits at least one pattern; an empty list accepts nothing, since any_of over
// an empty range is false.
bool matchesAny(const MediaType& type, const std::vector<MediaType>& patterns) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const MediaType& p) { return type.matchesPartial(p); });
}

// Raises a buffer request to the given minimums and never lowers it: a request for 1 buffer of
// 10000 bytes with minimums 2 and 4096 becomes 2 buffers of 10000.
HRESULT setBuffers(MemAllocator* allocator, const AllocatorProperties& request, int32_t count,
                   int32_t size) {
    AllocatorProperties want = request;
    want.cBuffers = std::max(want.cBuffers, count);
    want.cbBuffer = std::max(want.cbBuffer, size);
    // An alignment of 0 would mean no valid boundary, so an unset value becomes 1, which is byte
    // alignment.
    want.cbAlign = std::max(want.cbAlign, 1);
    AllocatorProperties actual;
    // What the allocator actually granted is dropped; callers see only the result code.
    return allocator->SetProperties(want, &actual);
}

}  // namespace

OneTypeOutputPin::OneTypeOutputPin(BaseFilter* filter, std::recursive_mutex* lock, std::string name,
                                   MediaType type)
    : BaseOutputPin(filter, lock, name, name), type_(std::move(type)) {}

// The pin's own type is the pattern here and the offered type is the one tested, so the direction
// of the call matters.
HRESULT OneTypeOutputPin::CheckMediaType(const MediaType& type) {
    return type.matchesPartial(type_) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Position 0 is the single entry of the list. Past the end the answer is VFW_S_NO_MORE_ITEMS,
// which is a success code, and *type is left unwritten, so a caller must compare with S_OK before
// using it.
HRESULT OneTypeOutputPin::GetMediaType(int position, MediaType* type) {
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = type_;
    return S_OK;
}

HRESULT OneTypeOutputPin::DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) {
    return setBuffers(allocator, *request, 2, 4096);
}

MediaType containerType() {
    return MediaType(MEDIATYPE_Stream, kSubtypeContainer, FORMAT_None);
}
MediaType compressedVideo() {
    return MediaType(MEDIATYPE_Video, kSubtypeCompressed, FORMAT_None);
}
MediaType rawVideo() {
    return MediaType(MEDIATYPE_Video, kSubtypeRaw, FORMAT_None);
}
MediaType codedAudio() {
    return MediaType(MEDIATYPE_Audio, kSubtypeCodedAudio, FORMAT_None);
}
MediaType pcmAudio() {
    return MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_None);
}

// ---------------------------------------------------------------------------------------------

TestTransform::TestTransform(const Guid& clsid, MediaType input, MediaType output)
    : TransformFilter(clsid, "Input", "Output"),
      input_(std::move(input)),
      output_(std::move(output)) {}

HRESULT TestTransform::CheckInputType(const MediaType& type) {
    return type.matchesPartial(input_) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Checks the pair, input side first; both must match for the transform to be agreed.
HRESULT TestTransform::CheckTransform(const MediaType& in, const MediaType& out) {
    if (!in.matchesPartial(input_))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return out.matchesPartial(output_) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Offers output_ as the only choice, whatever input type was connected; the end of the list is
// reported as in OneTypeOutputPin.
HRESULT TestTransform::GetMediaType(int position, MediaType* type) {
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = output_;
    return S_OK;
}

// Sizes output buffers from the input side, because Transform writes as many bytes as it reads.
// With an upstream buffer size of 65536 the request is at least 65536; with 1000 the floor of 4096
// applies.
HRESULT TestTransform::DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) {
    AllocatorProperties in;
    // The input pin may have no allocator yet; then the default-constructed properties are used.
    if (MemAllocator* upstream = inputPin()->allocator())
        upstream->GetProperties(&in);
    return setBuffers(allocator, *request, 2, std::max(in.cbBuffer, 4096));
}

// Copies the sample with 1 added to each byte, unless the test has asked for a failure through
// failWith and failAfter.
HRESULT TestTransform::Transform(MediaSample* in, MediaSample* out) {
    // fetch_add yields the count before this call, and failing calls are counted too. With
    // failAfter at 2, the calls that see 0 and 1 pass and the third, which sees 2, returns
    // failWith. StartStreaming does not reset the count, so it carries over from one run to the
    // next.
    int count = transformed.fetch_add(1);
    HRESULT fail = failWith.load();
    if (fail != S_OK && count >= failAfter.load())
        return fail;
    int32_t length = in->GetActualDataLength();
    // The output buffer must hold the whole input; checking first keeps the loop from writing past
    // its end.
    if (length > out->GetSize())
        return E_FAIL;
    for (int32_t i = 0; i < length; ++i)
        out->GetPointer()[i] = uint8_t(in->GetPointer()[i] + 1);
    out->SetActualDataLength(length);
    return S_OK;
}

HRESULT TestTransform::StartStreaming() {
    ++startCount;
    return S_OK;
}

HRESULT TestTransform::StopStreaming() {
    ++stopCount;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------

TestInPlace::TestInPlace(MediaType pattern, const Guid& clsid)
    : TransInPlaceFilter(clsid, "Input", "Output"), pattern_(std::move(pattern)) {}

HRESULT TestInPlace::CheckInputType(const MediaType& type) {
    return type.matchesPartial(pattern_) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Changes the sample's own buffer, so there is no second buffer to size or check. The length stays
// as it was, and a byte of 255 wraps to 0.
HRESULT TestInPlace::Transform(MediaSample* sample) {
    ++transformed;
    uint8_t* data = sample->GetPointer();
    for (int32_t i = 0, n = sample->GetActualDataLength(); i < n; ++i)
        data[i] = uint8_t(data[i] + 1);
    return S_OK;
}

HRESULT TestInPlace::StartStreaming() {
    ++startCount;
    return S_OK;
}

HRESULT TestInPlace::StopStreaming() {
    ++stopCount;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------

TestRenderer::TestRenderer(const Guid& clsid, std::vector<MediaType> accepted)
    : BaseRenderer(clsid), accepted_(std::move(accepted)) {}

HRESULT TestRenderer::CheckMediaType(const MediaType& type) {
    return matchesAny(type, accepted_) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Records one entry per sample: its start time and the stream time at which it was rendered.
HRESULT TestRenderer::DoRenderSample(MediaSample* sample) {
    Rendered r;
    ReferenceTime stop = 0;
    // The result is not checked; if GetTime leaves the start unwritten, the entry keeps its
    // initial 0.
    sample->GetTime(&r.start, &stop);
    // Stream time is clock time minus the time streaming started: a clock at 1500 with a start of
    // 1000 gives 500. Without a clock the field keeps its -1. The RefPtr holds the clock for the
    // length of the read.
    if (RefPtr<IReferenceClock> c = clock())
        r.streamTimeAtRender = c->GetTime() - streamStart();
    // Taken only for the append, after the clock has been read, so that a test calling rendered()
    // meanwhile is not held up by the clock.
    std::lock_guard lock(mutex_);
    rendered_.push_back(r);
    return S_OK;
}

HRESULT TestRenderer::OnStartStreaming() {
    ++startCount;
    return S_OK;
}

HRESULT TestRenderer::OnStopStreaming() {
    ++stopCount;
    return S_OK;
}

// Returns a copy made under the lock, so a test can walk it while further samples are being
// appended.
std::vector<TestRenderer::Rendered> TestRenderer::rendered() const {
    std::lock_guard lock(mutex_);
    return rendered_;
}

// ---------------------------------------------------------------------------------------------

class TestFileSource::Pin : public OneTypeOutputPin {
  public:
    // Shares the filter's lock. The BaseFilter part is already constructed when pin_ is
    // initialised, so filterLock() can be used here.
    explicit Pin(TestFileSource* filter)
        : OneTypeOutputPin(filter, &filter->filterLock(), "Output", containerType()) {}
};

TestFileSource::TestFileSource(const Guid& clsid)
    : BaseFilter(clsid), pin_(std::make_unique<Pin>(this)) {}
// Defined here because Pin is incomplete in the header, and unique_ptr needs the full type to
// delete it. The splitter and the multiplexer do the same.
TestFileSource::~TestFileSource() = default;

BasePin* TestFileSource::GetPin(int index) {
    return index == 0 ? pin_.get() : nullptr;
}

// Remembers the path without opening anything; the type hint is ignored. A failed load leaves the
// earlier path in place.
HRESULT TestFileSource::Load(const std::string& path, const MediaType*) {
    // rfind with position 0 can match only at the start, which makes this a prefix test:
    // "missing.bin" fails, "media/missing.bin" loads.
    if (path.rfind("missing", 0) == 0)
        return HresultFromWin32(kErrorFileNotFound);
    std::lock_guard lock(filterLock());
    path_ = path;
    return S_OK;
}

// Either pointer may be null when the caller wants just the other value. Before a successful Load
// the path is empty.
HRESULT TestFileSource::GetCurFile(std::string* path, MediaType* type) {
    std::lock_guard lock(filterLock());
    if (path)
        *path = path_;
    if (type)
        *type = containerType();
    return S_OK;
}

// ---------------------------------------------------------------------------------------------

class TestSplitter::InputPin : public BaseInputPin {
  public:
    explicit InputPin(TestSplitter* filter)
        : BaseInputPin(filter, &filter->filterLock(), "Input", "Input"), splitter_(filter) {}
    HRESULT CheckMediaType(const MediaType& type) override {
        return type.matchesPartial(containerType()) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The outputs are created before the base class completes the connection, so they already
    // exist when its step runs.
    HRESULT CompleteConnect(IPin* peer) override {
        splitter_->createOutputs();
        return BaseInputPin::CompleteConnect(peer);
    }

  private:
    // Not owning: the splitter owns this pin, so the pointer must not be used to keep the filter
    // alive.
    TestSplitter* splitter_;
};

class TestSplitter::OutputPin : public OneTypeOutputPin {
  public:
    using OneTypeOutputPin::OneTypeOutputPin;
};

TestSplitter::TestSplitter()
    : BaseFilter(kClsidTestSplitter), input_(std::make_unique<InputPin>(this)) {}
TestSplitter::~TestSplitter() = default;

// Gives 1 before the input first connects and 3 afterwards, so callers should not cache the count
// across a connection.
int TestSplitter::GetPinCount() {
    return 1 + int(outputs_.size());
}

// Index 0 is the input and outputs follow, so index 1 maps to outputs_[0] (Video) and 2 to
// outputs_[1] (Audio). Other values, negative ones included, give null.
BasePin* TestSplitter::GetPin(int index) {
    if (index == 0)
        return input_.get();
    if (index > 0 && size_t(index) <= outputs_.size())
        return outputs_[size_t(index) - 1].get();
    return nullptr;
}

// Creates the two outputs once. The lock is recursive, so a caller that already holds it can
// enter.
void TestSplitter::createOutputs() {
    std::lock_guard lock(filterLock());
    // A later reconnection keeps the existing pins, so pointers to them stay valid and no
    // duplicates appear.
    if (!outputs_.empty())
        return;
    outputs_.push_back(
        std::make_unique<OutputPin>(this, &filterLock(), "Video", compressedVideo()));
    outputs_.push_back(std::make_unique<OutputPin>(this, &filterLock(), "Audio", codedAudio()));
}

// ---------------------------------------------------------------------------------------------

class TestMux::InputPin : public BaseInputPin {
  public:
    InputPin(TestMux* mux, const std::string& name)
        : BaseInputPin(mux, &mux->filterLock(), name, name), mux_(mux) {}
    HRESULT CheckMediaType(const MediaType&) override { return S_OK; }
    // Each completing connection adds one more input, which leaves a free pin for the next peer.
    // The pins are held by unique_ptr, so this one keeps its address when the vector grows during
    // the call.
    HRESULT CompleteConnect(IPin* peer) override {
        mux_->addInput();
        return BaseInputPin::CompleteConnect(peer);
    }

  private:
    TestMux* mux_;
};

// Starts with one input, so there is something to connect to from the beginning.
TestMux::TestMux(const Guid& clsid) : BaseFilter(clsid) {
    addInput();
}
TestMux::~TestMux() = default;

int TestMux::GetPinCount() {
    return int(inputs_.size());
}

BasePin* TestMux::GetPin(int index) {
    return index >= 0 && size_t(index) < inputs_.size() ? inputs_[size_t(index)].get() : nullptr;
}

void TestMux::addInput() {
    std::lock_guard lock(filterLock());
    char name[32];
    // Names count from 1 and are padded to two digits: with no pins yet the name is "Input 01",
    // with one it is "Input 02".
    std::snprintf(name, sizeof name, "Input %02d", int(inputs_.size()) + 1);
    inputs_.push_back(std::make_unique<InputPin>(this, name));
}

HRESULT TestMux::SetFileName(const std::string& path, const MediaType*) {
    std::lock_guard lock(filterLock());
    path_ = path;
    return S_OK;
}

// Reports only the path; the type argument is ignored and left unwritten.
HRESULT TestMux::GetCurFile(std::string* path, MediaType*) {
    std::lock_guard lock(filterLock());
    if (path)
        *path = path_;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------

namespace {

RegPin inputPin(std::vector<RegPinType> types, uint32_t flags = 0) {
    RegPin pin;
    pin.flags = flags;
    pin.types = std::move(types);
    return pin;
}

RegPin outputPin(std::vector<RegPinType> types) {
    RegPin pin;
    pin.flags = REG_PINFLAG_B_OUTPUT;
    pin.types = std::move(types);
    return pin;
}

// Builds a registry entry around a callable that makes the filter. The factory keeps its own copy
// of make, including what that captured, so it outlives this call, and each use creates a new
// filter.
template <class Make>
FilterEntry entry(const Guid& category, const Guid& clsid, std::string name, uint32_t merit,
                  std::vector<RegPin> pins, Make make) {
    FilterEntry e;
    e.category = category;
    e.clsid = clsid;
    e.friendlyName = std::move(name);
    e.registration.merit = merit;
    e.registration.pins = std::move(pins);
    e.modulePath = "tests/mediakit";
    e.factory = [make](RefPtr<IBaseFilter>* filter) {
        *filter = make();
        return S_OK;
    };
    return e;
}

}  // namespace

void registerTestFilters(FilterRegistry& registry, bool standIns) {
    const Guid legacy = CLSID_LegacyAmFilterCategory;
    registry.registerFilter(
        entry(legacy, kClsidTestSplitter, "Test Splitter", MERIT_NORMAL,
              {inputPin({{MEDIATYPE_Stream, kSubtypeContainer}}),
               outputPin({{MEDIATYPE_Video, {}}}), outputPin({{MEDIATYPE_Audio, {}}})},
              [] { return RefPtr<IBaseFilter>(makeRef<TestSplitter>()); }));
    registry.registerFilter(entry(legacy, kClsidTestVideoDecoder, "Test Video Decoder",
                                  MERIT_NORMAL,
                                  {inputPin({{MEDIATYPE_Video, kSubtypeCompressed}}),
                                   outputPin({{MEDIATYPE_Video, kSubtypeRaw}})},
                                  [] {
                                      return RefPtr<IBaseFilter>(makeRef<TestTransform>(
                                          kClsidTestVideoDecoder, compressedVideo(), rawVideo()));
                                  }));
    // Takes and gives the same types as the decoder above; just the class id, name and merit set
    // the two apart for a search by merit.
    registry.registerFilter(entry(legacy, kClsidTestBackupDecoder, "Test Backup Decoder",
                                  MERIT_UNLIKELY,
                                  {inputPin({{MEDIATYPE_Video, kSubtypeCompressed}}),
                                   outputPin({{MEDIATYPE_Video, kSubtypeRaw}})},
                                  [] {
                                      return RefPtr<IBaseFilter>(makeRef<TestTransform>(
                                          kClsidTestBackupDecoder, compressedVideo(), rawVideo()));
                                  }));
    registry.registerFilter(entry(legacy, kClsidTestAudioDecoder, "Test Audio Decoder",
                                  MERIT_NORMAL,
                                  {inputPin({{MEDIATYPE_Audio, kSubtypeCodedAudio}}),
                                   outputPin({{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}})},
                                  [] {
                                      return RefPtr<IBaseFilter>(makeRef<TestTransform>(
                                          kClsidTestAudioDecoder, codedAudio(), pcmAudio()));
                                  }));
    registry.registerFilter(
        entry(legacy, kClsidTestVideoRenderer, "Test Video Renderer", MERIT_NORMAL,
              {inputPin({{MEDIATYPE_Video, kSubtypeRaw}}, REG_PINFLAG_B_RENDERER)}, [] {
                  return RefPtr<IBaseFilter>(
                      makeRef<TestRenderer>(kClsidTestVideoRenderer, std::vector{rawVideo()}));
              }));
    registry.registerFilter(
        entry(legacy, kClsidTestAudioRenderer, "Test Audio Renderer", MERIT_NORMAL,
              {inputPin({{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}, REG_PINFLAG_B_RENDERER)}, [] {
                  return RefPtr<IBaseFilter>(
                      makeRef<TestRenderer>(kClsidTestAudioRenderer, std::vector{pcmAudio()}));
              }));
    registry.registerFilter(entry(legacy, kClsidTestInPlace, "Test In-Place", MERIT_DO_NOT_USE,
                                  {inputPin({{{}, {}}}), outputPin({{{}, {}}})},
                                  [] { return RefPtr<IBaseFilter>(makeRef<TestInPlace>()); }));
    // Runs opposite to the decoders, from raw to compressed video, and sits in a different
    // category, so a search in the legacy category does not list it.
    FilterEntry compressor = entry(CLSID_VideoCompressorCategory, kClsidTestCompressor,
                                   "Test Compressor", MERIT_SW_COMPRESSOR,
                                   {inputPin({{MEDIATYPE_Video, kSubtypeRaw}}),
                                    outputPin({{MEDIATYPE_Video, kSubtypeCompressed}})},
                                   [] {
                                       return RefPtr<IBaseFilter>(makeRef<TestTransform>(
                                           kClsidTestCompressor, rawVideo(), compressedVideo()));
                                   });
    // entry() has no parameter for the short name, so it is set before the entry is moved into the
    // registry.
    compressor.shortName = "tcmp";
    registry.registerFilter(std::move(compressor));

    if (!standIns)
        return;
    // Looks the class id up first, so a filter already registered under it is kept.
    auto standIn = [&](FilterEntry e) {
        if (!registry.findClassId(e.clsid))
            registry.registerFilter(std::move(e));
    };
    standIn(entry(legacy, CLSID_AsyncReader, "File Source (Async.)", MERIT_UNLIKELY,
                  {outputPin({{MEDIATYPE_Stream, {}}})},
                  [] { return RefPtr<IBaseFilter>(makeRef<TestFileSource>(CLSID_AsyncReader)); }));
    for (auto [clsid, name] :
         {std::pair{CLSID_AviMux, "AVI Mux"}, std::pair{CLSID_WMAsfWriter, "WM ASF Writer"},
          std::pair{CLSID_MatroskaMuxer, "Matroska Muxer"}}) {
        // A plain copy for the lambda to capture by value; the factory runs after this loop has
        // ended.
        Guid id = clsid;
        standIn(entry(legacy, id, name, MERIT_DO_NOT_USE,
                      {inputPin({{{}, {}}}, REG_PINFLAG_B_MANY)},
                      [id] { return RefPtr<IBaseFilter>(makeRef<TestMux>(id)); }));
    }
}

// The result code is dropped, so callers must test the returned pointer for null before using it.
RefPtr<IBaseFilter> createRegistered(const FilterRegistry& registry, const Guid& clsid) {
    RefPtr<IBaseFilter> filter;
    registry.createFilter(clsid, &filter);
    return filter;
}

}  // namespace tessaly::test
