// What the main window shows: the whole library, one folder or collection, one smart group, the
// tag page or the UCS category page. A plain value with equality and hashing only (no text form:
// titles belong to the views that show a selection). The current selection is an optional value;
// absence means no sidebar row is selected.
#pragma once

#include "Services/Search/SearchTypes.h"

#include <QObject>

#include <cstdint>
#include <optional>

namespace vessa {

class SidebarNavigation {
public:
    enum class Kind : std::uint8_t { all, folder, smartGroup, tagManagement, ucsManagement };

    static constexpr SidebarNavigation all() { return SidebarNavigation(Kind::all); }
    static constexpr SidebarNavigation folder(std::int64_t id) {
        SidebarNavigation n(Kind::folder);
        n.folderId_ = id;
        return n;
    }
    static constexpr SidebarNavigation smartGroup(SmartGroup group) {
        SidebarNavigation n(Kind::smartGroup);
        n.group_ = group;
        return n;
    }
    static constexpr SidebarNavigation tagManagement() { return SidebarNavigation(Kind::tagManagement); }
    static constexpr SidebarNavigation ucsManagement() { return SidebarNavigation(Kind::ucsManagement); }

    constexpr Kind kind() const { return kind_; }
    constexpr std::optional<std::int64_t> folderId() const {
        return kind_ == Kind::folder ? std::optional(folderId_) : std::nullopt;
    }
    constexpr std::optional<SmartGroup> group() const {
        return kind_ == Kind::smartGroup ? std::optional(group_) : std::nullopt;
    }

    // The search scope of this selection; the tag and UCS pages have none.
    constexpr std::optional<SearchScope> toScope() const {
        switch (kind_) {
        case Kind::all: return SearchScope::all();
        case Kind::folder: return SearchScope::folder(folderId_);
        case Kind::smartGroup: return SearchScope::smartGroup(group_);
        case Kind::tagManagement:
        case Kind::ucsManagement: return std::nullopt;
        }
        return std::nullopt;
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
        if (a.kind_ != b.kind_) return false;
        if (a.kind_ == Kind::folder) return a.folderId_ == b.folderId_;
        if (a.kind_ == Kind::smartGroup) return a.group_ == b.group_;
        return true;
    }

    size_t hashValue(size_t seed = 0) const noexcept {
        size_t h = ::qHash(static_cast<int>(kind_), seed);
        if (kind_ == Kind::folder) h = ::qHash(static_cast<qint64>(folderId_), h);
        if (kind_ == Kind::smartGroup) h = ::qHash(static_cast<int>(group_), h);
        return h;
    }

private:
    explicit constexpr SidebarNavigation(Kind kind) : kind_(kind) {}

    Kind kind_ = Kind::all;
    std::int64_t folderId_ = 0;
    SmartGroup group_ = SmartGroup::sfx;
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
