// The carousel's page dots: one 8 × 8 circle per page, 8 apart, the current one in the accent
// colour and the others in the secondary colour at 0.3. The fills follow a change with a
// critically damped spring of 0.5 s. They only show the position: clicks do nothing.
#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QVector>
#include <QWidget>

namespace vessa {

class WelcomePageDots : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDiameter = 8;
    static constexpr int kSpacing = 8;

    explicit WelcomePageDots(int count, QWidget* parent = nullptr);

    int count() const { return int(weights_.size()); }
    int activeIndex() const { return active_; }
    void setActiveIndex(int index);
    // The fill of dot `index` as painted now (between the two colours while the spring runs).
    QColor dotColor(int index) const;
    QColor activeColor() const;
    QColor inactiveColor() const;
    bool isAnimating() const { return spring_.state() == QAbstractAnimation::Running; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int active_ = 0;
    QVector<qreal> weights_; // 1 in the accent colour, 0 in the secondary
    QVector<qreal> from_;
    QVariantAnimation spring_;
};

} // namespace vessa
