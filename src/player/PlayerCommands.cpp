// The player's commands, the refresh of its controls, graph events and the opening of the file.
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>

#include "mainwindow/IconButton.h"
#include "player/ErrorBox.h"
#include "player/PlayerDialog.h"
#include "player/PlayerMath.h"
#include "player/QueuedNotifier.h"
#include "player/SeekBar.h"
#include "resources/ResourceIcons.h"

namespace tessaly {

// ---------------------------------------------------------------------------------------------
// Opening and graph events

void PlayerDialog::openFile() {
    HRESULT hr = session_.Open(filePath_.toStdString());
    if (failed(hr)) {
        // ShowErrorBox blocks in its own event loop, so the teardown comes before it, and the
        // dialog is rejected only after the message has been closed.
        tearDown();
        ShowErrorBox(this, hr);
        reject();
        return;
    }
    if (IVideoWindow* window = session_.videoWindow()) {
        window->put_MessageDrain(this);
        window->put_Owner(videoArea_);
    }
    // The volume and mute setting are sent before play(), so playback starts with them already
    // applied.
    sendVolume();
    relayout();
    session_.SetNotify(notifier_->notifier());
    const std::optional<double> duration = session_.duration();
    // An unknown duration is passed on as -1.
    seekBar_->setSingleStep(seekBarLineStep(duration.value_or(-1)));
    play();
}

void PlayerDialog::onGraphEvents() {
    long code = 0;
    if (session_.DrainEvents(&code)) {
        // The code is only used when DrainEvents reports an ending, and it is recorded before
        // stop() rewinds.
        lastEndingEvent_ = code;
        stop();
    }
}

// ---------------------------------------------------------------------------------------------
// Commands

void PlayerDialog::play() {
    // The state is taken before Run() changes it, because it decides below whether the timer must
    // be started: only a start from Stopped does so, and stop() is the counterpart.
    const FilterState was = session_.state();
    if (!session_.isOpen() || was == FilterState::Running)
        return;
    session_.Run();
    refresh();
    if (was == FilterState::Stopped)
        timer_.start();
}

void PlayerDialog::pause() {
    // As in play(), the earlier state is needed afterwards: pausing a stopped player also starts
    // the timer.
    const FilterState was = session_.state();
    if (!session_.isOpen() || was == FilterState::Paused)
        return;
    session_.Pause();
    refresh();
    if (was == FilterState::Stopped)
        timer_.start();
}

void PlayerDialog::stop() {
    // When already stopped there is no second rewind, but the controls are still brought up to
    // date.
    if (!session_.isOpen() || session_.state() == FilterState::Stopped) {
        refresh();
        return;
    }
    timer_.stop();
    leaveFullScreen();
    session_.Stop();
    // Rewinds so that the next play() begins at the start; refresh() comes last to show the new
    // position.
    session_.SeekTo(0);
    refresh();
}

void PlayerDialog::seekTo(double seconds) {
    if (!session_.isOpen())
        return;
    // The controls are not refreshed here; goToStart(), goToEnd() and onSeekBarReleased() do that
    // after the call.
    session_.SeekTo(seconds);
}

void PlayerDialog::goToStart() {
    seekTo(0);
    refresh();
}

void PlayerDialog::goToEnd() {
    if (std::optional<double> duration = session_.duration())
        seekTo(*duration);
    refresh();
}

void PlayerDialog::stepFrame(int frames) {
    if (!session_.isOpen())
        return;
    // A running session is paused before it steps. Negative counts step back: the previous button
    // passes -1.
    if (session_.state() == FilterState::Running)
        session_.Pause();
    session_.StepFrames(frames);
    refresh();
}

bool PlayerDialog::isVideoFullScreen() const {
    // Without a video window the mode stays Off, so the answer is false.
    FullScreenMode mode = FullScreenMode::Off;
    if (IVideoWindow* window = session_.videoWindow())
        window->get_FullScreenMode(&mode);
    return mode == FullScreenMode::On;
}

void PlayerDialog::enterFullScreen() {
    IVideoWindow* window = session_.videoWindow();
    if (!window || isVideoFullScreen())
        return;
    // Adds the maximized bit and keeps the other window state bits.
    setWindowState(windowState() | Qt::WindowMaximized);
    window->put_FullScreenMode(FullScreenMode::On);
}

void PlayerDialog::leaveFullScreen() {
    if (!isVideoFullScreen())
        return;
    // No null check is needed here, since isVideoFullScreen() returns true only when there is a
    // video window.
    session_.videoWindow()->put_FullScreenMode(FullScreenMode::Off);
    relayout();
    activateWindow();
}

void PlayerDialog::toggleFullScreen() {
    if (isVideoFullScreen())
        leaveFullScreen();
    else
        enterFullScreen();
}

// ---------------------------------------------------------------------------------------------
// Volume and mute

void PlayerDialog::setVolume(long volume) {
    const SliderVolume slider = sliderFromVolume(clampVolume(volume));
    // Keeps the volume that sliderFromVolume returns together with the position, so the stored
    // value and the slider agree.
    volume_ = slider.volume;
    // setValue() emits valueChanged at once. Without the flag, onVolumeSlider() would recompute
    // volume_ from the position and overwrite the value just stored; because it is held off,
    // sendVolume() is called explicitly below.
    settingVolumeSlider_ = true;
    volumeSlider_->setValue(slider.position);
    settingVolumeSlider_ = false;
    sendVolume();
}

void PlayerDialog::setMute(bool mute) {
    mute_ = mute;
    showMuteState();
    sendVolume();
}

void PlayerDialog::toggleMute() {
    setMute(!mute_);
}

void PlayerDialog::showMuteState() {
    muteButton_->setResourceIcon(mute_ ? icon::kSoundMuted : icon::kSoundOn);
}

void PlayerDialog::sendVolume() {
    // Muting never alters volume_, so unmuting brings back the old level, and a slider change made
    // while muted is remembered.
    session_.SetVolume(audibleVolume(volume_, mute_));
}

void PlayerDialog::onVolumeSlider(int position) {
    if (settingVolumeSlider_)
        return;
    volume_ = volumeFromSlider(position);
    sendVolume();
    if (volumeDragging_) {
        // The slider's own value tip, beside the thumb, while it is dragged.
        QStyleOptionSlider option;
        // QSlider's own initStyleOption() is protected, so the option is filled in by hand. It
        // gets the new position, so that the handle rectangle, and with it the tip, follows the
        // thumb.
        option.initFrom(volumeSlider_);
        option.orientation = Qt::Horizontal;
        option.minimum = volumeSlider_->minimum();
        option.maximum = volumeSlider_->maximum();
        option.sliderPosition = position;
        option.sliderValue = position;
        const QRect handle = volumeSlider_->style()->subControlRect(
            QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, volumeSlider_);
        QToolTip::showText(
            volumeSlider_->mapToGlobal(handle.topLeft() - QPoint(0, handle.height())),
            QString::number(position), volumeSlider_);
    }
}

// ---------------------------------------------------------------------------------------------
// Seek bar

void PlayerDialog::onSeekBarReleased() {
    // Cleared before refresh(), which would otherwise go on showing the thumb's time instead of
    // the session's position.
    seekDragging_ = false;
    if (std::optional<double> duration = session_.duration(); duration && *duration > 0)
        seekTo(seekBarTime(seekBar_->sliderPosition(), *duration));
    refresh();
}

void PlayerDialog::connectControls() {
    connect(playButton_, &QPushButton::clicked, this, [this] { play(); });
    connect(pauseButton_, &QPushButton::clicked, this, [this] { pause(); });
    connect(stopButton_, &QPushButton::clicked, this, [this] { stop(); });
    connect(startButton_, &QPushButton::clicked, this, [this] { goToStart(); });
    connect(endButton_, &QPushButton::clicked, this, [this] { goToEnd(); });
    connect(previousButton_, &QPushButton::clicked, this, [this] { stepFrame(-1); });
    connect(nextButton_, &QPushButton::clicked, this, [this] { stepFrame(+1); });
    connect(fullScreenButton_, &QPushButton::clicked, this, [this] { enterFullScreen(); });
    connect(muteButton_, &QPushButton::clicked, this, [this] { toggleMute(); });

    connect(volumeSlider_, &QSlider::sliderPressed, this, [this] { volumeDragging_ = true; });
    connect(volumeSlider_, &QSlider::sliderReleased, this, [this] {
        volumeDragging_ = false;
        QToolTip::hideText();
    });
    connect(volumeSlider_, &QSlider::valueChanged, this, [this](int p) { onVolumeSlider(p); });

    connect(seekBar_, &QSlider::sliderPressed, this, [this] {
        seekDragging_ = true;
        refresh();
    });
    connect(seekBar_, &QSlider::sliderMoved, this, [this] { refresh(); });
    connect(seekBar_, &QSlider::sliderReleased, this, [this] { onSeekBarReleased(); });
    // Clicks in the channel (pages) and keys move the bar by steps: seek at once.
    connect(seekBar_, &QAbstractSlider::actionTriggered, this, [this](int action) {
        // Drags are left to sliderReleased, so that the file is not searched at every mouse move.
        if (action == QAbstractSlider::SliderMove || seekBar_->isSliderDown())
            return;
        // Qt emits actionTriggered after adjusting sliderPosition but before the slider's value
        // follows. Queuing lets the slider finish the action first, so that refresh() does not set
        // the value in the middle of it.
        QMetaObject::invokeMethod(
            this, [this] { onSeekBarReleased(); }, Qt::QueuedConnection);
    });
}

// ---------------------------------------------------------------------------------------------
// Refresh

void PlayerDialog::refresh() {
    const bool open = session_.isOpen();
    if (!open) {
        // The volume slider and the mute button are not in this list, so refresh() leaves them as
        // they are without an open file.
        for (QWidget* w :
             {static_cast<QWidget*>(playButton_), static_cast<QWidget*>(pauseButton_),
              static_cast<QWidget*>(stopButton_), static_cast<QWidget*>(startButton_),
              static_cast<QWidget*>(endButton_), static_cast<QWidget*>(previousButton_),
              static_cast<QWidget*>(nextButton_), static_cast<QWidget*>(fullScreenButton_),
              static_cast<QWidget*>(seekBar_)})
            w->setEnabled(false);
        if (!seekBar_->isSliderDown()) {
            // Blocks the signals, so that moving the bar from code is not reported as a change.
            QSignalBlocker quiet(seekBar_);
            seekBar_->setValue(0);
        }
        positionLabel_->clear();
        return;
    }
    const FilterState state = session_.state();
    playButton_->setEnabled(state != FilterState::Running);
    pauseButton_->setEnabled(state != FilterState::Paused);
    stopButton_->setEnabled(state != FilterState::Stopped);
    fullScreenButton_->setEnabled(session_.videoWindow() != nullptr);

    const std::optional<double> duration = session_.duration();
    // Written as a negated comparison so that NaN is rejected along with zero and negative
    // durations; the division below relies on it.
    if (!duration || !(*duration > 0)) {
        startButton_->setEnabled(false);
        endButton_->setEnabled(false);
        {
            QSignalBlocker quiet(seekBar_);
            seekBar_->setValue(0);
        }
        seekBar_->setEnabled(false);
        positionLabel_->clear();
        previousButton_->setEnabled(false);
        nextButton_->setEnabled(false);
        return;
    }
    // During a drag the label previews the time under the thumb; otherwise it shows the session's
    // position, or 0 when that is unknown.
    const double position = seekDragging_ ? seekBarTime(seekBar_->sliderPosition(), *duration)
                                          : session_.position().value_or(0.0);
    positionLabel_->setText(QString::fromStdString(formatPositionText(position, *duration)));
    const double fraction = position / *duration * kSeekBarMax;
    // Clamped to the bar's range and cut to a whole step: second 50 of 200 gives a quarter of
    // kSeekBarMax. A position within the first step therefore counts as the start and disables the
    // start button.
    const int f = fraction < 0 ? 0 : fraction > kSeekBarMax ? kSeekBarMax : int(fraction);
    startButton_->setEnabled(f != 0);
    endButton_->setEnabled(f != kSeekBarMax);
    // Setting the value during a drag would pull the thumb away from the mouse.
    if (!seekDragging_) {
        QSignalBlocker quiet(seekBar_);
        seekBar_->setValue(seekBarValue(position, *duration));
    }
    seekBar_->setEnabled(true);
    previousButton_->setEnabled(position > 0);
    nextButton_->setEnabled(position < *duration);
}

QString PlayerDialog::positionText() const {
    return positionLabel_->text();
}

}  // namespace tessaly
