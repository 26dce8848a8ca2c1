#include "app/AboutDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/Paths.h"
#include "platform/VersionNote.h"

namespace tessaly {

QString AboutDialog::versionText(const QString& programPath) {
    auto note = readVersionNote(programPath.toStdString());
    if (!note)
        return {};
    // The note's own text wins over the numbers. Without it the two 32-bit words are split into
    // 16-bit halves, so an Ms word of 0x00020004 gives "2.4" as the first two parts.
    QString version;
    if (auto text = note->string("FileVersion"))
        version = QString::fromStdString(*text);
    else
        version = QStringLiteral("%1.%2.%3.%4")
                      .arg(note->fileVersionMs >> 16)
                      .arg(note->fileVersionMs & 0xFFFF)
                      .arg(note->fileVersionLs >> 16)
                      .arg(note->fileVersionLs & 0xFFFF);
    if (version.endsWith(QStringLiteral(".0")) && version.count(QLatin1Char('.')) == 3)
        version.chop(2);
    return QStringLiteral("Version ") + version;
}

QString AboutDialog::noticesText() {
    return QStringLiteral(
        "AVI, Windows Media and WMV are trademarks of Microsoft Corporation.\n"
        "DivX is a trademark of DivX, LLC.\n"
        "Xvid, x264, LAME, FFmpeg and Matroska are the names of their projects; the video is "
        "encoded with Xvid and x264, MP3 sound with LAME, everything else with the FFmpeg "
        "libraries.\n"
        "All other trademarks are the property of their respective owners.");
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutDialog"));
    setWindowTitle(QStringLiteral("About Tessaly"));
    const QString program = QString::fromStdString(executablePath());
    auto note = readVersionNote(program.toStdString());

    auto* icon = new QLabel(this);
    icon->setPixmap(QApplication::windowIcon().pixmap(64, 64));
    icon->setAlignment(Qt::AlignTop);

    auto* name = new QLabel(QStringLiteral("Tessaly"), this);
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    name->setFont(big);
    name->setObjectName(QStringLiteral("aboutName"));

    auto* version = new QLabel(versionText(program), this);
    version->setObjectName(QStringLiteral("aboutVersion"));
    QString copyrightText;
    // Either the note or this one string may be missing; the label is then made with empty text.
    if (note)
        if (auto text = note->string("LegalCopyright"))
            copyrightText = QString::fromStdString(*text);
    auto* copyright = new QLabel(copyrightText, this);
    copyright->setObjectName(QStringLiteral("aboutCopyright"));

    auto* notices = new QLabel(noticesText(), this);
    notices->setObjectName(QStringLiteral("aboutNotices"));
    notices->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* text = new QVBoxLayout;
    text->addWidget(name);
    text->addWidget(version);
    text->addWidget(copyright);
    text->addSpacing(fontMetrics().height() / 2);
    text->addWidget(notices);
    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addLayout(text, 1);
    // Made with the dialog as parent, this becomes its layout. The inner layouts have no parent
    // until addLayout hands them over.
    auto* all = new QVBoxLayout(this);
    all->addLayout(row);
    all->addWidget(buttons);
    setMinimumWidth(fontMetrics().averageCharWidth() * 60);
}

}  // namespace tessaly
