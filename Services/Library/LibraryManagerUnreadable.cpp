// The end of a scan job's word on the files it could not read: a list file the user can open,
// and one alert with the count.
#include "Services/Library/LibraryManager.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

#include "Extensions/Diagnostics.h"
#include "Extensions/VessaDirectory.h"
#include "Services/Helper/SystemAlert.h"

namespace vessa {

namespace {
std::function<void(const QString&)>& fileRevealer() {
    static std::function<void(const QString&)> revealer;
    return revealer;
}
} // namespace

void LibraryManager::setFileRevealer(std::function<void(const QString& path)> revealer) {
    fileRevealer() = std::move(revealer);
}

const QString& LibraryManager::unreadableListPath() const {
    static const QString standard = VessaDirectory::appSupportDirectory() + QStringLiteral("/Unreadable Files.txt");
    return seams_.unreadableListPath.isEmpty() ? standard : seams_.unreadableListPath;
}

QString LibraryManager::unreadableFilesMessage(qsizetype count, const QString& listPath) {
    const QString files = count == 1 ? tr("1 file") : tr("%1 files").arg(count);
    return tr("%1 could not be read: damaged, incomplete or in a form Vessa cannot open. They are not in the library "
              "as new sounds. The files and the reason for each are listed in “%2”.")
        .arg(files, listPath);
}

void LibraryManager::reportUnreadableFiles() {
    std::vector<UnreadableFile> files;
    {
        const std::lock_guard lock(unreadableLock_);
        files.swap(unreadableFiles_);
    }
    if (files.empty()) return;
    const QString path = unreadableListPath();
    // The list of the latest scan replaces the one before; written whole or not at all.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile list(path);
    bool written = list.open(QIODevice::WriteOnly | QIODevice::Text);
    if (written) {
        QByteArray text = tr("Files Vessa could not read in the scan of %1:")
                              .arg(QDateTime::currentDateTime().toString(Qt::ISODate))
                              .toUtf8() + "\n\n";
        for (const UnreadableFile& file : files) text += file.path.toUtf8() + "\n    " + file.reason.toUtf8() + "\n";
        written = list.write(text) == text.size() && list.commit();
    }
    if (!written) diag::warning("The list of unreadable files could not be written to " + path.toStdString());
    QString message = unreadableFilesMessage(qsizetype(files.size()), path);
    if (!written) {
        message = (files.size() == 1 ? tr("1 file could not be read:") : tr("%1 files could not be read, among them:").arg(files.size()));
        for (size_t i = 0; i < files.size() && i < 5; ++i) message += u'\n' + files[i].path + QStringLiteral(": ") + files[i].reason;
    }
    // On a later turn: the job that ends here never waits for the alert's modal loop.
    QTimer::singleShot(0, this, [message, path, written] {
        const auto revealer = fileRevealer();
        const bool offersList = written && revealer;
        QList<AlertButton> buttons;
        if (offersList) buttons.append({tr("Show List"), AlertButtonRole::accept});
        buttons.append({tr("OK"), AlertButtonRole::reject});
        showConfirmation({tr("Some Files Could Not Be Read"), message, AlertStyle::warning, buttons})
            .then(QtFuture::Launch::Sync, [path, offersList, revealer](int chosen) {
                if (offersList && chosen == 0) revealer(path);
            });
    });
}

} // namespace vessa
