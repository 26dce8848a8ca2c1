// PreferencesDialog: the per-format encoding preferences and two general options of the
// ConverterSettings, in four groups ("General", "DIVX-AVI & XVID-AVI", "X264-MKV", "WMV").
//
// The dialog copies every value into its controls when it is made. OK reads them back in a fixed
// order; the first invalid maximum bitrate stops it with a warning, puts the focus on that box
// (its text selected) and keeps the dialog open with nothing stored. When every value is valid,
// all of them are copied into the settings at once and the dialog closes. Cancel changes
// nothing. A drop-down list without a selection (a stored index outside its items) reads back as
// -1 (0xFFFFFFFF in the settings) and is accepted.
//
// Ownership: the dialog refers to the settings it was given, which must outlive it; it is a
// QDialog owned by its parent (or by the caller on the stack). GUI thread only.
#pragma once

#include <QDialog>

#include <cstdint>
#include <optional>

class QComboBox;
class QCheckBox;
class QLineEdit;

namespace tessaly {

struct ConverterSettings;

class PreferencesDialog : public QDialog {
    Q_OBJECT
  public:
    PreferencesDialog(ConverterSettings& settings, QWidget* parent = nullptr);

    // The three maximum-bitrate boxes' bounds, in kbps.
    static constexpr uint32_t kXvidMaxBitrate = 10000;
    static constexpr uint32_t kX264MaxBitrate = 20000;
    static constexpr uint32_t kWmvMaxBitrate = 20000;

    // The message for the text of a number box with the bounds 0..max, or nothing when the text
    // is an unsigned decimal number within them. Spaces and tabs around the digits are allowed;
    // anything else ("12a", "-5", "", "+3") is not a number; a number too large for 32 bits is
    // outside the bounds.
    static std::optional<QString> bitrateProblem(const QString& text, uint32_t max);

    void accept() override;

  private:
    void build();
    void load();

    ConverterSettings& settings_;
    // General
    QComboBox* aviLegacySize_ = nullptr;
    QComboBox* widthConstraint_ = nullptr;
    QComboBox* heightConstraint_ = nullptr;
    QCheckBox* internalPlayer_ = nullptr;
    // DIVX-AVI and XVID-AVI
    QComboBox* xvidLegacySize_ = nullptr;
    QCheckBox* xvidForceLegacy_ = nullptr;
    QLineEdit* xvidMaxBitrate_ = nullptr;
    QCheckBox* xvidAac_ = nullptr;
    QCheckBox* xvidDts_ = nullptr;
    QCheckBox* xvidAc3_ = nullptr;
    QCheckBox* xvidMp3_ = nullptr;
    QComboBox* xvidWidth_ = nullptr;
    QComboBox* xvidHeight_ = nullptr;
    // X264-MKV
    QLineEdit* x264MaxBitrate_ = nullptr;
    QCheckBox* x264Aac_ = nullptr;
    QCheckBox* x264Dts_ = nullptr;
    QCheckBox* x264Ac3_ = nullptr;
    QCheckBox* x264Mp3_ = nullptr;
    QComboBox* x264Width_ = nullptr;
    QComboBox* x264Height_ = nullptr;
    // WMV
    QLineEdit* wmvMaxBitrate_ = nullptr;
    QComboBox* wmvWidth_ = nullptr;
    QComboBox* wmvHeight_ = nullptr;
};

}  // namespace tessaly
