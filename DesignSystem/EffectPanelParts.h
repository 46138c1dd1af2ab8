// What the floating effect panels share: the window (a tool window on top that only hides when
// closed, so the effect stays armed), the column with its header, value labels and the reset row.
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vessa {

class EffectPanelWindow : public QWidget {
    Q_OBJECT
public:
    explicit EffectPanelWindow(QWidget* parent = nullptr);

protected:
    // Fixed size, 16-point inset and spacing, then the header with its symbol and title.
    QVBoxLayout* buildColumn(const QString& windowTitle, QSize size, const QString& symbol, const QString& title);
    static QLabel* valueLabel();
    static void addResetRow(QVBoxLayout* column, QPushButton* reset);
    // A dimmed note added to the column with a line under it; returned for its font and wrapping.
    static QLabel* addFootnote(QVBoxLayout* column, const QString& text);
    void closeEvent(QCloseEvent* event) override;
    // Shows the window in front of the others, with the focus.
    void present();
    // Hides and deletes the one panel of its kind, if it is open.
    template <typename Panel>
    static void dismiss(QPointer<Panel>& panel) {
        if (!panel) return;
        panel->hide();
        panel->deleteLater();
        panel = nullptr;
    }
};

} // namespace vessa
