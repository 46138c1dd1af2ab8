// A breadcrumb trail: flat buttons with chevrons between them, in a scroll area without bars so
// a long trail scrolls instead of widening the bar. A crumb is clickable only when it has a place
// and the view has a navigate action; only clickable crumbs show the pointing-hand cursor.
#pragma once

#include "DesignSystem/BreadcrumbItem.h"

#include <QList>
#include <QScrollArea>

#include <functional>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace vessa {

class BreadcrumbsView : public QScrollArea {
    Q_OBJECT
public:
    // The widest a crumb's title is drawn, in pixels; longer titles are elided.
    static constexpr int kMaxCrumbWidth = 240;

    explicit BreadcrumbsView(QWidget* parent = nullptr);

    void setItems(const QList<BreadcrumbItem>& items);
    const QList<BreadcrumbItem>& items() const { return items_; }
    // None makes every crumb inert.
    void setOnNavigate(std::function<void(const SidebarNavigation&)> onNavigate);

    QList<QToolButton*> buttons() const { return buttons_; }
    QList<QLabel*> chevrons() const { return chevrons_; }
    bool isClickable(int index) const;

    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void recolour();

    QList<BreadcrumbItem> items_;
    std::function<void(const SidebarNavigation&)> onNavigate_;
    QWidget* row_;
    QHBoxLayout* layout_;
    QList<QToolButton*> buttons_;
    QList<QLabel*> chevrons_;
};

} // namespace vessa
