// tessaly-cli and the user's settings file: a file that does not read is kept aside and never
// overwritten, --save-settings stores the options given and nothing else, and without a
// documents folder the outputs go to the home folder. Every case runs a real process on a
// settings folder of its own.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>

#include "e2e/CliProcess.h"
#include "e2e/E2eSupport.h"
#include "model/ConversionTask.h"
#include "platform/UserRegistry.h"

namespace tessaly::e2e {
namespace {

namespace fs = std::filesystem;

const char kSection[] = "Software\\Quillmar Systems\\Tessaly\\Settings";

// One second of picture without sound. The concurrent-runs test in CliSafetyTest.cpp asks for the
// same fixture name, so name and arguments have to change together in both places.
std::string smallClip() {
    return test::ensureFixture("cli_clip_1s_v1.mkv",
                               {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1",
                                "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

// A settings folder of its own: XDG_CONFIG_HOME for the child.
struct ConfigHome {
    test::TempDir dir;
    // Where a child started with options() keeps its store: tessaly/registry.json below its
    // XDG_CONFIG_HOME.
    std::string store() const { return dir.file("tessaly/registry.json"); }
    // Passes the variable through the options of a single run, unlike privateConfigHome(), which
    // sets it for the whole test process.
    CliOptions options() const { return CliOptions{{{"XDG_CONFIG_HOME", dir.path().string()}}}; }
};

// Needs the tessaly folder to exist, since directory_iterator throws otherwise. Finds files and
// folders alike, in no set order; rfind with position 0 matches the prefix at the start of the
// name only.
std::vector<fs::path> keptAside(const ConfigHome& home) {
    std::vector<fs::path> kept;
    for (const auto& e : fs::directory_iterator(home.dir.path() / "tessaly"))
        if (e.path().filename().string().rfind("registry.json.unreadable-", 0) == 0)
            kept.push_back(e.path());
    return kept;
}

// False for text that is no JSON and also for JSON of another kind: a document that is no object
// yields an empty one, whose "format" reads as an empty string.
bool isTessalyStore(const std::string& path) {
    QJsonParseError error{};
    auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(test::readFile(path)), &error);
    return error.error == QJsonParseError::NoError &&
           doc.object().value("format").toString() == "tessaly-registry-1";
}

struct Damage {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // or underscores.
    const char* name;
    const char* contents;  // nullptr: a folder in the file's place
};

class CliDamagedStore : public ::testing::TestWithParam<Damage> {};

TEST_P(CliDamagedStore, IsKeptAsideAndTheRunGoesOnWithDefaults) {
    ConfigHome home;
    fs::create_directories(home.dir.path() / "tessaly");
    const Damage& d = GetParam();
    // The Empty case points to an empty string and is not nullptr, so it takes this branch and
    // writes a file of no bytes.
    if (d.contents) {
        test::writeFile(home.store(), d.contents);
    } else {
        // The file inside lets the check below tell a folder moved with its contents from one that
        // was emptied or made anew.
        fs::create_directory(home.store());
        test::writeFile(home.store() + "/inside.txt", "kept");
    }
    test::TempDir out;
    CliResult r = runCliWith({"convert", "--format", "MKV", "-o", out.path().string(), smallClip()},
                             home.options());
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_NE(r.errors.find("warning=The settings file"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("could not be read"), std::string::npos) << r.errors;

    auto kept = keptAside(home);
    ASSERT_EQ(kept.size(), 1u) << "the damaged file must be kept under a name that says so";
    if (d.contents) {
        EXPECT_EQ(test::readFile(kept[0].string()), d.contents);
    } else {
        EXPECT_EQ(test::readFile((kept[0] / "inside.txt").string()), "kept");
    }
    EXPECT_NE(r.errors.find(kept[0].string()), std::string::npos) << "the message names it";
    // What is written now is a store of our own, next to the kept one.
    EXPECT_TRUE(isTessalyStore(home.store()));

    // A second run finds a good store and says nothing more.
    CliResult again = runCliWith({"encoders"}, home.options());
    EXPECT_EQ(again.errors.find("warning="), std::string::npos) << again.errors;
    // Still one: the second run moved nothing aside.
    EXPECT_EQ(keptAside(home).size(), 1u);
}

// MissingBrace lacks only the outermost closing brace; Truncated stops inside a key name. In
// Garbage the literal is split after \x7f because a hex escape takes in every hex digit that
// follows, and the E of ELF is one.
INSTANTIATE_TEST_SUITE_P(
    Damages, CliDamagedStore,
    ::testing::Values(
        Damage{"MissingBrace",
               "{\"format\": \"tessaly-registry-1\", \"keys\": [{\"path\": \"Software\", "
               "\"values\": []}]"},
        Damage{"Truncated", "{\"format\": \"tessaly-registry-1\", \"keys\": [{\"pa"},
        Damage{"Garbage",
               "\x7f"
               "ELF\x02\x01\x01 not a settings file at all"},
        Damage{"Empty", ""}, Damage{"AFolder", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliSaveSettings, StoresOnlyTheGivenOptionsAndAnAbsoluteFolder) {
    ConfigHome home;
    // The record is zero but for the 17 characters of the path in bytes 4 to 20, so kRecordSize
    // has to be larger than 21 for a zero byte to follow the path.
    std::vector<uint8_t> record(ConversionTask::kRecordSize, 0);
    const std::string listed = "/media/listed.mkv";
    std::copy(listed.begin(), listed.end(), record.begin() + 4);
    {
        // The braces end the batch first and then the store, both before the child opens the same
        // file.
        UserRegistry store(home.store());
        ProfileSection s = ProfileSection::tessalySettings(store);
        UserRegistry::Batch batch(store);
        s.writeInt("Version", 6);
        s.writeInt("Preview", 1);
        s.writeInt("Auto Shutdown", 1);
        s.writeInt("Overwrite", 0);
        // Differs from the 2 expected after the run, so the check cannot pass on a value left
        // unwritten.
        s.writeInt("Output Format", 5);
        s.writeInt("xvid Max Bitrate", 1234);
        s.writeString("Video Encoder", std::string("MJPEG Compressor"));
        s.writeInt("Task Count", 1);
        s.writeBinary("Task_0", record.data(), record.size());
    }
    test::TempDir out;
    // A folder given relative to the current folder is stored as the absolute path.
    const std::string relative = fs::relative(out.path(), fs::current_path()).string();
    CliResult r =
        runCliWith({"convert", "--format", "MKV", "-o", relative, "--save-settings", smallClip()},
                   home.options());
    ASSERT_EQ(r.exitCode, 0) << r.errors;

    // A new object, so the values come from what the child left on disk. Each fallback differs
    // from the value expected with it, so a lost entry fails its check instead of matching by
    // chance.
    UserRegistry store(home.store());
    ProfileSection s = ProfileSection::tessalySettings(store);
    EXPECT_EQ(s.getInt("Output Format", 99), 2u);
    EXPECT_EQ(s.getString("Output Folder", ""), fs::absolute(out.path()).lexically_normal());
    EXPECT_EQ(s.getInt("Preview", 99), 1u) << "the run's own preview switch is not a choice";
    EXPECT_EQ(s.getInt("Auto Shutdown", 99), 1u);
    EXPECT_EQ(s.getInt("Overwrite", 99), 0u);
    EXPECT_EQ(s.getInt("xvid Max Bitrate", 0), 1234u);
    EXPECT_EQ(s.getString("Video Encoder", ""), "MJPEG Compressor");
    EXPECT_EQ(s.getInt("Task Count", 0), 1u);
    EXPECT_EQ(s.getBinary("Task_0"), record);
}

TEST(CliDocumentsFolder, WithoutOneTheOutputsGoToTheHomeFolderOrTheXdgDocumentsFolder) {
    test::TempDir scratch;
    const fs::path home = scratch.path() / "home";
    const fs::path config = scratch.path() / "config";
    fs::create_directories(home);
    fs::create_directories(config);
    // Neither run names an output folder, so the program has to find one from HOME and from the
    // files below XDG_CONFIG_HOME.
    CliOptions options{{{"HOME", home.string()}, {"XDG_CONFIG_HOME", config.string()}}};
    // No ~/Documents at all: the home folder.
    CliResult r = runCliWith({"convert", "--format", "MKV", smallClip()}, options);
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(fs::path(r.rows[0]["output"]).parent_path(), home);
    EXPECT_TRUE(fs::exists(r.rows[0]["output"]));

    // The XDG documents folder when there is one.
    fs::create_directories(home / "Papers");
    test::writeFile((config / "user-dirs.dirs").string(), "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    // Removes the store of the first run, if it left one, so that nothing kept there can decide
    // the folder of the second.
    fs::remove(config / "tessaly" / "registry.json");
    r = runCliWith({"convert", "--format", "MKV", smallClip()}, options);
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(fs::path(r.rows[0]["output"]).parent_path(), home / "Papers");
}

}  // namespace
}  // namespace tessaly::e2e
