// TagView: one tag drawn as a small chip: its title in its colour on a faint fill of that colour
// inside a thin rounded outline of the same colour, with a remove mark ("xmark") when the caller
// gives a remove action. A painted widget without state of its own; delegates and the search bar
// draw the same chip through the static helpers.
#pragma once

#include "DataModels/AudioTag.h"
#include "DesignSystem/PillPainter.h"
#include "Features/SearchBar/QueryPills.h"

#include <QWidget>

#include <functional>

namespace vessa {

class TagView : public QWidget {
    Q_OBJECT
public:
    explicit TagView(AudioTag tag, std::function<void()> onDelete = {}, QWidget* parent = nullptr);

    const AudioTag& tag() const { return tag_; }
    bool hasDeleteButton() const { return bool(onDelete_); }
    // Drawn at this scale about the centre; the layout size stays the full size.
    void setPaintScale(qreal scale);

    // The chip's row of items in `font` (title, then the mark when withDelete).
    static PillRow chipRow(const AudioTag& tag, const QFont& font, bool withDelete);
    static QSize sizeFor(const AudioTag& tag, const QFont& font, bool withDelete);
    static void paint(QPainter& painter, const QRectF& rect, const AudioTag& tag, const QFont& font, bool withDelete);
    // Where the remove mark of a chip drawn in rect lies.
    static QRectF deleteButtonRect(const QRectF& rect);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // A click on the chip outside the remove mark.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool overDeleteButton(const QPointF& point) const;

    AudioTag tag_;
    std::function<void()> onDelete_;
    qreal scale_ = 1;
    bool pressedOnDelete_ = false;
    bool pressed_ = false;
};

// The search bar's tag pills drawn as tag chips (at 0.9 scale) with their remove action.
TagChipFactory tagViewChipFactory();

} // namespace vessa
