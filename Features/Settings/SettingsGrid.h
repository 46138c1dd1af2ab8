// The two-column grid every settings tab uses: labels right-aligned, controls left-aligned,
// 12 points between the columns and 16 between rows, pinned to the top.
#pragma once

#include <QGridLayout>
#include <QToolButton>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <optional>

namespace vessa::SettingsGrid {

QGridLayout* make(QWidget* tab);
// A labelled row; returns the label.
QLabel* addRow(QGridLayout* grid, const QString& label, QWidget* control);
void addRow(QGridLayout* grid, const QString& label, QLayout* controls);
// A row spanning both columns, centred.
void addSpanning(QGridLayout* grid, QWidget* widget);
QLabel* heading(const QString& text);
QLabel* caption(const QString& text);
// A wrapping caption across both columns, as tall as its lines need.
void addCaption(QGridLayout* grid, const QString& text);
QWidget* divider();
// Ends the grid so that it stays at the top.
void finish(QGridLayout* grid);

// A borderless button showing a symbol, with its tooltip.
QToolButton* symbolButton(const QString& symbol, const QString& tip, QWidget* parent);
// The modal folder chooser of the settings ("Select" confirms); none when cancelled.
std::optional<QString> chooseFolder(const QString& message);

} // namespace vessa::SettingsGrid
