// The multiplexers as the engine meets them: loaded from the plugin folder, created by the
// capture graph builder for an output file, fed by the program's post processors behind the
// splitter, completing through the graph's event queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "avformat/mux/MuxRegistration.h"
#include "filters/FilterControls.h"
#include "filters/MuxKind.h"
#include "filters/PauseGate.h"
#include "finishing/AviFinisher.h"
#include "finishing/MatroskaPatch.h"
#include "mediakit/CaptureGraphBuilder.h"
#include "mediakit/ComponentInterfaces.h"
#include "mediakit/EventCodes.h"
#include "mediakit/FilterGraph.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/PluginLoader.h"
#include "mediakit/Seeking.h"
#include "plugins/muxers/MuxTestKit.h"
#include "support/TestSupport.h"

namespace tessaly::test {
namespace {

// Gives each test its own registry with the plugins loaded, and a graph and builder on top of it.
// A test lets the builder create the multiplexer, adds source and post processors, connects them,
// and calls runToEnd before it looks at the output file.
class MuxModule : public testing::Test {
  protected:
    void SetUp() override {
        auto report = loadPlugins(registry_, pluginFolders());
        // The loader reports paths, so the plugin is recognised by its file name wherever the
        // folder lies.
        bool loaded = std::any_of(report.loaded.begin(), report.loaded.end(), [](const auto& p) {
            return p.find("avformat.so") != std::string::npos;
        });
        // Fatal on purpose: without the plugin no multiplexer could be created, and the test body
        // is skipped after a fatal failure here.
        ASSERT_TRUE(loaded) << "avformat.so not loaded from the plugin folder";
        // Running, as the front ends set it before a conversion.
        PauseGate::instance().set();
        graph_ = FilterGraph::create(&registry_);
        // Without a reference clock the graph has nothing to pace the samples by, so two seconds
        // of media need not take two seconds to convert.
        graph_->SetSyncSource(nullptr);
        builder_ = CaptureGraphBuilder::create();
        builder_->SetFiltergraph(graph_.get());
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped at its assertion, before the graph was created,
        // hence the check. Stopping here also covers a test that left the graph running, as after
        // a timeout in runToEnd.
        if (graph_)
            graph_->Stop();
    }

    // Creates the post processor for one multiplexer and one kind of stream and puts it into the
    // graph, still unconnected. Failures are only recorded, and the caller has to connect the
    // filter through RenderStream or pin by pin.
    RefPtr<IBaseFilter> postProcessor(MuxKind mux, StreamKind stream, const char* name) {
        RefPtr<IBaseFilter> filter;
        EXPECT_EQ(CreatePostProcessor(nullptr, &filter, makePostProcessorKind(mux, stream)), S_OK);
        EXPECT_TRUE(succeeded(graph_->AddFilter(filter.get(), name)));
        return filter;
    }

    // Runs the graph to its end: the event that ended it (EC_COMPLETE, or an error).
    long runToEnd() {
        EXPECT_EQ(graph_->Run(), S_OK);
        for (;;) {
            long code = 0;
            // Events other than the three that end a run are taken from the queue and dropped, and
            // the loop waits for the next one.
            intptr_t p1 = 0, p2 = 0;
            // The 30 seconds count for each event, not for the whole run. A graph that falls
            // silent yields 0, which is not EC_COMPLETE, so the caller's check fails instead of
            // the test hanging.
            if (graph_->GetEvent(&code, &p1, &p2, 30000) != S_OK)
                return 0;
            if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) {
                // Kept so that a failed check can print it in hex beside the code that runToEnd
                // returned.
                lastParam_ = p1;
                // Stopped before returning, so that callers can probe or patch the output file
                // right away.
                graph_->Stop();
                return code;
            }
        }
    }

