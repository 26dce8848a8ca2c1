#include "engine/OutputName.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "model/ConverterSettings.h"
#include "model/ConversionTask.h"
#include "support/TestSupport.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

void touch(const std::string& path, const std::string& content = {}) {
    test::writeFile(path, content);
}

TEST(OutputName, FileAndBaseNames) {
    struct Case {
        const char* input;
        const char* extension;
        const char* fileName;
    };
    const Case cases[] = {
        {"/films/party.2009.mpg", "avi", "party.2009-hd.avi"},
        {"C:\\Films\\party.2009.mpg", "avi", "party.2009-hd.avi"},
        {"/films.old/clip", "mkv", "clip-hd.mkv"},  // a dot in a folder is no extension
        {"C:\\Films.old\\clip", "mkv", "clip-hd.mkv"},
        {"D:clip.ts", "wmv", "clip-hd.wmv"},
        {"clip.tar.gz", "mkv", "clip.tar-hd.mkv"},
        {"/films/mixed\\sep/name.avi", "avi", "name-hd.avi"},
        {"/films/.hidden", "avi", "-hd.avi"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        auto r =
            MakeOutputPath(c.input, dir.path().string(), c.extension, OverwriteMode::KeepExisting);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.name.fileName, c.fileName);
        EXPECT_EQ(r.name.path, dir.file(c.fileName));
        EXPECT_EQ(r.name.extension, c.extension);
        EXPECT_TRUE(r.message.empty());
    }
}

TEST(OutputName, FolderEndingInSeparatorIsNotDoubled) {
    EXPECT_EQ(JoinPath("/out/", "a-hd.avi"), "/out/a-hd.avi");
    EXPECT_EQ(JoinPath("/out", "a-hd.avi"), "/out/a-hd.avi");
    EXPECT_EQ(JoinPath("/", "a-hd.avi"), "/a-hd.avi");
    TempDir dir;
    auto r = MakeOutputPath("/in/a.mp4", dir.path().string() + "/", "avi", OverwriteMode::Replace);
    EXPECT_EQ(r.name.path, dir.file("a-hd.avi"));
}

TEST(OutputName, NumberedNamesFillGaps) {
    TempDir dir;
    touch(dir.file("clip-hd.mkv"));
    touch(dir.file("clip-hd-1.mkv"));
    auto r =
        MakeOutputPath("/in/clip.mp4", dir.path().string(), "mkv", OverwriteMode::KeepExisting);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.name.fileName, "clip-hd-2.mkv");
    EXPECT_EQ(r.name.path, dir.file("clip-hd-2.mkv"));

    touch(dir.file("clip-hd-2.mkv"));
    fs::remove(dir.file("clip-hd-1.mkv"));
    r = MakeOutputPath("/in/clip.mp4", dir.path().string(), "mkv", OverwriteMode::KeepExisting);
    EXPECT_EQ(r.name.fileName, "clip-hd-1.mkv");
}

TEST(OutputName, FoldersAndLinksTakeNames) {
    TempDir dir;
    fs::create_directory(dir.file("clip-hd.avi"));
    fs::create_symlink(dir.file("nowhere"), dir.file("clip-hd-1.avi"));  // dangling
    auto r =
        MakeOutputPath("/in/clip.avi", dir.path().string(), "avi", OverwriteMode::KeepExisting);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.name.fileName, "clip-hd-2.avi");
}

TEST(OutputName, OverwriteKeepsTheUnnumberedName) {
    TempDir dir;
    touch(dir.file("clip-hd.wmv"), "earlier");
    auto r = MakeOutputPath("/in/clip.mpg", dir.path().string(), "wmv", OverwriteMode::Replace);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.name.fileName, "clip-hd.wmv");
    EXPECT_EQ(r.name.path, dir.file("clip-hd.wmv"));
    EXPECT_EQ(test::readFile(dir.file("clip-hd.wmv")), "earlier");  // naming deletes nothing
}

TEST(OutputName, MissingFolderCountsAsFree) {
    TempDir dir;
    std::string folder = dir.file("missing");
    auto r = MakeOutputPath("/in/clip.mpg", folder, "avi", OverwriteMode::KeepExisting);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.name.path, folder + "/clip-hd.avi");
}

TEST(OutputName, AllNamesTakenFailsWithoutReplacingAnything) {
    TempDir dir;
    touch(dir.file("clip-hd.mkv"), "first");
    for (uint32_t n = 1; n < kOutputNameCandidates; ++n) {
        std::string path = dir.file("clip-hd-" + std::to_string(n) + ".mkv");
        int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << path;
        ::close(fd);
    }
    auto r =
        MakeOutputPath("/in/clip.mkv", dir.path().string(), "mkv", OverwriteMode::KeepExisting);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.status, OutputNameStatus::NoFreeName);
    EXPECT_EQ(r.message, "no free output file name for \"clip-hd.mkv\"");
    EXPECT_TRUE(r.name.fileName.empty());
    EXPECT_TRUE(r.name.path.empty());
    EXPECT_EQ(test::readFile(dir.file("clip-hd.mkv")), "first");
    EXPECT_FALSE(fs::exists(dir.file("clip-hd-32767.mkv")));

    // The last candidate is number 32766.
    fs::remove(dir.file("clip-hd-32766.mkv"));
    r = MakeOutputPath("/in/clip.mkv", dir.path().string(), "mkv", OverwriteMode::KeepExisting);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.name.fileName, "clip-hd-32766.mkv");
}

TEST(OutputName, PlanOutputNameUsesTheSettings) {
    TempDir dir;
    touch(dir.file("clip-hd.wmv"));
    TaskRecord task{};
    setFieldText(task.inputPath, "/media/clip.mov");
    ConverterSettings settings;
    settings.outputFolder = dir.path().string();
    settings.outputFormat = uint32_t(OutputFormat::Wmv);
    settings.overwrite = false;
    auto r = PlanOutputName(task, settings);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.name.fileName, "clip-hd-1.wmv");
    EXPECT_EQ(r.name.folder, dir.path().string());
    EXPECT_EQ(r.name.baseName, "clip");

    settings.overwrite = true;
    EXPECT_EQ(PlanOutputName(task, settings).name.fileName, "clip-hd.wmv");

    settings.outputFormat = uint32_t(OutputFormat::X264Mkv);
    EXPECT_EQ(PlanOutputName(task, settings).name.fileName, "clip-hd.mkv");

    settings.outputFormat = kOutputFormatCount;
    r = PlanOutputName(task, settings);
    EXPECT_EQ(r.status, OutputNameStatus::InvalidFormat);
    EXPECT_TRUE(r.name.path.empty());
}

}  // namespace
}  // namespace tessaly
