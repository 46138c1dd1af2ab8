// Vessa's entry point. The start-up steps, the windows and the way out live in App/VessaApp.
#include <QApplication>

#include "App/QuitController.h"
#include "App/SingleInstance.h"
#include "App/ThreadPolicy.h"
#include "DesignSystem/AppIcon.h"
#include "App/VessaApp.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

int main(int argc, char** argv) {
    // Before anything else: it may start the program again.
    vessa::settleThreadPolicy(argv);
    // Before any X connection exists: plug-in editors use Xlib from threads of their own.
    XInitThreads();
    // A SIGTERM from here on waits in the quit pipe and runs the clean-up once the loop runs.
    vessa::QuitController::installSignalHandlers();
    QApplication app(argc, argv);
    vessa::VessaApp::configureApplication();
    QApplication::setWindowIcon(vessa::appIcon()); // every window's, and the About tab's picture

    // Before anything touches the library: two instances on one database would undo each
    // other's view of it (and a second start must not swap in a staged restore under the first).
    vessa::SingleInstance instance;
    if (!instance.acquire()) {
        vessa::SingleInstance::tellAlreadyRunning();
        return 0;
    }

    vessa::VessaApp::Options options;
    options.gate = vessa::VessaApp::standardChildren();
    vessa::VessaApp vessa(std::move(options));
    // A clean-up reply ends the loop with 0; a watchdog reply ends the process on its own.
    return app.exec();
}
