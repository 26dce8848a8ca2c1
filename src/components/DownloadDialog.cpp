/*
 * Fetches a list of addresses one at a time into files, driven by network and timer signals in the
 * event loop. The first show event queues nextFile, which opens the output and sends the request;
 * onReadyRead stores what arrives, and onFinished closes the file and then either requests its
 * signature or queues nextFile again. phase_ tells these shared handlers whether the bytes belong
 * to the file or to its signature. The run ends in nextFile, fail or reject, and ended_ makes
 * queued calls and late signals drop out afterwards. A half-written file belongs to dropTransfer
 * through fd_ and currentPath_, a finished one to downloaded_.
 */
#include "components/DownloadDialog.h"

#include <fcntl.h>
#include <unistd.h>

#include <QLabel>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

#include "components/ComponentsFrontEnd.h"
#include "components/WriteFully.h"
#include "mainwindow/DialogUnits.h"
#include "platform/Paths.h"

namespace tessaly {

namespace {

// A signature is 64 bytes; anything much longer is not one and is not read further.
constexpr size_t kMaxSignatureBytes = 4096;

// The file name a download is stored under: the last segment of the address's path. Nothing
// when that is no usable name ("", ".", ".." or a name with a NUL), which would otherwise name
// the folder itself or its parent.
std::optional<std::string> fileNameOf(const QUrl& url) {
    // Decoding comes before the cut, so an encoded slash separates too and the name cannot contain
    // one: "/a/x%2Fy.exe" gives "y.exe".
    QString path = url.path(QUrl::FullyDecoded);
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QChar(0)))
        return std::nullopt;
    return name.toStdString();
}

int httpStatus(QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Status 0 is what an absent attribute converts to, so no HTTP answer came; that case is left to
// reply->error(), which callers test as well.
bool answeredWithError(QNetworkReply* reply) {
    int status = httpStatus(reply);
    return status != 0 && (status < 200 || status >= 300);
}

// The error box of a failed transfer: the code and the text the network layer gives.
std::pair<HRESULT, std::string> transferFailure(QNetworkReply* reply, const std::string& url) {
    // Tested first because Qt sets error() for an answer such as 404 too, and the status line
    // tells the user more.
    if (answeredWithError(reply)) {
        QString reason =
            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
        std::string answer = std::to_string(httpStatus(reply));
        if (!reason.isEmpty())
            answer += " " + reason.toStdString();
        return {INET_E_DOWNLOAD_FAILURE, "The server answered \"" + answer + "\" for " + url + "."};
    }
    HRESULT hr = INET_E_DOWNLOAD_FAILURE;
    switch (reply->error()) {
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::ProxyNotFoundError:
            hr = INET_E_RESOURCE_NOT_FOUND;
            break;
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyTimeoutError:
        case QNetworkReply::UnknownNetworkError:
            hr = INET_E_CANNOT_CONNECT;
            break;
        case QNetworkReply::SslHandshakeFailedError:
        case QNetworkReply::InsecureRedirectError:
            hr = INET_E_SECURITY_PROBLEM;
            break;
        default:
            break;
    }
    return {hr, "Downloading " + url + " failed: " + reply->errorString().toStdString() + "."};
}

}  // namespace

DownloadDialog::DownloadDialog(QWidget* parent, std::vector<std::string> urls,
                               std::string destinationFolder, bool deleteOnClose,
                               ComponentsFrontEnd& frontEnd, Options options)
    : QDialog(parent),
      frontEnd_(frontEnd),
      urls_(std::move(urls)),
      destinationFolder_(std::move(destinationFolder)),
      deleteOnClose_(deleteOnClose),
      options_(options) {
    // openCurrent adds its own "/", so "/tmp/x//" is cut to "/tmp/x". A lone "/" stays, since an
    // empty folder would select the temporary-file branch.
    while (destinationFolder_.size() > 1 && destinationFolder_.back() == '/')
        destinationFolder_.pop_back();
    setWindowTitle(QStringLiteral("Downloading Components"));

    DialogUnits units(font());
    status_ = new QLabel(this);
    status_->setGeometry(units.rect(7, 7, 298, 8));
    status_->setTextFormat(Qt::PlainText);
    progress_ = new QProgressBar(this);
    progress_->setGeometry(units.rect(7, 24, 298, 10));
    progress_->setTextVisible(false);
    // A range of 0 to 0 shows a busy bar until start() sets the real one.
    progress_->setRange(0, 0);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setGeometry(units.rect(131, 44, 50, 14));
    setFixedSize(units.x(312), units.y(65));
    connect(cancel_, &QPushButton::clicked, this, &DownloadDialog::reject);

    stallTimer_ = new QTimer(this);
    stallTimer_->setSingleShot(true);
    stallTimer_->setInterval(options_.stallTimeout);
    connect(stallTimer_, &QTimer::timeout, this, &DownloadDialog::onStalled);

    // A manager made here is a child of the dialog and goes with it; one from the options stays
    // the caller's.
    network_ = options_.network ? options_.network : new QNetworkAccessManager(this);
}

