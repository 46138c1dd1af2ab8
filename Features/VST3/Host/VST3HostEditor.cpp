// Plug-in editors attached to an X11 window of the app, driven by the app's own event loop.
#include "Features/VST3/Host/VST3HostInternal.h"

#include <X11/Xlib.h>

#include <exception>
#include <future>
#include <new>
#include <optional>
#include <thread>

// Opens a plug-in's editor inside an X11 window and takes it down again, on the thread that runs
// the app's loop. Opening acquires the edit controller, connects it to the component, restores its
// state and then attaches a view; a failure after the controller is acquired unwinds through the
// same teardown that a normal close uses. Two reference-counted objects face the plug-in: one
// records parameter edits for the renderer, the other forwards resize requests, descriptors and
// timers to the loop. The renderer's lock guards its editor pointer and saved controller state,
// and is released before the plug-in is called.
struct vst3_editor;

namespace vessa::vst3 {
namespace {

// Guards gLoop, which is handed out only as a copy, so no caller keeps a pointer to a loop that is
// later replaced.
std::mutex gLoopMutex;
std::optional<vst3_host_loop> gLoop;

std::optional<vst3_host_loop> currentLoop() {
    std::lock_guard guard(gLoopMutex);
    return gLoop;
}

// The component handler given to the controller: records performed edits for the renderer.
class HostComponentHandler final : public IComponentHandler, public IComponentHandler2 {
public:
    explicit HostComponentHandler(std::shared_ptr<EditValues> edits) : edits_(std::move(edits)) {}

    tresult queryInterface(const TUID iid, void** obj) noexcept override {
        // The object inherits FUnknown twice, once through each interface. FUnknown is answered
        // through IComponentHandler each time, so that a plug-in comparing identities gets the
        // same pointer.
        if (kFUnknownIID.matches(iid) || kIComponentHandlerIID.matches(iid))
            return answer(obj, static_cast<IComponentHandler*>(this));
        if (kIComponentHandler2IID.matches(iid)) return answer(obj, static_cast<IComponentHandler2*>(this));
        return answer(obj, nullptr);
    }
    uint32 addRef() noexcept override { return refs_.add(); }
    uint32 release() noexcept override { return refs_.release(this); }

    tresult beginEdit(ParamID) noexcept override { return kResultOk; }
    tresult performEdit(ParamID id, ParamValue value) noexcept override {
        // A plug-in can hold its handler reference beyond the editor's life. After detach() such
        // late edits are refused instead of reaching the renderer's values.
        if (!active_.load()) return kResultFalse;
        try {
            std::lock_guard guard(edits_->mutex);
            // The last value for a parameter wins: performing 0.2 and then 0.8 on id 7 leaves just
            // 0.8 to be applied.
            edits_->values[id] = value;
            return kResultOk;
        } catch (const std::bad_alloc&) {
            // The method is noexcept, so an exception from the lock or the insertion has to become
            // a result code here; escaping would end the process.
            return kOutOfMemory;
        } catch (...) {
            return kInternalError;
        }
    }
    // Nothing is read back from the plug-in inside its own call: the edits are already recorded.
    tresult endEdit(ParamID) noexcept override { return kResultOk; }
    tresult restartComponent(int32) noexcept override { return kResultOk; }
    tresult setDirty(TBool) noexcept override { return kResultOk; }
    tresult requestOpenEditor(FIDString) noexcept override { return kResultFalse; }
    tresult startGroupEdit() noexcept override { return kResultFalse; }
    tresult finishGroupEdit() noexcept override { return kResultFalse; }

    void detach() { active_.store(false); }

private:
    RefCount refs_;
    // Shared with the renderer, so the values stay alive for as long as the plug-in holds this
    // handler.
    std::shared_ptr<EditValues> edits_;
    std::atomic<bool> active_{true};
};

// A parent-size request carried to the next turn of the loop.
struct SizeRequest {
    // A copy of the loop, so the request does not depend on the frame still existing when the loop
    // gets to it.
    vst3_host_loop loop;
    void* parent;
    int width;
    int height;

