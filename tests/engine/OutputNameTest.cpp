/*
 * Checks how an output name is derived from an input path and how a taken name is avoided, against
 * real files in a temporary folder. MakeOutputPath cuts the folder and extension off the input,
 * adds "-hd" and the new extension, and then either keeps that name (Replace) or looks for the
 * first free numbered one (KeepExisting). With NameClaim::Claim the search also creates the file,
 * so that a parallel conversion cannot pick the same name. planOutputName reaches the same rules
 * through a task and the settings.
 */
#include "engine/OutputName.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "model/ConversionTask.h"
#include "model/ConverterSettings.h"
#include "support/TestSupport.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The content lets a test prove later that an existing file was not rewritten.
void touch(const std::string& path, const std::string& content = {}) {
    test::writeFile(path, content);
}

TEST(OutputName, FileAndBaseNames) {
    struct Case {
        const char* input;
        const char* extension;
        const char* fileName;
    };
    // Only "/" separates folders: ":" and "\\" are ordinary characters of a Linux name.
    const Case cases[] = {
        {"/films/party.2009.mpg", "avi", "party.2009-hd.avi"},
        {"/films.old/clip", "mkv", "clip-hd.mkv"},  // a dot in a folder is no extension
        {"clip.tar.gz", "mkv", "clip.tar-hd.mkv"},
        {"/films/mixed\\sep/name.avi", "avi", "name-hd.avi"},
        {"/films/.hidden", "avi", "-hd.avi"},
        {"/cams/cam1 10:00:00.mkv", "mkv", "cam1 10:00:00-hd.mkv"},
        {"/cams/cam2 10:00:00.mkv", "mkv", "cam2 10:00:00-hd.mkv"},
        {"C:\\Films\\party.2009.mpg", "avi", "C:\\Films\\party.2009-hd.avi"},
        {"D:clip.ts", "wmv", "D:clip-hd.wmv"},
        {"/in/back\\slash", "mkv", "back\\slash-hd.mkv"},
    };
    TempDir dir;
    // Only the last dot of the file name starts the extension, so "clip.tar.gz" keeps "clip.tar".
    // In ".hidden" that dot is the first character, which leaves an empty base name and gives
    // "-hd.avi".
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
    EXPECT_EQ(joinPath("/out/", "a-hd.avi"), "/out/a-hd.avi");
    EXPECT_EQ(joinPath("/out", "a-hd.avi"), "/out/a-hd.avi");
    EXPECT_EQ(joinPath("/", "a-hd.avi"), "/a-hd.avi");
    TempDir dir;
    // Passes through the whole naming, to show that the separator is not doubled there either.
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
    // The plain name and number 1 are taken, so the search arrives at 2.
    EXPECT_EQ(r.name.fileName, "clip-hd-2.mkv");
    EXPECT_EQ(r.name.path, dir.file("clip-hd-2.mkv"));

    touch(dir.file("clip-hd-2.mkv"));
    // Frees a number in the middle. Each search starts again at the plain name, so it finds 1 and
    // does not continue after the highest number present.
    fs::remove(dir.file("clip-hd-1.mkv"));
    r = MakeOutputPath("/in/clip.mp4", dir.path().string(), "mkv", OverwriteMode::KeepExisting);
    EXPECT_EQ(r.name.fileName, "clip-hd-1.mkv");
}

TEST(OutputName, FoldersAndLinksTakeNames) {
    TempDir dir;
    fs::create_directory(dir.file("clip-hd.avi"));
    // A check that follows links would find no target and call the name free. The link itself has
    // to count, since it occupies the name in the folder.
    fs::create_symlink(dir.file("nowhere"), dir.file("clip-hd-1.avi"));  // dangling
    auto r =
        MakeOutputPath("/in/clip.avi", dir.path().string(), "avi", OverwriteMode::KeepExisting);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.name.fileName, "clip-hd-2.avi");
}

TEST(OutputName, OverwriteKeepsTheUnnumberedName) {
    TempDir dir;
    touch(dir.file("clip-hd.wmv"), "earlier");
    // The name is taken, but Replace does not search and so adds no number.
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
    // The result is a success: the lookup finds no file in the way and does not report the absent
    // folder.
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.name.path, folder + "/clip-hd.avi");
}

