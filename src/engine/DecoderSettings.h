// The registry values of the outside decoders that the program adjusts at every start: which of
// the ffdshow decoders' own codecs decode which format, the audio decoder's mixer output, and
// the DivX decoder's logo and overlay switches.
#pragma once

#include <cstdint>
#include <span>

namespace tessaly {

class UserRegistry;

struct DecoderSetting {
    const char* key;   // under the current user's root
    const char* name;  // value name
    uint32_t value;    // written as a DWORD
};

// The table of keys, value names and numbers, in the order they are checked.
std::span<const DecoderSetting> decoderSettingsTable();

// For each key of the table that exists in `store` (a missing key is skipped with all its
// values): a value that is missing, that reads as more than 4 bytes, or that is a DWORD of
// another number is written as the table's DWORD; a value of another type that fits in 4 bytes
// is left alone. Write failures are ignored; nothing is reported. Called once at start-up, on
// the user-interface thread.
void ConfigureDecoders(UserRegistry& store);

}  // namespace tessaly
