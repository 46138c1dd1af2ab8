// One crumb of a breadcrumb trail: a title, and the place it leads to (none for a crumb that only
// labels, such as "All Files", "Folders" or "Collections").
#pragma once

#include "DataModels/SidebarNavigation.h"

#include <QHash>
#include <QString>

#include <optional>

namespace vessa {

struct BreadcrumbItem {
    QString title;
    std::optional<SidebarNavigation> navigation;

    friend bool operator==(const BreadcrumbItem& a, const BreadcrumbItem& b) {
        return a.title == b.title && a.navigation == b.navigation;
    }
};

inline size_t qHash(const BreadcrumbItem& item, size_t seed = 0) noexcept {
    size_t h = ::qHash(item.title, seed);
    return item.navigation ? qHash(*item.navigation, h) : ::qHash(-1, h);
}

} // namespace vessa
