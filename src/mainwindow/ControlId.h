// Control ids: the number every control of a dialog carries, as its template gives it. The id
// names the control for the commands that address it and picks its tool tip from the string
// table (ToolTips.h); tests find controls by it.
//
// GUI thread only, like the widgets themselves.
#pragma once

#include <QWidget>

namespace tessaly {

// Gives `control` the id `id`: the dynamic property "controlId" (int), and the objectName
// "c<id>" when it has none.
void setControlId(QWidget* control, int id);

// The id of `control`, 0 when it has none.
int controlId(const QWidget* control);

// The first descendant of `root` (depth first, in child order) with id `id`, or nullptr.
QWidget* findControl(const QWidget* root, int id);

template <class T>
T* findControl(const QWidget* root, int id) {
    return qobject_cast<T*>(findControl(root, id));
}

}  // namespace tessaly
