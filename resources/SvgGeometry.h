// The geometry of SVG text: number lists, path data and transform lists, as SvgPicture reads
// them. Free functions without shared state; any thread.
#pragma once

#include <QPainterPath>
#include <QString>
#include <QTransform>

#include <vector>

namespace tessaly {

// The numbers of an attribute list ("1 2,3-4.5.5e1" is 1, 2, 3, -4.5, 0.5e1), up to the first
// text that is not a number.
std::vector<double> svgNumbers(const QString& text);

// Appends the path data of a "d" attribute (every command, arcs as cubic curves) to `path`.
// False at the first malformed command; what was read before it stays.
bool parseSvgPathData(const QString& d, QPainterPath& path);

// A transform list (matrix, translate, scale, rotate with or without a centre, skewX, skewY);
// the rightmost function applies first. `ok` turns false for anything else.
QTransform parseSvgTransform(const QString& text, bool* ok);

}  // namespace tessaly
