// The sort modes of the All Tags page, stored under "allTagsSortOption" as their raw texts.
#pragma once

#include <QString>

#include <array>

namespace vessa {

class Settings;

enum class TagSortOption { nameAsc, nameDesc, countDesc, countAsc };

inline constexpr std::array<TagSortOption, 4> allTagSortOptions = {TagSortOption::nameAsc, TagSortOption::nameDesc,
                                                                   TagSortOption::countDesc, TagSortOption::countAsc};

// "A to Z", "Z to A", "Most to Least", "Least to Most".
QString rawValue(TagSortOption option);
// The menu's labels: "A - Z", "Z - A", "Most Used", "Least Used" (localisable).
QString menuLabel(TagSortOption option);
// The option of a stored text; any other text is nameAsc.
TagSortOption tagSortOptionFromRaw(const QString& raw);

// The stored option (a value of another type, or another text, reads as nameAsc) and its write.
TagSortOption storedTagSortOption(const Settings& settings);
void storeTagSortOption(Settings& settings, TagSortOption option);

inline bool sortsByName(TagSortOption option) {
    return option == TagSortOption::nameAsc || option == TagSortOption::nameDesc;
}

} // namespace vessa
