// The main window's pictures by their resource numbers (ControlIds.h): the button icons, the
// row state icons and the preview box's idle picture.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace tessaly {

// The icon of a resource number; a null icon for an unknown number.
QIcon resourceIcon(int resourceId);
// The idle preview picture (bitmap 140) drawn at `size`.
QPixmap previewPicture(const QSize& size);

}  // namespace tessaly
