// The splitter under control: seeking while it runs, stopping while downstream holds samples,
// errors from the reader and from downstream.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <future>

#include "DemuxFixtures.h"
#include "SplitterRig.h"
#include "avformat/SplitterFilter.h"
#include "mediakit/EventCodes.h"
#include "mediakit/MediaGuids.h"

namespace tessaly::test {
namespace {

using namespace std::chrono_literals;

std::string seekableClip() {
    return fixture("demux-seek-3s.mkv",
                   args({testVideo("160x120", 25, 3.0),
                         testAudio(48000, 3.0),
                         {"-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-c:a", "ac3"}}));
}

// Runs `f` on another thread; false when it did not finish in time.
template <class F>
bool finishesWithin(std::chrono::milliseconds limit, F f) {
    auto done = std::async(std::launch::async, f);
    return done.wait_for(limit) == std::future_status::ready;
}

TEST(SplitterControl, SeekingWhileRunningFlushesAndResumesAtTheNewPosition) {
    SplitterRig rig;
    ASSERT_EQ(rig.load(seekableClip()), S_OK);
    ASSERT_EQ(rig.split(), S_OK);
    rig.connectSinks();
    auto* video = rig.pin("Video")->sink.get();
    auto* audio = rig.pin("Audio")->sink.get();
    video->blockAfter(5);  // holds the splitter in the middle of the file
    ASSERT_EQ(rig.run(), S_OK);
    ASSERT_TRUE(video->waitForSamples(6, 10s));

    auto seeking = rig.pinInterface<IMediaSeeking>("Video");
    int64_t target = 2 * kUnitsPerSecond;
    ASSERT_TRUE(finishesWithin(10s, [&] {
        EXPECT_EQ(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr,
                                        AM_SEEKING_NoPositioning),
                  S_OK);
    }));
    video->unblock();
    // The same position asked through the audio stream's pin is not a second seek.
    auto audioSeeking = rig.pinInterface<IMediaSeeking>("Audio");
    int64_t same = target;
    ASSERT_EQ(audioSeeking->SetPositions(&same, AM_SEEKING_AbsolutePositioning, nullptr,
                                         AM_SEEKING_NoPositioning),
              S_OK);
    ASSERT_TRUE(rig.waitForEnd(20s));

    for (auto* sink : {video, audio}) {
        SCOPED_TRACE(sink == video ? "video" : "audio");
        EXPECT_EQ(sink->flushes(), 1);
        EXPECT_EQ(sink->endOfStreams(), 1);
        // The first segment's notice may still have been queued when the flush dropped it.
        auto segments = sink->segments();
        ASSERT_GE(segments.size(), 1u);
        ASSERT_LE(segments.size(), 2u);
        EXPECT_EQ(segments.front().start, segments.size() == 2 ? 0 : target);
        EXPECT_EQ(segments.back().start, target);
        auto samples = sink->samples();
        auto first = std::find_if(samples.begin(), samples.end(),
                                  [](const SinkSample& s) { return s.flushes == 1; });
        ASSERT_NE(first, samples.end());
        EXPECT_EQ(first->segment, int(segments.size()));
        EXPECT_TRUE(first->discontinuity);
        if (sink == video) {
            EXPECT_TRUE(first->syncPoint);
        }
        ASSERT_TRUE(first->hasStart);
        // Resumes at the key frame at or before the target (key frames every 0.4 s).
        EXPECT_LE(first->start, 20 * kUnitsPerMillisecond);
        EXPECT_GE(first->start, -500 * kUnitsPerMillisecond);
        int64_t end = 0;
        for (auto it = first; it != samples.end(); ++it)
            if (it->hasStart)
                end = std::max(end, it->start);
        EXPECT_NEAR(toSeconds(end + target), 3.0, 0.3);
    }
    int64_t current = 0;
    seeking->GetCurrentPosition(&current);
    EXPECT_GT(current, target);
    ASSERT_EQ(rig.stop(), S_OK);
    EXPECT_TRUE(rig.events().events().empty());
}

TEST(SplitterControl, PositionSetWhileStoppedIsWhereTheRunBegins) {
    SplitterRig rig;
    ASSERT_EQ(rig.load(seekableClip()), S_OK);
    ASSERT_EQ(rig.split(), S_OK);
    rig.connectSinks({"Video"});
    auto seeking = rig.pinInterface<IMediaSeeking>("Video");
    int64_t start = 1 * kUnitsPerSecond, stop = 2 * kUnitsPerSecond;
    ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                    AM_SEEKING_AbsolutePositioning),
              S_OK);
    int64_t gotStop = 0;
    seeking->GetStopPosition(&gotStop);
    EXPECT_EQ(gotStop, stop);
    ASSERT_EQ(rig.run(), S_OK);
    ASSERT_TRUE(rig.waitForEnd(10s));
    auto* sink = rig.pin("Video")->sink.get();
    auto segments = sink->segments();
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].start, start);
    EXPECT_EQ(segments[0].stop, stop);
    auto samples = sink->samples();
    ASSERT_FALSE(samples.empty());
    int64_t last = 0;
    for (const auto& s : samples)
        last = std::max(last, s.start);
    EXPECT_LE(toSeconds(last + start), 2.05);  // ends at the stop position
    EXPECT_GE(toSeconds(last + start), 1.8);
    rig.stop();

    // A second run after a stop starts over from the same position.
    ASSERT_EQ(rig.run(), S_OK);
    ASSERT_TRUE(sink->waitForSamples(samples.size() + 1, 10s));
    rig.stop();
}

