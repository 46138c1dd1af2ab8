// The General tab: colour theme, autoplay of a selected file, the two global shortcuts and the
// two in-app shortcuts. Every control writes its setting at once.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;

namespace vessa {

class GlobalShortcuts;
class InAppShortcutRecorder;
class Settings;

// The colour theme, stored under "appTheme" as its exact raw text; anything else reads as dark.
enum class AppTheme { system, light, dark };

namespace AppThemes {
QString rawText(AppTheme theme);
AppTheme fromRaw(const QString& text);
AppTheme stored(const Settings& settings);
} // namespace AppThemes

class GeneralSettingsTab : public QWidget {
    Q_OBJECT
public:

    GeneralSettingsTab(Settings& settings, GlobalShortcuts& shortcuts, QWidget* parent = nullptr);

    QComboBox* themePicker() const { return theme_; }
    QCheckBox* autoplaySwitch() const { return autoplay_; }
    InAppShortcutRecorder* hotkeyRecorder() const { return hotkey_; }
    InAppShortcutRecorder* insertRecorder() const { return insert_; }
    InAppShortcutRecorder* searchRecorder() const { return search_; }
    InAppShortcutRecorder* playPauseRecorder() const { return playPause_; }

private:
    void refresh();

    Settings& settings_;
    QComboBox* theme_;
    QCheckBox* autoplay_;
    InAppShortcutRecorder* hotkey_;
    InAppShortcutRecorder* insert_;
    InAppShortcutRecorder* search_;
    InAppShortcutRecorder* playPause_;
};

} // namespace vessa
