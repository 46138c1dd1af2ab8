/*
 * Keeps the title and symbol from construction, so that setActive can hand the pill its whole
 * content again with only the active flag changed.
 */
#include "Features/SearchBar/FilterItems/ToggleFilterItemView.h"

namespace vessa {

ToggleFilterItemView::ToggleFilterItemView(const QString& title, const QString& systemImage, bool isActive,
                                           std::function<void()> action, QWidget* parent)
    : FilterPillButton(false, std::move(action), parent), title_(title), systemImage_(systemImage) {
    setContent(systemImage_, title_, isActive);
}

void ToggleFilterItemView::setActive(bool isActive) { setContent(systemImage_, title_, isActive); }

} // namespace vessa
