// The main window's enable and visibility rules, as a pure function of the window's state, so
// that the whole table can be checked case by case. ApplyEnableRules in the window evaluates
// them after every change of state and sets the controls accordingly; no control keeps an enabled
// state of its own.
#pragma once

#include <cstdint>
#include <vector>

namespace tessaly {

class TaskList;

// The facts of the list that the rules use.
struct SelectionFacts {
    int rows = 0;
    int selected = 0;
    // Some selected row other than the first has an unselected row directly above it.
    bool up = false;
    // Some selected row other than the last has an unselected row directly below it.
    bool down = false;
    // At least one row is completed and the selection is not exactly the completed rows.
    bool completedDiffers = false;
};
// One pass over the rows.
SelectionFacts computeSelectionFacts(const TaskList& tasks);

struct EnableInputs {
    bool running = false;       // a batch is in progress (the engine is not idle)
    uint32_t outputFormat = 0;  // the current output format (AVI and MKV choose encoders)
    SelectionFacts list;
    bool videoHasProperties = false;  // the held video encoder has a settings dialog
    bool audioHasProperties = false;
};

struct ControlRule {
    int id;  // control id (ControlIds.h)
    bool enabled;
    bool visible;
};

struct EnableState {
    std::vector<ControlRule> controls;
    bool acceptDrops = false;   // dropped files are accepted
    bool resetEnabled = false;  // the "Reset options to default values..." command
};

EnableState computeEnableRules(const EnableInputs& in);

}  // namespace tessaly
