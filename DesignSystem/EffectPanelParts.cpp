/*
 * Supplies the common frame of small tool windows: a fixed-size column under an icon and bold
 * heading, with helpers for value labels, a reset row and a footnote. buildColumn() comes first,
 * as addResetRow() and addFootnote() append to a column such as the one it returns. Closing only
 * hides the window, and present() brings it back.
 */
#include "DesignSystem/EffectPanelParts.h"

#include "DesignSystem/Symbols.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vessa {

EffectPanelWindow::EffectPanelWindow(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {}

QVBoxLayout* EffectPanelWindow::buildColumn(const QString& windowTitle, QSize size, const QString& symbol,
                                            const QString& title) {
    setWindowTitle(windowTitle);
    setFixedSize(size);
    // This becomes the window's layout, and a widget takes only one, so buildColumn() must run
    // once per window.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    auto* header = new QHBoxLayout;
    auto* icon = new QLabel;
    Symbols::showOn(icon, symbol, 18);
    auto* heading = new QLabel(title);
    QFont headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);
    header->addWidget(icon);
    header->addWidget(heading);
    header->addStretch();
    column->addLayout(header);
    return column;
}

QLabel* EffectPanelWindow::valueLabel() {
    auto* label = new QLabel;
    label->setFixedWidth(56);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFont(QFont(QStringLiteral("monospace")));
    return label;
}

void EffectPanelWindow::addResetRow(QVBoxLayout* column, QPushButton* reset) {
    auto* row = new QHBoxLayout;
    row->addWidget(reset);
    row->addStretch();
    column->addLayout(row);
}

QLabel* EffectPanelWindow::addFootnote(QVBoxLayout* column, const QString& text) {
    auto* footnote = new QLabel(text);
    // A disabled label is drawn in the palette's disabled text colour.
    footnote->setEnabled(false);
    column->addWidget(footnote);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    return footnote;
}

void EffectPanelWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event refuses the close, so the window and its controls' values survive being
    // hidden.
    event->ignore();
    hide();
}

void EffectPanelWindow::present() {
    // show() alone does not bring forward a panel that is already visible behind other windows.
    show();
    raise();
    activateWindow();
}

} // namespace vessa
