/*
 * Derives candidate guide locations from the running program's path and returns the first that
 * exists on disk.
 */
#include "mainwindow/HelpPage.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/Paths.h"

namespace tessaly {

QString helpPathBesideProgram(const QString& programPath) {
    const qsizetype slash = programPath.lastIndexOf(u'/');
    const qsizetype dot = programPath.lastIndexOf(u'.');
    // Without a dot, dot is -1 and cannot exceed slash. In "/opt/app.d/tessaly" the dot at 8 lies
    // before the slash at 10, so ".html" is appended and the folder name stays whole.
    if (dot > slash)
        return programPath.left(dot) + QStringLiteral(".html");
    return programPath + QStringLiteral(".html");
}

QString helpPagePath() {
    const QString program = QString::fromStdString(executablePath());
    const QString beside = helpPathBesideProgram(program);
    if (QFileInfo::exists(beside))
        return beside;
    const QString relative = QStringLiteral("doc/tessaly/tessaly.html");
    if (!program.isEmpty()) {
        // "/usr/bin/tessaly" gives "/usr/bin/../share/...", which cleanPath folds to
        // "/usr/share/doc/tessaly/tessaly.html".
        const QString installed = QDir::cleanPath(QFileInfo(program).absolutePath() +
                                                  QStringLiteral("/../share/") + relative);
        if (QFileInfo::exists(installed))
            return installed;
    }
    const QString data = QStandardPaths::locate(QStandardPaths::GenericDataLocation, relative);
    if (!data.isEmpty())
        return data;
    return beside;
}

}  // namespace tessaly
