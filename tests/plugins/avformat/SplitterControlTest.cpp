// The splitter under control: seeking while it runs, stopping while downstream holds samples,
// errors from the reader and from downstream.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <future>

#include "DemuxFixtures.h"
#include "SplitterSetup.h"
#include "avformat/SplitterFilter.h"
#include "mediakit/EventCodes.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/Seeking.h"

namespace tessaly::test {
namespace {

using namespace std::chrono_literals;

std::string seekableClip() {
    // 25 pictures a second with a group length of 10 put a key frame at least every 0.4 s, which
    // the seek tests rely on when they bound the first sample's time.
    return fixture("demux-seek-3s.mkv",
                   args({testVideo("160x120", 25, 3.0),
                         testAudio(48000, 3.0),
                         {"-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-c:a", "ac3"}}));
}

// Runs `f` on another thread; false when it did not finish in time.
template <class F>
bool finishesWithin(std::chrono::milliseconds limit, F f) {
    // The explicit async policy is needed: a deferred call would not start by itself, and wait_for
    // would never report it as ready.
    auto done = std::async(std::launch::async, f);
    return done.wait_for(limit) == std::future_status::ready;
}

TEST(SplitterControl, SeekingWhileRunningFlushesAndResumesAtTheNewPosition) {
    std::unique_ptr<FilterHarness> h;
    ASSERT_EQ(openSplitter(seekableClip(), &h), S_OK);
    ASSERT_EQ(h->connectSinks(), 2u);
    FakeSink* video = h->sinkOn("Video");
    FakeSink* audio = h->sinkOn("Audio");
    ASSERT_TRUE(video && audio);
    // Five samples pass and the sixth is recorded and then held, which is why the test waits for
    // six before it seeks.
    video->blockAfter(5);  // holds the splitter in the middle of the file
    ASSERT_EQ(h->run(), S_OK);
    ASSERT_TRUE(video->waitForSamples(6, 10s));

    auto seeking = query<IMediaSeeking>(h->outputPin("Video"));
    int64_t target = 2 * kUnitsPerSecond;
    // The video sink still has a Receive blocked here, so this checks that a seek returns without
    // waiting for unblockReceive.
    ASSERT_TRUE(finishesWithin(10s, [&] {
        EXPECT_EQ(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr,
                                        AM_SEEKING_NoPositioning),
                  S_OK);
    }));
    // Lifts the hold for the rest of the run, which has to reach the end of the stream.
    video->unblockReceive();
    // The same position asked through the audio stream's pin is not a second seek.
    auto audioSeeking = query<IMediaSeeking>(h->outputPin("Audio"));
    // A separate variable, because SetPositions takes the position by pointer and target is still
    // needed for the checks below.
    int64_t same = target;
    ASSERT_EQ(audioSeeking->SetPositions(&same, AM_SEEKING_AbsolutePositioning, nullptr,
                                         AM_SEEKING_NoPositioning),
              S_OK);
    ASSERT_TRUE(h->waitForEndOfStreamOnAll(20s));

