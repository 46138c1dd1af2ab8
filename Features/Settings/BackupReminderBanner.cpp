#include "Features/Settings/BackupReminderBanner.h"

#include "DesignSystem/AppCorner.h"
#include "DesignSystem/RoundedPanel.h"
#include "DesignSystem/Symbols.h"
#include "Extensions/Settings.h"
#include "Extensions/SettingsKeys.h"
#include "Features/Settings/BackupSettingsTab.h"
#include "Features/Settings/SettingsWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace vessa {

BackupReminderBanner::BackupReminderBanner(Settings& settings, std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent), settings_(settings), openSettings_(std::move(openSettings)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(12);
    auto* icon = new QLabel(this);
    Symbols::showOn(icon, QStringLiteral("exclamationmark.triangle.fill"), 16);
    row->addWidget(icon);
    auto* text = new QLabel(QStringLiteral("Database backup is not set up. Schedule regular backups to protect your library."), this);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    row->addSpacing(8);
    settingsButton_ = new QPushButton(QStringLiteral("Settings…"), this);
    settingsButton_->setDefault(true);
    dismissButton_ = new QPushButton(QStringLiteral("Don't Remind Again"), this);
    dismissButton_->setFlat(true);
    row->addWidget(settingsButton_);
    row->addWidget(dismissButton_);
    connect(settingsButton_, &QPushButton::clicked, this, [this] {
        if (openSettings_) openSettings_();
        settings_.setValue(SettingsView::kSelectedTabKey, QStringLiteral("backup"));
    });
    connect(dismissButton_, &QPushButton::clicked, this, [this] { settings_.setValue(kDismissedKey, true); });
    connect(&settings_, &Settings::valueChanged, this, [this](const QString& key) {
        if (key == kDismissedKey || key == SettingsKeys::backupFrequency || key == SettingsKeys::backupDirectoryPath) refreshVisibility();
    });
    refreshVisibility();
}

bool BackupReminderBanner::shouldShow(const Settings& settings) {
    if (settings.boolValue(kDismissedKey).value_or(false)) return false;
    if (BackupSettingsTab::isOff(settings.stringValue(SettingsKeys::backupFrequency).value_or(QStringLiteral("off")))) return true;
    // Only the stored text counts, not whether the folder still exists.
    return settings.stringValue(SettingsKeys::backupDirectoryPath).value_or(QString()).isEmpty();
}

void BackupReminderBanner::refreshVisibility() {
    const bool show = shouldShow(settings_);
    // A banner never hidden comes on screen with its window: showing it before that would polish
    // and lay it out once more than needed.
    if (show && !testAttribute(Qt::WA_WState_ExplicitShowHide)) return;
    setVisible(show);
}

void BackupReminderBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    RoundedPanel::paint(painter, rect(), {AppCorner::large, QColor(255, 204, 0, 38), {}});
}

} // namespace vessa
