// AboutDialog: the About box: the program's name and version (read from the program file's own
// version note), its copyright, the trademark notices of the formats it writes and the
// libraries it is built on. Modal, closed with OK.
#pragma once

#include <QDialog>
#include <QString>

namespace tessaly {

class AboutDialog : public QDialog {
    Q_OBJECT

  public:
    explicit AboutDialog(QWidget* parent);

    // "Version 2.4.0" from the note of `programPath` ("FileVersion" without a trailing ".0", or
    // the fixed version words); "" when the file has no note.
    static QString versionText(const QString& programPath);
    // The notices shown under the version.
    static QString noticesText();
};

}  // namespace tessaly
