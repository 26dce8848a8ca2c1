// The options of `tessaly-cli convert`: what the command line gives, kept apart from the stored
// settings so that --save-settings stores exactly the options given and nothing the program
// forces for a run of its own.
//
// Pure parsing: no file is touched. Safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::cli {

struct ConvertOptions {
    std::optional<uint32_t> format;
    std::optional<uint32_t> resolution;
    std::optional<std::string> outputFolder;  // as given; made absolute before use
    std::optional<bool> overwrite;            // set only by --overwrite
    std::optional<std::string> videoEncoder;
    std::optional<std::string> audioEncoder;
    std::optional<uint32_t> aspect, border, interlacing;
    std::optional<std::string> logPath;
    uint32_t logMask = 0;
    bool noDelete = false;
    bool saveSettings = false;
    bool verbose = false;  // show the media libraries' own messages on stderr
    std::vector<std::string> files;
};

// The options that take a value (for telling a value from a request for help).
const std::vector<std::string>& convertValueOptions();

// Parses the arguments after "convert". "--" ends the options: everything after it is a file,
// even when it begins with "-". An option's value may not itself look like an option
// ("-o --help" is an error; a folder of that name is written "./--help"). Returns an error
// message, or nothing when the arguments are fine; `o` is filled as far as parsing went.
std::optional<std::string> parseConvertOptions(const std::vector<std::string>& args,
                                               ConvertOptions& o);

// An output format by its name ("XVID-AVI", any case), or nothing.
std::optional<uint32_t> parseFormatName(const std::string& text);
// An output resolution by its name ("720p", "Auto", any case) or number 0-4, or nothing.
std::optional<uint32_t> parseResolutionName(const std::string& text);

}  // namespace tessaly::cli
