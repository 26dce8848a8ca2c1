/*
 * Turns profile text into an AsfProfile in two passes. XmlReader first builds a tree of Elements
 * with lower-case names; parseAsfProfile then walks the root's stream entries in document order
 * and hands each to readAudio or readVideo by its major type. The value helpers accept a null
 * element and answer with nothing, so a reader can follow a chain of nested elements and test for
 * gaps once, before it looks at ranges. Streams are checked in turn, so the first bad one decides
 * the code returned.
 */
#include "avformat/mux/AsfProfile.h"

#include <cctype>
#include <charconv>
#include <memory>
#include <vector>

#include "mediakit/MediaGuids.h"
#include "platform/Guid.h"

namespace tessaly {

namespace {

// Checked before any parsing, so it bounds the time and memory the tree can take.
constexpr size_t kMaxTextBytes = 256 * 1024;
// element() calls itself for each nested element, so this bounds the stack. The root has depth 0,
// which lets 17 levels through.
constexpr int kMaxDepth = 16;
// 353 is 0x161, the same number that starts the WMA subtype GUID; readAudio requires both to
// agree.
constexpr uint16_t kWmaTag = 353;

// ---------------------------------------------------------------------------------------------
// A small reader for the profile's XML: elements, attributes, nesting; text between elements,
// comments, processing instructions and a document type line are skipped.

struct Element {
    // Stored in lower case, so later lookups can compare exactly.
    std::string name;
    // Keys in lower case, values unescaped, in document order. A repeated key is kept, and
    // attribute() finds the first.
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Element> children;
};

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast matters: tolower on a negative char, as a byte above 127 may be, is undefined.
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A cursor over the text: i_ never passes t_.size(), and each successful step leaves it just after
// what was read. After a failure the position means nothing and the whole parse is given up. The
// reader only views the text, which must outlive it.
class XmlReader {
  public:
    explicit XmlReader(std::string_view text) : t_(text) {}

    // Accepts exactly one root element. Other text before it fails in element(), which wants '<'
    // at once; anything after it but space, comments and declarations leaves i_ short of the end.
    std::optional<Element> document() {
        skipMisc();
        auto root = element(0);
        if (!root)
            return std::nullopt;
        skipMisc();
        if (i_ != t_.size())
            return std::nullopt;
        return root;
    }

