// Vessa's entry point: the application object and the main window.
#include <QApplication>
#include <QMainWindow>

#include "DesignSystem/AppIcon.h"
#include "Services/Database/BackupManager.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Glap/GlapModel.h"
#include "Services/Preprocess/AppModelFiles.h"
#include "Features/Waveform/PlayerHooks.h"
#include "Services/Helper/MessageBoxAlertPresenter.h"
#include "Features/Sidebar/FolderPickerDialog.h"
#include "Extensions/Diagnostics.h"
#include "Features/VST3/VST3Manager.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

int main(int argc, char** argv) {
    // Before any X connection exists: plug-in editors use Xlib from threads of their own.
    XInitThreads();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vessa"));
    QApplication::setOrganizationName(QStringLiteral("Vessa"));
    QApplication::setWindowIcon(vessa::appIcon()); // every window's, and the About tab's picture
    vessa::installUiHelpers(); // alerts as message boxes, interface sounds through QSoundEffect
    vessa::installPreviewPlayerHooks(); // a drag out of the app pauses the preview
    vessa::VST3Manager::shared(); // the effect list feeds the preview's plug-in port
    vessa::installFolderPickerDialog(); // the add-folder button's chooser

    // A restore chosen in the last session replaces the database files before anything opens them.
    vessa::BackupManager::applyPendingRestoreIfNeeded();

    // The library must open before anything shows; a database that cannot be opened or migrated
    // ends the process here with its diagnostic.
    vessa::DatabaseManager::shared();

    // Core has no QtGui: the application forwards its activation to the backup scheduler.
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) vessa::BackupManager::shared().applicationActivated();
    });
    vessa::BackupManager::shared().start();

    // The sound model is looked for in the user's models folder, then in the resources; without
    // its weights the model-based features report that it is not installed.
    vessa::GlapModel::configureShared(vessa::appModelFiles());
    if (!vessa::GlapModel::shared().isInstalled())
        vessa::diag::warning("The sound model is not installed: description and similarity search are unavailable");

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vessa"));
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
