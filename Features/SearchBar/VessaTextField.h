// VessaTextField: the search bar's single-line field. It shows and edits the search text, opens
// and closes the "/" command menu while the user types, moves the menu's highlight with the arrow
// keys, and turns Return, Escape, Backspace and Down on an empty field into the header's
// callbacks. It keeps no search logic: the header hands it bindings and callbacks (a Config) at
// every update, and the field reads the latest of them when a queued write or a key runs.
// SearchFieldHolder keeps a weak pointer to the live field, so the header can tell whether a
// click landed inside it.
#pragma once

#include "Services/Search/SearchTypes.h"

#include <QLineEdit>
#include <QPointer>

#include <cstdint>
#include <functional>

class QInputMethodEvent;

namespace vessa {

class VessaTextField : public QLineEdit {
    Q_OBJECT
public:
    // A two-way binding: read the value now, write a new one.
    template <typename T>
    struct Binding {
        std::function<T()> get;
        std::function<void(const T&)> set;
    };

    // What the header gives the field at every update; fields as the header's view of them.
    struct Config {
        Binding<QString> text;
        Binding<SearchTarget> target;
        Binding<bool> showMenu;
        Binding<int> menuSelectionIndex;
        int maxMenuIndex = 0; // rows − 1; 0 without rows
        QString placeholder;
        std::function<void()> onCommitSelection; // Return
        std::function<void()> onCancel;          // Escape
        std::function<void()> onDeleteEmpty;     // Backspace on an empty field
        std::function<void()> onOpenHistory;     // Down on an empty field, menu hidden
    };

    explicit VessaTextField(QWidget* parent = nullptr);
    ~VessaTextField() override;

    // One view update: keeps the config, shows the bound text unless an input method is
    // composing, and sets the placeholder only when it changed.
    void update(Config config);
    using QWidget::update;

    // The preedit text of the last input-method event; empty when nothing is being composed.
    const QString& preedit() const { return preedit_; }

signals:
    void focusGained();
    void focusLost();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void onTextEdited(const QString& text);
    void writeEdit(const QString& text, uint64_t edit);
    void flushPendingEdit();
    bool menuShown() const;

    Config config_;
    QString preedit_;
    // User edits counted as they happen and as their writes run; the text of the newest one.
    uint64_t edits_ = 0;
    uint64_t written_ = 0;
    QString pendingText_;
};

// The process-wide holder of the live search field (weak: empties itself when the field goes).
class SearchFieldHolder {
public:
    static SearchFieldHolder& shared();
    QPointer<QLineEdit> field;
};

} // namespace vessa
