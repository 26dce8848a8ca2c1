/*
 * Keeps the margins measured from the first layout and, on each resize, shifts the controls by the
 * difference between their present place and the wanted one. measure() has to run first; until
 * then apply() does nothing. As apply() starts from the current geometry, a second call at the
 * same size moves nothing further.
 */
#include "mainwindow/WindowLayout.h"

#include <QWidget>

#include <algorithm>

namespace tessaly {

void WindowLayout::measure(QWidget* window, QWidget* list, QWidget* anchor) {
    (void)anchor;
    QRect client = window->rect();
    QRect l = list->geometry();
    listSize_ = l.size();
    leftMargin_ = l.left();
    // Left plus width is used for the edge because QRect::right() is one pixel less.
    rightMargin_ = client.width() - (l.left() + l.width());
    spaceBelow_ = client.height() - (l.top() + l.height());
    blockWidth_ = client.width() - 2 * leftMargin_;
    measured_ = true;
}

void WindowLayout::apply(QWidget* window, QWidget* list, QWidget* anchor) const {
    if (!measured_ || window->isMinimized())
        return;
    QRect client = window->rect();
    QRect old = list->geometry();
    const int oldRight = old.left() + old.width();
    const int oldBottom = old.top() + old.height();
    int width = std::max(listSize_.width(), client.width() - rightMargin_ - old.left());
    int height = std::max(listSize_.height(), client.height() - spaceBelow_ - old.top());
    list->resize(width, height);
    const int rightShift = old.left() + width - oldRight;
    const int bottomShift = old.top() + height - oldBottom;

    int h = std::max(leftMargin_, (client.width() - blockWidth_) / 2);
    // Read before the loop, which moves the anchor too. With a list 600 wide at left 10 in a
    // client 700 wide, the block measures 680; at 900 it belongs at (900 - 680) / 2 = 110, so dx
    // is 100.
    int dx = h - anchor->geometry().left();

    for (QObject* object : window->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        // Child windows such as dialogs have screen positions of their own and must not be
        // shifted.
        if (!child || child == list || child->isWindow())
            continue;
        QRect r = child->geometry();
        if (r.top() < oldBottom) {
            if (r.left() >= oldRight)
                child->move(r.left() + rightShift, r.top());
        } else {
            child->move(r.left() + dx, r.top() + bottomShift);
        }
    }
}

}  // namespace tessaly
