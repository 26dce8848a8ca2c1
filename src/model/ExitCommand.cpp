/*
 * Holds one process-wide command behind gMutex; setting replaces it whole, and running works on a
 * copy taken under that lock.
 */
#include "model/ExitCommand.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <mutex>

namespace tessaly {

namespace {

std::mutex gMutex;
ExitCommand gCommand;

}  // namespace

void SetExitCommand(std::string program, std::vector<std::string> arguments) {
    std::lock_guard lock(gMutex);
    gCommand = ExitCommand{std::move(program), std::move(arguments)};
}

ExitCommand exitCommand() {
    std::lock_guard lock(gMutex);
    return gCommand;
}

bool runExitCommand() {
    // exitCommand() takes gMutex itself, and std::mutex is not recursive, so this function must
    // not hold it here. The copy also keeps the lock free while the process starts.
    ExitCommand command = exitCommand();
    if (command.empty())
        return false;
    QStringList arguments;
    for (const auto& a : command.arguments)
        arguments << QString::fromStdString(a);
    return QProcess::startDetached(QString::fromStdString(command.program), arguments);
}

ExitCommand shutdownCommand() {
    return ExitCommand{"systemctl", {"poweroff"}};
}

}  // namespace tessaly
