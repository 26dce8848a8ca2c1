// The test bench itself, where the splitter and multiplexer tests lean on it: a sink per output
// pin, a source per input pin, the facts kept with each sample, holding Receive after a number of
// samples, and events recorded without a graph.
#include <gtest/gtest.h>

#include "mediakit/EventCodes.h"
#include "mediakit/TestFilters.h"
#include "support/FilterHarness.h"

namespace tessaly::test {
namespace {

// Audio is connected by name first, so it becomes sink 0 although Video comes first among the
// output pins. connectSinks returns only the number of pins it has newly connected, hence 1, then
// 1 for Video, then 0.
TEST(FilterHarness, EveryOutputPinGetsASinkOfItsOwn) {
    auto splitter = makeRef<TestSplitter>();
    FilterHarness h(splitter.get());
    h.setUpstreamTypes({containerType()});
    ASSERT_EQ(h.connectInput(), S_OK);

    ASSERT_EQ(h.connectSinks({"Audio"}), 1u);
    EXPECT_EQ(h.sinkOn("Audio"), &h.sink(0));  // the first sink serves first
    EXPECT_EQ(h.sinkOn("Video"), nullptr);
    ASSERT_EQ(h.connectSinks(), 1u);  // the pins still free
    EXPECT_EQ(h.connectSinks(), 0u);
    ASSERT_EQ(h.sinkCount(), 2u);

    // The list does not follow the order of connecting: Video leads although its sink was made
    // second.
    auto outputs = h.outputs();
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].name, "Video");
    EXPECT_EQ(outputs[0].type.subType, kSubtypeCompressed);
    EXPECT_EQ(outputs[0].sink, h.sinkOn("Video"));
    EXPECT_EQ(outputs[1].name, "Audio");
    EXPECT_EQ(outputs[1].sink, h.sinkOn("Audio"));
    EXPECT_NE(outputs[0].sink, outputs[1].sink);
    EXPECT_EQ(h.sinkOn("Video")->connectedType().subType, kSubtypeCompressed);
    EXPECT_EQ(h.sinkOn("Audio")->connectedType().subType, kSubtypeCodedAudio);
    EXPECT_TRUE(h.outputPin("Audio"));
    EXPECT_FALSE(h.outputPin("Subtitle"));

    h.disconnect();
    EXPECT_EQ(h.sinkOn("Audio"), nullptr);
}

TEST(FilterHarness, EachSampleKeepsTheSegmentsAndFlushesBeforeIt) {
    auto transform = makeRef<TestTransform>(kClsidTestTransform, compressedVideo(), rawVideo());
    FilterHarness h(transform.get());
    h.setUpstreamTypes({compressedVideo()});
    ASSERT_EQ(h.connect(), S_OK);
    ASSERT_EQ(h.run(), S_OK);

    // With a count of 1 the first sample passes and Receive is held on the second. The pushes are
    // posted because a held push does not return, and the test thread must stay free to look at
    // the state and release it.
    h.sink().blockAfter(1);
    h.post([&] {
        h.push({.data = {1}, .start = 0, .stop = 10});
        h.push({.data = {2, 3}, .start = 10, .stop = 20, .discontinuity = true});
    });
    ASSERT_TRUE(h.waitUntilReceiveHeld());
    EXPECT_EQ(h.receivedCount(), 2u);  // the held call has recorded its sample
    // The release must come before waitPosted, since the posted work cannot end while its second
    // push is held.
    h.unblockReceive();
    h.waitPosted();

    ASSERT_EQ(h.pushNewSegment(100, 200), S_OK);
    ASSERT_EQ(h.pushBeginFlush(), S_OK);
    ASSERT_EQ(h.pushEndFlush(), S_OK);
    ASSERT_EQ(h.push({.data = {4}, .start = 100}), S_OK);

    // Each sample carries the running counts at its arrival. The first two came before any segment
    // or flush and have 0; the third came after one of each and has 1 and 1, so the flush did not
    // reset the segment count.
    auto samples = h.received();
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].segment, 0);
    EXPECT_EQ(samples[0].flushes, 0);
    EXPECT_EQ(samples[1].size, 2u);
    EXPECT_TRUE(samples[1].discontinuity);
    EXPECT_TRUE(samples[1].hasStop());
    EXPECT_EQ(samples[2].segment, 1);
    EXPECT_EQ(samples[2].flushes, 1);
    EXPECT_TRUE(samples[2].hasStart());
    EXPECT_FALSE(samples[2].hasStop());
}

TEST(FilterHarness, EveryInputPinGetsASourceOfItsOwn) {
    auto mux = makeRef<TestMux>();
    FilterHarness h(mux.get());
    // addSource connects at once and returns just a pointer, so the HRESULT of a refusal has to be
    // read from lastConnect.
    FakeSource* video = h.addSource(rawVideo());
    FakeSource* audio = h.addSource(pcmAudio(), 4096, 2);
    ASSERT_TRUE(video && audio) << std::hex << h.lastConnect();
    EXPECT_EQ(video, &h.source(0));  // the first source serves first
    EXPECT_EQ(audio, &h.source(1));
    EXPECT_EQ(h.sourceCount(), 2u);
    EXPECT_EQ(mux->GetPinCount(), 3);
    ASSERT_EQ(h.run(), S_OK);
    // The 2 passed as the last argument of addSource comes back as the allocator's buffer count.
    AllocatorProperties props;
    ASSERT_EQ(audio->allocator()->GetProperties(&props), S_OK);
    EXPECT_EQ(props.cBuffers, 2);

    // This filter takes only compressed video, so an audio source must yield null and a failure
    // code.
    auto transform = makeRef<TestTransform>(kClsidTestTransform, compressedVideo(), rawVideo());
    FilterHarness refusing(transform.get());
    EXPECT_EQ(refusing.addSource(pcmAudio()), nullptr);
    EXPECT_TRUE(failed(refusing.lastConnect()));
}

TEST(FilterHarness, RecordingModeKeepsTheFiltersEventsWithoutAGraph) {
    auto renderer = makeRef<TestRenderer>(kClsidTestVideoRenderer, std::vector{rawVideo()});
    FilterHarness h(renderer.get(), FilterHarness::Mode::Recording);
    h.setUpstreamTypes({rawVideo()});
    ASSERT_EQ(h.connectInput(), S_OK);
    ASSERT_EQ(h.run(), S_OK);
    EXPECT_EQ(h.pushEndOfStream(), S_OK);
    // The event's first parameter carries the completion status, which is cast back to HRESULT for
    // the comparison.
    auto complete = h.events().waitFor(EC_COMPLETE);
    ASSERT_TRUE(complete);
    EXPECT_EQ(HRESULT(complete->param1), S_OK);
}

}  // namespace
}  // namespace tessaly::test
