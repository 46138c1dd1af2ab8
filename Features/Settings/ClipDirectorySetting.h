// The clip folder row: shows the folder exported clips go to, lets the user choose another one
// and moves the existing clips there. The only writer of "customClipDirectoryBookmark" and
// "customClipDirectory". The move runs on a worker behind a modal progress dialog, so the app
// keeps answering (the local API among others); the keys are written on the GUI thread after it.
#pragma once

#include <QFuture>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace vessa {

class Settings;

class ClipDirectorySetting : public QWidget {
    Q_OBJECT
public:

    using FolderChooser = std::function<std::optional<QString>()>;
    using FolderOpener = std::function<void(const QString&)>;

    explicit ClipDirectorySetting(Settings& settings, QWidget* parent = nullptr);

    // The chooser (a folder dialog by default) and what "Show in File Manager" does.
    void setChooser(FolderChooser chooser) { chooser_ = std::move(chooser); }
    void setOpener(FolderOpener opener) { opener_ = std::move(opener); }

    // The folder the bookmark resolves to (a stale result counts); none when unknown.
    static std::optional<QString> storedClipFolder(const Settings& settings);

    std::optional<QString> currentClipPath() const { return currentClipPath_; }
    // Chooses a folder; asks before moving when a clip folder was chosen before. Finishes when
    // everything that follows (confirmation, move) has ended.
    QFuture<void> selectNewClipFolder();
    QFuture<void> moveClipFolder(const QString& newFolder);
    void showInFileManager();

    QLabel* pathLabel() const { return pathLabel_; }
    QToolButton* changeButton() const { return changeButton_; }
    QToolButton* revealButton() const { return revealButton_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    Settings& settings_;
    FolderChooser chooser_;
    FolderOpener opener_;
    std::optional<QString> currentClipPath_;
    QLabel* pathLabel_;
    QToolButton* changeButton_;
    QToolButton* revealButton_;
};

} // namespace vessa
