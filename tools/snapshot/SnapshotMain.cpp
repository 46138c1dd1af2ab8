// Renders one registered view into a PNG: vessa_snapshot VIEW out.png (vessa_snapshot --list).
// VESSA_SNAPSHOT_THEME=dark or light switches the app's palette once the view is on screen, as a
// theme change in the settings does, so the picture shows how the view follows a change.
#include "SnapshotRegistry.h"

#include "App/VessaApp.h"

#include "Services/Helper/MessageBoxAlertPresenter.h"

#include <QApplication>
#include <QStyleFactory>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>
#include <QVBoxLayout>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QStringList args = QApplication::arguments();
    auto& views = vessa::snapshot::registry();
    if (args.size() == 2 && args[1] == QLatin1String("--list")) {
        for (const auto& [name, factory] : views) std::printf("%s\n", qPrintable(name));
        return 0;
    }
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: vessa_snapshot VIEW out.png   (vessa_snapshot --list names the views)\n");
        return 2;
    }
    const auto found = views.find(args[1]);
    if (found == views.end()) {
        std::fprintf(stderr, "❌ no view named %s; known views:", qPrintable(args[1]));
        for (const auto& [name, factory] : views) std::fprintf(stderr, " %s", qPrintable(name));
        std::fprintf(stderr, "\n");
        return 2;
    }
    vessa::installUiHelpers();

    // A padded frame around the view, so its edges show in the picture.
    QWidget frame;
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(16, 16, 16, 16);
    QWidget* view = found->second();
    // Views whose size is part of what they show (a fixed-width window) come without the padding.
    if (view->property("vessaSnapshotUnpadded").toBool()) layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    frame.adjustSize();
    frame.show();
    QElapsedTimer waited;
    waited.start();
    while (!(frame.windowHandle() && frame.windowHandle()->isExposed())) {
        if (waited.elapsed() > 5000) {
            std::fprintf(stderr, "❌ the view never came on screen\n");
            return 1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const QByteArray theme = qgetenv("VESSA_SNAPSHOT_THEME");
    if (theme == "dark") QApplication::setPalette(vessa::VessaApp::darkPalette());
    else if (theme == "light") QApplication::setPalette(vessa::VessaApp::lightPalette());
    else if (!theme.isEmpty()) std::fprintf(stderr, "⚠️ VESSA_SNAPSHOT_THEME is dark or light; %s ignored\n", theme.constData());
    if (const auto& ready = vessa::snapshot::readyWhen()) {
        waited.restart();
        while (!ready()) {
            if (waited.elapsed() > 120000) {
                std::fprintf(stderr, "❌ the view never became ready to be pictured\n");
                return 1;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        }
        // What the last of that work posted (layouts, repaints) is delivered before the grab.
        for (int pass = 0; pass < 3; ++pass) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    } else {
        QEventLoop settle; // icons, layouts and deferred updates settle
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
    }
    const QPixmap picture = frame.grab();
    if (!picture.save(args[2], "PNG")) {
        std::fprintf(stderr, "❌ could not write %s\n", qPrintable(args[2]));
        return 1;
    }
    std::printf("✅ %s → %s (%dx%d)\n", qPrintable(args[1]), qPrintable(args[2]), picture.width(), picture.height());
    return 0;
}
