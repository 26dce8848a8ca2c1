/*
 * Exercises TaskList as a Qt item model that owns reference-counted conversion tasks, first in
 * memory and then through the settings store. The first fixture adds tasks and watches rows,
 * selection, reference counts and emitted signals, while a Qt model tester checks each change
 * against the model rules. The second fixture adds a store in a temporary folder, saves a list
 * there or plants records by hand, and loads them into a new list. Loading takes two steps in a
 * fixed order: the settings are read first, and their result tells the list how many records to
 * look for.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <memory>

#include "model/ConverterSettings.h"
#include "model/TaskList.h"
#include "platform/UserRegistry.h"
#include "support/TestSupport.h"

namespace tessaly {
namespace {

class TaskListTest : public ::testing::Test {
  protected:
    // In Fatal mode a breach of the model rules ends the test program at once, instead of being
    // logged and passed over.
    TaskListTest() : tester_(&list_, QAbstractItemModelTester::FailureReportingMode::Fatal) {}

    // Appends a task for `path` in `state`, selected or not; returns its row.
    int add(const std::string& path, TaskState state = TaskState::NotConverted,
            bool selected = false) {
        // State and selected flag are set before the append, because the list reads the flag while
        // inserting and applies it to its own selection.
        auto t = ConversionTask::create(path);
        t->setState(state);
        t->record().selected = selected ? 1 : 0;
        return list_.appendTask(std::move(t));
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (int i = 0; i < list_.count(); ++i)
            out.push_back(list_.task(i)->inputPath());
        return out;
    }
    std::vector<int> selectedRows() const {
        std::vector<int> out;
        for (int i = 0; i < list_.count(); ++i)
            if (list_.isSelected(i))
                out.push_back(i);
        return out;
    }

    // Must be declared before tester_, which is given its address in the constructor and has to be
    // destroyed first.
    TaskList list_;
    QAbstractItemModelTester tester_;
};

TEST_F(TaskListTest, InsertTakesOverTheReferenceAndAppliesTheSelectedFlag) {
    QSignalSpy visible(&list_, &TaskList::rowNeedsVisibility);
    add("/a.avi", TaskState::NotConverted, true);
    add("/c.avi");
    auto b = ConversionTask::create("/b.avi");
    b->record().selected = 1;
    ConversionTask* raw = b.get();
    // A copy of the reference is handed over and b keeps its own, hence the count of 2 below.
    // Resetting b then leaves the row as the only owner.
    EXPECT_EQ(list_.insertTask(1, RefPtr<ConversionTask>(b)), 1);
    EXPECT_EQ(raw->refCount(), 2);  // the caller's and the row's
    b.reset();
    EXPECT_EQ(raw->refCount(), 1);
    EXPECT_EQ(list_.insertTask(99, ConversionTask::create("/d.avi")), 3);  // past the end appends

    EXPECT_EQ(paths(), (std::vector<std::string>{"/a.avi", "/b.avi", "/c.avi", "/d.avi"}));
    // Inserting at row 1 pushed /c.avi down to row 2; /a.avi and /b.avi are the tasks that came
    // with the flag set.
    EXPECT_EQ(selectedRows(), (std::vector<int>{0, 1}));
    // Two rows are selected, so there is no single one and the answer is -1.
    EXPECT_EQ(list_.singleSelectedRow(), -1);
    // One signal for each of the four insertions, whether or not the task was selected.
    EXPECT_EQ(visible.count(), 4);
    EXPECT_EQ(list_.data(list_.index(1)).toString(), "/b.avi");

    auto refused = ConversionTask::create("/e.avi");
    // A negative row is refused, unlike one past the end. The reference passed in is still
    // released, so the count returns to 1.
    EXPECT_EQ(list_.insertTask(-1, RefPtr<ConversionTask>(refused)), -1);
    EXPECT_EQ(refused->refCount(), 1);
    EXPECT_EQ(list_.count(), 4);
}

TEST_F(TaskListTest, RemovingRowsReleasesTasks) {
    add("/a.avi");
    add("/b.avi");
    // Building a RefPtr from a plain pointer adds a reference, which lets the test look at the
    // task after its row is gone.
    RefPtr<ConversionTask> held(list_.task(0));
    EXPECT_EQ(held->refCount(), 2);
    EXPECT_TRUE(list_.removeTask(0));
    EXPECT_EQ(held->refCount(), 1);
    EXPECT_FALSE(list_.removeTask(5));
    list_.clear();
    EXPECT_EQ(list_.count(), 0);
}

TEST_F(TaskListTest, MoveRetainsBeforeRemovingAndKeepsTheTaskSelected) {
    add("/a.avi");
    add("/b.avi");
    add("/c.avi");
    ConversionTask* moving = list_.task(2);
    long countDuringRemoval = 0;
    // This signal arrives just before the row goes, so the count sampled here shows whether the
    // move already holds a reference of its own. Without one, removing the row would drop the last
    // reference and destroy the task before it is inserted again.
    QObject::connect(&list_, &QAbstractItemModel::rowsAboutToBeRemoved,
                     [&] { countDuringRemoval = moving->refCount(); });
    EXPECT_EQ(list_.moveTask(2, 0), 0);
    EXPECT_EQ(countDuringRemoval, 2);
    EXPECT_EQ(moving->refCount(), 1);
    EXPECT_EQ(paths(), (std::vector<std::string>{"/c.avi", "/a.avi", "/b.avi"}));
    // The task was not selected before the move; moving it selects it at its new row.
    EXPECT_EQ(list_.singleSelectedRow(), 0);
    EXPECT_EQ(list_.moveTask(7, 0), -1);
}

TEST_F(TaskListTest, SingleSelectionQuery) {
    EXPECT_EQ(list_.singleSelectedRow(), -1);
    add("/a.avi");
    add("/b.avi", TaskState::NotConverted, true);
    EXPECT_EQ(list_.singleSelectedRow(), 1);
    list_.setSelected(0, true);
    EXPECT_EQ(list_.singleSelectedRow(), -1);
    EXPECT_EQ(list_.selectedCount(), 2);
    list_.setSelected(1, false);
    EXPECT_EQ(list_.singleSelectedRow(), 0);
    // The selection follows its row when rows before it go.
    list_.setSelected(0, false);
    list_.setSelected(1, true);
    // Row 1 was selected and becomes row 0 once the row before it is removed.
    list_.removeTask(0);
    EXPECT_EQ(list_.singleSelectedRow(), 0);
}

TEST_F(TaskListTest, RowStatusAndStateRefreshTheRow) {
    add("/a.avi");
    add("/b.avi");
    QSignalSpy changed(&list_, &QAbstractItemModel::dataChanged);
    list_.setRowStatus(1, "Conversion aborted");
    list_.setRowState(1, TaskState::Failed);
    // Stops the test here if signals are missing, because the next line indexes into the recorded
    // list.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(list_.data(list_.index(1), TaskList::StatusRole).toString(), "Conversion aborted");
    EXPECT_EQ(list_.data(list_.index(1), TaskList::StateRole).toInt(), 2);
    // Longer text is cut, not refused: 3000 characters become 1023.
    list_.setRowStatus(1, std::string(3000, 'x'));
    EXPECT_EQ(list_.task(1)->statusText().size(), 1023u);
    list_.setRowState(9, TaskState::Failed);  // out of range: nothing
    // The three valid calls gave one signal each; the call for row 9 added none.
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(TaskListTest, ByStateOperationsDurationsAndBatchReset) {
    add("/a.avi", TaskState::Completed);
    add("/b.avi", TaskState::NotConverted, true);
    add("/c.avi", TaskState::Completed);
    add("/d.avi", TaskState::Failed);
    // The durations are 1.5, 3, 4.5 and 6, which add up to 15.
    for (int i = 0; i < list_.count(); ++i)
        list_.task(i)->record().duration = 1.5 * (i + 1);
    EXPECT_DOUBLE_EQ(list_.totalDuration(), 15.0);
    EXPECT_EQ(list_.countInState(TaskState::Completed), 2);
    EXPECT_EQ(list_.countInState(TaskState::Failed), 1);

    QSignalSpy visible(&list_, &TaskList::rowNeedsVisibility);
    // The new selection replaces the old one, so /b.avi in row 1 is no longer selected.
    EXPECT_EQ(list_.selectInState(TaskState::Completed), 2);
    EXPECT_EQ(selectedRows(), (std::vector<int>{0, 2}));
    EXPECT_EQ(visible.count(), 2);

    list_.setRowStatus(3, "failed");
    // Created after the status change above, so it counts only what the reset emits: one signal
    // for the whole list, not one per row.
    QSignalSpy changed(&list_, &QAbstractItemModel::dataChanged);
    list_.resetForNewBatch();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(list_.countInState(TaskState::NotConverted), 4);
    EXPECT_EQ(list_.task(3)->statusText(), "");
    // The reset clears state and status text but keeps the measured duration, here 1.5 * 4.
    EXPECT_DOUBLE_EQ(list_.task(3)->record().duration, 6.0);

    list_.setRowState(0, TaskState::Completed);
    list_.setRowState(3, TaskState::Completed);
    // Rows 0 and 3 go in one call, although removing one of them can shift the number of the
    // other.
    EXPECT_EQ(list_.removeInState(TaskState::Completed), 2);
    EXPECT_EQ(paths(), (std::vector<std::string>{"/b.avi", "/c.avi"}));
}

class TaskListStoreTest : public TaskListTest {
  protected:
    test::TempDir dir_;
    UserRegistry registry_{dir_.file("registry.json")};
    ProfileSection store_ = ProfileSection::tessalySettings(registry_);
    ConverterSettings settings_;

    // Loads a fresh list from the store, as a new run would.
    std::unique_ptr<TaskList> reload() {
        auto list = std::make_unique<TaskList>();
        ConverterSettings s;
        // The settings load has to come first, since its result carries the task count and is zero
        // for a refused version.
        list->load(s.load(store_), store_);
        return list;
    }
    // Writes raw bytes under a task's value name, so tests can plant records that a normal save
    // would not produce.
    void putRecord(uint32_t n, std::vector<uint8_t> bytes) {
        store_.writeBinary(taskValueName(n), bytes.data(), bytes.size());
    }
};

TEST_F(TaskListStoreTest, SaveAndLoadRestoreRowsSelectionAndResults) {
    for (int i = 0; i < 4; ++i)
        add("/in/" + std::to_string(i) + ".avi");
    list_.setSelected(2, true);
    list_.setSelected(3, true);
    list_.setRowState(1, TaskState::Completed);
    list_.setRowStatus(1, "Created \"1-hd.avi\"");
    setFieldText(list_.task(1)->record().outputPath, "/out/1-hd.avi");
    list_.task(0)->record().selected = 1;  // stale flag, replaced from the selection on save
    // Saving takes the selection from the list and not from the records, so the flag set by hand
    // on row 0 does not come back after loading.
    list_.save(settings_, store_, "", "");

    auto loaded = reload();
    ASSERT_EQ(loaded->count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(loaded->task(i)->inputPath(), "/in/" + std::to_string(i) + ".avi");
    EXPECT_FALSE(loaded->isSelected(0));
    EXPECT_FALSE(loaded->isSelected(1));
    EXPECT_TRUE(loaded->isSelected(2));
    EXPECT_TRUE(loaded->isSelected(3));
    EXPECT_EQ(loaded->task(1)->state(), TaskState::Completed);
    EXPECT_EQ(loaded->task(1)->statusText(), "Created \"1-hd.avi\"");
    EXPECT_EQ(fieldText(loaded->task(1)->record().outputPath), "/out/1-hd.avi");
}

TEST_F(TaskListStoreTest, WrongSizedAndMissingRecordsAreSkipped) {
    // Saving an empty list first puts an accepted version into the store; the count and records
    // are then planted by hand.
    settings_.save(store_, {}, "", "");
    auto record = [](const std::string& path) {
        auto t = ConversionTask::create(path);
        auto b = t->recordBytes();
        return std::vector<uint8_t>(b.begin(), b.end());
    };
    store_.writeInt("Task Count", 5);
    putRecord(0, record("/0.avi"));
    auto shorter = record("/1.avi");
    // One byte short here and one byte too long below: a record is used only when its size matches
    // exactly.
    shorter.pop_back();
    putRecord(1, shorter);
    auto longer = record("/2.avi");
    longer.push_back(0);
    putRecord(2, longer);
    // 3 is absent
    putRecord(4, record("/4.avi"));
    putRecord(5, record("/5.avi"));  // beyond the count
    auto loaded = reload();
    // The count of 5 covers numbers 0 to 4. Of these, 1 and 2 have the wrong size and 3 is absent,
    // which leaves 0 and 4, closed up into rows 0 and 1.
    ASSERT_EQ(loaded->count(), 2);
    EXPECT_EQ(loaded->task(0)->inputPath(), "/0.avi");
    EXPECT_EQ(loaded->task(1)->inputPath(), "/4.avi");
}

TEST_F(TaskListStoreTest, CountOfThreeWithOnlyZeroAndTwoGivesTwoRows) {
    settings_.save(store_, {}, "", "");
    store_.writeInt("Task Count", 3);
    // Record 2 is written before record 0, so the rows below must be ordered by number and not by
    // the order in the store.
    for (uint32_t n : {2u, 0u}) {
        std::string path = "/";
        path += std::to_string(n);
        auto t = ConversionTask::create(path + ".avi");
        putRecord(n, std::vector<uint8_t>(t->recordBytes().begin(), t->recordBytes().end()));
    }
    auto loaded = reload();
    ASSERT_EQ(loaded->count(), 2);
    EXPECT_EQ(loaded->task(0)->inputPath(), "/0.avi");
    EXPECT_EQ(loaded->task(1)->inputPath(), "/2.avi");
}

TEST_F(TaskListStoreTest, RecordWithoutTerminatorsAndDamagedCountLoadSafely) {
    settings_.save(store_, {}, "", "");
    store_.writeInt("Task Count", 0xFFFFFFFFu);
    // The size must equal that of a real record, or it would be skipped like the ones above. Every
    // byte is non-zero, so no text field has an end mark.
    putRecord(7, std::vector<uint8_t>(3424, 0xE9));
    auto loaded = reload();
    ASSERT_EQ(loaded->count(), 1);
    // Reading stops at 1023 bytes even though no end mark is found, and the model shows one
    // character for each of them.
    EXPECT_EQ(loaded->task(0)->inputPath().size(), 1023u);
    EXPECT_TRUE(loaded->isSelected(0));  // selected flag 0xE9E9E9E9 is non-zero
    EXPECT_EQ(loaded->data(loaded->index(0)).toString().size(), 1023);
}

TEST_F(TaskListStoreTest, OtherVersionsLoadNoTasks) {
    add("/a.avi");
    list_.save(settings_, store_, "", "");
    store_.writeInt("Version", 3);
    EXPECT_EQ(reload()->count(), 0);
    // The same store loads again once the version is accepted, so the refused load did not delete
    // the records.
    store_.writeInt("Version", 5);
    EXPECT_EQ(reload()->count(), 1);
}

}  // namespace
}  // namespace tessaly
