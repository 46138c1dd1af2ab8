/*
 * Shows a plug-in's editor inside a native child widget of a floating window. Opening closes the
 * previous editor, builds and shows the window, then gives the child's window id to the render
 * engine, which attaches the view. From then on the child's size leads and the window follows it.
 * Every way of closing ends in closeEditor, whether it starts from the close button, the engine, a
 * failed opening or the destructor.
 */
#include "Features/VST3/VST3EditorWindowController.h"

#include "Features/VST3/VST3RenderEngine.h"
#include "Features/VST3/Vst3QtHostLoop.h"
#include "Services/Helper/SystemAlert.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>

#include <cmath>

namespace vessa {

namespace {

constexpr QSize kInitialSize(760, 540);

// The editor's window: its close button hands the closing to the controller on a later turn,
// as the window may not be torn down inside its own close event.
class EditorWindow : public QWidget {
public:
    explicit EditorWindow(VST3EditorWindowController* controller)
        : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                               Qt::WindowMinimizeButtonHint),
          controller_(controller) {}

protected:
    // The guarded pointer is tested here and again when the queued call runs, as the controller
    // may be destroyed in between.
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        if (controller_)
            QMetaObject::invokeMethod(controller_, [c = controller_] { if (c) c->closeEditor(); }, Qt::QueuedConnection);
    }

private:
    QPointer<VST3EditorWindowController> controller_;
};

// "xcb" is Qt's X11 platform. A native Wayland session reports another name, so the editor is
// refused there.
bool hasX11Display() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

} // namespace

VST3EditorWindowController& VST3EditorWindowController::shared() {
    static auto* controller = new VST3EditorWindowController(VST3RenderEngine::shared());
    return *controller;
}

// The engine is held by reference and must outlive this object, whose destructor still calls it.
VST3EditorWindowController::VST3EditorWindowController(VST3RenderEngine& engine, QObject* parent)
    : QObject(parent), engine_(engine) {
    // The engine closed the editor itself (a render needed another instance): drop the window.
    connect(&engine_, &VST3RenderEngine::editorDropped, this, &VST3EditorWindowController::closeEditor);
}

VST3EditorWindowController::~VST3EditorWindowController() { closeEditor(); }

void VST3EditorWindowController::openEditor(const VST3Effect& effect, double sampleRate, int channels) {
    if (channels < 1 || channels > 2) return;
    closeEditor();

    std::optional<QString> error;
    if (!hasX11Display()) {
        // Plug-in editors embed into X11 windows; nothing else can host them.
        error = QStringLiteral("no X11 display");
    } else {
        Vst3QtHostLoop::install();
        auto* window = new EditorWindow(this);
        // Closing then only hides the window; the plug-in's parent stays alive until closeEditor
        // has detached the view.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->setWindowTitle(effect.vendor.isEmpty() ? effect.name : effect.name + QStringLiteral(" — ") + effect.vendor);
        window->setFixedSize(kInitialSize);
        auto* container = new QWidget(window);
        container->setAttribute(Qt::WA_NativeWindow);
        container->setGeometry(QRect(QPoint(0, 0), kInitialSize));
        // Stored before the engine is called, so closeEditor can find and remove the window if
        // opening fails.
        window_ = window;
        container_ = container;
        if (QScreen* screen = window->screen())
            window->move(screen->availableGeometry().center() - QPoint(kInitialSize.width() / 2, kInitialSize.height() / 2));
        window->show();
        window->raise();
        window->activateWindow();
        error = engine_.openEditor(effect, sampleRate, channels, reinterpret_cast<void*>(container->winId()));
        if (!error) {
            // Resizes made while opening are not seen by the filter, so the direct call below
            // picks up their result.
            container->installEventFilter(this);
            fitWindowToPlugin();
            return;
        }
        closeEditor();
    }
    showSystemAlert(tr("Cannot Open Effect Editor"), AlertStyle::warning,
                    effect.name + u'\n' + QFileInfo(effect.bundlePath).fileName() + u'\n' + *error);
}

// The engine goes first because the view still needs its parent window. The pointers are cleared
// before the window is released, so a repeated call finds no window to close twice.
void VST3EditorWindowController::closeEditor() {
    if (container_) container_->removeEventFilter(this);
    engine_.closeEditor();
    if (QWidget* window = window_) {
        window_.clear();
        container_.clear();
        window->hide();
        window->deleteLater();
    }
}

// Fitting waits for a later turn because it may resize the same widget whose resize event is being
// delivered. The event itself is passed on.
bool VST3EditorWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == container_ && event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, [self = QPointer(this)] { if (self) self->fitWindowToPlugin(); }, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void VST3EditorWindowController::fitWindowToPlugin() {
    if (!window_ || !container_) return;
    QSize wanted = container_->size();
    // A side of 1 or less is not taken as a real view size, and the window stays as it is.
    if (wanted.width() <= 1 || wanted.height() <= 1) return;
    // A view larger than the screen could never be seen whole; it gets what the screen offers.
    if (QScreen* screen = window_->screen()) wanted = wanted.boundedTo(screen->availableGeometry().size());
    const QSize current = window_->size();
    // The sizes are integers, so a difference of one pixel counts. A 2500 x 1200 view on a 1920 x
    // 1080 area is cut to 1920 x 1080; the resize queues another fit, which finds equal sizes and
    // stops.
    if (std::abs(current.width() - wanted.width()) > 0.5 || std::abs(current.height() - wanted.height()) > 0.5) {
        window_->setFixedSize(wanted);
        container_->resize(wanted);
    }
}

} // namespace vessa
