// AboutDialog: the program's name and icon, its version as the program's version note gives it,
// its copyright, and the notices of the formats and encoders whose names it uses.
//
// Ownership: a QDialog owned by its parent or the caller; GUI thread only.
#pragma once

#include <QDialog>
#include <QString>

#include <optional>

#include "platform/VersionNote.h"

namespace tessaly {

class AboutDialog : public QDialog {
    Q_OBJECT
  public:
    // Reads the running program's version note.
    explicit AboutDialog(QWidget* parent = nullptr);
    // With given version information (nothing: the file has none).
    AboutDialog(const std::optional<VersionInfo>& version, QWidget* parent = nullptr);

    // "Version 2.4.0.0" from the note's "FileVersion" text, else from its fixed version words;
    // "Version information unavailable" without a note.
    static QString versionText(const std::optional<VersionInfo>& version);
    // The trademark and licence notices shown under the version.
    static QString notices();
};

}  // namespace tessaly
