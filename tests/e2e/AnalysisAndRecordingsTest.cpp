// The analysis pass feeding the conversion, and the real recordings of other projects' test
// data converted in one batch each (the damaged ones convert what they hold or fail their row;
// the audio-only one is refused when added; the batch always goes on).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "e2e/E2eSupport.h"

namespace tessaly::e2e {
namespace {

namespace fs = std::filesystem;

// Checks the crop twice, by what the row reports and by looking at the converted picture itself,
// since a report alone would not show that the bars were really removed.
TEST(AnalysisFeedsConversion, LetterboxedSourceIsCroppedToItsPicture) {
    clearStore();
    test::TempDir out;
    CliResult r = runCli(
        {"convert", "--format", "X264-MKV", "-o", out.path().string(), sourceLetterbox235()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    auto& row = r.rows.at(0);
    EXPECT_EQ(row["input_cropping"], "2.35:1 Picture");
    // Square pixels in a 16:9 frame: the frame's own shape names the aspect.
    EXPECT_EQ(row["input_aspect"], "16:9 Picture");
    EXPECT_EQ(row["interlace_removal"], "Off");
    EXPECT_EQ(row["output_dimensions"], "1920x1080");
    // The bars are gone: the picture fills the frame, so the top rows are not black any more.
    test::CommandResult top =
        test::runCommand({"ffmpeg", "-nostdin", "-v", "info", "-i", row["output"], "-vf",
                          "crop=1920:64:0:0,signalstats,metadata=print:key=lavfi.signalstats.YAVG",
                          "-frames:v", "1", "-f", "null", "-"});
    size_t at = top.errors.find("YAVG=");
    ASSERT_NE(at, std::string::npos) << top.errors;
    // The number follows the 5 characters of "YAVG=", and stod stops at the first character that
    // does not belong to it. Video black is usually about 16, so 40 leaves a clear margin.
    EXPECT_GT(std::stod(top.errors.substr(at + 5)), 40.0);
    EXPECT_TRUE(decodesCleanly(row["output"]));
}

// Combing must switch deinterlacing on without any option asking for it, and must not be taken for
// black borders.
TEST(AnalysisFeedsConversion, CombedSourceIsDeinterlaced) {
    clearStore();
    test::TempDir out;
    CliResult r =
        runCli({"convert", "--format", "XVID-AVI", "-o", out.path().string(), sourceCombed()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.rows.at(0)["interlace_removal"], "On");
    EXPECT_EQ(r.rows.at(0)["input_cropping"], "Off");
    EXPECT_EQ(r.rows.at(0)["output_dimensions"], "1024x576");
}

// The counterpart of the combed test, with the same format and options: it fails if the analysis
// finds interlacing where there is none.
TEST(AnalysisFeedsConversion, ProgressiveTwinIsLeftAlone) {
    clearStore();
    test::TempDir out;
    CliResult r = runCli(
        {"convert", "--format", "XVID-AVI", "-o", out.path().string(), sourceProgressiveTwin()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.rows.at(0)["interlace_removal"], "Off");
}

// The same source gives "On" when the analysis decides, so "Off" here shows that the option was
// followed.
TEST(AnalysisFeedsConversion, FileOptionsOverrideTheAnalysis) {
    clearStore();
    test::TempDir out;
    CliResult r = runCli({"convert", "--format", "XVID-AVI", "--interlacing", "1", "--border", "1",
                          "-o", out.path().string(), sourceCombed()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.rows.at(0)["interlace_removal"], "Off");
    EXPECT_EQ(r.rows.at(0)["input_cropping"], "Off");
}

// A stopped conversion still reports its file as a row, ends with exit code 1, and leaves the
// output folder empty.
TEST(CommandLineStop, CtrlCAbortsAndRemovesThePartialOutput) {
    clearStore();
    test::TempDir out;
    CliResult r = runCliInterrupted(
        {"convert", "--format", "XVID-AVI", "-o", out.path().string(), sourceLong()}, "Writing \"");
    ASSERT_EQ(r.rows.size(), 1u) << r.errors;
    EXPECT_EQ(r.rows[0]["status"], "Conversion aborted");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(fs::is_empty(out.path())) << "the partial output stays";
}

// Differs from the test before only by --no-delete, so the file left in the folder is the effect
// of that option; the reported status stays the same.
TEST(CommandLineStop, NoDeleteKeepsThePartialOutput) {
    clearStore();
    test::TempDir out;
    CliResult r = runCliInterrupted(
        {"convert", "--format", "XVID-AVI", "--no-delete", "-o", out.path().string(), sourceLong()},
        "Writing \"");
    ASSERT_EQ(r.rows.size(), 1u) << r.errors;
    EXPECT_EQ(r.rows[0]["status"], "Conversion aborted");
    EXPECT_FALSE(fs::is_empty(out.path()));
}

// The parameter is the output format's name as the command line takes it.
class RealRecordings : public ::testing::TestWithParam<const char*> {};

// All recordings go into a single run, because the point is that a refused or damaged file does
// not stop those after it. Each row must then either name an output that exists and holds video,
// or give one of the known failures for a file that is allowed to fail.
TEST_P(RealRecordings, ConvertInOneBatch) {
    clearStore();
    fs::path media = test::sharedMediaDir();
    // The recordings are optional on a machine; without them the test counts as skipped, not
    // failed.
    if (!fs::exists(media))
        GTEST_SKIP() << "no shared media at " << media;
    std::vector<std::string> files;
    // Text notes lying beside the recordings are left out, as the row count below relies on files
    // holding only media.
    for (const auto& entry : fs::directory_iterator(media))
        if (entry.path().extension() != ".md")
            files.push_back(entry.path().string());
    // Directory order is unspecified, so sorting gives the same batch order on each run.
    std::sort(files.begin(), files.end());
    test::TempDir out;
    std::vector<std::string> args{"convert", "--format", GetParam(), "-o", out.path().string()};
    args.insert(args.end(), files.begin(), files.end());
    CliResult r = runCli(args);

    // The audio-only recording is refused with the program's message and is not a row.
    EXPECT_NE(
        r.errors.find("hachoir_interlude_david_aubrun.ogg\" cannot be read by this application "
                      "and was not added to the list."),
        std::string::npos)
        << r.errors;
    // The refused recording is the one file without a row: 10 files would give 9 rows. Damaged
    // files do get rows.
    EXPECT_EQ(r.rows.size(), files.size() - 1);
    EXPECT_EQ(r.exitCode, 1);  // not every file converted

    // These two may fail but need not: a damaged file can also convert as far as its data goes.
    std::set<std::string> mayFail = {"hachoir_smallville.s03e02.avi", "decord_corrupted.mp4"};
    for (auto& row : r.rows) {
        std::string name = fs::path(row["file"]).filename().string();
        SCOPED_TRACE(name);
        ASSERT_FALSE(row["status"].empty());
        // rfind with position 0 only matches at the start, so this asks whether the status begins
        // with the text.
        if (row["status"].rfind("Created \"", 0) == 0) {
            ASSERT_TRUE(fs::exists(row["output"]));
            ProbeInfo info = probe(row["output"]);
            ASSERT_NE(info.first("video"), nullptr);
            // Output made from a damaged source must hold a video stream, but is not required to
            // decode without errors.
            if (!mayFail.count(name)) {
                std::string errors;
                EXPECT_TRUE(decodesCleanly(row["output"], &errors)) << errors;
            }
        } else {
            EXPECT_TRUE(mayFail.count(name)) << row["status"];
            // A conversion error, or a video of which not one picture decodes.
            EXPECT_TRUE(row["status"].rfind("Conversion error 0x", 0) == 0 ||
                        row["status"] == "No picture could be decoded from \"" + name + "\".")
                << row["status"];
        }
    }
}

// Runs the batch once for each format.
INSTANTIATE_TEST_SUITE_P(Formats, RealRecordings, ::testing::Values("X264-MKV", "XVID-AVI"),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // hyphen in the format name is replaced.
                             return std::string(info.param) == "X264-MKV" ? "X264_MKV" : "XVID_AVI";
                         });

}  // namespace
}  // namespace tessaly::e2e
