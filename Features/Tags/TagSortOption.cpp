/*
 * Turns the sort modes into two separate sets of texts: fixed raw texts for the settings store and
 * translated labels for the menu. Reading back searches the same raw texts that writing uses, so
 * the two directions cannot drift apart.
 */
#include "Features/Tags/TagSortOption.h"

#include <QCoreApplication>

#include "Extensions/Diagnostics.h"
#include "Extensions/Settings.h"

namespace vessa {

// These texts are the storage format, so they must not be translated or reworded: a choice saved
// under an old text would read back as nameAsc.
QString rawValue(TagSortOption option) {
    switch (option) {
    case TagSortOption::nameAsc: return QStringLiteral("A to Z");
    case TagSortOption::nameDesc: return QStringLiteral("Z to A");
    case TagSortOption::countDesc: return QStringLiteral("Most to Least");
    case TagSortOption::countAsc: return QStringLiteral("Least to Most");
    }
    return QStringLiteral("A to Z");
}

QString menuLabel(TagSortOption option) {
    switch (option) {
    case TagSortOption::nameAsc: return QCoreApplication::translate("TagSortOption", "A - Z");
    case TagSortOption::nameDesc: return QCoreApplication::translate("TagSortOption", "Z - A");
    case TagSortOption::countDesc: return QCoreApplication::translate("TagSortOption", "Most Used");
    case TagSortOption::countAsc: return QCoreApplication::translate("TagSortOption", "Least Used");
    }
    return {};
}

// The comparison is exact, case included: "most to least" matches nothing and gives nameAsc.
TagSortOption tagSortOptionFromRaw(const QString& raw) {
    for (TagSortOption option : allTagSortOptions)
        if (rawValue(option) == raw) return option;
    return TagSortOption::nameAsc;
}

TagSortOption storedTagSortOption(const Settings& settings) {
    const auto raw = settings.find(SettingsKeys::allTagsSortOption);
    return raw ? tagSortOptionFromRaw(*raw) : TagSortOption::nameAsc;
}

// A failed write is only logged; the caller gets no sign of it.
void storeTagSortOption(Settings& settings, TagSortOption option) {
    if (auto written = settings.set(SettingsKeys::allTagsSortOption, rawValue(option)); !written)
        diag::warning("The tag sort option could not be saved: " + written.error().description());
}

} // namespace vessa
