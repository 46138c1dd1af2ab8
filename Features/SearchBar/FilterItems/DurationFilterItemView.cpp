/*
 * Runs the duration pill and its popover, from the bounds in the criteria to the pill's text and
 * back. A click on the pill copies the bounds into the custom values and fields and opens the
 * popover, which is built on first use. Typing changes only the custom values; a preset, "All
 * Durations" or "Apply" goes through choose(), which writes the criteria, refreshes the pill and
 * hides the popover. An absent bound means that side is open, all the way through.
 */
#include "Features/SearchBar/FilterItems/DurationFilterItemView.h"

#include "Features/SearchBar/FilterItems/HoverableMenuButton.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace vessa {

namespace {

// Uses the same default locale that commitField() parses with, so a shown number can be read back:
// 2.5 appears as "2,5" where the comma is the decimal sign.
QString number(double value) { return QLocale().toString(value, 'g', QLocale::FloatingPointShortest); }

struct Preset {
    const char* title;
    std::optional<double> min;
    std::optional<double> max;
};

// The titles are translated when the popover is built. The first and last presets leave one side
// open, so choosing "> 30s" also removes an earlier maximum.
const Preset kPresets[] = {
    {"< 1s", std::nullopt, 1}, {"1 - 3s", 1, 3}, {"3 - 10s", 3, 10}, {"10 - 30s", 10, 30}, {"> 30s", 30, std::nullopt},
};

} // namespace

// The click handler is handed to the base before the members exist, which works because it runs
// only on a later click. criteria_ must be set before refresh() reads it.
DurationFilterItemView::DurationFilterItemView(CriteriaAccess criteria, QWidget* parent)
    : FilterPillButton(true, [this] { toggle(); }, parent), criteria_(std::move(criteria)) {
    refresh();
}

QString DurationFilterItemView::durationSummary(std::optional<double> m, std::optional<double> M) {
    if (!m && !M) return tr("All Durations");
    if (!m) return QStringLiteral("< ") + number(*M) + u's';
    if (!M) return QStringLiteral("> ") + number(*m) + u's';
    return number(*m) + QStringLiteral(" - ") + number(*M) + u's';
}

QString DurationFilterItemView::durationSummary() const {
    const SearchCriteria c = criteria_.get();
    return durationSummary(c.minDuration, c.maxDuration);
}

void DurationFilterItemView::refresh() {
    const SearchCriteria c = criteria_.get();
    // One bound is enough to make the pill active.
    setContent(QStringLiteral("timer"), durationSummary(c.minDuration, c.maxDuration),
               c.minDuration.has_value() || c.maxDuration.has_value());
}

bool DurationFilterItemView::isPresented() const { return popover_ && popover_->isVisible(); }

QString DurationFilterItemView::shown(std::optional<double> value) { return value ? number(*value) : QString(); }

// Opens the popover or, when it is showing, hides it. Custom values that were typed but never
// applied are dropped either way, being overwritten from the criteria first.
void DurationFilterItemView::toggle() {
    // The custom fields always open with the bounds in force.
    const SearchCriteria c = criteria_.get();
    customMin_ = c.minDuration;
    customMax_ = c.maxDuration;
    if (isPresented()) {
        popover_->hide();
        return;
    }
    if (!popover_) buildPopover();
    minField_->setText(shown(customMin_));
    maxField_->setText(shown(customMax_));
    popover_->present();
}

// Runs once; the pill owns the popover and later openings reuse it. The two fields exist only
// after this, so toggle() must call it before it sets their texts.
void DurationFilterItemView::buildPopover() {
    popover_ = new FilterPopover(this, 220);
    QVBoxLayout* layout = popover_->contentLayout();
    layout->addWidget(new HoverableMenuButton(tr("All Durations"), false, [this] { choose(std::nullopt, std::nullopt); }, popover_));
    layout->addWidget(FilterPopover::divider(popover_));
    for (const Preset& preset : kPresets)
        layout->addWidget(new HoverableMenuButton(tr(preset.title), false, [this, preset] { choose(preset.min, preset.max); }, popover_));
    layout->addWidget(FilterPopover::divider(popover_));

    auto* custom = new QWidget(popover_);
    auto* customLayout = new QVBoxLayout(custom);
    customLayout->setContentsMargins(12, 4, 12, 4);
    auto* caption = new QLabel(tr("Custom Range (s)"), custom);
    caption->setFont(styleFont(TextStyle::caption));
    QPalette captionPalette = caption->palette();
    captionPalette.setColor(QPalette::WindowText, secondaryColor());
    caption->setPalette(captionPalette);
    customLayout->addWidget(caption);
    auto* line = new QHBoxLayout;
    minField_ = new QLineEdit(custom);
    minField_->setPlaceholderText(tr("Min"));
    minField_->setFixedWidth(50);
    maxField_ = new QLineEdit(custom);
    maxField_->setPlaceholderText(tr("Max"));
    maxField_->setFixedWidth(50);
    auto* dash = new QLabel(QStringLiteral("-"), custom);
    dash->setPalette(captionPalette);
    auto* applyButton = new QPushButton(tr("Apply"), custom);
    applyButton->setDefault(true);
    line->addWidget(minField_);
    line->addWidget(dash);
    line->addWidget(maxField_);
    line->addWidget(applyButton);
    customLayout->addLayout(line);
    layout->addWidget(custom);
    // Editing ends on Return or when the field loses focus. This updates the custom value alone;
    // the criteria wait for "Apply".
    connect(minField_, &QLineEdit::editingFinished, this, [this] { commitField(minField_, customMin_); });
    connect(maxField_, &QLineEdit::editingFinished, this, [this] { commitField(maxField_, customMax_); });
    connect(applyButton, &QPushButton::clicked, this, &DurationFilterItemView::apply);
}

void DurationFilterItemView::commitField(QLineEdit* field, std::optional<double>& value) {
    const QString text = field->text().trimmed();
    if (text.isEmpty()) {
        value.reset();
        return;
    }
    bool ok = false;
    const double parsed = QLocale().toDouble(text, &ok);
    // QLocale also reads "inf" and "nan" as numbers, hence the finite test. With 1 stored, typing
    // "abc" fails the parse and the field shows 1 again.
    if (ok && std::isfinite(parsed)) {
        value = parsed;
        return;
    }
    field->setText(shown(value)); // not a number here: the previous value stays and shows again
}

void DurationFilterItemView::choose(std::optional<double> minDuration, std::optional<double> maxDuration) {
    // Between the two writes the criteria hold the new minimum with the old maximum: going from 1
    // - 3 to 3 - 10 passes through 3 - 3.
    criteria_.update([&](SearchCriteria& c) { c.minDuration = minDuration; });
    criteria_.update([&](SearchCriteria& c) { c.maxDuration = maxDuration; });
    refresh();
    if (popover_) popover_->hide();
}

void DurationFilterItemView::apply() {
    // A click on the button need not take the focus from a field, so both are read here, or the
    // last typing could be missed.
    commitField(minField_, customMin_);
    commitField(maxField_, customMax_);
    choose(customMin_, customMax_);
}

} // namespace vessa
