/*
 * Assembles the main window, connects its controls to the command objects and the engine, and
 * keeps the controls in step with the list, the settings and the engine's state. Construction only
 * builds and wires; initialise() loads the session and then queues the checks that wait for the
 * event loop. Changes in the list or selection lead to applyEnableRules, which also stores the
 * flags later read by the drag handlers and the window menu. The engine reports back through
 * FrontEnd, and closing passes through closeEvent, where the engine may refuse and the session is
 * saved.
 */
#include "mainwindow/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include "engine/ConversionEngine.h"
#include "engine/EncoderProperties.h"
#include "engine/EngineFrontEnd.h"
#include "engine/EngineSession.h"
#include "filters/FilterControls.h"
#include "filters/QtPreviewWindow.h"
#include "mainwindow/AboutDialog.h"
#include "mainwindow/BatchDesktopServices.h"
#include "mainwindow/ControlIds.h"
#include "mainwindow/DialogUnits.h"
#include "mainwindow/EnableRules.h"
#include "mainwindow/IconButton.h"
#include "mainwindow/ListCommands.h"
#include "mainwindow/OutputOptions.h"
#include "mainwindow/PreferencesDialog.h"
#include "mainwindow/StatusDisplay.h"
#include "mainwindow/TaskListView.h"
#include "mainwindow/TaskTableModel.h"
#include "mainwindow/ToolTips.h"
#include "model/TaskList.h"
#include "resources/ResourceIcons.h"
#include "resources/StringTable.h"

namespace tessaly {

namespace {

QString appTitle() {
    return loadString(sid::kApplicationTitle);
}

}  // namespace

// The engine's front end: questions in message boxes, the status area, the Start button's icon.
class MainWindow::FrontEnd : public EngineFrontEnd {
  public:
    // Holds a reference to the window and reads its members at call time, so it can be created
    // before the engine, status area and desktop services it forwards to.
    explicit FrontEnd(MainWindow& w) : w_(w) {}

    Answer askQuestion(const std::string& text, bool withCancel) override {
        auto buttons = QMessageBox::Yes | QMessageBox::No;
        if (withCancel)
            buttons |= QMessageBox::Cancel;
        auto answer = QMessageBox::question(&w_, appTitle(), QString::fromStdString(text), buttons,
                                            QMessageBox::Yes);
        if (answer == QMessageBox::Yes)
            return Answer::Yes;
        if (answer == QMessageBox::No)
            return Answer::No;
        // Any other result, such as a dismissed box, becomes Cancel only if the engine offered it;
        // otherwise the engine gets No, an answer it asked for.
        return withCancel ? Answer::Cancel : Answer::No;
    }
    void refreshRow(int row) override { w_.status_->refresh(row); }
    void refreshBatchStatus() override { w_.status_->refresh(w_.engine_->currentRow()); }
    void applyEnableRules() override { w_.applyEnableRules(); }
    void setStartButton(bool runningIcon, const std::string& text) override {
        // The icon change applies to an IconButton only; with another kind of button the cast
        // gives null and just the accessible name is updated.
        if (auto* button = qobject_cast<IconButton*>(w_.c_.start))
            button->setResourceIcon(runningIcon ? icon::kPause : icon::kStart);
        // An empty text keeps the present accessible name.
        if (!text.empty())
            w_.c_.start->setAccessibleName(QString::fromStdString(text));
    }
    std::string outputFolderText() override { return w_.c_.outputFolder->text().toStdString(); }
    bool isMinimized() override { return w_.QWidget::isMinimized(); }
    PreviewWindowHandle previewWindow() override { return w_.c_.previewPicture; }
    void requestClose() override { w_.requestClose(); }
    void batchEnded(bool userStop) override { w_.desktopServices_->batchEnded(userStop); }

  private:
    MainWindow& w_;
};

// The order of creation follows the dependencies: the units size the view and controls, the task
// list and front end must exist before the engine that takes references to them, and the status
// area and commands are given the finished engine. Objects made with plain new have this window as
// their parent, which deletes them.
MainWindow::MainWindow(EngineSession& session, WindowHooks hooks, QWidget* parent)
    : QWidget(parent), session_(session), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Tessaly"));
    // Closing only hides the window; its lifetime stays with whoever created it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAcceptDrops(true);
    installQtPreviewWindows();

