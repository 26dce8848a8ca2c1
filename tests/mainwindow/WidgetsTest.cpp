// The dialog widgets on real (offscreen) widgets: dialog units, the icon button's drawing
// (centred picture, pressed shift, faded when disabled, text never drawn, flat face) and tool
// tips from the string table.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSpinBox>
#include <QToolTip>

#include "mainwindow/ControlId.h"
#include "mainwindow/DialogUnits.h"
#include "mainwindow/HelpPage.h"
#include "mainwindow/IconButton.h"
#include "mainwindow/ToolTips.h"
#include "resources/ResourceIcons.h"
#include "resources/StringTable.h"

namespace tessaly {
namespace {

// Horizontal units are multiplied by the base width and divided by 4, vertical ones by the base
// height and divided by 8, each rounded to the nearest pixel. With base 7 x 15, 25 units give
// 43.75, so 44 across, and 46.875, so 47 down. The cases also pin a half (4 units down are 7.5, so
// 8) and negative input (-3 across is -5.25, so -5).
TEST(DialogUnits, ConvertsWithQuarterWidthAndEighthHeightRounded) {
    DialogUnits du(7, 15);
    struct Case {
        int units;
        int x;
        int y;
    } cases[] = {{0, 0, 0}, {4, 7, 8}, {25, 44, 47}, {20, 35, 38}, {-3, -5, -6}, {525, 919, 984}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        EXPECT_EQ(du.x(c.units), c.x);
        EXPECT_EQ(du.y(c.units), c.y);
    }
    // Position and size are converted separately: 7 gives 12.25, so 12; 135 gives 253.125, so 253;
    // the size 25 x 20 gives 44 x 38.
    EXPECT_EQ(du.rect(7, 135, 25, 20), QRect(12, 253, 44, 38));
}

// Fonts differ between machines, so the base sizes are checked against QFontMetrics and against
// each other, not against fixed pixel counts.
TEST(DialogUnits, MeasuresTheFontItIsGiven) {
    QFont small = QApplication::font();
    small.setPointSize(8);
    QFont large = small;
    large.setPointSize(16);
    DialogUnits a(small), b(large);
    EXPECT_GT(a.baseWidth(), 2);
    EXPECT_EQ(a.baseHeight(), QFontMetrics(small).height());
    EXPECT_GT(b.baseWidth(), a.baseWidth());
    EXPECT_GT(b.baseHeight(), a.baseHeight());
}

QPixmap solid(QSize size, QColor colour) {
    QPixmap p(size);
    p.fill(colour);
    return p;
}

QImage grab(QWidget& w) {
    // One fixed pixel format lets whole images be compared with == and pixels with qRgb values.
    return w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// A 41 x 30 button with a solid 16 x 16 icon: centred at ((41-16)/2, (30-16)/2) = (12, 7).
struct ButtonFixture {
    // Owns the button through Qt's parent link, so the raw pointer below is valid as long as the
    // fixture lives.
    QWidget parent;
    IconButton* button;
    explicit ButtonFixture(QColor colour = Qt::red) : button(new IconButton(&parent)) {
        button->setGeometry(0, 0, 41, 30);
        button->setIconSize(QSize(16, 16));
        button->setIcon(QIcon(solid(QSize(16, 16), colour)));
        // Without focus the style has no focus mark to draw, which would otherwise disturb the
        // compared pixels.
        button->setFocusPolicy(Qt::NoFocus);
        parent.resize(60, 40);
        parent.show();
    }
};

TEST(IconButton, DrawsTheIconCentredAtItsNaturalSize) {
    ButtonFixture f;
    QImage img = grab(*f.button);
    // Starts null and grows to the bounding box of all pure red pixels, so an icon that is
    // shifted, scaled or clipped changes the result.
    QRect red;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == qRgb(255, 0, 0))
                red |= QRect(x, y, 1, 1);
    EXPECT_EQ(red, QRect(12, 7, 16, 16));
}

TEST(IconButton, PressedShiftsTheIconOnePixelRightAndDown) {
    ButtonFixture f;
    // Sets only the pressed look; no click is emitted.
    f.button->setDown(true);
    QImage img = grab(*f.button);
    // Shifted by one, the icon covers x 13 to 28 and y 8 to 23. Its two opposite corners are
    // probed, then the old top left corner, which must have gone back to the face.
    EXPECT_EQ(img.pixel(13, 8), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(28, 23), qRgb(255, 0, 0));
    EXPECT_NE(img.pixel(12, 7), qRgb(255, 0, 0));
}

TEST(IconButton, DisabledShowsTheIconAtThirtyPercentOverTheFace) {
    struct Case {
        QColor icon;
    } cases[] = {{Qt::red}, {Qt::blue}, {QColor(20, 160, 60)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.icon.name().toStdString());
        ButtonFixture f(c.icon);
        f.button->setEnabled(false);
        QImage faded = grab(*f.button);
        // The button stays disabled while its icon is removed, so this second grab gives the exact
        // background that the faded icon was blended over.
        f.button->setIcon(QIcon());
        QImage face = grab(*f.button);
        // Every pixel under the icon is 0.3 icon + 0.7 face.
        for (int y = 7; y < 23; y += 3)
            for (int x = 12; x < 28; x += 3) {
                QColor under = face.pixelColor(x, y), got = faded.pixelColor(x, y);
                // For a red icon over a face whose red is 200, the expected value is 0.3 * 255 +
                // 0.7 * 200 = 216.5; the tolerance of 2 absorbs rounding in the blend.
                EXPECT_NEAR(got.red(), 0.3 * c.icon.red() + 0.7 * under.red(), 2) << x << "," << y;
                EXPECT_NEAR(got.green(), 0.3 * c.icon.green() + 0.7 * under.green(), 2);
                EXPECT_NEAR(got.blue(), 0.3 * c.icon.blue() + 0.7 * under.blue(), 2);
            }
    }
}

TEST(IconButton, OurOwnIconFadesWhenDisabled) {
    QWidget parent;
    auto* button = new IconButton(icon::kStart, QSize(24, 24), &parent);
    button->setGeometry(0, 0, 40, 36);
    parent.show();
    QImage enabled = grab(*button);
    button->setEnabled(false);
    QImage disabled = grab(*button);
    button->setIcon(QIcon());
    QImage face = grab(*button);
    // The icon's green is strong when enabled and weak (but present) when disabled.
    auto greenExcess = [](const QImage& img, const QImage& base) {
        long sum = 0;
        // The 24 x 24 icon starts at ((40-24)/2, (36-24)/2) = (8, 6), so this 20 x 20 area lies
        // inside it, two pixels from each edge.
        for (int y = 8; y < 28; ++y)
            for (int x = 10; x < 30; ++x) {
                QColor a = img.pixelColor(x, y), b = base.pixelColor(x, y);
                // The distance from the bare face is summed over all three channels, so the
                // measure works whatever colours the icon has.
                sum += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                       std::abs(a.blue() - b.blue());
            }
        return sum;
    };
    long strong = greenExcess(enabled, face), weak = greenExcess(disabled, face);
    EXPECT_GT(weak, 0);
    // Blending at 30 percent leaves 0.3 of each pixel's distance from the face, so the ratio of
    // the sums shows the opacity without knowing the picture.
    EXPECT_NEAR(double(weak) / double(strong), 0.3, 0.06);
}

TEST(IconButton, NeverDrawsItsTextAndUsesTheBitmapWithoutAnIcon) {
    QWidget parent;
    auto* plain = new IconButton(&parent);
    auto* named = new IconButton(&parent);
    named->setText(QStringLiteral("Add..."));
    plain->setGeometry(0, 0, 60, 30);
    named->setGeometry(0, 40, 60, 30);
    plain->setFocusPolicy(Qt::NoFocus);
    named->setFocusPolicy(Qt::NoFocus);
    parent.resize(80, 80);
    parent.show();
    // The two buttons differ only in their text and position, so equal images prove that the text
    // leaves no trace.
    EXPECT_EQ(grab(*plain), grab(*named));

    named->setBitmap(solid(QSize(10, 6), Qt::blue));
    QImage img = grab(*named);
    EXPECT_EQ(img.pixel(25, 12), qRgb(0, 0, 255));  // (60-10)/2 = 25, (30-6)/2 = 12
    // The bitmap covers x 25 to 34 and y 12 to 17: this is its last pixel, and x = 35 is the first
    // one outside.
    EXPECT_EQ(img.pixel(34, 17), qRgb(0, 0, 255));
    EXPECT_NE(img.pixel(35, 17), qRgb(0, 0, 255));
}

TEST(IconButton, AFlatButtonIsFilledWithTheButtonColour) {
    ButtonFixture f;
    f.button->setFlat(true);
    QPalette pal = f.button->palette();
    pal.setColor(QPalette::Button, QColor(10, 200, 30));
    f.button->setPalette(pal);
    QImage img = grab(*f.button);
    // The first and last pixels of the 41 x 30 button show that the fill reaches the edges; (20,
    // 15) lies inside the icon, which is still drawn on top.
    EXPECT_EQ(img.pixel(0, 0), qRgb(10, 200, 30));
    EXPECT_EQ(img.pixel(40, 29), qRgb(10, 200, 30));
    EXPECT_EQ(img.pixel(20, 15), qRgb(255, 0, 0));
}

// A dialog with controls of every kind the program gives ids to.
struct TipDialog {
    // Must stay the first member: the controls below are initialised in declaration order and take
    // it as their parent.
    QWidget dialog;
    QWidget* add = new QPushButton(QStringLiteral("Add"), &dialog);
    QComboBox* aspect = new QComboBox(&dialog);
    QSpinBox* bitrate = new QSpinBox(&dialog);
    QLabel* label = new QLabel(QStringLiteral("Video Encoder"), &dialog);
    QWidget* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    QWidget* plain = new QPushButton(QStringLiteral("x"), &dialog);
    TipDialog() {
        setControlId(add, 1026);
        setControlId(aspect, 1022);
        setControlId(bitrate, 1055);
        setControlId(label, 1056);  // shares its number with a Preferences control
        setControlId(ok, 1);
        add->setGeometry(10, 10, 80, 30);
        aspect->setGeometry(10, 50, 120, 30);
        bitrate->setGeometry(10, 90, 120, 30);
        label->setGeometry(10, 130, 120, 20);
        ok->setGeometry(150, 10, 80, 30);
        plain->setGeometry(150, 50, 80, 30);
        dialog.resize(260, 170);
        dialog.show();
        ToolTips::enable(&dialog);
    }
};

TEST(ToolTips, AControlShowsTheStringOfItsId) {
    TipDialog d;
    ToolTips* tips = ToolTips::of(&d.dialog);
    ASSERT_NE(tips, nullptr);
    // Enabling a second time returns the existing object.
    EXPECT_EQ(ToolTips::enable(&d.dialog), tips);
    // The pointer rests on the spin box's inner line edit, which was given no id itself, so its
    // tip has to come from the spin box around it.
    QWidget* bitrateEdit = d.bitrate->findChild<QLineEdit*>();
    ASSERT_NE(bitrateEdit, nullptr);
    struct Case {
        QWidget* widget;
        QString tip;
    } cases[] = {
        {d.add, QStringLiteral("Add files")},
        {d.aspect, QStringLiteral("Input file aspect ratio")},
        {bitrateEdit, QStringLiteral("Maximum allowed X264-MKV file bitrate")},
        {d.label, QString()},
        {d.ok, QString()},     // no string 1
        {d.plain, QString()},  // no id
        {&d.dialog, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widget->objectName().toStdString());
        EXPECT_EQ(tips->tipFor(c.widget), c.tip);
    }
}

// Hovers `w` the way the platform asks for a tip and returns the tip shown, "" for none.
QString hover(QWidget* w) {
    // A tip fades out over a moment: wait until the last one is gone.
    QToolTip::hideText();
    // The wait is bounded: a tip that never goes away fails the check below instead of hanging the
    // test.
    QDeadlineTimer deadline(5000);
    while (QToolTip::isVisible() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(QToolTip::isVisible());
    QPoint pos = w->rect().center();
    // The event is built and sent directly, so no real pointer or hover delay is involved and the
    // result can be read as soon as sendEvent returns.
    QHelpEvent event(QEvent::ToolTip, pos, w->mapToGlobal(pos));
    QApplication::sendEvent(w, &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

TEST(ToolTips, HoveringShowsTheTipAndNothingWhereThereIsNone) {
    TipDialog d;
    EXPECT_EQ(hover(d.add), QStringLiteral("Add files"));
    EXPECT_EQ(hover(d.aspect), QStringLiteral("Input file aspect ratio"));
    EXPECT_EQ(hover(d.label), QString());
    EXPECT_EQ(hover(d.ok), QString());
    // Controls added after the tips were switched on explain themselves too.
    auto* later = new QPushButton(QStringLiteral("Stop"), &d.dialog);
    setControlId(later, 1002);
    later->setGeometry(150, 90, 80, 30);
    later->show();
    EXPECT_EQ(hover(later), QStringLiteral("Stop conversion"));
}

TEST(ToolTips, ADialogMayChooseTheStringPerControl) {
    TipDialog d;
    bool muted = false;
    auto* mute = new QPushButton(&d.dialog);
    setControlId(mute, 1110);
    mute->setGeometry(150, 130, 40, 30);
    mute->show();
    // The source maps a control's id to a string id, and 0 means no tip. It captures muted by
    // reference, so flipping the flag changes the next tip without setting the source again: 1110
    // first passes through as its own string, "Mute", then becomes kSoundTip, "Sound".
    ToolTips::of(&d.dialog)->setSource([&muted](const QWidget*, int id) -> uint32_t {
        if (id == 1110 && muted)
            return sid::kSoundTip;
        if (id == 1026)
            return 0;
        return uint32_t(id);
    });
    EXPECT_EQ(hover(mute), QStringLiteral("Mute"));
    muted = true;
    EXPECT_EQ(hover(mute), QStringLiteral("Sound"));
    EXPECT_EQ(hover(d.add), QString());
}

TEST(ControlId, FindsControlsByIdAtAnyDepth) {
    QWidget root;
    auto* group = new QWidget(&root);
    auto* inner = new QComboBox(group);
    setControlId(inner, 1077);
    EXPECT_EQ(controlId(inner), 1077);
    // A widget that was never given an id reports 0.
    EXPECT_EQ(controlId(group), 0);
    EXPECT_EQ(findControl(&root, 1077), inner);
    EXPECT_EQ(findControl<QComboBox>(&root, 1077), inner);
    // The typed form also checks the class: the id exists, but on a combo box, so asking for a
    // label gives null.
    EXPECT_EQ(findControl<QLabel>(&root, 1077), nullptr);
    EXPECT_EQ(findControl(&root, 1078), nullptr);
    // The id also shows in the object name, as "c" followed by the number.
    EXPECT_EQ(inner->objectName(), QStringLiteral("c1077"));
}

// Only what follows the last dot of the file name is replaced: "tessaly.bin.old" keeps ".bin", and
// the dots in "tessaly-2.4" and "a.b" are left alone because they belong to directories.
TEST(HelpPage, TheGuideBesideTheProgramReplacesOnlyTheFileNamesExtension) {
    struct Case {
        const char* program;
        const char* guide;
    } cases[] = {
        {"/usr/bin/tessaly", "/usr/bin/tessaly.html"},
        {"/opt/tessaly-2.4/bin/tessaly", "/opt/tessaly-2.4/bin/tessaly.html"},
        {"/home/a.b/tessaly.exe", "/home/a.b/tessaly.html"},
        {"/x/tessaly.bin.old", "/x/tessaly.bin.html"},
        {"tessaly", "tessaly.html"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(helpPathBesideProgram(QString::fromUtf8(c.program)), QString::fromUtf8(c.guide));
    }
}

}  // namespace
}  // namespace tessaly

int main(int argc, char** argv) {
    // Widgets need a living QApplication, so it is created before any test runs and outlives them
    // all. It also takes the options Qt knows out of argc and argv before GoogleTest reads them.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
