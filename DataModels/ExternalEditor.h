// ExternalEditor: one registered external application (table "externalEditor").
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "DataModels/FieldList.h"
#include "DataModels/RecordTable.h"

namespace vessa {

// Each entry's name is also its column name, and its position sets both the read order and the
// parameter number. Only id and iconData may be NULL; in the other columns a NULL is a decode
// error.
#define VESSA_EXTERNAL_EDITOR_FIELDS(F)                                                  \
    F(std::optional<int64_t>, id)                                                        \
    F(QString, name)                                                                     \
    F(QByteArray, bookmarkData) /* a bookmark of the .desktop file or executable */       \
    F(std::optional<QByteArray>, iconData) /* 16 × 16 PNG */                             \
    F(int64_t, sortOrder)                                                                \
    F(QDateTime, dateAdded)

// Equality compares every field, including the id, so otherwise identical editors with different
// ids are unequal.
struct ExternalEditor {
    VESSA_RECORD_MEMBERS(ExternalEditor, "externalEditor", true, VESSA_EXTERNAL_EDITOR_FIELDS)
};

using EditorTable = RecordTable<ExternalEditor>;

} // namespace vessa
