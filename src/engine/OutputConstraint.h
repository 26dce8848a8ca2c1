// The width and height steps that the current output format asks of the output frame, read from
// the settings. Kept out of the video geometry so that the geometry stays a pure function of its
// numbers and needs no settings.
#pragma once

#include "filters/VideoGeometry.h"
#include "model/ConverterSettings.h"

namespace tessaly {

// The constraint pair of the settings' current output format: DIVX-AVI and XVID-AVI use the
// "xvid" pair, X264-MKV the "x264" pair, WMV the "wmv" pair, AVI and MKV (and an unknown format
// index) the plain "Width Constraint" / "Height Constraint". Exponents above 4 are clamped.
SizeConstraint sizeConstraintFor(const ConverterSettings& s);

}  // namespace tessaly