    // Declared before the graph, which holds a pointer to it: members are destroyed in reverse
    // order, so the fixture lets go of builder and graph first.
    FilterRegistry registry_;
    RefPtr<FilterGraph> graph_;
    RefPtr<CaptureGraphBuilder> builder_;
    intptr_t lastParam_ = 0;
};

TEST_F(MuxModule, TheBuilderCreatesEachMultiplexerForItsOutput) {
    TempDir dir;
    struct Case {
        Guid type;
        const char* name;
        Guid clsid;
    };
    // AVI and ASF are asked for by media subtype, Matroska by the class id of its multiplexer; the
    // builder has to understand both forms.
    const Case cases[] = {{MEDIASUBTYPE_Avi, kAviMuxName, CLSID_AviMux},
                          {CLSID_MatroskaMuxer, kMatroskaMuxName, CLSID_MatroskaMuxer},
                          {MEDIASUBTYPE_Asf, kAsfWriterName, CLSID_WMAsfWriter}};
    for (const Case& c : cases) {
        // All three multiplexers go into the same graph, one after the other, and stay there. That
        // is why they can be looked up by name after the loop.
        RefPtr<IBaseFilter> mux;
        RefPtr<Unknown> sink;
        std::string path = dir.file(std::string(c.name) + ".out");
        ASSERT_EQ(builder_->SetOutputFileName(c.type, path, &mux, &sink), S_OK) << c.name;
        EXPECT_EQ(mux->GetClassID(), c.clsid);
        // The name in the graph has to be the registered one, because the lookups after the loop
        // find the filters by it.
        FilterInfo info;
        mux->QueryFilterInfo(&info);
        EXPECT_EQ(info.name, c.name);
        auto fileSink = query<IFileSinkFilter>(mux);
        ASSERT_TRUE(fileSink);
        std::string current;
        EXPECT_EQ(fileSink->GetCurFile(&current, nullptr), S_OK);
        EXPECT_EQ(current, path);
    }
    // Looked up by name rather than kept from the loop, so this also checks that the builder has
    // really added the filters to the graph. The AVI multiplexer has to offer its index and
    // interleaving settings, the ASF writer its own interface.
    RefPtr<IBaseFilter> avi;
    ASSERT_EQ(graph_->FindFilterByName(kAviMuxName, &avi), S_OK);
    EXPECT_TRUE(query<IConfigAviMux>(avi));
    EXPECT_TRUE(query<IConfigInterleaving>(avi));
    RefPtr<IBaseFilter> asf;
    ASSERT_EQ(graph_->FindFilterByName(kAsfWriterName, &asf), S_OK);
    EXPECT_TRUE(query<IConfigAsfWriter>(asf));
}

TEST_F(MuxModule, PassthroughAviThroughThePostProcessors) {
    // Picture and sound are already in the form the output needs, so the graph only repackages
    // them: the output must again have 50 pictures (2 s at 25 a second), MPEG-4 video and MP3
    // sound.
    std::string input = ensureFixture(
        "mux-graph-mpeg4-mp3.avi",
        {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
         "sine=frequency=440:duration=2:sample_rate=44100", "-c:v", "mpeg4", "-vtag", "XVID",
         "-c:a", "libmp3lame", "-b:a", "128k", "-f", "avi"});
    TempDir dir;
    std::string output = dir.file("passthrough.avi");

    RefPtr<IBaseFilter> mux;
    ASSERT_EQ(builder_->SetOutputFileName(MEDIASUBTYPE_Avi, output, &mux, nullptr), S_OK);
    // Set before anything is connected or run. The finisher at the end of this test then reports
    // its Legacy method for the file.
    query<IConfigAviMux>(mux)->SetOutputCompatibilityIndex(false);
    RefPtr<IBaseFilter> source;
    ASSERT_EQ(graph_->AddSourceFilter(input, "File Source", &source), S_OK);
    // Each post processor is made for one stream and handed to RenderStream as the filter in the
    // middle, between source and multiplexer.
    auto video = postProcessor(MuxKind::Avi, StreamKind::Video, "Video PostProcessor");
    auto audio = postProcessor(MuxKind::Avi, StreamKind::Audio, "Audio PostProcessor");
    // As the engine does behind a plain file source: no type named, so that the builder inserts
    // the splitter; its video output comes first.
    ASSERT_EQ(builder_->RenderStream(nullptr, nullptr, source.get(), video.get(), mux.get()), S_OK);
    // The source is the same as in the call before, but its video output is now connected, so this
    // call goes on to the sound.
    ASSERT_EQ(builder_->RenderStream(nullptr, nullptr, source.get(), audio.get(), mux.get()), S_OK);

    // Progress is read from the multiplexer: its position comes from upstream.
    auto seeking = query<IMediaSeeking>(mux);
    ASSERT_TRUE(seeking);
    int64_t duration = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    // Durations count units of 100 ns, so dividing by 1e7 gives seconds: 20000000 is 2.0 s. It is
    // asked for before the graph runs.
    EXPECT_NEAR(double(duration) / 1e7, 2.0, 0.1);

    // The message is put together only when the check fails, after runToEnd has returned, so
    // lastParam_ belongs to this run.
    EXPECT_EQ(runToEnd(), EC_COMPLETE) << std::hex << lastParam_;
    auto streams = probeStreams(output);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0]["codec_name"], "mpeg4");
    EXPECT_EQ(streams[1]["codec_name"], "mp3");
    EXPECT_EQ(countPackets(output, 0), 50);
    EXPECT_EQ(decodeErrors(output), "");
    AviFinisher finisher;
    // The finisher changes the file after the multiplexer is done with it. The packet count,
    // duration and decoding are therefore checked on the finished file, and the count must still
    // be 50.
    ASSERT_TRUE(finisher.Finish(output, 1));
    EXPECT_EQ(finisher.method(), AviFinishMethod::Legacy);
    EXPECT_EQ(countPackets(output, 0), 50);
    EXPECT_NEAR(std::stod(probeFormat(output)["duration"]), 2.0, 0.06);
    EXPECT_EQ(decodeErrors(output), "");
}

