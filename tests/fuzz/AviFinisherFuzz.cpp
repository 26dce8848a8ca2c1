// Fuzz target: AVI finishing of whatever a foreign file holds. Promises checked: no crash, no
// hang (libFuzzer's -timeout), the file grows by the appended index alone and never by more
// than one entry per 8 bytes it held, a failed finish leaves it as it was, and a legacy result
// reads back with our own structure reader as one RIFF form.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "finishing/AviFinisher.h"
#include "finishing/AviStructureReader.h"
#include "finishing/RandomAccessFile.h"

using namespace tessaly;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const int32_t sizeMode = int32_t(data[0] % 3);
    const std::string path = fuzz::scratchFolder() + "/input.avi";
    fuzz::writeWholeFile(path, data + 1, size - 1);
    const std::string before(reinterpret_cast<const char*>(data + 1), size - 1);

    AviFinisher finisher;
    const bool ok = finisher.Finish(path, sizeMode);
    const std::string after = fuzz::readWholeFile(path);

    if (!ok && finisher.method() == AviFinishMethod::None)
        FUZZ_CHECK(after == before);  // a file that cannot be read is never touched
    FUZZ_CHECK(after.size() >= before.size() || finisher.method() == AviFinishMethod::Legacy);
    FUZZ_CHECK(after.size() <= before.size() + 8 + 16 * (before.size() / 8 + 1));
    if (ok && finisher.method() == AviFinishMethod::HeaderOnly)
        FUZZ_CHECK(after.size() == before.size());
    if (ok && finisher.method() == AviFinishMethod::Legacy) {
        RandomAccessFile file;
        FUZZ_CHECK(succeeded(file.open(path)));
        AviStructure s;
        AviStructureReader reader;
        reader.setPadBytes(AviStructureReader::PadBytes::SkipWhenZero);
        FUZZ_CHECK(reader.Scan(file, s) == S_OK);
        FUZZ_CHECK(s.riffPositions.size() == 1);
        FUZZ_CHECK(s.endPosition <= file.size());
    }
    return 0;
}
