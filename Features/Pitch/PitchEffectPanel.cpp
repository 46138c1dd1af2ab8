/*
 * Shows the manager's pitch settings and writes slider moves back to it. The manager holds the
 * only state: a slider move calls setSettings(), the manager's settingsChanged signal runs
 * refresh(), and refresh() rewrites the slider and both labels with the slider's signals blocked.
 * One shared panel is kept for openPanel() and closePanel().
 */
#include "Features/Pitch/PitchEffectPanel.h"

#include "Features/Pitch/PitchEffect.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace vessa {

namespace {
// The QPointer turns null when the panel is destroyed, so openPanel() then makes a new one instead
// of using a dangling pointer.
QPointer<PitchEffectPanel>& sharedPanel() {
    static QPointer<PitchEffectPanel> panel;
    return panel;
}
} // namespace

PitchEffectPanel::PitchEffectPanel(PitchEffectManager& manager, QWidget* parent)
    : EffectPanelWindow(parent), manager_(manager) {
    auto* column = buildColumn(tr("Pitch Shift (Built-in)"), QSize(400, 240), QStringLiteral("tuningfork"), tr("Pitch Shift"));

    auto* row = new QHBoxLayout;
    auto* label = new QLabel(tr("Semitones"));
    label->setFixedWidth(64);
    slider_ = new QSlider(Qt::Horizontal);
    // QSlider holds integers, so one step is a hundredth of a semitone: -700 stands for -7.0 and
    // the ends for ±24.
    slider_->setRange(-2400, 2400);
    value_ = valueLabel();
    row->addWidget(label);
    row->addWidget(slider_, 1);
    row->addWidget(value_);
    column->addLayout(row);

    addFootnote(column, tr("Pitch is shifted without changing speed or duration."));

    auto* ratioRow = new QHBoxLayout;
    auto* ratioLabel = new QLabel(tr("Frequency Ratio"));
    ratioLabel->setEnabled(false);
    ratio_ = new QLabel;
    ratio_->setFont(QFont(QStringLiteral("monospace")));
    ratioRow->addWidget(ratioLabel);
    ratioRow->addStretch();
    ratioRow->addWidget(ratio_);
    column->addLayout(ratioRow);

    auto* reset = new QPushButton(tr("Reset Defaults"));
    reset->setObjectName(QStringLiteral("resetDefaults"));
    connect(reset, &QPushButton::clicked, this, &PitchEffectPanel::resetDefaults);
    addResetRow(column, reset);
    column->addStretch();

    connect(slider_, &QSlider::valueChanged, this, [this](int hundredths) {
        // With the effect off, refresh() puts the slider back to 0, so dragging it cannot arm the
        // effect.
        if (!manager_.settings()) return refresh(); // off: writes change nothing
        manager_.setSettings(PitchEffectSettings{hundredths / 100.0});
    });
    connect(&manager_, &PitchEffectManager::settingsChanged, this, &PitchEffectPanel::refresh);
    // Fills the labels for the first time, as the manager may have been armed before the panel
    // existed.
    refresh();
}

QString PitchEffectPanel::valueText() const { return value_->text(); }
QString PitchEffectPanel::ratioText() const { return ratio_->text(); }

void PitchEffectPanel::resetDefaults() { manager_.setSettings(PitchEffectSettings::defaults()); }

void PitchEffectPanel::refresh() {
    const auto& settings = manager_.settings();
    const double shown = settings ? settings->semitones : 0.0;
    {
        // Without the blocker, setValue() would emit valueChanged and write the rounded value
        // back: a stored -7.004 would become -7.0 just by being shown.
        const QSignalBlocker block(slider_);
        // Rounded, not truncated: 0.29 * 100 falls just below 29 in floating point and would land
        // on 28.
        slider_->setValue(int(std::lround(PitchEffectSettings::clampSemitones(shown) * 100)));
    }
    value_->setText(QString::asprintf("%s%.1fst", shown > 0 ? "+" : "", shown));
    // While the effect is off, the ratio is that of the default -7 semitones, about 0.667, and the
    // slider and value show 0.
    const double ratioOf = settings ? settings->semitones : PitchEffectSettings::kDefaultSemitones;
    ratio_->setText(QString::asprintf("\u00d7%.3f", PitchEffectSettings::frequencyRatio(ratioOf)));
}

PitchEffectPanel* PitchEffectPanel::openPanel() {
    auto& panel = sharedPanel();
    if (!panel) panel = new PitchEffectPanel(PitchEffectManager::shared());
    panel->present();
    return panel;
}

void PitchEffectPanel::closePanel() { dismiss(sharedPanel()); }

} // namespace vessa
