// Vessa's entry point: the application object and the main window.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vessa"));
    QApplication::setOrganizationName(QStringLiteral("Vessa"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vessa"));
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
