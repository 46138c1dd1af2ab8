// The two user-recordable global shortcuts ("focusSearch", "insertIntoEditor"), which work while
// another program is in front. Each name's value is stored in the settings as
// "GlobalShortcut.<name>", in the same text form as the in-app shortcuts ("null": disabled; empty
// or unreadable: the default). On X11 the keys are grabbed on the root window with XGrabKey
// (with the NumLock and CapsLock variants, which X treats as different combinations), re-grabbed
// only when a value changes. Off X11 the layer is unavailable: values store, nothing grabs.
#pragma once

#include "Extensions/SettingsKeys.h"
#include "Extensions/ShortcutValue.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace vessa {

class InAppShortcutRecorder;
class Settings;

class GlobalShortcuts : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    static inline const QString focusSearch = QStringLiteral("focusSearch");
    static inline const QString insertIntoEditor = QStringLiteral("insertIntoEditor");
    // Ctrl+Alt+Space and Ctrl+Alt+I: free in GNOME, KDE, Xfce and Openbox, and clear of the
    // input-method (Ctrl+Space), input-source (Super+Space), window-menu (Alt+Space) and menu
    // mnemonic (Alt+letter) keys.
    static constexpr ShortcutValue defaultFocusSearch{49, CarbonModifier::command | CarbonModifier::option};
    static constexpr ShortcutValue defaultInsertIntoEditor{34, CarbonModifier::command | CarbonModifier::option};

    // Where the shortcut of `name` (focusSearch or insertIntoEditor) is stored.
    static const Setting<QString>& settingsKey(const QString& name) {
        return name == focusSearch ? SettingsKeys::globalShortcutFocusSearch : SettingsKeys::globalShortcutInsertIntoEditor;
    }

    // On the app's settings store; created on first use on the GUI thread, never freed.
    static GlobalShortcuts& shared();
    explicit GlobalShortcuts(Settings& settings, QObject* parent = nullptr);
    ~GlobalShortcuts() override;

    // False off X11 (offscreen, Wayland without XWayland): nothing is grabbed.
    bool isAvailable() const { return available_; }

    // The current value of a name: none when disabled or for a name we do not know.
    std::optional<ShortcutValue> shortcut(const QString& name) const;
    void setShortcut(const QString& name, const std::optional<ShortcutValue>& value);

    // The handler of a name's key press (replacing an earlier one), called on the GUI thread.
    void onKeyDown(const QString& name, std::function<void()> handler);
    // Whether the name's key is grabbed now (false when another client holds the combination).
    bool isGrabbed(const QString& name) const;

    // A recorder bound to a name, for the General settings tab.
    InAppShortcutRecorder* makeRecorder(const QString& name, QWidget* parent = nullptr);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Grab {
        unsigned keycode = 0;
        unsigned modifiers = 0;
        bool operator==(const Grab&) const = default;
    };
    struct Entry {
        ShortcutValue defaultShortcut;
        std::function<void()> handler;
        std::optional<Grab> grabbed;
    };

    void update(const QString& name);
    void setSuspended(bool suspended);
    std::optional<Grab> grabFor(const ShortcutValue& value) const;
    bool grab(const Grab& g);
    void ungrab(const Grab& g);

    Settings& settings_;
    QHash<QString, Entry> entries_;
    bool available_ = false;
    bool suspended_ = false; // a recorder records: grabs let go, kept in entries_ to take again
    void* connection_ = nullptr; // xcb_connection_t
    void* display_ = nullptr;    // Display
    unsigned root_ = 0;
};

} // namespace vessa
