/*
 * Records one keyboard shortcut in a text field and passes it to a binding. Focus starts
 * recording, which puts an event filter on the application; a stored key, a clear, Escape or a
 * click elsewhere drops the focus, and the focus-out handler ends the recording. A count shared by
 * the fields tells an observer when recording starts or stops anywhere. InAppShortcutRecorder
 * joins the field to a getter and setter, and forSetting backs these with the settings store.
 */
#include "DesignSystem/InAppShortcutRecorder.h"

#include "DesignSystem/ShortcutKeys.h"
#include "Extensions/Diagnostics.h"
#include "Extensions/Settings.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

namespace vessa {

namespace {
QString recordPlaceholder() { return QCoreApplication::translate("Vessa", "Record Shortcut"); }
QString pressPlaceholder() { return QCoreApplication::translate("Vessa", "Press Shortcut"); }
constexpr qreal kMouseSlack = 3.0; // a click this close to the field still counts as on it
} // namespace

RecorderTextField::RecorderTextField(QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(recordPlaceholder());
    setAlignment(Qt::AlignCenter);
    setClearButtonEnabled(true); // Qt shows it only while there is text
    setContextMenuPolicy(Qt::NoContextMenu);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // textEdited is sent for user edits but not for setText, so putting the text back does not
    // call guardText again.
    connect(this, &QLineEdit::textEdited, this, [this] { guardText(); });
}

RecorderTextField::~RecorderTextField() {
    qApp->removeEventFilter(this);
    // A field destroyed while recording must give back its count, or isAnyRecording would stay
    // true.
    if (recording_) setRecordingCount(-1);
}

namespace {
int recordingCount = 0;
std::function<void(bool)>& recordingObserver() {
    static std::function<void(bool)> observer;
    return observer;
}
} // namespace

// The observer is called only when the count crosses zero: 0 to 1 reports true, 1 to 2 reports
// nothing, and 1 to 0 reports false.
void RecorderTextField::setRecordingCount(int delta) {
    const bool before = recordingCount > 0;
    recordingCount += delta;
    const bool after = recordingCount > 0;
    if (before != after && recordingObserver()) recordingObserver()(after);
}

bool RecorderTextField::isAnyRecording() { return recordingCount > 0; }

void RecorderTextField::setRecordingObserver(std::function<void(bool)> observer) {
    recordingObserver() = std::move(observer);
}

QSize RecorderTextField::sizeHint() const { return QSize(130, QLineEdit::sizeHint().height()); }

// Does not call onChange, so a value loaded from the binding is not written back to it.
void RecorderTextField::setShortcut(const std::optional<ShortcutValue>& value) {
    if (value == shortcut_) return;
    shortcut_ = value;
    updateStringValue();
}

void RecorderTextField::updateStringValue() {
    const QString text = shortcut_ ? ShortcutKeys::displayText(*shortcut_) : QString();
    if (this->text() != text) setText(text);
}

void RecorderTextField::guardText() {
    // Nothing typed or pasted stays: a non-empty text goes back to the shortcut's, and an emptied
    // one (the clear button) clears the shortcut.
    if (!text().isEmpty()) {
        updateStringValue();
        return;
    }
    // The text is already empty here. onChange is called even when there was no shortcut to clear.
    const bool had = shortcut_.has_value();
    shortcut_.reset();
    if (had) updateStringValue();
    if (onChange) onChange(std::nullopt);
}

void RecorderTextField::showEvent(QShowEvent* event) {
    QLineEdit::showEvent(event);
    preventBecomingKey();
}

void RecorderTextField::preventBecomingKey() {
    // Whatever the window picks as its first focus while it is shown and activated must not be
    // the recorder, or opening the settings would start recording. Focus is allowed again on the
    // turn after the window is active.
    setFocusPolicy(Qt::NoFocus);
    auto allow = [this] {
        QTimer::singleShot(0, this, [this] { setFocusPolicy(Qt::StrongFocus); });
    };
    QWidget* top = window();
    if (top->isActiveWindow()) {
        allow();
        return;
    }
    // The field may be shown again before the earlier window was activated, perhaps inside another
    // window, so only the latest one stays watched.
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = top;
    top->installEventFilter(this);
}

void RecorderTextField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (event->reason() == Qt::ActiveWindowFocusReason) {
        // The window came back to the front and Qt hands the focus back: recording ended when
        // the window lost the front, and only a click or Tab starts it again.
        QTimer::singleShot(0, this, [this] {
            // Checked again because a click may have started recording, or the focus may have
            // moved, before this turn runs.
            if (hasFocus() && !recording_) clearFocus();
        });
        return;
    }
    startRecording();
}

void RecorderTextField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    stopRecording();
}

void RecorderTextField::startRecording() {
    if (!window()) return;
    const bool was = recording_;
    recording_ = true;
    setPlaceholderText(pressPlaceholder());
    qApp->removeEventFilter(this);
    // An application-wide filter sees keys before the focused widget does, and the filter
    // installed last runs first.
    qApp->installEventFilter(this);
    // A repeated start while recording must not count twice, since stopRecording subtracts only
    // once.
    if (!was) setRecordingCount(+1);
}

