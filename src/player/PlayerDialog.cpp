/*
 * Turns a table of control templates into the player's child widgets, records where they sit, and
 * re-places them from that record on each resize. Keys from whichever control has the focus and
 * mouse presses become calls to the playback commands, which act on the session. The first show
 * maximises the window and queues the opening of the file; closing goes through reject, which
 * takes the graph down before the dialog ends. Building, connecting and measuring have to happen
 * in that order, since each step uses what the one before it left.
 */
#include "player/PlayerDialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QToolTip>

#include "mainwindow/ControlId.h"
#include "mainwindow/DialogUnits.h"
#include "mainwindow/IconButton.h"
#include "mainwindow/ToolTips.h"
#include "player/ErrorBox.h"
#include "player/PlayerMath.h"
#include "player/QueuedNotifier.h"
#include "player/SeekBar.h"
#include "resources/ResourceIcons.h"
#include "resources/StringTable.h"

namespace tessaly {

namespace {

// About fifteen refreshes a second (1000 / 66).
constexpr int kRefreshIntervalMs = 66;

// Pairs a control with its picture. Having an entry in kButtonIcons is also what makes
// buildControls create an IconButton for that control.
struct ButtonIcon {
    PlayerControl control;
    int icon;
};

// clang-format off
constexpr ButtonIcon kButtonIcons[] = {
    {PlayerControl::Start,         icon::kPlayerStart},
    {PlayerControl::Play,          icon::kPlayerPlay},
    {PlayerControl::Pause,         icon::kPlayerPause},
    {PlayerControl::Stop,          icon::kPlayerStop},
    {PlayerControl::End,           icon::kPlayerEnd},
    {PlayerControl::PreviousFrame, icon::kPreviousFrame},
    {PlayerControl::NextFrame,     icon::kNextFrame},
    {PlayerControl::HiddenButton1, icon::kMarkIn},
    {PlayerControl::HiddenButton2, icon::kMarkOut},
    {PlayerControl::FullScreen,    icon::kFullScreen},
    {PlayerControl::Mute,          icon::kSoundOn},
};
// clang-format on

const ButtonIcon* buttonOf(PlayerControl id) {
    for (const ButtonIcon& b : kButtonIcons)
        if (b.control == id)
            return &b;
    // Null sends buildControls on to its seek bar, slider, video area and label branches.
    return nullptr;
}

}  // namespace

// buildControls leaves the widgets at their template places, and measureLayout must read them
// before relayout moves any. The volume, mute picture and remaining controls are set last because
// they need the widgets to exist. Nothing opens the file here; that waits for showEvent.
PlayerDialog::PlayerDialog(QWidget* parent, const QString& filePath, FilterRegistry* registry)
    : QDialog(parent), filePath_(filePath), session_(registry) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);
    setObjectName(QStringLiteral("PlayerDialog"));
    setWindowTitle(filePath_);
    setWindowIcon(resourceIcon(icon::kApplication));
    // The callback captures this, which is why the destructor detaches the notifier before doing
    // anything else.
    notifier_ = std::make_unique<QueuedNotifier>(this, [this] { onGraphEvents(); });
    timer_.setInterval(kRefreshIntervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] { refresh(); });

    buildControls();
    connectControls();
    measureLayout();
    setVolume(volume_);
    showMuteState();
    refresh();
}

// The graph is torn down explicitly while the notifier object still exists. Left to member
// destruction, notifier_ would go first, because it is declared after session_.
PlayerDialog::~PlayerDialog() {
    notifier_->detach();
    session_.TearDown();
}

// ---------------------------------------------------------------------------------------------
// Controls and layout