  private:
    bool atEnd() const { return i_ >= t_.size(); }
    // substr cuts off at the end of the text, so a tail shorter than `s` just compares unequal.
    bool startsWith(std::string_view s) const { return t_.substr(i_, s.size()) == s; }
    void skipSpace() {
        while (!atEnd() && std::isspace(static_cast<unsigned char>(t_[i_])))
            ++i_;
    }
    // Whitespace, comments, <?...?> and <!...> declarations.
    void skipMisc() {
        // Loops because spaces, comments and declarations can follow each other in any order.
        for (;;) {
            skipSpace();
            // Tested before the plain "<!" case, which would end a comment such as "<!-- a > b
            // -->" at its first '>'. An unclosed comment runs to the end of the text, so inside an
            // element the closing tag is then found missing.
            if (startsWith("<!--")) {
                size_t end = t_.find("-->", i_ + 4);
                i_ = end == std::string_view::npos ? t_.size() : end + 3;
            } else if (startsWith("<?")) {
                size_t end = t_.find("?>", i_ + 2);
                i_ = end == std::string_view::npos ? t_.size() : end + 2;
            } else if (startsWith("<!")) {
                size_t end = t_.find('>', i_ + 2);
                i_ = end == std::string_view::npos ? t_.size() : end + 1;
            } else {
                return;
            }
        }
    }
    static bool nameChar(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ':' ||
               c == '.';
    }
    // Returns an empty string, without moving, when no name character is here; element() takes
    // that as an error.
    std::string name() {
        size_t start = i_;
        while (!atEnd() && nameChar(t_[i_]))
            ++i_;
        return std::string(t_.substr(start, i_ - start));
    }
    // Knows the five predefined entities only. A numeric reference such as "&#65;", an unknown
    // name or a '&' without ';' gives nothing, and with it the whole profile is refused. In
    // "a&lt;b", k is 1 and semi is 4, so the entity is the 2 characters "lt".
    static std::optional<std::string> unescape(std::string_view v) {
        std::string out;
        for (size_t k = 0; k < v.size(); ++k) {
            if (v[k] != '&') {
                out.push_back(v[k]);
                continue;
            }
            size_t semi = v.find(';', k);
            if (semi == std::string_view::npos)
                return std::nullopt;
            std::string_view entity = v.substr(k + 1, semi - k - 1);
            if (entity == "amp")
                out.push_back('&');
            else if (entity == "lt")
                out.push_back('<');
            else if (entity == "gt")
                out.push_back('>');
            else if (entity == "quot")
                out.push_back('"');
            else if (entity == "apos")
                out.push_back('\'');
            else
                return std::nullopt;
            // The loop's own ++k then steps past the semicolon.
            k = semi;
        }
        return out;
    }
    // Reads one element with everything inside it. On entry i_ must be at its '<'; on success it
    // is just past the "/>" or the closing tag. A fault at any depth gives nothing all the way up.
    std::optional<Element> element(int depth) {
        if (depth > kMaxDepth || atEnd() || t_[i_] != '<')
            return std::nullopt;
        ++i_;
        Element e;
        e.name = lower(name());
        if (e.name.empty())
            return std::nullopt;
        // Attributes, until "/>" ends the element here or '>' opens its content.
        for (;;) {
            skipSpace();
            if (atEnd())
                return std::nullopt;
            if (startsWith("/>")) {
                i_ += 2;
                return e;
            }
            if (t_[i_] == '>') {
                ++i_;
                break;
            }
            std::string key = lower(name());
            if (key.empty())
                return std::nullopt;
            skipSpace();
            if (atEnd() || t_[i_] != '=')
                return std::nullopt;
            ++i_;
            skipSpace();
            if (atEnd() || (t_[i_] != '"' && t_[i_] != '\''))
                return std::nullopt;
            // The value ends at the same kind of quote that opened it, so the other kind may
            // appear inside. The end is sought before unescaping, so "&quot;" cannot close the
            // value.
            char quote = t_[i_++];
            size_t end = t_.find(quote, i_);
            if (end == std::string_view::npos)
                return std::nullopt;
            auto value = unescape(t_.substr(i_, end - i_));
            if (!value)
                return std::nullopt;
            e.attributes.emplace_back(std::move(key), std::move(*value));
            i_ = end + 1;
        }
        // Content: child elements and text, up to the closing tag.
        for (;;) {
            skipMisc();
            if (atEnd())
                return std::nullopt;
            // Comes before the test for '<' alone, which would take a closing tag for a child
            // without a name and fail.
            if (startsWith("</")) {
                i_ += 2;
                std::string closing = lower(name());
                skipSpace();
                // Both names are in lower case, so "<Profile>" may be closed by "</PROFILE>".
                if (closing != e.name || atEnd() || t_[i_] != '>')
                    return std::nullopt;
                ++i_;
                return e;
            }
            if (t_[i_] == '<') {
                auto child = element(depth + 1);
                if (!child)
                    return std::nullopt;
                e.children.push_back(std::move(*child));
            } else {
                while (!atEnd() && t_[i_] != '<')
                    ++i_;
            }
        }
    }

