/*
 * Builds the user-facing texts of a batch file operation from plain values: an operation, a scope
 * name, counts and a list of failures. The functions hold no state and can be called in any order.
 * Wording that depends on the operation is picked by a switch, and wording that depends on a count
 * is picked by comparing it with 1. The texts go through one local translation helper.
 */
#include "Services/Library/BatchFileOperation.h"

#include <QCoreApplication>
#include <QStringList>

namespace vessa::BatchFileTexts {

namespace {
// The texts are looked up under the context "LibraryManager", so translations must be filed under
// that name. Qt puts n in place of %n only when n is 0 or more; the default of -1 leaves the text
// as it is.
QString tr(const char* text, const char* disambiguation = nullptr, int n = -1) {
    return QCoreApplication::translate("LibraryManager", text, disambiguation, n);
}
// Keeps the closing alert readable when a large batch fails; the rest is only counted.
constexpr size_t listedFailures = 20;
} // namespace

QString taskName(BatchFileOperation op) {
    switch (op) {
    case BatchFileOperation::writeMetadata: return tr("Writing Metadata to Files...");
    case BatchFileOperation::writeUCSToBEXT: return tr("Writing UCS to File Metadata...");
    case BatchFileOperation::renameByUCS: return tr("Renaming Files by UCS...");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new operation is left out.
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
    switch (op) {
    case BatchFileOperation::writeMetadata:
        // Singular and plural are separate source texts because Qt without a loaded translation
        // fills in %n but does not change the words. The count is already in the text when arg()
        // puts the scope name in place of %1.
        return (count == 1 ? tr("The metadata fields (artist, album, genre, grouping, comment) of %n file in “%1” "
                                "will be overwritten on disk. This cannot be undone.", nullptr, count)
                           : tr("The metadata fields (artist, album, genre, grouping, comment) of %n files in “%1” "
                                "will be overwritten on disk. This cannot be undone.", nullptr, count))
            .arg(scopeName);
    case BatchFileOperation::writeUCSToBEXT:
        return (count == 1 ? tr("UCS data will be written into the BEXT chunk of %n WAV file in “%1” (non-WAV files "
                                "will be skipped). Existing BEXT text fields will be replaced. This cannot be undone.",
                                nullptr, count)
                           : tr("UCS data will be written into the BEXT chunk of %n WAV files in “%1” (non-WAV files "
                                "will be skipped). Existing BEXT text fields will be replaced. This cannot be undone.",
                                nullptr, count))
            .arg(scopeName);
    case BatchFileOperation::renameByUCS:
        return (count == 1 ? tr("%n file in “%1” will be renamed on disk to match the UCS file naming convention (files "
                                "with incomplete UCS fields will be skipped). This cannot be undone.", nullptr, count)
                           : tr("%n files in “%1” will be renamed on disk to match the UCS file naming convention "
                                "(files with incomplete UCS fields will be skipped). This cannot be undone.",
                                nullptr, count))
            .arg(scopeName);
    }
    return {};
}

// The first sentence is there even when success is 0, and the others only when their count is
// above 0. Renaming with 3 successes, 2 skips and 1 failure gives "Renamed 3 files. 2 skipped. 1
// failed."
QString toast(BatchFileOperation op, int success, int skipped, int failed) {
    QString text;
    const bool one = success == 1;
    switch (op) {
    case BatchFileOperation::writeMetadata:
        text = one ? tr("Metadata written to %n file.", nullptr, success) : tr("Metadata written to %n files.", nullptr, success);
        break;
    case BatchFileOperation::writeUCSToBEXT:
        text = one ? tr("UCS metadata written to %n file.", nullptr, success)
                   : tr("UCS metadata written to %n files.", nullptr, success);
        break;
    case BatchFileOperation::renameByUCS:
        text = one ? tr("Renamed %n file.", nullptr, success) : tr("Renamed %n files.", nullptr, success);
        break;
    }
    if (skipped > 0) text += u' ' + tr("%1 skipped.").arg(skipped);
    if (failed > 0) text += u' ' + tr("%1 failed.").arg(failed);
    return text;
}

// The operation is not used, so the summary reads the same for all three. Each failure takes two
// or three lines plus an empty one.
QString failureSummary(BatchFileOperation, int succeeded, const std::vector<BatchFileOpFailure>& failures) {
    QStringList lines;
    const int failed = int(failures.size());
    lines.push_back((succeeded == 1 ? tr("%n file succeeded.", nullptr, succeeded) : tr("%n files succeeded.", nullptr, succeeded)) +
                    u' ' + (failed == 1 ? tr("%n file failed.", nullptr, failed) : tr("%n files failed.", nullptr, failed)));
    lines.push_back(QString());
    for (size_t i = 0; i < failures.size() && i < listedFailures; ++i) {
        lines.push_back(failures[i].fileName);
        // The folder is empty when the asset could not be read; leaving the line out avoids a gap
        // inside the entry.
        if (!failures[i].path.isEmpty()) lines.push_back(failures[i].path);
        lines.push_back(failures[i].reason);
        lines.push_back(QString());
    }
    // With 23 failures, 20 are listed and this line says "… and 3 more."
    if (failures.size() > listedFailures)
        lines.push_back(tr("… and %1 more.").arg(qsizetype(failures.size() - listedFailures)));
    // Trimming removes the empty line left after the last entry, or after the counts when there
    // are no failures.
    return lines.join(u'\n').trimmed();
}

QString displayScopeName(const SidebarNavigation& scope) {
    switch (scope.kind()) {
    case SidebarNavigation::Kind::all: return tr("All");
    // The group is dereferenced unchecked, so a scope of this kind must carry one.
    case SidebarNavigation::Kind::smartGroup: return smartGroupTitle(*scope.group());
    // A folder's name is in the database, which this function does not reach;
    // BatchFileOperationJob::run() reads it and replaces the empty text.
    case SidebarNavigation::Kind::folder:
    case SidebarNavigation::Kind::tagManagement:
    case SidebarNavigation::Kind::ucsManagement: return {};
    }
    return {};
}

} // namespace vessa::BatchFileTexts