TEST(SplitterControl, StopReturnsWhileDownstreamHoldsSamples) {
    SplitterRig rig;
    ASSERT_EQ(rig.load(seekableClip()), S_OK);
    ASSERT_EQ(rig.split(), S_OK);
    rig.connectSinks();
    rig.pin("Video")->sink->blockAfter(2);
    rig.pin("Audio")->sink->blockAfter(0);
    ASSERT_EQ(rig.run(), S_OK);
    ASSERT_TRUE(rig.pin("Video")->sink->waitForSamples(3, 10s));
    std::this_thread::sleep_for(50ms);  // let the reading thread fill the queues and wait
    ASSERT_TRUE(finishesWithin(10s, [&] { EXPECT_EQ(rig.stop(), S_OK); }));
    EXPECT_TRUE(rig.events().events().empty());  // refusals during the stop are no errors
    // And it starts again.
    ASSERT_EQ(rig.run(), S_OK);
    ASSERT_TRUE(rig.waitForEnd(10s));
    rig.stop();
}

TEST(SplitterControl, DownstreamFailureIsReportedOnce) {
    SplitterRig rig;
    ASSERT_EQ(rig.load(seekableClip()), S_OK);
    ASSERT_EQ(rig.split(), S_OK);
    rig.connectSinks();
    rig.pin("Video")->sink->answer(E_OUTOFMEMORY);
    rig.pin("Audio")->sink->answer(E_OUTOFMEMORY);
    ASSERT_EQ(rig.run(), S_OK);
    EXPECT_TRUE(rig.events().waitFor(EC_ERRORABORT));
    // Once stopped, no streaming thread is left to send another.
    ASSERT_TRUE(finishesWithin(10s, [&] { rig.stop(); }));
    auto events = rig.events().events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, EC_ERRORABORT);
    EXPECT_EQ(HRESULT(events[0].param1), E_OUTOFMEMORY);
}

TEST(SplitterControl, RefusalWhileStoppingIsNoError) {
    SplitterRig rig;
    ASSERT_EQ(rig.load(seekableClip()), S_OK);
    ASSERT_EQ(rig.split(), S_OK);
    rig.connectSinks();
    rig.pin("Video")->sink->answer(VFW_E_WRONG_STATE);
    ASSERT_EQ(rig.run(), S_OK);
    ASSERT_TRUE(rig.pin("Audio")->sink->waitForEndOfStream(10s));
    rig.stop();
    EXPECT_TRUE(rig.events().events().empty());
}

// A source whose reader fails once armed: a disk that goes away under a running graph.
class FailingSource;

