/*
 * Shows the manager's speed settings in a floating panel and sends each edit back to it. An edit
 * copies the current settings, changes its own field and hands the copy to the manager, whose
 * change signal brings the new state back through refresh. Refresh blocks the controls' signals
 * while it sets them, which keeps that loop from feeding itself. The duration preview uses the
 * renderer's own clamp and formula, and a single shared panel is reused for as long as it exists.
 */
#include "Features/Speed/SpeedEffectPanel.h"

#include "Features/Speed/SpeedEffect.h"

#include <QCheckBox>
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

// The guarded pointer turns null when the panel is destroyed, so openPanel then builds a new one
// instead of using a dangling address.
QPointer<SpeedEffectPanel>& sharedPanel() {
    static QPointer<SpeedEffectPanel> panel;
    return panel;
}

// Positions are hundredths of a speed, so 25 to 300 covers 0.25x to 3.00x, the same range as
// clampSpeed. The slider starts without a parent and gets one when its row joins the panel's
// layout.
QSlider* speedSlider() {
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(25, 300);
    return slider;
}

} // namespace

SpeedEffectPanel::SpeedEffectPanel(SpeedEffectManager& manager, double inputDuration, QWidget* parent)
    : EffectPanelWindow(parent), manager_(manager), inputDuration_(std::max(inputDuration, 0.0)) {
    auto* column = buildColumn(tr("Speed Change (Built-in)"), QSize(400, 300), QStringLiteral("gauge.with.needle"),
                               tr("Speed Change"));
    // Qt's rows are taller than the points they stand for: tighter rows keep the footnote whole.
    column->setSpacing(10);

    // 64 points, or the longer label's own width where the desktop font is wider.
    const int labelWidth = std::max(64, QLabel(tr("Start Speed")).sizeHint().width());
    // The shared fixed label width lines up the left edges of both sliders. The label is returned
    // so that the end row's can be greyed out along with its slider.
    auto row = [&](const QString& text, QSlider* slider, QLabel* value) {
        auto* layout = new QHBoxLayout;
        auto* label = new QLabel(text);
        label->setFixedWidth(labelWidth);
        layout->addWidget(label);
        layout->addWidget(slider, 1);
        layout->addWidget(value);
        column->addLayout(layout);
        return label;
    };
    start_ = speedSlider();
    startValue_ = valueLabel();
    row(tr("Start Speed"), start_, startValue_);
    uniform_ = new QCheckBox(tr("Uniform Speed"));
    column->addWidget(uniform_);
    end_ = speedSlider();
    endValue_ = valueLabel();
    endLabel_ = row(tr("End Speed"), end_, endValue_);
    preserve_ = new QCheckBox(tr("Preserve Pitch"));
    column->addWidget(preserve_);
    auto* footnote =
        addFootnote(column, tr("When disabled, pitch follows the speed \u2014 the classic tape-slowdown effect."));
    footnote->setWordWrap(true);
    QFont small = footnote->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    footnote->setFont(small);
    auto* outputRow = new QHBoxLayout;
    outputRow->addWidget(new QLabel(tr("Output Duration")));
    outputRow->addStretch();
    output_ = new QLabel;
    output_->setFont(QFont(QStringLiteral("monospace")));
    outputRow->addWidget(output_);
    column->addLayout(outputRow);
    auto* reset = new QPushButton(tr("Reset Defaults"));
    connect(reset, &QPushButton::clicked, this, &SpeedEffectPanel::resetDefaults);
    addResetRow(column, reset);

    // Every write goes through the manager (which stores it); while off, writes change nothing.
    auto write = [this](auto change) {
        // With nothing armed, the control the user just moved is put back to the default: a start
        // slider dragged to 200 returns to 100.
        if (!manager_.settings()) return refresh();
        SpeedEffectSettings next = *manager_.settings();
        change(next);
        manager_.setSettings(next);
    };
    connect(start_, &QSlider::valueChanged, this, [write](int v) {
        write([v](SpeedEffectSettings& s) {
            s.startSpeed = v / 100.0;
            // Keeps the stored end speed equal to the start while uniform is on, so switching it
            // off later begins from a flat ramp.
            if (s.isUniform) s.endSpeed = s.startSpeed;
        });
    });
    connect(end_, &QSlider::valueChanged, this, [write](int v) { write([v](SpeedEffectSettings& s) { s.endSpeed = v / 100.0; }); });
    connect(uniform_, &QCheckBox::toggled, this, [write](bool on) {
        write([on](SpeedEffectSettings& s) {
            s.isUniform = on;
            // Turning uniform on overwrites the end speed: 1.00x to 0.50x becomes 1.00x for both,
            // and turning it off again does not bring 0.50x back.
            if (on) s.endSpeed = s.startSpeed;
        });
    });
    connect(preserve_, &QCheckBox::toggled, this, [write](bool on) { write([on](SpeedEffectSettings& s) { s.preservePitch = on; }); });
    connect(&manager_, &SpeedEffectManager::settingsChanged, this, &SpeedEffectPanel::refresh);
    // Comes last because refresh touches the sliders, toggles and labels, which must all exist by
    // then.
    refresh();
}

