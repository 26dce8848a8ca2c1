// Readings of media files with the ffprobe tool, so that outputs are judged by an independent
// reader and never by our own. Every reading runs ffprobe once with "-show_entries" and compact
// output, and returns one field map per entry printed (a stream, the format, a packet, a frame).
// Stream tags come as "tag:NAME". Fields ffprobe has no value for read "N/A".
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tessaly::test {

using ProbeFields = std::map<std::string, std::string>;

struct ProbeRequest {
    std::string entries;        // -show_entries, e.g. "stream=codec_name,width:format=duration"
    std::string select;         // -select_streams, e.g. "v:0"; empty: every stream
    bool countFrames = false;   // -count_frames: decodes, fills nb_read_frames
    bool countPackets = false;  // -count_packets: reads, fills nb_read_packets
};

struct ProbeEntry {
    std::string section;  // "stream", "format", "packet", "frame"
    ProbeFields fields;
};

struct ProbeResult {
    bool ok = false;     // ffprobe ran and exited 0
    std::string errors;  // what it printed on standard error
    std::vector<ProbeEntry> entries;

    // The entries of one section, in the order printed.
    std::vector<ProbeFields> of(const std::string& section) const;
    // The first entry of a section; empty when there is none.
    ProbeFields first(const std::string& section) const;
};

ProbeResult ffprobe(const std::string& path, const ProbeRequest& request);

// Streams (every one, or those `select` names) with the given fields; the default fields are the
// usual facts: index, codec_name, codec_type, codec_tag_string, width, height, sample_rate,
// channels, duration, bit_rate, nb_frames and the language tag.
std::vector<ProbeFields> probeStreams(const std::string& path, const std::string& fields = {},
                                      const std::string& select = {});
// The container: by default format_name, duration, nb_streams, bit_rate and size.
ProbeFields probeFormat(const std::string& path, const std::string& fields = {});
// Packets of the selected streams in file order (reading, not decoding).
std::vector<ProbeFields> probePackets(const std::string& path, const std::string& select,
                                      const std::string& fields);
// Frames of the selected streams as decoded.
std::vector<ProbeFields> probeFrames(const std::string& path, const std::string& select,
                                     const std::string& fields);
// The frames ffprobe decodes in the first selected stream ("v:0", "a:0"); -1 when it fails.
long long probeFrameCount(const std::string& path, const std::string& select = "v:0");

// A field as a number; `fallback` when it is missing, "N/A" or not a number.
double probeNumber(const ProbeFields& fields, const std::string& key, double fallback = -1);

}  // namespace tessaly::test