    static void run(void* self) {
        // Takes ownership back from the raw pointer that was posted, so the request is freed once
        // its single run ends.
        std::unique_ptr<SizeRequest> request(static_cast<SizeRequest*>(self));
        request->loop.set_parent_size(request->loop.context, request->parent, request->width, request->height);
    }
};

// The frame given to the view; it also answers IRunLoop, through the app's loop.
class EditorPlugFrame final : public IPlugFrame, public IRunLoop {
public:
    EditorPlugFrame(const vst3_host_loop& loop, void* parent) : loop_(loop), parent_(parent) {}

    tresult queryInterface(const TUID iid, void** obj) noexcept override {
        if (kFUnknownIID.matches(iid) || kIPlugFrameIID.matches(iid)) return answer(obj, static_cast<IPlugFrame*>(this));
        // A plug-in finds the run loop by querying the frame it was given, which is why one object
        // answers both interfaces.
        if (kIRunLoopIID.matches(iid)) return answer(obj, static_cast<IRunLoop*>(this));
        return answer(obj, nullptr);
    }
    uint32 addRef() noexcept override { return refs_.add(); }
    uint32 release() noexcept override { return refs_.release(this); }

    tresult resizeView(IPlugView* view, ViewRect* newSize) noexcept override {
        if (!view || !newSize || !active_.load()) return kResultFalse;
        // Subtracting in 64 bits keeps extreme rectangles from overflowing: right = 2147483647
        // with left = -1 gives 2147483648, which the range check below rejects.
        const int64 width = int64(newSize->right) - newSize->left;
        const int64 height = int64(newSize->bottom) - newSize->top;
        if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return kInvalidArgument;
        auto* request = new (std::nothrow) SizeRequest{loop_, parent_, int(width), int(height)};
        if (!request) return kOutOfMemory;
        // The parent is resized on a later turn of the loop, not inside the plug-in's own call.
        // From here on the request belongs to SizeRequest::run.
        loop_.post(loop_.context, &SizeRequest::run, request);
        // The view hears of its new size at once, before the posted resize of the parent has run.
        quietly([&] { view->onSize(newSize); });
        return kResultOk;
    }

    tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) noexcept override {
        if (!handler || fd < 0) return kInvalidArgument;
        return add(handler, [&](Registration* entry) {
            // The loop keeps the raw Registration pointer as its callback context, so the entry
            // must live until the loop has removed the watch.
            return loop_.watch_fd(loop_.context, fd, &Registration::onFd, entry);
        });
    }
    tresult unregisterEventHandler(IEventHandler* handler) noexcept override { return remove(handler); }
    tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) noexcept override {
        if (!handler) return kInvalidArgument;
        return add(handler, [&](Registration* entry) {
            return loop_.add_timer(loop_.context, milliseconds, &Registration::onTimer, entry);
        });
    }
    tresult unregisterTimer(ITimerHandler* handler) noexcept override { return remove(handler); }

    // After the view's removed(): nothing the plug-in left registered may call into it again.
    void detach() {
        // Cleared before the list is emptied, so that a registration attempted from now on is
        // turned away by add().
        active_.store(false);
        std::vector<std::unique_ptr<Registration>> left;
        {
            std::lock_guard guard(mutex_);
            // The list is moved out under the lock and worked through without it. Releasing a
            // handler can run plug-in code that calls back into unregister, which would deadlock
            // on this non-recursive mutex.
            left.swap(registrations_);
        }
        for (auto& entry : left) {
            // The loop lets go of the entry first; only then is the handler released, and the
            // entry itself is freed when `left` goes out of scope.
            loop_.remove(loop_.context, entry->id);
            entry->handler->release();
        }
    }

private:
    struct Registration {
        // Holds one reference, taken in add() and given back in remove() or detach(). Stored as
        // FUnknown so that event and timer handlers share one list.
        FUnknown* handler = nullptr;
        uint64 id = 0;

