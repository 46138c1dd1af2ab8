// FlowLayout: items placed left to right and wrapped into rows, with fixed gaps between items and
// between rows; rows start at the leading edge and items are centred vertically within their row.
// The tag popover and the inspector's tag section lay their chips out with it.
#pragma once

#include <QLayout>
#include <QList>

namespace vessa {

class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int itemSpacing = 6, int rowSpacing = 6);
    ~FlowLayout() override;

    int itemSpacing() const { return itemSpacing_; }
    int rowSpacing() const { return rowSpacing_; }

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in rect (or only measures); the height used.
    int arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> items_;
    int itemSpacing_;
    int rowSpacing_;
};

} // namespace vessa
