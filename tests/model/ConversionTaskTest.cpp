/*
 * Checks ConversionTask and the fixed record of 3424 bytes it wraps: creation, the way through raw
 * bytes and back, text cut to fit its field, and the reset before a new batch. The tests fill
 * fields through record() or setFieldText and read them back through the task, fieldText or
 * recordBytes. Offsets and sizes are written out as numbers, so a change to the record's layout
 * shows up here.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "model/ConversionTask.h"

namespace tessaly {
namespace {

TEST(ConversionTask, CreateZeroFillsAndCopiesPath) {
    auto task = ConversionTask::create("/videos/a b.avi");
    ASSERT_TRUE(task);
    EXPECT_EQ(task->refCount(), 1);
    EXPECT_EQ(task->inputPath(), "/videos/a b.avi");
    auto bytes = task->recordBytes();
    ASSERT_EQ(bytes.size(), 3424u);
    size_t pathLen = std::strlen("/videos/a b.avi");
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The path starts at byte 4 and is 15 characters long, so bytes 4 to 18 are skipped and
        // all others must be zero.
        if (i < 4 || i >= 4 + pathLen) {
            ASSERT_EQ(bytes[i], 0) << i;
        }
    }
    EXPECT_EQ(task->state(), TaskState::NotConverted);
}

TEST(ConversionTask, RecordBytesMustBeExactlyTheRecordSize) {
    auto task = ConversionTask::create("/x.avi");
    // Values other than zero, so that the comparison below would notice a record that was not
    // copied.
    task->record().state = 1;
    task->record().duration = 12.5;
    auto bytes = task->recordBytes();
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    auto back = ConversionTask::fromRecordBytes(copy);
    ASSERT_TRUE(back);
    EXPECT_EQ(0, std::memcmp(&back->record(), &task->record(), sizeof(TaskRecord)));
    // One byte too many, one too few and no bytes at all are each refused with an empty result.
    copy.push_back(0);
    EXPECT_FALSE(ConversionTask::fromRecordBytes(copy));
    copy.resize(3423);
    EXPECT_FALSE(ConversionTask::fromRecordBytes(copy));
    EXPECT_FALSE(ConversionTask::fromRecordBytes({}));
}

TEST(ConversionTask, RecordWithoutTerminatorsLoadsSafely) {
    // No text field has a terminating zero, so loading has to make room for one in each.
    std::vector<uint8_t> bytes(3424, 'A');
    // The path field ends in the middle of a two-byte character.
    bytes[4 + 1022] = 0xC3;
    bytes[4 + 1023] = 0xA9;
    auto task = ConversionTask::fromRecordBytes(bytes);
    ASSERT_TRUE(task);
    const TaskRecord& r = task->record();
    // The last of the 1024 bytes must become the terminator, which would split the two-byte
    // character, so both of its bytes go and 1022 remain.
    EXPECT_EQ(task->inputPath(), std::string(1022, 'A'));
    EXPECT_EQ(task->statusText().size(), 1023u);
    EXPECT_EQ(fieldText(r.progressText), std::string(7, 'A'));
    EXPECT_EQ(fieldText(r.durationText), std::string(15, 'A'));
    EXPECT_EQ(fieldText(r.outputBitrateText).size(), 31u);
    // Numbers are taken as stored.
    EXPECT_EQ(r.state, 0x41414141u);
    // Fields that had a terminator keep their bytes after it.
    bytes[3176] = 'x';
    bytes[3177] = 0;
    auto other = ConversionTask::fromRecordBytes(bytes);
    EXPECT_EQ(fieldText(other->record().progressText), "x");
    EXPECT_EQ(other->record().progressText[7], 'A');
}

TEST(ConversionTask, TextIsCutAtCharacterBoundary) {
    struct Case {
        std::string text;
        size_t max;
        // The longest prefix, in bytes, that fits into max without splitting a character: the
        // three bytes of € after "ab" do not fit into 4, so 2 remain.
        size_t expected;
    } cases[] = {
        {"abc", 5, 3},
        {"abcdef", 3, 3},
        {"a\xc3\xa9", 2, 1},  // é would be split
        {"a\xc3\xa9", 3, 3},
        {"\xf0\x9f\x98\x80z", 3, 0},  // a 4-byte character
        {"\xf0\x9f\x98\x80z", 4, 4},
        {"ab\xe2\x82\xac", 4, 2},         // €
        {"a\x80\x80\x80\x80\x80", 3, 3},  // stray continuation bytes are cut anywhere
        {"\xff\xfe\xfd", 2, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8PrefixLength(c.text, c.max), c.expected) << c.text;

    auto task = ConversionTask::create();
    std::string longText(10, 'x');
    longText += "\xc3\xa9";  // é straddles the 8-byte progress field's last byte
    longText.erase(0, 3);    // 7 x, then é
    // Seven bytes are free beside the terminator. The x's fill them and é is dropped whole.
    setFieldText(task->record().progressText, longText);
    EXPECT_EQ(fieldText(task->record().progressText), std::string(7, 'x'));
    task->setStatusText(std::string(2000, 'y'));
    EXPECT_EQ(task->statusText().size(), 1023u);
}

TEST(ConversionTask, ResetForNewBatchKeepsInputFactsAndOptions) {
    auto task = ConversionTask::create("/in.avi");
    // A reference into the task's own record, so the checks after the reset read the same storage.
    TaskRecord& r = task->record();
    // This first group describes the input and the user's choices and must survive; the fields
    // from the status text on are results of a run and must be cleared.
    r.aspectOption = 2;
    r.borderOption = 5;
    r.interlaceOption = 1;
    r.videoBitrate = 1000;
    r.videoWidth = 640;
    setFieldText(r.inputSizeText, "1.00 MB");
    setFieldText(r.durationText, "00:01:00");
    task->setStatusText("Created \"out.avi\"");
    setFieldText(r.outputPath, "/out/in-hd.avi");
    setFieldText(r.progressText, "100%");
    setFieldText(r.elapsedText, "00:00:10");
    setFieldText(r.remainingText, "00:00:00");
    setFieldText(r.outputDimensionsText, "1280x720");
    setFieldText(r.outputSizeText, "2 MB");
    setFieldText(r.outputBitrateText, "3 Mbps");
    setFieldText(r.inputAspectText, "16:9");
    setFieldText(r.interlaceText, "No");
    setFieldText(r.croppingText, "0,0,0,0");
    r.progressPosition = 32767;
    task->setState(TaskState::Completed);

    task->resetForNewBatch();
    // Looks at the first byte of each field, which is enough to make its text empty.
    for (const char* f : {r.statusText, r.outputPath, r.progressText, r.elapsedText,
                          r.remainingText, r.outputDimensionsText, r.outputSizeText,
                          r.outputBitrateText, r.inputAspectText, r.interlaceText, r.croppingText})
        EXPECT_EQ(f[0], '\0');
    EXPECT_EQ(r.progressPosition, 0u);
    EXPECT_EQ(task->state(), TaskState::NotConverted);
    EXPECT_EQ(task->inputPath(), "/in.avi");
    EXPECT_EQ(r.aspectOption, 2u);
    EXPECT_EQ(r.borderOption, 5u);
    EXPECT_EQ(r.interlaceOption, 1u);
    EXPECT_EQ(r.videoBitrate, 1000u);
    EXPECT_EQ(r.videoWidth, 640);
    EXPECT_EQ(fieldText(r.inputSizeText), "1.00 MB");
    EXPECT_EQ(fieldText(r.durationText), "00:01:00");
}

}  // namespace
}  // namespace tessaly