    units_ = std::make_unique<DialogUnits>(font());
    frontEnd_ = std::make_unique<FrontEnd>(*this);
    tasks_ = std::make_unique<TaskList>();
    model_ = new TaskTableModel(*tasks_, this);
    auto* view = new TaskListView(*tasks_, *model_, *units_, this);
    c_ = buildMainWindowControls(this, view, *units_);
    // Column widths use the same dialog units as the controls, so both follow the window's font.
    view->setColumnWidths(*units_);
    resize(c_.clientSize);
    showIdlePreview();

    engine_ = std::make_unique<ConversionEngine>(*tasks_, session_.settings(), *frontEnd_, this);
    status_ = std::make_unique<StatusDisplay>(this, c_, *tasks_);
    status_->setEngine(engine_.get());
    // The model asks for the paused row whenever it needs it instead of storing a copy. The answer
    // is -1 while idle, while running unpaused, and when the engine is gone.
    model_->setPausedRow([this] {
        return engine_ && !engine_->isIdle() && engine_->isPaused() ? engine_->currentRow() : -1;
    });
    commands_ = new ListCommands(this, c_, *tasks_, session_.settings(), hooks_);
    commands_->setEngine(engine_.get());
    commands_->setEnableRules([this] { applyEnableRules(); });
    outputOptions_ = new OutputOptions(this, c_, session_.settings(), session_.encoders(), hooks_);
    outputOptions_->setEnableRules([this] { applyEnableRules(); });
    outputOptions_->setPreviewChanged([this] { handOverPreview(); });
    // The engine holds its own setting of the user's encoders, so a change in the options has to
    // be passed on here; initialise() does the same once for the first fill.
    outputOptions_->setEncodersChanged([this] {
        engine_->setUserEncoders(session_.encoders().videoItem(), session_.encoders().audioItem());
    });
    desktopServices_ = new BatchDesktopServices(this, *engine_, *tasks_);
    connectControls();
}

MainWindow::~MainWindow() {
    // The engine goes first: it may still end a batch through this window's controls.
    engine_.reset();
}

ConverterSettings& MainWindow::settings() {
    return session_.settings();
}

void MainWindow::showIdlePreview() {
    QLabel* picture = c_.previewPicture;
    const qreal dpr = picture->devicePixelRatioF();
    // Rendered in device pixels and then tagged with the ratio: a 320x240 area at ratio 2 gets a
    // 640x480 image that still covers 320x240, but sharply.
    QImage image = renderResource(icon::kIdlePreview, picture->contentsRect().size() * dpr);
    image.setDevicePixelRatio(dpr);
    picture->setPixmap(QPixmap::fromImage(image));
}

void MainWindow::connectControls() {
    // All these slots live in commands_, so Qt drops the connections when that object is
    // destroyed.
    auto onClick = [this](QPushButton* button, auto method) {
        connect(button, &QPushButton::clicked, commands_, method);
    };
    onClick(c_.add, &ListCommands::addFiles);
    onClick(c_.remove, &ListCommands::removeSelected);
    onClick(c_.selectCompleted, &ListCommands::selectCompleted);
    onClick(c_.moveToTop, &ListCommands::moveToTop);
    onClick(c_.moveUp, &ListCommands::moveUp);
    onClick(c_.moveDown, &ListCommands::moveDown);
    onClick(c_.moveToBottom, &ListCommands::moveToBottom);
    onClick(c_.play, &ListCommands::play);
    onClick(c_.help, &ListCommands::help);
    onClick(c_.selectFolder, &ListCommands::selectOutputFolder);
    onClick(c_.openFolder, &ListCommands::openOutputFolder);
    connect(c_.preferences, &QPushButton::clicked, this, [this] {
        // Repeats the idle test at the click itself, because the button's enabled state is
        // refreshed with a delay after some changes.
        if (!engine_->isIdle())
            return;
        PreferencesDialog dialog(session_.settings(), this);
        dialog.exec();
    });
    connect(c_.start, &QPushButton::clicked, this, [this] { engine_->onStartButton(); });
    connect(c_.stop, &QPushButton::clicked, this, [this] { engine_->onStopButton(); });

    connect(c_.list, &TaskListView::deletePressed, commands_, &ListCommands::removeSelected);
    connect(c_.list, &TaskListView::contextMenuAt, commands_, &ListCommands::contextMenu);
    // play() works from the selection, so the row named by the signal is not needed.
    connect(c_.list, &TaskListView::rowDoubleClicked, commands_, [this] { commands_->play(); });

    // The list's own notifications re-apply the rules once per turn of the event loop.
    connect(tasks_.get(), &QAbstractItemModel::rowsInserted, this,
            &MainWindow::scheduleEnableRules);
    connect(tasks_.get(), &QAbstractItemModel::rowsRemoved, this, &MainWindow::scheduleEnableRules);
    connect(tasks_.get(), &QAbstractItemModel::modelReset, this, &MainWindow::scheduleEnableRules);
    connect(tasks_.get(), &QAbstractItemModel::dataChanged, this, &MainWindow::scheduleEnableRules);
    // Selection changes come from the selection model, not from the list model, and need their own
    // connection.
    connect(tasks_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::scheduleEnableRules);
}