TEST_F(MuxModule, PassthroughMatroskaWithSubtitlesThroughThePostProcessors) {
    TempDir dir;
    std::string srt = dir.file("lines.srt");
    {
        // The inner block closes the stream, which writes the text out before ffmpeg opens the
        // file.
        std::ofstream out(srt);
        out << "1\n00:00:00,200 --> 00:00:00,900\nFirst line\n\n"
               "2\n00:00:01,200 --> 00:00:01,900\nSecond line\n";
    }
    std::string input = dir.file("input.mkv");
    // The three maps fix the order of the streams as picture, sound, subtitles. The input is made
    // in the temporary folder because it depends on the subtitle file written there.
    auto made = runCommand({"ffmpeg",
                            "-v",
                            "error",
                            "-y",
                            "-f",
                            "lavfi",
                            "-i",
                            "testsrc=size=320x240:rate=25:duration=2",
                            "-f",
                            "lavfi",
                            "-i",
                            "sine=frequency=440:duration=2:sample_rate=44100",
                            "-i",
                            srt,
                            "-map",
                            "0",
                            "-map",
                            "1",
                            "-map",
                            "2",
                            "-c:v",
                            "mpeg4",
                            "-c:a",
                            "libmp3lame",
                            "-c:s",
                            "srt",
                            "-metadata:s:s:0",
                            "language=eng",
                            input});
    // Fatal, with ffmpeg's own message: without the input file the later steps would fail for
    // reasons that say little.
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    std::string output = dir.file("passthrough.mkv");

    RefPtr<IBaseFilter> mux;
    ASSERT_EQ(builder_->SetOutputFileName(CLSID_MatroskaMuxer, output, &mux, nullptr), S_OK);
    RefPtr<IBaseFilter> source;
    ASSERT_EQ(graph_->AddSourceFilter(input, "File Source", &source), S_OK);
    auto video = postProcessor(MuxKind::Matroska, StreamKind::Video, "Video PostProcessor");
    auto audio = postProcessor(MuxKind::Matroska, StreamKind::Audio, "Audio PostProcessor");
    // As the engine does behind a plain file source: no type named, so that the builder inserts
    // the splitter; its video output comes first.
    ASSERT_EQ(builder_->RenderStream(nullptr, nullptr, source.get(), video.get(), mux.get()), S_OK);
    ASSERT_EQ(builder_->RenderStream(nullptr, nullptr, source.get(), audio.get(), mux.get()), S_OK);
    // The subtitle pin left on the splitter, through a generic post processor.
    RefPtr<Unknown> splitterObject;
    // The test never created the splitter itself; the builder inserted it while rendering.
    // Searching downstream of the source for a filter finds it.
    ASSERT_EQ(builder_->FindInterface(&LOOK_DOWNSTREAM_ONLY, nullptr, source.get(),
                                      typeid(IBaseFilter), &splitterObject),
              S_OK);
    auto splitter = query<IBaseFilter>(splitterObject);
    RefPtr<IPin> subtitles;
    // Asks for the first output that is not connected yet. Picture and sound were connected by the
    // two RenderStream calls, so the subtitles are what remains; before those calls the same
    // search could return the video pin.
    ASSERT_EQ(builder_->FindPin(splitter.get(), PinDirection::Output, nullptr, nullptr, true, 0,
                                &subtitles),
              S_OK);
    // The engine enables the first subtitle stream where a choice is offered.
    RefPtr<IAMStreamSelect> select = query<IAMStreamSelect>(subtitles);
    // The choice may be offered by the pin or by the splitter as a whole, so the filter is asked
    // when the pin does not have the interface.
    if (!select)
        select = query<IAMStreamSelect>(splitter);
    ASSERT_TRUE(select);
    uint32_t count = 0;
    select->Count(&count);
    ASSERT_GE(count, 1u);
    ASSERT_EQ(select->Enable(0, AMSTREAMSELECTENABLE_ENABLE), S_OK);
    auto generic = postProcessor(MuxKind::Matroska, StreamKind::Generic, "Generic PostProcessor");
    RefPtr<IPin> genericIn, genericOut, muxIn;
    ASSERT_EQ(builder_->FindPin(generic.get(), PinDirection::Input, nullptr, nullptr, true, 0,
                                &genericIn),
              S_OK);
    // Connected directly, so that no other filter is put in between. The upstream side comes
    // first: the post processor has its input connected before its output is offered to the
    // multiplexer.
    ASSERT_EQ(graph_->ConnectDirect(subtitles.get(), genericIn.get(), nullptr), S_OK);
    ASSERT_EQ(builder_->FindPin(generic.get(), PinDirection::Output, nullptr, nullptr, true, 0,
                                &genericOut),
              S_OK);
    // Picture and sound already occupy an input each, so the multiplexer must by now offer a
    // further free one for the subtitles.
    ASSERT_EQ(builder_->FindPin(mux.get(), PinDirection::Input, nullptr, nullptr, true, 0, &muxIn),
              S_OK);
    ASSERT_EQ(graph_->ConnectDirect(genericOut.get(), muxIn.get(), nullptr), S_OK);

    EXPECT_EQ(runToEnd(), EC_COMPLETE) << std::hex << lastParam_;
    auto streams = probeStreams(output);
    ASSERT_EQ(streams.size(), 3u);
    EXPECT_EQ(streams[0]["codec_name"], "mpeg4");
    EXPECT_EQ(streams[1]["codec_name"], "mp3");
    EXPECT_EQ(streams[2]["codec_name"], "subrip");
    EXPECT_EQ(streams[2]["tag:language"], "eng");
    auto lines = packetTimes(output, 2);
    ASSERT_EQ(lines.size(), 2u);
    // The splitter times the file from its earliest stream (here the sound's encoder delay).
    EXPECT_NEAR(lines[0].first, 0.2, 0.05);
    // The distance between the lines does not depend on where the file's time starts, so it can be
    // checked to 1 ms: 1.2 - 0.2 = 1.0 s.
    EXPECT_NEAR(lines[1].first - lines[0].first, 1.0, 0.001);
    EXPECT_EQ(decodeErrors(output), "");
    MatroskaPatchReport report;
    // The relabelling has to find its track in a file that came through the whole graph, and the
    // sound must still be recognised as MP3 afterwards.
    ASSERT_TRUE(PatchMatroskaAudioCodecId(output, &report));
    EXPECT_TRUE(report.patched);
    EXPECT_EQ(probeStreams(output)[1]["codec_name"], "mp3");
    EXPECT_EQ(decodeErrors(output), "");
}

}  // namespace
}  // namespace tessaly::test
