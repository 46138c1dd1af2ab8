// ExternalEditor: one registered external application (table "externalEditor").
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "DataModels/RecordTable.h"

namespace vessa {

struct ExternalEditor {
    std::optional<int64_t> id;
    QString name;
    QByteArray bookmarkData; // a bookmark of the .desktop file or executable
    std::optional<QByteArray> iconData; // 16 × 16 PNG
    int64_t sortOrder = 0;
    QDateTime dateAdded;

    bool operator==(const ExternalEditor&) const = default;

    static constexpr const char* tableName = "externalEditor";
    static constexpr bool hasId = true;
    static constexpr std::array<const char*, 6> columns = {"id", "name", "bookmarkData", "iconData", "sortOrder", "dateAdded"};
    static Result<ExternalEditor> fromRow(const Row& row);
    void bind(Statement& statement) const;
};

using EditorTable = RecordTable<ExternalEditor>;

} // namespace vessa