void PlayerDialog::buildControls() {
    // The template is in dialog units, so every pixel rectangle below depends on the dialog's font
    // at this moment.
    const DialogUnits units(font());
    // Behind the video area, over all the room it may take: the bars beside a picture of another
    // shape are black, as in any player, not the window's colour.
    backdrop_ = new QWidget(this);
    backdrop_->setObjectName(QStringLiteral("playerVideoBackdrop"));
    // A plain child widget does not paint its own background; without this the black palette below
    // would have no effect.
    backdrop_->setAutoFillBackground(true);
    QPalette black = backdrop_->palette();
    black.setColor(QPalette::Window, Qt::black);
    backdrop_->setPalette(black);
    int count = 0;
    const ControlTemplate* templates = playerControlTemplates(&count);
    for (int i = 0; i < count; ++i) {
        const ControlTemplate& t = templates[i];
        QWidget* w = nullptr;
        // The id alone decides the widget type. The static_casts after the loop rely on this
        // choice, so a change here must be matched there.
        if (const ButtonIcon* b = buttonOf(t.id)) {
            auto* button = new IconButton(this);
            button->setResourceIcon(b->icon);
            // Push buttons in a QDialog are auto-default, and Enter would otherwise click one of
            // them.
            button->setAutoDefault(false);
            w = button;
        } else if (t.id == PlayerControl::SeekBar) {
            seekBar_ = new SeekBar(this);
            w = seekBar_;
        } else if (t.id == PlayerControl::Volume) {
            volumeSlider_ = new QSlider(Qt::Horizontal, this);
            w = volumeSlider_;
        } else if (t.id == PlayerControl::VideoArea) {
            videoArea_ = new QWidget(this);
            videoArea_->setAutoFillBackground(true);
            videoArea_->setPalette(black);
            w = videoArea_;
        } else {
            // Any id not handled above becomes a label, including the position text and the hidden
            // label that are fetched as QLabel further down.
            auto* label = new QLabel(this);
            label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            w = label;
        }
        // The id is what control() searches for later, so it has to be set before the lookups
        // after the loop.
        setControlId(w, int(t.id));
        w->setGeometry(units.rect(t.left, t.top, t.width, t.height));
        // A starting place only: relayout gives the backdrop the whole video room, while the video
        // area may shrink inside it to the picture's shape.
        if (w == videoArea_)
            backdrop_->setGeometry(w->geometry());
        // Lets eventFilter see a key before the control that has the focus does.
        w->installEventFilter(this);
    }
    // The cast is unchecked and the pointers are used without a null test, so the template must
    // contain every button named here.
    auto button = [this](PlayerControl id) { return static_cast<IconButton*>(control(id)); };
    playButton_ = button(PlayerControl::Play);
    pauseButton_ = button(PlayerControl::Pause);
    stopButton_ = button(PlayerControl::Stop);
    startButton_ = button(PlayerControl::Start);
    endButton_ = button(PlayerControl::End);
    previousButton_ = button(PlayerControl::PreviousFrame);
    nextButton_ = button(PlayerControl::NextFrame);
    hiddenButton1_ = button(PlayerControl::HiddenButton1);
    hiddenButton2_ = button(PlayerControl::HiddenButton2);
    fullScreenButton_ = button(PlayerControl::FullScreen);
    muteButton_ = button(PlayerControl::Mute);
    positionLabel_ = static_cast<QLabel*>(control(PlayerControl::PositionText));
    hiddenLabel_ = static_cast<QLabel*>(control(PlayerControl::HiddenLabel));

    // These take no part in playing.
    hiddenButton1_->hide();
    hiddenButton2_->hide();
    hiddenLabel_->hide();

    // The icon takes 55 percent of the button's height, rounded down: 24 pixels give 13. Buttons
    // of 14 pixels or less get the minimum of 8.
    const int iconSide = std::max(8, int(playButton_->height() * 0.55));
    for (IconButton* b : findChildren<IconButton*>())
        b->setIconSize(QSize(iconSide, iconSide));

    // Tips from the string table, with the player's two exceptions: the mute button says what a
    // click does ("Sound" while muted), the volume slider says nothing while it is dragged.
    ToolTips::enable(this)->setSource([this](const QWidget* control, int id) -> uint32_t {
        if (control == muteButton_ && mute_)
            return sid::kSoundTip;
        if (control == volumeSlider_ && volumeDragging_)
            return 0;
        return uint32_t(id);
    });

    // None of the dialog's own handlers is connected yet, so a value change caused by setting
    // these ranges starts no seek or volume command.
    seekBar_->setRange(0, kSeekBarMax);
    seekBar_->setPageStep(kSeekBarPage);
    seekBar_->setSingleStep(1);
    volumeSlider_->setRange(0, kVolumeSliderMax);
    volumeSlider_->setTickPosition(QSlider::NoTicks);
    volumeSlider_->setPageStep(10);

    const QSize client = units.size(kPlayerTemplateWidth, kPlayerTemplateHeight);
    resize(client);
    // The template size is also the smallest size, so the layout normally only has to spread the
    // controls out.
    setMinimumSize(client);
}

