// `tessaly-cli geometry`, run as a program against a scratch settings store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/UserRegistry.h"
#include "support/TestSupport.h"

namespace tessaly {
namespace {

// Gives each test its own temporary settings directory and the path of the built program. Tests
// that need settings write them with store() before they call run(); the others see an empty
// store.
class CmdGeometry : public testing::Test {
  protected:
    void SetUp() override {
        // The child inherits the variable: it reads and never touches the user's own store.
        ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
        // A fatal failure in SetUp keeps the test body from running, so no test tries to start a
        // program with an incomplete path.
        const char* binary = std::getenv("TESSALY_BINARY_DIR");
        ASSERT_TRUE(binary) << "TESSALY_BINARY_DIR is not set";
        cli_ = std::string(binary) + "/bin/tessaly-cli";
    }

    // Takes the arguments by value because the program path and the subcommand are inserted in
    // front of them.
    test::CommandResult run(std::vector<std::string> args) {
        args.insert(args.begin(), {cli_, "geometry"});
        return test::runCommand(args);
    }

    // Stores settings of layout version 6 with the given values.
    void store(const std::vector<std::pair<std::string, uint32_t>>& values) {
        // This is the file the child process opens through XDG_CONFIG_HOME. The registry object is
        // local, so it is gone by the time a test starts the child.
        UserRegistry registry(config_.file("tessaly/registry.json"));
        ProfileSection section = ProfileSection::tessalySettings(registry);
        section.writeInt("Version", 6);
        for (const auto& [name, value] : values)
            section.writeInt(name, value);
    }

