/*
 * Writes the first and last records of a log, routes library messages into it and builds the text
 * of the error box. writeLogStart leaves the "Log" element open, the records of the run go inside
 * it, and writeLogExit ends it before closing the log, so the two belong together in that order.
 * The log's lock is held while its open state is tested and the records are written.
 */
#include "tracelog/LogSession.h"

#include <cstdio>

#include "platform/LibraryLog.h"

namespace tessaly {

std::string logTimestamp(std::time_t when) {
    struct tm local {};
    // localtime_r returns null when the year does not fit its calendar structure, and the empty
    // string then stands for the time.
    if (!localtime_r(&when, &local))
        return {};
    char text[64];
    size_t n = std::strftime(text, sizeof text, "%m/%d/%y %H:%M:%S", &local);
    return std::string(text, n);
}

HRESULT writeLogStart(TraceLog& log, std::string_view productName, std::time_t when) {
    TraceLog::Scope lock(log);
    if (!log.IsOpen())
        return S_OK;
    // The start tag and the flush are attempted even if this line fails. The statuses are looked
    // at afterwards in the order of the writes, so the earliest failure is the one returned.
    HRESULT hr = log.WriteLine("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    HRESULT begun =
        log.BeginElement("Log", "application=\"%s\" timestamp=\"%s\"",
                         TraceLog::Escape(productName).c_str(), logTimestamp(when).c_str());
    HRESULT flushed = log.Flush();
    if (failed(hr))
        return hr;
    return failed(begun) ? begun : flushed;
}

HRESULT writeLogExit(TraceLog& log) {
    HRESULT hr = S_OK;
    {
        TraceLog::Scope lock(log);
        if (log.IsOpen()) {
            hr = log.EndElement("Log");
            HRESULT flushed = log.Flush();
            if (succeeded(hr))
                hr = flushed;
        }
    }
    // Close runs after the inner scope has ended, and also when the log was not open or the end
    // tag failed. An earlier failure takes precedence over the status of closing.
    HRESULT closed = log.Close();
    return failed(hr) ? hr : closed;
}

std::string errorBoxText(HRESULT hr, const std::optional<std::string>& text) {
    std::string description;
    // An empty string counts as given text and yields the head alone; only an absent value leads
    // to the lookup of a description.
    if (text)
        description = *text;
    else
        description = HresultDescription(hr).value_or("Description not available.");
    char head[64];
    std::snprintf(head, sizeof head, "Error 0x%.8X occurred. ", static_cast<unsigned>(hr));
    return head + description;
}

void routeLibraryMessages(bool toStderr) {
    // The flag is captured by value because the sink is called after this function has returned.
    setLibraryLogSink([toStderr](LibraryLogLevel level, std::string_view line) {
        const char* name = level == LibraryLogLevel::Error     ? "error"
                           : level == LibraryLogLevel::Warning ? "warning"
                                                               : "info";
        TraceLog& log = TraceLog::instance();
        {
            TraceLog::Scope lock(log);
            if (log.IsOpen()) {
                // The statuses are dropped, since the sink has no caller to report them to. The
                // escaped copy also supplies the terminator that "%s" needs and a string_view
                // lacks.
                log.WriteElement("Trace", "context=\"FFmpeg\" level=\"%s\" message=\"%s\"", name,
                                 TraceLog::Escape(line).c_str());
                log.Flush();
            }
        }
        if (toStderr) {
            std::string text(line);
            text += '\n';
            std::fwrite(text.data(), 1, text.size(), stderr);
        }
    });
}

}  // namespace tessaly
