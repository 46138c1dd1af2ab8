/*
 * Builds small page widgets and a swatch icon from plain Qt parts, keeping nothing between calls.
 * The search box runs itself: the field's text decides whether the clear button shows, and
 * clicking that button empties the field, which hides it again. Callers get raw pointers, owned
 * through the Qt parent they pass in.
 */
#include "DesignSystem/PageControls.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

#include "DesignSystem/Symbols.h"
#include "DesignSystem/PillPainter.h"

namespace vessa {

PageSearchBox makePageSearchBox(const QString& placeholder, QWidget* parent) {
    PageSearchBox out;
    out.box = new QWidget(parent);
    out.box->setObjectName(QStringLiteral("pageSearchBox"));
    out.box->setFixedWidth(250);
    out.box->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps this background off the label, field and button inside the box.
    out.box->setStyleSheet(QStringLiteral("#pageSearchBox { background: palette(base); border-radius: 8px; }"));
    auto* row = new QHBoxLayout(out.box);
    row->setContentsMargins(10, 6, 10, 6);
    auto* magnifier = new QLabel(out.box);
    Symbols::showOn(magnifier, QStringLiteral("magnifyingglass"), 14);
    row->addWidget(magnifier);
    out.field = new QLineEdit(out.box);
    out.field->setFrame(false);
    out.field->setPlaceholderText(placeholder);
    row->addWidget(out.field, 1);
    out.clearButton = new QToolButton(out.box);
    out.clearButton->setAutoRaise(true);
    out.clearButton->setIcon(Symbols::icon(QStringLiteral("xmark.circle.fill")));
    out.clearButton->setIconSize(QSize(12, 12));
    // textChanged fires only on a change, so the empty field's button must start hidden.
    out.clearButton->hide();
    row->addWidget(out.clearButton);
    // Captured by value below, since `out` is a local that is gone when the signal fires.
    QToolButton* clear = out.clearButton;
    QObject::connect(out.field, &QLineEdit::textChanged, clear, [clear](const QString& text) { clear->setVisible(!text.isEmpty()); });
    QObject::connect(clear, &QToolButton::clicked, out.field, &QLineEdit::clear);
    return out;
}

QFrame* makeDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain frame draws its line in the foreground colour, which this sets to a translucent
    // grey.
    line->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 90);"));
    return line;
}

QFrame* makeSunkenDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QIcon colorSwatch(const QColor& color, QSize size, qreal radius) {
    QPixmap swatch(size);
    swatch.fill(Qt::transparent);
    QPainter painter(&swatch);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(secondaryColor(), 1));
    painter.setBrush(color);
    // The 1-wide pen straddles the path, so a half-pixel inset keeps it inside: at 16 wide the
    // path runs 0.5 to 15.5 and the stroke covers 0 to 16.
    painter.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), radius, radius);
    painter.end();
    return QIcon(swatch);
}

} // namespace vessa
