// What the welcome pages draw with: the accent and secondary colours of the palette, the
// prominent button, symbols as pixmaps, fonts by role and text cut to a number of lines.
#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

#include <QLabel>

class QAbstractButton;
class QWidget;

namespace vessa::WelcomeStyle {

QColor accent(const QWidget* widget);
QColor secondary(const QWidget* widget);

// The filled, accent-coloured button of the main action.
void makeProminent(QAbstractButton* button);

// The font of a text role, scaled from the widget's own: "title", "title3", "headline", "body",
// "callout".
QFont font(const QWidget* widget, const QString& role);

// A symbol of the shared table as a pixmap of `size` logical pixels, painted in `color`.
QPixmap tintedSymbol(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio);

// `text` wrapped to `width` and cut after `maxLines` lines, the last one ending in an ellipsis
// when something was left out.
QString elidedToLines(const QString& text, const QFont& font, int width, int maxLines);

} // namespace vessa::WelcomeStyle

namespace vessa {

// A wrapping label that shows at most `maxLines` lines of its text at its current width.
class LineLimitedLabel : public QLabel {
    Q_OBJECT
public:
    LineLimitedLabel(int maxLines, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QString fullText() const { return fullText_; }
    int maxLines() const { return maxLines_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayout();

    int maxLines_;
    QString fullText_;
};

} // namespace vessa
