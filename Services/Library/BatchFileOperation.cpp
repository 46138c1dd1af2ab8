#include "Services/Library/BatchFileOperation.h"

#include <QCoreApplication>
#include <QStringList>

namespace vessa::BatchFileTexts {

namespace {
QString tr(const char* text) { return QCoreApplication::translate("LibraryManager", text); }
constexpr size_t listedFailures = 20;
} // namespace

QString taskName(BatchFileOperation op) {
    switch (op) {
    case BatchFileOperation::writeMetadata: return tr("Writing Metadata to Files...");
    case BatchFileOperation::writeUCSToBEXT: return tr("Writing UCS to File Metadata...");
    case BatchFileOperation::renameByUCS: return tr("Renaming Files by UCS...");
    }
    return {};
}

QString confirmTitle(BatchFileOperation op) {
    switch (op) {
    case BatchFileOperation::writeMetadata: return tr("Write Metadata to Files?");
    case BatchFileOperation::writeUCSToBEXT: return tr("Write UCS to Metadata?");
    case BatchFileOperation::renameByUCS: return tr("Rename Files by UCS?");
    }
    return {};
}

QString confirmMessage(BatchFileOperation op, const QString& scopeName, int count) {
    const QString n = QString::number(count);
    switch (op) {
    case BatchFileOperation::writeMetadata:
        return tr("The metadata fields (artist, album, genre, grouping, comment) of %1 files in “%2” will be "
                  "overwritten on disk. This cannot be undone.")
            .arg(n, scopeName);
    case BatchFileOperation::writeUCSToBEXT:
        return tr("UCS data will be written into the BEXT chunk of %1 WAV files in “%2” (non-WAV files will be "
                  "skipped). Existing BEXT text fields will be replaced. This cannot be undone.")
            .arg(n, scopeName);
    case BatchFileOperation::renameByUCS:
        return tr("%1 files in “%2” will be renamed on disk to match the UCS filename specification (files with "
                  "incomplete UCS fields will be skipped). This cannot be undone.")
            .arg(n, scopeName);
    }
    return {};
}

QString toast(BatchFileOperation op, int success, int skipped, int failed) {
    QString text;
    switch (op) {
    case BatchFileOperation::writeMetadata: text = tr("Metadata written to %1 files.").arg(success); break;
    case BatchFileOperation::writeUCSToBEXT: text = tr("UCS metadata written to %1 files.").arg(success); break;
    case BatchFileOperation::renameByUCS: text = tr("Renamed %1 files.").arg(success); break;
    }
    if (skipped > 0) text += u' ' + tr("%1 skipped.").arg(skipped);
    if (failed > 0) text += u' ' + tr("%1 failed.").arg(failed);
    return text;
}

QString failureSummary(BatchFileOperation, int succeeded, const std::vector<BatchFileOpFailure>& failures) {
    QStringList lines;
    lines.push_back(tr("%1 files succeeded. %2 files failed.").arg(succeeded).arg(qsizetype(failures.size())));
    lines.push_back(QString());
    for (size_t i = 0; i < failures.size() && i < listedFailures; ++i) {
        lines.push_back(failures[i].fileName);
        if (!failures[i].path.isEmpty()) lines.push_back(failures[i].path);
        lines.push_back(failures[i].reason);
        lines.push_back(QString());
    }
    if (failures.size() > listedFailures)
        lines.push_back(tr("… and %1 more.").arg(qsizetype(failures.size() - listedFailures)));
    return lines.join(u'\n').trimmed();
}

QString displayScopeName(const SidebarNavigation& scope) {
    switch (scope.kind()) {
    case SidebarNavigation::Kind::all: return tr("All");
    case SidebarNavigation::Kind::smartGroup: return smartGroupTitle(*scope.group());
    case SidebarNavigation::Kind::folder:
    case SidebarNavigation::Kind::tagManagement:
    case SidebarNavigation::Kind::ucsManagement: return {};
    }
    return {};
}

} // namespace vessa::BatchFileTexts