    for (FakeSink* sink : {video, audio}) {
        SCOPED_TRACE(sink == video ? "video" : "audio");
        // Two SetPositions calls but only one flush: this is what shows that the second request
        // was recognised as the same seek.
        EXPECT_EQ(sink->beginFlushCount(), 1);
        EXPECT_EQ(sink->endOfStreamCount(), 1);
        // The first segment's notice may still have been queued when the flush dropped it.
        auto segments = sink->segments();
        ASSERT_GE(segments.size(), 1u);
        ASSERT_LE(segments.size(), 2u);
        // With two segments the first is the original one from 0; with one, that notice was
        // dropped and only the segment at the target remains.
        EXPECT_EQ(segments.front().start, segments.size() == 2 ? 0 : target);
        EXPECT_EQ(segments.back().start, target);
        auto samples = sink->received();
        // Picks the first sample that arrived after the flush; anything earlier belongs to the old
        // position.
        auto first = std::find_if(samples.begin(), samples.end(),
                                  [](const ReceivedSample& s) { return s.flushes == 1; });
        ASSERT_NE(first, samples.end());
        // The segment number counts the notices received so far, so the new segment must have been
        // announced before its first sample.
        EXPECT_EQ(first->segment, int(segments.size()));
        EXPECT_TRUE(first->discontinuity);
        if (sink == video) {
            EXPECT_TRUE(first->syncPoint);
        }
        ASSERT_TRUE(first->hasStart());
        // Resumes at the key frame at or before the target (key frames every 0.4 s).
        EXPECT_LE(first->start, 20 * kUnitsPerMillisecond);
        // Times are relative to the segment start, so a key frame before the target has a negative
        // time. With 0.4 s between key frames, -500 ms leaves some margin.
        EXPECT_GE(first->start, -500 * kUnitsPerMillisecond);
        int64_t end = 0;
        for (auto it = first; it != samples.end(); ++it)
            if (it->hasStart())
                end = std::max(end, it->start);
        // Adding the target turns segment time back into file time. The last picture of the clip
        // starts at 74 / 25 = 2.96 s, inside the tolerance.
        EXPECT_NEAR(toSeconds(end + target), 3.0, 0.3);
    }
    int64_t current = 0;
    seeking->GetCurrentPosition(&current);
    // The reported position must have moved on with the samples delivered after the seek.
    EXPECT_GT(current, target);
    ASSERT_EQ(h->stop(), S_OK);
    EXPECT_TRUE(h->events().events().empty());
}

TEST(SplitterControl, PositionSetWhileStoppedIsWhereTheRunBegins) {
    std::unique_ptr<FilterHarness> h;
    ASSERT_EQ(openSplitter(seekableClip(), &h), S_OK);
    ASSERT_EQ(h->connectSinks({"Video"}), 1u);
    auto seeking = query<IMediaSeeking>(h->outputPin("Video"));
    int64_t start = 1 * kUnitsPerSecond, stop = 2 * kUnitsPerSecond;
    ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                    AM_SEEKING_AbsolutePositioning),
              S_OK);
    int64_t gotStop = 0;
    seeking->GetStopPosition(&gotStop);
    EXPECT_EQ(gotStop, stop);
    ASSERT_EQ(h->run(), S_OK);
    ASSERT_TRUE(h->waitForEndOfStreamOnAll(10s));
    FakeSink* sink = h->sinkOn("Video");
    auto segments = sink->segments();
    // The position was set before the run, so there is no flush and no earlier segment from 0,
    // only the requested range.
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].start, start);
    EXPECT_EQ(segments[0].stop, stop);
    auto samples = sink->received();
    ASSERT_FALSE(samples.empty());
    int64_t last = 0;
    for (const auto& s : samples)
        last = std::max(last, s.start);
    // Sample times count from the segment start at 1 s. Pictures are 0.04 s apart, so 2.05 leaves
    // room for one that starts just past the stop position.
    EXPECT_LE(toSeconds(last + start), 2.05);  // ends at the stop position
    EXPECT_GE(toSeconds(last + start), 1.8);
    h->stop();

    // A second run after a stop starts over from the same position.
    ASSERT_EQ(h->run(), S_OK);
    // One sample more than the first run delivered, so the wait cannot be met by the old samples
    // alone.
    ASSERT_TRUE(sink->waitForSamples(samples.size() + 1, 10s));
    h->stop();
}

TEST(SplitterControl, StopReturnsWhileDownstreamHoldsSamples) {
    std::unique_ptr<FilterHarness> h;
    ASSERT_EQ(openSplitter(seekableClip(), &h), S_OK);
    ASSERT_EQ(h->connectSinks(), 2u);
    FakeSink* video = h->sinkOn("Video");
    FakeSink* audio = h->sinkOn("Audio");
    video->blockAfter(2);
    // Audio is held from its very first sample, while video lets two through and is held on the
    // third.
    audio->blockAfter(0);
    ASSERT_EQ(h->run(), S_OK);
    ASSERT_TRUE(video->waitForSamples(3, 10s));
    ASSERT_TRUE(video->waitUntilReceiveHeld(10s));
    ASSERT_TRUE(audio->waitUntilReceiveHeld(10s));
    std::this_thread::sleep_for(50ms);  // let the reading thread fill the queues and wait
    // Neither sink is released beforehand, so the stop itself has to get both blocked deliveries
    // to return.
    ASSERT_TRUE(finishesWithin(10s, [&] { EXPECT_EQ(h->stop(), S_OK); }));
    EXPECT_TRUE(h->events().events().empty());  // refusals during the stop are no errors
    // And it starts again.
    video->unblockReceive();
    audio->unblockReceive();
    ASSERT_EQ(h->run(), S_OK);
    ASSERT_TRUE(h->waitForEndOfStreamOnAll(10s));
    h->stop();
}

