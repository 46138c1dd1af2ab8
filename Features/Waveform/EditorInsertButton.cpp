/*
 * Keeps one button in step with the insertion hooks: their change signal leads to refresh(), which
 * rebuilds text and tooltip, and a click leads to activate(), which starts the insertion or opens
 * the settings. Both ask the hooks for the editor name at that moment, so the button stores no
 * copy.
 */
#include "Features/Waveform/EditorInsertButton.h"

#include "DesignSystem/Symbols.h"
#include "Extensions/Settings.h"
#include "Features/Waveform/InsertionHooks.h"
#include "Features/Waveform/PaneSettingsKeys.h"
#include "Features/Waveform/TransportRules.h"

namespace vessa {

EditorInsertButton::EditorInsertButton(InsertionHooks* hooks, Settings* settings, std::function<void()> openSettings,
                                       QWidget* parent)
    : QToolButton(parent), hooks_(hooks), settings_(settings), openSettings_(std::move(openSettings)) {
    setObjectName(QStringLiteral("EDITOR_INSERT_BUTTON"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIcon(Symbols::icon(QStringLiteral("arrow.right.to.line")));
    // A bordered button, never disabled.
    setAutoRaise(false);
    connect(this, &QToolButton::clicked, this, &EditorInsertButton::activate);
    connect(hooks_, &InsertionHooks::insertionEditorChanged, this, &EditorInsertButton::refresh);
    // The signal reports later changes, so the first text has to be set here.
    refresh();
}

void EditorInsertButton::refresh() {
    const auto editor = hooks_->insertionEditorName();
    setText(TransportRules::insertButtonTitle(editor));
    setToolTip(TransportRules::insertButtonToolTip(editor));
}

void EditorInsertButton::activate() {
    if (hooks_->insertionEditorName()) {
        // Starts the insertion and returns; it reports its own outcome.
        hooks_->insertCurrentSelection();
        return;
    }
    (void)settings_->set(SettingsKeys::settingsSelectedTab, PaneSettingsKeys::editorsTab);
    // The tab is stored before the window opens; with an empty callback it is merely stored.
    if (openSettings_) openSettings_();
}

} // namespace vessa
