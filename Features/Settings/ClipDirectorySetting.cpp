/*
 * Shows the folder for exported clips and lets the user replace it. A click on the pencil runs
 * selectNewClipFolder, which asks for a folder, may ask for confirmation, and passes the choice to
 * moveClipFolder. That either just checks the folder or moves the clips on a worker thread, and
 * both routes end in the same finish step, which stores the bookmark and path and redraws the row.
 * The row reads back the bookmark, while the plain path is used here to tell whether a folder was
 * chosen before.
 */
#include "Features/Settings/ClipDirectorySetting.h"

#include "DesignSystem/Symbols.h"
#include "Extensions/Bookmark.h"
#include "Extensions/Diagnostics.h"
#include "Extensions/Settings.h"
#include "Features/Settings/ClipFolderMover.h"
#include "Features/Settings/SettingsGrid.h"
#include "Services/Helper/SystemAlert.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QToolButton>
#include <QUrl>
#include <QtConcurrent>

namespace vessa {

namespace {

// An already finished future, so that the routes with nothing to wait for can return the same type
// as a move.
QFuture<void> done() { return QtFuture::makeReadyFuture(); }

} // namespace

ClipDirectorySetting::ClipDirectorySetting(Settings& settings, QWidget* parent)
    : QWidget(parent), settings_(settings),
      chooser_([] { return SettingsGrid::chooseFolder(QStringLiteral("Select a folder for exported audio clips")); }),
      opener_([](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Clip Location"), this));
    pathLabel_ = new QLabel(this);
    pathLabel_->setTextFormat(Qt::PlainText);
    pathLabel_->setMinimumWidth(120);
    // Ignored keeps a long path from widening the row: the label takes the width that is left, and
    // refresh shortens the text.
    pathLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(pathLabel_, 1);
    changeButton_ = SettingsGrid::symbolButton(QStringLiteral("pencil"), QStringLiteral("Change Folder..."), this);
    revealButton_ = SettingsGrid::symbolButton(QStringLiteral("folder"), QStringLiteral("Show in File Manager"), this);
    layout->addWidget(changeButton_);
    layout->addWidget(revealButton_);
    // The returned future may be dropped, as the steps chained to it run without anyone holding
    // it.
    connect(changeButton_, &QToolButton::clicked, this, [this] { selectNewClipFolder(); });
    connect(revealButton_, &QToolButton::clicked, this, &ClipDirectorySetting::showInFileManager);
    refresh();
}

std::optional<QString> ClipDirectorySetting::storedClipFolder(const Settings& settings) {
    const QVariant stored = settings.persistentValue(SettingsKeys::customClipDirectoryBookmark);
    // A missing value, or one of another type, counts as no folder and is not converted.
    if (stored.typeId() != QMetaType::QByteArray) return std::nullopt;
    const auto resolved = resolveBookmark(stored.toByteArray());
    if (!resolved) return std::nullopt;
    return resolved->path;
}

void ClipDirectorySetting::showEvent(QShowEvent* event) {
    // Resolving the bookmark again on each show picks up a folder that was renamed or removed in
    // the meantime.
    refresh();
    QWidget::showEvent(event);
}

void ClipDirectorySetting::refresh() {
    currentClipPath_ = storedClipFolder(settings_);
    // A label that has not been laid out yet has no useful width, so at least 240 pixels are
    // assumed: 100 becomes 240, 500 stays 500.
    const int width = qMax(pathLabel_->width(), 240);
    if (currentClipPath_) {
        pathLabel_->setText(pathLabel_->fontMetrics().elidedText(*currentClipPath_, Qt::ElideMiddle, width));
        pathLabel_->setToolTip(*currentClipPath_);
        // The red of the unset state must be cleared first, since a style sheet colour wins over
        // the palette role set next.
        pathLabel_->setStyleSheet(QString());
        pathLabel_->setForegroundRole(QPalette::PlaceholderText); // secondary text that follows the theme
    } else {
        const QString prompt = QStringLiteral("Please select a folder to store audio clips exported by drag and drop.");
        pathLabel_->setText(pathLabel_->fontMetrics().elidedText(prompt, Qt::ElideMiddle, width));
        pathLabel_->setToolTip(prompt);
        pathLabel_->setStyleSheet(QStringLiteral("color: rgba(255, 59, 48, 204);"));
    }
    revealButton_->setVisible(currentClipPath_.has_value());
}

void ClipDirectorySetting::showInFileManager() {
    if (currentClipPath_ && opener_) opener_(*currentClipPath_);
}

QFuture<void> ClipDirectorySetting::selectNewClipFolder() {
    const auto chosen = chooser_ ? chooser_() : std::nullopt;
    if (!chosen) return done();
    // A first choice goes ahead without a question; the confirmation is for users who already
    // picked a folder.
    if (settings_.get(SettingsKeys::customClipDirectory).isEmpty()) return moveClipFolder(*chosen);
    ConfirmationRequest request{
        QStringLiteral("Change Clip Folder Location?"),
        QStringLiteral("Changing the location will move all existing clips to the new folder. However, clips already "
                       "imported into your DAW may lose their link and become invalid. Are you sure you want to continue?"),
        AlertStyle::warning,
        {{QStringLiteral("Cancel"), AlertButtonRole::reject}, {QStringLiteral("Change & Move"), AlertButtonRole::destructive}}};
    // Only answer 1, "Change & Move", starts the move. The inner future is unwrapped so that the
    // caller's wait covers the move as well as the question.
    return showConfirmation(request)
        .then(this, [this, folder = *chosen](int answer) { return answer == 1 ? moveClipFolder(folder) : done(); })
        .unwrap();
}

QFuture<void> ClipDirectorySetting::moveClipFolder(const QString& newFolder) {
    const auto oldFolder = storedClipFolder(settings_);
    // The same folder, also when reached through a link: nothing to move or store.
    if (oldFolder && ClipFolderMover::sameFolder(*oldFolder, newFolder)) return done();

    // Captures the folder by value because it can run long after this call has returned. On
    // failure both settings keep their previous values.
    auto finish = [this, newFolder](const Result<ClipFolderMover::Outcome>& outcome) {
        if (!outcome) {
            diag::failure(QStringLiteral("Moving the clip folder failed: %1")
                              .arg(QString::fromStdString(outcome.error().description()))
                              .toStdString());
            showSystemAlert(QStringLiteral("Failed to Move Clip Folder"), AlertStyle::critical,
                            QStringLiteral("An unexpected error occurred: ") + QString::fromStdString(outcome.error().description()));
            return;
        }
        // A bookmark that cannot be made keeps the previous one; the path still changes.
        if (const auto bookmark = makeBookmark(newFolder)) settings_.set(SettingsKeys::customClipDirectoryBookmark, *bookmark);
        const QString path = QFileInfo(newFolder).absoluteFilePath();
        settings_.set(SettingsKeys::customClipDirectory, path);
        // Must follow the writes, since it reads the bookmark back from the settings.
        refresh();
        diag::success(QStringLiteral("Clip folder moved to %1").arg(path).toStdString());
    };

    if (!oldFolder) {
        // Nothing to move; the new folder must still take clips.
        const auto checked = ClipFolderMover::check(QString(), newFolder);
        // With an empty old folder the check has no clips to compare and only tests that the new
        // folder exists and is writable. Success is passed on as an outcome with zero moves.
        finish(checked ? Result<ClipFolderMover::Outcome>(ClipFolderMover::Outcome{})
                       : Result<ClipFolderMover::Outcome>(std::unexpected(checked.error())));
        return done();
    }

    // The range 0 to 0 shows a busy bar without a percentage, as the mover reports nothing until
    // it ends.
    auto* progress = new QProgressDialog(QStringLiteral("Moving clips…"), QString(), 0, 0, window());
    progress->setWindowModality(Qt::ApplicationModal);
    progress->setCancelButton(nullptr); // a half-done move must not be abandoned
    progress->setMinimumDuration(0);
    progress->show();
    // The worker gets its own copies of both paths and touches no widget; the continuation is
    // bound to this object and so runs on its thread.
    return QtConcurrent::run([from = *oldFolder, newFolder] { return ClipFolderMover::moveClips(from, newFolder); })
        .then(this, [progress, finish](Result<ClipFolderMover::Outcome> outcome) {
            // The modal dialog closes before finish, which may show an alert of its own.
            progress->close();
            progress->deleteLater();
            finish(outcome);
        });
}

} // namespace vessa
