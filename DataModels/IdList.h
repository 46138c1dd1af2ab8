// Id lists to and from statements. The one way a list of ids reaches a statement: as a JSON
// array ("[1,2,3]") bound to a single parameter and read with json_each(?). A "?" per id fails
// past SQLite's 32,766 parameters, and one text per list size would fill the statement cache.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Services/Database/Connection.h"

namespace vessa {

template <typename Ids>
std::string jsonIdArray(const Ids& ids) {
    std::string text = "[";
    for (const auto id : ids) {
        if (text.size() > 1) text += ',';
        text += std::to_string(id);
    }
    return text + "]";
}

// The first column of every row as an integer: the ids a statement selects.
template <typename... Args>
std::vector<int64_t> integerColumn(Connection& db, std::string_view sql, const Args&... args) {
    std::vector<int64_t> values;
    auto statement = db.cached(sql);
    statement->bindAll(args...);
    while (statement->step()) values.push_back(statement->row().int64At(0));
    return values;
}

} // namespace vessa
