#include "Features/SearchBar/VessaTextField.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPalette>

#include <algorithm>

namespace vessa {

SearchFieldHolder& SearchFieldHolder::shared() {
    static SearchFieldHolder* holder = new SearchFieldHolder; // never freed
    return *holder;
}

VessaTextField::VessaTextField(QWidget* parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("VessaSearchField"));
    setFrame(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    setAutoFillBackground(false);
    QFont font = this->font();
    font.setPointSizeF(16);
    font.setWeight(QFont::Light);
    setFont(font);
    // Only user edits reach the criteria; setText() from update() emits textChanged, not this.
    connect(this, &QLineEdit::textEdited, this, &VessaTextField::onTextEdited);
    SearchFieldHolder::shared().field = this;
}

VessaTextField::~VessaTextField() = default;

void VessaTextField::update(Config config) {
    config_ = std::move(config);
    const QString bound = config_.text.get ? config_.text.get() : QString();
    // An input method's composition is never replaced; the bound text lands at a later update.
    if (text() != bound && preedit_.isEmpty()) setText(bound);
    if (placeholderText() != config_.placeholder) setPlaceholderText(config_.placeholder);
}

void VessaTextField::onTextEdited(const QString& text) {
    // The write runs one turn later and reads the config current then (the latest update).
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            // Each call may bring a view update that replaces config_: call copies, read afresh.
            if (auto setText = config_.text.set) setText(text);
            if (!config_.target.get || config_.target.get() != SearchTarget::all) return;
            if (text.startsWith(u'/')) {
                if (auto setShow = config_.showMenu.set) setShow(true);
                const auto index = config_.menuSelectionIndex;
                if (index.get && index.set) index.set(std::min(index.get(), std::max(config_.maxMenuIndex, 0)));
            } else if (auto setShow = config_.showMenu.set) {
                setShow(false);
            }
        },
        Qt::QueuedConnection);
}

bool VessaTextField::menuShown() const { return config_.showMenu.get && config_.showMenu.get(); }

void VessaTextField::keyPressEvent(QKeyEvent* event) {
    // A callback may bring a view update that replaces config_ while it runs: call a copy.
    const auto call = [event](std::function<void()> callback) {
        if (callback) callback();
        event->accept();
    };
    const auto moveIndex = [this, event](int delta) {
        const auto binding = config_.menuSelectionIndex;
        const int index = binding.get ? binding.get() : 0;
        const int next = delta < 0 ? std::max(index - 1, 0) : std::min(index + 1, config_.maxMenuIndex);
        if (binding.set) binding.set(next);
        event->accept();
    };
    // The field's own string decides emptiness, not the binding (which lags one turn).
    const bool empty = text().isEmpty();
    switch (event->key()) {
    case Qt::Key_Escape: return call(config_.onCancel);
    case Qt::Key_Return:
    case Qt::Key_Enter: return call(config_.onCommitSelection);
    case Qt::Key_Up:
        if (menuShown()) return moveIndex(-1);
        break;
    case Qt::Key_Down:
        if (menuShown()) return moveIndex(+1);
        if (empty) return call(config_.onOpenHistory);
        break;
    case Qt::Key_Backspace:
        if (empty) return call(config_.onDeleteEmpty);
        break;
    default: break;
    }
    QLineEdit::keyPressEvent(event);
}

void VessaTextField::inputMethodEvent(QInputMethodEvent* event) {
    preedit_ = event->preeditString();
    QLineEdit::inputMethodEvent(event);
}

void VessaTextField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    emit focusGained();
}

void VessaTextField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    emit focusLost();
}

} // namespace vessa