        // The handler is held across the call: it may unregister (and so release) itself.
        static void onFd(void* self, int fd) {
            // The cast back is valid because onFd is passed to the loop only by
            // registerEventHandler. The pointer is copied to a local since unregistering during
            // the call frees the Registration, so `self` must not be used after it.
            auto* handler = static_cast<IEventHandler*>(static_cast<Registration*>(self)->handler);
            handler->addRef();
            quietly([&] { handler->onFDIsSet(fd); });
            handler->release();
        }
        static void onTimer(void* self) {
            auto* handler = static_cast<ITimerHandler*>(static_cast<Registration*>(self)->handler);
            handler->addRef();
            quietly([&] { handler->onTimer(); });
            handler->release();
        }
    };

    // Shared by descriptors and timers: takes a reference, lets the given function register the
    // entry with the loop, and stores it under the id returned. Entries are allocated one by one
    // so their addresses stay fixed while the vector grows.
    template <class Register>
    tresult add(FUnknown* handler, Register&& registerWithLoop) noexcept {
        if (!active_.load()) return kResultFalse;
        try {
            auto entry = std::make_unique<Registration>();
            entry->handler = handler;
            handler->addRef();
            entry->id = registerWithLoop(entry.get());
            // Zero is the loop's failure value. The reference is returned, and the entry is freed
            // on leaving without having been listed.
            if (entry->id == 0) {
                handler->release();
                return kResultFalse;
            }
            std::lock_guard guard(mutex_);
            registrations_.push_back(std::move(entry));
            return kResultOk;
        } catch (const std::bad_alloc&) {
            return kOutOfMemory;
        }
    }

    // Drops every registration of the handler, not just one: a handler watching descriptors 5 and
    // 6 loses both in a single call. Matches are collected under the lock, then removed from the
    // loop and released outside it, for the same reason as in detach().
    tresult remove(FUnknown* handler) noexcept {
        std::vector<std::unique_ptr<Registration>> gone;
        {
            std::lock_guard guard(mutex_);
            for (auto it = registrations_.begin(); it != registrations_.end();) {
                if ((*it)->handler == handler) {
                    gone.push_back(std::move(*it));
                    it = registrations_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& entry : gone) {
            loop_.remove(loop_.context, entry->id);
            entry->handler->release();
        }
        // An unknown handler, or one already unregistered, gives kResultFalse.
        return gone.empty() ? kResultFalse : kResultOk;
    }

    RefCount refs_;
    vst3_host_loop loop_;
    void* parent_;
    std::atomic<bool> active_{true};
    std::mutex mutex_;
    std::vector<std::unique_ptr<Registration>> registrations_;
};

// ---- X11: the size of the window a plug-in put into its parent ----

Display* libraryDisplay() {
    // Opened once and kept: the library's own connection, so it never shares the app's.
    static Display* display = XOpenDisplay(nullptr);
    // Null when the display could not be opened. The static is initialised once, so a failed open
    // is not tried again and later calls return null too.
    return display;
}

std::atomic<bool> gXErrorSeen{false};
// Stands in for Xlib's default handler, which exits the process. Xlib ignores the return value;
// the flag is what carries the result.
int trapXError(Display*, XErrorEvent*) {
    gXErrorSeen.store(true);
    return 0;
}

// The first child window's size, when it has one larger than 1 x 1. X errors (a stale window id)
// are trapped: they must not end the process.
std::optional<std::pair<int, int>> firstChildSize(void* parent) {
    static std::mutex mutex;
    // The X error handler and the flag are process-wide, so only one query at a time may swap and
    // read them.
    std::lock_guard guard(mutex);
    Display* display = libraryDisplay();
    if (!display) return std::nullopt;
    gXErrorSeen.store(false);
    auto previous = XSetErrorHandler(trapXError);
    std::optional<std::pair<int, int>> size;
    Window root = 0, parentOfParent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, static_cast<Window>(reinterpret_cast<uintptr_t>(parent)), &root, &parentOfParent, &children,
                   &count) && count > 0 && children) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[0], &attributes) && !gXErrorSeen.load() && attributes.width > 1 &&
            attributes.height > 1)
            size = std::make_pair(attributes.width, attributes.height);
    }
    if (children) XFree(children);
    // Waits until the server has handled the requests on this connection, so that their errors
    // arrive while the trap is still installed and not under the restored handler.
    XSync(display, False);
    XSetErrorHandler(previous);
    // An error seen at any point discards the size, even one already read.
    if (gXErrorSeen.load()) return std::nullopt;
    return size;
}

}  // namespace
}  // namespace vessa::vst3

