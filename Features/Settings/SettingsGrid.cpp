/*
 * Builds the shared layout of the settings tabs and some small controls for it. A tab calls make
 * first, then adds its rows, and calls finish last; every row goes to the current row count, so
 * the order of calls is the order on screen.
 */
#include "Features/Settings/SettingsGrid.h"

#include "DesignSystem/PageControls.h"
#include "DesignSystem/Symbols.h"

#include <QFileDialog>
#include <QFrame>

namespace vessa::SettingsGrid {

// Installs the grid as the tab's layout, so the tab must not have one yet.
QGridLayout* make(QWidget* tab) {
    auto* grid = new QGridLayout(tab);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(16);
    // The control column takes all spare width, leaving the label column as wide as its longest
    // label.
    grid->setColumnStretch(1, 1);
    return grid;
}

QLabel* addRow(QGridLayout* grid, const QString& label, QWidget* control) {
    // An empty grid already counts one row, so the first entry lands in row 1 and row 0 stays
    // unused.
    const int row = grid->rowCount();
    auto* text = new QLabel(label);
    grid->addWidget(text, row, 0, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(control, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
    return text;
}

void addRow(QGridLayout* grid, const QString& label, QLayout* controls) {
    const int row = grid->rowCount();
    grid->addWidget(new QLabel(label), row, 0, Qt::AlignRight | Qt::AlignVCenter);
    grid->addLayout(controls, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
}

void addSpanning(QGridLayout* grid, QWidget* widget) { grid->addWidget(widget, grid->rowCount(), 0, 1, 2, Qt::AlignHCenter); }

QLabel* heading(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    QFont font = label->font();
    // Scales with the application font: 10 points become 8.5.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText); // secondary text that follows the theme
    return label;
}

void addCaption(QGridLayout* grid, const QString& text) {
    // Filling the cell (no alignment) lets the layout ask the label for its wrapped height.
    grid->addWidget(caption(text), grid->rowCount(), 0, 1, 2);
}

QWidget* divider() {
    auto* line = makeSunkenDivider();
    line->setMinimumWidth(400);
    line->setContentsMargins(0, 12, 0, 12);
    return line;
}

// The stretch goes to an empty row past the last one, which then absorbs the spare height. A row
// added later would land below that gap.
void finish(QGridLayout* grid) { grid->setRowStretch(grid->rowCount(), 1); }

QToolButton* symbolButton(const QString& symbol, const QString& tip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(Symbols::icon(symbol));
    button->setIconSize(QSize(14, 14));
    button->setAutoRaise(true);
    button->setToolTip(tip);
    return button;
}

std::optional<QString> chooseFolder(const QString& message) {
    QFileDialog dialog(nullptr, message);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
    // exec blocks the caller but runs its own event loop, so other events are still handled while
    // the dialog is open.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

} // namespace vessa::SettingsGrid
