// The duration filter pill: its text sums up the bounds in force; its popover offers "All
// Durations", five presets and a custom Min/Max range parsed in the current locale. It reads and
// writes minDuration and maxDuration itself; presets and "Apply" write the minimum and then the
// maximum (two writes) and close the popover. Nothing is validated, swapped or clamped.
#pragma once

#include "Features/SearchBar/CriteriaAccess.h"
#include "Features/SearchBar/FilterItems/FilterPill.h"

#include <QPointer>

#include <optional>

class QLineEdit;

namespace vessa {

class DurationFilterItemView : public FilterPillButton {
    Q_OBJECT
public:
    explicit DurationFilterItemView(CriteriaAccess criteria, QWidget* parent = nullptr);

    // "All Durations", "< 1s", "> 30s", "2.5 - 7s": numbers in the locale's shortest form.
    static QString durationSummary(std::optional<double> minDuration, std::optional<double> maxDuration);
    QString durationSummary() const;
    // Re-reads the criteria (the header calls it after every criteria change).
    void refresh();

    bool isPresented() const;
    FilterPopover* popover() const { return popover_; }
    QLineEdit* minField() const { return minField_; }
    QLineEdit* maxField() const { return maxField_; }
    std::optional<double> customMinInput() const { return customMin_; }
    std::optional<double> customMaxInput() const { return customMax_; }

private:
    void toggle();
    void buildPopover();
    void choose(std::optional<double> minDuration, std::optional<double> maxDuration);
    void apply();
    // Reads a field: empty → none, a finite number → it, anything else keeps the old value.
    void commitField(QLineEdit* field, std::optional<double>& value);
    static QString shown(std::optional<double> value);

    CriteriaAccess criteria_;
    QPointer<FilterPopover> popover_;
    QLineEdit* minField_ = nullptr;
    QLineEdit* maxField_ = nullptr;
    std::optional<double> customMin_;
    std::optional<double> customMax_;
};

} // namespace vessa