// Runs once; later calls return at once. The encoder lists are filled before they are shown and
// before the engine receives its items, and the settings are displayed after the tasks are loaded.
// The rules come last, since they read the encoders, the tasks and the settings together.
void MainWindow::initialise() {
    if (initialised_)
        return;
    initialised_ = true;
    ConverterSettings& settings = session_.settings();
    session_.start();  // pause gate, decoder settings, options
    // Measured from the layout as built; resizeEvent later applies this layout to the same
    // controls.
    layout_.measure(this, c_.list, c_.outputFolderLabel);
    setWindowIcon(resourceIcon(icon::kApplication));
    session_.fillEncoderLists();
    outputOptions_->showEncoders();
    engine_->setUserEncoders(session_.encoders().videoItem(), session_.encoders().audioItem());
    settings.ensureOutputFolderExists();
    ToolTips::enable(this);
    tasks_->load(session_.loaded(), session_.section());
    outputOptions_->showSettings();
    status_->refresh(-1);
    applyEnableRules();
    // Queued so that initialise() returns and the event loop runs before an update check or an
    // output format message can appear.
    QMetaObject::invokeMethod(this, &MainWindow::deferredChecks, Qt::QueuedConnection);
}

void MainWindow::deferredChecks() {
    // The part that follows the update check, or runs at once without a hook. If a close was
    // requested meanwhile, the format check is skipped, but the signal is still emitted for those
    // waiting on it.
    auto rest = [this] {
        if (!closePending_)
            outputOptions_->OnOutputFormatChanged();
        applyEnableRules();
        emit deferredChecksDone();
    };
    if (!hooks_.checkForUpdate) {
        rest();
        return;
    }
    // The callbacks may arrive after the window has been destroyed. rest captures the raw window
    // pointer, so it may only be called behind this guard.
    QPointer<MainWindow> self(this);
    hooks_.checkForUpdate(
        this,
        [self] {
            if (self)
                self->requestClose();
        },
        [self, rest] {
            if (self)
                rest();
        });
}

// The close is queued because the request can come from inside the engine or an update callback,
// which should return before closeEvent starts to stop things. The flag bridges the time until
// then.
void MainWindow::requestClose() {
    closePending_ = true;
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

void MainWindow::raiseToFront() {
    // Only the minimized bit is cleared, so a window that was maximized before comes back
    // maximized.
    if (QWidget::isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

// ---- enable rules ---------------------------------------------------------------------------

void MainWindow::scheduleEnableRules() {
    // Many notifications in one turn, such as one for each removed row, lead to a single update.
    if (enableRulesQueued_)
        return;
    enableRulesQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // A direct applyEnableRules() in the meantime clears the flag, and the timer then has
        // nothing left to do.
        if (enableRulesQueued_)
            applyEnableRules();
    });
}

// Gathers the state, lets computeEnableRules decide and applies the result. It can be called
// directly when controls must be right at once; scheduleEnableRules is the cheaper way for bursts.
void MainWindow::applyEnableRules() {
    enableRulesQueued_ = false;
    EnableInputs in;
    in.running = !engine_->isIdle();
    in.outputFormat = session_.settings().outputFormat;
    in.list = computeSelectionFacts(*tasks_);
    // Compared with S_OK exactly, so another success code counts as having no properties.
    in.videoHasProperties = HasEncoderProperties(session_.encoders().videoEncoder(), this) == S_OK;
    in.audioHasProperties = HasEncoderProperties(session_.encoders().audioEncoder(), this) == S_OK;
    EnableState state = computeEnableRules(in);
    for (const ControlRule& rule : state.controls) {
        QWidget* w = c_.control(rule.id);
        // The rules may name an id for which this window has no control.
        if (!w)
            continue;
        // Touched only on a difference, which spares needless change events and repaints.
        if (w->isEnabled() != rule.enabled)
            w->setEnabled(rule.enabled);
        // isVisibleTo(this) tells whether the control would show if the window did. isVisible()
        // would be false for all controls while the window itself is hidden, as during
        // initialise().
        if (w->isVisibleTo(this) != rule.visible)
            w->setVisible(rule.visible);
    }
    // Stored because drag events and the window menu ask for them later, without computing the
    // rules again.
    acceptDrops_ = state.acceptDrops;
    resetEnabled_ = state.resetEnabled;
}

// ---- preview --------------------------------------------------------------------------------

void MainWindow::handOverPreview(bool withdraw) {
    const GraphSlots& graph = engine_->graphSlots();
    // Without either control there is no running graph to draw, and the picture label keeps what
    // it shows.
    if (!graph.analyzerControl && !graph.videoProcessorControl)
        return;
    // A null target takes the picture label away from the graph. That happens on withdrawal, while
    // minimized and when the preview setting is off; otherwise the label is handed over.
    QWidget* target = (!withdraw && !QWidget::isMinimized() && session_.settings().preview)
                          ? c_.previewPicture
                          : nullptr;
    if (graph.analyzerControl)
        graph.analyzerControl->SetPreviewWindow(target, kPreviewLayoutCentred);
    if (graph.videoProcessorControl)
        graph.videoProcessorControl->SetPreviewWindow(target, kPreviewLayoutCentred);
}

// ---- window events --------------------------------------------------------------------------

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The label is withdrawn before the layout moves it and handed over again afterwards, so the
    // graph picks up the new geometry and does not draw at the old place in between.
    handOverPreview(true);
    layout_.apply(this, c_.list, c_.outputFolderLabel);
    update();
    handOverPreview();
    status_->refreshTitle();
}

