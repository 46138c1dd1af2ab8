/*
 * Lists external editors by their sort order and appends new ones under unused names.
 */
#include "DataModels/EditorStore.h"

namespace vessa {

std::vector<ExternalEditor> EditorStore::inOrder(Connection& db) { return fetchAll(db, "ORDER BY \"sortOrder\" ASC"); }

bool EditorStore::addUnlessNamed(Connection& db, ExternalEditor& editor) {
    if (db.scalarInt("SELECT COUNT(*) FROM externalEditor WHERE name = ?", editor.name).value_or(0) > 0) return false;
    // With no rows the maximum is absent, so the first editor gets -1 + 1 = 0; after a highest
    // value of 4 comes 5.
    editor.sortOrder = db.scalarInt("SELECT MAX(sortOrder) FROM externalEditor").value_or(-1) + 1;
    insert(db, editor);
    return true;
}

} // namespace vessa
