// ZamDelay's own editor in Vessa's editor window (needs zam-plugins and an X display). The
// plug-in draws into a native child window that a widget grab cannot see, so the picture is
// taken from the screen.
#include "../SnapshotRegistry.h"

#include "Features/VST3/VST3EditorWindowController.h"
#include "Features/VST3/VST3Manager.h"
#include "Features/VST3/VST3RenderEngine.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

// After Qt: Xlib's macros would break its headers.
#include <X11/Xlib.h>

using namespace vessa;

namespace {

// Before the QApplication exists, as in main(): plug-ins use Xlib from threads of their own.
const bool gXThreads = XInitThreads() != 0;

void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

QLabel* message(const QString& text) {
    auto* label = new QLabel(text);
    label->setMargin(24);
    return label;
}

} // namespace

VESSA_SNAPSHOT_VIEW(vst3_editor, "vst3-editor") {
    if (!gXThreads || QGuiApplication::platformName() != QLatin1String("xcb"))
        return message(QStringLiteral("The VST 3 editor needs an X11 display"));
    std::optional<VST3Effect> zamDelay;
    for (const VST3Effect& e : VST3Manager::scanEffects({QStringLiteral("/usr/lib/vst3")}, VST3RenderEngine::shared()))
        if (e.name == QLatin1String("ZamDelay")) zamDelay = e;
    if (!zamDelay) return message(QStringLiteral("ZamDelay is not installed (zam-plugins)"));

    auto& controller = VST3EditorWindowController::shared();
    controller.openEditor(*zamDelay, 48000, 2);
    QWidget* window = controller.window();
    if (!window) return message(QStringLiteral("ZamDelay's editor did not open"));
    settle(1500);  // the plug-in sizes its view and paints on its own timers
    const QPixmap picture = window->screen()->grabWindow(window->winId());
    const QString title = window->windowTitle();
    controller.closeEditor();

    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->addWidget(new QLabel(title));
    auto* shot = new QLabel;
    shot->setPixmap(picture);
    layout->addWidget(shot);
    return view;
}
