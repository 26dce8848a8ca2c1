// Batch behaviour of the conversion engine on real graphs: errors counted and skipped, the
// summaries, stop and pause, the no-delete flag, a full output device, auto shutdown and the
// trace records of a run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <sys/mount.h>

#include <filesystem>
#include <fstream>

#include "e2e/E2eSupport.h"
#include "engine/ConversionEngine.h"
#include "engine/InputProbe.h"
#include "filters/PauseGate.h"
#include "model/AppOptions.h"
#include "model/ConverterSettings.h"
#include "model/ExitCommand.h"
#include "model/TaskList.h"
#include "platform/Paths.h"
#include "tracelog/TraceLog.h"

namespace tessaly::e2e {
namespace {

namespace fs = std::filesystem;

// Stands in for the program's window while the engine runs a batch. Calls whose effect a test
// checks are recorded in public fields, the refresh calls do nothing, and questions are answered
// at once from a field, so no dialog can hold up a run.
class TestFrontEnd : public EngineFrontEnd {
  public:
    explicit TestFrontEnd(std::string folder) : folder_(std::move(folder)) {}
    // The text is stored before the answer is returned, so a test can check both how many
    // questions came and their wording. The second argument is ignored.
    Answer askQuestion(const std::string& text, bool) override {
        questions.push_back(text);
        return answer;
    }
    void refreshRow(int) override {}
    void refreshBatchStatus() override {}
    void applyEnableRules() override {}
    void setStartButton(bool running, const std::string&) override { runningIcon = running; }
    std::string outputFolderText() override { return folder_; }
    bool isMinimized() override { return true; }
    PreviewWindowHandle previewWindow() override { return nullptr; }
    void requestClose() override { closeRequested = true; }
    // Tests wait on ended to learn that a batch is over; userStop tells a stop by the user from a
    // batch that ran to its end.
    void batchEnded(bool stop) override {
        ended = true;
        userStop = stop;
    }

    // Yes by default, so a stop goes through unless the test sets No before pressing the button.
    Answer answer = Answer::Yes;
    std::vector<std::string> questions;
    bool runningIcon = false;
    bool closeRequested = false;
    bool ended = false;
    bool userStop = false;

  private:
    std::string folder_;
};

// A clock that stands still: now() is the time of construction plus offset, and moves only when a
// test changes offset. Elapsed times can therefore be compared exactly, however long the run
// really takes. ticks() still comes from the system clock.
class FakeClock : public EngineClock {
  public:
    int64_t now() override { return base_ + offset; }
    uint32_t ticks() override { return EngineClock::system().ticks(); }
    int64_t offset = 0;

