/*
 * Creates the main window's controls at fixed template positions, given in dialog units, and then
 * makes sure that their texts fit the window font. Builder gives each control an object name, a
 * remembered template rectangle and a first geometry. fitFactor compares the fixed texts with that
 * geometry, and if one is too wide the caller's DialogUnits are widened. placeAll then lays the
 * controls out again from the remembered rectangles, so these steps must run in this order. The
 * returned struct holds plain pointers and does not own the widgets.
 */
#include "mainwindow/MainWindowControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>

#include "mainwindow/ControlId.h"
#include "mainwindow/ControlIds.h"
#include "mainwindow/DialogUnits.h"
#include "mainwindow/IconButton.h"
#include "mainwindow/TaskListView.h"
#include "model/ConverterSettings.h"
#include "model/OutputFormat.h"
#include "resources/ResourceIcons.h"

namespace tessaly {

namespace {

// Dynamic property that keeps a control's rectangle in template units. Its presence also marks the
// children that placeAll and fitFactor work on; children without it are left alone.
constexpr char kTemplateRect[] = "templateRect";

// A position and size in dialog units, not pixels; DialogUnits does the conversion.
struct Placed {
    int x, y, w, h;
};

// Holds a window pointer and references, so it must not outlive what it was given. Because units_
// is a reference, controls made after a change of the units would use the new ones.
class Builder {
  public:
    Builder(QWidget* window, const DialogUnits& units, MainWindowControls& c)
        : window_(window), units_(units), c_(c) {}

    // Last step of each factory method below. It does not set a parent, so the widget must already
    // be a child of the window for placeAll to find it again. A drop-down list gets its full
    // template height here; only placeAll cuts it down.
    template <class W>
    W* place(W* widget, int id, const char* name, Placed at) {
        widget->setObjectName(QString::fromLatin1(name));
        // Identifier 0 stands for a plain caption: it gets no entry in byId, so control() cannot
        // return it. A repeated identifier would replace the earlier entry.
        if (id > 0) {
            setControlId(widget, id);
            c_.byId[id] = widget;
        }
        // The unconverted units are stored so that a second conversion starts from the exact
        // template values, not from rounded pixels.
        widget->setProperty(kTemplateRect, QRect(at.x, at.y, at.w, at.h));
        widget->setGeometry(units_.rect(at.x, at.y, at.w, at.h));
        return widget;
    }

    QLabel* label(int id, const char* name, const char* text, Placed at,
                  Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
        auto* l = new QLabel(QString::fromUtf8(text), window_);
        l->setAlignment(align);
        return place(l, id, name, at);
    }

    // An icon button; its icon at the natural size for the button's size in the template
    // (24 pixels for the list buttons, 16 for the small ones, 32 for Start and Stop).
    QPushButton* button(int id, const char* name, const char* text, int icon, Placed at) {
        // The height is in template units, so the choice does not depend on the font: 26 gives 32
        // pixels, 20 gives 24 and 14 gives 16.
        int side = at.h >= 26 ? 32 : at.h >= 20 ? 24 : 16;
        auto* b = new IconButton(icon, QSize(side, side), window_);
        b->setText(QString::fromUtf8(text));
        b->setAutoDefault(false);
        return place(b, id, name, at);
    }

    QCheckBox* check(int id, const char* name, const char* text, Placed at) {
        return place(new QCheckBox(QString::fromUtf8(text), window_), id, name, at);
    }

    // A drop-down list: the template height includes the open list; the closed box takes the
    // height its style asks for, at most 14 units, from the template's top.
    QComboBox* combo(int id, const char* name, Placed at) {
        auto* box = new QComboBox(window_);
        return place(box, id, name, at);
    }

    // Plain text is forced so that markup characters in a value are shown literally. The label
    // starts empty, and fitFactor therefore skips it.
    QLabel* value(int id, const char* name, Placed at) {
        auto* l = label(id, name, "", at);
        l->setTextFormat(Qt::PlainText);
        return l;
    }

    QProgressBar* progress(int id, const char* name, Placed at) {
        auto* bar = new QProgressBar(window_);
        // Whoever sets a position must scale it to this range; half done is about 16383.
        bar->setRange(0, 32767);
        bar->setValue(0);
        bar->setTextVisible(false);
        return place(bar, id, name, at);
    }