void RecorderTextField::stopRecording() {
    // May be called when nothing is being recorded, for instance on a focus-out after the filter
    // already stopped it; the count then stays as it is.
    if (recording_) {
        qApp->removeEventFilter(this);
        setRecordingCount(-1);
    }
    recording_ = false;
    setPlaceholderText(recordPlaceholder());
    updateStringValue();
}

bool RecorderTextField::isRecordingActive() const {
    return isVisible() && window()->isActiveWindow() && hasFocus();
}

bool RecorderTextField::eventFilter(QObject* watched, QEvent* event) {
    // One filter serves two purposes: waiting for the window's first activation, even when not
    // recording, and catching input while recording. Clearing watchedWindow_ makes the first
    // happen once per wait.
    if (watched == watchedWindow_ && event->type() == QEvent::WindowActivate) {
        watchedWindow_->removeEventFilter(this);
        watchedWindow_.clear();
        QTimer::singleShot(0, this, [this] { setFocusPolicy(Qt::StrongFocus); });
        return false;
    }
    if (!recording_) return false;
    const QEvent::Type type = event->type();
    const bool key = type == QEvent::KeyPress || type == QEvent::ShortcutOverride;
    const bool mouseUp = type == QEvent::MouseButtonRelease;
    if (!key && !mouseUp) return false;
    // If the field was hidden or its window lost the front, the next key or release ends the
    // recording and passes through untouched.
    if (!isRecordingActive()) {
        stopRecording();
        return false;
    }
    if (type == QEvent::ShortcutOverride) {
        event->accept(); // no menu or window shortcut takes the key from the recorder
        return true;
    }
    if (type == QEvent::KeyPress) {
        // Returning true afterwards keeps the key from the line edit, so it is never inserted as
        // text.
        handleKeyDown(static_cast<QKeyEvent*>(event));
        return true;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton) {
        const QPointF local = mapFromGlobal(mouse->globalPosition());
        // For a field 130 wide, x from -3 to 133 counts as inside: a release at -2 keeps recording
        // and one at -5 ends it. The release still reaches the widget under it.
        const QRectF grown = QRectF(rect()).adjusted(-kMouseSlack, -kMouseSlack, kMouseSlack, kMouseSlack);
        if (!grown.contains(local)) clearFocus();
    }
    return false;
}

void RecorderTextField::handleKeyDown(QKeyEvent* event) {
    // These keys are matched before any conversion and whatever the modifiers, so they cannot be
    // recorded; Ctrl+Backspace, for example, clears the shortcut.
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Shift+Tab can arrive as Backtab or as Tab with Shift held; both move the focus
        // backwards.
        focusNextPrevChild(event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete: {
        const bool had = shortcut_.has_value();
        shortcut_.reset();
        if (had) updateStringValue();
        if (onChange) onChange(std::nullopt);
        clearFocus();
        return;
    }
    case Qt::Key_Escape:
        clearFocus();
        return;
    default:
        break;
    }
    if (ShortcutKeys::isModifierKey(event->key())) return; // a lone modifier records nothing yet
    const auto value = ShortcutKeys::fromKeyEvent(*event);
    if (!value) {
        QApplication::beep(); // a key we cannot store: keep listening
        return;
    }
    const bool changed = value != shortcut_;
    // Stored before clearFocus, because the focus-out handler rewrites the text from shortcut_.
    // onChange runs even if the same shortcut was pressed again.
    shortcut_ = value;
    if (changed) updateStringValue();
    if (onChange) onChange(value);
    clearFocus();
}

InAppShortcutRecorder::InAppShortcutRecorder(AppInAppShortcuts::ShortcutBinding binding, QWidget* parent)
    : QWidget(parent), field_(new RecorderTextField(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field_);
    setBinding(std::move(binding));
}

void InAppShortcutRecorder::setBinding(AppInAppShortcuts::ShortcutBinding binding) {
    binding_ = std::move(binding);
    // Reads binding_ when called, not when set. The field is a child of this widget, so the
    // captured pointer stays valid as long as the field exists.
    field_->onChange = [this](const std::optional<ShortcutValue>& value) {
        if (binding_.set) binding_.set(value);
    };
    refresh();
}

void InAppShortcutRecorder::refresh() {
    if (binding_.get) field_->setShortcut(binding_.get());
}

} // namespace vessa

namespace vessa {

// The settings are captured by reference and must outlive the recorder, while the key is copied
// into each callback.
InAppShortcutRecorder* InAppShortcutRecorder::forSetting(Settings& settings, const Setting<QString>& key,
                                                         ShortcutValue defaultShortcut, QWidget* parent) {
    auto binding = AppInAppShortcuts::shortcutBinding(
        [&settings, key] { return settings.get(key); },
        [&settings, key](const QString& text) {
            // A failed write is only logged; the field goes on showing the new shortcut until the
            // next refresh.
            if (auto written = settings.set(key, text); !written)
                diag::warning("Shortcut " + key.name.toStdString() + " not saved: " + written.error().description());
        },
        defaultShortcut);
    auto* recorder = new InAppShortcutRecorder(std::move(binding), parent);
    // With the recorder as context, the connection ends when it is destroyed. If its own write
    // comes back as an equal value, setShortcut ignores it.
    QObject::connect(&settings, &Settings::valueChanged, recorder, [recorder, key](const QString& changed) {
        if (changed == key.name) recorder->refresh();
    });
    return recorder;
}

} // namespace vessa
