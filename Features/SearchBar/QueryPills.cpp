/*
 * Paints the removable pills in front of the search text. Each subclass only composes a PillRow
 * and a label, while QueryPillView measures the row, paints it and turns a click into the
 * callback. The file-local helpers give all of them the same padding, corner radius and trailing
 * xmark. A pill holds no link to the criteria, so a changed value needs a new pill.
 */
#include "Features/SearchBar/QueryPills.h"

#include "DesignSystem/AppColor.h"
#include "DesignSystem/AppCorner.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace vessa {

namespace {

QColor orange() { return AppColor::hightLightColor(); }

// The mark is one more painted item of the row, without click handling of its own.
PillItem xmark(const QColor& color, const QFont& font, qreal leadingPadding, qreal opacity) {
    PillItem item = PillItem::symbol(QStringLiteral("xmark"), color, font);
    item.leadingPadding = leadingPadding;
    item.opacity = opacity;
    return item;
}

// Without an outline argument the row keeps an empty optional, as the accent pills do.
PillRow pillRow(std::vector<PillItem> items, QColor fill, std::optional<QColor> outline = std::nullopt) {
    PillRow row;
    row.items = std::move(items);
    row.spacing = 4;
    row.padding = QMarginsF(8, 4, 8, 4);
    row.fill = fill;
    row.outline = outline;
    row.cornerRadius = AppCorner::medium;
    return row;
}

// The white-on-accent pills (target, similar audio) share their glyph and trailing mark.
PillRow accentPill(const QString& symbol, const QString& label) {
    const QColor white(Qt::white);
    return pillRow({PillItem::symbol(symbol, white, sizedFont(11)), PillItem::label(label, white, styleFont(TextStyle::subheadline)),
                    xmark(white, sizedFont(9, QFont::Bold), 2, 0.7)},
                   accentColor());
}

} // namespace

// The loop reads row_ because the row parameter has already been moved from. With several text
// items the last one would win, and with none labelText_ stays empty.
QueryPillView::QueryPillView(PillRow row, std::function<void()> onClick, QWidget* parent)
    : ClickableWidget(parent), row_(std::move(row)), onClick_(std::move(onClick)) {
    // The label is the pill's one text item.
    for (const PillItem& item : row_.items)
        if (item.kind == PillItem::Kind::text) labelText_ = item.text;
    setCursor(Qt::PointingHandCursor); // per widget: nothing to unbalance
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// A repaint is enough: sizeHint does not depend on the scale, so the layout need not run again.
void QueryPillView::setPaintScale(qreal scale) {
    scale_ = scale;
    update();
}

// toSize rounds to the nearest integer and can lose part of a pixel. A row 40.4 wide becomes 40,
// and the added pixel makes it 41, so the content still fits.
QSize QueryPillView::sizeHint() const { return row_.sizeHint().toSize() + QSize(1, 0); }

void QueryPillView::paintEvent(QPaintEvent*) {
    paintScaledAboutCenter(*this, scale_, [this](QPainter& painter, const QRectF& r) { row_.paint(painter, r); });
}

void QueryPillView::onClicked() {
    // Calling an empty std::function would throw, so a pill without a callback ignores the click.
    if (onClick_) onClick_();
}

TargetPillView::TargetPillView(SearchTarget target, std::function<void()> onRemove, QWidget* parent)
    : QueryPillView(accentPill(iconName(target), title(target)), std::move(onRemove), parent) {}

// A token without a sub-category whose category is empty also falls back to the CatID.
QString UCSTokenView::label(const UCSToken& token) {
    return !token.subCategory && !token.category.isEmpty() ? token.category : token.catID;
}

UCSTokenView::UCSTokenView(const UCSToken& token, std::function<void()> onDelete, QWidget* parent)
    : QueryPillView(pillRow({PillItem::symbol(QStringLiteral("folder.badge.gearshape"), orange(), sizedFont(10)),
                             PillItem::label(label(token), orange(), styleFont(TextStyle::subheadline)),
                             xmark(secondaryColor(), styleFont(TextStyle::caption), 0, 1)},
                            withAlpha(orange(), 0.15), withAlpha(orange(), 0.3)),
                    std::move(onDelete), parent) {}

QString AudioSearchPillView::label(const std::optional<SimilarAudioSource>& source) {
    if (!source) return QCoreApplication::translate("AudioSearchPillView", "Similar Audio");
    // Both times are needed for the range; with just one of them the label shows the file name
    // alone. The three-argument arg() replaces its markers in one pass, so a file name that
    // contains "%2" is not taken for a placeholder.
    if (source->startTime && source->endTime)
        return QCoreApplication::translate("AudioSearchPillView", "Similar: %1 %2-%3")
            .arg(source->fileName, formatSimilarAudioTime(*source->startTime), formatSimilarAudioTime(*source->endTime));
    return QCoreApplication::translate("AudioSearchPillView", "Similar: %1").arg(source->fileName);
}

AudioSearchPillView::AudioSearchPillView(const std::optional<SimilarAudioSource>& source, std::function<void()> onRemove,
                                         QWidget* parent)
    : QueryPillView(accentPill(QStringLiteral("waveform"), label(source)), std::move(onRemove), parent) {}

// The tag's own colour serves the dot, the title, the fill at 0.15 and the outline at 0.4, whereas
// the xmark stays in the secondary colour.
TagChipView::TagChipView(const AudioTag& tag, std::function<void()> onDelete, QWidget* parent)
    : QueryPillView(pillRow({PillItem::dot(colorFromHex(tag.color), 8),
                             PillItem::label(tag.title, colorFromHex(tag.color), styleFont(TextStyle::subheadline)),
                             xmark(secondaryColor(), styleFont(TextStyle::caption), 0, 1)},
                            withAlpha(colorFromHex(tag.color), 0.15), withAlpha(colorFromHex(tag.color), 0.4)),
                    std::move(onDelete), parent) {}

// The factory captures nothing, so it can be copied and kept freely. The chip it makes belongs to
// the parent passed in the call.
TagChipFactory defaultTagChipFactory() {
    return [](const AudioTag& tag, std::function<void()> onDelete, QWidget* parent) -> QWidget* {
        return new TagChipView(tag, std::move(onDelete), parent);
    };
}

} // namespace vessa
