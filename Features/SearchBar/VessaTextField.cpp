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
    const uint64_t edit = ++edits_;
    pendingText_ = text;
    QMetaObject::invokeMethod(this, [this, text, edit] { writeEdit(text, edit); }, Qt::QueuedConnection);
}

void VessaTextField::writeEdit(const QString& text, uint64_t edit) {
    // A key that needed the text written already wrote this edit, or a later one.
    if (edit <= written_) return;
    written_ = edit;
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
}

void VessaTextField::flushPendingEdit() {
    // Keys typed faster than the event loop turns (a busy window, type-ahead) arrive in one batch
    // with the Return after them: Return must act on the text the field shows, and the queued
    // writes of the older edits must not land after the callback.
    if (written_ < edits_) writeEdit(pendingText_, edits_);
}

bool VessaTextField::menuShown() const { return config_.showMenu.get && config_.showMenu.get(); }

void VessaTextField::keyPressEvent(QKeyEvent* event) {
    // A callback may bring a view update that replaces config_ while it runs: call a copy.
    const auto call = [this, event](std::function<void()> VessaTextField::Config::*member) {
        const std::function<void()> callback = config_.*member;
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
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Backspace: flushPendingEdit(); break; // the menu and the callbacks read the bindings
    default: break;
    }
    // The field's own string decides emptiness, not the binding (which lags one turn).
    const bool empty = text().isEmpty();
    switch (event->key()) {
    case Qt::Key_Escape: return call(&Config::onCancel);
    case Qt::Key_Return:
    case Qt::Key_Enter: return call(&Config::onCommitSelection);
    case Qt::Key_Up:
        if (menuShown()) return moveIndex(-1);
        break;
    case Qt::Key_Down:
        if (menuShown()) return moveIndex(+1);
        if (empty) return call(&Config::onOpenHistory);
        break;
    case Qt::Key_Backspace:
        if (empty) return call(&Config::onDeleteEmpty);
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