using namespace vessa::vst3;

struct vst3_editor {
    vst3_renderer* renderer = nullptr;
    IPtr<IEditController> controller;
    IPtr<IPlugView> view;
    // This and `handler` are raw pointers that each own one reference. closeEditorInternal gives
    // it up with release() and not delete, because the plug-in may still hold its own.
    EditorPlugFrame* frame = nullptr;
    HostComponentHandler* handler = nullptr;
    // Both connection points are set together, after connecting, or stay null when there was
    // nothing to connect; closing disconnects only when both are set.
    IPtr<IConnectionPoint> componentConnection;
    IPtr<IConnectionPoint> controllerConnection;
    // True only for a separate controller that was created and initialised here, and so has to be
    // terminated here. A component that is its own controller remains the renderer's to shut down.
    bool ownsController = false;
    void* parent = nullptr;
    // The loop as registered at opening. Teardown uses this copy, so registering another loop
    // meanwhile does not strand the watches made on this one.
    vst3_host_loop loop{};
    // The thread that opened the editor; closeEditorOnItsThread compares against it to choose
    // between closing directly and posting.
    std::thread::id thread;
};

namespace vessa::vst3 {
namespace {

// `failed` means the step returned false and runStep wrote no text, so the caller must supply one.
// `raised` means the error buffer already holds the exception's text.
enum class StepResult { ok, failed, raised };

// A step of the opening: a standard exception becomes "step: reason". Any other exception is
// caught here too, so that what the step had built is still undone.
template <class Step>
StepResult runStep(const char* name, Step&& step, char* error, int errorLength) {
    try {
        return step() ? StepResult::ok : StepResult::failed;
    } catch (const std::exception& e) {
        setErr(error, errorLength, "%s: %s", name, e.what());
    } catch (...) {
        setErr(error, errorLength, "plug-in raised an unknown C++ exception");
    }
    return StepResult::raised;
}

// Lets a step fail with a reason that runStep prefixes with the step's name, as in "attach editor
// view: plug-in rejected attachment". Only the pointer is kept, so the text must outlive the
// exception, as a literal does.
struct StepFailure : std::exception {
    explicit StepFailure(const char* reason) : reason(reason) {}
    const char* what() const noexcept override { return reason; }
    const char* reason;
};

void setParentSize(vst3_editor& editor, int width, int height) {
    editor.loop.set_parent_size(editor.loop.context, editor.parent, width, height);
}

// The controller's state, kept for the next opening (the renderer's own state is not touched).
void saveControllerState(vst3_editor& editor) {
    if (!editor.controller || !editor.renderer) return;
    IPtr<MemoryStream> stream(new MemoryStream);
    // A failed or empty read leaves the state saved by an earlier close in place.
    if (editor.controller->getState(stream.get()) != kResultOk || stream->bytes().empty()) return;
    // Locked only for the copy, after the plug-in's getState has returned.
    std::lock_guard guard(editor.renderer->lock);
    editor.renderer->controllerState = stream->bytes();
}

// Also undoes an opening that stopped halfway, hence the null checks. The order matters: state is
// read while the controller is still running, the view is removed before its frame stops serving
// it, and the controller is terminated after the view and connections are gone. Frees the editor
// and takes the renderer's lock, so the caller must not hold it.
void closeEditorInternal(vst3_editor* editor) {
    quietly([&] { saveControllerState(*editor); });
    quietly([&] {
        if (editor->view) editor->view->removed();
    });
    if (editor->frame) editor->frame->detach();
    quietly([&] {
        if (editor->componentConnection && editor->controllerConnection) {
            editor->componentConnection->disconnect(editor->controllerConnection.get());
            editor->controllerConnection->disconnect(editor->componentConnection.get());
        }
    });
    quietly([&] {
        if (editor->controller) editor->controller->setComponentHandler(nullptr);
    });
    if (editor->handler) {
        editor->handler->detach();
        static_cast<IComponentHandler*>(editor->handler)->release();
        editor->handler = nullptr;
    }
    if (editor->frame) {
        static_cast<IPlugFrame*>(editor->frame)->release();
        editor->frame = nullptr;
    }
    quietly([&] { editor->view.reset(); });
    quietly([&] { editor->componentConnection.reset(); });
    quietly([&] { editor->controllerConnection.reset(); });
    quietly([&] {
        if (editor->controller && editor->ownsController) editor->controller->terminate();
    });
    quietly([&] { editor->controller.reset(); });
    if (editor->renderer) {
        std::lock_guard guard(editor->renderer->lock);
        // Cleared only if it still names this editor; callers that detached it beforehand may have
        // left null there.
        if (editor->renderer->editor == editor) editor->renderer->editor = nullptr;
    }
    delete editor;
}

// Lives on the stack of the thread waiting in closeEditorOnItsThread, so run() does not free it.
struct PostedClose {
    vst3_editor* editor;
    std::promise<void> done;
    static void run(void* self) {
        auto* posted = static_cast<PostedClose*>(self);
        closeEditorInternal(posted->editor);
        // Signalled last: the waiter may return and destroy this object as soon as it wakes, and
        // by then the editor must be fully closed.
        posted->done.set_value();
    }
};

vst3_editor* openEditor(vst3_renderer* renderer, void* parent, char* error, int errorLength) {
    if (!renderer || !parent) {
        setErr(error, errorLength, "invalid renderer or parent view");
        return nullptr;
    }
    // Checked before the previous editor is touched, so an opening refused for lack of a loop
    // leaves that editor open.
    const auto loop = currentLoop();
    if (!loop) {
        setErr(error, errorLength, "no host run loop");
        return nullptr;
    }
    vst3_editor* previous = nullptr;
    {
        std::lock_guard guard(renderer->lock);
        previous = renderer->editor;
        // Detached under the lock but closed after it is released, because closing takes the same
        // lock, possibly on another thread. That close also saves the old controller's state,
        // which this opening then restores.
        renderer->editor = nullptr;
    }
    if (previous) closeEditorOnItsThread(previous);

    auto* editor = new (std::nothrow) vst3_editor;
    if (!editor) {
        setErr(error, errorLength, "out of memory");
        return nullptr;
    }
    editor->renderer = renderer;
    editor->parent = parent;
    editor->loop = *loop;
    editor->thread = std::this_thread::get_id();
    const char* name = renderer->name.c_str();

    // Acquire the edit controller: the component itself, or a separate class.
    const StepResult acquired = runStep("acquire edit controller", [&] {
        // A component that also implements the controller interface is used directly. It is
        // already initialised, so ownsController stays false.
        editor->controller = queryAs<IEditController>(renderer->component.get(), kIEditControllerIID);
        if (editor->controller) return true;
        TUID cid{};
        if (renderer->component->getControllerClassId(cid) != kResultOk) return false;
        void* obj = nullptr;
        if (renderer->factory->createInstance(cid, kIEditControllerIID.data(), &obj) != kResultOk || !obj) return false;
        editor->controller.reset(static_cast<IEditController*>(obj));
        if (editor->controller->initialize(hostApp()) != kResultOk) {
            editor->controller.reset();  // a controller that failed to start is not used
            return false;
        }
        editor->ownsController = true;
        return true;
    }, error, errorLength);
    if (acquired != StepResult::ok) {
        if (acquired == StepResult::raised) logLine("%s editor: %s", name, error);
        else {
            setErr(error, errorLength, "plug-in has no edit controller");
            logLine("%s editor: FAILED to acquire edit controller", name);
        }
        // Only the controller can exist at this stage, so it is dropped and the editor deleted
        // without the full teardown.
        quietly([&] { editor->controller.reset(); });
        delete editor;
        return nullptr;
    }

    // Logs a step's exception text (other failures log their own line) and undoes the opening.
    auto fail = [&](bool logged) -> vst3_editor* {
        if (!logged) logLine("%s editor: %s", name, error);
        closeEditorInternal(editor);
        return nullptr;
    };
    auto passed = [](StepResult result) { return result == StepResult::ok; };

    if (!passed(runStep("connect component and controller", [&] {
            auto componentPoint = queryAs<IConnectionPoint>(renderer->component.get(), kIConnectionPointIID);
            auto controllerPoint = queryAs<IConnectionPoint>(editor->controller.get(), kIConnectionPointIID);
            // Connected only when both sides offer a connection point and these differ, so an
            // object serving as both is not connected to itself. Each side is told of the other,
            // in both directions.
            if (componentPoint && controllerPoint && componentPoint.get() != controllerPoint.get()) {
                componentPoint->connect(controllerPoint.get());
                controllerPoint->connect(componentPoint.get());
                editor->componentConnection = std::move(componentPoint);
                editor->controllerConnection = std::move(controllerPoint);
            }
            return true;
        }, error, errorLength)))
        return fail(false);

    // The controller starts where every render starts (the component's initial state), then gets
    // its own state from the last close and the recorded edits on top.
    if (!passed(runStep("setComponentState", [&] {
            std::vector<char> initial, controllerState;
            {
                // States are copied under the lock and applied after it is released, so no plug-in
                // call runs while it is held.
                std::lock_guard guard(renderer->lock);
                if (renderer->hasInitialState) initial = renderer->initialState;
                controllerState = renderer->controllerState;
            }
            if (!initial.empty())
                withStream(std::move(initial), [&](IBStream* s) { return editor->controller->setComponentState(s); });
            if (!controllerState.empty())
                withStream(std::move(controllerState), [&](IBStream* s) { return editor->controller->setState(s); });
            // Applied last so that edits win: a parameter at 0.3 in the restored state with a
            // recorded edit of 0.8 ends at 0.8.
            for (const auto& [id, value] : renderer->edits->snapshot()) editor->controller->setParamNormalized(id, value);
            return true;
        }, error, errorLength)))
        return fail(false);

    // Installed after the restore, so edits the controller might report while loading its state do
    // not reach the renderer's values through this handler. If the allocation fails, the opening
    // goes on without recording edits.
    editor->handler = new (std::nothrow) HostComponentHandler(renderer->edits);
    if (editor->handler && !passed(runStep("setComponentHandler", [&] {
            editor->controller->setComponentHandler(editor->handler);
            return true;
        }, error, errorLength)))
        return fail(false);

    try {
        const StepResult created = runStep("createView", [&] {
            // The names are tried in turn and the first non-null view is kept; the null name is
            // the last resort.
            for (const char* viewName : {"editor", "Editor", static_cast<const char*>(nullptr)}) {
                editor->view.reset(editor->controller->createView(viewName));
                if (editor->view) return true;
            }
            return false;
        }, error, errorLength);
        if (created == StepResult::raised) return fail(false);
        if (created == StepResult::failed) {
            setErr(error, errorLength, "plug-in has no editor view");
            logLine("%s editor: createView returned null (tried \"editor\"/\"Editor\"/null)", name);
            return fail(true);
        }
        // Only a plain "no" counts: plug-ins that do not implement the question still attach.
        const StepResult platform = runStep("check platform type", [&] {
            return editor->view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultFalse;
        }, error, errorLength);
        if (platform == StepResult::raised) return fail(false);
        if (platform == StepResult::failed) {
            setErr(error, errorLength, "plug-in does not support X11EmbedWindowID");
            logLine("%s editor: plug-in does not support X11EmbedWindowID", name);
            return fail(true);
        }

        editor->frame = new (std::nothrow) EditorPlugFrame(editor->loop, parent);
        // Set before attached(), so that the plug-in can already reach the run loop and ask for
        // resizes while it attaches.
        editor->view->setFrame(editor->frame);
        ViewRect rect{};
        // Sizes the parent before attachment, but only from a non-empty rectangle: (0, 0, 800,
        // 600) gives 800 x 600, while an untouched zero rectangle is ignored.
        if (editor->view->getSize(&rect) == kResultOk && rect.right > rect.left && rect.bottom > rect.top)
            setParentSize(*editor, rect.right - rect.left, rect.bottom - rect.top);

        if (!passed(runStep("attach editor view", [&] {
                if (editor->view->attached(parent, kPlatformTypeX11EmbedWindowID) != kResultOk)
                    throw StepFailure("plug-in rejected attachment");
                return true;
            }, error, errorLength))) {
            logLine("%s editor: %s (window=0x%lx)", name, error,
                    static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parent)));
            return fail(true);
        }
        // The window the plug-in really created overrides the size its view reported earlier.
        if (const auto child = firstChildSize(parent)) setParentSize(*editor, child->first, child->second);
    } catch (const std::exception& e) {
        setErr(error, errorLength, "plug-in exception: %s", e.what());
        return fail(false);
    } catch (...) {
        setErr(error, errorLength, "plug-in raised an unknown C++ exception");
        return fail(false);
    }

