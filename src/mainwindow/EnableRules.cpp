/*
 * Derives the state of the window's controls in two steps. computeSelectionFacts reduces the list
 * and its selection to a few counts and flags, and computeEnableRules combines these with the
 * engine and encoder inputs into a list of rules. Neither step touches a widget, so the caller has
 * to apply the result.
 */
#include "mainwindow/EnableRules.h"

#include <QItemSelection>

#include <algorithm>

#include "mainwindow/ControlIds.h"
#include "model/OutputFormat.h"
#include "model/TaskList.h"

namespace tessaly {

SelectionFacts computeSelectionFacts(const TaskList& tasks) {
    SelectionFacts f;
    f.rows = tasks.count();
    // From the selection's ranges: one pass over them, where asking row by row would cost the
    // number of ranges for every row (a list of added rows holds one range per row).
    std::vector<char> selected(size_t(f.rows), 0);
    // Clamping both ends keeps every index inside `selected`, whatever rows a range names.
    for (const QItemSelectionRange& range : tasks.selectionModel()->selection())
        for (int row = std::max(range.top(), 0); row <= std::min(range.bottom(), f.rows - 1); ++row)
            selected[size_t(row)] = 1;
    bool anyCompleted = false;
    bool mismatch = false;
    for (int row = 0; row < f.rows; ++row) {
        bool sel = selected[size_t(row)] != 0;
        bool completed = tasks.task(row)->state() == TaskState::Completed;
        if (sel)
            ++f.selected;
        anyCompleted |= completed;
        mismatch |= sel != completed;
        // With rows 0 and 1 of four selected, row 0 has no neighbour above and row 1 has a
        // selected one, so `up` stays false; row 2 is free, so `down` becomes true.
        if (sel && row > 0 && !selected[size_t(row - 1)])
            f.up = true;
        if (sel && row + 1 < f.rows && !selected[size_t(row + 1)])
            f.down = true;
    }
    // Without anyCompleted, selecting rows while none is completed would count as a difference.
    // With rows 1 and 2 completed, selecting only row 1 gives true, selecting exactly both gives
    // false.
    f.completedDiffers = anyCompleted && mismatch;
    return f;
}

EnableState computeEnableRules(const EnableInputs& in) {
    const bool idle = !in.running;
    const auto format = OutputFormat(in.outputFormat);
    const bool am = format == OutputFormat::Avi || format == OutputFormat::Mkv;
    const SelectionFacts& l = in.list;
    EnableState s;
    auto rule = [&](int id, bool enabled, bool visible = true) {
        s.controls.push_back({id, enabled, visible});
    };
    // For formats other than AVI and MKV the encoder controls are hidden as well as disabled;
    // their labels are only hidden.
    rule(ids::kVideoProperties, idle && am && in.videoHasProperties, am);
    rule(ids::kAudioProperties, idle && am && in.audioHasProperties, am);
    rule(ids::kVideoEncoder, idle && am, am);
    rule(ids::kAudioEncoder, idle && am, am);
    rule(ids::kVideoEncoderLabel, true, am);
    rule(ids::kAudioEncoderLabel, true, am);
    for (int id : {ids::kResolution, ids::kOutputFormat, ids::kOverwrite, ids::kOutputFolder,
                   ids::kSelectFolder, ids::kAdd, ids::kPreferences})
        rule(id, idle);
    rule(ids::kRemove, idle && l.selected > 0);
    rule(ids::kMoveToTop, idle && l.up);
    rule(ids::kMoveUp, idle && l.up);
    rule(ids::kMoveDown, idle && l.down);
    rule(ids::kMoveToBottom, idle && l.down);
    rule(ids::kPlay, idle && l.selected == 1);
    rule(ids::kSelectCompleted, idle && l.completedDiffers);
    // Start stays enabled during a batch, even with an empty list; when idle it needs at least one
    // row.
    rule(ids::kStart, in.running || l.rows > 0);
    rule(ids::kStop, in.running);
    for (int id : {ids::kPreview, ids::kAutoShutdown, ids::kOpenFolder, ids::kHelp, ids::kList})
        rule(id, true);
    s.acceptDrops = idle;
    s.resetEnabled = idle;
    return s;
}

}  // namespace tessaly
