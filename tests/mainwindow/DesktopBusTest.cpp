// The desktop's services around a batch, on private buses this program starts: a system bus with
// a stand-in for logind and a session bus with a stand-in for the notification daemon. While a
// batch converts the window holds logind's "sleep" inhibitor; pausing releases it and resuming
// takes it again; when the batch ends with the window inactive the notice says what was
// converted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QSocketNotifier>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusUnixFileDescriptor>

#include <cstdlib>
#include <fstream>

#include "engine/ConversionEngine.h"
#include "mainwindow/BatchDesktopServices.h"
#include "mainwindow/ListCommands.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/WindowTestSupport.h"
#include "model/TaskList.h"
#include "platform/SleepInhibitor.h"

namespace tessaly::wtest {

// A bus of our own: dbus-daemon with a configuration that lets everybody own and call anything.
class PrivateBus {
  public:
    explicit PrivateBus(const std::string& folder) {
        std::string config = folder + "/bus.conf";
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n  <type>session</type>\n  <listen>unix:dir="
            << folder
            << "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n"
               "</busconfig>\n";
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments({QStringLiteral("--config-file=") + QString::fromStdString(config),
                              QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        daemon_.start();
        if (daemon_.waitForStarted(10000) && daemon_.waitForReadyRead(10000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon_.terminate();
        daemon_.waitForFinished(5000);
    }
    QString address() const { return address_; }

  private:
    QProcess daemon_;
    QString address_;
};

// Stands in for logind: hands out inhibitor locks as the write end of a pipe and notices when
// every copy of it has been closed.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
  public:
    struct Lock {
        QString what, who, why, mode;
        bool released = false;
    };
    std::vector<Lock> locks;

  public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return {};
        size_t index = locks.size();
        locks.push_back({what, who, why, mode, false});
        auto* watch = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
        connect(watch, &QSocketNotifier::activated, this, [this, watch, index, fd = fds[0]] {
            char c;
            if (::read(fd, &c, 1) <= 0) {
                locks[index].released = true;
                watch->setEnabled(false);
                ::close(fd);
                watch->deleteLater();
            }
        });
        QDBusUnixFileDescriptor handed(fds[1]);  // a copy; ours closes now
        ::close(fds[1]);
        return handed;
    }
};

// Stands in for the notification daemon.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    struct Notice {
        QString app, icon, summary, body;
    };
    std::vector<Notice> notices;

  public slots:
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int) {
        notices.push_back({app, icon, summary, body});
        return uint(notices.size());
    }
};

