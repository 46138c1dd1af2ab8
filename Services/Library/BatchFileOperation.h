// The three batch write-backs over a sidebar scope (tags into files, UCS into the bext chunk,
// renaming after the UCS fields) and their texts: the progress step, the confirmation, the
// closing toast and the summary of failed files. Pure functions, so every text is tested alone.
#pragma once

#include <vector>

#include <QString>

#include "DataModels/SidebarNavigation.h"

namespace vessa {

enum class BatchFileOperation { writeMetadata, writeUCSToBEXT, renameByUCS };

// One file that could not be handled: its name (or "Asset #id"), its folder path (or a fixed
// text, or empty) and why.
struct BatchFileOpFailure {
    QString fileName;
    QString path;
    QString reason;
    bool operator==(const BatchFileOpFailure&) const = default;
};

namespace BatchFileTexts {

QString taskName(BatchFileOperation op);
QString confirmTitle(BatchFileOperation op);
QString confirmMessage(BatchFileOperation op, const QString& scopeName, int count);
QString toast(BatchFileOperation op, int success, int skipped, int failed);
// The closing alert: the counts, then up to 20 failures, then how many more.
QString failureSummary(BatchFileOperation op, int succeeded, const std::vector<BatchFileOpFailure>& failures);
// The scope's name without the database: "All", a smart group's name, empty otherwise.
QString displayScopeName(const SidebarNavigation& scope);

} // namespace BatchFileTexts
} // namespace vessa
