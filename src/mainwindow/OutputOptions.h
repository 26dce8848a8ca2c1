// OutputOptions: the window's output controls and the settings they edit at once: the output
// format (with its change handling), the resolution, "Overwrite", "Auto Shutdown", "Preview",
// the output folder box, and the two encoder combos of AVI and MKV with their "Properties..."
// buttons.
//
// Output format change: a candidate format other than AVI runs the component check; when the
// user declines, the combo goes back to the format that was current before (or to AVI when the
// candidate was the current format already, as at start-up) and is checked again; AVI is checked
// too, its answer ignored. Then the overwrite box is relabelled by the output extension
// ("Overwrite *-hd.avi files", ".mkv", ".wmv"), the candidate becomes the current format and the
// enable rules are applied.
//
// Thread: the GUI thread.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>

class QWidget;

namespace tessaly {

class EncoderLists;
struct ConverterSettings;
struct MainWindowControls;
struct WindowHooks;

class OutputOptions : public QObject {
    Q_OBJECT

  public:
    OutputOptions(QWidget* window, const MainWindowControls& controls, ConverterSettings& settings,
                  EncoderLists& encoders, const WindowHooks& hooks);
    void setEnableRules(std::function<void()> apply) { applyEnableRules_ = std::move(apply); }
    // Called when "Preview" changes (the preview is handed to the running filters again).
    void setPreviewChanged(std::function<void()> changed) { previewChanged_ = std::move(changed); }
    // Called after an encoder selection has changed (the engine takes the new encoders).
    void setEncodersChanged(std::function<void()> changed) {
        encodersChanged_ = std::move(changed);
    }

    // Sets the controls from the settings (output folder box, Preview, Overwrite, format,
    // resolution, Auto Shutdown). A stored index outside a combo's items leaves it without a
    // selection.
    void showSettings();
    // Refills the encoder combos from the encoder lists' models.
    void showEncoders();

    // The output format combo's change handling (also run by the deferred start-up checks and
    // the settings reset).
    void OnOutputFormatChanged();

    // "Overwrite *-hd.%s files" for a format index (-1 or out of range: avi).
    static QString overwriteLabel(int format);

  private:
    void onVideoEncoderChosen(int index);
    void onAudioEncoderChosen(int index);
    void showProperties(bool video);

    QWidget* window_;
    const MainWindowControls& c_;
    ConverterSettings& settings_;
    EncoderLists& encoders_;
    const WindowHooks& hooks_;
    std::function<void()> applyEnableRules_;
    std::function<void()> previewChanged_;
    std::function<void()> encodersChanged_;
};

}  // namespace tessaly
