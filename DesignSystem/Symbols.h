// The symbol names the views use (one vocabulary across the app) mapped to icons: a freedesktop
// icon of the Adwaita theme, or a standard QStyle icon when the theme lacks it. Later panes add
// rows to the table in Symbols.cpp.
//
// Symbolic icons (the theme's "-symbolic" shapes and our own SVGs) come in one dark ink whatever
// the theme, so they are drawn in the palette's text colour instead: the application's palette
// for pixmap(), the painted widget's for paint(), with the disabled and selected variants for
// those icon modes. A theme change repaints the widgets, which then get the new colour.
#pragma once

#include <QIcon>
#include <QPalette>
#include <QString>

class QLabel;

namespace vessa::Symbols {

QIcon icon(const QString& symbolName);
// Whether the symbol's icon is a shape drawn in the text colour (not a coloured picture).
bool isSymbolic(const QString& symbolName);
// The colour a symbolic icon takes in `mode` under `palette`.
QColor tintColor(const QPalette& palette, QIcon::Mode mode);
// `pixmap`'s shape (its alpha) filled with `color`.
QPixmap tinted(const QPixmap& pixmap, const QColor& color);
// Shows the symbol on `label` at side × side and draws it again whenever the label's palette
// changes (a label keeps a pixmap, not an icon, so it would keep the old theme's colour).
void showOn(QLabel* label, const QString& symbolName, int side);
// The theme icon name a symbol maps to; empty for an unknown symbol.
QString themeName(const QString& symbolName);
// Every symbol of the table.
QStringList names();

} // namespace vessa::Symbols
