/*
 * Runs the Backup page: it edits the schedule, folder and keep count in the settings store and
 * shows the manager's backups and last result. User actions change the settings or call the
 * manager, their change signals lead to render(), and render() rewrites the controls from the
 * current state. refreshList() first has the manager refresh its list; it runs on each show, on
 * the refresh button and when the folder path changes. selectedBackupID_ carries the selection
 * from one render to the next, because the list items are rebuilt every time.
 */
#include "Features/Settings/BackupSettingsTab.h"

#include "DesignSystem/Symbols.h"
#include "Extensions/Bookmark.h"
#include "Extensions/Settings.h"
#include "Extensions/SettingsKeys.h"
#include "Features/Settings/SettingsGrid.h"
#include "Services/Database/BackupManager.h"
#include "Services/Helper/SystemAlert.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace vessa {

namespace {

// The two lists run in parallel: the combo box index picks the stored value, so 2 stands for
// "every3Days" and shows "Every 3 Days". Entry 0 must stay "off", as isOff() and the frequency
// handler test kRaw[0].
const QStringList kRaw{QStringLiteral("off"), QStringLiteral("daily"), QStringLiteral("every3Days"), QStringLiteral("weekly")};
const QStringList kLabels{QStringLiteral("Off"), QStringLiteral("Daily"), QStringLiteral("Every 3 Days"), QStringLiteral("Weekly")};

QString shortDate(const QDateTime& date) { return QLocale().toString(date, QLocale::ShortFormat); }

} // namespace

// A value that is not in the list, a blank one included, counts as off. The reminder banner uses
// the same rule.
bool BackupSettingsTab::isOff(const QString& frequencyRaw) { return frequencyRaw == kRaw[0] || !kRaw.contains(frequencyRaw); }

