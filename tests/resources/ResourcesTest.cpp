// The string table, our SVG reader and the icon set: every icon we ship is drawn completely (no
// SVG feature it uses is skipped), fades when disabled, and the icon folder and the table agree.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainterPath>

#include <cstdlib>
#include <set>

#include "resources/ResourceIcons.h"
#include "resources/StringTable.h"
#include "resources/SvgPicture.h"
#include "support/TestSupport.h"

namespace tessaly {
namespace {

// Share of pixels of `image` that are not fully transparent.
double coverage(const QImage& image) {
    // Counts any alpha above zero, so faint antialiased edges count as covered. An image without
    // pixels gives 0/0, which is not a number and fails the greater-than checks below.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 0;
    return double(n) / (image.width() * image.height());
}

// Covers both lookups: findString tells an absent number from a present one, while loadString
// turns absence into an empty string.
TEST(StringTable, FindsTextsByNumberAndNothingForAbsentNumbers) {
    struct Case {
        uint32_t id;
        const char* text;  // nullptr: absent
    } cases[] = {
        {7, "Quillmar Systems"},
        {57344, "Tessaly"},
        {1000, "Start/Pause conversion"},
        {1136, "Sound"},
        {sid::kParseIntRange, "Please enter an integer between %1 and %2."},
        {0, nullptr},
        {1, nullptr},
        {1112, nullptr},  // the player's hidden button has no tip
        {0xFFFFFFFF, nullptr},
    };
    // The found text is compared as UTF-8 bytes and again as a QString, so a wrong conversion in
    // loadString shows up separately. Placeholders such as %1 must come back unreplaced.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto found = findString(c.id);
        if (!c.text) {
            EXPECT_FALSE(found);
            EXPECT_TRUE(loadString(c.id).isEmpty());
        } else {
            ASSERT_TRUE(found);
            EXPECT_EQ(*found, c.text);
            EXPECT_EQ(loadString(c.id), QString::fromUtf8(c.text));
        }
    }
}

// Rejects a space at either end and two spaces in a row, anywhere in the table.
TEST(StringTable, NoTextIsEmptyAndNoneHasStrayWhitespace) {
    for (const StringEntry& e : stringTable()) {
        SCOPED_TRACE(e.id);
        EXPECT_FALSE(e.text.empty());
        EXPECT_NE(e.text.front(), ' ');
        EXPECT_NE(e.text.back(), ' ');
        EXPECT_EQ(e.text.find("  "), std::string_view::npos);
    }
}

TEST(SvgPicture, ReadsPathCommandsShapesAndTransforms) {
    // The bounds are worked out by hand. In the last case the rectangle spans x 10 to 12 and y 0
    // to 4; a quarter turn about (10, 0) sends (x, y) to (10 - y, x - 10), giving x 6 to 10 and y
    // 0 to 2. In the group case the inner scale applies before the outer move: 0 to 1 becomes 0 to
    // 3, then 5 to 8.
    struct Case {
        const char* body;
        QRectF expectedBounds;  // of the single shape, in user space after its transform
    } cases[] = {
        {R"~(<path d="M2 3h10v5H2z"/>)~", QRectF(2, 3, 10, 5)},
        {R"~(<path d="m2 3 10 0 0 5-10 0z"/>)~", QRectF(2, 3, 10, 5)},
        // A half circle by an arc with packed flags: from (2,10) to (22,10), radius 10, above.
        {R"~(<path d="M2 10A10 10 0 0122 10z"/>)~", QRectF(2, 0, 20, 10)},
        {R"~(<rect x="1" y="2" width="3" height="4" rx="1"/>)~", QRectF(1, 2, 3, 4)},
        {R"~(<circle cx="5" cy="5" r="2"/>)~", QRectF(3, 3, 4, 4)},
        {R"~(<polygon points="0,0 4,0 4,2"/>)~", QRectF(0, 0, 4, 2)},
        // The rightmost transform applies first: scale, then move.
        {R"~(<rect width="1" height="1" transform="translate(10 20) scale(2)"/>)~",
         QRectF(10, 20, 2, 2)},
        {R"~(<g transform="translate(5)"><rect width="1" height="1" transform="scale(3)"/></g>)~",
         QRectF(5, 0, 3, 3)},
        {R"~(<rect x="10" width="2" height="4" transform="rotate(90 10 0)"/>)~",
         QRectF(6, 0, 4, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The view box is 32 x 32, the same as the rendered size, so pixel coordinates equal user
        // units. The shapes name no fill and rely on SVG's default, opaque black.
        QByteArray svg =
            QByteArray(R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">)~") +
            c.body + "</svg>";
        SvgPicture picture = SvgPicture::fromData(svg);
        ASSERT_TRUE(picture.isValid());
        EXPECT_TRUE(picture.problems().isEmpty()) << picture.problems().join("; ").toStdString();
        // Rendered at 1 pixel per unit, the painted pixels lie inside the expected bounds and
        // reach near each of its edges.
        QImage image = picture.render(QSize(32, 32));
        // Starts as a null rectangle; uniting it with the first painted pixel gives just that
        // pixel, and it grows from there. The alpha limit leaves out the fainter half of
        // antialiased edges.
        QRect painted;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (qAlpha(image.pixel(x, y)) > 128)
                    painted |= QRect(x, y, 1, 1);
        QRectF e = c.expectedBounds;
        EXPECT_NEAR(painted.left(), e.left(), 1);
        EXPECT_NEAR(painted.top(), e.top(), 1);
        // QRect::right() is the last column inside, not the edge: columns 2 to 11 give 11, and
        // adding 1 gives the edge 12 = 2 + 10. The same holds for bottom().
        EXPECT_NEAR(painted.right() + 1, e.right(), 1);
        EXPECT_NEAR(painted.bottom() + 1, e.bottom(), 1);
    }
}

// The gradient runs across the upper half and the nested opacities apply to the lower half, so one
// picture serves both checks.
TEST(SvgPicture, GradientsFillAndOpacityMultiplies) {
    QByteArray svg = R"SVG(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">
      <defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="0">
        <stop offset="0" stop-color="#ff0000"/><stop offset="1" stop-color="#0000ff"/>
      </linearGradient></defs>
      <rect x="0" y="0" width="10" height="5" fill="url(#g)"/>
      <g opacity="0.5"><rect x="0" y="5" width="10" height="5" fill="#00ff00" fill-opacity="0.5"/></g>
    </svg>)SVG";
    SvgPicture picture = SvgPicture::fromData(svg);
    ASSERT_TRUE(picture.problems().isEmpty()) << picture.problems().join("; ").toStdString();
    QImage image = picture.render(QSize(100, 100)).convertToFormat(QImage::Format_ARGB32);
    // Ten units become 100 pixels, so row 20 lies in the upper rectangle. The centre of column 2
    // is 2.5% along the gradient, where red is about 249 and blue about 6; column 97 mirrors this.
    QColor left = image.pixelColor(2, 20), right = image.pixelColor(97, 20);
    EXPECT_GT(left.red(), 240);
    EXPECT_LT(left.blue(), 15);
    EXPECT_GT(right.blue(), 240);
    EXPECT_LT(right.red(), 15);
    // The group's opacity multiplies the fill's own: 0.5 x 0.5 x 255 = 63.75, so about 64. Row 80
    // is in the lower rectangle.
    EXPECT_NEAR(image.pixelColor(50, 80).alpha(), 64, 2);  // 0.5 x 0.5
}

// Each fault must be reported in problems(), since the icon test below relies on an empty list
// meaning that nothing was skipped.
TEST(SvgPicture, NamesWhatItCannotDraw) {
    struct Case {
        const char* svg;
        const char* problem;
    } cases[] = {
        {R"~(<svg xmlns="http://www.w3.org/2000/svg"><text>x</text></svg>)~", "element <text>"},
        {R"~(<svg xmlns="http://www.w3.org/2000/svg"><rect width="1" height="1" fill="url(#nope)"/></svg>)~",
         "missing paint server #nope"},
        {R"~(<svg xmlns="http://www.w3.org/2000/svg"><path d="M0 0 X 3"/></svg>)~", "path data"},
        {R"~(<svg xmlns="http://www.w3.org/2000/svg"><rect transform="spin(3)"/></svg>)~",
         "transform"},
        {R"~(<svg><rect></svg>)~", "not well-formed"},
        {R"~(<html/>)~", "root element"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.svg);
        SvgPicture picture = SvgPicture::fromData(c.svg);
        ASSERT_FALSE(picture.problems().isEmpty());
        // A substring match, so the rest of the message may be reworded and further problems may
        // stand beside the expected one.
        EXPECT_TRUE(picture.problems().join("; ").contains(QLatin1String(c.problem)))
            << picture.problems().join("; ").toStdString();
    }
}

TEST(ResourceIcons, EveryIconIsDrawnCompletelyAtEverySize) {
    for (const IconEntry& e : iconTable()) {
        SCOPED_TRACE(e.file);
        // The SVG is read directly as well as through resourceIcon, because a QIcon has no way to
        // report skipped elements.
        SvgPicture picture = SvgPicture::fromFile(resourceIconPath(e.id));
        ASSERT_TRUE(picture.isValid());
        EXPECT_TRUE(picture.problems().isEmpty()) << picture.problems().join("; ").toStdString();
        QIcon icon = resourceIcon(e.id);
        ASSERT_FALSE(icon.isNull());
        for (int size : {16, 24, 48}) {
            QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
            ASSERT_EQ(image.size(), QSize(size, size));
            // A drawing that comes out nearly blank fails here: at 16 x 16, more than 15% means at
            // least 39 of the 256 pixels.
            EXPECT_GT(coverage(image), 0.15) << size;
        }
        // Drawn for the pixel grid it is shown on: a 2x device pixel ratio gets twice the pixels.
        QPixmap sharp = icon.pixmap(QSize(16, 16), 2.0);
        EXPECT_EQ(sharp.size(), QSize(32, 32));
    }
}

TEST(ResourceIcons, DisabledModeIsTheNormalPictureAtThirtyPercent) {
    QIcon icon = resourceIcon(icon::kAdd);
    QImage normal = icon.pixmap(QSize(32, 32), 1.0, QIcon::Normal)
                        .toImage()
                        .convertToFormat(QImage::Format_ARGB32);
    QImage faded = icon.pixmap(QSize(32, 32), 1.0, QIcon::Disabled)
                       .toImage()
                       .convertToFormat(QImage::Format_ARGB32);
    int compared = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Only nearly opaque pixels are compared, which leaves out the background and faint
            // edges. A fully opaque pixel should fade to 255 x 0.3 = 76.5, and the tolerance of 2
            // covers rounding.
            int a = qAlpha(normal.pixel(x, y));
            if (a < 200)
                continue;
            EXPECT_NEAR(qAlpha(faded.pixel(x, y)), a * 0.3, 2) << x << "," << y;
            ++compared;
        }
    // Without this count, an empty normal picture would pass, since the loop would skip every
    // pixel.
    EXPECT_GT(compared, 100);
}

TEST(ResourceIcons, TheIconFolderAndTheTableAgree) {
    QDir dir(QString::fromStdString((test::sourceDir() / "resources" / "icons").string()));
    std::set<std::string> files;
    for (const QString& f : dir.entryList({QStringLiteral("*.svg")}, QDir::Files))
        files.insert(f.toStdString());
    // Comparing sets catches a file missing from the table as well as a table entry without its
    // file, whatever the order; a file listed twice in the table goes unnoticed.
    std::set<std::string> listed;
    for (const IconEntry& e : iconTable())
        listed.insert(e.file);
    EXPECT_EQ(files, listed);
    // An unknown number gives a null icon and an empty path, not a substitute picture.
    EXPECT_TRUE(resourceIcon(12345).isNull());
    EXPECT_TRUE(resourceIconPath(12345).isEmpty());
}

TEST(ResourceIcons, TheIdlePreviewFillsItsFrame) {
    QImage picture = renderResource(icon::kIdlePreview, QSize(320, 180));
    ASSERT_EQ(picture.size(), QSize(320, 180));
    // Of the 320 x 180 = 57600 pixels, fewer than 576 may be fully transparent, so the picture
    // leaves no visible bars at the sides.
    EXPECT_GT(coverage(picture), 0.99);
    EXPECT_TRUE(renderResource(12345, QSize(10, 10)).isNull());
}

// The user guide: every link inside it leads somewhere, it says how WMV files are made, and the
// build placed the same page next to the programs, where Help opens it.
TEST(UserGuide, LinksResolveAndTheCopyBesideTheProgramIsCurrent) {
    const std::string source =
        test::readFile((test::sourceDir() / "resources/help/tessaly.html").string());
    // An empty source stops the test here, before the searches below run on nothing.
    ASSERT_FALSE(source.empty());
    size_t links = 0;
    for (size_t at = source.find("href=\"#"); at != std::string::npos;
         at = source.find("href=\"#", at + 1)) {
        // Skips the 7 characters of the search text, href="#, to reach the id, which runs to the
        // closing quote.
        size_t start = at + 7, end = source.find('"', start);
        const std::string id = source.substr(start, end - start);
        // The quotes are part of the search, so a link to "view" is not satisfied by an element
        // whose id is "viewer".
        EXPECT_NE(source.find("id=\"" + id + "\""), std::string::npos) << id;
        ++links;
    }
    // Guards the loop above: if the links were written in another form, it would find none and
    // pass without checking anything.
    EXPECT_GE(links, 10u);
    for (const char* must : {"WMV2", "WMA2", "tessaly-cli", "Interlacing", "Borders", "Frame rate",
                             "Preferences", "<kbd>Space</kbd>", "<kbd>M</kbd>"})
        EXPECT_NE(source.find(must), std::string::npos) << must;
    const char* binary = std::getenv("TESSALY_BINARY_DIR");
    // The test needs this variable set by whoever runs it. The check is fatal because building a
    // std::string from a null pointer is undefined.
    ASSERT_NE(binary, nullptr);
    // Compares the whole contents, so a copy left over from an earlier page fails.
    EXPECT_EQ(test::readFile(std::string(binary) + "/bin/tessaly.html"), source);
}

}  // namespace
}  // namespace tessaly

int main(int argc, char** argv) {
    // QPixmap needs a QGuiApplication to exist, so it is created before the tests run and outlives
    // them. No test here opens a widget, so QApplication is not needed.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
