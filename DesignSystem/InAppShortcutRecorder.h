// The recorder field of the in-app shortcuts (and, through GlobalShortcuts, of the global ones).
// Focus starts recording; the next key press becomes the shortcut. While it records, an
// application event filter takes every key press and shortcut override, so typed keys never reach
// menus, window shortcuts or other controls.
#pragma once

#include "Extensions/ShortcutValue.h"

#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <optional>

namespace vessa {

class Settings;
template <typename T>
struct Setting;

class RecorderTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit RecorderTextField(QWidget* parent = nullptr);
    ~RecorderTextField() override;

    // Called with every recorded value (also an unchanged one) and with none when cleared.
    std::function<void(const std::optional<ShortcutValue>&)> onChange;

    const std::optional<ShortcutValue>& shortcut() const { return shortcut_; }
    // Takes a value without calling onChange; the text is refreshed only when it differs.
    void setShortcut(const std::optional<ShortcutValue>& value);
    bool isRecording() const { return recording_; }

    QSize sizeHint() const override;

    // Whether any recorder of the process records now, and one observer told when that changes
    // (the global shortcuts let go of their key grabs meanwhile, or X would hand a grabbed
    // combination to them instead of the recorder).
    static bool isAnyRecording();
    static void setRecordingObserver(std::function<void(bool recording)> observer);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void startRecording();
    void stopRecording();
    bool isRecordingActive() const;
    void handleKeyDown(QKeyEvent* event);
    void updateStringValue();
    void guardText();
    void preventBecomingKey();
    static void setRecordingCount(int delta);

    std::optional<ShortcutValue> shortcut_;
    bool recording_ = false;
    QPointer<QWidget> watchedWindow_;
};

// The recorder over a binding: takes the binding's value when built and on every refresh(), and
// writes each recorded value into it.
class InAppShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    explicit InAppShortcutRecorder(AppInAppShortcuts::ShortcutBinding binding, QWidget* parent = nullptr);
    // Bound to a stored in-app shortcut text (AppInAppShortcuts::focusSearchKey, playPauseKey),
    // following changes made elsewhere.
    static InAppShortcutRecorder* forSetting(Settings& settings, const Setting<QString>& key, ShortcutValue defaultShortcut,
                                             QWidget* parent = nullptr);

    void setBinding(AppInAppShortcuts::ShortcutBinding binding);
    // Re-reads the binding (call when the stored value changed elsewhere).
    void refresh();
    RecorderTextField* field() const { return field_; }

private:
    AppInAppShortcuts::ShortcutBinding binding_;
    RecorderTextField* field_;
};

} // namespace vessa