TEST(OutputName, AllNamesTakenFailsWithoutReplacingAnything) {
    TempDir dir;
    touch(dir.file("clip-hd.mkv"), "first");
    // The candidates are the plain name and the numbers from 1 on. The plain one counts as a
    // candidate, so the highest number is one below kOutputNameCandidates.
    for (uint32_t n = 1; n < kOutputNameCandidates; ++n) {
        std::string path = dir.file("clip-hd-" + std::to_string(n) + ".mkv");
        // O_EXCL makes the open fail if the file is already there, which confirms that each number
        // is new.
        int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << path;
        ::close(fd);
    }
    auto r =
        MakeOutputPath("/in/clip.mkv", dir.path().string(), "mkv", OverwriteMode::KeepExisting);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.status, OutputNameStatus::NoFreeName);
    EXPECT_EQ(r.message, "no free output file name for \"clip-hd.mkv\"");
    // A failed result carries no name, so a caller that ignores the status has no path to write
    // to.
    EXPECT_TRUE(r.name.fileName.empty());
    EXPECT_TRUE(r.name.path.empty());
    EXPECT_EQ(test::readFile(dir.file("clip-hd.mkv")), "first");
    // The search must stop at its last candidate and not try or create a further number.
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
    auto r = planOutputName(task, settings);
    ASSERT_TRUE(r.ok());
    // With `overwrite` off the settings lead to KeepExisting, and the existing "clip-hd.wmv"
    // forces number 1.
    EXPECT_EQ(r.name.fileName, "clip-hd-1.wmv");
    EXPECT_EQ(r.name.folder, dir.path().string());
    EXPECT_EQ(r.name.baseName, "clip");

    settings.overwrite = true;
    EXPECT_EQ(planOutputName(task, settings).name.fileName, "clip-hd.wmv");

    // The format chooses the extension; "clip-hd.mkv" would be free in this folder anyway.
    settings.outputFormat = uint32_t(OutputFormat::X264Mkv);
    EXPECT_EQ(planOutputName(task, settings).name.fileName, "clip-hd.mkv");

    // The count is the first value behind the valid formats. It has no extension, so the plan ends
    // with a status and without a path.
    settings.outputFormat = kOutputFormatCount;
    r = planOutputName(task, settings);
    EXPECT_EQ(r.status, OutputNameStatus::InvalidFormat);
    EXPECT_TRUE(r.name.path.empty());
}

TEST(OutputName, ClaimCreatesTheChosenNameExclusively) {
    TempDir dir;
    touch(dir.file("clip-hd.mkv"), "earlier");
    auto r = MakeOutputPath("/in/clip.mp4", dir.path().string(), "mkv", OverwriteMode::KeepExisting,
                            NameClaim::Claim);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.name.fileName, "clip-hd-1.mkv");
    EXPECT_TRUE(r.name.claimed);
    EXPECT_TRUE(fs::is_regular_file(r.name.path));
    // A claim is an empty file that reserves the name until the conversion fills it.
    EXPECT_EQ(fs::file_size(r.name.path), 0u);
    EXPECT_EQ(test::readFile(dir.file("clip-hd.mkv")), "earlier");
    // The claimed name is taken for the next conversion.
    auto next = MakeOutputPath("/other/clip.avi", dir.path().string(), "mkv",
                               OverwriteMode::KeepExisting, NameClaim::Claim);
    // The input lies in another folder and has another extension, but its base name is the same,
    // so both claims compete for the same output names.
    EXPECT_EQ(next.name.fileName, "clip-hd-2.mkv");
    // Peek and Replace create nothing.
    auto peek = MakeOutputPath("/in/new.mp4", dir.path().string(), "mkv",
                               OverwriteMode::KeepExisting, NameClaim::Peek);
    EXPECT_FALSE(peek.name.claimed);
    EXPECT_FALSE(fs::exists(peek.name.path));
    auto replace = MakeOutputPath("/in/new.mp4", dir.path().string(), "mkv", OverwriteMode::Replace,
                                  NameClaim::Claim);
    // Claim was requested, but Replace does not reserve anything. Callers must read `claimed` and
    // not conclude it from the argument they passed.
    EXPECT_FALSE(replace.name.claimed);
    EXPECT_FALSE(fs::exists(replace.name.path));
}

