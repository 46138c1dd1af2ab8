/*
 * Derives colours, fonts, tinted symbols and shortened text from the widget or values passed in;
 * these helpers keep no state. LineLimitedLabel builds on them: it holds the full text, and
 * relayout() shows what elidedToLines makes of it. That runs again whenever the text, the size or
 * the font changes.
 */
#include "Features/Welcome/WelcomeStyle.h"

#include "DesignSystem/Symbols.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <QWidget>

namespace vessa::WelcomeStyle {

QColor accent(const QWidget* widget) { return widget->palette().color(QPalette::Highlight); }

QColor secondary(const QWidget* widget) { return widget->palette().color(QPalette::PlaceholderText); }

void makeProminent(QAbstractButton* button) {
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral(
        "QAbstractButton { background: palette(highlight); color: palette(highlighted-text); border: none;"
        " border-radius: 6px; padding: 6px 16px; font-weight: 600; }"
        "QAbstractButton:hover { background: palette(highlight); }"
        "QAbstractButton:pressed { background: palette(dark); }"
        "QAbstractButton:disabled { background: palette(mid); color: palette(window-text); }"));
}

QFont font(const QWidget* widget, const QString& role) {
    QFont f = widget->font();
    // pointSizeF() is -1 for a font sized in pixels, and 10 then stands in. With a base of 10,
    // title becomes 17, title3 11.5 and callout 9.2; "body" and unknown roles return the widget's
    // font unchanged.
    const qreal base = f.pointSizeF() > 0 ? f.pointSizeF() : 10.0;
    // Proportions of the usual text styles: title 22, title 3 15, headline and body 13, callout 12.
    if (role == u"title") {
        f.setPointSizeF(base * 1.7);
    } else if (role == u"title3") {
        f.setPointSizeF(base * 1.15);
    } else if (role == u"headline") {
        f.setBold(true);
    } else if (role == u"callout") {
        f.setPointSizeF(base * 0.92);
    }
    return f;
}

QPixmap tintedSymbol(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio) {
    QPixmap pixmap = Symbols::icon(symbol).pixmap(QSize(size, size), devicePixelRatio);
    if (pixmap.isNull()) return pixmap;
    QPainter painter(&pixmap);
    // SourceIn keeps the symbol's alpha and replaces its colour, so the fill takes the symbol's
    // shape.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // pixmap.size() is in device pixels while the painter works in logical ones; at a ratio of 2
    // the rectangle is larger than needed and gets clipped.
    painter.fillRect(QRect(QPoint(0, 0), pixmap.size()), color);
    return pixmap;
}

QString elidedToLines(const QString& text, const QFont& font, int width, int maxLines) {
    // A label that has no width yet gets its text uncut; the next resize cuts it.
    if (width <= 0 || maxLines <= 0) return text;
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // With maxLines 2, the first line is stored as wrapped and the second pass, where
        // lines.size() is 1, ends the loop. simplified() turns line breaks in the rest into
        // spaces, because it must fit on one line.
        if (lines.size() == maxLines - 1) {
            // The last line allowed takes the rest of the text, cut with an ellipsis.
            lines << metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

} // namespace vessa::WelcomeStyle

namespace vessa {

LineLimitedLabel::LineLimitedLabel(int maxLines, QWidget* parent) : QLabel(parent), maxLines_(maxLines) {
    // Plain text keeps the inserted '\n' as line breaks and shows any markup in the text
    // literally.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

void LineLimitedLabel::setFullText(const QString& text) {
    fullText_ = text;
    setToolTip(QString());
    relayout();
}

void LineLimitedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    relayout();
}

void LineLimitedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) relayout();
}

void LineLimitedLabel::relayout() {
    const int width = contentsRect().width();
    // Setting a text can cause another layout and resize, so it is set only when it differs from
    // the one shown.
    const QString shown = WelcomeStyle::elidedToLines(fullText_, font(), width, maxLines_);
    // Our own line breaks already fit; the label must not wrap them again at another point.
    if (text() != shown) setText(shown);
    setToolTip(shown == fullText_ ? QString() : fullText_);
}

} // namespace vessa