    test::TempDir config_;
    std::string cli_;
};

TEST_F(CmdGeometry, PrintsTheWorkedExamples) {
    auto r = run({"--input", "720x576"});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    // The default output is 16:9: 576 * 16 / 9 = 1024. With no picture aspect given the pixels are
    // square, so the display aspect is 720 / 576 = 1.25. The crop is the frame less 2 pixels on
    // each side. The scales make up for the difference in shape: ky / kx = 1.4202, which is 1024 /
    // 576 divided by 716 / 572.
    EXPECT_EQ(r.output,
              "output=1024x576\n"
              "crop=2,2,718,574\n"
              "picture=0,0,720,576\n"
              "pixel_aspect=1.000000\n"
              "display_aspect=1.250000\n"
              "deinterlace=0\n"
              "aspect_category=1\n"
              "border_category=1\n"
              "kx=0.8520542\n"
              "ky=1.2101179\n");
    EXPECT_TRUE(r.errors.empty());

    r = run({"--input", "720x480", "--picture-aspect", "16:9"});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    // The pixel aspect is the picture aspect over the frame's own: (16 / 9) / (720 / 480) =
    // 1.185185. The width 480 * 16 / 9 = 853.3 is rounded to 856, a multiple of 8.
    EXPECT_NE(r.output.find("output=856x480\ncrop=59,2,661,478\npicture=0,0,607,480\n"
                            "pixel_aspect=1.185185\ndisplay_aspect=1.777778\n"),
              std::string::npos)
        << r.output;

    r = run({"--input", "1920x1080", "--border-mode", "5"});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    // Border mode 5 takes a picture of 1920 / 817 = 2.35 and centres the crop: 134 rows are cut
    // above it, and 1080 - 946 = 134 below.
    EXPECT_NE(r.output.find("crop=2,134,1918,946\npicture=0,0,1920,817\n"), std::string::npos);
    EXPECT_NE(r.output.find("border_category=5\n"), std::string::npos);

    r = run({"--input", "640x480"});
    EXPECT_NE(r.output.find("output=856x480\n"), std::string::npos);
    EXPECT_NE(r.output.find("aspect_category=2\n"), std::string::npos);
}

TEST_F(CmdGeometry, OptionsReachTheGeometry) {
    // By default deinterlacing follows the input flag. The two calls after this one show that mode
    // 1 turns it off despite the flag and mode 2 turns it on without it.
    auto r = run({"--input", "720x576", "--interlaced"});
    EXPECT_NE(r.output.find("deinterlace=1\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("pixel_aspect=1.000000\n"), std::string::npos);
    r = run({"--input", "720x576", "--interlaced", "--interlace-mode", "1"});
    EXPECT_NE(r.output.find("deinterlace=0\n"), std::string::npos);
    r = run({"--input", "720x576", "--interlace-mode", "2"});
    EXPECT_NE(r.output.find("deinterlace=1\n"), std::string::npos);
    r = run({"--input", "720x576", "--aspect-mode", "3", "--resolution", "3"});
    EXPECT_NE(r.output.find("output=1280x720\n"), std::string::npos);
    EXPECT_NE(r.output.find("aspect_category=3\n"), std::string::npos);
    // The detected rectangle is left, top, right, bottom. It is used as given, without the 2-pixel
    // margin of the default crop, and its 720 x 405 shape decides the border category.
    r = run({"--input", "720x576", "--detected", "0,85,720,490"});
    EXPECT_NE(r.output.find("crop=0,85,720,490\npicture=0,85,720,490\n"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("border_category=3\n"), std::string::npos);
    // Border mode 1 keeps the whole frame, including the 2-pixel edge that the default mode cuts
    // off.
    r = run({"--input", "720x576", "--border-mode", "1"});
    EXPECT_NE(r.output.find("crop=0,0,720,576\n"), std::string::npos);
    r = run({"--input", "720x480", "--picture-aspect", "0:0"});  // no aspect: square pixels
    EXPECT_NE(r.output.find("pixel_aspect=1.000000\n"), std::string::npos);
}

TEST_F(CmdGeometry, ConstraintsComeFromTheStoreAndTheFormat) {
    // Empty store: XVID-AVI with mod-8.
    auto r = run({"--input", "640x480", "--resolution", "1"});
    EXPECT_NE(r.output.find("output=856x480\n"), std::string::npos) << r.output;

    // The stored constraints are codes, not divisors. With 4 the height 1080, already a multiple
    // of 4 and 8, becomes 1088 = 68 * 16; with 0 the width 853.3 becomes 852 = 213 * 4.
    store({{"Output Format", 4},
           {"x264 Width Constraint", 4},
           {"x264 Height Constraint", 4},
           {"Width Constraint", 0},
           {"Height Constraint", 0}});
    r = run({"--input", "640x480", "--resolution", "4"});  // the stored X264-MKV
    EXPECT_NE(r.output.find("output=1920x1088\n"), std::string::npos) << r.output;
    // The format option overrides the stored one and also selects which constraints apply: AVI
    // uses the unprefixed pair, while XVID-AVI below has nothing stored for it and stays at
    // multiples of 8.
    r = run({"--input", "640x480", "--resolution", "1", "--format", "AVI"});
    EXPECT_NE(r.output.find("output=852x480\n"), std::string::npos) << r.output;
    r = run({"--input", "640x480", "--resolution", "1", "--format", "XVID-AVI"});
    EXPECT_NE(r.output.find("output=856x480\n"), std::string::npos) << r.output;
}

TEST_F(CmdGeometry, BadArgumentsExitWithCode2) {
    // Covers missing and malformed values, numbers just past the accepted range, such as
    // resolution 5 or aspect mode 4, and an unknown option. A frame of 40000x40000 would take 4.8
    // billion bytes at 24 bits, more than an unsigned 32-bit size can hold.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--input"},
        {"--input", "720"},
        {"--input", "0x576"},
        {"--input", "720x576x3"},
        {"--input", "-720x576"},
        {"--input", "40000x40000"},
        {"--input", "720x576", "--resolution", "5"},
        {"--input", "720x576", "--aspect-mode", "4"},
        {"--input", "720x576", "--interlace-mode", "3"},
        {"--input", "720x576", "--border-mode", "7"},
        {"--input", "720x576", "--border-mode", "x"},
        {"--input", "720x576", "--format", "MP4"},
        {"--input", "720x576", "--picture-aspect", "16/9"},
        {"--input", "720x576", "--detected", "1,2,3"},
        {"--input", "720x576", "--bogus"},
    };
    for (const auto& args : cases) {
        auto r = run(args);
        // Joins the arguments so that a failure shows which command line caused it.
        std::string line;
        for (const auto& a : args)
            line += a + " ";
        EXPECT_EQ(r.exitCode, 2) << line;
        EXPECT_EQ(r.errors.rfind("error=", 0), 0u) << line << ": " << r.errors;
        EXPECT_TRUE(r.output.empty()) << line;
    }
}

TEST_F(CmdGeometry, HelpNamesEveryOption) {
    auto r = test::runCommand({cli_, "help", "geometry"});
    ASSERT_EQ(r.exitCode, 0);
    // The list also holds one format name, so the help has to show values for the format option
    // and not just its name.
    for (const char* option :
         {"--input", "--picture-aspect", "--interlaced", "--resolution", "--format",
          "--aspect-mode", "--interlace-mode", "--border-mode", "--detected", "X264-MKV"}) {
        EXPECT_NE(r.output.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace tessaly
