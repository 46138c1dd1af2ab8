// What the main window shows: the whole library, one folder or collection, one smart group, the
// tag page or the UCS category page. A plain value with equality and hashing only (no text form:
// titles belong to the views that show a selection). The current selection is an optional value;
// absence means no sidebar row is selected.
#pragma once

#include "DataModels/LibraryScope.h"

#include <QObject>

#include <cstdint>
#include <optional>

namespace vessa {

class SidebarNavigation {
public:
    enum class Kind : std::uint8_t { all, folder, smartGroup, tagManagement, ucsManagement };

    static constexpr SidebarNavigation all() { return SidebarNavigation(Kind::all); }
    static constexpr SidebarNavigation folder(std::int64_t id) {
        return SidebarNavigation(Kind::folder, SearchScope::folder(id));
    }
    static constexpr SidebarNavigation smartGroup(SmartGroup group) {
        return SidebarNavigation(Kind::smartGroup, SearchScope::smartGroup(group));
    }
    static constexpr SidebarNavigation tagManagement() { return SidebarNavigation(Kind::tagManagement); }
    static constexpr SidebarNavigation ucsManagement() { return SidebarNavigation(Kind::ucsManagement); }

    constexpr Kind kind() const { return kind_; }
    constexpr std::optional<std::int64_t> folderId() const { return scope_.folderId(); }
    constexpr std::optional<SmartGroup> group() const { return scope_.group(); }

    // The search scope of this selection; the tag and UCS pages have none.
    constexpr std::optional<SearchScope> toScope() const {
        if (isPage()) return std::nullopt;
        return scope_;
    }
    // The selection that corresponds to a scope (a scope restored from the search history).
    static constexpr SidebarNavigation fromScope(const SearchScope& scope) {
        switch (scope.kind()) {
        case SearchScope::Kind::folder: return folder(*scope.folderId());
        case SearchScope::Kind::smartGroup: return smartGroup(*scope.group());
        case SearchScope::Kind::all: return all();
        }
        return all();
    }

    friend constexpr bool operator==(const SidebarNavigation& a, const SidebarNavigation& b) {
        return a.kind_ == b.kind_ && a.scope_ == b.scope_;
    }

    size_t hashValue(size_t seed = 0) const noexcept {
        return isPage() ? ::qHash(static_cast<int>(kind_), seed) : scope_.hashValue(seed);
    }

private:
    // The scope kinds share their numbers with SearchScope::Kind, so a scope's hash is the selection's.
    static_assert(static_cast<int>(Kind::all) == static_cast<int>(SearchScope::Kind::all) &&
                  static_cast<int>(Kind::folder) == static_cast<int>(SearchScope::Kind::folder) &&
                  static_cast<int>(Kind::smartGroup) == static_cast<int>(SearchScope::Kind::smartGroup));

    explicit constexpr SidebarNavigation(Kind kind, SearchScope scope = SearchScope::all())
        : kind_(kind), scope_(scope) {}
    constexpr bool isPage() const { return kind_ == Kind::tagManagement || kind_ == Kind::ucsManagement; }

    Kind kind_ = Kind::all;
    SearchScope scope_; // the whole library for the pages, which have no scope
};

inline size_t qHash(const SidebarNavigation& navigation, size_t seed = 0) noexcept {
    return navigation.hashValue(seed);
}

// The scope of an optional selection: absence counts as the whole library.
constexpr std::optional<SearchScope> toScope(const std::optional<SidebarNavigation>& navigation) {
    return navigation ? navigation->toScope() : std::optional(SearchScope::all());
}

// The one two-way binding of the sidebar selection that every pane takes. The main content view
// owns it; writers call set(), readers connect to changed(). Setting an equal value (absence
// equal to absence) emits nothing, so panes react only to a real change.
class SidebarNavigationBinding : public QObject {
    Q_OBJECT
public:
    explicit SidebarNavigationBinding(std::optional<SidebarNavigation> initial = SidebarNavigation::all(),
                                      QObject* parent = nullptr)
        : QObject(parent), value_(initial) {}

    const std::optional<SidebarNavigation>& value() const { return value_; }
    void set(std::optional<SidebarNavigation> value) {
        if (value == value_) return;
        value_ = value;
        emit changed();
    }

signals:
    void changed();

private:
    std::optional<SidebarNavigation> value_;
};

} // namespace vessa

template <>
struct std::hash<vessa::SidebarNavigation> {
    size_t operator()(const vessa::SidebarNavigation& navigation) const noexcept { return navigation.hashValue(); }
};