  private:
    int64_t base_ = EngineClock::system().now();
};

// Processes events until `done` holds or the time is up; false on time-out.
template <class Done>
bool runUntil(Done done, int timeoutMs = 120000) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the time limit, so one that already holds succeeds without
    // processing any events. A condition that is always false turns this into a plain wait that
    // keeps events flowing, as the pause test uses it.
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // The engine's progress and end reach the front end while this thread processes events, so
        // a bare sleep here would leave the batch waiting. The 50 ms cap returns control to the
        // condition and the time check.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return true;
}

// A short clip of its own in `dir` (copies, so a test can delete one).
std::string shortClip(const test::TempDir& dir, const std::string& name) {
    // The encoded clip is made under a fixed fixture name and shared; callers get only copies of
    // it, so deleting one leaves the fixture for other tests.
    std::string source = test::ensureFixture(
        "e2e_short_1s_v1.mkv",
        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-f", "lavfi", "-i",
         "sine=frequency=500:sample_rate=44100:duration=1", "-c:v", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    std::string path = dir.file(name);
    fs::copy_file(source, path, fs::copy_options::overwrite_existing);
    return path;
}

// One complete engine set-up: settings, task list, front end and engine. The engine is handed the
// other three, so it is declared last: it is built after them and destroyed before them. A clock
// or log passed in must outlive the Batch.
struct Batch {
    explicit Batch(const std::string& outputFolder, EngineClock* clock = nullptr,
                   TraceLog* log = nullptr)
        : frontEnd(outputFolder), engine(tasks, settings, frontEnd, nullptr, log, clock) {
        settings.resetToDefaults();
        settings.outputFolder = outputFolder;
        settings.outputFormat = uint32_t(OutputFormat::XvidAvi);
        settings.preview = false;
        // The gate is a single instance for the whole process, so a test that ended while paused
        // could otherwise affect the next one.
        PauseGate::instance().set();
    }
    // Probes the file as it is now, so it must exist at this point even if the test deletes it
    // later. The function returns void because ASSERT_TRUE needs that.
    void add(const std::string& path) {
        RefPtr<ConversionTask> task;
        ASSERT_TRUE(succeeded(probeNewTask(path, &task))) << path;
        tasks.appendTask(std::move(task));
    }
    TaskState state(int row) { return tasks.task(row)->state(); }
    std::string status(int row) { return tasks.task(row)->statusText(); }

    ConverterSettings settings;
    TaskList tasks;
    TestFrontEnd frontEnd;
    ConversionEngine engine;
};

// The no-delete flag is global and outlives a test, so it is cleared on both sides: before, for a
// known start, and after, so that a test which sets it cannot change the next one.
class EngineBatch : public ::testing::Test {
  protected:
    void SetUp() override {
        privateConfigHome();
        setNoDeleteFlag(false);
    }
    void TearDown() override { setNoDeleteFlag(false); }
};

TEST_F(EngineBatch, AFailingRowIsCountedAndTheBatchGoesOn) {
    test::TempDir in, out;
    Batch b(out.path().string());
    b.add(shortClip(in, "one.mkv"));
    b.add(shortClip(in, "two.mkv"));
    b.add(shortClip(in, "three.mkv"));
    fs::remove(in.file("two.mkv"));  // unreadable after it was added
    b.engine.onStartButton();
    ASSERT_TRUE(runUntil([&] { return b.frontEnd.ended; }));
    EXPECT_EQ(b.engine.errorCount(), 1u);
    EXPECT_EQ(b.engine.convertedCount(), 2u);
    // With one failure among three rows the summary speaks of the error only, although two files
    // were converted.
    EXPECT_EQ(b.engine.batchStatusText(), "1 error occurred");
    EXPECT_EQ(b.state(0), TaskState::Completed);
    EXPECT_EQ(b.state(1), TaskState::Failed);
    EXPECT_EQ(b.state(2), TaskState::Completed);
    EXPECT_EQ(b.status(2), "Created \"three-hd.avi\"");
    // rfind with start position 0 can match only at the beginning, so this is a prefix test; the
    // error code after 0x is left open.
    EXPECT_EQ(b.status(1).rfind("Conversion error 0x", 0), 0u) << b.status(1);
    // The completed rows end up selected.
    EXPECT_TRUE(b.tasks.isSelected(0));
    EXPECT_FALSE(b.tasks.isSelected(1));
    EXPECT_TRUE(b.tasks.isSelected(2));
    EXPECT_TRUE(fs::exists(out.file("three-hd.avi")));
    EXPECT_EQ(b.engine.state(), EngineState::Idle);
    EXPECT_FALSE(b.frontEnd.closeRequested);
}

TEST_F(EngineBatch, SummariesCountConvertedFiles) {
    test::TempDir in, out;
    {
        Batch b(out.path().string());
        b.add(shortClip(in, "a.mkv"));
        b.add(shortClip(in, "b.mkv"));
        b.engine.onStartButton();
        ASSERT_TRUE(runUntil([&] { return b.frontEnd.ended; }));
        EXPECT_EQ(b.engine.batchStatusText(), "2 files converted");
        EXPECT_EQ(fieldText(b.tasks.task(1)->record().progressText), "100%");
        EXPECT_EQ(fieldText(b.tasks.task(1)->record().remainingText), "");
        EXPECT_EQ(fieldText(b.tasks.task(1)->record().outputPath), out.file("b-hd.avi"));
    }
    {
        // A fresh Batch starts with an empty list and new counters, so this run counts one file,
        // not three, and must use the singular.
        Batch b(out.path().string());
        b.add(shortClip(in, "c.mkv"));
        b.engine.onStartButton();
        ASSERT_TRUE(runUntil([&] { return b.frontEnd.ended; }));
        EXPECT_EQ(b.engine.batchStatusText(), "1 file converted");
    }
}

// Waits until the long conversion is writing and has made progress.
void waitForProgress(Batch& b) {
    ASSERT_TRUE(runUntil([&] {
        // The state is checked first because the position is read only in the converting stage; &&
        // then guards against a seeking interface that is not there yet.
        if (b.engine.state() != EngineState::Converting)
            return false;
        int64_t pos = 0;
        return b.engine.graphSlots().seeking &&
               succeeded(b.engine.graphSlots().seeking->GetCurrentPosition(&pos)) &&
               pos > 10'000'000;
    }));
}

TEST_F(EngineBatch, StopRemovesThePartialOutput) {
    test::TempDir out;
    Batch b(out.path().string());
    b.add(sourceLong());
    b.engine.onStartButton();
    waitForProgress(b);
    // The path is copied before the stop, so that the checks before and after it look at the same
    // file.
    std::string partial = b.engine.currentOutput().path;
    EXPECT_TRUE(fs::exists(partial));
    b.engine.onStopButton();
    // The question is answered inside onStopButton, so the stop is complete when the call returns
    // and no events need processing before the checks.
    ASSERT_EQ(b.frontEnd.questions.size(), 1u);
    EXPECT_EQ(b.frontEnd.questions[0], "Do you want to stop the current conversion?");
    EXPECT_TRUE(b.frontEnd.ended);
    EXPECT_TRUE(b.frontEnd.userStop);
    EXPECT_EQ(b.status(0), "Conversion aborted");
    EXPECT_EQ(b.state(0), TaskState::Failed);
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_EQ(b.engine.state(), EngineState::Idle);
}

TEST_F(EngineBatch, StopKeepsThePartialOutputWithTheNoDeleteFlag) {
    // Must come after SetUp, which clears the flag, and before the stop, where it decides whether
    // the partial file stays.
    setNoDeleteFlag(true);
    test::TempDir out;
    Batch b(out.path().string());
    b.settings.autoShutdown = true;  // a user stop never shuts down
    b.add(sourceLong());
    b.engine.onStartButton();
    waitForProgress(b);
    std::string partial = b.engine.currentOutput().path;
    b.engine.onStopButton();
    EXPECT_TRUE(fs::exists(partial));
    EXPECT_GT(fs::file_size(partial), 0u);
    EXPECT_FALSE(b.frontEnd.closeRequested);
}

TEST_F(EngineBatch, AnsweringNoToStopKeepsConverting) {
    test::TempDir out;
    Batch b(out.path().string());
    b.add(sourceLong());
    b.engine.onStartButton();
    waitForProgress(b);
    b.frontEnd.answer = Answer::No;
    b.engine.onStopButton();
    EXPECT_FALSE(b.engine.isIdle());
    // Back to Yes before closing, so that an answer of No cannot keep the conversion alive; the
    // abort also ends the run before the Batch is destroyed.
    b.frontEnd.answer = Answer::Yes;
    EXPECT_TRUE(b.engine.abortOnClose());
    EXPECT_EQ(b.status(0), "Conversion aborted");
}

TEST_F(EngineBatch, PauseHoldsThePositionAndTheElapsedTime) {
    test::TempDir out;
    FakeClock clock;
    Batch b(out.path().string(), &clock);
    b.add(sourceLong());
    b.engine.onStartButton();
    waitForProgress(b);

    // The same button starts an idle engine, pauses a running one and resumes a paused one.
    b.engine.onStartButton();  // pause
    EXPECT_TRUE(b.engine.isPaused());
    EXPECT_FALSE(b.frontEnd.runningIcon);
    // Let the buffers upstream of the paused post processors fill, then watch the position.
    runUntil([] { return false; }, 1500);
    int64_t before = 0, after = 0;
    b.engine.graphSlots().seeking->GetCurrentPosition(&before);
    std::string elapsedBefore = fieldText(b.tasks.task(0)->record().elapsedText);
    clock.offset += 60;  // a minute of pause
    runUntil([] { return false; }, 1500);
    b.engine.graphSlots().seeking->GetCurrentPosition(&after);
    EXPECT_EQ(after, before);
    // The tick makes the engine write the row's texts again. Without it the old text would still
    // be there and the comparison would prove nothing about the added minute.
    b.engine.UpdateStatus(StatusKind::Tick);
    EXPECT_EQ(fieldText(b.tasks.task(0)->record().elapsedText), elapsedBefore);

    b.engine.onStartButton();  // resume: the minute of pause is not elapsed time
    EXPECT_FALSE(b.engine.isPaused());
    EXPECT_TRUE(b.frontEnd.runningIcon);
    b.engine.UpdateStatus(StatusKind::Tick);
    EXPECT_EQ(fieldText(b.tasks.task(0)->record().elapsedText), elapsedBefore);
    // Running to the end shows that the resumed graph really delivers data again, not just that
    // the paused state was cleared.
    ASSERT_TRUE(runUntil([&] { return b.frontEnd.ended; }));
    EXPECT_EQ(b.state(0), TaskState::Completed);
}

TEST_F(EngineBatch, AutoShutdownStoresThePoweroffCommandAndAsksToClose) {
    test::TempDir in, out;
    Batch b(out.path().string());
    b.settings.autoShutdown = true;
    b.add(shortClip(in, "a.mkv"));
    b.engine.onStartButton();
    ASSERT_TRUE(runUntil([&] { return b.frontEnd.ended; }));
    EXPECT_TRUE(b.frontEnd.closeRequested);
    // Only the stored command is read back; the test does not run it, and the front end merely
    // notes the request to close.
    ExitCommand command = exitCommand();
    EXPECT_EQ(command.program, "systemctl");
    EXPECT_EQ(command.arguments, std::vector<std::string>{"poweroff"});
}

TEST_F(EngineBatch, AFullOutputDeviceFailsTheRowAndTheBatchGoesOn) {
    test::TempDir in, out;
    // The 16 KB file system covers only the output folder; the source clips lie in the other
    // folder and take none of its space.
    if (::mount("tessaly-test", out.path().c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    // Created only after the mount succeeded, since the skip leaves the test before this point.
    // Locals are destroyed in reverse order: the Batch first, then this unmount, and last the
    // temporary folder, which can be removed only once nothing is mounted on it.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount(path.c_str()); }
    } unmount{out.path().string()};
    Batch b(out.path().string());
    b.add(shortClip(in, "a.mkv"));
    b.add(shortClip(in, "b.mkv"));
    b.engine.onStartButton();
    ASSERT_TRUE(runUntil([&] { return b.frontEnd.ended; }));
    // 0x80070070 is the Windows form of a system error: 0x8007 marks a Win32 code and 0x70 is 112,
    // disk full, which matches the sentence after it.
    EXPECT_EQ(b.status(0),
              "Conversion error 0x80070070 occurred. There is not enough space on the disk.");
    EXPECT_EQ(b.state(0), TaskState::Failed);
    EXPECT_FALSE(b.status(1).empty());  // the next row was tried
    EXPECT_EQ(b.engine.errorCount(), 2u);
}

TEST_F(EngineBatch, TheTraceLogHoldsTheRunInOrder) {
    test::TempDir in, out;
    TraceLog log;
    ASSERT_TRUE(succeeded(log.Open(out.file("log.xml"), 0, LogOpenMode::Overwrite)));
    {
        // The inner scope destroys the engine, which holds a pointer to the log, before the log is
        // closed and read.
        Batch b(out.path().string(), nullptr, &log);
        b.add(shortClip(in, "a.mkv"));
        b.engine.onStartButton();
        ASSERT_TRUE(runUntil([&] { return b.frontEnd.ended; }));
    }
    log.Close();
    std::string text = test::readFile(out.file("log.xml"));
    std::vector<std::string> order = {
        "context=\"StartConvert\" mode=\"1\"",
        "context=\"StartConvert\" outputformat=\"5\"",
        "context=\"StartConvert\" outputpath=",
        "context=\"StartConvert\" info=\"using IMediaPosition\"",
        "context=\"StartConvert\" convertduration=",
        "<FilterGraph",
        "context=\"StartConvert\" info=\"running\"",
        "context=\"OnConvertNotify\" info=\"EC_COMPLETE\"",
        "context=\"StopConvert\" info=\"stopped\"",
        "context=\"StartConvert\" mode=\"2\"",
        "context=\"StartConvert\" info=\"using IMediaSeeking from video processor\"",
        "context=\"StartConvert\" info=\"running\"",
        "context=\"UpdateStatus\" pos=",
        "context=\"UpdateStatus\" aspectratio=",
        "context=\"OnConvertNotify\" info=\"EC_COMPLETE\"",
        "context=\"StopConvert\" info=\"stopped\"",
        "context=\"UpdateStatus\" outputsize=",
    };
    size_t at = 0;
    for (const std::string& record : order) {
        // Each search starts where the previous record was found, so records may have others
        // between them but may not change places. The second "running" is looked for only after
        // mode="2" and so must belong to the second start. As the search begins at the match
        // itself and not behind it, two equal neighbours in the list would match the same record.
        size_t found = text.find(record, at);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << record;
        at = found;
    }
    // Looks at the first line break only: with its CR at offset 38, the first LF must be at 39. A
    // lone LF earlier in the text would make the two sides differ.
    EXPECT_EQ(text.find("\n"), text.find("\r\n") + 1);  // CR LF lines
}

}  // namespace
}  // namespace tessaly::e2e

int main(int argc, char** argv) {
    // The application object must exist before the tests process events, and it lives until they
    // have all run, which is why this program has its own main.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