QWidget* PlayerDialog::control(PlayerControl id) const {
    return findControl(this, int(id));
}

// Takes the current geometry as the reference for all later sizes, so it must run before the first
// relayout. The two hidden buttons are included and keep their space in the row. The order of the
// list must match the row array in relayout, because rectangles are handed back by index.
void PlayerDialog::measureLayout() {
    PlayerControlRects rects;
    rects.video = videoArea_->geometry();
    rects.seekBar = seekBar_->geometry();
    rects.positionLabel = positionLabel_->geometry();
    rects.hiddenLabel = hiddenLabel_->geometry();
    for (QWidget* w :
         {static_cast<QWidget*>(startButton_), static_cast<QWidget*>(playButton_),
          static_cast<QWidget*>(pauseButton_), static_cast<QWidget*>(stopButton_),
          static_cast<QWidget*>(endButton_), static_cast<QWidget*>(previousButton_),
          static_cast<QWidget*>(nextButton_), static_cast<QWidget*>(hiddenButton1_),
          static_cast<QWidget*>(hiddenButton2_), static_cast<QWidget*>(fullScreenButton_),
          static_cast<QWidget*>(muteButton_), static_cast<QWidget*>(volumeSlider_)})
        rects.row.push_back(w->geometry());
    layout_.measure(size(), rects);
}

void PlayerDialog::relayout() {
    // A resize can arrive before measureLayout has run, and a minimised window has no useful size
    // to arrange for.
    if (!layout_.measured() || isMinimized())
        return;
    // Asked anew on each call, so opening or tearing down a graph shows in the layout as soon as
    // relayout runs again. With no aspect the video area takes all its room.
    std::optional<QSize> aspect;
    if (std::optional<PlayerSession::Aspect> a = session_.pictureAspect())
        aspect = QSize(int(a->x), int(a->y));
    const PlayerControlRects rects = layout_.arrange(size(), aspect);
    seekBar_->setGeometry(rects.seekBar);
    backdrop_->setGeometry(layout_.videoRoom(size()));
    videoArea_->setGeometry(rects.video);
    positionLabel_->setGeometry(rects.positionLabel);
    hiddenLabel_->setGeometry(rects.hiddenLabel);
    const QWidget* row[] = {startButton_,   playButton_,       pauseButton_, stopButton_,
                            endButton_,     previousButton_,   nextButton_,  hiddenButton1_,
                            hiddenButton2_, fullScreenButton_, muteButton_,  volumeSlider_};
    // Pairs the arranged rectangles with the widgets by position, stopping at the shorter of the
    // two lists.
    for (size_t i = 0; i < rects.row.size() && i < std::size(row); ++i)
        const_cast<QWidget*>(row[i])->setGeometry(rects.row[i]);
    // The position stays 0, 0 and only the size follows the layout; the corner of rects.video has
    // already been applied to videoArea_.
    if (IVideoWindow* window = session_.videoWindow())
        window->SetWindowPosition(0, 0, rects.video.width(), rects.video.height());
    update();
}

void PlayerDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    relayout();
}

void PlayerDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Later shows, such as after hiding the window, must not maximise it or open the file again.
    if (opened_)
        return;
    // Set before the window state changes, so a show event arriving in the meantime returns above.
    opened_ = true;
    setWindowState(windowState() | Qt::WindowMaximized);
    // The file is opened once the window is up, as a queued call of its own.
    QMetaObject::invokeMethod(
        this, [this] { openFile(); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Keys and mouse

bool PlayerDialog::handlePlayerKey(QKeyEvent* event) {
    // Shift is not in this list, so Shift with a player key still works. Ctrl, Alt and Meta
    // combinations are left to the normal handling.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (event->key()) {
        // A held Space is swallowed but toggles only once; acting on repeats would flip between
        // play and pause. F and M follow the same rule.
        case Qt::Key_Space:
            if (!event->isAutoRepeat())
                session_.state() == FilterState::Running ? pause() : play();
            return true;
        // Repeats are accepted here, so holding an arrow key keeps stepping.
        case Qt::Key_Left:
            stepFrame(-1);
            return true;
        case Qt::Key_Right:
            stepFrame(+1);
            return true;
        case Qt::Key_Home:
            goToStart();
            return true;
        case Qt::Key_End:
            goToEnd();
            return true;
        case Qt::Key_F:
            if (!event->isAutoRepeat())
                toggleFullScreen();
            return true;
        case Qt::Key_M:
            if (!event->isAutoRepeat())
                toggleMute();
            return true;
        // The first Escape only ends full screen; closing takes a second one.
        case Qt::Key_Escape:
            if (isVideoFullScreen())
                leaveFullScreen();
            else
                reject();
            return true;
        default:
            return false;
    }
}

// Receives keys sent to the dialog itself and those a child passed on. A key refused in
// eventFilter is refused here again, as the same test is applied, and goes to QDialog.
void PlayerDialog::keyPressEvent(QKeyEvent* event) {
    if (handlePlayerKey(event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PlayerDialog::mousePressEvent(QMouseEvent* event) {
    // Each press starts afresh, so the flag can only describe the press just before a double
    // click.
    clickLeftFullScreen_ = false;
    if (event->button() == Qt::LeftButton && isVideoFullScreen()) {
        leaveFullScreen();
        clickLeftFullScreen_ = true;
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void PlayerDialog::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends a double click as press, release, double click. In full screen the press has
    // already returned to the window and set the flag; without the test, the second click would
    // switch full screen on again. Using the backdrop's rectangle makes the black bars beside the
    // picture count too.
    if (event->button() == Qt::LeftButton && !clickLeftFullScreen_ &&
        backdrop_->geometry().contains(event->position().toPoint())) {
        toggleFullScreen();
        event->accept();
        return;
    }
    clickLeftFullScreen_ = false;
    QDialog::mouseDoubleClickEvent(event);
}

// Returning true keeps the key from the focused control. Otherwise Space would also press a
// focused button, and the arrows would also move a focused slider.
bool PlayerDialog::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
            // The player's keys work whichever control has the focus.
            if (handlePlayerKey(static_cast<QKeyEvent*>(event)))
                return true;
            break;
        default:
            break;
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Closing

void PlayerDialog::tearDown() {
    // The timer stops first so no tick meets a graph being dismantled. The layout and controls are
    // then updated from the emptied session. The destructor calls session_.TearDown() once more,
    // so that call has to tolerate being repeated.
    timer_.stop();
    session_.TearDown();
    relayout();
    refresh();
}

// Escape arrives here directly, and the title bar's close button through QDialog's close handling,
// so both take the graph down before the dialog finishes.
void PlayerDialog::reject() {
    tearDown();
    QDialog::reject();
}

// volume and muted are both input and output. They are set before exec, and so before the file is
// opened, and are overwritten with what the player holds afterwards even if the user changed
// nothing.
void playInPlayer(QWidget* parent, const QString& path, int32_t& volume, bool& muted) {
    PlayerDialog player(parent, path);
    player.setVolume(volume);
    player.setMute(muted);
    player.exec();
    volume = int32_t(player.volume());
    muted = player.mute();
}

}  // namespace tessaly