BackupSettingsTab::BackupSettingsTab(Settings& settings, BackupManager& manager, QWidget* parent)
    : QWidget(parent), settings_(settings), manager_(manager), chooser_([] { return SettingsGrid::chooseFolder(QStringLiteral("Select a folder for database backups")); }) {
    auto* grid = SettingsGrid::make(this);
    SettingsGrid::addSpanning(grid, SettingsGrid::heading(QStringLiteral("Database Backup")));
    frequency_ = new QComboBox(this);
    frequency_->addItems(kLabels);
    frequency_->setFixedWidth(160);
    SettingsGrid::addRow(grid, QStringLiteral("Backup Frequency"), frequency_);

    locationRow_ = new QWidget(this);
    auto* locationLayout = new QHBoxLayout(locationRow_);
    locationLayout->setContentsMargins(0, 0, 0, 0);
    locationLayout->setSpacing(8);
    location_ = new QLabel(locationRow_);
    location_->setFixedWidth(200);
    location_->setForegroundRole(QPalette::PlaceholderText); // secondary text that follows the theme
    locationLayout->addWidget(location_);
    auto* choose = SettingsGrid::symbolButton(QStringLiteral("pencil"), QStringLiteral("Choose Folder..."), locationRow_);
    locationLayout->addWidget(choose);
    reveal_ = SettingsGrid::symbolButton(QStringLiteral("folder"), QStringLiteral("Show in File Manager"), locationRow_);
    locationLayout->addWidget(reveal_);
    SettingsGrid::addRow(grid, QStringLiteral("Backup Location"), locationRow_);

    keep_ = new QSpinBox(this);
    keep_->setRange(1, 20);
    keep_->setFixedWidth(120);
    SettingsGrid::addRow(grid, QStringLiteral("Keep Last"), keep_);
    SettingsGrid::addCaption(grid, QStringLiteral("Backup files are saved to the selected folder on a schedule."));
    SettingsGrid::addSpanning(grid, SettingsGrid::divider());
    SettingsGrid::addSpanning(grid, SettingsGrid::heading(QStringLiteral("Backups")));

    backupsColumn_ = new QWidget(this);
    auto* column = new QVBoxLayout(backupsColumn_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    empty_ = new QLabel(QStringLiteral("No backups yet"), backupsColumn_);
    empty_->setForegroundRole(QPalette::PlaceholderText); // secondary text that follows the theme
    column->addWidget(empty_);
    list_ = new QListWidget(backupsColumn_);
    list_->setFixedSize(360, 132);
    column->addWidget(list_);
    auto* buttons = new QHBoxLayout;
    backUpNow_ = new QPushButton(QStringLiteral("Back Up Now"), backupsColumn_);
    restore_ = new QPushButton(QStringLiteral("Restore…"), backupsColumn_);
    auto* refresh = SettingsGrid::symbolButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh"), backupsColumn_);
    spinner_ = new QProgressBar(backupsColumn_);
    spinner_->setRange(0, 0);
    spinner_->setFixedWidth(60);
    spinner_->setTextVisible(false);
    buttons->addWidget(backUpNow_);
    buttons->addWidget(restore_);
    buttons->addWidget(refresh);
    buttons->addWidget(spinner_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    SettingsGrid::addRow(grid, QStringLiteral("Available Backups"), backupsColumn_);

    lastColumn_ = new QWidget(this);
    auto* last = new QVBoxLayout(lastColumn_);
    last->setContentsMargins(0, 0, 0, 0);
    last->setSpacing(4);
    lastBackup_ = new QLabel(lastColumn_);
    lastError_ = new QLabel(lastColumn_);
    lastError_->setStyleSheet(QStringLiteral("color: red;"));
    lastError_->setWordWrap(true);
    // A refusal can be a long sentence: it wraps within the list's width and the row grows to
    // its full height instead of cutting it off.
    lastError_->setMaximumWidth(360);
    lastError_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    last->addWidget(lastBackup_);
    last->addWidget(lastError_);
    {
        // Filling its cell, so that the grid asks the column for its wrapped height.
        const int row = grid->rowCount();
        grid->addWidget(new QLabel(QStringLiteral("Last Backup")), row, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(lastColumn_, row, 1);
    }
    SettingsGrid::finish(grid);

    // activated fires only for a choice by the user, so render() setting the index does not come
    // back here.
    connect(frequency_, &QComboBox::activated, this, [this](int index) {
        // Read before the write below replaces it. Going from Off to Weekly asks for a backup if
        // one is due; Daily to Weekly does not.
        const QString before = frequencyRaw();
        settings_.set(SettingsKeys::backupFrequency, kRaw.value(index));
        // Only leaving "off" asks the service for a backup that is due now.
        if (before == kRaw[0] && index > 0) manager_.checkAndBackupIfDue(true);
    });
    connect(choose, &QToolButton::clicked, this, &BackupSettingsTab::chooseBackupFolder);
    connect(reveal_, &QToolButton::clicked, this, [this] {
        if (const auto folder = manager_.resolvedBackupDirectory()) QDesktopServices::openUrl(QUrl::fromLocalFile(*folder));
    });
    connect(keep_, &QSpinBox::valueChanged, this, [this](int value) { settings_.set(SettingsKeys::backupKeepCount, value); });
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // The path is kept rather than the item, since render() deletes every item. No current
        // item clears the selection.
        selectedBackupID_ = item ? std::optional<QString>(item->data(Qt::UserRole).toString()) : std::nullopt;
        render();
    });
    connect(backUpNow_, &QPushButton::clicked, this, [this] { manager_.performBackupNow(true); });
    connect(restore_, &QPushButton::clicked, this, &BackupSettingsTab::restoreSelected);
    connect(refresh, &QToolButton::clicked, this, &BackupSettingsTab::refreshList);
    connect(&manager_, &BackupManager::backupsChanged, this, &BackupSettingsTab::render);
    connect(&manager_, &BackupManager::isBackingUpChanged, this, &BackupSettingsTab::render);
    connect(&manager_, &BackupManager::lastErrorChanged, this, &BackupSettingsTab::render);
    connect(&settings_, &Settings::valueChanged, this, [this](const QString& key) {
        // A new folder means other files, so the list is refreshed; the remaining backup keys need
        // only a redraw.
        if (key == SettingsKeys::backupDirectoryPath.name) refreshList();
        else if (key.startsWith(QStringLiteral("Backup."))) render();
    });
    render();
}

QString BackupSettingsTab::frequencyRaw() const {
    return settings_.get(SettingsKeys::backupFrequency);
}

void BackupSettingsTab::showEvent(QShowEvent* event) {
    // The constructor only renders, so this tab first asks the manager for a fresh list when it is
    // first shown.
    refreshList();
    QWidget::showEvent(event);
}

void BackupSettingsTab::refreshList() { manager_.refreshBackupList(); render(); }

void BackupSettingsTab::chooseBackupFolder() {
    const auto chosen = chooser_ ? chooser_() : std::nullopt;
    if (!chosen) return;
    // The bookmark goes in before the path, because a change of the path key triggers
    // refreshList(), and the bookmark is in place by then.
    if (const auto bookmark = makeBookmark(*chosen)) settings_.set(SettingsKeys::backupDirectoryBookmark, *bookmark);
    settings_.set(SettingsKeys::backupDirectoryPath, *chosen);
}

void BackupSettingsTab::restoreSelected() {
    if (!selectedBackupID_) return;
    ConfirmationRequest request{
        QStringLiteral("Restore From Backup?"),
        QStringLiteral("The current database will be replaced with this backup. Vessa will quit, and the restore will "
                       "complete the next time you open it."),
        AlertStyle::warning,
        {{QStringLiteral("Cancel"), AlertButtonRole::reject}, {QStringLiteral("Restore & Quit"), AlertButtonRole::destructive}}};
    // The answer arrives later, on this tab's thread, and is dropped if the tab has been
    // destroyed.
    showConfirmation(request).then(this, [this](int answer) {
        // 1 is the second button, Restore & Quit. The selection is tested again because render()
        // may have cleared it while the question was open.
        if (answer != 1 || !selectedBackupID_) return;
        // The entry may have vanished while the question was open.
        for (const auto& entry : manager_.backups())
            if (entry.path == *selectedBackupID_) {
                manager_.restoreBackup(entry);
                // Leaves at the first match: one path stands for one backup, and stepping on after
                // the restore call could walk a list that it has changed.
                return;
            }
    });
}

void BackupSettingsTab::render() {
    const QString raw = frequencyRaw();
    const bool off = isOff(raw);
    {
        // Without these, clear() and setCurrentItem() would reach the selection handler, which
        // overwrites selectedBackupID_ and calls render() again, and setValue() would save the
        // keep count that is only being shown.
        const QSignalBlocker a(frequency_), b(keep_), c(list_);
        frequency_->setCurrentIndex(kRaw.indexOf(raw)); // -1 for an unknown value: nothing chosen
        const qint64 keep = settings_.get(SettingsKeys::backupKeepCount);
        // A stored count outside 1 to 20 shows as 3, where the spin box alone would turn 50 into
        // 20. The setting keeps its value until the user changes the box.
        keep_->setValue(int(keep >= 1 && keep <= 20 ? keep : 3));
        const auto& backups = manager_.backups();
        // A selection whose entry has left the list is dropped here, so Restore does not stay
        // enabled for it below.
        if (selectedBackupID_ && std::none_of(backups.begin(), backups.end(), [&](const BackupEntry& e) { return e.path == *selectedBackupID_; }))
            selectedBackupID_.reset();
        list_->clear();
        for (const auto& entry : backups) {
            auto* item = new QListWidgetItem(shortDate(entry.date), list_);
            // The path identifies the entry, since two backups made within a minute can show the
            // same short date.
            item->setData(Qt::UserRole, entry.path);
            if (selectedBackupID_ == entry.path) list_->setCurrentItem(item);
        }
        list_->setVisible(!backups.isEmpty());
        empty_->setVisible(backups.isEmpty());
    }
    const QString path = settings_.get(SettingsKeys::backupDirectoryPath);
    // 200 matches the label's fixed width. A long path loses its middle, and the tooltip carries
    // the full text.
    location_->setText(path.isEmpty() ? QStringLiteral("Not set") : location_->fontMetrics().elidedText(path, Qt::ElideMiddle, 200));
    location_->setToolTip(path);
    reveal_->setVisible(manager_.resolvedBackupDirectory().has_value());
    const bool busy = manager_.isBackingUp();
    backUpNow_->setEnabled(!off && !busy);
    restore_->setEnabled(selectedBackupID_.has_value() && !busy);
    spinner_->setVisible(busy);
    const auto last = manager_.lastSuccessDate();
    lastBackup_->setText(last ? shortDate(*last) : QStringLiteral("Never"));
    lastError_->setText(manager_.lastErrorText());
    // Visibility follows lastError() rather than the text, so the label takes no space when there
    // is no error.
    lastError_->setVisible(manager_.lastError().has_value());
    locationRow_->setEnabled(!off);
    keep_->setEnabled(!off);
    // Disabling the column disables its children too, so with backups off the Restore button
    // cannot be used even if it was enabled above. The frequency box stays enabled, as the way to
    // turn backups on again.
    backupsColumn_->setEnabled(!off);
    lastColumn_->setEnabled(!off);
}

} // namespace vessa
