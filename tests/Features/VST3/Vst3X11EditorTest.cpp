// ZamDelay's own editor on a real X display (Xvfb under scripts/test): it embeds into an Xlib
// window of ours, through a poll loop that also serves the plug-in's descriptors and timers.
#include "Features/VST3/Host/VST3Host.h"
#include "tests/Features/VST3/TestLoop.h"

#include <gtest/gtest.h>
// After gtest: Xlib's None and Bool macros would break its headers.
#include <X11/Xlib.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

// Opens a real plug-in's editor inside a plain Xlib window and checks that it embeds, reports its
// size and cleans up after itself. The class id comes from a scan, the renderer is created from it
// and the editor is opened on the renderer. TestLoop stands in for the app's event loop: it
// records size requests and counts what is registered with it, and the editor makes progress only
// while it runs. Teardown goes in the reverse order of setup.
const std::string kBundle = "/usr/lib/vst3/ZamDelay.vst3";

std::string zamDelayClassId() {
    std::string id;
    const char* path = "/usr/lib/vst3";
    // The callback is a plain function pointer and cannot capture, so the result string travels
    // through the context pointer. It stays empty when no class has the name.
    vst3_scan(&path, 1,
              [](void* ctx, const char*, const char* cid, const char* name, const char*, const char*) {
                  if (std::string(name) == "ZamDelay") *static_cast<std::string*>(ctx) = cid;
              },
              &id);
    return id;
}

}  // namespace

TEST(Vst3X11Editor, ZamDelayAttachesToAnXlibWindow) {
    if (!std::filesystem::exists(kBundle)) GTEST_SKIP() << "zam-plugins is not installed";
    Display* display = XOpenDisplay(nullptr);
    if (!display) GTEST_SKIP() << "no X display";
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 760, 540, 0, 0, 0);
    XMapWindow(display, window);
    // Waits until the X server has handled the create and map requests, so the window exists
    // before its id is handed on.
    XSync(display, False);

    TestLoop loop;
    const auto api = loop.api();
    // Installed before the renderer and editor exist, so whatever they register goes to this loop.
    vst3_set_host_loop(&api);
    char error[256] = {};
    vst3_renderer* renderer = vst3_renderer_create(kBundle.c_str(), zamDelayClassId().c_str(), 2, error, sizeof error, 48000);
    ASSERT_NE(renderer, nullptr) << error;
    // An X window is a number, not an address; the id itself is carried in the pointer.
    void* parent = reinterpret_cast<void*>(static_cast<uintptr_t>(window));
    vst3_editor* editor = vst3_editor_open(renderer, parent, error, sizeof error);
    ASSERT_NE(editor, nullptr) << error;
    loop.runFor(std::chrono::milliseconds(300));

    ASSERT_FALSE(loop.sizes.empty());
    EXPECT_EQ(loop.sizes.back().parent, parent);
    // The host window is 760 by 540, so this size cannot have been copied from it.
    EXPECT_EQ(loop.sizes.back().width, 418);
    EXPECT_EQ(loop.sizes.back().height, 290);
    EXPECT_GT(loop.registered(), 0u);

    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // An embedded editor shows up as a child of our window.
    ASSERT_TRUE(XQueryTree(display, window, &root, &up, &children, &count));
    ASSERT_GT(count, 0u);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, children[0], &attributes);
    EXPECT_NE(attributes.map_state, IsUnmapped);
    XFree(children);

    vst3_editor_close(editor);
    // Gives the loop time to deal with anything left over from the close before the count must be
    // zero.
    loop.runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(loop.registered(), 0u);
    vst3_renderer_dispose(renderer);
    // The loop is withdrawn only after the editor and renderer are gone, and before the local api
    // object goes out of scope.
    vst3_set_host_loop(nullptr);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
}
