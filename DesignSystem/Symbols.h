// The symbol names the views use (one vocabulary across the app) mapped to icons: a freedesktop
// icon of the Adwaita theme, or a standard QStyle icon when the theme lacks it. Later panes add
// rows to the table in Symbols.cpp.
#pragma once

#include <QIcon>
#include <QString>

namespace vessa::Symbols {

QIcon icon(const QString& symbolName);
// The theme icon name a symbol maps to; empty for an unknown symbol.
QString themeName(const QString& symbolName);
// Every symbol of the table.
QStringList names();

} // namespace vessa::Symbols
