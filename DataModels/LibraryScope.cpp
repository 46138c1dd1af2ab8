/*
 * Gives each smart group its display title, translated anew on every call, so a caller that stores
 * the text must ask again after a language change.
 */
#include "DataModels/LibraryScope.h"

#include <QCoreApplication>

namespace vessa {

QString smartGroupTitle(SmartGroup group) {
    const auto tr = [](const char* text) { return QCoreApplication::translate("SmartGroup", text); };
    switch (group) {
    case SmartGroup::sfx: return tr("SFX");
    case SmartGroup::music: return tr("Music");
    case SmartGroup::recents: return tr("Recently Added");
    case SmartGroup::favorites: return tr("Favorites");
    case SmartGroup::untagged: return tr("Untagged");
    case SmartGroup::unknownType: return tr("Unknown Type");
    case SmartGroup::unassignedUCS: return tr("Unassigned UCS");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

} // namespace vessa