TEST(OutputName, ConcurrentClaimsGetDistinctNames) {
    TempDir dir;
    constexpr int kThreads = 8, kEach = 25;
    // Sized before the threads start. Each thread appends to its own inner list, so no lock is
    // needed.
    std::vector<std::vector<std::string>> names(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop changes it while the threads are running.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                auto r =
                    MakeOutputPath("/in" + std::to_string(t) + "/clip.mkv", dir.path().string(),
                                   "mkv", OverwriteMode::KeepExisting, NameClaim::Claim);
                if (r.ok() && r.name.claimed)
                    names[size_t(t)].push_back(r.name.fileName);
            }
        });
    }
    // The lists may be read only after all the threads have ended.
    for (auto& t : threads)
        t.join();
    std::set<std::string> all;
    size_t total = 0;
    for (const auto& list : names) {
        total += list.size();
        all.insert(list.begin(), list.end());
    }
    // 8 threads with 25 claims each give 200 names; a smaller total would mean that a claim
    // failed.
    EXPECT_EQ(total, size_t(kThreads * kEach));
    // The set drops duplicates, so equal sizes prove that the names are distinct. Checking for a
    // free name and creating the file in two separate steps could let two threads take the same
    // one.
    EXPECT_EQ(all.size(), total) << "two claims got one name";
}

TEST(OutputName, AMissingFolderGivesAnUnclaimedName) {
    TempDir dir;
    auto r = MakeOutputPath("/in/clip.mpg", dir.file("missing"), "avi", OverwriteMode::KeepExisting,
                            NameClaim::Claim);
    ASSERT_TRUE(r.ok());
    // The file cannot be created without its folder. The name is still returned as a success, and
    // `claimed` tells the caller that nothing was reserved.
    EXPECT_FALSE(r.name.claimed);
    EXPECT_EQ(r.name.fileName, "clip-hd.avi");
}

TEST(OutputName, NamesTooLongAreRefusedAndNothingIsCreated) {
    struct Case {
        std::string base;
        std::string folder;
        bool fits;
    };
    TempDir dir;
    // Every folder name stays below the usual limit of 255 bytes, so only the total is too long:
    // five times 201 is 1005, and "/clip-hd.mkv" adds 12, before the temporary folder's own path
    // is counted. The folders are not created; a missing folder alone would not cause a refusal.
    const std::string deep = dir.path().string() + "/" + std::string(200, 'd') + "/" +
                             std::string(200, 'e') + "/" + std::string(200, 'f') + "/" +
                             std::string(200, 'g') + "/" + std::string(200, 'h');
    const Case cases[] = {
        {std::string(248, 'a'), dir.path().string(), true},   // 248 + "-hd.mkv" = 255
        {std::string(249, 'a'), dir.path().string(), false},  // 256 bytes: no file system takes it
        {"clip", deep, false},                                // the path beyond the record's 1023
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base.size());
        // Replace neither searches nor creates, yet the same limits must apply to it.
        for (OverwriteMode mode : {OverwriteMode::KeepExisting, OverwriteMode::Replace}) {
            auto r =
                MakeOutputPath("/in/" + c.base + ".mp4", c.folder, "mkv", mode, NameClaim::Claim);
            EXPECT_EQ(r.ok(), c.fits) << r.message;
            if (!c.fits) {
                EXPECT_EQ(r.status, OutputNameStatus::TooLong);
                EXPECT_NE(r.message.find("is too long"), std::string::npos);
                EXPECT_TRUE(r.name.path.empty());
            }
        }
    }
    size_t entries = 0;
    // Adds 1 for each entry with more than 200 characters. The 255-byte name was claimed once
    // under KeepExisting, and Replace created nothing, so the sum is 1.
    for (const auto& e : fs::directory_iterator(dir.path()))
        entries += e.path().filename().string().size() > 200;
    EXPECT_EQ(entries, 1u) << "only the name that fits was claimed";
}

}  // namespace
}  // namespace tessaly
