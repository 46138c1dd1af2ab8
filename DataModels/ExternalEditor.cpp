#include "DataModels/ExternalEditor.h"

#include "DataModels/RecordCoding.h"

namespace vessa {

Result<ExternalEditor> ExternalEditor::fromRow(const Row& row) {
    RowReader r(row, tableName, columns);
    ExternalEditor e;
    e.id = r.optionalInteger("id");
    e.name = r.text("name");
    e.bookmarkData = r.bytes("bookmarkData");
    e.iconData = r.optionalBytes("iconData");
    e.sortOrder = r.integer("sortOrder");
    e.dateAdded = r.date("dateAdded");
    return r.finish(std::move(e));
}

void ExternalEditor::bind(Statement& s) const {
    s.bindAll(id, name, bookmarkData, iconData, sortOrder, databaseDateText(dateAdded));
}

} // namespace vessa
