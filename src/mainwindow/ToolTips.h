// ToolTips: the tool tips of a dialog's controls, taken from the string table. Once switched on
// for a dialog, hovering a control shows the string whose number is the control's id
// (ControlId.h); a control without an id, or whose id has no string, shows no tip. Labels and
// group boxes show none: only controls the user works with explain themselves, and a label may
// share its number with another dialog's control.
//
// A dialog with exceptions (the player's mute button and volume slider) installs a source that
// picks the string number per control.
//
// Ownership and threads: the ToolTips object is a child of its dialog; GUI thread only.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QWidget;

namespace tessaly {

class ToolTips : public QObject {
    Q_OBJECT
  public:
    // Which string a control shows: given the control and its id, the string number, or 0 for
    // no tip. The default returns the id.
    using Source = std::function<uint32_t(const QWidget* control, int id)>;

    // Switches tips on for every control inside `dialog`, present or added later. Calling it
    // again returns the same object.
    static ToolTips* enable(QWidget* dialog);
    // The object enable() made for `dialog`, or nullptr.
    static ToolTips* of(const QWidget* dialog);

    void setSource(Source source);

    // The tip `widget` shows, "" for none; `widget` may be a part of a control (a spin box's
    // edit field), whose control is then asked.
    QString tipFor(const QWidget* widget) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit ToolTips(QWidget* dialog);
    const QWidget* controlOf(const QWidget* widget) const;

    QWidget* dialog_;
    Source source_;
};

}  // namespace tessaly
