// Video geometry: the arithmetic behind the VideoProcessor filter. It decides the output frame
// size from the chosen output resolution and the width/height step constraints, the pixel aspect
// of the input, whether to deinterlace, which rectangle of the input is kept (black borders cut
// away), and how every output pixel is sampled from that rectangle: a non-linear edge stretch that
// keeps the centre of the picture close to its true proportions while the whole rectangle fills
// the output frame. It also classifies the aspect and the borders for the status display, and
// scales a bitrate to the output size for the conversion plan.
//
// Pictures are bottom-up 24-bit RGB (blue, green, red), rows padded to four bytes. Rectangles are
// left, top, right, bottom in input pixels, right and bottom exclusive.
//
// Everything here is a pure function of its arguments and may be called from any thread. The
// floating-point work is done once per stream by BuildGeometry; the per-frame code only reads the
// finished integer tables (byte offsets and 8-bit weights).
//
// Choices where the rules leave the outcome open (tested in tests/filters):
//  - Negative dimensions (top-down bitmaps, a negative biHeight) are taken by their magnitude, in
//    the output size as in the geometry, and so are negative picture aspect values.
//  - Step exponents above 4 ("mod-16") are clamped to 4.
//  - A positive output dimension never rounds to zero: a frame smaller than half a step gets one
//    step (8 pixels at "mod-8") instead of an empty frame.
//  - ScaleBitrate with an input of zero pixels returns the bitrate unchanged; a result above the
//    32-bit range saturates at 0xFFFFFFFF instead of wrapping.
//  - Aspect mode 0 with a zero picture aspect X or Y (a VIDEOINFOHEADER2 that states none) falls
//    back to square pixels, as does any pixel aspect that is not a finite positive number.
//  - An empty or inverted crop (a detected rectangle outside the frame or inverted, a frame of
//    four pixels or less in one dimension with the two-pixel trim) falls back to the whole frame;
//    the picture is then reported as the whole frame too (border category 1).
//  - No tap ever addresses a row outside [crop.top, crop.bottom - 1] or a column outside
//    [crop.left, crop.right - 1], and the crop always lies inside the frame.
//  - Inputs that cannot be sampled safely are refused (GeometryError::UnusableInput): a width or
//    height of 0, a bit count other than 24, or a frame whose byte offsets would not fit the
//    taps' signed 32-bit offsets. Tables that cannot be allocated give GeometryError::OutOfMemory;
//    only the optional pixel table may be absent in a finished geometry.
//  - The picture aspect is 1.0 whenever the picture is the whole frame, so a status never carries
//    a value left over from an earlier stream.
//  - Option values outside their ranges (refused by the filter's setters) are read as 0
//    ("automatic"), as resolutions above 4 are read as Auto.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "filters/MediaTypeAccessors.h"
#include "mediakit/MediaType.h"
#include "model/OutputFormat.h"
#include "platform/Rect.h"

