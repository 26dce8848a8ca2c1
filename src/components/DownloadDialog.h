// DownloadDialog: fetches a list of files one after another, showing the address being fetched
// ("Downloading \"%s\"") and a progress bar over the whole list (100 steps per file), with a
// Cancel button. Run modally with exec(): Accepted when every file was fetched, Rejected after
// Cancel or a failure (one error box through the front end, then the end).
//
// Each file is written straight into the destination folder under the last segment of its
// address's path ("/codec/MatroskaSplitter.exe" -> "MatroskaSplitter.exe"); with no destination
// folder, into a new file of the temporary folder. When asked, the detached signature published
// beside each file (its address followed by ".sig") is fetched too and kept in memory for the
// caller to verify (InstallerSignature.h); a signature the server does not have is recorded as
// missing, not as a failure.
//
// A transfer that receives nothing for the stall time fails with a message saying so, so a
// server that stops answering cannot hold the dialog forever. Files fetched before a failure
// stay where they are; Cancel (the button, Escape or the close box) deletes them. A file that
// was being fetched when the run ended is always deleted.
//
// User-interface thread only; the network calls report through its event loop.
#pragma once

#include <QDialog>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "components/ComponentsContext.h"

class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tessaly {

class ComponentsFrontEnd;

class DownloadDialog : public QDialog {
    Q_OBJECT

  public:
    struct DownloadedFile {
        std::string path;
        // The file's signature, when signatures were asked for and the server had one.
        std::optional<std::vector<uint8_t>> signature;
    };

    struct Options {
        std::chrono::milliseconds stallTimeout = kDefaultStallTimeout;
        bool fetchSignatures = false;
        // Used for every transfer; null: the dialog's own.
        QNetworkAccessManager* network = nullptr;
    };

    // `frontEnd` shows the error boxes and must outlive the dialog. With `deleteOnClose`, the
    // downloaded files are deleted again when the dialog is destroyed.
    DownloadDialog(QWidget* parent, std::vector<std::string> urls, std::string destinationFolder,
                   bool deleteOnClose, ComponentsFrontEnd& frontEnd, Options options);
    ~DownloadDialog() override;

    // The files fetched, in download order (read after the run).
    const std::vector<DownloadedFile>& downloadedFiles() const { return downloaded_; }

    // The Cancel button's action: stops the transfer, deletes the fetched files, ends Rejected.
    void reject() override;

  signals:
    // File `index` (from 0) starts; its address is shown.
    void fileStarted(int index, const QString& url);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    enum class Phase { File, Signature };

    void start();
    void nextFile();
    void openCurrent();
    void startRequest(const QString& url);
    void onReadyRead();
    void onProgress(qint64 received, qint64 total);
    // Moves the bar within the current file's hundred steps (never back).
    void showProgress(qint64 received, qint64 total);
    void onFinished();
    void onStalled();
    void fileFinished();
    void signatureFinished();
    // Ends the run after a failure: one error box, then Rejected; earlier files stay.
    void fail(HRESULT hr, const std::string& text);
    // Stops the transfer in flight and deletes the file it was writing.
    void dropTransfer();
    void deleteDownloaded();

    ComponentsFrontEnd& frontEnd_;
    std::vector<std::string> urls_;
    std::string destinationFolder_;
    bool deleteOnClose_;
    Options options_;

    std::vector<DownloadedFile> downloaded_;
    int index_ = -1;
    size_t nextUrl_ = 0;
    std::string currentUrl_;
    std::string currentPath_;
    int fd_ = -1;
    qint64 received_ = 0;
    Phase phase_ = Phase::File;
    std::vector<uint8_t> signature_;
    bool started_ = false;
    bool ended_ = false;

    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
    QTimer* stallTimer_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace tessaly
