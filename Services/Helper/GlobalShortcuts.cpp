/*
 * Keeps key grabs on the X11 root window in step with the stored shortcuts and runs a handler when
 * its key is pressed. A settings change, a new handler or the end of a recording leads to
 * update(), which compares the wanted grab with the held one and swaps them if they differ.
 * Presses arrive in nativeEventFilter(), which finds the entry by keycode and modifiers and queues
 * its handler. In the shared entries_, a set grabbed means the combination is held, or is to be
 * taken again while suspended_ is true.
 */
#include "Services/Helper/GlobalShortcuts.h"

#include "DesignSystem/InAppShortcutRecorder.h"
#include "DesignSystem/ShortcutKeys.h"
#include "Extensions/Diagnostics.h"
#include "Extensions/Settings.h"

#include <QGuiApplication>
#include <QMetaObject>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace vessa {

namespace {

constexpr unsigned kNumLock = XCB_MOD_MASK_2;
constexpr unsigned kCapsLock = XCB_MOD_MASK_LOCK;
// The modifiers a shortcut may hold; NumLock, CapsLock and the rest never decide a match.
constexpr unsigned kRelevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
// X matches a grab's modifiers exactly, so a shortcut is grabbed once per lock state; Grab itself
// stores the modifiers without the lock bits.
constexpr unsigned kVariants[] = {0, kNumLock, kCapsLock, kNumLock | kCapsLock};

// The carbon flags change keys here: command becomes Control, option Mod1 and control Mod4, so
// both defaults give Control plus Mod1.
unsigned x11Modifiers(int carbon) {
    unsigned out = 0;
    if (carbon & CarbonModifier::command) out |= XCB_MOD_MASK_CONTROL;
    if (carbon & CarbonModifier::option) out |= XCB_MOD_MASK_1;
    if (carbon & CarbonModifier::control) out |= XCB_MOD_MASK_4;
    if (carbon & CarbonModifier::shift) out |= XCB_MOD_MASK_SHIFT;
    return out;
}

QString describe(const ShortcutValue& value) { return ShortcutKeys::displayText(value); }

} // namespace

GlobalShortcuts& GlobalShortcuts::shared() {
    static auto* instance = new GlobalShortcuts(Settings::shared());
    return *instance;
}

GlobalShortcuts::GlobalShortcuts(Settings& settings, QObject* parent) : QObject(parent), settings_(settings) {
    entries_.insert(focusSearch, Entry{defaultFocusSearch, {}, {}});
    entries_.insert(insertIntoEditor, Entry{defaultInsertIntoEditor, {}, {}});

    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        connection_ = x11->connection();
        display_ = x11->display();
        if (connection_ && display_) {
            auto* c = static_cast<xcb_connection_t*>(connection_);
            root_ = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
            available_ = true;
            qGuiApp->installNativeEventFilter(this);
        }
    }
    // The callback captures this, so the destructor clears it before anything else.
    RecorderTextField::setRecordingObserver([this](bool recording) { setSuspended(recording); });
    connect(&settings_, &Settings::valueChanged, this, [this](const QString& key) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (key == settingsKey(it.key()).name) update(it.key());
    });
}

GlobalShortcuts::~GlobalShortcuts() {
    RecorderTextField::setRecordingObserver({});
    if (!available_) return;
    qGuiApp->removeNativeEventFilter(this);
    // While suspended the server holds none of these grabs, although grabbed is still set.
    if (!suspended_)
        for (auto& entry : entries_)
            if (entry.grabbed) ungrab(*entry.grabbed);
}

// Releases the grabs while a recorder listens and takes them back afterwards. grabbed stays set
// meanwhile as the note of what to restore, and is cleared if the combination can no longer be
// had.
void GlobalShortcuts::setSuspended(bool suspended) {
    if (suspended_ == suspended || !available_) return;
    suspended_ = suspended;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (!it->grabbed) continue;
        if (suspended) {
            ungrab(*it->grabbed);
        } else if (!grab(*it->grabbed)) {
            it->grabbed.reset();
            diag::warning(QStringLiteral("Global shortcut %1 is taken by another program").arg(it.key()).toStdString());
        }
    }
    // Values recorded meanwhile were only noted; take them now.
    if (!suspended)
        for (const QString& name : entries_.keys()) update(name);
}

std::optional<ShortcutValue> GlobalShortcuts::shortcut(const QString& name) const {
    const auto it = entries_.find(name);
    if (it == entries_.end()) return std::nullopt;
    const QString stored = settings_.get(settingsKey(name));
    return AppInAppShortcuts::resolve(stored, it->defaultShortcut);
}

void GlobalShortcuts::setShortcut(const QString& name, const std::optional<ShortcutValue>& value) {
    if (!entries_.contains(name)) {
        diag::warning(QStringLiteral("Unknown global shortcut %1").arg(name).toStdString());
        return;
    }
    if (auto written = settings_.set(settingsKey(name), AppInAppShortcuts::encode(value)); !written)
        diag::warning("Global shortcut " + name.toStdString() + " not saved: " + written.error().description());
    update(name); // also when the stored text did not change (no valueChanged then)
}

void GlobalShortcuts::onKeyDown(const QString& name, std::function<void()> handler) {
    const auto it = entries_.find(name);
    if (it == entries_.end()) {
        diag::warning(QStringLiteral("Unknown global shortcut %1").arg(name).toStdString());
        return;
    }
    // update() wants no grab for a name without a handler, so the first handler is what takes the
    // key, and an empty one gives it back.
    it->handler = std::move(handler);
    update(name);
}

