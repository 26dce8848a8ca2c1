/*
 * Ties the output controls of the main window to ConverterSettings and the encoder lists. User
 * actions write straight into the settings or select an encoder, while showSettings and
 * showEncoders carry the stored state back to the controls. Filling a drop-down list from code
 * blocks its signals, so showing a value does not count as a choice. The optional callbacks tell
 * the window when the preview, the encoders or the enable rules need attention.
 */
#include "mainwindow/OutputOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "engine/EncoderLists.h"
#include "engine/EncoderProperties.h"
#include "mainwindow/MainWindowControls.h"
#include "mainwindow/WindowHooks.h"
#include "model/ConverterSettings.h"
#include "model/OutputFormat.h"
#include "model/OutputFormatChoice.h"

namespace tessaly {

namespace {

// An index beyond the last row, such as 9 in a list of 5, clears the selection. The blocker keeps
// the change handlers from writing the settings or checking the format again.
void selectIndex(QComboBox* box, uint32_t index) {
    QSignalBlocker block(box);
    box->setCurrentIndex(index < uint32_t(box->count()) ? int(index) : -1);
}

void fillCombo(QComboBox* box, const EncoderCombo& model) {
    QSignalBlocker block(box);
    box->clear();
    for (const EncoderComboItem& item : model.items())
        box->addItem(QString::fromStdString(item.text));
    box->setCurrentIndex(model.selectedIndex());
}

}  // namespace

OutputOptions::OutputOptions(QWidget* window, const MainWindowControls& controls,
                             ConverterSettings& settings, EncoderLists& encoders,
                             const WindowHooks& hooks)
    : QObject(window),
      window_(window),
      c_(controls),
      settings_(settings),
      encoders_(encoders),
      hooks_(hooks) {
    // This signal also fires for changes made by code, which is why selectIndex blocks it.
    connect(c_.outputFormat, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { OnOutputFormatChanged(); });
    connect(c_.resolution, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int index) { settings_.outputResolution = uint32_t(index); });
    // The check boxes use clicked, which setChecked does not emit, so showSettings needs no
    // blocker for them.
    connect(c_.overwrite, &QCheckBox::clicked, this, [this](bool on) { settings_.overwrite = on; });
    connect(c_.autoShutdown, &QCheckBox::clicked, this,
            [this](bool on) { settings_.autoShutdown = on; });
    connect(c_.preview, &QCheckBox::clicked, this, [this](bool on) {
        settings_.preview = on;
        if (previewChanged_)
            previewChanged_();
    });
    // The activated signal comes only from the user, and also when the current row is picked
    // again.
    connect(c_.videoEncoder, qOverload<int>(&QComboBox::activated), this,
            &OutputOptions::onVideoEncoderChosen);
    connect(c_.audioEncoder, qOverload<int>(&QComboBox::activated), this,
            &OutputOptions::onAudioEncoderChosen);
    connect(c_.videoProperties, &QPushButton::clicked, this, [this] { showProperties(true); });
    connect(c_.audioProperties, &QPushButton::clicked, this, [this] { showProperties(false); });
    // The encoder callback runs before the enable rules; either may be unset.
    encoders_.setSelectionChangedHandler([this] {
        if (encodersChanged_)
            encodersChanged_();
        if (applyEnableRules_)
            applyEnableRules_();
    });
}

// With no format selected (-1), or a format without an extension, the label falls back to
// "Overwrite *-hd.avi files".
QString OutputOptions::overwriteLabel(int format) {
    const char* extension = format >= 0 ? outputExtension(uint32_t(format)) : "";
    if (!*extension)
        extension = "avi";
    return QStringLiteral("Overwrite *-hd.%1 files").arg(QString::fromLatin1(extension));
}

void OutputOptions::showSettings() {
    c_.outputFolder->setText(QString::fromStdString(settings_.outputFolder));
    c_.preview->setChecked(settings_.preview);
    c_.overwrite->setChecked(settings_.overwrite);
    selectIndex(c_.outputFormat, settings_.outputFormat);
    selectIndex(c_.resolution, settings_.outputResolution);
    c_.autoShutdown->setChecked(settings_.autoShutdown);
    // Set by hand and after the format is selected, because the blocked signal does not reach
    // OnOutputFormatChanged.
    c_.overwrite->setText(overwriteLabel(c_.outputFormat->currentIndex()));
}

void OutputOptions::showEncoders() {
    fillCombo(c_.videoEncoder, encoders_.videoCombo());
    fillCombo(c_.audioEncoder, encoders_.audioCombo());
}

void OutputOptions::OnOutputFormatChanged() {
    int candidate = c_.outputFormat->currentIndex();
    // Without the hook the chosen format is taken as it is.
    if (hooks_.checkFormatComponents) {
        // The settings still hold the previous format here and are passed along with the
        // candidate, so they must not be updated before this call.
        int chosen = resolveOutputFormat(
            candidate, int(settings_.outputFormat),
            [this](uint32_t f) { return hooks_.checkFormatComponents(window_, f); });
        // The list must show the format that was settled on; selectIndex does this without
        // entering this handler again.
        if (chosen != candidate)
            selectIndex(c_.outputFormat, uint32_t(chosen));
        candidate = chosen;
    }
    c_.overwrite->setText(overwriteLabel(candidate));
    // Stored before the enable rules run, so they see the new format.
    settings_.outputFormat = uint32_t(candidate);
    if (applyEnableRules_)
        applyEnableRules_();
}

void OutputOptions::onVideoEncoderChosen(int index) {
    encoders_.selectVideo(index);
}

void OutputOptions::onAudioEncoderChosen(int index) {
    encoders_.selectAudio(index);
}

void OutputOptions::showProperties(bool video) {
    IBaseFilter* filter = video ? encoders_.videoEncoder() : encoders_.audioEncoder();
    const EncoderCombo& combo = video ? encoders_.videoCombo() : encoders_.audioCombo();
    // With no encoder filter there is nothing to show, and the click has no effect.
    if (filter)
        ShowEncoderProperties(combo.selectedText(), filter, window_);
}

}  // namespace tessaly
