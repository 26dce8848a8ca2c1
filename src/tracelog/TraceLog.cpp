/*
 * Turns records into indented text and collects it in memory until a flush, a close or an overfull
 * buffer sends it to the file. The record writers build their text in the scratch strings attrs_
 * and line_ and hand it to writeIndented, which appends to buffer_; writeOut passes buffer_ on to
 * file_. These members are shared between threads, so the operations that use them take the
 * recursive mutex first, while writeIndented, writeOut and format rely on it being held.
 * Attributes are copied as formatted, so free text has to go through Escape before it is passed
 * in.
 */
#include "tracelog/TraceLog.h"

#include <cstdio>

namespace tessaly {

namespace {

// Text waiting in memory beyond this is written out before the next line is added.
constexpr size_t kBufferLimit = 16 * 1024;

// The longest result, "&#xffffffff;", has 12 characters plus the terminator, so 16 bytes hold any
// value and n is the length really written.
void appendHex(std::string& out, uint32_t value) {
    char text[16];
    int n = std::snprintf(text, sizeof text, "&#x%x;", value);
    out.append(text, size_t(n));
}

// Length of the valid UTF-8 character at the start of `s` and its code point, or 0.
size_t decodeUtf8(std::string_view s, uint32_t& codePoint) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    // `s` must not be empty, because the lead byte is read before any length check.
    unsigned char lead = byte(0);
    size_t len;
    uint32_t cp, min;
    // Leads 0xC0 and 0xC1 could only begin overlong forms, and leads above 0xF4 only code points
    // past 0x10FFFF, so both fall through to the invalid case together with stray continuation
    // bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2, cp = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3, cp = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < len)
        return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six low bits: C3 A9 starts with 3 and becomes 3 * 64 + 0x29
        // = 0xE9.
        cp = cp << 6 | (byte(i) & 0x3F);
    }
    // `min` refuses overlong forms, such as E0 80 80, which would decode to 0; surrogates are
    // refused because they are not valid in UTF-8.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    codePoint = cp;
    return len;
}

}  // namespace

TraceLog::~TraceLog() {
    Close();
}

// Built on the first call, which the language makes thread-safe, and destroyed at normal program
// exit, where the destructor writes out what is still buffered.
TraceLog& TraceLog::instance() {
    static TraceLog log;
    return log;
}

HRESULT TraceLog::Open(const std::string& path, uint32_t levelMask, LogOpenMode mode) {
    std::lock_guard lock(mutex_);
    // The old file goes first, so that reopening the same path does not run into this log's own
    // lock. Close takes the mutex again, which works because it is recursive.
    Close();
    ExclusiveFile file;
    HRESULT hr = file.open(
        path, FileAccess::ReadWrite, FileSharing::None,
        mode == LogOpenMode::Append ? FileCreation::OpenAlways : FileCreation::CreateAlways);
    if (succeeded(hr))
        hr = file.seekToEnd();
    if (failed(hr))
        return hr;
    // The new file replaces file_ only once it is open and positioned; a failure before this point
    // leaves the log closed and the level mask as it was.
    file_ = std::move(file);
    levelMask_ = levelMask;
    buffer_.clear();
    return S_OK;
}

HRESULT TraceLog::Close() {
    std::lock_guard lock(mutex_);
    if (!file_.isOpen())
        return S_OK;
    HRESULT flushed = writeOut();
    HRESULT closed = file_.close();
    buffer_.clear();
    // The file is closed even after a failed flush, and the flush's status wins because it came
    // first.
    return failed(flushed) ? flushed : closed;
}

HRESULT TraceLog::Flush() {
    std::lock_guard lock(mutex_);
    if (!file_.isOpen())
        return S_OK;
    return writeOut();
}

bool TraceLog::IsOpen() const {
    std::lock_guard lock(mutex_);
    return file_.isOpen();
}

HRESULT TraceLog::writeOut() {
    if (buffer_.empty())
        return S_OK;
    HRESULT hr = file_.writeAll(buffer_.data(), buffer_.size());
    // What could not be written is dropped: keeping it would only repeat the failure.
    buffer_.clear();
    return hr;
}