TEST(SplitterControl, DownstreamFailureIsReportedOnce) {
    std::unique_ptr<FilterHarness> h;
    ASSERT_EQ(openSplitter(seekableClip(), &h), S_OK);
    ASSERT_EQ(h->connectSinks(), 2u);
    // Both branches fail, so two streams can each run into the error, yet only one event may reach
    // the graph.
    h->sinkOn("Video")->setReceiveResult(E_OUTOFMEMORY);
    h->sinkOn("Audio")->setReceiveResult(E_OUTOFMEMORY);
    ASSERT_EQ(h->run(), S_OK);
    // Stopping only after the first event has arrived makes sure that the failure happened while
    // streaming.
    EXPECT_TRUE(h->events().waitFor(EC_ERRORABORT));
    // Once stopped, no streaming thread is left to send another.
    ASSERT_TRUE(finishesWithin(10s, [&] { h->stop(); }));
    auto events = h->events().events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, EC_ERRORABORT);
    // The first event parameter carries the sink's own error code, not a general one.
    EXPECT_EQ(HRESULT(events[0].param1), E_OUTOFMEMORY);
}

TEST(SplitterControl, RefusalWhileStoppingIsNoError) {
    std::unique_ptr<FilterHarness> h;
    ASSERT_EQ(openSplitter(seekableClip(), &h), S_OK);
    ASSERT_EQ(h->connectSinks(), 2u);
    // VFW_E_WRONG_STATE is what a stopping filter answers, so the splitter must treat it as the
    // end of that branch and not as a failure.
    h->sinkOn("Video")->setReceiveResult(VFW_E_WRONG_STATE);
    ASSERT_EQ(h->run(), S_OK);
    // One refusing branch must not cut off the other: audio still gets to its end.
    ASSERT_TRUE(h->sinkOn("Audio")->waitForEndOfStream(10s));
    h->stop();
    EXPECT_TRUE(h->events().events().empty());
}

// A source whose reader fails once armed: a disk that goes away under a running graph.
class FailingSource;

// Output pin and reader in one object, so a splitter connected to the pin can query it for
// IAsyncReader.
class FailingPin : public BasePin, public IAsyncReader {
  public:
    FailingPin(BaseFilter* filter, std::recursive_mutex* lock, int fd, int64_t length, Guid subtype)
        : BasePin(filter, lock, PinDirection::Output, "Output", "Output"),
          fd_(fd),
          length_(length),
          subtype_(subtype) {}
    HRESULT CheckMediaType(const MediaType& t) override {
        // The subtype is not checked here; GetMediaType is what names the container to the
        // splitter.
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
        // Checked on each read, so arming takes effect at the next SyncRead.
        if (armed_)
            return kReadFault;
        // pread takes an explicit offset and leaves the shared file position alone, so reads from
        // different threads do not disturb each other. Anything but a full read gives S_FALSE.
        return ::pread(fd_, buffer, size_t(length), position) == length ? S_OK : S_FALSE;
    }
    // Queued requests are not supported, so a splitter can use this source only through SyncRead.
    HRESULT Request(MediaSample*, uintptr_t) override { return E_NOTIMPL; }
    HRESULT WaitForNext(uint32_t, RefPtr<MediaSample>*, uintptr_t*) override { return E_NOTIMPL; }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }

    static constexpr HRESULT kReadFault = makeHresult(0x8007001E);
    // Atomic because the test thread sets it while the splitter's own thread may be reading.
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
        // The seek to the end yields the file length. It leaves the file position there, which is
        // harmless because the pin reads by explicit offset. The source owns the descriptor and
        // the pin borrows it.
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
    FilterHarness h(splitter.get(), FilterHarness::Mode::Recording);
    h.addUpstreamFilter(source.get(), "Failing Source");
    ASSERT_EQ(h.connectInputFrom(source->pin(), "Input"), S_OK);
    ASSERT_EQ(h.connectSinks(), 2u);
    // Armed only after connecting, since the splitter has to read the file to find its streams and
    // create its outputs. The fault then strikes while streaming.
    source->pin()->armed_ = true;
    ASSERT_EQ(h.run(), S_OK);
    EXPECT_TRUE(h.events().waitFor(EC_ERRORABORT));
    ASSERT_TRUE(finishesWithin(10s, [&] { EXPECT_EQ(h.stop(), S_OK); }));
    // Stopped: the counts are final.
    auto got = h.events().events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, EC_ERRORABORT);
    // The reader's own code must reach the event unchanged, as the downstream error does in the
    // test above.
    EXPECT_EQ(HRESULT(got[0].param1), FailingPin::kReadFault);
    for (const auto& output : h.outputs()) {
        ASSERT_TRUE(output.sink) << output.name;
        // An aborted stream does not claim to be complete.
        EXPECT_EQ(output.sink->endOfStreamCount(), 0) << output.name;
    }
}

}  // namespace
}  // namespace tessaly::test