namespace tessaly {

// ---- Output size -----------------------------------------------------------------------------

// Step exponents of the output dimensions: each is rounded to a multiple of 2^exponent
// (0..4: "mod-1", "mod-2", "mod-4", "mod-8", "mod-16").
struct SizeConstraint {
    uint32_t widthExponent = 3;
    uint32_t heightExponent = 3;
};

struct FrameSize {
    int32_t width = 0;
    int32_t height = 0;
    friend constexpr bool operator==(const FrameSize&, const FrameSize&) = default;
};

// Rounds to the nearest multiple of m = 2^exponent, a half step rounding up:
// (value + m/2) & ~(m - 1). Exponents above 4 count as 4. A result that would leave the int32
// range is stepped back to the largest multiple inside it.
int32_t RoundToConstraint(int32_t value, uint32_t exponent);

// The output frame of an input of width x height at `resolution` (an OutputResolution index):
// 1 -> 852x480, 2 -> 1024x576, 3 -> 1280x720, 4 -> 1920x1080; 0 and anything above 4 ("Auto
// 16:9") the smallest 16:9 frame that holds the input, never a smaller one. Both dimensions are
// then rounded with RoundToConstraint. Always succeeds; a 0 dimension stays 0 at Auto.
FrameSize ComputeOutputSize(uint32_t resolution, int32_t width, int32_t height, SizeConstraint c);

// ComputeOutputSize on biWidth and biHeight of the type's bitmap header; 0 x 0 when the type has
// none (null, not a VIDEOINFOHEADER/VIDEOINFOHEADER2, or a short block).
FrameSize ComputeOutputSizeForType(uint32_t resolution, const MediaType* type, SizeConstraint c);

// Scales an input video bitrate to the output size: (W * H * bitrate) / (width * height) with
// (W, H) = ComputeOutputSize(resolution, width, height, c), the product formed without overflow.
uint32_t ScaleBitrate(uint32_t resolution, int32_t width, int32_t height, uint32_t bitrate,
                      SizeConstraint c);

// ---- Geometry --------------------------------------------------------------------------------

// How one output row or column is sampled: byte offsets into the input image (row taps:
// row * inStride; column taps: column * 3) and 8-bit weights with weight0 + weight1 == 256.
struct SampleTap {
    int32_t offset0;
    int32_t weight0;
    int32_t offset1;
    int32_t weight1;
    friend constexpr bool operator==(const SampleTap&, const SampleTap&) = default;
};

// The four taps of one output pixel: offsetIJ = row.offsetI + column.offsetJ and
// weightIJ = row.weightI * column.weightJ; the four weights add up to 65536. No default member
// initialisers, so that a table of them can be allocated without being cleared first.
struct PixelTaps {
    int32_t offset00, weight00;
    int32_t offset01, weight01;
    int32_t offset10, weight10;
    int32_t offset11, weight11;
    friend constexpr bool operator==(const PixelTaps&, const PixelTaps&) = default;
};

// The per-pixel taps from a row and a column tap; the pixel table holds exactly these values, and
// code working without the table forms them with this same function.
constexpr PixelTaps combineTaps(const SampleTap& row, const SampleTap& column) {
    return PixelTaps{row.offset0 + column.offset0, row.weight0 * column.weight0,
                     row.offset0 + column.offset1, row.weight0 * column.weight1,
                     row.offset1 + column.offset0, row.weight1 * column.weight0,
                     row.offset1 + column.offset1, row.weight1 * column.weight1};
}

// Option numbering as in the File Options combos.
enum class AspectMode : uint32_t {
    FromStream = 0,
    SquarePixel = 1,
    Picture4x3 = 2,
    Picture16x9 = 3
};
enum class InterlaceMode : uint32_t { FromStream = 0, No = 1, Yes = 2 };
enum class BorderMode : uint32_t {
    Automatic = 0,
    None = 1,
    Picture4x3 = 2,
    Picture16x9 = 3,
    Picture185 = 4,
    Picture235 = 5,
    Picture239 = 6,
};

// What the status display shows for the input aspect and the cropping.
enum class AspectCategory : int32_t { Other = 0, SquarePixel = 1, Picture4x3 = 2, Picture16x9 = 3 };
enum class BorderCategory : int32_t {
    Other = 0,
    None = 1,
    Picture4x3 = 2,
    Picture16x9 = 3,
    Picture185 = 4,
    Picture235 = 5,
    Picture239 = 6,
};

// Facts of the input stream, taken from its media type when streaming starts.
struct GeometryInput {
    int32_t width = 0;   // biWidth; a negative value counts by its magnitude
    int32_t height = 0;  // biHeight; a negative value (top-down) counts by its magnitude
    uint16_t bitCount = 24;
    int32_t pictureAspectX = 0;  // FormatPictureAspectX / Y of the type
    int32_t pictureAspectY = 0;
    bool interlaced = false;  // FormatIsInterlaced of the type
};

// The facts of a media type (zeros when it has no bitmap header).
GeometryInput geometryInputForType(const MediaType* type);

// The filter's options.
struct GeometryOptions {
    uint32_t resolution = 0;  // OutputResolution index
    AspectMode aspectMode = AspectMode::FromStream;
    InterlaceMode interlaceMode = InterlaceMode::FromStream;
    BorderMode borderMode = BorderMode::Automatic;
    std::optional<Rect> detected;  // the analyzer's picture rectangle; used with Automatic only
    // The connected output type's frame size; when absent it is ComputeOutputSize of the input
    // with `resolution` and the constraint. Both dimensions must be positive.
    std::optional<FrameSize> outputSize;
};

// The values the filter publishes for its status getters, copied under its status lock. The
// defaults are the values reported before the first stream.
struct GeometryStatus {
    bool deinterlace = false;
    double pixelAspect = 1.0;
    double displayAspect = 1.0;
    AspectCategory aspectCategory = AspectCategory::Other;
    Rect picture;
    Rect frame;  // (0, 0, inWidth, inHeight)
    double pictureAspect = 1.0;
    BorderCategory borderCategory = BorderCategory::Other;
    int32_t outWidth = 0;
    int32_t outHeight = 0;
};

// One stream's geometry. Built by BuildGeometry when streaming starts, read by the streaming
// thread, released when streaming stops. Move-only (it owns the tables).
struct VideoGeometry {
    int32_t inWidth = 0;  // magnitudes
    int32_t inHeight = 0;
    uint16_t bitCount = 24;
    uint32_t inStride = 0;     // ((inWidth * bitCount + 31) / 32) * 4 bytes
    uint32_t inImageSize = 0;  // inHeight * inStride
    int32_t outWidth = 0;
    int32_t outHeight = 0;
    uint32_t outStride = 0;  // with the input's bit count
    uint32_t outImageSize = 0;

