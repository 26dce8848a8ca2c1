#include "plugins/muxers/MuxTestKit.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "mediakit/ComponentInterfaces.h"
#include "mediakit/EventCodes.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/MediaSample.h"
#include "mediakit/MemAllocator.h"
#include "mediakit/Seeking.h"
#include "support/TestSupport.h"

namespace tessaly::test {

// ---------------------------------------------------------------------------------------------
// PushSource

// Answers a fixed duration and position; everything else is not supported.
class PushSource::Seeking : public OwnedUnknown, public IMediaSeeking {
  public:
    explicit Seeking(Unknown* owner) : OwnedUnknown(owner) {}
    int64_t duration = 0;
    int64_t current = 0;

    HRESULT GetCapabilities(uint32_t* caps) override {
        *caps = AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetCurrentPos;
        return S_OK;
    }
    HRESULT CheckCapabilities(uint32_t*) override { return E_NOTIMPL; }
    HRESULT IsFormatSupported(const Guid& f) override {
        return f == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
    }
    HRESULT QueryPreferredFormat(Guid* f) override {
        *f = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    HRESULT GetTimeFormat(Guid* f) override { return QueryPreferredFormat(f); }
    HRESULT IsUsingTimeFormat(const Guid& f) override { return IsFormatSupported(f); }
    HRESULT SetTimeFormat(const Guid&) override { return E_NOTIMPL; }
    HRESULT GetDuration(int64_t* d) override {
        *d = duration;
        return S_OK;
    }
    HRESULT GetStopPosition(int64_t* s) override { return GetDuration(s); }
    HRESULT GetCurrentPosition(int64_t* c) override {
        *c = current;
        return S_OK;
    }
    HRESULT ConvertTimeFormat(int64_t*, const Guid*, int64_t, const Guid*) override {
        return E_NOTIMPL;
    }
    HRESULT SetPositions(int64_t*, uint32_t, int64_t*, uint32_t) override { return E_NOTIMPL; }
    HRESULT GetPositions(int64_t* c, int64_t* s) override {
        if (c)
            *c = current;
        if (s)
            *s = duration;
        return S_OK;
    }
    HRESULT GetAvailable(int64_t*, int64_t*) override { return E_NOTIMPL; }
    HRESULT SetRate(double) override { return E_NOTIMPL; }
    HRESULT GetRate(double* r) override {
        *r = 1.0;
        return S_OK;
    }
    HRESULT GetPreroll(int64_t* p) override {
        *p = 0;
        return S_OK;
    }
};

class PushSource::Pin : public BaseOutputPin {
  public:
    Pin(PushSource* filter, MediaType type, int32_t bufferBytes, int32_t buffers)
        : BaseOutputPin(filter, &filter->filterLock(), "Out", "Out"),
          source_(filter),
          type_(std::move(type)),
          bufferBytes_(bufferBytes),
          buffers_(buffers) {}

    HRESULT CheckMediaType(const MediaType& type) override {
        return type == type_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, MediaType* type) override {
        if (position < 0)
            return E_INVALIDARG;
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = type_;
        return S_OK;
    }
    HRESULT DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) override {
        AllocatorProperties want = *request;
        want.cBuffers = std::max(want.cBuffers, buffers_);
        want.cbBuffer = std::max(want.cbBuffer, bufferBytes_);
        AllocatorProperties actual;
        return allocator->SetProperties(want, &actual);
    }

    Unknown* getInterface(const std::type_info& iid) override {
        if (iid == typeid(IMediaSeeking))
            return source_->seeking_.get();
        return BaseOutputPin::getInterface(iid);
    }

