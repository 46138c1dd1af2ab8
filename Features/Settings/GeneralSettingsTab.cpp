/*
 * Builds the General tab and ties the theme and autoplay controls to the settings in both
 * directions. A user's change is written at once, and a change of either key from elsewhere comes
 * back through valueChanged and refresh. The four shortcut recorders are made by their own
 * factories and are not part of that loop.
 */
#include "Features/Settings/GeneralSettingsTab.h"

#include "DesignSystem/InAppShortcutRecorder.h"
#include "Extensions/Settings.h"
#include "Extensions/ShortcutValue.h"
#include "Features/Settings/SettingsGrid.h"
#include "Services/Helper/GlobalShortcuts.h"

#include <QCheckBox>
#include <QComboBox>

namespace vessa {

QString AppThemes::rawText(AppTheme theme) {
    switch (theme) {
    case AppTheme::system: return QStringLiteral("System");
    case AppTheme::light: return QStringLiteral("Light");
    case AppTheme::dark: break;
    }
    // Dark sits after the switch so that every path returns a text.
    return QStringLiteral("Dark");
}

AppTheme AppThemes::fromRaw(const QString& text) {
    if (text == u"System") return AppTheme::system;
    if (text == u"Light") return AppTheme::light;
    return AppTheme::dark; // "Dark", and anything else (also "dark")
}

AppTheme AppThemes::stored(const Settings& settings) { return fromRaw(settings.get(SettingsKeys::appTheme)); }

GeneralSettingsTab::GeneralSettingsTab(Settings& settings, GlobalShortcuts& shortcuts, QWidget* parent)
    : QWidget(parent), settings_(settings) {
    auto* grid = SettingsGrid::make(this);
    theme_ = new QComboBox(this);
    // The order must match the enum, because refresh uses the enum value as the index: light is 1
    // and must be the second entry.
    for (AppTheme theme : {AppTheme::system, AppTheme::light, AppTheme::dark}) theme_->addItem(AppThemes::rawText(theme));
    SettingsGrid::addRow(grid, QStringLiteral("Appearance"), theme_);
    autoplay_ = new QCheckBox(this);
    SettingsGrid::addRow(grid, QStringLiteral("Autoplay Selected File"), autoplay_);
    hotkey_ = shortcuts.makeRecorder(GlobalShortcuts::focusSearch, this);
    SettingsGrid::addRow(grid, QStringLiteral("Vessa Hotkey"), hotkey_);
    insert_ = shortcuts.makeRecorder(GlobalShortcuts::insertIntoEditor, this);
    SettingsGrid::addRow(grid, QStringLiteral("Insert Selected Audio into Editor"), insert_);
    search_ = InAppShortcutRecorder::forSetting(settings, SettingsKeys::focusSearchInAppShortcut, AppInAppShortcuts::defaultFocusSearch, this);
    SettingsGrid::addRow(grid, QStringLiteral("Search"), search_);
    playPause_ = InAppShortcutRecorder::forSetting(settings, SettingsKeys::playPauseInAppShortcut, AppInAppShortcuts::defaultPlayPause, this);
    SettingsGrid::addRow(grid, QStringLiteral("Play/Pause"), playPause_);
    SettingsGrid::finish(grid);

    refresh();
    connect(theme_, &QComboBox::activated, this, [this](int index) {
        // The visible text is the stored value, so renaming an entry would make fromRaw read it as
        // dark.
        settings_.set(SettingsKeys::appTheme, theme_->itemText(index));
    });
    // toggled also fires when code sets the box, which is why refresh blocks signals.
    connect(autoplay_, &QCheckBox::toggled, this, [this](bool on) { settings_.set(SettingsKeys::waveformAutoplayOnSelection, on); });
    connect(&settings_, &Settings::valueChanged, this, [this](const QString& key) {
        if (key == SettingsKeys::appTheme.name || key == SettingsKeys::waveformAutoplayOnSelection.name) refresh();
    });
}

void GeneralSettingsTab::refresh() {
    // Without the blockers, showing a changed autoplay value would write it to the settings again.
    const QSignalBlocker a(theme_), b(autoplay_);
    theme_->setCurrentIndex(int(AppThemes::stored(settings_)));
    autoplay_->setChecked(settings_.get(SettingsKeys::waveformAutoplayOnSelection));
}

} // namespace vessa
