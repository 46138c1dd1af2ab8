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
    s.bind(1, id);
    s.bind(2, name);
    s.bind(3, bookmarkData);
    s.bind(4, iconData);
    s.bind(5, sortOrder);
    s.bind(6, databaseDateText(dateAdded));
}

} // namespace vessa
