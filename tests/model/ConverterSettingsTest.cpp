/*
 * Checks how converter settings travel between a ConverterSettings object and a registry-backed
 * ProfileSection, and how the lookups by output format choose their values. Most tests fill a
 * settings object, save it into a store in a temporary folder, load it into another object and
 * compare the two option by option. Loading depends on the stored version number: it decides
 * whether anything is accepted and whether the output format and size constraints are read. Saving
 * also writes the task records and their count, so the tests check which old records it removes.
 */
#include <gtest/gtest.h>

#include "model/ConversionTask.h"
#include "model/ConverterSettings.h"
#include "platform/Paths.h"
#include "platform/UserRegistry.h"
#include "support/TestSupport.h"

namespace tessaly {
namespace {

// Members are built in this order because each needs the one before: the registry file lies in
// dir_, and store_ works on registry_. Destruction runs the other way, so the folder goes last.
class ConverterSettingsTest : public ::testing::Test {
  protected:
    test::TempDir dir_;
    UserRegistry registry_{dir_.file("registry.json")};
    ProfileSection store_ = ProfileSection::tessalySettings(registry_);
};

// Every option changed away from its default.
ConverterSettings changedSettings(const std::string& folder) {
    ConverterSettings s;
    s.outputFolder = folder;
    s.preview = false;
    s.overwrite = true;
    s.internalPlayer = false;
    s.outputResolution = 3;
    s.outputFormat = 4;
    s.autoShutdown = true;
    s.widthConstraint = 1;
    s.heightConstraint = 2;
    // A negative value on purpose, because the store holds unsigned 32-bit numbers and the sign
    // has to survive the trip.
    s.playerVolume = -2500;
    s.playerMute = true;
    s.aviLegacySize = 2;
    s.xvidAacPassthrough = s.xvidAc3Passthrough = s.xvidDtsPassthrough = s.xvidMp3Passthrough =
        true;
    s.xvidMaxBitrate = 5000;
    s.xvidLegacySize = 0;
    s.xvidForceLegacy = false;
    s.xvidWidthConstraint = 4;
    s.xvidHeightConstraint = 0;
    // The xvid flags above go on and these go off, so a load that mixed up the two groups would
    // show in the comparison.
    s.x264AacPassthrough = s.x264Ac3Passthrough = s.x264DtsPassthrough = s.x264Mp3Passthrough =
        false;
    s.x264MaxBitrate = 15000;
    s.x264WidthConstraint = 0;
    s.x264HeightConstraint = 1;
    s.wmvMaxBitrate = 8000;
    s.wmvWidthConstraint = 2;
    s.wmvHeightConstraint = 4;
    return s;
}

// Compares field by field with EXPECT, so one run reports every option that differs, by name. A
// new option has to be added here and in changedSettings, or the round trip passes without looking
// at it.
void expectSameOptions(const ConverterSettings& a, const ConverterSettings& b) {
    EXPECT_EQ(a.outputFolder, b.outputFolder);
    EXPECT_EQ(a.preview, b.preview);
    EXPECT_EQ(a.overwrite, b.overwrite);
    EXPECT_EQ(a.internalPlayer, b.internalPlayer);
    EXPECT_EQ(a.outputResolution, b.outputResolution);
    EXPECT_EQ(a.outputFormat, b.outputFormat);
    EXPECT_EQ(a.autoShutdown, b.autoShutdown);
    EXPECT_EQ(a.widthConstraint, b.widthConstraint);
    EXPECT_EQ(a.heightConstraint, b.heightConstraint);
    EXPECT_EQ(a.playerVolume, b.playerVolume);
    EXPECT_EQ(a.playerMute, b.playerMute);
    EXPECT_EQ(a.aviLegacySize, b.aviLegacySize);
    EXPECT_EQ(a.xvidAacPassthrough, b.xvidAacPassthrough);
    EXPECT_EQ(a.xvidAc3Passthrough, b.xvidAc3Passthrough);
    EXPECT_EQ(a.xvidDtsPassthrough, b.xvidDtsPassthrough);
    EXPECT_EQ(a.xvidMp3Passthrough, b.xvidMp3Passthrough);
    EXPECT_EQ(a.xvidMaxBitrate, b.xvidMaxBitrate);
    EXPECT_EQ(a.xvidLegacySize, b.xvidLegacySize);
    EXPECT_EQ(a.xvidForceLegacy, b.xvidForceLegacy);
    EXPECT_EQ(a.xvidWidthConstraint, b.xvidWidthConstraint);
    EXPECT_EQ(a.xvidHeightConstraint, b.xvidHeightConstraint);
    EXPECT_EQ(a.x264AacPassthrough, b.x264AacPassthrough);
    EXPECT_EQ(a.x264Ac3Passthrough, b.x264Ac3Passthrough);
    EXPECT_EQ(a.x264DtsPassthrough, b.x264DtsPassthrough);
    EXPECT_EQ(a.x264Mp3Passthrough, b.x264Mp3Passthrough);
    EXPECT_EQ(a.x264MaxBitrate, b.x264MaxBitrate);
    EXPECT_EQ(a.x264WidthConstraint, b.x264WidthConstraint);
    EXPECT_EQ(a.x264HeightConstraint, b.x264HeightConstraint);
    EXPECT_EQ(a.wmvMaxBitrate, b.wmvMaxBitrate);
    EXPECT_EQ(a.wmvWidthConstraint, b.wmvWidthConstraint);
    EXPECT_EQ(a.wmvHeightConstraint, b.wmvHeightConstraint);
}

TEST_F(ConverterSettingsTest, EmptyStoreGivesDefaults) {
    // Starting from changed values shows that load resets each option when the store is empty,
    // rather than leaving alone what it does not find.
    ConverterSettings s = changedSettings("/nowhere");
    auto loaded = s.load(store_);
    // With no Version value in the store, nothing counts as accepted and no tasks are announced.
    EXPECT_FALSE(loaded.versionAccepted);
    EXPECT_EQ(loaded.taskCount, 0u);
    ConverterSettings defaults;
    // The fallback folder is the user's documents folder, so it is put into the expected object by
    // hand.
    defaults.outputFolder = documentsFolder();
    expectSameOptions(s, defaults);
    // The object compared above takes its values from the same class, so it would follow a changed
    // default without complaint. The literal values from here on pin the defaults themselves.
    EXPECT_TRUE(s.preview && !s.overwrite && s.internalPlayer && !s.autoShutdown);
    EXPECT_EQ(s.outputFormat, 5u);
    EXPECT_EQ(s.xvidMaxBitrate, 10000u);
    EXPECT_EQ(s.x264MaxBitrate, 20000u);
    EXPECT_EQ(s.wmvMaxBitrate, 20000u);
    EXPECT_TRUE(s.xvidForceLegacy && s.x264AacPassthrough && !s.xvidAacPassthrough);
}

TEST_F(ConverterSettingsTest, SaveAndLoadRoundTrip) {
    ConverterSettings saved = changedSettings(dir_.path().string());
    saved.save(store_, {}, "LAME Audio Encoder", "x264vfw H.264 Codec");

    // A second registry reads the same file from disk, so the values must have reached the file
    // and not just the memory of registry_.
    UserRegistry reread(registry_.filePath());
    ProfileSection store = ProfileSection::tessalySettings(reread);
    ConverterSettings loaded;
    auto result = loaded.load(store);
    EXPECT_TRUE(result.versionAccepted);
    EXPECT_EQ(result.audioEncoder, "LAME Audio Encoder");
    EXPECT_EQ(result.videoEncoder, "x264vfw H.264 Codec");
    EXPECT_EQ(result.taskCount, 0u);
    expectSameOptions(loaded, saved);
    // The volume is stored as its two's complement bit pattern: -2500 becomes 4294964796, and load
    // turns it back into -2500.
    EXPECT_EQ(store.getInt("Player Volume", 0), uint32_t(-2500));
}

TEST_F(ConverterSettingsTest, SaveWritesTableOrderWithBooleansAsZeroOrOne) {
    ConverterSettings s;
    s.outputFolder = "/out";
    s.save(store_, {}, "", "");
    // On a fresh store the names come back in the order they were written, so this compares the
    // write order of save as well as the spelling of each name.
    auto names = registry_.valueNames(store_.keyPath());
    std::vector<std::string> expected = {"Version",
                                         "Output Folder",
                                         "Preview",
                                         "Overwrite",
                                         "Internal Player",
                                         "Output Resolution",
                                         "Output Format",
                                         "Auto Shutdown",
                                         "Audio Encoder",
                                         "Video Encoder",
                                         "Width Constraint",
                                         "Height Constraint",
                                         "Player Volume",
                                         "Player Mute",
                                         "avi Legacy Size",
                                         "xvid AAC Passthrough",
                                         "xvid AC3 Passthrough",
                                         "xvid DTS Passthrough",
                                         "xvid MP3 Passthrough",
                                         "xvid Max Bitrate",
                                         "xvid Legacy Size",
                                         "xvid Force Legacy",
                                         "xvid Width Constraint",
                                         "xvid Height Constraint",
                                         "x264 AAC Passthrough",
                                         "x264 AC3 Passthrough",
                                         "x264 DTS Passthrough",
                                         "x264 MP3 Passthrough",
                                         "x264 Max Bitrate",
                                         "x264 Width Constraint",
                                         "x264 Height Constraint",
                                         "wmv Max Bitrate",
                                         "wmv Width Constraint",
                                         "wmv Height Constraint",
                                         "Task Count"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(store_.getInt("Version", 0), 6u);
    // The fallback 9 is neither 0 nor 1, so a missing value cannot pass for a stored boolean.
    EXPECT_EQ(store_.getInt("Preview", 9), 1u);
    EXPECT_EQ(store_.getInt("Overwrite", 9), 0u);
    // Any non-zero value read back counts as on.
    store_.writeInt("Overwrite", 7);
    ConverterSettings loaded;
    loaded.load(store_);
    EXPECT_TRUE(loaded.overwrite);
}

TEST_F(ConverterSettingsTest, VersionGating) {
    ConverterSettings saved = changedSettings(dir_.path().string());
    auto task = ConversionTask::create("/in/a.avi");
    // The list holds plain pointers, so task must stay alive until save returns.
    saved.save(store_, {task.get()}, "A", "V");

    // Versions 4 to 6 are accepted, but only 6 brings the output format and the constraints with
    // it. The neighbours 3 and 7 and the value 0 are refused.
    struct Case {
        uint32_t version;
        bool accepted;
        bool formatAndConstraints;
    } cases[] = {{3, false, false}, {4, true, false},  {5, true, false},
                 {6, true, true},   {7, false, false}, {0, false, false}};
    ConverterSettings defaults;
    defaults.outputFolder = documentsFolder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // Only the version number changes between cases; the options and the task record stay as
        // saved above. Differences in the result therefore come from the version check alone.
        store_.writeInt("Version", c.version);
        ConverterSettings s;
        auto loaded = s.load(store_);
        EXPECT_EQ(loaded.versionAccepted, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(loaded.taskCount, 0u);
            EXPECT_EQ(loaded.audioEncoder, "");
            // A refused version gives the full defaults even though the store still holds the
            // changed values, and the stored encoder names are ignored too.
            expectSameOptions(s, defaults);
            continue;
        }
        EXPECT_EQ(loaded.taskCount, 1u);
        EXPECT_EQ(loaded.videoEncoder, "V");
        ConverterSettings expected = saved;
        // For versions 4 and 5 the format falls back to 5 and all eight constraints to 3, although
        // the store holds other numbers, such as format 4. The remaining options, including
        // bitrates and legacy sizes, still come from the store.
        if (!c.formatAndConstraints) {
            expected.outputFormat = 5;
            expected.widthConstraint = expected.heightConstraint = 3;
            expected.xvidWidthConstraint = expected.xvidHeightConstraint = 3;
            expected.x264WidthConstraint = expected.x264HeightConstraint = 3;
            expected.wmvWidthConstraint = expected.wmvHeightConstraint = 3;
        }
        expectSameOptions(s, expected);
    }
}

TEST_F(ConverterSettingsTest, ShorterListDeletesStaleTasksLongerWritesAll) {
    ConverterSettings s;
    std::vector<RefPtr<ConversionTask>> tasks;
    // Borrowed pointers for save; the references in tasks keep the objects alive for the whole
    // test.
    std::vector<const ConversionTask*> all;
    for (int i = 0; i < 4; ++i) {
        tasks.push_back(ConversionTask::create("/in/" + std::to_string(i) + ".avi"));
        all.push_back(tasks.back().get());
    }
    s.save(store_, all, "", "");
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(store_.getBinary("Task_" + std::to_string(i))) << i;
    // A value beyond the old count is not ours to delete.
    uint8_t x = 1;
    // The stored count is 4 at this point, so save may delete Task_0 to Task_3 but has no claim on
    // number 9.
    store_.writeBinary("Task_9", &x, 1);

    // The count drops from 4 to 2: Task_0 and Task_1 are overwritten, and Task_2 and Task_3 are
    // deleted as left over.
    s.save(store_, {all[2], all[3]}, "", "");
    EXPECT_EQ(store_.getInt("Task Count", 0), 2u);
    auto first = store_.getBinary("Task_0");
    ASSERT_TRUE(first);
    // Records are numbered by position in the list passed in, so the task that used to be Task_2
    // is now Task_0.
    EXPECT_EQ(ConversionTask::fromRecordBytes(*first)->inputPath(), "/in/2.avi");
    EXPECT_TRUE(store_.getBinary("Task_1"));
    EXPECT_FALSE(store_.getBinary("Task_2"));
    EXPECT_FALSE(store_.getBinary("Task_3"));
    EXPECT_TRUE(store_.getBinary("Task_9"));

    // Growing again from 2 to 4 must bring back the two records deleted above.
    s.save(store_, all, "", "");
    EXPECT_EQ(store_.getInt("Task Count", 0), 4u);
    EXPECT_TRUE(store_.getBinary("Task_3"));
}

TEST_F(ConverterSettingsTest, HugeStoredTaskCountIsHandledQuickly) {
    ConverterSettings s;
    // With a count of 4294967295, visiting each possible number would take over four billion
    // steps. Both records below lie under that count, so saving an empty list has to remove them,
    // however far apart their numbers are.
    store_.writeInt("Task Count", 0xFFFFFFFFu);
    uint8_t x = 1;
    store_.writeBinary("Task_5", &x, 1);
    store_.writeBinary("Task_70000", &x, 1);
    s.save(store_, {}, "", "");
    EXPECT_FALSE(store_.getBinary("Task_5"));
    EXPECT_FALSE(store_.getBinary("Task_70000"));
}

TEST_F(ConverterSettingsTest, OutputFolderTest) {
    ConverterSettings s;
    s.outputFolder = dir_.path().string();
    // The result tells whether the folder had to be replaced: false means it exists and the
    // setting was left as it is.
    EXPECT_FALSE(s.ensureOutputFolderExists());
    EXPECT_EQ(s.outputFolder, dir_.path().string());
    // This only forms a path; no such folder is ever created, so the setting falls back to the
    // documents folder.
    s.outputFolder = dir_.file("deleted");
    EXPECT_TRUE(s.ensureOutputFolderExists());
    EXPECT_EQ(s.outputFolder, documentsFolder());
    // A path that exists but is a plain file does not count as a folder either.
    test::writeFile(dir_.file("plain"), "x");
    s.outputFolder = dir_.file("plain");
    EXPECT_TRUE(s.ensureOutputFolderExists());
}

TEST(OutputFormats, TextsExtensionsConstraintsAndLegacySizes) {
    EXPECT_STREQ(outputFormatText(0), "AVI");
    EXPECT_STREQ(outputFormatText(5), "XVID-AVI");
    // Formats run from 0 to 5; a number past the end gives an empty string, not a null pointer.
    EXPECT_STREQ(outputFormatText(6), "");
    EXPECT_STREQ(outputResolutionText(0), "Auto 16:9 (Recommended)");
    EXPECT_STREQ(outputResolutionText(4), "1080p");
    // One entry per format number. The loop runs to kOutputFormatCount, so this array and widths
    // below must grow with that constant, or the loops read past their end.
    const char* ext[] = {"avi", "avi", "mkv", "wmv", "mkv", "avi"};
    for (uint32_t f = 0; f < kOutputFormatCount; ++f)
        EXPECT_STREQ(outputExtension(f), ext[f]);
    // The limits are one byte below 1, 2 and 4 GiB; the last is the largest 32-bit value.
    EXPECT_EQ(legacySizeLimit(0), 0x3FFFFFFFu);
    EXPECT_EQ(legacySizeLimit(1), 0x7FFFFFFFu);
    EXPECT_EQ(legacySizeLimit(2), 0xFFFFFFFFu);

    ConverterSettings s;
    // Each field gets its own number, so the result shows which field the lookup read.
    s.widthConstraint = 10;
    s.xvidWidthConstraint = 11;
    s.wmvWidthConstraint = 13;
    s.x264WidthConstraint = 14;
    s.xvidHeightConstraint = 21;
    // Formats 1 and 5 share the xvid width, 3 uses wmv and 4 uses x264. Formats 0 and 2 have no
    // width of their own and take the general one.
    uint32_t widths[] = {10, 11, 10, 13, 14, 11};
    for (uint32_t f = 0; f < kOutputFormatCount; ++f)
        EXPECT_EQ(s.widthConstraintFor(f), widths[f]);
    EXPECT_EQ(s.heightConstraintFor(5), 21u);
    // The formats with the avi extension have a legacy size: 0 uses the avi setting, 1 and 5 the
    // xvid one. The mkv and wmv formats have none.
    s.aviLegacySize = 0;
    s.xvidLegacySize = 2;
    EXPECT_EQ(s.legacySizeFor(0), 0u);
    EXPECT_EQ(s.legacySizeFor(1), 2u);
    EXPECT_EQ(s.legacySizeFor(5), 2u);
    EXPECT_FALSE(s.legacySizeFor(2));
    EXPECT_FALSE(s.legacySizeFor(3));
    EXPECT_FALSE(s.legacySizeFor(4));
}

}  // namespace
}  // namespace tessaly
