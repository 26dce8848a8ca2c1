/*
 * Runs the plugin loader against real shared modules, junk files and copies placed in temporary
 * folders, then checks both the report it returns and the filter registry it fills. Each test owns
 * its registry, so what one load registers can't leak into another test. The folder-list test
 * works on process-wide environment variables instead, so it saves them first and puts them back
 * at the end. The last test calls the loader repeatedly on one registry, where each result depends
 * on what the earlier calls already loaded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "mediakit/FilterRegistry.h"
#include "mediakit/PluginLoader.h"
#include "support/TestSupport.h"

namespace tessaly::test {
namespace {

// Searches for a part of a line, so a check can name a module and the reason without knowing the
// folder printed in front of it.
bool mentions(const std::vector<std::string>& lines, const std::string& what) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(what) != std::string::npos; });
}

TEST(PluginLoader, LoadsGoodModulesAndReportsTheRest) {
    TempDir other;
    writeFile(other.file("garbage.so"), "not an ELF file");
    writeFile(other.file("notes.txt"), "ignored: not a module");
    FilterRegistry registry;
    PluginLoadReport report =
        loadPlugins(registry, {TEST_PLUGIN_DIR, other.path().string(), "/nonexistent/folder"});
    ASSERT_EQ(report.loaded.size(), 1u);
    EXPECT_NE(report.loaded[0].find("good_plugin.so"), std::string::npos);
    // Three modules of the plugin folder and garbage.so make four. Neither notes.txt nor the
    // folder that doesn't exist counts as a failure.
    EXPECT_EQ(report.failures.size(), 4u);
    EXPECT_TRUE(mentions(report.failures, "wrong_abi_plugin.so: plugin interface version"));
    EXPECT_TRUE(mentions(report.failures, "no_entry_plugin.so: no registration entry point"));
    EXPECT_TRUE(mentions(report.failures, "failing_plugin.so: registration failed with code 7"));
    EXPECT_TRUE(mentions(report.failures, "garbage.so"));

    std::vector<FilterEntry> entries = registry.entries(CLSID_LegacyAmFilterCategory);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].friendlyName, "Test Plugin Filter");
    // The entry carries the path of the module that registered it, spelled as in the report.
    EXPECT_EQ(entries[0].modulePath, report.loaded[0]);
    RefPtr<IBaseFilter> filter;
    EXPECT_EQ(registry.createFilter(entries[0].clsid, &filter), S_OK);
    EXPECT_TRUE(filter);

    // The same folder twice loads each module once.
    FilterRegistry again;
    EXPECT_EQ(loadPlugins(again, {TEST_PLUGIN_DIR, TEST_PLUGIN_DIR}).loaded.size(), 1u);
}

TEST(PluginLoader, FoldersFromTheEnvironmentOrNextToTheProgramThenThePerUserFolder) {
    const char* saved = std::getenv("TESSALY_PLUGIN_PATH");
    // Copied because setenv may invalidate the pointer getenv returned. The pointer itself is
    // later used only to tell a variable that was unset from one that was empty.
    std::string keep = saved ? saved : "";
    const char* savedData = std::getenv("XDG_DATA_HOME");
    std::string keepData = savedData ? savedData : "";
    setenv("XDG_DATA_HOME", "/x/data", 1);
    setenv("TESSALY_PLUGIN_PATH", "/a/b::/c", 1);
    // The empty piece between the two colons is dropped, and the per-user folder comes last.
    EXPECT_EQ(pluginFolders(), (std::vector<std::string>{"/a/b", "/c", "/x/data/tessaly/plugins"}));
    // Named twice, searched once.
    setenv("TESSALY_PLUGIN_PATH", "/x/data/tessaly/plugins:/a", 1);
    // The per-user folder keeps the earlier place the variable gave it and isn't appended again.
    EXPECT_EQ(pluginFolders(), (std::vector<std::string>{"/x/data/tessaly/plugins", "/a"}));
    unsetenv("TESSALY_PLUGIN_PATH");
    std::vector<std::string> folders = pluginFolders();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_NE(folders[0].find("/../lib/tessaly/plugins"), std::string::npos);
    EXPECT_EQ(folders[1], "/x/data/tessaly/plugins");
    // No else is needed here: the variable was already unset above.
    if (saved)
        setenv("TESSALY_PLUGIN_PATH", keep.c_str(), 1);
    if (savedData)
        setenv("XDG_DATA_HOME", keepData.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST(PluginLoader, LoadsOnlyModulesThatAppearedSinceTheLastLoad) {
    TempDir first, later;
    std::filesystem::copy_file(std::string(TEST_PLUGIN_DIR) + "/good_plugin.so",
                               first.file("good_plugin.so"));
    FilterRegistry registry;
    ASSERT_EQ(loadPlugins(registry, {first.path().string()}).loaded.size(), 1u);
    EXPECT_TRUE(loadNewPlugins(registry, {first.path().string()}).loaded.empty());

    // A module dropped into a folder later is picked up; the failing one is reported again.
    std::filesystem::copy_file(std::string(TEST_PLUGIN_DIR) + "/good_plugin.so",
                               later.file("another.so"));
    std::filesystem::copy_file(std::string(TEST_PLUGIN_DIR) + "/failing_plugin.so",
                               later.file("failing.so"));
    const std::vector<std::string> both{first.path().string(), later.path().string()};
    PluginLoadReport report = loadNewPlugins(registry, both);
    ASSERT_EQ(report.loaded.size(), 1u);
    EXPECT_NE(report.loaded[0].find("another.so"), std::string::npos);
    EXPECT_TRUE(mentions(report.failures, "failing.so: registration failed"));
    // Both modules register the same display name; the later one stands behind it, also after
    // another refresh, which finds nothing new.
    report = loadNewPlugins(registry, both);
    EXPECT_TRUE(report.loaded.empty());
    // The module that failed in the previous refresh is still in the folder, but isn't reported a
    // second time.
    EXPECT_TRUE(report.failures.empty());
    std::vector<FilterEntry> entries = registry.entries(CLSID_LegacyAmFilterCategory);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].modulePath.find("another.so"), std::string::npos);
}

}  // namespace
}  // namespace tessaly::test
