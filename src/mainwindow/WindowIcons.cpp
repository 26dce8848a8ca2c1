/*
 * Maps the window's icon numbers to standard pictures of the current Qt style and paints the idle
 * preview from one of them. Since the style supplies the pictures, their look follows the platform
 * and no image files are loaded here.
 */
#include "mainwindow/WindowIcons.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include "mainwindow/ControlIds.h"

namespace tessaly {

QIcon resourceIcon(int id) {
    QStyle* style = QApplication::style();
    // Different numbers may share a picture: the application icon and the start button both use
    // the play symbol, and the audio and video properties share the info view. An unlisted number
    // yields a null icon, which callers can test with isNull().
    switch (id) {
        case ids::kAppIcon: return style->standardIcon(QStyle::SP_MediaPlay);
        case ids::kIconAdd: return style->standardIcon(QStyle::SP_FileDialogNewFolder);
        case ids::kIconRemove: return style->standardIcon(QStyle::SP_TrashIcon);
        case ids::kIconMoveUp: return style->standardIcon(QStyle::SP_ArrowUp);
        case ids::kIconMoveDown: return style->standardIcon(QStyle::SP_ArrowDown);
        case ids::kIconStart: return style->standardIcon(QStyle::SP_MediaPlay);
        case ids::kIconStop: return style->standardIcon(QStyle::SP_MediaStop);
        case ids::kIconPause: return style->standardIcon(QStyle::SP_MediaPause);
        case ids::kIconPlay: return style->standardIcon(QStyle::SP_MediaSeekForward);
        case ids::kIconNotConverted: return style->standardIcon(QStyle::SP_FileIcon);
        case ids::kIconCompleted: return style->standardIcon(QStyle::SP_DialogApplyButton);
        case ids::kIconFailed: return style->standardIcon(QStyle::SP_MessageBoxCritical);
        case ids::kIconSelectCompleted: return style->standardIcon(QStyle::SP_DialogYesButton);
        case ids::kIconMoveToBottom: return style->standardIcon(QStyle::SP_MediaSkipForward);
        case ids::kIconMoveToTop: return style->standardIcon(QStyle::SP_MediaSkipBackward);
        case ids::kIconHelp: return style->standardIcon(QStyle::SP_DialogHelpButton);
        case ids::kIconPreferences: return style->standardIcon(QStyle::SP_FileDialogDetailedView);
        case ids::kIconOpenFolder: return style->standardIcon(QStyle::SP_DirOpenIcon);
        case ids::kIconSelectFolder: return style->standardIcon(QStyle::SP_DirIcon);
        case ids::kIconAudioProperties:
        case ids::kIconVideoProperties:
            return style->standardIcon(QStyle::SP_FileDialogInfoView);
        default: return {};
    }
}

QPixmap previewPicture(const QSize& size) {
    // At least 1 x 1, because QPainter cannot paint on a null pixmap, which is what an empty size
    // would give.
    QPixmap pixmap(size.expandedTo(QSize(1, 1)));
    pixmap.fill(QColor(0x20, 0x22, 0x26));
    QPainter painter(&pixmap);
    QIcon icon = resourceIcon(ids::kIconStart);
    // The symbol is a centred square, a third of the shorter edge: for 320 x 240 the side is 80
    // and the corner lies at (120, 80). Below 3 pixels the division gives 0 and only the
    // background remains.
    int side = std::min(size.width(), size.height()) / 3;
    if (side > 0)
        icon.paint(&painter, QRect((size.width() - side) / 2, (size.height() - side) / 2, side, side));
    return pixmap;
}

}  // namespace tessaly
