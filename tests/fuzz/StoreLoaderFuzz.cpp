// Fuzz target: opening the settings store on whatever its file holds. Promises checked: no
// crash; a file that does not read is kept aside byte for byte (never overwritten); a file that
// reads is written back so that a second opening sees the same values.
#include <cstdint>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "platform/UserRegistry.h"

using namespace tessaly;

namespace {

void compareKey(const UserRegistry& a, const UserRegistry& b, const std::string& key) {
    for (const std::string& name : a.valueNames(key)) {
        FUZZ_CHECK(a.valueType(key, name) == b.valueType(key, name));
        FUZZ_CHECK(a.readDword(key, name) == b.readDword(key, name));
        FUZZ_CHECK(a.readString(key, name) == b.readString(key, name));
        FUZZ_CHECK(a.readBytes(key, name) == b.readBytes(key, name));
    }
    for (const std::string& sub : a.subkeys(key))
        compareKey(a, b, key.empty() ? sub : key + "\\" + sub);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    const std::string folder = fuzz::scratchFolder() + "/store";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string path = folder + "/registry.json";
    fuzz::writeWholeFile(path, data, size);
    const std::string original(reinterpret_cast<const char*>(data), size);

    UserRegistry store(path);
    const auto& recovery = store.recovery();
    if (recovery) {
        FUZZ_CHECK(!recovery->keptAs.empty());
        FUZZ_CHECK(fuzz::readWholeFile(recovery->keptAs) == original);
    }
    // Any write now goes to a store of our own format, never over an unread file.
    FUZZ_CHECK(store.writeDword("Software\\Fuzz", "Written", 7));
    UserRegistry again(path);
    FUZZ_CHECK(!again.recovery());
    FUZZ_CHECK(again.readDword("Software\\Fuzz", "Written") == 7u);
    compareKey(store, again, "");
    return 0;
}