void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        // Minimizing withdraws the preview and restoring gives it back, since the target depends
        // on the window state.
        handOverPreview();
        status_->refreshTitle();
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The pending request is used up here whether or not the close succeeds, so a refused close
    // does not suppress later checks.
    closePending_ = false;
    // The order counts: during an add the close is refused before abortOnClose() is called, so the
    // batch is not disturbed for a close that cannot happen.
    if (commands_->adding() || !engine_->abortOnClose()) {
        event->ignore();
        return;
    }
    // The folder field may have been edited without a command reading it; it is copied before
    // save() so the typed path is kept.
    session_.settings().outputFolder = c_.outputFolder->text().toStdString();
    session_.save(*tasks_);
    event->accept();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            // Goes through closeEvent like the title bar button, so the same refusals and saving
            // apply.
            close();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return;  // the window has no default action
        default:
            QWidget::keyPressEvent(event);
    }
}

QMenu* MainWindow::buildWindowMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("windowMenu"));
    QAction* about = menu->addAction(loadString(sid::kAboutCommand));
    connect(about, &QAction::triggered, this, &MainWindow::showAbout);
    QAction* reset = menu->addAction(loadString(sid::kResetCommand));
    // The state is fixed when the menu is built; resetOptions tests again when the item is chosen.
    reset->setEnabled(resetEnabled_);
    connect(reset, &QAction::triggered, this, &MainWindow::resetOptions);
    return menu;
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = buildWindowMenu();
    // popup() returns at once, so the menu cannot be deleted here and has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void MainWindow::showAbout() {
    AboutDialog about(this);
    about.exec();
}

void MainWindow::resetOptions() {
    // A batch may have started while the menu was open.
    if (!engine_->isIdle())
        return;
    if (QMessageBox::question(this, appTitle(), loadString(sid::kResetQuestion),
                              QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) != QMessageBox::Yes)
        return;
    session_.settings().resetToDefaults();
    // The controls are refilled from the defaults first, so that the rules and the format check
    // work on what is displayed.
    outputOptions_->showSettings();
    applyEnableRules();
    outputOptions_->OnOutputFormatChanged();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (acceptDrops_ && !commands_->adding() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

// Qt asks again as the drag moves, so an add or a batch that starts during the drag turns the
// answer to a refusal.
void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (acceptDrops_ && !commands_->adding() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event) {
    if (!acceptDrops_ || commands_->adding() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    QStringList paths;
    // Local files become plain paths; other URLs are passed on as text and left to the probe in
    // addPaths to accept or refuse.
    for (const QUrl& url : event->mimeData()->urls())
        paths << (url.isLocalFile() ? url.toLocalFile() : url.toString());
    event->acceptProposedAction();
    // The add runs after the drop has been answered, so the source is not kept waiting.
    QTimer::singleShot(0, this, [this, paths] { commands_->addDropped(paths); });
}

}  // namespace tessaly
