// The player window's resize rules, on plain rectangles.
#include <gtest/gtest.h>

#include "mainwindow/DialogUnits.h"
#include "player/PlayerLayout.h"

namespace tessaly {
namespace {

// The template at base units 8 x 16 (2 pixels per horizontal unit, 2 per vertical one).
PlayerControlRects templateRects(PlayerLayout* layout) {
    const DialogUnits u(8, 16);
    PlayerControlRects r;
    r.video = u.rect(7, 7, 334, 174);
    r.seekBar = u.rect(7, 182, 334, 23);
    r.hiddenLabel = u.rect(88, 234, 125, 10);
    r.positionLabel = u.rect(216, 234, 125, 10);
    for (int left : {7, 29, 51, 73, 95, 122, 144, 171, 193, 220, 247})
        r.row.push_back(u.rect(left, 210, 20, 16));
    r.row.push_back(u.rect(267, 211, 74, 13));
    layout->measure(u.size(348, 251), r);
    return r;
}

TEST(PlayerLayoutTest, TheTemplateSizeKeepsEveryControlWhereItWas) {
    PlayerLayout layout;
    const PlayerControlRects first = templateRects(&layout);
    const PlayerControlRects same = layout.arrange(QSize(696, 502), std::nullopt);
    EXPECT_EQ(same.video, first.video);
    EXPECT_EQ(same.seekBar, first.seekBar);
    EXPECT_EQ(same.positionLabel, first.positionLabel);
    EXPECT_EQ(same.row, first.row);
}

TEST(PlayerLayoutTest, ALargerWindowGrowsTheVideoAndSeekBarAndMovesTheRest) {
    PlayerLayout layout;
    const PlayerControlRects first = templateRects(&layout);
    const QSize big(1600, 1100);  // 904 wider, 598 taller than the template
    const PlayerControlRects r = layout.arrange(big, std::nullopt);

    // Video: same left and top, right and bottom margins kept.
    EXPECT_EQ(r.video.topLeft(), first.video.topLeft());
    EXPECT_EQ(r.video.width(), first.video.width() + 904);
    EXPECT_EQ(r.video.height(), first.video.height() + 598);
    // Seek bar: same left and height, as far from the bottom, wider by as much.
    EXPECT_EQ(r.seekBar.left(), first.seekBar.left());
    EXPECT_EQ(r.seekBar.height(), first.seekBar.height());
    EXPECT_EQ(r.seekBar.top(), first.seekBar.top() + 598);
    EXPECT_EQ(r.seekBar.width(), first.seekBar.width() + 904);
    // Labels keep their distance from the right and bottom edges.
    EXPECT_EQ(r.positionLabel.topLeft(), first.positionLabel.topLeft() + QPoint(904, 598));
    EXPECT_EQ(r.hiddenLabel.topLeft(), first.hiddenLabel.topLeft() + QPoint(904, 598));
    // The row moves as one block, centred, as far from the bottom.
    QRect block;
    for (const QRect& b : r.row)
        block = block.united(b);
    EXPECT_EQ(block.left(), (big.width() - block.width()) / 2);
    EXPECT_EQ(r.row[0].top(), first.row[0].top() + 598);
    for (size_t i = 1; i < r.row.size(); ++i)
        EXPECT_EQ(r.row[i].topLeft() - r.row[0].topLeft(),
                  first.row[i].topLeft() - first.row[0].topLeft());
}

TEST(PlayerLayoutTest, ASmallerWindowNeverShrinksOrLiftsTheControls) {
    PlayerLayout layout;
    const PlayerControlRects first = templateRects(&layout);
    const PlayerControlRects r = layout.arrange(QSize(300, 200), std::nullopt);
    EXPECT_EQ(r.video, first.video);
    EXPECT_EQ(r.seekBar, first.seekBar);
    EXPECT_EQ(r.positionLabel, first.positionLabel);
    EXPECT_EQ(r.row, first.row);
}

TEST(PlayerLayoutTest, APictureKeepsItsAspectCentredInTheRoom) {
    PlayerLayout layout;
    templateRects(&layout);
    const QSize client(1600, 1100);
    const QRect room = layout.videoRoom(client);
    for (QSize aspect : {QSize(16, 9), QSize(4, 3), QSize(1, 2), QSize(235, 100)}) {
        const QRect v = layout.arrange(client, aspect).video;
        EXPECT_TRUE(room.contains(v)) << aspect.width() << ":" << aspect.height();
        // As large as fits: touching the room on both sides in one direction.
        EXPECT_TRUE(v.width() == room.width() || v.height() == room.height());
        EXPECT_NEAR(double(v.width()) / v.height(), double(aspect.width()) / aspect.height(), 0.01);
        EXPECT_LE(std::abs((v.left() - room.left()) - (room.right() - v.right())), 1);
        EXPECT_LE(std::abs((v.top() - room.top()) - (room.bottom() - v.bottom())), 1);
    }
    EXPECT_EQ(PlayerLayout::fitAspect(room, QSize()), room);
}

}  // namespace
}  // namespace tessaly
