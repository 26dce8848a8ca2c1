#include "filters/VideoGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace tessaly {

namespace {

// The target shapes, as the doubles the aspect and border classes compare against.
constexpr double kFourThirds = 1.3333333333333333;
constexpr double kSixteenNinths = 1.7777777777777777;
constexpr double kWide185 = 1.85;
constexpr double kWide235 = 2.35;
constexpr double kWide239 = 2.39;

// The golden ratio minus one: how strongly the warp bends.
constexpr double kGolden = 0.6180339887498949;

constexpr uint32_t kMaxExponent = 4;
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kWeightOne = 256;

uint32_t clampExponent(uint32_t e) {
    return std::min(e, kMaxExponent);
}

int64_t magnitude(int32_t v) {
    return v < 0 ? -int64_t(v) : int64_t(v);
}

// Bytes of one padded RGB row.
uint64_t strideOf(int64_t width, uint16_t bitCount) {
    return ((uint64_t(width) * bitCount + 31) / 32) * 4;
}

// An output dimension: saturated into int32, rounded to the step, never rounded down to nothing.
int32_t roundDimension(int64_t value, uint32_t exponent) {
    int32_t v = int32_t(std::min(value, kInt32Max));
    int32_t r = RoundToConstraint(v, exponent);
    if (v > 0 && r <= 0)
        r = int32_t(1) << clampExponent(exponent);
    return r;
}

// floor(v + 0.5) == n, without converting a possibly huge double to an integer.
bool roundsTo(double v, double n) {
    return std::floor(v + 0.5) == n;
}

double pixelAspectFor(const GeometryInput& in, AspectMode mode, double frameRatio) {
    double pa = 1.0;
    switch (mode) {
        case AspectMode::SquarePixel:
            pa = 1.0;
            break;
        case AspectMode::Picture4x3:
            pa = kFourThirds / frameRatio;
            break;
        case AspectMode::Picture16x9:
            pa = kSixteenNinths / frameRatio;
            break;
        case AspectMode::FromStream:
        default: {
            // Top-down bitmaps state a negative height, and a VIDEOINFOHEADER carries its frame
            // size as the aspect: the magnitudes give the shape.
            double ax = std::fabs(double(in.pictureAspectX));
            double ay = std::fabs(double(in.pictureAspectY));
            if (ax > 0 && ay > 0)
                pa = (ax / ay) / frameRatio;
            break;
        }
    }
    return std::isfinite(pa) && pa > 0 ? pa : 1.0;
}

bool deinterlaceFor(const GeometryInput& in, InterlaceMode mode) {
    switch (mode) {
        case InterlaceMode::No:
            return false;
        case InterlaceMode::Yes:
            return true;
        case InterlaceMode::FromStream:
        default:
            return in.interlaced;
    }
}

Rect intersect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    return r.isEmpty() ? Rect{} : r;
}

// The picture of the chosen target shape, centred in the frame with equal borders on both
// sides, and the crop inside it trimmed by two pixels on every side (the trim keeps the soft
// edge between border and picture out of the output).
void shapeCrop(int64_t w, int64_t h, double targetAspect, double pixelAspect, Rect& picture,
               Rect& crop) {
    double shape = targetAspect / pixelAspect;  // the target in stored pixels
    int64_t x0 = w;
    int64_t y0 = 0;
    double rows = std::floor(double(w) / shape);
    if (rows > double(h)) {
        double columns = std::floor(double(h) * shape);
        x0 = int64_t(std::clamp(columns, 0.0, double(w)));
        y0 = h;
    } else {
        y0 = int64_t(std::max(rows, 0.0));
    }
    picture = Rect{0, 0, int32_t(x0), int32_t(y0)};

    int64_t x = x0;
    int64_t y = y0;
    if (x > 1 && (w - x) % 2 == 1)
        --x;
    if (y > 1 && (h - y) % 2 == 1)
        --y;
    int64_t dx = (w - x) / 2;
    int64_t dy = (h - y) / 2;
    crop = Rect{int32_t(dx + 2), int32_t(dy + 2), int32_t(dx + x - 2), int32_t(dy + y - 2)};
}