void SpeedEffectPanel::setInputDuration(double seconds) {
    inputDuration_ = std::max(seconds, 0.0);
    refresh();
}

QString SpeedEffectPanel::outputText() const { return output_->text(); }
QString SpeedEffectPanel::startText() const { return startValue_->text(); }
QString SpeedEffectPanel::endText() const { return endValue_->text(); }

// Goes straight to the manager rather than through the write helper, so the defaults are handed
// over even when nothing is armed.
void SpeedEffectPanel::resetDefaults() { manager_.setSettings(SpeedEffectSettings::defaults()); }

void SpeedEffectPanel::refresh() {
    const SpeedEffectSettings shown = manager_.settings().value_or(SpeedEffectSettings::defaults());
    const double start = shown.startSpeed;
    const double end = shown.isUniform ? shown.startSpeed : shown.endSpeed;
    for (auto [slider, value] : {std::pair{start_, start}, std::pair{end_, end}}) {
        // Without the blocker, setValue would emit valueChanged and write the rounded position
        // back, turning a stored 1.234 into 1.23 merely by showing it.
        const QSignalBlocker block(slider);
        // Rounding matters because 0.29 * 100 comes out just under 29 in floating point and a
        // plain cast would give 28.
        slider->setValue(int(std::lround(value * 100)));
    }
    for (auto [toggle, on] : {std::pair{uniform_, shown.isUniform}, std::pair{preserve_, shown.preservePitch}}) {
        const QSignalBlocker block(toggle);
        toggle->setChecked(on);
    }
    end_->setEnabled(!shown.isUniform);
    endLabel_->setEnabled(!shown.isUniform);
    endValue_->setEnabled(!shown.isUniform);
    // The labels show the speeds as held, while the preview below clamps them first, as render
    // does. For a 10 s input from 1.0 to 0.5 it reads 10.0s → 13.9s.
    startValue_->setText(QString::asprintf("%.2fx", start));
    endValue_->setText(QString::asprintf("%.2fx", end));
    const double clampedStart = SpeedEffectSettings::clampSpeed(start);
    const double clampedEnd = shown.isUniform ? clampedStart : SpeedEffectSettings::clampSpeed(end);
    const double out = SpeedRenderEngine::outputSeconds(inputDuration_, clampedStart, clampedEnd);
    output_->setText(QString::asprintf("%.1fs \u2192 %.1fs", inputDuration_, out));
}

SpeedEffectPanel* SpeedEffectPanel::openPanel(double inputDuration) {
    auto& panel = sharedPanel();
    if (!panel) panel = new SpeedEffectPanel(SpeedEffectManager::shared(), inputDuration);
    // A reused panel still carries the duration from its last opening, so it is replaced before
    // the panel is presented.
    panel->setInputDuration(inputDuration);
    panel->present();
    return panel;
}

void SpeedEffectPanel::closePanel() { dismiss(sharedPanel()); }

} // namespace vessa
