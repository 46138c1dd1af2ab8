// How the search bar's views reach the current criteria: read them, or write them once (one
// field through update, the whole value through set). The header maps it onto the search state
// model, so every call here is one write there.
#pragma once

#include "Services/Search/SearchCriteria.h"

#include <functional>

namespace vessa {

struct CriteriaAccess {
    std::function<SearchCriteria()> get;
    std::function<void(const std::function<void(SearchCriteria&)>&)> update;
    std::function<void(const SearchCriteria&)> set;
};

} // namespace vessa
