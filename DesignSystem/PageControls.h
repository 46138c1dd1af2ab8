// Small controls shared by the tag pages and the category browser: the rounded search box of a
// page header (magnifier, plain field, clear button shown only while there is text), the thin
// divider between a header and its content, and a colour swatch for colour buttons.
#pragma once

#include <QColor>
#include <QIcon>
#include <QSize>
#include <QString>

class QFrame;
class QLineEdit;
class QToolButton;
class QWidget;

namespace vessa {

struct PageSearchBox {
    QWidget* box = nullptr;
    QLineEdit* field = nullptr;
    QToolButton* clearButton = nullptr;
};

// 250 wide, 10 × 6 padding, the control background behind it with rounded corners of 8.
PageSearchBox makePageSearchBox(const QString& placeholder, QWidget* parent);

QFrame* makeDivider(QWidget* parent);
// The style's own sunken line, as the inspector, the settings and the sidebar's footers draw it.
QFrame* makeSunkenDivider(QWidget* parent = nullptr);

// A rounded swatch of the colour with a thin secondary outline.
QIcon colorSwatch(const QColor& color, QSize size, qreal radius);

} // namespace vessa
