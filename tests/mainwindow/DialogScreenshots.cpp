// tessaly-dialog-screenshots OUTDIR: writes PNG pictures of the dialogs (Preferences, File
// Options, About, the folder browser, Make New Folder) and a sheet of every icon, as they look
// on this display, for people to look at. Run it under a display (xvfb-run in scripts).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>

#include "mainwindow/AboutDialog.h"
#include "mainwindow/FileOptionsDialog.h"
#include "mainwindow/FolderBrowser.h"
#include "mainwindow/IconButton.h"
#include "mainwindow/MakeNewFolderDialog.h"
#include "mainwindow/PreferencesDialog.h"
#include "model/ConversionTask.h"
#include "model/ConverterSettings.h"
#include "resources/ResourceIcons.h"

using namespace tessaly;

namespace {

bool save(QWidget& w, const QString& folder, const QString& name) {
    w.show();
    // Let the window manager map it and the folder model read its folders.
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 25);
    const QString path = folder + u'/' + name;
    const bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    w.hide();
    return ok;
}

// Every icon at 16, 24, 32 and 48 pixels, enabled on icon buttons and disabled beside them.
bool iconSheet(const QString& folder) {
    QWidget sheet;
    sheet.setWindowTitle(QStringLiteral("Icons"));
    const int sizes[] = {16, 24, 32, 48};
    int row = 0;
    for (const IconEntry& e : iconTable()) {
        int x = 4;
        for (int s : sizes) {
            auto* b = new IconButton(e.id, QSize(s, s), &sheet);
            b->setGeometry(x, 4 + row * 60, s + 12, s + 10);
            x += s + 16;
        }
        auto* off = new IconButton(e.id, QSize(32, 32), &sheet);
        off->setGeometry(x + 8, 4 + row * 60, 44, 42);
        off->setEnabled(false);
        ++row;
    }
    sheet.resize(300, 4 + row * 60);
    return save(sheet, folder, QStringLiteral("icons.png"));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tessaly-dialog-screenshots OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    bool ok = true;

    ConverterSettings settings;
    PreferencesDialog preferences(settings);
    ok &= save(preferences, out, QStringLiteral("preferences.png"));

    auto task = ConversionTask::create("/home/user/Videos/holiday.mpg");
    task->record().borderOption = 3;
    FileOptionsDialog fileOptions(*task);
    ok &= save(fileOptions, out, QStringLiteral("file-options.png"));

    AboutDialog about;
    ok &= save(about, out, QStringLiteral("about.png"));

    QTemporaryDir scratch;
    QDir(scratch.path()).mkpath(QStringLiteral("Videos/Converted"));
    QDir(scratch.path()).mkpath(QStringLiteral("Videos/New Folder"));
    QDir(scratch.path()).mkpath(QStringLiteral("Videos/New Folder (2)"));
    FolderBrowserDialog browser(QStringLiteral("Select output folder"),
                                scratch.path() + QStringLiteral("/Videos/Converted"));
    ok &= save(browser, out, QStringLiteral("folder-browser.png"));

    MakeNewFolderDialog makeFolder(scratch.path() + QStringLiteral("/Videos"));
    ok &= save(makeFolder, out, QStringLiteral("make-new-folder.png"));

    ok &= iconSheet(out);
    return ok ? 0 : 1;
}
