// XvidConfigDialog: the Xvid compressor's configuration dialog, editing the main fields of the
// record (XvidSettings.h): rate control, bitrate, quantizer, player profile, B-frames, key frame
// distance and three tools (trellis quantization, adaptive quantization, closed GOPs). The other
// fields keep the values the dialog was opened with.
//
// Widgets carry object names for tests: "rateControl", "bitrate", "quantizer", "profile",
// "bFrames", "keyInterval", "trellis", "adaptiveQuantization", "closedGop", "buttons".
// GUI thread only.
#pragma once

#include <QDialog>

#include "xvid/XvidSettings.h"

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace tessaly {

class XvidConfigDialog : public QDialog {
    Q_OBJECT
  public:
    XvidConfigDialog(const XvidSettings& settings, QWidget* parent = nullptr);

    // The settings as edited (the opening values with the dialog's fields applied).
    XvidSettings settings() const;

  private:
    void updateEnabled();

    XvidSettings initial_;
    QComboBox* rateControl_;
    QSpinBox* bitrate_;
    QSpinBox* quantizer_;
    QComboBox* profile_;
    QSpinBox* bFrames_;
    QSpinBox* keyInterval_;
    QCheckBox* trellis_;
    QCheckBox* adaptiveQuantization_;
    QCheckBox* closedGop_;
};

}  // namespace tessaly
