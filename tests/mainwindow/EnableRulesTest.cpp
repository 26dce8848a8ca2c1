// The enable and visibility rules as a function of the window's state, case by case, and the
// selection facts they read from the list.
#include <gtest/gtest.h>

#include <map>

#include "mainwindow/ControlIds.h"
#include "mainwindow/EnableRules.h"
#include "model/TaskList.h"

namespace tessaly {
namespace {

std::map<int, ControlRule> byId(const EnableState& s) {
    std::map<int, ControlRule> m;
    // emplace keeps the first rule for an id and ignores later ones, so a duplicate in the list
    // would not show up here.
    for (const ControlRule& r : s.controls)
        m.emplace(r.id, r);
    return m;
}

// A list of `states` ('0' new, '1' completed, '2' failed) with the rows marked in `selected`.
SelectionFacts facts(TaskList& list, const std::string& states, const std::string& selected) {
    // The caller passes the same list for one case after another. Without the clear, the rows of
    // earlier cases would be counted again.
    list.clear();
    for (size_t i = 0; i < states.size(); ++i) {
        auto task = ConversionTask::create("/clip" + std::to_string(i));
        // Turns the digit into the enum value, so '2' - '0' gives TaskState(2), a failed task.
        task->setState(TaskState(states[i] - '0'));
        // The index runs over `states`, so `selected` must be at least as long as `states`.
        task->record().selected = selected[i] == 'x' ? 1 : 0;
        list.appendTask(std::move(task));
    }
    return computeSelectionFacts(list);
}

TEST(EnableRules, SelectionFacts) {
    TaskList list;
    // `up` is expected when an unselected row lies above a selected one, `down` when one lies
    // below. In ".xx.x" row 0 is above and row 3 is below rows 1 and 2, so both hold; in "xx."
    // only `down` does, and in "xxx" neither. `completedDiffers` needs at least one completed row
    // and a selection that is not exactly the completed rows.
    struct Case {
        const char* states;
        const char* selected;
        int rows, sel;
        bool up, down, completedDiffers;
    } cases[] = {
        {"", "", 0, 0, false, false, false},       {"000", "...", 3, 0, false, false, false},
        {"000", ".x.", 3, 1, true, true, false},   {"000", "x..", 3, 1, false, true, false},
        {"000", "..x", 3, 1, true, false, false},  {"000", "xx.", 3, 2, false, true, false},
        {"000", "xxx", 3, 3, false, false, false}, {"00000", ".xx.x", 5, 3, true, true, false},
        {"111", "xxx", 3, 3, false, false, false},  // all completed, all selected
        {"111", "x.x", 3, 2, true, true, true},     // one completed row not selected
        {"102", "x..", 3, 1, false, true, false},   // exactly the completed rows
        {"102", "xx.", 3, 2, false, true, true},    // a selected row is not completed
        {"002", "..x", 3, 1, true, false, false},   // no completed row at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.states) + " " + c.selected);
        SelectionFacts f = facts(list, c.states, c.selected);
        EXPECT_EQ(f.rows, c.rows);
        EXPECT_EQ(f.selected, c.sel);
        EXPECT_EQ(f.up, c.up);
        EXPECT_EQ(f.down, c.down);
        EXPECT_EQ(f.completedDiffers, c.completedDiffers);
    }
}

TEST(EnableRules, RunningLeavesOnlyTheBatchControls) {
    EnableInputs in;
    in.running = true;
    in.outputFormat = 0;  // AVI: the encoder controls show, disabled
    // With these facts an idle window could play, move and select rows, so whatever is disabled
    // below is disabled by `running` alone.
    in.list = {3, 1, true, true, true};
    in.videoHasProperties = in.audioHasProperties = true;
    EnableState s = computeEnableRules(in);
    EXPECT_FALSE(s.acceptDrops);
    EXPECT_FALSE(s.resetEnabled);
    for (const ControlRule& r : s.controls) {
        // The comparison works both ways: a listed control must be enabled and an unlisted one
        // disabled. A control added to the rules therefore fails here until it is disabled while
        // running or named in this list. The two encoder labels stay enabled although their combo
        // boxes do not.
        bool stays = r.id == ids::kStart || r.id == ids::kStop || r.id == ids::kPreview ||
                     r.id == ids::kAutoShutdown || r.id == ids::kOpenFolder || r.id == ids::kHelp ||
                     r.id == ids::kList || r.id == ids::kVideoEncoderLabel ||
                     r.id == ids::kAudioEncoderLabel;
        EXPECT_EQ(r.enabled, stays) << r.id;
        EXPECT_TRUE(r.visible) << r.id;
    }
}

TEST(EnableRules, IdleByFormatListAndEncoders) {
    // `expect` names just the controls a case is about; the others go unchecked. Play shows the
    // selection rule: it is off with 0 rows selected, on with 1 and off again with 2. A properties
    // button can be visible yet disabled, as for format 2, where the encoder has no properties. An
    // unknown format such as 99 hides the video encoder.
    struct Case {
        uint32_t format;
        SelectionFacts list;
        bool videoProps, audioProps;
        std::map<int, std::pair<bool, bool>> expect;  // id -> enabled, visible
    } cases[] = {
        {5,
         {0, 0, false, false, false},
         true,
         true,
         {{ids::kStart, {false, true}},
          {ids::kRemove, {false, true}},
          {ids::kPlay, {false, true}},
          {ids::kAdd, {true, true}},
          {ids::kPreferences, {true, true}},
          {ids::kVideoEncoder, {false, false}},
          {ids::kVideoProperties, {false, false}},
          {ids::kStop, {false, true}}}},
        {0,
         {2, 1, true, false, false},
         true,
         false,
         {{ids::kStart, {true, true}},
          {ids::kPlay, {true, true}},
          {ids::kMoveUp, {true, true}},
          {ids::kMoveToTop, {true, true}},
          {ids::kMoveDown, {false, true}},
          {ids::kVideoEncoder, {true, true}},
          {ids::kAudioEncoder, {true, true}},
          {ids::kVideoProperties, {true, true}},
          {ids::kAudioProperties, {false, true}}}},
        {2,
         {4, 2, false, true, true},
         false,
         false,
         {{ids::kPlay, {false, true}},
          {ids::kSelectCompleted, {true, true}},
          {ids::kMoveToBottom, {true, true}},
          {ids::kVideoProperties, {false, true}}}},
        {3,
         {1, 1, false, false, false},
         true,
         true,
         {{ids::kAudioEncoder, {false, false}},
          {ids::kAudioEncoderLabel, {true, false}},
          {ids::kAudioProperties, {false, false}}}},
        {4, {1, 1, false, false, false}, true, true, {{ids::kVideoEncoderLabel, {true, false}}}},
        {99, {1, 1, false, false, false}, true, true, {{ids::kVideoEncoder, {false, false}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // `running` keeps its default here, and the expectations hold for an idle window.
        EnableInputs in;
        in.outputFormat = c.format;
        in.list = c.list;
        in.videoHasProperties = c.videoProps;
        in.audioHasProperties = c.audioProps;
        EnableState s = computeEnableRules(in);
        EXPECT_TRUE(s.acceptDrops);
        EXPECT_TRUE(s.resetEnabled);
        auto rules = byId(s);
        for (auto [id, ev] : c.expect) {
            // This has to stop the test, because rules[id] below would insert a default rule for a
            // missing id and compare that instead.
            ASSERT_TRUE(rules.count(id)) << id;
            EXPECT_EQ(rules[id].enabled, ev.first) << id;
            EXPECT_EQ(rules[id].visible, ev.second) << id;
        }
    }
}

}  // namespace
}  // namespace tessaly
