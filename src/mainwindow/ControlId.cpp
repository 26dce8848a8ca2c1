/*
 * Ids live on the widgets themselves as a dynamic property, so a lookup walks the current child
 * tree and there is no separate registry to keep in step.
 */
#include "mainwindow/ControlId.h"

#include <QVariant>

namespace tessaly {

namespace {
// The dynamic property that holds the id (windows may also set it directly).
constexpr const char* kProperty = "controlId";
}  // namespace

void setControlId(QWidget* control, int id) {
    if (!control)
        return;
    control->setProperty(kProperty, id);
    if (control->objectName().isEmpty())
        control->setObjectName(QStringLiteral("c%1").arg(id));
}

int controlId(const QWidget* control) {
    if (!control)
        return 0;
    // A missing property reads as an invalid QVariant, whose toInt() is 0, so searching for id 0
    // finds the first widget without an id.
    return control->property(kProperty).toInt();
}

QWidget* findControl(const QWidget* root, int id) {
    if (!root)
        return nullptr;
    for (QObject* child : root->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w)
            continue;
        if (controlId(w) == id)
            return w;
        if (QWidget* found = findControl(w, id))
            return found;
    }
    return nullptr;
}

}  // namespace tessaly