bool GlobalShortcuts::isGrabbed(const QString& name) const {
    const auto it = entries_.find(name);
    return it != entries_.end() && it->grabbed.has_value() && !suspended_;
}

// Goes from carbon key code to keysym to a keycode of the current keyboard map. XKeysymToKeycode
// answers 0 for a keysym on no key, and that must not reach grab(): X reads keycode 0 as any key.
std::optional<GlobalShortcuts::Grab> GlobalShortcuts::grabFor(const ShortcutValue& value) const {
    const auto keysym = ShortcutKeys::keysymFromCarbon(value.carbonKeyCode);
    if (!keysym) return std::nullopt;
    const KeyCode code = XKeysymToKeycode(static_cast<Display*>(display_), KeySym(*keysym));
    if (code == 0) return std::nullopt;
    return Grab{code, x11Modifiers(value.carbonModifiers)};
}

// Needs a known name, because operator[] would insert an empty entry for another. Without a
// handler, a value or a matching key, wanted stays empty and a held grab is released.
void GlobalShortcuts::update(const QString& name) {
    Entry& entry = entries_[name];
    if (!available_) return;
    std::optional<Grab> wanted;
    const auto value = shortcut(name);
    if (entry.handler && value) {
        wanted = grabFor(*value);
        if (!wanted)
            diag::warning(QStringLiteral("Global shortcut %1 (%2) has no key on this keyboard")
                              .arg(name, describe(*value)).toStdString());
    }
    if (wanted == entry.grabbed) return; // grabs change only with the combination
    if (suspended_) return;              // taken when the recorder is done (setSuspended)
    // The old grab goes first, so a refused new one leaves the name with no key rather than the
    // former one.
    if (entry.grabbed) ungrab(*entry.grabbed);
    entry.grabbed.reset();
    if (!wanted) return;
    // Two names on one combination: the first keeps it, and X would refuse us the second anyway.
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it)
        if (it.key() != name && it->grabbed == wanted) {
            diag::warning(QStringLiteral("Global shortcut %1 (%2) is already used by %3")
                              .arg(name, describe(*value), it.key()).toStdString());
            return;
        }
    if (grab(*wanted)) {
        entry.grabbed = wanted;
    } else {
        diag::warning(QStringLiteral("Global shortcut %1 (%2) is taken by another program")
                          .arg(name, describe(*value)).toStdString());
    }
}

bool GlobalShortcuts::grab(const Grab& g) {
    auto* c = static_cast<xcb_connection_t*>(connection_);
    xcb_void_cookie_t cookies[4];
    // All four requests go out before the first check waits for the server. With owner_events 0
    // the presses are reported on the root window, which nativeEventFilter() tests for; the async
    // modes keep the keyboard from freezing during a grab.
    for (int i = 0; i < 4; ++i)
        cookies[i] = xcb_grab_key_checked(c, 0, root_, uint16_t(g.modifiers | kVariants[i]), xcb_keycode_t(g.keycode),
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    bool ok = true;
    for (auto& cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            ok = false; // BadAccess: another client holds this combination
            free(error);
        }
    }
    if (!ok) ungrab(g); // never keep half of the variants
    return ok;
}

// Releases all four variants, even any that were refused, which X ignores. No reply is awaited
// that would push the requests out, hence the flush.
void GlobalShortcuts::ungrab(const Grab& g) {
    auto* c = static_cast<xcb_connection_t*>(connection_);
    for (unsigned variant : kVariants)
        xcb_ungrab_key(c, xcb_keycode_t(g.keycode), root_, uint16_t(g.modifiers | variant));
    xcb_flush(c);
}

bool GlobalShortcuts::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
    auto* key = static_cast<xcb_key_press_event_t*>(message);
    if (key->event != root_) return false;
    // Drops the lock bits to match the stored modifiers: Control+Mod1 with NumLock on has state 4
    // + 8 + 16 = 28, and the mask leaves 12.
    const unsigned modifiers = key->state & kRelevant;
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) {
        if (!it->grabbed || it->grabbed->keycode != key->detail || it->grabbed->modifiers != modifiers) continue;
        // Let Qt go on with the event, so it takes the event's time as the user time that a
        // window activated by the handler presents to the window manager; run the handler after.
        const QString name = it.key();
        // Captures the name and looks the entry up again, since the handler may have been replaced
        // or emptied before the queued call runs.
        QMetaObject::invokeMethod(this, [this, name] {
            const auto found = entries_.constFind(name);
            if (found != entries_.cend() && found->handler) found->handler();
        }, Qt::QueuedConnection);
        break;
    }
    return false;
}

InAppShortcutRecorder* GlobalShortcuts::makeRecorder(const QString& name, QWidget* parent) {
    auto* recorder = new InAppShortcutRecorder(
        AppInAppShortcuts::ShortcutBinding{[this, name] { return shortcut(name); },
                                           [this, name](const std::optional<ShortcutValue>& v) { setShortcut(name, v); }},
        parent);
    // The recorder is the context object, so the connection ends when it is destroyed.
    connect(&settings_, &Settings::valueChanged, recorder, [recorder, name](const QString& key) {
        if (key == settingsKey(name).name) recorder->refresh();
    });
    return recorder;
}

} // namespace vessa
