/*
 * Draws the toast manager's message over the parent widget and animates it in and out. The
 * manager's signals start or reverse one animation, which writes the progress property; each write
 * repaints, and paintEvent() derives position, scale and opacity from that single number. An event
 * filter on the parent keeps the layer at full size and on top.
 */
#include "Features/Toast/ToastOverlay.h"

#include "Services/Helper/ToastManager.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

#include <algorithm>

namespace vessa {

ToastOverlay::ToastOverlay(QWidget* parent, ToastManager* manager)
    : QWidget(parent), manager_(manager ? *manager : ToastManager::shared()),
      animation_(new QPropertyAnimation(this, "progress", this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    if (parent) parent->installEventFilter(this);
    connect(&manager_, &ToastManager::isShowingChanged, this, &ToastOverlay::showingChanged);
    connect(&manager_, &ToastManager::messageChanged, this, [this] { update(); });
    connect(animation_, &QPropertyAnimation::finished, this, [this] {
        // Only a finished exit ends at 0 and hides the widget; a finished entrance ends at 1 and
        // leaves it visible.
        if (progress_ <= 0.0) hide();
    });
    follow();
    // A toast already showing when the overlay is created appears at once, since no signal will
    // announce it.
    if (manager_.isShowing()) {
        progress_ = 1.0;
        show();
    } else {
        hide();
    }
}

void ToastOverlay::setProgress(double progress) {
    progress_ = std::clamp(progress, 0.0, 1.5); // the spring may overshoot a little
    update();
}

QString ToastOverlay::message() const { return manager_.message(); }

void ToastOverlay::showingChanged(bool showing) {
    animation_->stop();
    // Starting from the current progress lets a toast reverse midway without a jump: one dismissed
    // at 0.4 runs from 0.4 to 0.
    animation_->setStartValue(progress_);
    if (showing) {
        follow();
        show();
        raise();
        animation_->setDuration(kShowMilliseconds);
        animation_->setEasingCurve(QEasingCurve::OutBack);
        animation_->setEndValue(1.0);
    } else {
        animation_->setDuration(kHideMilliseconds);
        animation_->setEasingCurve(QEasingCurve::InOutQuad);
        animation_->setEndValue(0.0);
    }
    animation_->start();
}

void ToastOverlay::follow() {
    if (auto* host = parentWidget()) {
        setGeometry(host->rect());
        raise();
    }
}

// Only observes: the event is passed on to the base class, so the parent still handles it.
bool ToastOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        // A pane added later would otherwise cover the toast.
        if (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded ||
            event->type() == QEvent::Show)
            follow();
    }
    return QWidget::eventFilter(watched, event);
}

QRect ToastOverlay::capsuleRect() const {
    QFont font = this->font();
    const QFontMetrics metrics(font);
    const int textWidth = metrics.horizontalAdvance(manager_.message());
    // In a 400 px wide widget, a 500 px text gets min(540, 360) = 360, which leaves 320 for the
    // text, so it wraps. A 100 px text gets 140 and stays on one line. The outer max keeps the
    // width from going negative in a very narrow window.
    const int w = std::min(textWidth + 2 * kPaddingX, std::max(0, width() - 2 * kPaddingX));
    // A message wider than the window wraps onto more lines instead of losing its end.
    int textHeight = metrics.height();
    if (textWidth > w - 2 * kPaddingX && w > 2 * kPaddingX)
        textHeight = metrics.boundingRect(QRect(0, 0, w - 2 * kPaddingX, 10000), kTextFlags, manager_.message()).height();
    const int h = textHeight + 2 * kPaddingY;
    return QRect((width() - w) / 2, height() - kBottomSpace - h, w, h);
}

void ToastOverlay::paintEvent(QPaintEvent*) {
    if (progress_ <= 0.0) return;
    const QRect capsule = capsuleRect();
    // Opacity stops at 1, while travel and scale use the raw progress, so the overshoot stays
    // visible: at 1.1 the capsule sits a little above its resting place at scale 1.01.
    const double shown = std::min(progress_, 1.0);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(shown);
    // Move in from the bottom edge and grow from 90 % about the capsule's centre.
    const double travel = (1.0 - progress_) * (kBottomSpace + capsule.height());
    const double scale = 0.9 + 0.1 * progress_;
    // At progress 0 the travel is the bottom space plus the capsule height, which puts the centre
    // line just far enough down to clear the lower edge. Moving the origin to the centre first
    // makes the scaling work about it.
    painter.translate(capsule.center().x(), capsule.center().y() + travel);
    painter.scale(scale, scale);
    const QRectF local(-capsule.width() / 2.0, -capsule.height() / 2.0, capsule.width(), capsule.height());
    // A capsule for one line; a taller, wrapped toast keeps the one-line capsule's corners.
    const double radius = std::min(local.height(), double(QFontMetrics(font()).height() + 2 * kPaddingY)) / 2.0;
    // A soft shadow of black at 40 %, 4 px down: a few widening rings that fade out.
    for (int ring = 8; ring >= 1; --ring) {
        QPainterPath shadow;
        shadow.addRoundedRect(local.translated(0, 4).adjusted(-ring, -ring, ring, ring), radius + ring, radius + ring);
        // Each ring is a filled shape, so the layers add up towards the middle. The alpha runs
        // from 2 at ring 8 to 22 at ring 1; before rounding down the eight sum to 102, which is 40
        // % of 255.
        painter.fillPath(shadow, QColor(0, 0, 0, int(0.4 * 255 / 8.0 * (9 - ring) / 4.5)));
    }
    QPainterPath path;
    path.addRoundedRect(local, radius, radius);
    painter.fillPath(path, palette().color(QPalette::Highlight));
    painter.setPen(Qt::white);
    // The text width here must equal the wrap width measured in capsuleRect(), or the lines would
    // break differently from the height reserved for them.
    painter.drawText(local.adjusted(kPaddingX, 0, -kPaddingX, 0), kTextFlags, manager_.message());
}

} // namespace vessa