namespace {

std::unique_ptr<test::TempDir> gBusFolder;
std::unique_ptr<PrivateBus> gSystemBus;
std::unique_ptr<PrivateBus> gSessionBus;

int activeLocks(const FakeLogind& logind) {
    int n = 0;
    for (const auto& l : logind.locks)
        n += l.released ? 0 : 1;
    return n;
}

TEST(DesktopBus, InhibitorFollowsTheBatchAndTheEndIsNotified) {
    ASSERT_FALSE(gSystemBus->address().isEmpty());
    ASSERT_FALSE(gSessionBus->address().isEmpty());
    FakeLogind logind;
    FakeNotifications notices;
    QDBusConnection system = QDBusConnection::connectToBus(gSystemBus->address(), "fake-system");
    QDBusConnection session = QDBusConnection::connectToBus(gSessionBus->address(), "fake-session");
    ASSERT_TRUE(system.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind,
                                      QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(system.registerService(QStringLiteral("org.freedesktop.login1")));
    ASSERT_TRUE(session.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notices,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(session.registerService(QStringLiteral("org.freedesktop.Notifications")));

    WindowHarness h;
    h.open();
    MainWindow& w = h.window();
    test::TempDir files;
    ASSERT_EQ(
        w.commands().addPaths({QString::fromStdString(copyAs(clip(6, true), files, "trip.mkv"))}),
        1);

    w.controls().start->click();
    ASSERT_TRUE(waitFor([&] { return w.desktopServices().inhibitor().held(); }, 10000));
    ASSERT_EQ(logind.locks.size(), 1u);
    EXPECT_EQ(logind.locks[0].what, QStringLiteral("sleep"));
    EXPECT_EQ(logind.locks[0].who, QStringLiteral("Tessaly"));
    EXPECT_EQ(logind.locks[0].mode, QStringLiteral("block"));
    EXPECT_FALSE(logind.locks[0].why.isEmpty());

    // Paused: the machine may sleep again. Resumed: the lock is taken anew.
    w.controls().start->click();
    EXPECT_TRUE(waitFor([&] { return logind.locks[0].released; }, 10000));
    EXPECT_FALSE(w.desktopServices().inhibitor().held());
    // The window goes to the background while the batch finishes.
    w.showMinimized();
    ASSERT_TRUE(waitFor([&] { return w.isMinimized(); }, 5000));
    w.controls().start->click();
    ASSERT_TRUE(
        waitFor([&] { return logind.locks.size() == 2 && activeLocks(logind) == 1; }, 10000));

    ASSERT_TRUE(waitFor([&] { return w.engine().isIdle(); }, 120000));
    EXPECT_TRUE(waitFor([&] { return activeLocks(logind) == 0; }, 10000));
    ASSERT_TRUE(waitFor([&] { return !notices.notices.empty(); }, 10000));
    const auto& n = notices.notices.front();
    EXPECT_EQ(n.app, QStringLiteral("Tessaly"));
    EXPECT_EQ(n.summary, QStringLiteral("Tessaly: 1 file converted"));
    EXPECT_TRUE(n.body.startsWith(QStringLiteral("1 file converted, 0 failed.")))
        << n.body.toStdString();
    EXPECT_TRUE(n.body.contains(QStringLiteral("trip-hd.avi"))) << n.body.toStdString();

    // A batch stopped by the user, with the window in front, is not announced.
    w.showNormal();
    w.activateWindow();
    size_t before = notices.notices.size();
    w.commands().removeAll();
    ASSERT_EQ(
        w.commands().addPaths({QString::fromStdString(copyAs(clip(30, true), files, "long.mkv"))}),
        1);
    w.controls().start->click();
    ASSERT_TRUE(waitFor([&] { return activeLocks(logind) == 1; }, 10000));
    MessageBoxAnswerer yes(QMessageBox::Yes);
    w.controls().stop->click();
    EXPECT_TRUE(waitFor([&] { return activeLocks(logind) == 0; }, 10000));
    settle(300);
    EXPECT_EQ(notices.notices.size(), before);
}

TEST(DesktopBus, WithoutLogindNothingIsHeldAndNothingFails) {
    // The private system bus has no logind now: the request fails quietly.
    SleepInhibitor inhibitor(QStringLiteral("Tessaly"), QStringLiteral("test"));
    inhibitor.acquire();
    settle(500);
    EXPECT_FALSE(inhibitor.held());
    inhibitor.release();
    EXPECT_FALSE(inhibitor.held());
}

}  // namespace
}  // namespace tessaly::wtest

int main(int argc, char** argv) {
    using namespace tessaly::wtest;
    // The buses come first: the program's own connections read these addresses once.
    ::setenv("TESSALY_TEST_KEEP_BUS", "1", 1);
    prepareEnvironment();
    gBusFolder = std::make_unique<tessaly::test::TempDir>();
    std::string system = gBusFolder->file("system");
    std::string session = gBusFolder->file("session");
    std::filesystem::create_directories(system);
    std::filesystem::create_directories(session);
    int argcCopy = argc;
    QApplication app(argcCopy, argv);
    gSystemBus = std::make_unique<PrivateBus>(system);
    gSessionBus = std::make_unique<PrivateBus>(session);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", gSystemBus->address().toUtf8().constData(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", gSessionBus->address().toUtf8().constData(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    gSessionBus.reset();
    gSystemBus.reset();
    return result;
}

#include "DesktopBusTest.moc"
