// EditorStore: every statement on the registered external editors (table "externalEditor").
#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "DataModels/ExternalEditor.h"

namespace vessa {

struct EditorStore : EditorTable {
    // Every editor in the user's order.
    static std::vector<ExternalEditor> inOrder(Connection& db);
    // Adds the editor at the end of the order, unless one of that name is registered; false then.
    // Meant for one transaction, so no other add comes between the check and the insert.
    static bool addUnlessNamed(Connection& db, ExternalEditor& editor);
};

} // namespace vessa
