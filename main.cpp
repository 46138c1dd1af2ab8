// Vessa's entry point: the application object and the main window.
#include <QApplication>
#include <QMainWindow>

#include "Services/Database/DatabaseManager.h"
#include "Services/Helper/MessageBoxAlertPresenter.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vessa"));
    QApplication::setOrganizationName(QStringLiteral("Vessa"));
    vessa::installUiHelpers(); // alerts as message boxes, interface sounds through QSoundEffect

    // The library must open before anything shows; a database that cannot be opened or migrated
    // ends the process here with its diagnostic.
    vessa::DatabaseManager::shared();

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vessa"));
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
