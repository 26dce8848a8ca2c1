// The message boxes of QtComponentsFrontEnd as the user sees them: title, text, icon and
// buttons, answered by clicking.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QtTest/QTest>

#include <cstdlib>
#include <functional>

#include "components/QtComponentsFrontEnd.h"
#include "resources/StringTable.h"

namespace tessaly::test {
namespace {

// The values are copied out of the box while it is open, so the tests can check them after the
// front end's call has returned.
struct SeenBox {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool parentIsWindow = false;
};

// Waits for the next message box, records it, saves a picture when TESSALY_SCREENSHOT_DIR is
// set, and clicks `button`.
void answerNextBox(SeenBox& seen, QWidget* window, QMessageBox::StandardButton button,
                   const QString& picture) {
    // This must be called before the front end opens its box, because that call blocks until it is
    // answered. The timer fires inside the box's own event loop.
    auto* poll = new QTimer;
    poll->setInterval(5);
    // The function returns long before the timer fires, so everything is captured by value except
    // the record, which the caller must keep alive until the click.
    QObject::connect(poll, &QTimer::timeout, [=, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The cast gives null while no modal widget is open or when it is not a message box;
        // polling then simply goes on.
        if (!box || !box->isVisible())
            return;
        // Stopped first so that one call answers one box. Deletion is deferred because this code
        // runs from the timer's own signal.
        poll->stop();
        poll->deleteLater();
        seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                box->parentWidget() == window};
        if (const char* folder = std::getenv("TESSALY_SCREENSHOT_DIR"))
            box->grab().save(QString::fromLocal8Bit(folder) + "/" + picture + ".png");
        // The click comes last since it closes the box; title, picture and the rest must have been
        // taken by then.
        QTest::mouseClick(box->button(button), Qt::LeftButton);
    });
    poll->start();
}

TEST(QtComponentsFrontEnd, BoxesOverTheWindowAndTheirAnswers) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    int closes = 0;
    QtComponentsFrontEnd frontEnd(&window, [&] { ++closes; });
    EXPECT_EQ(frontEnd.dialogParent(), &window);

    SeenBox seen;
    answerNextBox(seen, &window, QMessageBox::Yes, "question-box");
    EXPECT_TRUE(frontEnd.askYesNo(loadString(sid::kComponentsMissing).toStdString()));
    EXPECT_EQ(seen.title, "Tessaly");
    EXPECT_EQ(seen.text.toStdString(), loadString(sid::kComponentsMissing).toStdString());
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(seen.parentIsWindow);

    // The opposite answer shows that the result follows the button and is not fixed.
    answerNextBox(seen, &window, QMessageBox::No, "question-box-no");
    EXPECT_FALSE(frontEnd.askYesNo(loadString(sid::kNewerVersion).toStdString()));

    answerNextBox(seen, &window, QMessageBox::Ok, "notice-box");
    frontEnd.showNotice(loadString(sid::kInstallNotice).toStdString());
    EXPECT_EQ(seen.icon, QMessageBox::Information);
    EXPECT_EQ(seen.buttons, QMessageBox::Ok);
    EXPECT_EQ(seen.text.toStdString(), loadString(sid::kInstallNotice).toStdString());

    answerNextBox(seen, &window, QMessageBox::Ok, "error-box");
    // The box shows the code in hexadecimal followed by a sentence describing it, as the expected
    // text below spells out.
    frontEnd.showErrorBox(TRUST_E_BAD_DIGEST, std::nullopt);
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, QMessageBox::Ok);
    EXPECT_EQ(seen.text,
              "Error 0x80096010 occurred. The signature of the file does not match its contents.");

    frontEnd.requestClose();
    // A close function passed in has run once by the time requestClose() returns, unlike the
    // posted close in the next test.
    EXPECT_EQ(closes, 1);
}

TEST(QtComponentsFrontEnd, WithoutACloseFunctionTheWindowIsClosedAfterTheCall) {
    QWidget window;
    window.show();
    QtComponentsFrontEnd frontEnd(&window);
    frontEnd.requestClose();
    EXPECT_TRUE(window.isVisible());  // posted, not closed from inside the call
    // The posted close needs a running event loop; this macro processes events until the window is
    // hidden, for five seconds at most.
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 5000);
}

}  // namespace
}  // namespace tessaly::test
