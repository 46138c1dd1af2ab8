// Which rows of the library a selection covers: one folder (with its subfolders), one smart group,
// or the whole library. Plain values, so that the stores can read by scope and the search and the
// sidebar share one definition.
#pragma once

#include <QHash>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace vessa {

// Cases in sidebar order; the order is part of the type (menus and counts list them so).
enum class SmartGroup : int {
    sfx,
    music,
    recents,
    favorites,
    untagged,
    unknownType,
    unassignedUCS,
};

inline constexpr SmartGroup kAllSmartGroups[] = {
    SmartGroup::sfx,      SmartGroup::music,       SmartGroup::recents,       SmartGroup::favorites,
    SmartGroup::untagged, SmartGroup::unknownType, SmartGroup::unassignedUCS,
};

inline size_t qHash(SmartGroup group, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(group), seed);
}

// The group's title as the sidebar, the search bar and the batch texts show it.
QString smartGroupTitle(SmartGroup group);

// Where a search looks: one folder (with its subfolders), one smart group, or the whole library.
class SearchScope {
public:
    enum class Kind : std::uint8_t { all, folder, smartGroup };

    constexpr SearchScope() = default;
    static constexpr SearchScope all() { return {}; }
    static constexpr SearchScope folder(std::int64_t id) { return SearchScope(Kind::folder, id, {}); }
    static constexpr SearchScope smartGroup(SmartGroup group) {
        return SearchScope(Kind::smartGroup, 0, group);
    }

    constexpr Kind kind() const { return kind_; }
    // The payloads; none for the other cases.
    constexpr std::optional<std::int64_t> folderId() const {
        return kind_ == Kind::folder ? std::optional(folderId_) : std::nullopt;
    }
    constexpr std::optional<SmartGroup> group() const {
        return kind_ == Kind::smartGroup ? std::optional(group_) : std::nullopt;
    }

    friend constexpr bool operator==(const SearchScope& a, const SearchScope& b) {
        if (a.kind_ != b.kind_) return false;
        switch (a.kind_) {
        case Kind::folder: return a.folderId_ == b.folderId_;
        case Kind::smartGroup: return a.group_ == b.group_;
        case Kind::all: return true;
        }
        return true;
    }

    size_t hashValue(size_t seed = 0) const noexcept {
        size_t h = ::qHash(static_cast<int>(kind_), seed);
        if (kind_ == Kind::folder) h = ::qHash(static_cast<qint64>(folderId_), h);
        if (kind_ == Kind::smartGroup) h = ::qHash(static_cast<int>(group_), h);
        return h;
    }

private:
    constexpr SearchScope(Kind kind, std::int64_t id, SmartGroup group) : kind_(kind), folderId_(id), group_(group) {}

    Kind kind_ = Kind::all;
    std::int64_t folderId_ = 0;
    SmartGroup group_ = SmartGroup::sfx;
};

inline size_t qHash(const SearchScope& scope, size_t seed = 0) noexcept { return scope.hashValue(seed); }

} // namespace vessa

template <>
struct std::hash<vessa::SearchScope> {
    size_t operator()(const vessa::SearchScope& scope) const noexcept { return scope.hashValue(); }
};
