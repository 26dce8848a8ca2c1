#include "finishing/MatroskaPatch.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "finishing/RandomAccessFile.h"

namespace tessaly {

namespace {

constexpr size_t kSearchWindow = 65536;
// CodecID data "A_MS/ACM\0", then the CodecPrivate element id 0x63A2 with a one-byte size of
// 30, then the low byte of wave format tag 0x0055.
constexpr uint8_t kPattern[13] = {'A', '_',  'M',  'S',  '/',  'A', 'C',
                                  'M', 0x00, 0x63, 0xA2, 0x9E, 0x55};
constexpr char kReplacement[9] = {'A', '_', 'M', 'P', 'E', 'G', '/', 'L', '3'};

}  // namespace

bool PatchMatroskaAudioCodecId(const std::string& path, MatroskaPatchReport* report) {
    MatroskaPatchReport local;
    MatroskaPatchReport& r = report ? *report : local;
    r = MatroskaPatchReport{};

    RandomAccessFile file;
    r.status = file.open(path);
    if (failed(r.status))
        return false;

    std::vector<uint8_t> buffer(kSearchWindow);
    HRESULT hr = S_OK;
    ptrdiff_t n = file.readAt(0, buffer.data(), buffer.size(), hr);
    if (n < 0) {
        r.status = hr;
        return false;
    }
    // Start offsets 0 to n - 14: a pattern whose last byte is the last byte read is not taken,
    // since the element it announces cannot follow inside what was read.
    if (size_t(n) > sizeof kPattern) {
        const auto end = buffer.begin() + (n - 1);
        const auto found =
            std::search(buffer.begin(), end, std::begin(kPattern), std::end(kPattern));
        if (found != end) {
            const uint64_t offset = uint64_t(found - buffer.begin());
            hr = file.writeAt(offset, kReplacement, sizeof kReplacement);
            if (failed(hr)) {
                r.status = hr;
                return false;
            }
            r.patched = true;
            r.offset = offset;
        }
    }
    hr = file.close();
    if (failed(hr)) {
        r.status = hr;
        return false;
    }
    return true;
}

}  // namespace tessaly
