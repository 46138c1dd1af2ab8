// A multi-select filter pill over options of any kind (QVariant: texts for formats, integers for
// the others). Its owner computes the title, the active flag and the selection and applies the
// clear and toggle callbacks; the popover lists the clear row, a divider and one row per option,
// checked when selected. Choosing an option keeps the popover open; the clear row closes it.
#pragma once

#include "Features/SearchBar/FilterItems/FilterPill.h"

#include <QList>
#include <QPointer>
#include <QVariant>

namespace vessa {

class HoverableMenuButton;

class MenuFilterItemView : public FilterPillButton {
    Q_OBJECT
public:
    struct Config {
        QString title;
        QString systemImage;
        bool isActive = false;
        QVariantList options;
        QVariantList selectedOptions; // compared by value
        QString clearTitle;
        std::function<QString(const QVariant&)> optionTitle;
        std::function<void()> onClear;
        std::function<void(const QVariant&)> onToggle;
    };

    explicit MenuFilterItemView(Config config, QWidget* parent = nullptr);
    // A new view update: the pill, and the open popover's rows and checkmarks.
    void setConfig(Config config);
    const Config& config() const { return config_; }

    bool isPresented() const;
    FilterPopover* popover() const { return popover_; }
    // The popover's rows: the clear row first.
    QList<HoverableMenuButton*> rows() const;

private:
    void toggle();
    void rebuildRows();

    Config config_;
    QPointer<FilterPopover> popover_;
    QWidget* rowsHolder_ = nullptr;
};

} // namespace vessa
