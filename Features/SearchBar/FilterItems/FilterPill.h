// The look shared by the three filter pills (symbol, text, an optional chevron; plain when
// inactive, accent when active) and the popover frame the duration and menu pills open under
// themselves.
#pragma once

#include "DesignSystem/PillPainter.h"

#include <QFrame>
#include <QPointer>
#include "Features/SearchBar/ClickableWidget.h"

#include <functional>
#include <optional>

class QVBoxLayout;

namespace vessa {

class FilterPillButton : public ClickableWidget {
    Q_OBJECT
public:
    FilterPillButton(bool withChevron, std::function<void()> onClick, QWidget* parent = nullptr);

    void setContent(const QString& systemImage, const QString& text, bool isActive);
    QString text() const { return text_; }
    bool isActive() const { return active_; }
    // The symbol drawn now: the filled variant when active and the table has one.
    QString shownSymbol() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The pill's look for a symbol, a text, the active flag and the chevron, in today's palette.
    static PillRow look(const QString& symbol, const QString& text, bool isActive, bool withChevron);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void onClicked() override;

private:
    const PillRow& row() const;

    bool chevron_;
    // The row for the content, fonts and palette now: made once, not at every paint.
    mutable std::optional<PillRow> row_;
    mutable qint64 rowPalette_ = 0;
    // The row's size, measured once per content and font: layouts ask for it many times a pass.
    mutable QSize sizeHint_;
    std::function<void()> onClick_;
    QString symbol_;
    QString text_;
    bool active_ = false;
};

// A popup frame anchored under its pill; it closes on a click outside, as popups do.
class FilterPopover : public QFrame {
    Q_OBJECT
public:
    explicit FilterPopover(QWidget* anchor, int width = 0);
    QVBoxLayout* contentLayout() const { return layout_; }
    // Shows it under the anchor's bottom edge.
    void present();
    // A divider with 4 points above and below.
    static QWidget* divider(QWidget* parent);

signals:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QPointer<QWidget> anchor_;
    QVBoxLayout* layout_;
};

} // namespace vessa
