/*
 * Takes the Space key for a callback before the widgets of the host's window act on it. Each
 * interceptor watches its host for Show events and then makes itself the active one, held in a
 * process-wide weak pointer. A single application-wide filter passes key presses and shortcut
 * overrides to that interceptor, whose interceptKey checks the window and then asks shouldConsume.
 * The shortcut text comes through a replaceable source, also shared by the process, and is read
 * afresh for each Space event that gets that far.
 */
#include "DesignSystem/PlayPauseSpaceKeyInterceptor.h"

#include "Extensions/Settings.h"
#include "Extensions/ShortcutValue.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>

namespace vessa {

namespace {

// Returned by reference so that setShortcutTextSource can assign over it. The default asks the
// settings store on each call, so a changed shortcut counts from the next key event.
std::function<QString()>& shortcutTextSource() {
    static std::function<QString()> source = [] {
        return Settings::shared().get(SettingsKeys::playPauseInAppShortcut);
    };
    return source;
}

// Weak, so destroying the active interceptor leaves null here and the filter then lets keys
// through; no older interceptor takes its place by itself.
QPointer<PlayPauseSpaceKeyInterceptor>& active() {
    static QPointer<PlayPauseSpaceKeyInterceptor> interceptor;
    return interceptor;
}

// The one application filter, installed on first need and kept for the process.
class SpaceKeyFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
        auto* interceptor = active().data();
        if (!interceptor) return false;
        return interceptor->interceptKey(watched, event);
    }
};

void ensureFilterInstalled() {
    static SpaceKeyFilter* filter = [] {
        auto* f = new SpaceKeyFilter;
        qApp->installEventFilter(f);
        return f;
    }();
    (void)filter;
}

// X11's LockMask in the native modifier state: Qt reports no Caps Lock modifier of its own.
constexpr quint32 kX11LockMask = 0x2;

bool isTextView(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
            qobject_cast<QAbstractSpinBox*>(w))
            return true;
        // A combo box without an editable field takes no typed text of this kind, so it does not
        // block the key.
        if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->isEditable()) return true;
        // A focused widget inside an item view (not the view itself) is an open item editor.
        if (qobject_cast<QAbstractItemView*>(w) && w != widget) return true;
        if (w->isWindow()) break;
    }
    return false;
}

// The top-level widget a key event is headed for, whether it is seen at the window or the widget.
QWidget* eventWindow(QObject* watched) {
    if (auto* widget = qobject_cast<QWidget*>(watched)) return widget->window();
    if (auto* window = qobject_cast<QWindow*>(watched)) {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->windowHandle() == window) return top;
    }
    return nullptr;
}

} // namespace

PlayPauseSpaceKeyInterceptor::PlayPauseSpaceKeyInterceptor(QWidget* host) : QObject(host), host_(host) {
    host->installEventFilter(this);
    // A host already on screen gets no further Show event until it has been hidden, so it is made
    // active here.
    if (host->isVisible()) makeActive();
}

PlayPauseSpaceKeyInterceptor::~PlayPauseSpaceKeyInterceptor() {
    if (host_) host_->removeEventFilter(this);
}

void PlayPauseSpaceKeyInterceptor::setShortcutTextSource(std::function<QString()> source) {
    shortcutTextSource() = std::move(source);
}

PlayPauseSpaceKeyInterceptor* PlayPauseSpaceKeyInterceptor::activeInterceptor() { return active().data(); }

void PlayPauseSpaceKeyInterceptor::makeActive() {
    active() = this;
    ensureFilterInstalled();
}

bool PlayPauseSpaceKeyInterceptor::shouldConsume(const QKeyEvent& event) const {
    if (event.key() != Qt::Key_Space) return false;
    constexpr Qt::KeyboardModifiers blocking = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                               Qt::MetaModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier;
    if (event.modifiers() & blocking) return false;
    if (event.nativeModifiers() & kX11LockMask) return false;
    // An unset isActive counts as no, so an interceptor takes nothing until its owner sets it.
    if (!isActive || !isActive()) return false;
    if (isTextView(QApplication::focusWidget())) return false;
    const QString stored = shortcutTextSource() ? shortcutTextSource()() : QString();
    const auto shortcut = AppInAppShortcuts::resolve(stored, AppInAppShortcuts::defaultPlayPause);
    // 49 is the code of Space in the ShortcutKeys table and 0 means no modifier bits, so a stored
    // Ctrl+Space does not match.
    return shortcut == ShortcutValue{49, 0};
}

bool PlayPauseSpaceKeyInterceptor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ && event->type() == QEvent::Show) makeActive();
    return false;
}

bool PlayPauseSpaceKeyInterceptor::interceptKey(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
    if (!host_ || !host_->isVisible() || eventWindow(watched) != host_->window()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!shouldConsume(*key)) return false;
    if (type == QEvent::ShortcutOverride) {
        // Claim the key so no window shortcut on Space fires; the key press that follows is ours.
        event->accept();
        return true;
    }
    // Returning true ends delivery, so a press taken at the window is not seen again at the widget
    // and runs the handler once. Without a handler the key is still swallowed.
    if (handler) handler();
    return true;
}

} // namespace vessa
