// What the search bar shows as its similar-audio pill, read in the screen's terms: a pill that is
// in the layout but hidden, or squeezed narrower than its text, shows nothing a user can read.
#pragma once

#include "Features/SearchBar/QueryPills.h"
#include "Features/SearchBar/SearchHeaderView.h"
#include "Features/SearchBar/UniversalMenuView.h"

namespace vessa::test {

inline QString shownSimilarPill(SearchHeaderView& header) {
    for (QWidget* pill : header.pills()) {
        auto* similar = qobject_cast<AudioSearchPillView*>(pill);
        if (!similar) continue;
        if (!similar->isVisible() || similar->width() < similar->sizeHint().width() || similar->visibleRegion().isEmpty())
            return QStringLiteral("(in the layout, not on screen)");
        return similar->labelText();
    }
    return QString();
}

} // namespace vessa::test