// A transfer may still be running here. It is dropped first, so that no handler runs on a dialog
// being destroyed and the partial file goes away.
DownloadDialog::~DownloadDialog() {
    dropTransfer();
    if (deleteOnClose_)
        deleteDownloaded();
}

void DownloadDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Show events can come again, for instance after the window was hidden; started_ keeps the run
    // to one.
    if (!started_) {
        started_ = true;
        start();
    }
}

void DownloadDialog::start() {
    if (deleteOnClose_)
        deleteDownloaded();
    downloaded_.clear();
    index_ = -1;
    nextUrl_ = 0;
    // The count is capped so that the product fits the bar's int range; three addresses give 0 to
    // 300.
    size_t steps = std::min<size_t>(urls_.size(), INT_MAX / 100) * 100;
    progress_->setRange(0, int(steps));
    progress_->setValue(0);
    // Queued so that exec() has entered its event loop before nextFile can end the dialog; with an
    // empty list that happens on the first call.
    QMetaObject::invokeMethod(this, &DownloadDialog::nextFile, Qt::QueuedConnection);
}

// Runs once per address and once more after the last. For two addresses the bar is set to 0, 100
// and 200, and the third call finds none left and accepts.
void DownloadDialog::nextFile() {
    if (ended_)
        return;
    ++index_;
    progress_->setValue(std::min(index_, INT_MAX / 100) * 100);
    if (nextUrl_ < urls_.size()) {
        currentUrl_ = urls_[nextUrl_++];
        openCurrent();
        return;
    }
    // Set before accept() so that a later reject() leaves the fetched files alone.
    ended_ = true;
    accept();
}

void DownloadDialog::openCurrent() {
    QString text = QString::fromStdString(currentUrl_);
    status_->setText(QStringLiteral("Downloading \"%1\"").arg(text));
    emit fileStarted(index_, text);

    QUrl url(text, QUrl::StrictMode);
    bool usable = url.isValid() && !url.host().isEmpty() &&
                  (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
    std::string path;
    int fd = -1;
    if (usable && !destinationFolder_.empty()) {
        std::optional<std::string> name = fileNameOf(url);
        usable = name.has_value();
        if (usable) {
            // O_NOFOLLOW makes the open fail if the name is a symbolic link, and mode 0600 creates
            // the file without execute permission. An open interrupted by a signal is tried again.
            path = destinationFolder_ + "/" + *name;
            do {
                fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                            0600);
            } while (fd < 0 && errno == EINTR);
        }
    } else if (usable) {
        // mkostemp replaces the X characters in place, so path holds the real name afterwards.
        path = tempFolder() + "tessaly-download-XXXXXX";
        fd = ::mkostemp(path.data(), O_CLOEXEC);
    }
    if (!usable) {
        fail(E_FAIL, "Error opening " + currentUrl_ + ".");
        return;
    }
    if (fd < 0) {
        fail(HresultFromErrno(errno, path), "Error copying file.");
        return;
    }
    // From here on dropTransfer closes and deletes this file; the failures above have nothing to
    // clean up.
    fd_ = fd;
    currentPath_ = path;
    received_ = 0;
    phase_ = Phase::File;
    startRequest(text);
}

void DownloadDialog::startRequest(const QString& url) {
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    reply_ = network_->get(request);
    connect(reply_, &QNetworkReply::readyRead, this, &DownloadDialog::onReadyRead);
    connect(reply_, &QNetworkReply::downloadProgress, this, &DownloadDialog::onProgress);
    connect(reply_, &QNetworkReply::finished, this, &DownloadDialog::onFinished);
    // Started with the request, so a server that never sends a first byte is caught as well.
    stallTimer_->start();
}

void DownloadDialog::onReadyRead() {
    if (!reply_)
        return;
    stallTimer_->start();
    QByteArray data = reply_->readAll();
    if (phase_ == Phase::Signature) {
        // At most 4097 bytes are kept, one over the limit, so an overlong signature stays
        // recognisable as such. With 4000 held and 500 arriving, room is 97 and the other 403 are
        // discarded.
        size_t room = kMaxSignatureBytes + 1 - std::min(signature_.size(), kMaxSignatureBytes + 1);
        size_t take = std::min(room, size_t(data.size()));
        signature_.insert(signature_.end(), data.begin(), data.begin() + take);
        return;
    }
    if (!writeFully(fd_, data.constData(), size_t(data.size()))) {
        fail(HresultFromErrno(errno, currentPath_), "Error copying file.");
        return;
    }
    // The network layer reports progress at most every few hundred milliseconds, so the bytes
    // written are counted here too, against the announced length of an unencoded body.
    received_ += data.size();
    // For a compressed body Content-Length counts encoded bytes while received_ counts decoded
    // ones, so the two cannot be compared.
    bool encoded = !reply_->rawHeader("Content-Encoding").isEmpty() &&
                   reply_->rawHeader("Content-Encoding").toLower() != "identity";
    QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (!encoded && length.isValid())
        showProgress(received_, length.toLongLong());
}

void DownloadDialog::onProgress(qint64 received, qint64 total) {
    stallTimer_->start();
    if (phase_ == Phase::File)
        showProgress(received, total);
}