double targetAspectFor(BorderMode mode, double frameRatio) {
    switch (mode) {
        case BorderMode::Picture4x3:
            return kFourThirds;
        case BorderMode::Picture16x9:
            return kSixteenNinths;
        case BorderMode::Picture185:
            return kWide185;
        case BorderMode::Picture235:
            return kWide235;
        case BorderMode::Picture239:
            return kWide239;
        default:
            return frameRatio;
    }
}

BorderMode validBorderMode(BorderMode mode) {
    return uint32_t(mode) <= uint32_t(BorderMode::Picture239) ? mode : BorderMode::Automatic;
}

// One tap: position `pos` in input pixels (already shifted by the crop's origin), neighbours
// clamped into [first, last]; the weights come from the unclamped position.
SampleTap makeTap(double pos, int32_t first, int32_t last, int64_t unitBytes) {
    double whole = std::floor(pos);
    auto f = int32_t((pos - whole) * kWeightOne);
    f = std::clamp(f, 0, kWeightOne - 1);
    // pos lies within [first - 0.5, last + 0.5] when the warp stays in [0, 1]; the clamp below
    // holds the offsets inside the crop whatever the arithmetic did.
    double k = std::clamp(whole, double(first) - 1.0, double(last));
    auto k0 = int64_t(k);
    int64_t i0 = std::clamp<int64_t>(k0, first, last);
    int64_t i1 = std::clamp<int64_t>(k0 + 1, first, last);
    return SampleTap{int32_t(i0 * unitBytes), kWeightOne - f, int32_t(i1 * unitBytes), f};
}

AspectCategory aspectCategoryFor(double displayAspect, double pixelAspect) {
    // The 4:3 test comes first: square-pixel 640 x 480 reads as a 4:3 picture.
    if (roundsTo(displayAspect * 100, 133))
        return AspectCategory::Picture4x3;
    if (roundsTo(displayAspect * 100, 178))
        return AspectCategory::Picture16x9;
    if (roundsTo(pixelAspect * 100, 100))
        return AspectCategory::SquarePixel;
    return AspectCategory::Other;
}

BorderCategory borderCategoryFor(double pictureAspect, double pixelAspect, int32_t pictureHeight) {
    // Within two rows of the picture's height, measured in aspect units.
    double tolerance = 2 * pixelAspect / pictureHeight;
    struct Shape {
        double aspect;
        BorderCategory category;
    };
    static constexpr Shape kShapes[] = {
        {kFourThirds, BorderCategory::Picture4x3}, {kSixteenNinths, BorderCategory::Picture16x9},
        {kWide185, BorderCategory::Picture185},    {kWide235, BorderCategory::Picture235},
        {kWide239, BorderCategory::Picture239},
    };
    for (const auto& s : kShapes) {
        if (std::fabs(pictureAspect - s.aspect) < tolerance)
            return s.category;
    }
    return BorderCategory::Other;
}

}  // namespace

int32_t RoundToConstraint(int32_t value, uint32_t exponent) {
    int64_t m = int64_t(1) << clampExponent(exponent);
    int64_t r = (int64_t(value) + m / 2) & ~(m - 1);
    if (r > kInt32Max)
        r -= m;
    return int32_t(r);
}

FrameSize ComputeOutputSize(uint32_t resolution, int32_t width, int32_t height, SizeConstraint c) {
    int64_t w = magnitude(width);
    int64_t h = magnitude(height);
    int64_t outW = 0;
    int64_t outH = 0;
    switch (OutputResolution(resolution)) {
        case OutputResolution::P480:
            outW = 852;  // not 854: the frame the encoders have always been given
            outH = 480;
            break;
        case OutputResolution::P576:
            outW = 1024;
            outH = 576;
            break;
        case OutputResolution::P720:
            outW = 1280;
            outH = 720;
            break;
        case OutputResolution::P1080:
            outW = 1920;
            outH = 1080;
            break;
        case OutputResolution::Auto:
        default:
            // The smallest 16:9 frame that holds the input: never scaled down.
            outW = (16 * h) / 9;
            outH = h;
            if (outW < w) {
                outW = w;
                outH = (9 * w) / 16;
            }
            break;
    }
    return FrameSize{roundDimension(outW, c.widthExponent), roundDimension(outH, c.heightExponent)};
}