class FailingPin : public BasePin, public IAsyncReader {
  public:
    FailingPin(BaseFilter* filter, std::recursive_mutex* lock, int fd, int64_t length, Guid subtype)
        : BasePin(filter, lock, PinDirection::Output, "Output", "Output"),
          fd_(fd),
          length_(length),
          subtype_(subtype) {}
    HRESULT CheckMediaType(const MediaType& t) override {
        return t.majorType == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, MediaType* type) override {
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = MediaType(MEDIATYPE_Stream, subtype_, FORMAT_None);
        return S_OK;
    }
    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    HRESULT Length(int64_t* total, int64_t* available) override {
        *total = *available = length_;
        return S_OK;
    }
    HRESULT SyncRead(int64_t position, int32_t length, uint8_t* buffer) override {
        if (armed_)
            return kReadFault;
        return ::pread(fd_, buffer, size_t(length), position) == length ? S_OK : S_FALSE;
    }
    HRESULT Request(MediaSample*, uintptr_t) override { return E_NOTIMPL; }
    HRESULT WaitForNext(uint32_t, RefPtr<MediaSample>*, uintptr_t*) override { return E_NOTIMPL; }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }

    static constexpr HRESULT kReadFault = makeHresult(0x8007001E);
    std::atomic<bool> armed_{false};

  private:
    int fd_;
    int64_t length_;
    Guid subtype_;
};

class FailingSource : public BaseFilter {
  public:
    FailingSource(const std::string& path, Guid subtype)
        : BaseFilter("{0B0C5A1E-77D2-4E61-9E55-3C2A8B7F1D22}"_guid) {
        fd_ = ::open(path.c_str(), O_RDONLY);
        pin_ = std::make_unique<FailingPin>(this, &filterLock(), fd_, lseek(fd_, 0, SEEK_END),
                                            subtype);
    }
    ~FailingSource() override { ::close(fd_); }
    int GetPinCount() override { return 1; }
    BasePin* GetPin(int i) override { return i == 0 ? pin_.get() : nullptr; }
    FailingPin* pin() { return pin_.get(); }

  private:
    int fd_;
    std::unique_ptr<FailingPin> pin_;
};

TEST(SplitterControl, ReadErrorWhileStreamingIsReportedOnce) {
    auto source = makeRef<FailingSource>(seekableClip(), MEDIASUBTYPE_Matroska);
    RefPtr<IBaseFilter> splitter;
    ASSERT_EQ(SplitterFilter::create(*findSplitterIdentity(CLSID_MatroskaSplitter), &splitter),
              S_OK);
    auto events = makeRef<EventRecorder>();
    splitter->JoinFilterGraph(events.get(), "Matroska Splitter");
    RefPtr<IPin> in;
    splitter->FindPin("Input", &in);
    ASSERT_EQ(source->pin()->Connect(in.get(), nullptr), S_OK);
    std::vector<RefPtr<CollectingSink>> sinks;
    for (auto& pin : splitter->EnumPins()) {
        if (pin->QueryDirection() != PinDirection::Output)
            continue;
        auto sink = makeRef<CollectingSink>();
        ASSERT_EQ(pin->Connect(sink->pin(), nullptr), S_OK);
        sinks.push_back(sink);
    }
    source->pin()->armed_ = true;
    for (auto& s : sinks)
        s->Run(0);
    ASSERT_EQ(splitter->Run(0), S_OK);
    EXPECT_TRUE(events->waitFor(EC_ERRORABORT));
    for (auto& s : sinks)
        s->Stop();
    ASSERT_TRUE(finishesWithin(10s, [&] { EXPECT_EQ(splitter->Stop(), S_OK); }));
    // Stopped: the counts are final.
    auto got = events->events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, EC_ERRORABORT);
    EXPECT_EQ(HRESULT(got[0].param1), FailingPin::kReadFault);
    for (auto& s : sinks)
        EXPECT_EQ(s->endOfStreams(), 0);  // an aborted stream does not claim to be complete
    for (auto& pin : splitter->EnumPins()) {
        RefPtr<IPin> peer;
        if (succeeded(pin->ConnectedTo(&peer))) {
            peer->Disconnect();
            pin->Disconnect();
        }
    }
    splitter->JoinFilterGraph(nullptr, "");
}

}  // namespace
}  // namespace tessaly::test
