// An on/off filter pill without popover ("Current Location Only"): a click calls the action and
// the owner flips its own flag, which comes back through setActive.
#pragma once

#include "Features/SearchBar/FilterItems/FilterPill.h"

namespace vessa {

class ToggleFilterItemView : public FilterPillButton {
    Q_OBJECT
public:
    ToggleFilterItemView(const QString& title, const QString& systemImage, bool isActive, std::function<void()> action,
                         QWidget* parent = nullptr);
    void setActive(bool isActive);

private:
    QString title_;
    QString systemImage_;
};

} // namespace vessa