HRESULT TraceLog::writeIndented(std::string_view text) {
    if (!file_.isOpen())
        return E_UNEXPECTED;
    HRESULT hr = S_OK;
    // The limit is tested before the new text is added, so the buffer can exceed it by one record.
    // A failure returned here belongs to earlier text; the new text is buffered either way.
    if (buffer_.size() > kBufferLimit)
        hr = writeOut();
    for (uint32_t i = 0; i < depth_; ++i)
        buffer_ += "   ";
    // Text mode: every line feed is stored as CR LF.
    size_t start = 0;
    // Only the start of `text` is indented: a second line inside the same text begins at the left
    // margin.
    while (true) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            buffer_.append(text.substr(start));
            break;
        }
        buffer_.append(text.substr(start, nl - start));
        buffer_ += "\r\n";
        start = nl + 1;
    }
    return hr;
}

void TraceLog::format(std::string& out, const char* fmt, va_list args) {
    va_list copy;
    // The first vsnprintf uses up its argument list, so it gets a copy and `args` stays fresh for
    // a second pass.
    va_copy(copy, args);
    // Reusing the string's capacity lets most records format in one pass. The size passed is one
    // more than size() because the terminator may go into the string's own terminator position.
    out.resize(out.capacity() > 256 ? out.capacity() : 256);
    int n = std::vsnprintf(out.data(), out.size() + 1, fmt, copy);
    va_end(copy);
    if (n < 0) {
        out.clear();
        return;
    }
    if (size_t(n) > out.size()) {
        out.resize(size_t(n));
        std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    }
    out.resize(size_t(n));
}

HRESULT TraceLog::WriteLine(std::string_view text) {
    std::lock_guard lock(mutex_);
    return writeIndented(text);
}

HRESULT TraceLog::WriteFormatted(const char* fmt, ...) {
    std::lock_guard lock(mutex_);
    if (!fmt)
        return E_POINTER;
    va_list args;
    va_start(args, fmt);
    format(line_, fmt, args);
    va_end(args);
    return writeIndented(line_);
}

HRESULT TraceLog::BeginElement(const char* name) {
    va_list none{};
    return beginElementV(name, nullptr, none);
}

HRESULT TraceLog::BeginElement(const char* name, const char* attributeFormat, ...) {
    va_list args;
    va_start(args, attributeFormat);
    HRESULT hr = beginElementV(name, attributeFormat, args);
    va_end(args);
    return hr;
}

HRESULT TraceLog::beginElementV(const char* name, const char* attributeFormat, va_list args) {
    std::lock_guard lock(mutex_);
    if (!name)
        return E_POINTER;
    line_.clear();
    line_.append("<").append(name);
    if (attributeFormat) {
        format(attrs_, attributeFormat, args);
        line_.append(" ").append(attrs_);
    }
    line_.append(">\n");
    HRESULT hr = writeIndented(line_);
    // Counted only after the start tag is written, so that the tag itself stands at the parent's
    // depth.
    if (succeeded(hr))
        ++depth_;
    return hr;
}

HRESULT TraceLog::EndElement(const char* name) {
    std::lock_guard lock(mutex_);
    // The depth drops before the name is checked, so a null name still ends the level.
    if (depth_ > 0)
        --depth_;
    if (!name)
        return E_POINTER;
    line_.clear();
    line_.append("</").append(name).append(">\n");
    return writeIndented(line_);
}

HRESULT TraceLog::WriteElement(const char* name, const char* attributeFormat, ...) {
    std::lock_guard lock(mutex_);
    if (!name || !attributeFormat)
        return E_POINTER;
    va_list args;
    va_start(args, attributeFormat);
    format(attrs_, attributeFormat, args);
    va_end(args);
    line_.clear();
    line_.append("<").append(name).append(" ").append(attrs_).append(" />\n");
    return writeIndented(line_);
}

std::string TraceLog::Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                if (c >= 0x20 && c <= 0x7F) {
                    out += char(c);
                } else if (c < 0x20) {
                    appendHex(out, c);
                } else {
                    uint32_t cp = 0;
                    size_t len = decodeUtf8(text.substr(i), cp);
                    if (len > 0) {
                        appendHex(out, cp);
                        // The whole character is skipped here, and `continue` bypasses the
                        // single-byte step after the switch.
                        i += len;
                        continue;
                    }
                    // An invalid byte is written alone and decoding resumes at the next one: C3
                    // followed by "A" gives "&#xc3;A".
                    appendHex(out, c);
                }
                break;
        }
        ++i;
    }
    return out;
}

std::string TraceLog::GuidText(const Guid* guid) {
    return guid ? guid->toString() : Guid{}.toString();
}

}  // namespace tessaly
