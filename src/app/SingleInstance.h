// SingleInstance: one copy of Tessaly per user. The first copy holds a lock file and, once its
// window exists, listens on a local socket beside it; a later copy that finds the lock held asks
// the first one, over the socket, to restore and raise its window (and to add the files it was
// given, as "Open with" does), then exits without a window. When the lock is held but nobody
// answers (the first copy has no window yet, or hangs), the later copy starts normally without
// the lock, and so does a copy that cannot create the lock at all.
//
// Both files live in the user's runtime folder (XDG_RUNTIME_DIR, private to the user), else in a
// folder "tessaly-<uid>" of the temporary folder made private (0700) and checked to be the
// user's own. The socket accepts only the user's connections.
//
// Protocol (UTF-8 lines): the caller sends "raise", then "add <percent-encoded path>" per file,
// then "end"; the first copy answers "ok" and then raises its window and adds the files.
//
// Thread: the GUI thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

namespace tessaly {

class SingleInstance : public QObject {
    Q_OBJECT

  public:
    enum class Outcome {
        First,        // this copy holds the lock
        OtherRaised,  // another copy answered; this one should exit
        NoAnswer,     // the lock is held (or cannot be made) and nobody answered: start anyway
    };

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // The folder of the lock and the socket (created when missing). "" when no private folder
    // can be had.
    static QString runtimeFolder();

    // Tries the lock; when another copy holds it, asks that copy to raise its window and add
    // `files`, waiting at most `timeoutMs` for its answer.
    Outcome claim(const QStringList& files, int timeoutMs = 3000);
    bool holdsLock() const;
    // Stops answering and gives the lock back (before the exit command starts, which may be a
    // new copy of the program).
    void release();

    // Starts answering later copies (after the window exists); `onRequest` gets the files of each
    // request. False when the socket cannot be made (later copies then start on their own).
    bool listen(std::function<void(const QStringList& files)> onRequest);

  private:
    void onConnection();

    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    std::function<void(const QStringList&)> onRequest_;
};

}  // namespace tessaly
