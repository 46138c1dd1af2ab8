// The two-column grid every settings tab uses: labels right-aligned, controls left-aligned,
// 12 points between the columns and 16 between rows, pinned to the top.
#pragma once

#include <QGridLayout>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace vessa::SettingsGrid {

QGridLayout* make(QWidget* tab);
// A labelled row; returns the label.
QLabel* addRow(QGridLayout* grid, const QString& label, QWidget* control);
void addRow(QGridLayout* grid, const QString& label, QLayout* controls);
// A row spanning both columns, centred.
void addSpanning(QGridLayout* grid, QWidget* widget);
QLabel* heading(const QString& text);
QLabel* caption(const QString& text);
QWidget* divider();
// Ends the grid so that it stays at the top.
void finish(QGridLayout* grid);

} // namespace vessa::SettingsGrid