void DownloadDialog::showProgress(qint64 received, qint64 total) {
    if (total <= 0)
        return;
    // The clamp keeps a body longer than announced inside its file's share. With index_ 1 and 50
    // of 200 bytes the value is 100 + 25 = 125.
    qint64 done = std::clamp<qint64>(received, 0, total);
    // done * 100 cannot overflow: both are file sizes far below 2^56.
    int value = std::min(index_, INT_MAX / 100 - 1) * 100 + int(done * 100 / total);
    if (value > progress_->value())
        progress_->setValue(value);
}

void DownloadDialog::onFinished() {
    if (!reply_ || ended_)
        return;
    stallTimer_->stop();
    if (phase_ == Phase::File)
        fileFinished();
    else
        signatureFinished();
}

void DownloadDialog::fileFinished() {
    // Collects what is still buffered before the result is judged. The write can fail here and end
    // the run, hence the check that follows.
    onReadyRead();
    if (ended_)
        return;
    if (reply_->error() != QNetworkReply::NoError || answeredWithError(reply_)) {
        auto [hr, text] = transferFailure(reply_, currentUrl_);
        fail(hr, text);
        return;
    }
    // fd_ is cleared before the close, so a failing close cannot lead dropTransfer to close the
    // same number again. currentPath_ is still set, so fail() deletes the file.
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
        fail(HresultFromErrno(errno, currentPath_), "Error copying file.");
        return;
    }
    // Emptying currentPath_ hands the file over to downloaded_; a failure while fetching its
    // signature then no longer deletes it.
    downloaded_.push_back({std::exchange(currentPath_, {}), std::nullopt});
    // Deleted later because this runs inside the reply's own finished signal.
    reply_->deleteLater();
    reply_ = nullptr;

    if (!options_.fetchSignatures) {
        QMetaObject::invokeMethod(this, &DownloadDialog::nextFile, Qt::QueuedConnection);
        return;
    }
    phase_ = Phase::Signature;
    signature_.clear();
    QUrl url(QString::fromStdString(currentUrl_));
    // The suffix goes on the path, not on the whole address, so a query keeps its place:
    // "/a.exe?v=2" becomes "/a.exe.sig?v=2".
    url.setPath(url.path(QUrl::FullyEncoded) + QStringLiteral(".sig"), QUrl::TolerantMode);
    startRequest(url.toString(QUrl::FullyEncoded));
}

void DownloadDialog::signatureFinished() {
    onReadyRead();
    if (answeredWithError(reply_)) {
        // The server answered that it has no signature: recorded as missing; the check of the
        // file then refuses it.
        downloaded_.back().signature.reset();
    } else if (reply_->error() != QNetworkReply::NoError) {
        // The server could not be reached or dropped the connection: a failed transfer.
        auto [hr, text] = transferFailure(reply_, currentUrl_ + ".sig");
        fail(hr, text);
        return;
    } else {
        // An empty body is recorded as an empty signature, which differs from a missing one.
        downloaded_.back().signature = signature_;
    }
    reply_->deleteLater();
    reply_ = nullptr;
    QMetaObject::invokeMethod(this, &DownloadDialog::nextFile, Qt::QueuedConnection);
}

void DownloadDialog::onStalled() {
    // The last read restarts the timer, so it can still be running when the run has been accepted.
    if (ended_)
        return;
    // Rounded up to whole seconds and at least 1: 1500 ms reads as 2 seconds.
    long long seconds = std::max<long long>(1, (options_.stallTimeout.count() + 999) / 1000);
    std::string what = phase_ == Phase::File ? currentUrl_ : currentUrl_ + ".sig";
    fail(HresultFromWin32(kErrorTimeout),
         "The download of " + what + " stopped: no data arrived for " + std::to_string(seconds) +
             (seconds == 1 ? " second." : " seconds."));
}

void DownloadDialog::fail(HRESULT hr, const std::string& text) {
    if (ended_)
        return;
    // The error box runs an event loop of its own, so the run is marked ended and the transfer
    // dropped before it opens.
    ended_ = true;
    dropTransfer();
    frontEnd_.showErrorBox(hr, text);
    QDialog::done(QDialog::Rejected);
}

void DownloadDialog::reject() {
    // Once the run has been accepted or has failed, only the base call is left and the fetched
    // files stay.
    if (!ended_) {
        ended_ = true;
        dropTransfer();
        deleteDownloaded();
    }
    QDialog::reject();
}

void DownloadDialog::dropTransfer() {
    stallTimer_->stop();
    if (reply_) {
        // abort() emits finished at once; clearing reply_ and disconnecting first keeps that from
        // re-entering onFinished.
        QNetworkReply* reply = reply_;
        reply_ = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!currentPath_.empty()) {
        ::unlink(currentPath_.c_str());
        currentPath_.clear();
    }
}

void DownloadDialog::deleteDownloaded() {
    for (const DownloadedFile& file : downloaded_)
        ::unlink(file.path.c_str());
    downloaded_.clear();
}

}  // namespace tessaly
