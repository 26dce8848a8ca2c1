// The encoder names tessaly-cli accepts for --video-encoder and --audio-encoder: the items of the
// encoder lists the desktop program shows for AVI and MKV output.
#pragma once

#include <string>

namespace tessaly {
class EncoderCombo;
}

namespace tessaly::cli {

// The combo's item texts in list order, quoted and separated by ", ".
std::string joinedNames(const EncoderCombo& combo);

}  // namespace tessaly::cli
