// TraceLog: the diagnostic XML log. One text file per run, opened only when the program is
// started with the log switch; it holds an inventory of the machine and its media components
// followed by "Trace" records of every conversion step.
//
// File format: one record per line, indented by three spaces per open element, each line ended
// by CR LF. Free text (paths, messages, names) goes through Escape(), which leaves the file pure
// 7-bit ASCII; numbers, GUID texts and timestamps are written as formatted.
//
// Statuses: every operation that touches the file returns an HRESULT: S_OK, an operating-system
// failure as 0x80070000 | its Win32 number (HresultFromErrno), or E_UNEXPECTED (0x8000FFFF) for
// a failure without an operating-system reason (for instance writing while closed). Callers
// ignore them; the log never stops the program.
//
// Threading: the user-interface thread and the streaming threads write to one log. Every writer
// follows: Lock(); if IsOpen() (and, for a per-sample record, its bit is in LevelMask()): write
// one record or one whole element group; Flush(); Unlock(). The lock is recursive. Each writing
// operation also takes it for its own duration, so a careless caller cannot corrupt the buffer,
// but only the caller's Lock keeps a group from interleaving with another thread's. Never take
// another lock while holding this one.
//
// Sharing: the file is opened "without sharing" (ExclusiveFile, flock LOCK_EX): a second process
// started with the log switch cannot open the same file, and the first one's log is untouched
// (it is truncated only once the lock is held).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/ExclusiveFile.h"
#include "platform/Guid.h"
#include "platform/Hresult.h"

namespace tessaly {

// Level mask bits: each switches on one kind of optional record.
inline constexpr uint32_t kTraceVideoProcessorSamples = 0x1;
inline constexpr uint32_t kTraceVideoPostProcessorSamples = 0x4;
inline constexpr uint32_t kTraceAudioPostProcessorSamples = 0x8;
inline constexpr uint32_t kTraceGenericPostProcessorSamples = 0x10;
inline constexpr uint32_t kTraceFileHash = 0x20;  // a "FileHash" in every "FileInfo"

enum class LogOpenMode { Overwrite, Append };

#define TESSALY_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

class TraceLog {
  public:
    TraceLog() = default;
    // Closes the file if it is still open.
    ~TraceLog();
    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;

    // The process-wide log every subsystem writes to. Tests construct their own instances.
    static TraceLog& instance();

    // Closes the file if open, then opens `path` for reading and writing without sharing,
    // creating it; truncates it unless `mode` is Append; writes go to its end. On success stores
    // the level mask. A failed open leaves the log closed.
    HRESULT Open(const std::string& path, uint32_t levelMask, LogOpenMode mode);
    // Flushes and closes; S_OK when already closed.
    HRESULT Close();
    // Writes the buffered text to the file; S_OK when closed.
    HRESULT Flush();
    bool IsOpen() const;
    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }
    uint32_t LevelMask() const { return levelMask_; }
    // Elements started and not yet ended.
    uint32_t depth() const { return depth_; }

    // The indentation (three spaces per depth unit), then `text`, which carries its own "\n";
    // every "\n" is stored as CR LF.
    HRESULT WriteLine(std::string_view text);
    // printf-style formatting, then WriteLine.
    HRESULT WriteFormatted(const char* format, ...) TESSALY_PRINTF(2, 3);
    // "<name>\n"; the depth grows by one when the write succeeded.
    HRESULT BeginElement(const char* name);
    // "<name attributes>\n" with the formatted attributes (a null format writes "<name>\n");
    // the depth grows by one when the write succeeded.
    HRESULT BeginElement(const char* name, const char* attributeFormat, ...) TESSALY_PRINTF(3, 4);
    // The depth shrinks by one first (it never goes below 0), then "</name>\n" is written at the
    // new depth, so an end tag lines up with its start tag.
    HRESULT EndElement(const char* name);
    // "<name attributes />\n".
    HRESULT WriteElement(const char* name, const char* attributeFormat, ...) TESSALY_PRINTF(3, 4);

    // `text` escaped for an attribute value: & < > " ' become &amp; &lt; &gt; &quot; &apos;;
    // bytes 0x20 to 0x7F are copied; a control byte below 0x20 becomes "&#x%x;" of its value
    // (a tab is "&#x9;"); a valid UTF-8 character beyond ASCII becomes "&#x%x;" of its Unicode
    // code point (é is "&#xe9;"); a byte that does not start a valid UTF-8 character becomes
    // "&#x%x;" of the byte's value. Lower-case hexadecimal, no leading zeros.
    static std::string Escape(std::string_view text);
    // The GUID in registry form; no GUID gives the all-zero GUID's text.
    static std::string GuidText(const Guid* guid);
    static std::string GuidText(const Guid& guid) { return GuidText(&guid); }

    // Holds the log's lock for a scope: { TraceLog::Scope s(log); if (log.IsOpen()) ... }.
    class Scope {
      public:
        explicit Scope(TraceLog& log) : log_(log) { log_.Lock(); }
        ~Scope() { log_.Unlock(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        TraceLog& log_;
    };

  private:
    HRESULT writeIndented(std::string_view text);
    HRESULT writeOut();
    HRESULT beginElementV(const char* name, const char* attributeFormat, va_list args);
    void format(std::string& out, const char* format, va_list args);

    mutable std::recursive_mutex mutex_;
    ExclusiveFile file_;
    uint32_t levelMask_ = 0;
    uint32_t depth_ = 0;
    std::string buffer_;  // text not yet written to the file
    std::string attrs_;   // scratch: formatted attributes
    std::string line_;    // scratch: one line
};

}  // namespace tessaly