    std::string_view t_;
    size_t i_ = 0;
};

// `key` must be given in lower case. The pointer leads into `e` and lasts only as long as it does.
const std::string* attribute(const Element& e, std::string_view key) {
    for (const auto& [k, v] : e.attributes) {
        if (k == key)
            return &v;
    }
    return nullptr;
}

// Looks at direct children only and returns the first match; later ones of the same name are
// ignored.
const Element* child(const Element& e, std::string_view name) {
    for (const Element& c : e.children) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

// A decimal attribute; nothing when absent or not a whole number in range.
std::optional<int64_t> number(const Element* e, std::string_view key) {
    if (!e)
        return std::nullopt;
    const std::string* v = attribute(*e, key);
    if (!v)
        return std::nullopt;
    std::string_view s = *v;
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    int64_t value = 0;
    // from_chars stops at the first character that is not a digit, so "12px" is caught by the end
    // check, and a value too big for 64 bits by `ec`. A minus sign is accepted, a plus sign is
    // not.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty())
        return std::nullopt;
    return value;
}

std::optional<Guid> guid(const Element* e, std::string_view key) {
    if (!e)
        return std::nullopt;
    const std::string* v = attribute(*e, key);
    return v ? Guid::parse(*v) : std::nullopt;
}

// Both ends are included; a missing value is out of range.
bool inRange(const std::optional<int64_t>& v, int64_t lo, int64_t hi) {
    return v && *v >= lo && *v <= hi;
}

// `streamNumber` must hold a value: parseAsfProfile has checked it, and it is dereferenced here
// untested. `out` is written only once all checks pass.
HRESULT readAudio(const Element& config, std::optional<int64_t> streamNumber,
                  AsfAudioProfile* out) {
    const Element* type = child(config, "wmmediatype");
    const Element* wave = type ? child(*type, "waveformatex") : nullptr;
    auto bitrate = number(&config, "bitrate");
    auto window = number(&config, "bufferwindow");
    auto subtype = guid(type, "subtype");
    auto tag = number(wave, "wformattag");
    auto channels = number(wave, "nchannels");
    auto rate = number(wave, "nsamplespersec");
    auto bytes = number(wave, "navgbytespersec");
    auto align = number(wave, "nblockalign");
    auto bits = number(wave, "wbitspersample");
    // Also what makes the dereferences below valid.
    if (!bitrate || !window || !subtype || !tag || !channels || !rate || !bytes || !align || !bits)
        return E_INVALIDARG;
    // Exact rates, not a range: 24000 is refused although it lies between two of them.
    static const int64_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
    bool rateOk = false;
    for (int64_t r : kRates)
        rateOk = rateOk || *rate == r;
    // The ranges also keep the casts to uint32_t below from losing anything.
    if (*subtype != MEDIASUBTYPE_WMA2 || *tag != kWmaTag || !inRange(channels, 1, 2) || !rateOk ||
        *bits != 16 || !inRange(bitrate, 24000, 768000) || !inRange(window, 0, 100000) ||
        !inRange(bytes, 1, 1000000) || !inRange(align, 1, 65535))
        return VFW_E_UNSUPPORTED_AUDIO;
    out->streamNumber = uint32_t(*streamNumber);
    out->bitrate = uint32_t(*bitrate);
    out->bufferWindowMs = uint32_t(*window);
    out->channels = uint32_t(*channels);
    out->sampleRate = uint32_t(*rate);
    out->avgBytesPerSec = uint32_t(*bytes);
    out->blockAlign = uint32_t(*align);
    out->bitsPerSample = uint32_t(*bits);
    return S_OK;
}

// Same order as readAudio: gaps first, then ranges, then the output. The subtype only has to be
// one of the three WMV versions; which one is not stored.
HRESULT readVideo(const Element& config, std::optional<int64_t> streamNumber,
                  AsfVideoProfile* out) {
    const Element* props = child(config, "videomediaprops");
    const Element* type = child(config, "wmmediatype");
    const Element* info = type ? child(*type, "videoinfoheader") : nullptr;
    const Element* bitmap = info ? child(*info, "bitmapinfoheader") : nullptr;
    auto bitrate = number(&config, "bitrate");
    auto window = number(&config, "bufferwindow");
    auto spacing = number(props, "maxkeyframespacing");
    auto quality = number(props, "quality");
    auto subtype = guid(type, "subtype");
    auto duration = number(info, "avgtimeperframe");
    auto width = number(bitmap, "biwidth");
    auto height = number(bitmap, "biheight");
    if (!bitrate || !window || !spacing || !quality || !subtype || !duration || !width || !height)
        return E_INVALIDARG;
    bool wmv = *subtype == MEDIASUBTYPE_WMV3 || *subtype == MEDIASUBTYPE_WMV2 ||
               *subtype == MEDIASUBTYPE_WMV1;
    // In 100-ns units: 1000 is 0.1 ms and 100000000 is 10 s. Zero is let through apart, as it
    // means the input's duration.
    bool durationOk = *duration == 0 || inRange(duration, 1000, 100000000);
    // 36000000000 units of 100 ns are 3600 s. The size must be even because 4:2:0 halves the
    // colour planes each way, and the lower limit of 16 also refuses a negative height.
    if (!wmv || !inRange(bitrate, 10000, 100000000) || !inRange(window, 0, 100000) ||
        !inRange(spacing, 1, 36000000000ll) || !inRange(quality, 0, 100) || !durationOk ||
        !inRange(width, 16, 4096) || !inRange(height, 16, 4096) || *width % 2 || *height % 2)
        return VFW_E_UNSUPPORTED_VIDEO;
    out->streamNumber = uint32_t(*streamNumber);
    out->bitrate = uint32_t(*bitrate);
    out->bufferWindowMs = uint32_t(*window);
    out->quality = uint32_t(*quality);
    out->maxKeyFrameSpacing = *spacing;
    out->frameDuration = *duration;
    out->width = uint32_t(*width);
    out->height = uint32_t(*height);
    return S_OK;
}

}  // namespace

HRESULT parseAsfProfile(std::string_view text, AsfProfile* profile) {
    if (!profile)
        return E_POINTER;
    if (text.size() > kMaxTextBytes)
        return E_INVALIDARG;
    auto root = XmlReader(text).document();
    if (!root || root->name != "profile")
        return E_INVALIDARG;
    // Must be positive and fit the 32-bit field it is stored in.
    auto version = number(&*root, "version");
    if (!version || *version <= 0 || *version > 0xFFFFFFFFll)
        return E_INVALIDARG;

    AsfProfile result;
    result.version = uint32_t(*version);
    // Stream numbers seen so far. They must differ, as audioFirst() orders the streams by them.
    std::vector<int64_t> numbers;
    for (const Element& config : root->children) {
        if (config.name != "streamconfig")
            continue;
        auto major = guid(&config, "majortype");
        auto streamNumber = number(&config, "streamnumber");
        if (!major || !streamNumber)
            return E_INVALIDARG;
        // ASF stores a stream number in 7 bits, and 0 is not a valid one.
        if (!inRange(streamNumber, 1, 127))
            return VFW_E_UNSUPPORTED_STREAM;
        for (int64_t n : numbers) {
            if (n == *streamNumber)
                return VFW_E_UNSUPPORTED_STREAM;
        }
        numbers.push_back(*streamNumber);
        if (*major == MEDIATYPE_Audio) {
            if (result.audio)
                return VFW_E_UNSUPPORTED_STREAM;
            AsfAudioProfile audio;
            HRESULT hr = readAudio(config, streamNumber, &audio);
            if (failed(hr))
                return hr;
            result.audio = audio;
        } else if (*major == MEDIATYPE_Video) {
            if (result.video)
                return VFW_E_UNSUPPORTED_STREAM;
            AsfVideoProfile video;
            HRESULT hr = readVideo(config, streamNumber, &video);
            if (failed(hr))
                return hr;
            result.video = video;
        } else {
            return VFW_E_UNSUPPORTED_STREAM;
        }
    }
    // Reached with neither when the root has no stream entry as a direct child.
    if (!result.audio && !result.video)
        return VFW_E_UNSUPPORTED_STREAM;
    *profile = result;
    return S_OK;
}

}  // namespace tessaly