FrameSize ComputeOutputSizeForType(uint32_t resolution, const MediaType* type, SizeConstraint c) {
    auto bmi = FormatBitmapHeader(type);
    if (!bmi)
        return FrameSize{};
    return ComputeOutputSize(resolution, bmi->width, bmi->height, c);
}

uint32_t ScaleBitrate(uint32_t resolution, int32_t width, int32_t height, uint32_t bitrate,
                      SizeConstraint c) {
    uint64_t inPixels = uint64_t(magnitude(width)) * uint64_t(magnitude(height));
    if (inPixels == 0)
        return bitrate;
    FrameSize out = ComputeOutputSize(resolution, width, height, c);
    unsigned __int128 product =
        (unsigned __int128)(uint64_t(out.width) * uint64_t(out.height)) * bitrate;
    unsigned __int128 scaled = product / inPixels;
    return scaled > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                         : uint32_t(scaled);
}

GeometryInput geometryInputForType(const MediaType* type) {
    GeometryInput in;
    auto bmi = FormatBitmapHeader(type);
    if (!bmi)
        return in;
    in.width = bmi->width;
    in.height = bmi->height;
    in.bitCount = bmi->bitCount;
    in.pictureAspectX = FormatPictureAspectX(type);
    in.pictureAspectY = FormatPictureAspectY(type);
    in.interlaced = FormatIsInterlaced(type) != 0;
    return in;
}

double WarpPosition(double t, double k) {
    t = std::clamp(t, 0.0, 1.0);
    // k == 1 is a plain scale; answering t itself keeps its taps exact.
    if (k == 1.0 || !(k > 0) || !std::isfinite(k))
        return t;
    constexpr double g = kGolden;
    double e = 2 * (t - 0.5);
    double s = 1;
    if (e < 0) {
        s = -1;
        e = -e;
    }
    double p = 0;
    if (k < 1) {
        // u is the root in [0, 1] of e = u + c u (1 - u). Written as 2e / (b + sqrt(b^2 - 4ce)),
        // which is the same root but stays exact as c approaches 0 (k near 0.5, where u = e).
        double c = g * (2 * k - 1);
        double b = 1 + c;
        double u = 2 * e / (b + std::sqrt(std::max(b * b - 4 * c * e, 0.0)));
        p = (g + 1) * u - g * u * u;
    } else {
        // u is the root in [0, 1] of e = u + g u (1 - u).
        double u =
            (g / 2 - 0.5 * std::sqrt(std::max(2 * g - 4 * e * g + g * g + 1, 0.0)) + 0.5) / g;
        p = (k * u + g * (2 - k) * u * (1 - u)) / k;
    }
    return std::clamp((1 + s * p) / 2, 0.0, 1.0);
}

GeometryStatus VideoGeometry::status() const {
    GeometryStatus s;
    s.deinterlace = deinterlace;
    s.pixelAspect = pixelAspect;
    s.displayAspect = displayAspect;
    s.aspectCategory = aspectCategory;
    s.picture = picture;
    s.frame = frame;
    s.pictureAspect = pictureAspect;
    s.borderCategory = borderCategory;
    s.outWidth = outWidth;
    s.outHeight = outHeight;
    return s;
}

