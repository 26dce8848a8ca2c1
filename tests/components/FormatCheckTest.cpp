// The component check of each output format on the real modules, a declined offer, and the
// output format that becomes current.
#include <gtest/gtest.h>

#include "ComponentsTestSupport.h"
#include "components/ComponentCheck.h"
#include "components/ComponentsContext.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/PluginLoader.h"
#include "model/ExitCommand.h"
#include "model/OutputFormatChoice.h"
#include "resources/StringTable.h"
#include "support/TestSupport.h"

namespace tessaly::test {
namespace {

constexpr char kServer[] = "http://127.0.0.1:9";  // never reached by these tests

// A registry loaded from the real modules minus some, and a context probing it.
class Installation {
  public:
    // Loads the linked modules and points the context at this object's own front end and registry.
    // Those are raw pointers, so an Installation must stay where it was built and outlive each use
    // of its context.
    explicit Installation(const std::vector<std::string>& without) {
        linkRealPlugins(plugins_.path(), without);
        loadPlugins(registry_, {plugins_.path().string()});
        context.frontEnd = &frontEnd;
        context.serverAddress = kServer;
        context.tempFolder = temp_.path().string() + "/";
        context.programPath = "/opt/tessaly/bin/tessaly";
        context.probes.registry = &registry_;
    }
    const TempDir& temp() const { return temp_; }

    RecordingFrontEnd frontEnd;
    ComponentsContext context;

