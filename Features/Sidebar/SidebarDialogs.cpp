/*
 * Runs the sidebar's dialogs one at a time and turns their answers into library operations. Each
 * opener first closes the dialog still open, then stores what the new one is about, and shows it
 * through confirmation() or nameAlert() without blocking. The answer arrives later in a callback,
 * which reads the stored state and starts the hub call, keeping its future in lastOperation_.
 * Relocating and revealing a folder need no stored state and return their future directly.
 */
#include "Features/Sidebar/SidebarDialogs.h"

#include "Services/Helper/FileManagerReveal.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "DataModels/SidebarNavigation.h"
#include "Features/Sidebar/FolderPickerDialog.h"
#include "Features/Sidebar/FolderViewModel.h"
#include "Services/Helper/SystemAlert.h"
#include "Services/Library/LibraryManager.h"

#include <algorithm>
#include <limits>

namespace vessa {

namespace {

// Translation plurals take an int, so a larger count is capped instead of wrapping round.
QString dropTitle(qsizetype count) {
    const int n = int(std::min<qsizetype>(count, std::numeric_limits<int>::max()));
    return n == 1 ? QObject::tr("What do you want to do with this file?")
                  : QObject::tr("What do you want to do with these %n files?", nullptr, n);
}

} // namespace

// The hub, model and navigation are references and must outlive this object. lastOperation_ starts
// as a finished future, so waiting on it before the first operation returns at once.
SidebarDialogs::SidebarDialogs(LibraryManager& hub, FolderViewModel& model, SidebarNavigationBinding& navigation,
                               SidebarDialogSeams seams, QWidget* parent)
    : QObject(parent),
      hub_(hub),
      model_(model),
      navigation_(navigation),
      seams_(std::move(seams)),
      parentWidget_(parent),
      lastOperation_(finishedFuture()) {}

void SidebarDialogs::alert(const QString& title, const QString& message) const {
    if (seams_.alert) seams_.alert(title, message);
    else showSystemAlert(title, AlertStyle::critical, message);
}

void SidebarDialogs::closeCurrent() {
    // Closing runs the old dialog's cancel, which clears its state: before the new state is set.
    if (QDialog* open = current_) {
        // Cleared before close(), whose handlers run inside the call and so already find no
        // current dialog.
        current_ = nullptr;
        open->close();
    }
}

// open() returns at once, and the dialog deletes itself after closing. The pointers that
// confirmation() and nameAlert() return are therefore good only while the dialog is open.
void SidebarDialogs::present(QDialog* dialog) {
    current_ = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// Calls chosen once with the index of the answer in the buttons list, not with its role. Callers
// must put the cancel button last, since closing the box reports that index.
QDialog* SidebarDialogs::confirmation(const QString& title, const QString& message,
                                      const QList<QPair<QString, int>>& buttons, std::function<void(int)> chosen) {
    auto* box = new QMessageBox(parentWidget_);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(message);
    std::vector<QAbstractButton*> made;
    for (const auto& [text, role] : buttons) made.push_back(box->addButton(text, QMessageBox::ButtonRole(role)));
    // Closing by any other means counts as the cancel button (the last one).
    auto answered = std::make_shared<bool>(false);
    // A click emits buttonClicked before finished, so the flag is already set when the second
    // handler looks at it. It is shared through a pointer because both handlers outlive this
    // function.
    connect(box, &QMessageBox::buttonClicked, this, [made, chosen, answered](QAbstractButton* button) {
        *answered = true;
        for (std::size_t i = 0; i < made.size(); ++i)
            if (made[i] == button) chosen(int(i));
    });
    // With Remove and Cancel, last is 1; with the three buttons of a drop it is 2.
    connect(box, &QDialog::finished, this, [chosen, answered, last = int(buttons.size()) - 1] {
        if (!*answered) chosen(last);
    });
    present(box);
    return box;
}

// Hands over the text exactly as typed; trimming and the handling of a blank name are left to the
// callbacks.
QDialog* SidebarDialogs::nameAlert(const QString& title, const QString& placeholder, const QString& text,
                                   const QString& confirm, std::function<void(const QString&)> confirmed,
                                   std::function<void()> cancelled) {
    auto* dialog = new QDialog(parentWidget_);
    dialog->setWindowTitle(title);
    auto* layout = new QVBoxLayout(dialog);
    // The label reads its text as rich text, so the title is escaped to keep characters such as <
    // or & literal.
    auto* heading = new QLabel(QStringLiteral("<b>%1</b>").arg(title.toHtmlEscaped()), dialog);
    layout->addWidget(heading);
    layout->addWidget(new QLabel(tr("Please enter a name for the collection."), dialog));
    auto* field = new QLineEdit(text, dialog);
    field->setPlaceholderText(placeholder);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    buttons->addButton(confirm, QDialogButtonBox::AcceptRole)->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // One handler covers Cancel, Escape and closing the window, which all end as a result other
    // than Accepted. The field is a child of the dialog and still exists when finished is emitted.
    connect(dialog, &QDialog::finished, this, [field, confirmed, cancelled](int result) {
        if (result == QDialog::Accepted) confirmed(field->text());
        else cancelled();
    });
    present(dialog);
    return dialog;
}

void SidebarDialogs::confirmRemove(std::int64_t id) {
    // Must come before the id is stored. If the box for folder 5 is open and folder 7 is
    // requested, closing the first runs its cancel, which resets folderIdToDelete; stored earlier,
    // the 7 would be lost.
    closeCurrent();
    folderIdToDelete = id;
    confirmation(tr("Are you sure you want to remove this folder?"),
                 tr("This will only clear the index from Vessa's database and will not delete actual files on your drive."),
                 {{tr("Remove"), QMessageBox::DestructiveRole}, {tr("Cancel"), QMessageBox::RejectRole}}, [this](int button) {
                     if (button == 0 && folderIdToDelete) {
                         lastOperation_ = hub_.removeFolder(*folderIdToDelete);
                         // The selection moves to the recents as soon as the removal is started,
                         // without waiting for its result and whichever folder was selected
                         // before.
                         navigation_.set(SidebarNavigation::smartGroup(SmartGroup::recents));
                     }
                     folderIdToDelete.reset();
                 });
}

void SidebarDialogs::showExternalDrop(const QList<QUrl>& urls, std::int64_t targetFolderId) {
    closeCurrent();
    droppedExternalURLs = urls;
    dropTargetFolderId = targetFolderId;
    confirmation(dropTitle(urls.size()), {},
                 {{tr("Copy to Folder"), QMessageBox::AcceptRole},
                  {tr("Move to Folder"), QMessageBox::AcceptRole},
                  {tr("Cancel"), QMessageBox::RejectRole}},
                 [this](int button) {
                     // The drop's URLs and target are taken now, so a second drop during a long
                     // copy starts its own dialog instead of losing either.
                     const QList<QUrl> urls = std::exchange(droppedExternalURLs, {});
                     const auto target = std::exchange(dropTargetFolderId, std::nullopt);
                     // Index 0 is copy, 1 is move and 2 is cancel, so the last argument is true
                     // for a copy. Cancelling has still emptied the stored drop above.
                     if (button < 2) lastOperation_ = hub_.processExternalDrop(urls, target, button == 0);
                 });
}

// Works like showExternalDrop() but for assets already in the library. Both share
// dropTargetFolderId, which holds because closeCurrent() lets the earlier dialog finish before the
// new target is set.
void SidebarDialogs::showLocalDrop(const QList<qint64>& assetIds, std::int64_t targetFolderId) {
    closeCurrent();
    droppedAssetIDs = assetIds;
    dropTargetFolderId = targetFolderId;
    confirmation(dropTitle(assetIds.size()), {},
                 {{tr("Copy (Import as new audio)"), QMessageBox::AcceptRole},
                  {tr("Move"), QMessageBox::AcceptRole},
                  {tr("Cancel"), QMessageBox::RejectRole}},
                 [this](int button) {
                     const QList<qint64> ids = std::exchange(droppedAssetIDs, {});
                     const auto target = std::exchange(dropTargetFolderId, std::nullopt);
                     // The same button order as for external drops: true means copy, false means
                     // move.
                     if (button < 2) lastOperation_ = hub_.processLocalDrop(ids, target, button == 0);
                 });
}

// Neither answer clears targetParentCollectionId; the next opening overwrites it, with none if no
// parent is given.
void SidebarDialogs::openNewCollection(std::optional<std::int64_t> parentId) {
    closeCurrent();
    newCollectionName.clear();
    targetParentCollectionId = parentId;
    nameAlert(tr("New Collection"), tr("Collection Name"), newCollectionName, tr("Create"),
              [this](const QString& text) {
                  newCollectionName = text;
                  // "  Drums " becomes "Drums", and a name of spaces alone falls back to the
                  // untitled one, so confirming always creates a collection.
                  QString name = text.trimmed();
                  if (name.isEmpty()) name = tr("Untitled Collection");
                  lastOperation_ = hub_.createNewCollection(name, targetParentCollectionId);
              },
              [] {});
}

// Copies what it needs out of the row, because the answer comes after this call has returned and
// the model may have rebuilt its rows by then.
void SidebarDialogs::openRename(const FlatSidebarFolderItem& row) {
    closeCurrent();
    renameTargetFolderId = row.id;
    renameFolderName = row.name;
    renameTargetIsLocal_ = row.type == FolderType::local;
    nameAlert(tr("Rename"), tr("New Name"), renameFolderName, tr("OK"),
              [this](const QString& text) {
                  renameFolderName = text;
                  const QString name = text.trimmed();
                  // Taken before the checks, so each way out below leaves no target behind.
                  const auto target = std::exchange(renameTargetFolderId, std::nullopt);
                  if (name.isEmpty() || !target) return;
                  // A file renamed under a running vector job loses its vectors.
                  if (renameTargetIsLocal_ && hub_.isIndexing() && !hub_.progressState()->isVectorIndexingPaused()) {
                      // Tested when the name is confirmed, so a job that started while the dialog
                      // was open counts too. Collections and paused jobs pass. After this refusal
                      // the typed name is not applied, and the user has to open the dialog again.
                      alert(tr("Failed to Rename Collection or Folder"),
                            tr("Folders cannot be renamed while indexing is running. Pause indexing or wait until it has "
                               "finished."));
                      return;
                  }
                  // An unchanged name is not filtered out and is sent to the hub as well.
                  lastOperation_ = hub_.renameFolder(*target, name);
              },
              [this] { renameTargetFolderId.reset(); });
}

// The picker answers within this call, unlike the dialogs above. Cancelling it returns a finished
// future and leaves lastOperation_ as it was.
QFuture<void> SidebarDialogs::relocateFolder(std::int64_t id) {
    std::shared_ptr<FolderPicker> picker = seams_.picker;
    if (!picker) picker = std::make_shared<FolderPickerDialog>(parentWidget_);
    const QStringList chosen = picker->chooseDirectories(tr("Select the folder's current location"));
    if (chosen.isEmpty()) return finishedFuture();
    // Just the first chosen directory is used. The returned future and lastOperation_ refer to the
    // same operation.
    return lastOperation_ = hub_.relocateRootFolder(id, chosen.front());
}

QFuture<void> SidebarDialogs::revealFolder(std::int64_t id) {
    // Passing this as context runs the continuation on this object's thread, where it may touch
    // the user interface, and ties it to the object's lifetime. A folder without a location ends
    // quietly here, and lastOperation_ is not involved.
    return model_.resolveFolderURL(id).then(this, [this](const std::optional<PhysicalURL>& location) {
        if (!location) return;
        if (seams_.reveal) seams_.reveal(location->url);
        else FileManagerReveal::reveal(location->url); // selected in its parent, as the file list does
    });
}

} // namespace vessa