    std::lock_guard guard(renderer->lock);
    // Published only once the view is attached, so other users of the renderer never find a
    // half-opened editor here.
    renderer->editor = editor;
    return editor;
}

}  // namespace

// Closes directly on the editor's own thread; from any other it posts the close and blocks until
// it has run. The loop must therefore be running, and the caller must not hold the renderer's
// lock, which the close needs.
void closeEditorOnItsThread(vst3_editor* editor) {
    if (!editor) return;
    if (editor->thread == std::this_thread::get_id()) {
        closeEditorInternal(editor);
        return;
    }
    PostedClose posted{editor, {}};
    auto done = posted.done.get_future();
    editor->loop.post(editor->loop.context, &PostedClose::run, &posted);
    done.wait();
}

}  // namespace vessa::vst3

extern "C" void vst3_set_host_loop(const vst3_host_loop* loop) {
    std::lock_guard guard(gLoopMutex);
    // A loop lacking any one of its functions counts as none and clears the registration, so later
    // code can call all five without checking them.
    if (loop && loop->watch_fd && loop->add_timer && loop->remove && loop->post && loop->set_parent_size) gLoop = *loop;
    else gLoop.reset();
}

extern "C" vst3_editor* vst3_editor_open(vst3_renderer* renderer, void* parent, char* error, int errorLength) {
    // The steps write and log a text of our own; the caller's buffer is only written, at the end.
    char text[256] = {};
    vst3_editor* editor = nullptr;
    try {
        editor = openEditor(renderer, parent, text, sizeof text);
    } catch (...) {
        setErr(text, sizeof text, "plug-in raised an unknown C++ exception");
    }
    // Written only on failure, which keeps the caller's buffer untouched on success.
    if (!editor) setErr(error, errorLength, "%s", text);
    return editor;
}

// Null is ignored. The renderer must still exist, since its lock is taken first, and the handle is
// invalid once this returns.
extern "C" void vst3_editor_close(vst3_editor* editor) {
    if (!editor) return;
    {
        // Closing a renderer's editor detaches it from the renderer first, as dispose does.
        std::lock_guard guard(editor->renderer->lock);
        if (editor->renderer->editor == editor) editor->renderer->editor = nullptr;
    }
    closeEditorOnItsThread(editor);
}
