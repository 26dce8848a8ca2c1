/*
 * Fetches a small text file from the server, reads a version and an installer address out of it,
 * and offers the installer when the running program is older. CheckForUpdate creates an
 * UpdateCheckJob on the heap, which collects the reply through Qt signals, and onFinished passes
 * the complete body to compare. Failures, an oversized body and a stalled server all lead to
 * end(), which calls the caller's callback once and schedules the job's deletion. The parsing
 * functions below keep no state and can be used without a job.
 */
#include "components/UpdateCheck.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "components/ComponentTable.h"
#include "components/ComponentsContext.h"
#include "components/InstallComponents.h"
#include "platform/VersionNote.h"
#include "resources/StringTable.h"

namespace tessaly {

namespace {

// A version file is a few lines; anything larger is not one.
constexpr qint64 kMaxVersionFileBytes = 64 * 1024;
// Counted in bytes, after blanks and quotes have been removed.
constexpr size_t kMaxValueLength = 1024;

// Also removes the CR of a CR LF line ending, as iniValue splits at LF only. The casts matter
// because isspace is undefined for negative char values.
std::string trimmed(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return std::string(text.substr(begin, end - begin));
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// One run of the check; deletes itself when done.
class UpdateCheckJob : public QObject {
  public:
    // A network manager from the context stays the caller's; one made here is a child of the job
    // and goes away with it.
    UpdateCheckJob(const ComponentsContext& context, std::function<void()> finished)
        : context_(context), finished_(std::move(finished)) {
        network_ = context_.network ? context_.network : new QNetworkAccessManager(this);
        stallTimer_.setSingleShot(true);
        stallTimer_.setInterval(context_.stallTimeout);
        connect(&stallTimer_, &QTimer::timeout, this, [this] { end(); });
    }

    // With an invalid address the job ends here, so the callback runs before CheckForUpdate
    // returns.
    void start() {
        QUrl url(QString::fromStdString(componentUrl(context_.serverAddress, kVersionFilePath)));
        if (!url.isValid()) {
            end();
            return;
        }
        QNetworkRequest request(url);
        // A cached copy could hide a version announced since, so the request bypasses the cache.
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
        reply_ = network_->get(request);
        connect(reply_, &QNetworkReply::readyRead, this, &UpdateCheckJob::onReadyRead);
        // Progress restarts the timer, so it limits the silence between pieces of data and not the
        // whole transfer.
        connect(reply_, &QNetworkReply::downloadProgress, this, [this] { stallTimer_.start(); });
        connect(reply_, &QNetworkReply::finished, this, &UpdateCheckJob::onFinished);
        stallTimer_.start();
    }

  private:
    void onReadyRead() {
        stallTimer_.start();
        body_ += reply_->readAll();
        // Checked as data arrives, so an endless answer is cut off early; exactly 65536 bytes
        // still pass.
        if (body_.size() > kMaxVersionFileBytes)
            end();
    }

    void onFinished() {
        stallTimer_.stop();
        // Picks up bytes that arrived without a readyRead of their own. If they push the body over
        // the limit, end() runs inside this call and clears reply_, hence the test that follows.
        onReadyRead();
        if (!reply_)
            return;
        int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The status is 0 when the reply carries no HTTP status. Otherwise the integer division
        // accepts 200 to 299: 204 / 100 is 2, 304 / 100 is 3.
        bool ok = reply_->error() == QNetworkReply::NoError && (status == 0 || status / 100 == 2);
        dropReply();
        if (ok)
            compare();
        end();
    }

    // Returning without an offer is the quiet outcome; onFinished calls end() afterwards in either
    // case.
    void compare() {
        AnnouncedVersion announced = parseVersionFile(body_.toStdString());
        std::optional<VersionInfo> own = readVersionNote(context_.programPath);
        if (!own)
            return;
        FileVersion running{own->fileVersionMs, own->fileVersionLs};
        // An equal version counts as up to date, so only a strictly newer one is offered.
        if (running.atLeast(FileVersion{announced.ms, announced.ls}))
            return;
        InstallComponents({announced.path}, sid::kNewerVersion, false, 0, context_);
    }

    void dropReply() {
        if (!reply_)
            return;
        QNetworkReply* reply = reply_;
        // reply_ is cleared and the signals are disconnected before abort(), because abort() emits
        // finished() at once and would otherwise re-enter onFinished. Deletion is deferred since
        // this may run inside one of the reply's own signals.
        reply_ = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }

    // The single exit of the job. Several paths can reach it, such as an oversized body and then
    // onFinished, so ended_ makes later calls do nothing.
    void end() {
        if (ended_)
            return;
        ended_ = true;
        stallTimer_.stop();
        dropReply();
        // Runs while the job still exists; the job has no parent, so the deleteLater() after it is
        // what frees it.
        if (finished_)
            finished_();
        deleteLater();
    }

    ComponentsContext context_;
    std::function<void()> finished_;
    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
    QTimer stallTimer_;
    QByteArray body_;
    bool ended_ = false;
};

}  // namespace

// Scans line by line and returns at the first matching key. A section that appears twice is
// searched in both places, since each header sets inSection anew.
std::optional<std::string> iniValue(const std::string& text, const std::string& section,
                                    const std::string& key) {
    bool inSection = false;
    size_t pos = 0;
    // Skips a UTF-8 byte order mark, which would otherwise keep a header on the first line from
    // being recognised.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        pos = 3;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = trimmed(std::string_view(text).substr(pos, end - pos));
        pos = end + 1;
        if (!line.empty() && line.front() == '[') {
            size_t close = line.find(']');
            // A header without its closing bracket takes the rest of the line as its name.
            std::string name = trimmed(std::string_view(line).substr(
                1, close == std::string::npos ? std::string::npos : close - 1));
            inSection = sameName(name, section);
            continue;
        }
        if (!inSection)
            continue;
        size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        if (!sameName(trimmed(std::string_view(line).substr(0, equals)), key))
            continue;
        std::string value = trimmed(std::string_view(line).substr(equals + 1));
        // Needs two characters, so that a lone quote is not taken for both ends of a pair. Blanks
        // inside the quotes are kept.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        if (value.size() > kMaxValueLength)
            value.resize(kMaxValueLength);
        return value;
    }
    return std::nullopt;
}

// The base follows the prefix: "0x00020005" gives 131077, "010" gives 8 and "10" gives 10. Text
// after the digits is ignored, so "12abc" gives 12.
uint32_t unsignedFromText(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // strtoull would accept blanks and a second sign here, so a digit is required first; "+-5"
    // gives 0.
    if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at])))
        return 0;
    errno = 0;
    unsigned long long value = std::strtoull(text.c_str() + at, nullptr, 0);
    // The limit applies before the sign, so a too large negative number also gives 0xFFFFFFFF.
    if (errno == ERANGE || value > 0xFFFFFFFFull)
        return 0xFFFFFFFFu;
    uint32_t result = uint32_t(value);
    // A minus sign wraps modulo 2^32: "-1" gives 0xFFFFFFFF.
    return negative ? uint32_t(0u - result) : result;
}

// Each key is looked up separately, so their order in the file does not matter and a missing one
// leaves the others usable.
AnnouncedVersion parseVersionFile(const std::string& text) {
    AnnouncedVersion version;
    version.ms =
        unsignedFromText(iniValue(text, kVersionFileSection, "FileVersionMS").value_or("0"));
    version.ls =
        unsignedFromText(iniValue(text, kVersionFileSection, "FileVersionLS").value_or("0"));
    version.path = iniValue(text, kVersionFileSection, "Path").value_or("");
    return version;
}

void CheckForUpdate(const ComponentsContext& context, std::function<void()> finished) {
    auto* job = new UpdateCheckJob(context, std::move(finished));
    job->start();
}

}  // namespace tessaly