GeometryError BuildGeometry(const GeometryInput& input, const GeometryOptions& options,
                            SizeConstraint c, VideoGeometry& geometry) {
    geometry = VideoGeometry{};
    int64_t w = magnitude(input.width);
    int64_t h = magnitude(input.height);
    if (w == 0 || h == 0 || input.bitCount != 24)
        return GeometryError::UnusableInput;
    uint64_t inStride = strideOf(w, input.bitCount);
    // Every tap offset (and the sum of a row and a column offset) lies below the image size,
    // which must therefore fit the taps' signed 32-bit offsets.
    if (inStride * uint64_t(h) > uint64_t(kInt32Max))
        return GeometryError::UnusableInput;

    FrameSize out = options.outputSize
                        ? *options.outputSize
                        : ComputeOutputSize(options.resolution, int32_t(w), int32_t(h), c);
    if (out.width <= 0 || out.height <= 0)
        return GeometryError::UnusableInput;
    uint64_t outStride = strideOf(out.width, input.bitCount);
    if (outStride * uint64_t(out.height) > std::numeric_limits<uint32_t>::max()) {
        return GeometryError::UnusableInput;
    }

    VideoGeometry g;
    g.inWidth = int32_t(w);
    g.inHeight = int32_t(h);
    g.bitCount = input.bitCount;
    g.inStride = uint32_t(inStride);
    g.inImageSize = uint32_t(inStride * uint64_t(h));
    g.outWidth = out.width;
    g.outHeight = out.height;
    g.outStride = uint32_t(outStride);
    g.outImageSize = uint32_t(outStride * uint64_t(out.height));

    double frameRatio = double(w) / double(h);
    g.pixelAspect = pixelAspectFor(input, options.aspectMode, frameRatio);
    g.displayAspect = frameRatio * g.pixelAspect;
    g.deinterlace = deinterlaceFor(input, options.interlaceMode);

    g.frame = Rect{0, 0, int32_t(w), int32_t(h)};
    BorderMode border = validBorderMode(options.borderMode);
    if (border == BorderMode::Automatic && options.detected) {
        g.crop = intersect(g.frame, *options.detected);
        g.picture = g.crop;
    } else if (border == BorderMode::None) {
        g.crop = g.frame;
        g.picture = g.frame;
    } else {
        shapeCrop(w, h, targetAspectFor(border, frameRatio), g.pixelAspect, g.picture, g.crop);
    }
    if (g.crop.isEmpty()) {
        // Nothing left to sample (a rectangle outside the frame, a frame too small for the
        // trim): use the whole frame rather than divide by an empty crop.
        g.crop = g.frame;
        g.picture = g.frame;
    }

    g.aspectCategory = aspectCategoryFor(g.displayAspect, g.pixelAspect);
    if (g.picture == g.frame) {
        g.borderCategory = BorderCategory::None;
        g.pictureAspect = 1.0;
    } else {
        g.pictureAspect = double(g.picture.width()) / double(g.picture.height()) * g.pixelAspect;
        g.borderCategory = borderCategoryFor(g.pictureAspect, g.pixelAspect, g.picture.height());
    }

    // Warp factors: the mean of the output's and the source picture's shape, relative to each.
    double cw = g.crop.width();
    double ch = g.crop.height();
    double sourceArea = double(out.height) * cw * g.pixelAspect;
    double outputArea = double(out.width) * ch;
    double mean = (sourceArea + outputArea) / 2;
    g.kx = mean / outputArea;
    g.ky = mean / sourceArea;

    try {
        g.rowTaps.resize(size_t(out.height));
        g.columnTaps.resize(size_t(out.width));
        if (g.deinterlace)
            g.deinterlaceBuffer.resize(g.inImageSize);
    } catch (const std::bad_alloc&) {
        return GeometryError::OutOfMemory;
    }

    for (int32_t r = 0; r < out.height; ++r) {
        double y = WarpPosition((r + 0.5) / out.height, g.ky) * ch - 0.5 + g.crop.top;
        g.rowTaps[size_t(r)] = makeTap(y, g.crop.top, g.crop.bottom - 1, g.inStride);
    }
    for (int32_t col = 0; col < out.width; ++col) {
        double x = WarpPosition((col + 0.5) / out.width, g.kx) * cw - 0.5 + g.crop.left;
        g.columnTaps[size_t(col)] = makeTap(x, g.crop.left, g.crop.right - 1, 3);
    }

    geometry = std::move(g);
    return GeometryError::None;
}

bool buildPixelTaps(VideoGeometry& geometry) {
    geometry.pixelTaps.reset();
    size_t rows = geometry.rowTaps.size();
    size_t columns = geometry.columnTaps.size();
    if (rows == 0 || columns == 0 || rows != size_t(geometry.outHeight) ||
        columns != size_t(geometry.outWidth)) {
        return false;
    }
    if (columns > std::numeric_limits<size_t>::max() / sizeof(PixelTaps) / rows)
        return false;
    std::unique_ptr<PixelTaps[]> table(new (std::nothrow) PixelTaps[rows * columns]);
    if (!table)
        return false;
    PixelTaps* p = table.get();
    for (const SampleTap& row : geometry.rowTaps) {
        for (const SampleTap& column : geometry.columnTaps)
            *p++ = combineTaps(row, column);
    }
    geometry.pixelTaps = std::move(table);
    return true;
}

}  // namespace tessaly
