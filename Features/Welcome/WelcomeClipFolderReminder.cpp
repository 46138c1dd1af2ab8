/*
 * Builds and paints a popup card of fixed size and places it under a widget. The constructor
 * reserves a strip of kArrowHeight above the content, and paintEvent draws the arrow into that
 * strip. showBelow stores the anchor and moves the frame; arrowTipX then works from both
 * positions, so the arrow still points at the anchor when the frame had to shift sideways.
 */
#include "Features/Welcome/WelcomeClipFolderReminder.h"

#include "Features/Welcome/WelcomeStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

namespace vessa {

namespace {

constexpr int kPadding = 14;
constexpr qreal kRadius = 10;

} // namespace

WelcomeClipFolderReminder::WelcomeClipFolderReminder(QWidget* parent) : QFrame(parent, Qt::Popup) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(kWidth);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kPadding, kPadding + kArrowHeight, kPadding, kPadding);
    row->setSpacing(10);
    auto* symbol = new QLabel(this);
    const QFont title3 = WelcomeStyle::font(this, QStringLiteral("title3"));
    symbol->setPixmap(WelcomeStyle::tintedSymbol(QStringLiteral("folder.badge.questionmark"), QFontMetrics(title3).height(),
                                                 WelcomeStyle::accent(this), devicePixelRatioF()));
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    auto* headline = new QLabel(tr("Choose a Clip Folder First"), this);
    headline->setFont(WelcomeStyle::font(this, QStringLiteral("headline")));
    column->addWidget(headline);
    auto* text = new QLabel(tr("Select a folder for exported clips before continuing. Vessa uses it when you drag "
                               "waveform clips into your DAW."),
                            this);
    text->setFont(WelcomeStyle::font(this, QStringLiteral("callout")));
    text->setWordWrap(true); // as many lines as it needs: the width is fixed, the height is not
    text->setForegroundRole(QPalette::PlaceholderText); // secondary text that follows the theme
    column->addWidget(text);
    row->addLayout(column, 1);
    row->setAlignment(Qt::AlignTop);
    // The wrapped label makes the layout's height depend on its width, so it is asked for at
    // kWidth. Without height-for-width the answer is -1, and the size hint is used. This runs
    // once, after all content has been added.
    setFixedHeight(heightForWidth(kWidth) > 0 ? heightForWidth(kWidth) : sizeHint().height());
}

void WelcomeClipFolderReminder::showBelow(QWidget* anchor) {
    anchor_ = anchor;
    if (!anchor) return;
    const QPoint tip = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
    QPoint topLeft(tip.x() - width() / 2, tip.y());
    // Kept on the anchor's screen; the arrow then points from wherever the frame ended up.
    if (const QScreen* screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // With an area from 0 to 1919 and a width of 300, a tip at 1850 wants x 1700 and gets
        // 1619. The qMax keeps the upper bound from falling below the lower one on a screen
        // narrower than the frame.
        topLeft.setX(qBound(area.left(), topLeft.x(), qMax(area.left(), area.right() - width())));
    }
    move(topLeft);
    show();
    update();
}

int WelcomeClipFolderReminder::arrowTipX() const {
    const int middle = anchor_ ? mapFromGlobal(anchor_->mapToGlobal(QPoint(anchor_->width() / 2, 0))).x() : width() / 2;
    // Corner radius plus half the arrow's base: 18, so on a 300 wide frame the tip stays between
    // 18 and 282 and the base never reaches into a rounded corner.
    const int margin = int(kRadius) + kArrowHeight;
    return qBound(margin, middle, width() - margin);
}

void WelcomeClipFolderReminder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1 px outline, which is centred on the path, inside the
    // widget.
    const QRectF body = QRectF(rect()).adjusted(0.5, kArrowHeight + 0.5, -0.5, -0.5);
    const qreal tipX = arrowTipX();
    QPainterPath shape;
    shape.addRoundedRect(body, kRadius, kRadius);
    QPainterPath arrow;
    // The arrow's base lies 1 px inside the body, so that the two shapes overlap and united()
    // gives one outline without a line between them.
    arrow.moveTo(tipX - kArrowHeight, body.top() + 1);
    arrow.lineTo(tipX, 0.5);
    arrow.lineTo(tipX + kArrowHeight, body.top() + 1);
    arrow.closeSubpath();
    shape = shape.united(arrow);
    painter.fillPath(shape, palette().color(QPalette::Window));
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawPath(shape);
}

void WelcomeClipFolderReminder::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit closed();
}

} // namespace vessa