  private:
    PushSource* source_;
    MediaType type_;
    int32_t bufferBytes_;
    int32_t buffers_;
};

RefPtr<PushSource> PushSource::create(MediaType type, int32_t bufferBytes, int32_t buffers) {
    return RefPtr<PushSource>::adopt(new PushSource(std::move(type), bufferBytes, buffers));
}

PushSource::PushSource(MediaType type, int32_t bufferBytes, int32_t buffers)
    : BaseFilter(Guid{}),
      pin_(std::make_unique<Pin>(this, std::move(type), bufferBytes, buffers)),
      seeking_(std::make_unique<Seeking>(static_cast<IBaseFilter*>(this))) {}

void PushSource::setPosition(int64_t duration, int64_t current) {
    seeking_->duration = duration;
    seeking_->current = current;
}

PushSource::~PushSource() = default;

BasePin* PushSource::GetPin(int index) {
    return index == 0 ? pin_.get() : nullptr;
}
IPin* PushSource::output() {
    return pin_.get();
}

HRESULT PushSource::push(const uint8_t* data, size_t size, std::optional<ReferenceTime> start,
                         std::optional<ReferenceTime> stop, bool syncPoint) {
    RefPtr<MediaSample> sample;
    HRESULT hr = pin_->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (failed(hr))
        return hr;
    if (size > size_t(sample->GetSize()))
        return E_INVALIDARG;
    if (size)
        std::memcpy(sample->GetPointer(), data, size);
    sample->SetActualDataLength(int32_t(size));
    if (start) {
        ReferenceTime s = *start;
        if (stop) {
            ReferenceTime e = *stop;
            sample->SetTime(&s, &e);
        } else {
            sample->SetTime(&s, nullptr);
        }
    }
    sample->SetSyncPoint(syncPoint);
    return pin_->Deliver(sample.get());
}

HRESULT PushSource::endOfStream() {
    return pin_->DeliverEndOfStream();
}

// ---------------------------------------------------------------------------------------------
// MuxRig

MuxRig::MuxRig(IBaseFilter* mux, const std::string& path)
    : mux_(mux), events_(makeRef<EventRecorder>()) {
    mux_->JoinFilterGraph(events_.get(), "Multiplexer");
    if (auto sink = query<IFileSinkFilter>(mux_))
        sink->SetFileName(path, nullptr);
}

MuxRig::~MuxRig() {
    stop();
    for (auto& source : sources_) {
        RefPtr<IPin> peer;
        if (succeeded(source->output()->ConnectedTo(&peer)) && peer)
            peer->Disconnect();
        source->output()->Disconnect();
    }
    mux_->JoinFilterGraph(nullptr, "");
}

PushSource* MuxRig::addStream(const MediaType& type, int32_t bufferBytes, int32_t buffers) {
    auto source = PushSource::create(type, bufferBytes, buffers);
    lastConnect_ = VFW_E_NOT_FOUND;
    for (auto& pin : mux_->EnumPins()) {
        RefPtr<IPin> peer;
        if (pin->QueryDirection() != PinDirection::Input || succeeded(pin->ConnectedTo(&peer)))
            continue;
        lastConnect_ = source->output()->Connect(pin.get(), &type);
        if (succeeded(lastConnect_)) {
            sources_.push_back(source);
            return source.get();
        }
    }
    return nullptr;
}

HRESULT MuxRig::run() {
    HRESULT hr = mux_->Pause();
    if (failed(hr))
        return hr;
    for (auto& s : sources_)
        s->Pause();
    hr = mux_->Run(0);
    for (auto& s : sources_)
        s->Run(0);
    return hr;
}

HRESULT MuxRig::stop() {
    HRESULT hr = mux_->Stop();
    for (auto& s : sources_)
        s->Stop();
    return hr;
}

void MuxRig::endAllStreams() {
    for (auto& s : sources_)
        s->endOfStream();
}

void expectEarlySoundMovesTheWholeFile(IBaseFilter* mux, const std::string& path) {
    constexpr ReferenceTime kFrame = 400000;
    constexpr ReferenceTime kEarly = 800000;
    auto mpeg4 = readElementaryPackets(mpeg4Fixture(), kFrame);
    auto mp3 = readElementaryPackets(mp3Fixture(), 0);
    ASSERT_FALSE(mpeg4.empty());
    ASSERT_FALSE(mp3.empty());
    {
        MuxRig rig(mux, path);
        PushSource* video = rig.addStream(fourccVideoType("XVID", 320, 240, kFrame));
        PushSource* audio = rig.addStream(waveType(WAVE_FORMAT_MPEGLAYER3, 44100, 2, 16000, 1));
        ASSERT_TRUE(video && audio) << std::hex << rig.lastConnect();
        ASSERT_EQ(rig.run(), S_OK);
        std::thread a([&] {
            for (auto& p : mp3)
                audio->push(p.data, p.start - kEarly, p.stop - kEarly);
            audio->endOfStream();
        });
        for (auto& p : mpeg4)
            video->push(p.data, p.start, p.stop, p.key);
        video->endOfStream();
        a.join();
        ASSERT_TRUE(rig.events().waitFor(EC_COMPLETE));
    }
    auto pictures = packetTimes(path, 0);
    auto sound = packetTimes(path, 1);
    ASSERT_FALSE(pictures.empty());
    ASSERT_FALSE(sound.empty());
    EXPECT_NEAR(sound.front().first, 0.0, 0.002);
    EXPECT_NEAR(pictures.front().first - sound.front().first, 0.08, 0.002);
    EXPECT_EQ(decodeErrors(path), "");
}

void expectFullDiskEnding(MuxRig& rig, const std::function<HRESULT(int)>& push, int limit) {
    HRESULT last = S_OK;
    for (int i = 0; i < limit && last == S_OK; ++i)
        last = push(i);
    EXPECT_EQ(last, S_FALSE) << "the mux wants no more after the error";
    auto error = rig.events().waitFor(EC_ERRORABORT, std::chrono::milliseconds(5000));
    ASSERT_TRUE(error);
    EXPECT_EQ(HRESULT(error->param1), HRESULT(0x80070070));
    rig.endAllStreams();
    EXPECT_EQ(rig.stop(), S_OK);
    int errors = 0;
    for (auto& e : rig.events().events())
        errors += e.code == EC_ERRORABORT;
    EXPECT_EQ(errors, 1);
    EXPECT_FALSE(rig.events().waitFor(EC_COMPLETE, std::chrono::milliseconds(0)));
}

// ---------------------------------------------------------------------------------------------
// Media types

MediaType rgb24Type(int32_t width, int32_t height, ReferenceTime frameDuration) {
    VideoInfoHeader vih;
    vih.avgTimePerFrame = frameDuration;
    vih.bmi.width = width;
    vih.bmi.height = height;
    vih.bmi.bitCount = 24;
    vih.bmi.sizeImage = dibImageBytes(width, height, 24);
    return makeVideoInfoType(MEDIASUBTYPE_RGB24, vih);
}

MediaType fourccVideoType(const char (&code)[5], int32_t width, int32_t height,
                          ReferenceTime frameDuration, std::vector<uint8_t> trailing) {
    VideoInfoHeader vih;
    vih.avgTimePerFrame = frameDuration;
    vih.bmi.width = width;
    vih.bmi.height = height;
    vih.bmi.bitCount = 24;
    vih.bmi.compression = makeFourCc(code);
    vih.trailing = std::move(trailing);
    return makeVideoInfoType(Guid::fromFourCc(makeFourCc(code)), vih);
}

MediaType pcmType(uint32_t rate, uint16_t channels) {
    return waveType(WAVE_FORMAT_PCM, rate, channels, rate * channels * 2, uint16_t(channels * 2));
}

MediaType waveType(uint16_t tag, uint32_t rate, uint16_t channels, uint32_t avgBytesPerSec,
                   uint16_t blockAlign, std::vector<uint8_t> extra) {
    WaveFormatEx wfx;
    wfx.formatTag = tag;
    wfx.channels = channels;
    wfx.samplesPerSec = rate;
    wfx.avgBytesPerSec = avgBytesPerSec;
    wfx.blockAlign = blockAlign;
    wfx.bitsPerSample = tag == WAVE_FORMAT_PCM ? 16 : 0;
    wfx.extra = std::move(extra);
    return makeWaveFormatType(Guid::fromFourCc(tag), wfx);
}

MediaType subtitleType(const char* language) {
    SubtitleInfo info;
    std::strncpy(info.isoLang, language, 3);
    MediaType t(MEDIATYPE_Subtitle, MEDIASUBTYPE_UTF8, FORMAT_SubtitleInfo);
    t.fixedSizeSamples = false;
    t.setFormat(info.toBytes());
    return t;
}

std::vector<uint8_t> rgbPicture(int32_t width, int32_t height, int bar) {
    uint32_t row = dibRowBytes(width, 24);
    std::vector<uint8_t> out(size_t(row) * size_t(height), 0);
    // Row 0 is the bottom of the picture: its upper half (rows height/2 .. height-1) is white.
    for (int32_t y = height / 2; y < height; ++y)
        std::memset(out.data() + size_t(y) * row, 0xFF, size_t(width) * 3);
    for (int32_t y = 0; y < height; ++y) {
        int x = bar % width;
        uint8_t* p = out.data() + size_t(y) * row + size_t(x) * 3;
        p[0] = 0;
        p[1] = 0;
        p[2] = 0xFF;
    }
    return out;
}

std::vector<uint8_t> pcmTone(uint32_t rate, uint16_t channels, uint32_t samples, uint32_t from) {
    std::vector<uint8_t> out(size_t(samples) * channels * 2);
    for (uint32_t i = 0; i < samples; ++i) {
        double t = double(from + i) / rate;
        int16_t v = int16_t(8000 * std::sin(2 * M_PI * 440 * t));
        for (uint16_t c = 0; c < channels; ++c) {
            size_t at = (size_t(i) * channels + c) * 2;
            out[at] = uint8_t(v);
            out[at + 1] = uint8_t(uint16_t(v) >> 8);
        }
    }
    return out;
}

void pushPictures(PushSource* source, int32_t width, int32_t height, int first, int count) {
    constexpr ReferenceTime kFrame = 400000;
    for (int i = first; i < first + count; ++i)
        source->push(rgbPicture(width, height, i), i * kFrame, (i + 1) * kFrame);
}

void pushToneAndEnd(PushSource* source, uint32_t rate, uint16_t channels, double seconds) {
    const uint32_t block = rate / 10;
    const uint32_t total = uint32_t(seconds * rate);
    for (uint32_t at = 0; at < total; at += block) {
        uint32_t n = std::min(block, total - at);
        source->push(pcmTone(rate, channels, n, at), ReferenceTime(at) * 10000000 / rate,
                     ReferenceTime(at + n) * 10000000 / rate);
    }
    source->endOfStream();
}

// ---------------------------------------------------------------------------------------------
// Elementary streams

std::vector<ElementaryPacket> readElementaryPackets(const std::string& path,
                                                    ReferenceTime defaultDuration) {
    std::string bytes = readFile(path);
    std::vector<ElementaryPacket> packets;
    for (const auto& f : probePackets(path, {}, "pts_time,size,pos,flags")) {
        double size = probeNumber(f, "size", -1), pos = probeNumber(f, "pos", -1);
        if (size < 0 || pos < 0 || size_t(pos + size) > bytes.size())
            continue;
        ElementaryPacket p;
        p.data.assign(bytes.begin() + ptrdiff_t(pos), bytes.begin() + ptrdiff_t(pos + size));
        p.key = f.count("flags") && f.at("flags").find('K') != std::string::npos;
        double pts = probeNumber(f, "pts_time", -1);
        p.start = pts >= 0 ? ReferenceTime(std::llround(pts * 1e7))
                           : ReferenceTime(packets.size()) * defaultDuration;
        packets.push_back(std::move(p));
    }
    for (size_t i = 0; i < packets.size(); ++i) {
        packets[i].stop =
            i + 1 < packets.size() ? packets[i + 1].start : packets[i].start + defaultDuration;
    }
    return packets;
}

namespace {
std::vector<std::string> lavfiVideo() {
    return {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2"};
}
std::vector<std::string> lavfiAudio(const char* rate) {
    return {"-f",  "lavfi", "-i", std::string("sine=frequency=440:duration=2:sample_rate=") + rate,
            "-ac", "2"};
}
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
}  // namespace

std::string mp3Fixture() {
    return ensureFixture(
        "mux-tone-128k.mp3",
        concat(lavfiAudio("44100"), {"-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0",
                                     "-id3v2_version", "0", "-f", "mp3"}));
}
std::string ac3Fixture() {
    return ensureFixture("mux-tone-192k.ac3",
                         concat(lavfiAudio("48000"), {"-c:a", "ac3", "-b:a", "192k", "-f", "ac3"}));
}
std::string dtsFixture() {
    return ensureFixture(
        "mux-tone.dts", concat(lavfiAudio("48000"), {"-c:a", "dca", "-strict", "-2", "-f", "dts"}));
}
std::string adtsFixture() {
    return ensureFixture(
        "mux-tone.aac", concat(lavfiAudio("48000"), {"-c:a", "aac", "-b:a", "128k", "-f", "adts"}));
}
std::string mpeg4Fixture() {
    return ensureFixture(
        "mux-testsrc-320x240.m4v",
        concat(lavfiVideo(), {"-c:v", "mpeg4", "-g", "25", "-bf", "0", "-f", "m4v"}));
}
std::string h264Fixture() {
    return ensureFixture("mux-testsrc-320x240.h264",
                         concat(lavfiVideo(), {"-c:v", "libx264", "-g", "25", "-bf", "0",
                                               "-pix_fmt", "yuv420p", "-f", "h264"}));
}

// ---------------------------------------------------------------------------------------------
// ffprobe

int countPackets(const std::string& path, int index) {
    ProbeResult r = ffprobe(path, {.entries = "stream=nb_read_packets",
                                   .select = std::to_string(index),
                                   .countPackets = true});
    return int(probeNumber(r.first("stream"), "nb_read_packets", -1));
}

std::vector<std::pair<double, int64_t>> packetTimes(const std::string& path, int index) {
    std::vector<std::pair<double, int64_t>> out;
    for (const auto& p : probePackets(path, std::to_string(index), "pts_time,pos")) {
        double pts = probeNumber(p, "pts_time", -1), pos = probeNumber(p, "pos", -1);
        if (pts >= 0 && pos >= 0)
            out.emplace_back(pts, int64_t(pos));
    }
    return out;
}

std::string decodeErrors(const std::string& path) {
    // Pictures and sound; subtitles and text are checked by reading their packets.
    auto r = runCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v?", "-map",
                         "0:a?", "-f", "null", "-"});
    if (r.exitCode != 0 && r.errors.empty())
        return "ffmpeg exit code " + std::to_string(r.exitCode);
    return r.errors;
}

std::vector<uint8_t> firstPictureRgb(const std::string& path) {
    auto r = runCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0",
                         "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    return std::vector<uint8_t>(r.output.begin(), r.output.end());
}

std::string fileBytes(const std::string& path) {
    return readFile(path);
}

size_t countOccurrences(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1))
        ++n;
    return n;
}

}  // namespace tessaly::test