  private:
    // Members are destroyed in reverse order, so the registry goes before the folder its modules
    // were loaded from. The second folder receives whatever a check would create, which lets tests
    // prove that nothing was.
    TempDir plugins_, temp_;
    FilterRegistry registry_;
};

std::string url(const char* path) {
    return std::string(kServer) + path;
}

// With every module present, formats 0 to 5 all pass without a question, a close request or a
// temporary entry.
TEST(FormatCheck, AllComponentsPresentAsksNothing) {
    Installation all({});
    for (uint32_t format = 0; format < 6; ++format) {
        SCOPED_TRACE(format);
        EXPECT_TRUE(missingComponentUrls(format, all.context).empty());
        EXPECT_TRUE(CheckFormatComponents(format, all.context));
    }
    EXPECT_TRUE(all.frontEnd.boxes.empty());
    EXPECT_EQ(all.frontEnd.closeRequests, 0);
    EXPECT_TRUE(tslyEntries(all.temp().path()).empty());
}

TEST(FormatCheck, MissingModulesGiveTheirInstallersInTableOrder) {
    // The modules left out, the format checked and the exact installer addresses expected, in
    // order.
    struct Case {
        std::vector<std::string> without;
        uint32_t format;
        std::vector<std::string> urls;
    };
    const std::string x264 = url("/codecs/x264vfw_17_1145bm_18747.exe");
    const std::string xvid = url("/codecs/Xvid-1.2.2-07062009.exe");
    const std::string lame = url("/codecs/lameDS-3.98.2.exe");
    const std::string mux = url("/codecs/matroskamuxer_20040816.exe");
    const std::string splitter = url("/codec/MatroskaSplitter.exe");
    const std::string pack = url("/codec/SplitterPack_1_1.exe");
    const std::string ffdshow = url("/codec/ffdshow-rev3026_20090705_xxl.exe");
    // A missing module matters only to the formats that use it: without x264.so format 4 needs one
    // installer, while 2 and 5 need none. One module can also bring several installers: without
    // avformat.so format 0 lists two, and format 2 adds the multiplexer in front of them. Format 6
    // lies past the known ones and yields an empty list.
    const Case cases[] = {
        {{"x264.so"}, 4, {x264}},
        {{"x264.so"}, 2, {}},
        {{"x264.so"}, 5, {}},
        {{"x264.so", "lame.so"}, 4, {x264, lame}},
        {{"xvid.so"}, 1, {xvid}},
        {{"xvid.so"}, 5, {xvid}},
        {{"xvid.so"}, 4, {}},
        // The splitters, the multiplexers and the decoders live in two modules.
        {{"avformat.so"}, 0, {splitter, pack}},
        {{"avformat.so"}, 3, {splitter, pack}},
        {{"avformat.so"}, 2, {mux, splitter, pack}},
        {{"avformat.so", "avcodec.so"}, 0, {splitter, pack, ffdshow}},
        {{"avformat.so", "avcodec.so", "lame.so", "x264.so"},
         4,
         {x264, lame, mux, splitter, pack, ffdshow}},
        {{"avformat.so", "avcodec.so", "lame.so", "xvid.so"},
         1,
         {xvid, lame, splitter, pack, ffdshow}},
        {{"x264.so"}, 6, {}},
    };
    for (const Case& c : cases) {
        // Names the failing case in the output, for example "format 4 without x264.so lame.so".
        std::string what = "format " + std::to_string(c.format) + " without";
        for (const auto& m : c.without)
            what += " " + m;
        SCOPED_TRACE(what);
        Installation installation(c.without);
        EXPECT_EQ(missingComponentUrls(c.format, installation.context), c.urls);
    }
}

TEST(FormatCheck, DecliningKeepsThePreviousFormatAndCreatesNothing) {
    Installation noX264({"x264.so"});
    // The exit command is shared by the whole program, so it is saved here and compared at the end
    // instead of being expected empty.
    ExitCommand before = exitCommand();
    auto check = [&](uint32_t format) { return CheckFormatComponents(format, noX264.context); };

    // X264-MKV chosen while MKV was current: asked once, No, MKV stays (and is checked).
    noX264.frontEnd.answers = {false};
    // Format 4 asks and is declined, then format 2 is checked and passes silently because it
    // doesn't need x264.so. One answer is therefore enough; a second question would find the queue
    // empty and fail the test.
    EXPECT_EQ(resolveOutputFormat(4, 2, check), 2);
    ASSERT_EQ(noX264.frontEnd.boxes.size(), 1u);
    EXPECT_EQ(noX264.frontEnd.boxes[0].kind, RecordingFrontEnd::Kind::Question);
    EXPECT_EQ(noX264.frontEnd.boxes[0].text, loadString(sid::kComponentsMissing).toStdString());
    EXPECT_EQ(noX264.frontEnd.boxes[0].text,
              "The format that you have selected requires additional components. Would you like "
              "to download and install them now?");

    // X264-MKV current at start-up and refused: AVI.
    noX264.frontEnd.answers = {false};
    // The refused format is also the current one, so there is no earlier format to return to and
    // the result is 0. Checking 0 asks nothing here, since its modules are present.
    EXPECT_EQ(resolveOutputFormat(4, 4, check), 0);

    EXPECT_FALSE(noX264.frontEnd.answers.size());
    // One question from each of the two calls; boxes are collected over both.
    EXPECT_EQ(noX264.frontEnd.ofKind(RecordingFrontEnd::Kind::Question).size(), 2u);
    EXPECT_TRUE(noX264.frontEnd.ofKind(RecordingFrontEnd::Kind::Error).empty());
    EXPECT_EQ(noX264.frontEnd.closeRequests, 0);
    EXPECT_TRUE(tslyEntries(noX264.temp().path()).empty());
    EXPECT_EQ(exitCommand().program, before.program);
    EXPECT_EQ(exitCommand().arguments, before.arguments);

    // AVI with its components missing asks, and stays AVI whatever the answer.
    Installation noSplitters({"avformat.so"});
    auto checkAvi = [&](uint32_t format) {
        return CheckFormatComponents(format, noSplitters.context);
    };
    noSplitters.frontEnd.answers = {false};
    // Format 0 is the last resort, so its refusal changes nothing: the current format 4 is not
    // tried and just one question appears.
    EXPECT_EQ(resolveOutputFormat(0, 4, checkAvi), 0);
    EXPECT_EQ(noSplitters.frontEnd.boxes.size(), 1u);
    EXPECT_TRUE(tslyEntries(noSplitters.temp().path()).empty());
}

TEST(FormatCheck, OutputFormatFallbackChain) {
    // A choice of format with made-up check answers, so the order of the fallback is tested
    // without modules or dialogs.
    struct Case {
        int candidate, current;
        std::vector<uint32_t> usable;  // formats whose check answers yes
        int result;
        std::vector<uint32_t> checked;  // in order
    };
    // The candidate is checked first, then the current format if it differs, then 0. Candidate 5
    // over current 4 with all refused checks 5, 4, 0 and gives 0; candidate 4 over current 4
    // checks 4 just once before 0. A candidate of -1 is returned unchanged, but format 0 is what
    // gets checked for it.
    const Case cases[] = {
        {4, 2, {4}, 4, {4}},      {4, 2, {2}, 2, {4, 2}}, {4, 4, {}, 0, {4, 0}},
        {5, 4, {}, 0, {5, 4, 0}},  // the previous format is refused as well: AVI
        {1, 5, {5}, 5, {1, 5}},   {0, 4, {}, 0, {0}},  // AVI's answer does not count
        {0, 4, {0}, 0, {0}},      {-1, 3, {}, -1, {0}},   {3, 0, {}, 0, {3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.candidate) + " over " + std::to_string(c.current));
        std::vector<uint32_t> checked;
        int result = resolveOutputFormat(c.candidate, c.current, [&](uint32_t format) {
            // Recorded before the answer is given, so refused formats count too and a repeated
            // check would show up as a duplicate.
            checked.push_back(format);
            return std::find(c.usable.begin(), c.usable.end(), format) != c.usable.end();
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(checked, c.checked);
    }
}

}  // namespace
}  // namespace tessaly::test
