#include "app/TessalyApp.h"

#include <QApplication>
#include <QFileInfo>

#include <ctime>
#include <string>
#include <vector>

#include "app/AppHooks.h"
#include "app/SingleInstance.h"
#include "app/StoreRecoveryNotice.h"
#include "engine/EngineSession.h"
#include "mainwindow/ListCommands.h"
#include "mainwindow/MainWindow.h"
#include "model/AppOptions.h"
#include "model/ExitCommand.h"
#include "resources/ResourceIcons.h"
#include "resources/StringTable.h"

namespace tessaly {

bool answerLaterCopies(SingleInstance& instance, MainWindow& window) {
    return instance.listen([&window](const QStringList& files) {
        window.raiseToFront();
        if (!files.isEmpty())
            window.commands().addDropped(files);
    });
}

int runTessaly(int argc, char** argv) {
    QApplication app(argc, argv);
    // The settings location is named by the company and the application title.
    QApplication::setApplicationName(loadString(sid::kApplicationTitle));
    QApplication::setOrganizationName(loadString(sid::kCompanyName));
    QApplication::setDesktopFileName(QStringLiteral("tessaly"));

    // A settings file that cannot be read is kept aside and the program runs on the defaults;
    // the user is told over the window. Installed before anything opens the store.
    StoreRecoveryNotice storeNotice;

    // 1-2: the command line and the log.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    AppOptions options = parseCommandLine(args, defaultLogPath());
    setNoDeleteFlag(options.noDelete);
    EngineSession session;
    if (options.logEnabled)
        session.openLog(options.logPath, options.logLevelMask, options.logMode, "Tessaly",
                        std::time(nullptr));

    QStringList files;
    for (const std::string& file : options.files)
        files << QFileInfo(QString::fromStdString(file)).absoluteFilePath();

    // 3: one copy per user.
    SingleInstance instance;
    if (instance.claim(files) == SingleInstance::Outcome::OtherRaised) {
        session.closeLog();
        return 0;
    }

    // 4-5: the settings location and the window.
    QApplication::setWindowIcon(resourceIcon(icon::kApplication));
    MainWindow window(session, makeWindowHooks());
    window.initialise();
    window.show();
    storeNotice.showOver(&window);
    answerLaterCopies(instance, window);
    session.writeComponentInventory();
    if (!files.isEmpty())
        QMetaObject::invokeMethod(
            &window, [&window, files] { window.commands().addDropped(files); },
            Qt::QueuedConnection);

    // 6: the loop, until the window has closed.
    int code = app.exec();

    // 7: exit.
    session.closeLog();
    instance.release();
    runExitCommand();
    return code;
}

}  // namespace tessaly
