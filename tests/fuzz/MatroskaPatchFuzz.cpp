// Fuzz target: the Matroska MP3 label patch on whatever a file holds. Promises checked: no crash,
// the file keeps its length, and at most the nine bytes of one CodecID change, into "A_MPEG/L3".
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "finishing/MatroskaPatch.h"

using namespace tessaly;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::scratchFolder() + "/input.mkv";
    fuzz::writeWholeFile(path, data, size);
    const std::string before(reinterpret_cast<const char*>(data), size);

    MatroskaPatchReport report;
    const bool ok = PatchMatroskaAudioCodecId(path, &report);
    const std::string after = fuzz::readWholeFile(path);
    FUZZ_CHECK(ok);
    FUZZ_CHECK(after.size() == before.size());
    if (!report.patched) {
        FUZZ_CHECK(after == before);
        return 0;
    }
    FUZZ_CHECK(report.offset + 13 <= before.size() && report.offset + 13 <= 65536);
    FUZZ_CHECK(before.compare(report.offset, 8, "A_MS/ACM") == 0);
    FUZZ_CHECK(after.compare(report.offset, 9, "A_MPEG/L3") == 0);
    FUZZ_CHECK(after.compare(0, report.offset, before, 0, report.offset) == 0);
    const size_t rest = report.offset + 9;
    FUZZ_CHECK(after.compare(rest, std::string::npos, before, rest, std::string::npos) == 0);
    return 0;
}
