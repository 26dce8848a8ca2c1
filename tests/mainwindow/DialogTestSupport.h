// Helpers of the dialog tests: answering the modal windows a click brings up, finding a
// dialog's standard controls, comparing whole settings.
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include <functional>
#include <string>

#include "mainwindow/ControlId.h"
#include "model/ConverterSettings.h"
#include "support/TestSupport.h"

namespace tessaly::test {

// Runs `action`, which may open modal windows, and hands each modal window that comes up to
// `handle` (which must close it), also windows that a handler opens in turn. Returns how many
// were handled. A window left open for ten seconds is closed and fails the test, so a wrong
// expectation cannot hang the run.
int whileModal(const std::function<void()>& action, const std::function<void(QWidget*)>& handle);

// Presses `button` and returns the text of the message box it brings up ("" when none), closing
// the box with its OK button as the user would.
QString messageAfterClick(QAbstractButton* button);

// Every option of the settings as text, to compare whole settings.
std::string describe(const ConverterSettings& s);

// Settings as stored by an earlier run: the defaults with an output folder.
ConverterSettings storedSettings();

inline QPushButton* okOf(QWidget* dialog) {
    return findControl<QPushButton>(dialog, 1);
}
inline QPushButton* cancelOf(QWidget* dialog) {
    return findControl<QPushButton>(dialog, 2);
}
inline QLineEdit* editOf(QWidget* dialog, int id) {
    return findControl<QLineEdit>(dialog, id);
}
inline QComboBox* comboOf(QWidget* dialog, int id) {
    return findControl<QComboBox>(dialog, id);
}
inline QCheckBox* checkOf(QWidget* dialog, int id) {
    return findControl<QCheckBox>(dialog, id);
}

// The path of a scratch folder, with `name` appended.
QString qpath(const TempDir& dir, const char* name = "");

}  // namespace tessaly::test
