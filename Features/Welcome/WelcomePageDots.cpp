/*
 * Paints a row of dots whose colours fade when the active index changes. Every dot has a weight
 * between the inactive and the active colour; setActiveIndex copies the weights to from_ and
 * restarts the single animation, whose ticks move them to their new targets. Painting reads the
 * weights and the current palette, so it needs no colour state of its own.
 */
#include "Features/Welcome/WelcomePageDots.h"

#include "Features/Welcome/WelcomeStyle.h"

#include <QPainter>

#include <cmath>

namespace vessa {

namespace {

constexpr int kSpringMs = 600;

// A critically damped spring of 0.5 s response, run over 0.6 s and scaled to end at exactly 1.
qreal spring(qreal progress) {
    constexpr qreal omega = 2 * M_PI / 0.5;
    auto at = [](qreal seconds) { return 1 - (1 + omega * seconds) * std::exp(-omega * seconds); };
    // At 0.6 s the raw spring has reached only about 0.9955; dividing by that value makes the last
    // tick land on 1.
    return at(progress * kSpringMs / 1000.0) / at(kSpringMs / 1000.0);
}

QColor mix(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

} // namespace

WelcomePageDots::WelcomePageDots(int count, QWidget* parent)
    : QWidget(parent), weights_(qMax(count, 0), 0.0), from_(qMax(count, 0), 0.0) {
    // Matches the initial active_ of 0, so the first dot is lit without an animation.
    if (!weights_.isEmpty()) weights_[0] = 1.0;
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents); // they show the position only
    spring_.setStartValue(0.0);
    spring_.setEndValue(1.0);
    spring_.setDuration(kSpringMs);
    QEasingCurve curve;
    curve.setCustomType(&spring);
    spring_.setEasingCurve(curve);
    connect(&spring_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const qreal t = value.toReal();
        // A dot at 0.4 that becomes active is at 0.4 + 0.6 * 0.5 = 0.7 when t is 0.5.
        for (int i = 0; i < weights_.size(); ++i) weights_[i] = from_[i] + ((i == active_ ? 1.0 : 0.0) - from_[i]) * t;
        update();
    });
}

void WelcomePageDots::setActiveIndex(int index) {
    if (index == active_ || index < 0 || index >= count()) return;
    active_ = index;
    // A change during a change springs on from where the fills are now.
    spring_.stop();
    // The ticks read both active_ and from_, so both must be set before start().
    from_ = weights_;
    spring_.start();
}

QColor WelcomePageDots::activeColor() const { return WelcomeStyle::accent(this); }

QColor WelcomePageDots::inactiveColor() const {
    QColor color = WelcomeStyle::secondary(this);
    color.setAlphaF(color.alphaF() * 0.3f);
    return color;
}

QColor WelcomePageDots::dotColor(int index) const {
    if (index < 0 || index >= count()) return {};
    return mix(inactiveColor(), activeColor(), weights_[index]);
}

QSize WelcomePageDots::sizeHint() const {
    const int n = count();
    // There is one gap fewer than dots: three dots need 3 * 8 + 2 * 8 = 40.
    return {n > 0 ? n * kDiameter + (n - 1) * kSpacing : 0, kDiameter};
}

void WelcomePageDots::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int top = (height() - kDiameter) / 2;
    for (int i = 0; i < count(); ++i) {
        painter.setBrush(dotColor(i));
        painter.drawEllipse(QRectF(i * (kDiameter + kSpacing), top, kDiameter, kDiameter));
    }
}

} // namespace vessa
