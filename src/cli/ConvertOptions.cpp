/*
 * Turns the arguments of a conversion into a ConvertOptions, or into one error text for the user.
 * parseConvertOptions walks the list once, gathers the files and stores each option, using the
 * small parsers here for names and bounded numbers. It stops at the first problem, and what was
 * stored before that stays in the object. convertValueOptions lists the options that take a
 * following value, so it has to match the branches that call need.
 */
#include "cli/ConvertOptions.h"

#include <strings.h>

#include "cli/Subcommand.h"
#include "model/AppOptions.h"
#include "model/ConverterSettings.h"

namespace tessaly::cli {

namespace {

// max is inclusive and is compared before narrowing, so a number beyond 32 bits is refused and not
// wrapped.
std::optional<uint32_t> parseBounded(const std::string& text, uint32_t max) {
    unsigned long long n = 0;
    if (!parseUnsigned(text, n) || n > max)
        return std::nullopt;
    return uint32_t(n);
}

}  // namespace

// The list is built on the first call and kept, so callers may hold on to the reference.
const std::vector<std::string>& convertValueOptions() {
    static const std::vector<std::string> options = {
        "--format",        "--resolution",    "--output-folder", "-o",
        "--video-encoder", "--audio-encoder", "--aspect",        "--border",
        "--interlacing",   "--log",           "--log-mask"};
    return options;
}

// Case is ignored, so "mkv" finds MKV. Only names are accepted here, while the plan command also
// takes an index.
std::optional<uint32_t> parseFormatName(const std::string& text) {
    for (uint32_t i = 0; i < kOutputFormatCount; ++i)
        if (strcasecmp(text.c_str(), outputFormatText(i)) == 0)
            return i;
    return std::nullopt;
}

std::optional<uint32_t> parseResolutionName(const std::string& text) {
    unsigned long long n = 0;
    // A number is decided here and never falls through to the names: with five resolutions, "4" is
    // accepted and "5" gives nothing.
    if (parseUnsigned(text, n))
        return n < kOutputResolutionCount ? std::optional<uint32_t>(uint32_t(n)) : std::nullopt;
    if (strcasecmp(text.c_str(), "auto") == 0)
        return 0;
    for (uint32_t i = 0; i < kOutputResolutionCount; ++i)
        if (strcasecmp(text.c_str(), outputResolutionText(i)) == 0)
            return i;
    return std::nullopt;
}

// An empty result means success; otherwise it holds the message. The object is not reset first, so
// files are added to those already in it.
std::optional<std::string> parseConvertOptions(const std::vector<std::string>& args,
                                               ConvertOptions& o) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || !looksLikeOption(a)) {
            o.files.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        std::string v;
        // The lambda holds i by reference, so ++i moves the loop itself past the value. For "-o
        // out a.avi" it sets v to "out" and the next round starts at "a.avi". The reference a
        // still names the option afterwards, which the messages rely on.
        auto need = [&](const char* what) -> std::optional<std::string> {
            if (i + 1 >= args.size())
                return a + " needs " + what;
            // Without this test "--log --verbose" would log to a file named "--verbose" and
            // silently lose the flag.
            if (looksLikeOption(args[i + 1]))
                return a + " needs " + what + ", not the option '" + args[i + 1] + "' (write ./" +
                       args[i + 1] + " for a file of that name)";
            v = args[++i];
            return std::nullopt;
        };
        if (a == "--format") {
            if (auto e = need("a format name"))
                return e;
            // The result is stored and tested in one step, so the field is empty when the message
            // is returned.
            if (!(o.format = parseFormatName(v)))
                return "unknown format '" + v + "' (AVI, DIVX-AVI, MKV, WMV, X264-MKV, XVID-AVI)";
        } else if (a == "--resolution") {
            if (auto e = need("a resolution"))
                return e;
            if (!(o.resolution = parseResolutionName(v)))
                return "unknown resolution '" + v + "' (Auto, 480p, 576p, 720p, 1080p or 0-4)";
        } else if (a == "--output-folder" || a == "-o") {
            if (auto e = need("a folder"))
                return e;
            if (v.empty())
                return a + " needs a folder, not an empty name";
            o.outputFolder = v;
        } else if (a == "--overwrite") {
            o.overwrite = true;
        } else if (a == "--video-encoder") {
            if (auto e = need("an encoder name"))
                return e;
            o.videoEncoder = v;
        } else if (a == "--audio-encoder") {
            if (auto e = need("an encoder name"))
                return e;
            o.audioEncoder = v;
        } else if (a == "--aspect" || a == "--border" || a == "--interlacing") {
            if (auto e = need("a number"))
                return e;
            // The three numeric options share one branch; max gives each its own range, and the
            // assignment below picks the matching field by the same name tests.
            uint32_t max = a == "--aspect" ? 3 : a == "--border" ? 6 : 2;
            auto n = parseBounded(v, max);
            if (!n)
                return a + " takes a number from 0 to " + std::to_string(max);
            (a == "--aspect" ? o.aspect : a == "--border" ? o.border : o.interlacing) = n;
        } else if (a == "--log") {
            if (auto e = need("a file"))
                return e;
            o.logPath = v;
        } else if (a == "--log-mask") {
            if (auto e = need("a number"))
                return e;
            o.logMask = parseLevelMask(v);
        } else if (a == "--no-delete") {
            o.noDelete = true;
        } else if (a == "--save-settings") {
            o.saveSettings = true;
        } else if (a == "--verbose" || a == "-v") {
            o.verbose = true;
        } else {
            return "unknown option '" + a + "'";
        }
    }
    // Checked after the loop, so a bad option is reported ahead of missing files.
    if (o.files.empty())
        return std::string("no input files given");
    return std::nullopt;
}

}  // namespace tessaly::cli
