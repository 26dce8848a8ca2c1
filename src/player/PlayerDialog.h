// PlayerDialog: the internal player, a resizable window that plays one file: the picture inside
// the window or full screen, play, pause, stop, start, end, single-frame steps, a seek bar, the
// position text, volume and mute.
//
// Opening it:
//
//   PlayerDialog player(parentWidget, path);
//   player.setVolume(settings.playerVolume);   // hundredths of a decibel, clamped to -10000..0
//   player.setMute(settings.playerMute);
//   player.exec();                             // modal; returns when the user closes it
//   settings.playerVolume = player.volume();
//   settings.playerMute = player.mute();
//
// The window opens maximised with the file path as its title, builds the playback graph once it
// is on screen (PlayerSession) and starts playing. A file that nothing can render shows the error
// box ("Error 0x%.8X occurred. %s") and the window closes. show() or open() work as well as exec()
// (tests drive it that way).
//
// Keys: Space play/pause, Left/Right previous/next frame, Home/End start/end, F full screen on
// and off (a double click on the picture too), M mute, Escape leaves full screen, else closes.
// While the picture is full screen a left click also returns it to the window.
//
// While the graph is not stopped a timer refreshes the controls every 66 ms; graph events arrive
// as a queued call, and the end of the file (or an abort) stops the player and returns to the
// start.
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>

#include "player/PlayerControls.h"
#include "player/PlayerLayout.h"
#include "player/PlayerSession.h"

class QLabel;
class QSlider;

namespace tessaly {

class FilterRegistry;
class IconButton;
class QueuedNotifier;
class SeekBar;

class PlayerDialog : public QDialog {
  public:
    // Graphs draw on `registry` (the process-wide one when null).
    PlayerDialog(QWidget* parent, const QString& filePath, FilterRegistry* registry = nullptr);
    ~PlayerDialog() override;

    // The volume in hundredths of a decibel: clamped into -10000..0, and silence when it is below
    // what the slider's first step gives (-2970 is the quietest audible setting).
    void setVolume(long volume);
    long volume() const { return volume_; }
    void setMute(bool mute);
    bool mute() const { return mute_; }

    QString filePath() const { return filePath_; }

    // The commands of the buttons and keys.
    void play();
    void pause();
    void stop();
    void goToStart();
    void goToEnd();
    void stepFrame(int frames);
    void enterFullScreen();
    void leaveFullScreen();
    void toggleMute();

    // Inspection (tests, measurements).
    PlayerSession& session() { return session_; }
    QWidget* control(PlayerControl id) const;
    bool isVideoFullScreen() const;
    bool isRefreshTimerActive() const { return timer_.isActive(); }
    QString positionText() const;
    // The graph event that last stopped playing (EC_COMPLETE at the end of the file), 0 before.
    long lastEndingEvent() const { return lastEndingEvent_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  public:
    // Closing: tears the graph down, then closes.
    void reject() override;

  private:
    void buildControls();
    void connectControls();
    void measureLayout();
    void relayout();
    void openFile();
    void onGraphEvents();
    void refresh();
    void seekTo(double seconds);
    void onSeekBarReleased();
    void onVolumeSlider(int position);
    void showMuteState();
    void sendVolume();
    void tearDown();
    bool handlePlayerKey(QKeyEvent* event);
    void toggleFullScreen();

    QString filePath_;
    PlayerSession session_;
    PlayerLayout layout_;
    std::unique_ptr<QueuedNotifier> notifier_;
    QTimer timer_;

    long volume_ = 0;
    bool mute_ = false;
    long lastEndingEvent_ = 0;
    bool seekDragging_ = false;
    bool volumeDragging_ = false;
    bool settingVolumeSlider_ = false;
    bool opened_ = false;  // the file was asked for (once, on first show)
    bool clickLeftFullScreen_ =
        false;  // the press that ended full screen; its double click is not a new request

    QWidget* backdrop_ = nullptr;  // black, behind the video area
    QWidget* videoArea_ = nullptr;
    SeekBar* seekBar_ = nullptr;
    QSlider* volumeSlider_ = nullptr;
    QLabel* positionLabel_ = nullptr;
    QLabel* hiddenLabel_ = nullptr;
    IconButton* playButton_ = nullptr;
    IconButton* pauseButton_ = nullptr;
    IconButton* stopButton_ = nullptr;
    IconButton* startButton_ = nullptr;
    IconButton* endButton_ = nullptr;
    IconButton* previousButton_ = nullptr;
    IconButton* nextButton_ = nullptr;
    IconButton* hiddenButton1_ = nullptr;
    IconButton* hiddenButton2_ = nullptr;
    IconButton* fullScreenButton_ = nullptr;
    IconButton* muteButton_ = nullptr;
};

// Plays `path` in a modal player over `parent`, starting from the stored `volume` (hundredths of
// a decibel) and `muted`, and stores the player's volume and mute back into them when it closes.
// This is how the main window's play commands open the player.
void playInPlayer(QWidget* parent, const QString& path, int32_t& volume, bool& muted);

}  // namespace tessaly
