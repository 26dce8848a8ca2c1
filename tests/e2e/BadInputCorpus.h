// The bad-input corpus: odd files made from a few small clips generated with the ffmpeg tool,
// the way damaged downloads, half-copied files and hostile uploads look. Cached in the fixture
// folder by recipe version; made again when it is missing.
//
// Kinds: truncated containers (cut at several points, down to the header alone), random bytes
// behind valid headers, flipped bits, huge and tiny frame sizes (real and claimed by a patched
// header), zero frames, streams without time stamps, and odd file names (a line feed, a colon,
// a backslash, a leading dash, bytes that are no UTF-8, a name near the length limit).
#pragma once

#include <string>
#include <vector>

namespace tessaly::e2e {

struct BadInput {
    std::string kind;  // "truncated", "random-tail", "flipped-bits", ...
    std::string path;
};

// The corpus: a modest set for the normal run; `full` adds more cut points, seeds and bases.
std::vector<BadInput> badInputCorpus(bool full);

}  // namespace tessaly::e2e