  private:
    QWidget* window_;
    const DialogUnits& units_;
    MainWindowControls& c_;
};

// Places every control of `window` at its template rectangle. A drop-down list's template height
// includes its open list: the closed box takes the height its style asks for, at most 14 units,
// from the template's top.
void placeAll(QWidget* window, const DialogUnits& units) {
    for (QObject* object : window->children()) {
        auto* w = qobject_cast<QWidget*>(object);
        if (!w || !w->property(kTemplateRect).isValid())
            continue;
        QRect t = w->property(kTemplateRect).toRect();
        QRect r = units.rect(t.x(), t.y(), t.width(), t.height());
        // Without this the output format box would keep its 83 units, from 182 down to 265, and
        // cover the boxes below it.
        if (qobject_cast<QComboBox*>(w))
            r.setHeight(std::min(w->sizeHint().height(), units.y(14)));
        w->setGeometry(r);
    }
}

// The factor by which the horizontal unit must grow for every fixed text to fit its control.
double fitFactor(const MainWindowControls& c, QWidget* window) {
    // Starting at 1.0 lets the units grow but never shrink. A caption 100 pixels wide whose text
    // asks for 115 raises the factor to 1.15, and the largest ratio wins.
    double factor = 1.0;
    auto need = [&](QWidget* w) {
        // A control of zero width is left out, since it would divide by zero.
        if (w->width() > 0)
            factor = std::max(factor, double(w->sizeHint().width()) / w->width());
    };
    for (QObject* object : window->children()) {
        auto* w = qobject_cast<QWidget*>(object);
        if (!w || !w->property(kTemplateRect).isValid())
            continue;
        // The value labels and the preview picture have no text yet, so they do not influence the
        // factor.
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty())
            need(label);
        else if (qobject_cast<QCheckBox*>(w))
            need(w);
    }
    // The size hint of a drop-down list follows its items, so both lists must be filled before
    // this runs. The encoder lists are still empty and are not measured.
    need(c.outputFormat);
    need(c.resolution);
    // The overwrite box is relabelled with the output extension: its longest label must fit.
    QString text = c.overwrite->text();
    c.overwrite->setText(QStringLiteral("Overwrite *-hd.mkv files"));
    need(c.overwrite);
    c.overwrite->setText(text);
    return factor;
}

}  // namespace

QWidget* MainWindowControls::control(int id) const {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
}

