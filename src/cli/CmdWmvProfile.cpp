// tessaly-cli wmv-profile: prints the profile text the WMV writer is configured with for the given
// stream parameters, exactly as the engine builds it.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>

#include "cli/Subcommand.h"
#include "engine/WmvProfileText.h"

namespace tessaly::cli {

namespace {

// One accepted option with its inclusive upper bound. The value stays empty until the option is
// seen, which tells a missing option from a given 0.
struct Option {
    const char* name;
    uint64_t maximum;
    std::optional<uint64_t> value;
};

int runWmvProfile(const std::vector<std::string>& args) {
    constexpr uint64_t k32 = std::numeric_limits<uint32_t>::max();
    // The order is fixed: the call to buildWmvProfileText picks values by index, so inserting or
    // moving an entry means changing those indices too. The frame duration alone has the full
    // 64-bit range.
    Option options[] = {
        {"--audio-bitrate", k32, {}},
        {"--frame-duration", std::numeric_limits<uint64_t>::max(), {}},
        {"--video-bitrate", k32, {}},
        {"--width", k32, {}},
        {"--height", k32, {}},
    };
    for (size_t i = 0; i < args.size(); ++i) {
        Option* option = nullptr;
        // There is no early exit, but the names differ, so at most one entry matches.
        for (Option& o : options)
            if (args[i] == o.name)
                option = &o;
        if (!option)
            return usageError("unknown option '" + args[i] + "'");
        std::string text;
        if (!takeValue(args, i, text))
            return usageError(std::string(option->name) + " needs a value");
        unsigned long long value = 0;
        // The bound is what makes the 32-bit casts below lossless: 4294967296 is refused as a
        // width but accepted as a frame duration.
        if (!parseUnsigned(text, value) || value > option->maximum)
            return usageError(std::string(option->name) + ": not an unsigned number in range: '" +
                              text + "'");
        // A repeated option overwrites the earlier value, so the last one counts.
        option->value = value;
    }
    // The first gap in table order is the one reported. After this loop each optional holds a
    // value and may be dereferenced.
    for (const Option& o : options)
        if (!o.value)
            return usageError(std::string("missing ") + o.name);

    std::string profile = buildWmvProfileText(
        uint32_t(*options[0].value), *options[1].value, uint32_t(*options[2].value),
        uint32_t(*options[3].value), uint32_t(*options[4].value));
    // Writing by length adds no newline and would not stop at a zero byte. A short count or a
    // failed flush ends in failure, so a truncated profile does not pass for a complete one.
    if (std::fwrite(profile.data(), 1, profile.size(), stdout) != profile.size() ||
        std::fflush(stdout) != 0)
        return failure("can't write the profile to standard output");
    return 0;
}

const SubcommandRegistration kRegistration{{
    "wmv-profile",
    "wmv-profile --audio-bitrate N --frame-duration N --video-bitrate N --width W --height H",
    "  Prints the WMV writer's profile text for these streams, byte for byte, and nothing else.\n"
    "  --audio-bitrate N   audio bits per second; 0 for no audio stream, otherwise the\n"
    "                      lowest WMA step (64040 .. 192040) not below N, at most 192040\n"
    "  --frame-duration N  video frame duration in 100-ns units (417083 for 23.976 fps)\n"
    "  --video-bitrate N   video bits per second\n"
    "  --width W, --height H  output frame size in pixels\n"
    "  All five are required; bad or missing values exit with code 2.\n",
    runWmvProfile,
    {"--audio-bitrate", "--frame-duration", "--video-bitrate", "--width", "--height"},
}};

}  // namespace

}  // namespace tessaly::cli