    double pixelAspect = 1.0;    // width of one input pixel over its height
    double displayAspect = 1.0;  // (inWidth / inHeight) * pixelAspect
    bool deinterlace = false;
    Rect frame;    // (0, 0, inWidth, inHeight)
    Rect crop;     // the part of the input that fills the output; never empty, inside the frame
    Rect picture;  // the active picture as decided, for reporting
    double pictureAspect = 1.0;  // (picture width / height) * pixelAspect; 1.0 for the whole frame
    AspectCategory aspectCategory = AspectCategory::Other;
    BorderCategory borderCategory = BorderCategory::Other;
    double kx = 1.0;  // horizontal and vertical warp factors (1.0: a plain scale)
    double ky = 1.0;

    std::vector<SampleTap> rowTaps;     // outHeight entries, from the first output row in memory
    std::vector<SampleTap> columnTaps;  // outWidth entries
    // outWidth * outHeight entries, row by row; null when not built (buildPixelTaps) or when it
    // could not be allocated.
    std::unique_ptr<PixelTaps[]> pixelTaps;
    // inImageSize bytes when deinterlace is true, else empty. Written by the streaming thread.
    std::vector<uint8_t> deinterlaceBuffer;

    GeometryStatus status() const;
};

enum class GeometryError {
    None,
    UnusableInput,  // zero-sized or not 24-bit input, offsets beyond int32, bad output size
    OutOfMemory,    // the row or column table or the deinterlace buffer could not be allocated
};

// The edge-stretch mapping of a relative position t in [0, 1] with warp factor k > 0: symmetric
// about 0.5, monotonic, maps 0, 0.5 and 1 to themselves, the identity for k == 1. With k > 1 it
// spreads the centre (magnifies it), with k < 1 it compresses the centre and stretches the edges.
// The result is clamped to [0, 1].
double WarpPosition(double t, double k);

// Computes every value of the geometry and allocates and fills the row and column tables (and the
// deinterlace buffer when deinterlacing). `geometry` is replaced as a whole; on failure it is left
// empty (default values, no tables). The pixel table is not built here: see buildPixelTaps.
// Runs on the thread that starts streaming, once per stream.
GeometryError BuildGeometry(const GeometryInput& input, const GeometryOptions& options,
                            SizeConstraint c, VideoGeometry& geometry);

// Allocates and fills the optional per-pixel table from the row and column tables. Returns false,
// leaving the table absent, when it cannot be allocated (about 66 MB at 1920 x 1080); the
// geometry stays usable without it.
bool buildPixelTaps(VideoGeometry& geometry);

}  // namespace tessaly
