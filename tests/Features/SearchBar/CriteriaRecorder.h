// A criteria store for the search bar's views: it keeps the value and records every write, so a
// test reads the write sequence the way the search state model would receive it.
#pragma once

#include "Features/SearchBar/CriteriaAccess.h"

#include <vector>

namespace vessa::test {

struct CriteriaRecorder {
    SearchCriteria criteria;
    std::vector<SearchCriteria> writes; // the value after each write
    int wholeWrites = 0;

    CriteriaAccess access() {
        return {[this] { return criteria; },
                [this](const std::function<void(SearchCriteria&)>& change) {
                    change(criteria);
                    writes.push_back(criteria);
                },
                [this](const SearchCriteria& value) {
                    criteria = value;
                    ++wholeWrites;
                    writes.push_back(criteria);
                }};
    }
};

} // namespace vessa::test
