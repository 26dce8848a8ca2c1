/*
 * Runs ffprobe as a child process and turns its text output into maps of strings. The probe
 * helpers each build a request, pass it to ffprobe() and pick one section out of the result.
 * ffprobe() builds the command line and gives each output line to parseLine(). Values stay text
 * until probeNumber() converts one.
 */
#include "support/Ffprobe.h"

#include <cstdlib>
#include <sstream>

#include "support/TestSupport.h"

namespace tessaly::test {

namespace {

// One compact line: "section|key=value|key=value", with "\" escaping "|", "\" and line ends.
ProbeEntry parseLine(const std::string& line) {
    // Starts with one empty item, so back() is valid from the first character on.
    std::vector<std::string> items(1);
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // Escapes are handled before the separator test, so an escaped bar stays in the value. A
        // lone backslash at the end of the line is kept as it is.
        if (c == '\\' && i + 1 < line.size()) {
            char next = line[++i];
            items.back() += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else if (c == '|') {
            items.emplace_back();
        } else {
            items.back() += c;
        }
    }
    ProbeEntry entry;
    entry.section = items.front();
    for (size_t i = 1; i < items.size(); ++i) {
        // Splits at the first equals sign, so "tag:title=a=b" gives the key "tag:title" and the
        // value "a=b". An item without one is dropped.
        auto eq = items[i].find('=');
        if (eq != std::string::npos)
            entry.fields[items[i].substr(0, eq)] = items[i].substr(eq + 1);
    }
    return entry;
}

}  // namespace

std::vector<ProbeFields> ProbeResult::of(const std::string& section) const {
    std::vector<ProbeFields> out;
    for (const auto& e : entries)
        if (e.section == section)
            out.push_back(e.fields);
    return out;
}

ProbeFields ProbeResult::first(const std::string& section) const {
    for (const auto& e : entries)
        if (e.section == section)
            return e.fields;
    return {};
}

ProbeResult ffprobe(const std::string& path, const ProbeRequest& request) {
    std::vector<std::string> argv{"ffprobe", "-v", "error"};
    if (request.countFrames)
        argv.push_back("-count_frames");
    if (request.countPackets)
        argv.push_back("-count_packets");
    if (!request.select.empty())
        argv.insert(argv.end(), {"-select_streams", request.select});
    // With p=1 each line begins with its section name, which parseLine() takes as the first item.
    argv.insert(argv.end(), {"-show_entries", request.entries, "-of", "compact=p=1", path});
    CommandResult r = runCommand(argv);
    ProbeResult result;
    result.ok = r.exitCode == 0;
    result.errors = r.errors;
    std::istringstream lines(r.output);
    // Lines are parsed whatever the exit code, so entries may hold partial output when ok is
    // false.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            result.entries.push_back(parseLine(line));
    return result;
}

std::vector<ProbeFields> probeStreams(const std::string& path, const std::string& fields,
                                      const std::string& select) {
    // The colon starts a second section in the request; its tags are printed within the stream's
    // own line. Given fields replace the whole default list, language tag included.
    std::string entries = fields.empty() ? "stream=index,codec_name,codec_type,codec_tag_string,"
                                           "width,height,sample_rate,channels,duration,bit_rate,"
                                           "nb_frames:stream_tags=language"
                                         : "stream=" + fields;
    // Only the entries are passed on, so a failed run usually looks like a file without streams.
    // Call ffprobe() directly to tell them apart.
    return ffprobe(path, {.entries = entries, .select = select}).of("stream");
}

ProbeFields probeFormat(const std::string& path, const std::string& fields) {
    std::string entries =
        "format=" + (fields.empty() ? "format_name,duration,nb_streams,bit_rate,size" : fields);
    return ffprobe(path, {.entries = entries}).first("format");
}

std::vector<ProbeFields> probePackets(const std::string& path, const std::string& select,
                                      const std::string& fields) {
    return ffprobe(path, {.entries = "packet=" + fields, .select = select}).of("packet");
}

std::vector<ProbeFields> probeFrames(const std::string& path, const std::string& select,
                                     const std::string& fields) {
    return ffprobe(path, {.entries = "frame=" + fields, .select = select}).of("frame");
}

long long probeFrameCount(const std::string& path, const std::string& select) {
    // The count is filled only when ffprobe decodes the stream, so this takes longer than reading
    // headers. A run that succeeds but matches no stream also gives -1.
    ProbeResult r =
        ffprobe(path, {.entries = "stream=nb_read_frames", .select = select, .countFrames = true});
    return r.ok ? (long long)probeNumber(r.first("stream"), "nb_read_frames", -1) : -1;
}

double probeNumber(const ProbeFields& fields, const std::string& key, double fallback) {
    auto it = fields.find(key);
    if (it == fields.end())
        return fallback;
    const char* text = it->second.c_str();
    char* end = nullptr;
    double d = std::strtod(text, &end);
    // When strtod reads nothing, end stays at the start of the text, as for "N/A". Text after a
    // number is ignored: a rate of "30000/1001" reads as 30000.
    return end != text ? d : fallback;
}

}  // namespace tessaly::test