MainWindowControls buildMainWindowControls(QWidget* window, TaskListView* list,
                                           DialogUnits& units) {
    MainWindowControls c;
    Builder b(window, units, c);
    c.clientSize = QSize(units.x(525), units.y(328));

    // The list view comes from the caller and must already be a child of the window, because
    // nothing here reparents it.
    c.list = b.place(list, ids::kList, "taskList", {7, 7, 510, 125});

    c.add = b.button(ids::kAdd, "addButton", "Add...", icon::kAdd, {7, 135, 25, 20});
    c.remove = b.button(ids::kRemove, "removeButton", "Remove", icon::kRemove, {37, 135, 25, 20});
    c.selectCompleted = b.button(ids::kSelectCompleted, "selectCompletedButton", "SelectCompleted",
                                 icon::kSelectCompleted, {67, 135, 25, 20});
    c.moveToTop = b.button(ids::kMoveToTop, "moveToTopButton", "Move To Top", icon::kMoveToTop,
                           {97, 135, 25, 20});
    c.moveUp = b.button(ids::kMoveUp, "moveUpButton", "Move Up", icon::kMoveUp, {127, 135, 25, 20});
    c.moveDown = b.button(ids::kMoveDown, "moveDownButton", "Move Down", icon::kMoveDown,
                          {157, 135, 25, 20});
    c.moveToBottom = b.button(ids::kMoveToBottom, "moveToBottomButton", "Move To Bottom",
                              icon::kMoveToBottom, {187, 135, 25, 20});
    c.play = b.button(ids::kPlay, "playButton", "Play...", icon::kPlay, {217, 135, 25, 20});
    c.preferences = b.button(ids::kPreferences, "preferencesButton", "Preferences...",
                             icon::kPreferences, {460, 135, 25, 20});
    c.help = b.button(ids::kHelp, "helpButton", "Help...", icon::kHelp, {491, 135, 25, 20});

    c.outputFolderLabel =
        b.label(ids::kOutputFolderLabel, "outputFolderLabel", "Output Folder", {7, 169, 68, 8});
    c.outputFolder =
        b.place(new QLineEdit(window), ids::kOutputFolder, "outputFolderBox", {80, 166, 195, 14});
    c.outputFolder->setReadOnly(true);
    c.selectFolder = b.button(ids::kSelectFolder, "selectFolderButton", "Select...",
                              icon::kSelectFolder, {280, 166, 16, 14});
    c.openFolder = b.button(ids::kOpenFolder, "openFolderButton", "Open...", icon::kOpenFolder,
                            {299, 166, 16, 14});

    b.label(0, "outputFormatLabel", "Output Format", {7, 184, 68, 8});
    c.outputFormat = b.combo(ids::kOutputFormat, "outputFormatBox", {80, 182, 105, 83});
    // Items are added in index order, so a row number is the format's index. OutputOptions stores
    // the row directly in the settings, and the resolution list works the same way; sorting or
    // inserting rows would break both.
    for (uint32_t i = 0; i < kOutputFormatCount; ++i)
        c.outputFormat->addItem(QString::fromLatin1(outputFormatText(i)));
    c.overwrite = b.check(ids::kOverwrite, "overwriteBox", "Overwrite files", {191, 183, 124, 10});

    b.label(0, "outputResolutionLabel", "Output Resolution", {7, 199, 68, 8});
    c.resolution = b.combo(ids::kResolution, "resolutionBox", {80, 197, 105, 81});
    for (uint32_t i = 0; i < kOutputResolutionCount; ++i)
        c.resolution->addItem(QString::fromLatin1(outputResolutionText(i)));
    c.autoShutdown =
        b.check(ids::kAutoShutdown, "autoShutdownBox", "Auto Shutdown", {191, 198, 65, 10});

    c.videoEncoderLabel =
        b.label(ids::kVideoEncoderLabel, "videoEncoderLabel", "Video Encoder", {7, 214, 68, 8});
    // Both encoder lists stay empty here; OutputOptions::showEncoders fills them later.
    c.videoEncoder = b.combo(ids::kVideoEncoder, "videoEncoderBox", {80, 212, 154, 76});
    c.videoProperties = b.button(ids::kVideoProperties, "videoPropertiesButton", "Properties...",
                                 icon::kVideoProperties, {238, 211, 16, 14});
    c.audioEncoderLabel =
        b.label(ids::kAudioEncoderLabel, "audioEncoderLabel", "Audio Encoder", {7, 229, 68, 8});
    c.audioEncoder = b.combo(ids::kAudioEncoder, "audioEncoderBox", {80, 227, 154, 76});
    c.audioProperties = b.button(ids::kAudioProperties, "audioPropertiesButton", "Properties...",
                                 icon::kAudioProperties, {238, 226, 16, 14});

    b.label(0, "statusLabel", "Status", {7, 250, 68, 10});
    c.statusText = b.value(ids::kStatusText, "statusText", {80, 250, 235, 10});
    b.label(0, "progressLabel", "Progress", {7, 266, 68, 8});
    // The bar shows no text of its own. It ends at unit 287, and the label for its figure starts
    // at 293.
    c.fileProgress = b.progress(ids::kFileProgress, "fileProgress", {80, 266, 207, 10});
    c.fileProgressText = b.value(ids::kFileProgressText, "fileProgressText", {293, 266, 22, 10});
    b.label(0, "elapsedLabel", "Elapsed Time", {7, 282, 68, 8});
    c.fileElapsed = b.value(ids::kFileElapsed, "fileElapsed", {80, 281, 44, 10});
    b.label(0, "remainingLabel", "Time Remaining", {132, 282, 76, 8});
    c.fileRemaining = b.value(ids::kFileRemaining, "fileRemaining", {213, 281, 44, 10});
    b.label(0, "overallProgressLabel", "Overall Progress", {7, 297, 68, 8});
    c.overallProgress = b.progress(ids::kOverallProgress, "overallProgress", {80, 295, 207, 10});
    c.overallProgressText =
        b.value(ids::kOverallProgressText, "overallProgressText", {293, 295, 22, 10});
    b.label(0, "overallElapsedLabel", "Overall Elapsed Time", {7, 311, 68, 8});
    c.overallElapsed = b.value(ids::kOverallElapsed, "overallElapsed", {80, 311, 44, 10});
    b.label(0, "overallRemainingLabel", "Overall Time Remaining", {132, 311, 76, 8});
    c.overallRemaining = b.value(ids::kOverallRemaining, "overallRemaining", {213, 311, 44, 10});

    c.preview = b.check(ids::kPreview, "previewBox", "Preview", {323, 160, 41, 10});
    c.previewPicture =
        b.place(new QLabel(window), ids::kPreviewPicture, "previewPicture", {323, 174, 195, 102});
    c.previewPicture->setFrameShape(QFrame::Panel);
    c.previewPicture->setFrameShadow(QFrame::Sunken);
    c.previewPicture->setLineWidth(1);
    c.previewPicture->setAlignment(Qt::AlignCenter);

    c.start =
        b.button(ids::kStart, "startButton", "Start Convert", icon::kStart, {447, 295, 32, 26});
    c.stop = b.button(ids::kStop, "stopButton", "Stop Convert", icon::kStop, {486, 295, 32, 26});

    // Must come after the last control is placed, as it reads their current widths.
    double factor = fitFactor(c, window);
    if (factor > 1.0)
        units = DialogUnits(int(std::ceil(units.baseWidth() * factor)), units.baseHeight());
    // Needed even when nothing was widened, because it also gives the drop-down lists their closed
    // height.
    placeAll(window, units);
    // Computed again because the units may have grown since the first value was set.
    c.clientSize = QSize(units.x(525), units.y(328));
    return c;
}

}  // namespace tessaly
