#include "Features/Settings/BackupReminderBanner.h"

#include "DesignSystem/AppCorner.h"
#include "DesignSystem/RoundedPanel.h"
#include "Extensions/Settings.h"
#include "Extensions/SettingsKeys.h"
#include "DesignSystem/PillPainter.h"
#include "Features/Settings/BackupSettingsTab.h"
#include "Features/Settings/SettingsWindow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <utility>
#include <vector>

namespace vessa {

namespace {

constexpr int kSignSide = 16;

// The message, wrapped to the banner's width. A layout pass asks a wrapped label for its height
// at a few widths, again and again, and QLabel shapes the whole text for every answer: the
// answers are kept per width until the font or the style changes (the text never does).
class WrappedMessage : public QLabel {
public:
    WrappedMessage(const QString& text, QWidget* parent) : QLabel(text, parent) { setWordWrap(true); }

    int heightForWidth(int width) const override {
        for (const auto& [known, height] : heights_)
            if (known == width) return height;
        const int height = QLabel::heightForWidth(width);
        if (heights_.size() >= 8) heights_.erase(heights_.begin());
        heights_.emplace_back(width, height);
        return height;
    }

protected:
    void changeEvent(QEvent* event) override {
        switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::ApplicationFontChange:
        case QEvent::StyleChange: heights_.clear(); break;
        default: break;
        }
        QLabel::changeEvent(event);
    }

private:
    mutable std::vector<std::pair<int, int>> heights_;
};

} // namespace

BackupReminderBanner::BackupReminderBanner(Settings& settings, std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent), settings_(settings), openSettings_(std::move(openSettings)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(12);
    // The warning sign is painted into this space (a spacer takes no spacing after it).
    row->addSpacing(kSignSide + row->spacing());
    auto* text = new WrappedMessage(QStringLiteral("Database backup is not set up. Schedule regular backups to protect your library."), this);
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
        settings_.set(SettingsKeys::settingsSelectedTab, QStringLiteral("backup"));
    });
    connect(dismissButton_, &QPushButton::clicked, this, [this] { settings_.set(SettingsKeys::backupBannerDismissed, true); });
    connect(&settings_, &Settings::valueChanged, this, [this](const QString& key) {
        if (key == SettingsKeys::backupBannerDismissed.name || key == SettingsKeys::backupFrequency.name ||
            key == SettingsKeys::backupDirectoryPath.name) refreshVisibility();
    });
    refreshVisibility();
}

bool BackupReminderBanner::shouldShow(const Settings& settings) {
    if (settings.get(SettingsKeys::backupBannerDismissed)) return false;
    if (BackupSettingsTab::isOff(settings.get(SettingsKeys::backupFrequency))) return true;
    // Only the stored text counts, not whether the folder still exists.
    return settings.get(SettingsKeys::backupDirectoryPath).isEmpty();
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
    const QRect content = rect().marginsRemoved(layout()->contentsMargins());
    paintLabelSymbol(painter, QRect(content.left(), content.top(), kSignSide, content.height()),
                     QStringLiteral("exclamationmark.triangle.fill"), kSignSide, palette());
}

} // namespace vessa
