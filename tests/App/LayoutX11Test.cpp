// The main window's layout across starts of the real program under openbox: the sidebar divider
// dragged with XTest and the window resized through the window manager are what the next start
// shows, and starts without any drag change nothing, neither the window's size and place nor the
// split fractions (each start once narrowed the sidebar until it sat at its bound).
#include "Extensions/SettingsKeys.h"

#include "tests/App/AppX11Fixture.h"

#include <X11/Xatom.h>

#include <cmath>

namespace {

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

struct Fractions {
    double sidebar = 0, listColumn = 0, listRow = 0;
};

class LayoutX11 : public vessa::test::AppOnX11 {
protected:
    // The app's active top-level window (its main window).
    Window mainWindow() {
        Display* d = input.display();
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        Window found = 0;
        if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), 0, 1, False, XA_WINDOW,
                               &type, &format, &count, &remaining, &data) == Success &&
            count == 1)
            found = *reinterpret_cast<Window*>(data);
        if (data) XFree(data);
        return found;
    }
    // Where the window's client area is on the screen, and its size.
    Geometry geometryOf(Window w) {
        Display* d = input.display();
        XWindowAttributes attributes{};
        XGetWindowAttributes(d, w, &attributes);
        Geometry g;
        Window child = 0;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &g.x, &g.y, &child);
        g.width = attributes.width;
        g.height = attributes.height;
        return g;
    }
    Fractions storedFractions() {
        vessa::Settings settings(settingsPath());
        Fractions f;
        f.sidebar = settings.doubleValue(vessa::SettingsKeys::layoutSidebarFraction.name).value_or(-1);
        f.listColumn = settings.doubleValue(vessa::SettingsKeys::layoutListColumnFraction.name).value_or(-1);
        f.listRow = settings.doubleValue(vessa::SettingsKeys::layoutListRowFraction.name).value_or(-1);
        return f;
    }

    void launch() {
        start();
        ASSERT_TRUE(waitUntilActive()) << app.readAll().toStdString();
        window = mainWindow();
        ASSERT_NE(window, 0u);
        // The window manager has placed it and the app has laid it out.
        settle(500);
    }
    void quit() {
        input.chord({XK_Control_L}, XK_q);
        ASSERT_TRUE(app.waitForFinished(60'000)) << "no exit after Ctrl+Q: " << app.readAll().toStdString();
        ASSERT_EQ(app.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(app.exitCode(), 0);
    }
    // Presses on the point `x` of the client area (halfway down) and drags by `dx`, in steps.
    void dragDivider(const Geometry& g, int x, int dx) {
        const int y = g.y + g.height / 2;
        input.moveTo(g.x + x, y);
        settle(100);
        input.button(true);
        settle(100);
        for (int step = 1; step <= 6; ++step) {
            input.moveTo(g.x + x + dx * step / 6, y);
            settle(50);
        }
        input.button(false);
        settle(300);
    }

    Window window = 0;
};

// The sidebar divider's middle, `sidebarWidth` pixels from the window's left edge.
int dividerCentre(double sidebarWidth) { return int(std::lround(sidebarWidth)) + 10 / 2; }

} // namespace

TEST_F(LayoutX11, ADragAndAResizeAreKeptExactlyOverThreeRestarts) {
    // First start, on a fresh home: the default window and sidebar share.
    launch();
    if (HasFatalFailure()) return;
    const Geometry first = geometryOf(window);
    ASSERT_EQ(first.width, 1200);
    ASSERT_EQ(first.height, 800);
    const double startSidebar = 0.2 * (first.width - 10);
    dragDivider(first, dividerCentre(startSidebar), 60);

    // A resize through the window manager keeps the sidebar's width.
    XResizeWindow(input.display(), window, 1400, 900);
    XSync(input.display(), False);
    ASSERT_TRUE(vessa::test::waitFor([&] { return geometryOf(window).width == 1400 && geometryOf(window).height == 900; },
                                     30'000));
    settle(500);
    const Geometry quitAt = geometryOf(window);
    quit();
    if (HasFatalFailure()) return;
    const Fractions kept = storedFractions();
    const double sidebar = startSidebar + 60;
    EXPECT_NEAR(kept.sidebar * (quitAt.width - 10), sidebar, 1.0) << kept.sidebar;
    ASSERT_GT(kept.listColumn, 0.0);
    ASSERT_GT(kept.listRow, 0.0);

    for (int run = 2; run <= 4; ++run) {
        SCOPED_TRACE(testing::Message() << "start " << run);
        launch();
        if (HasFatalFailure()) return;
        const Geometry now = geometryOf(window);
        EXPECT_NEAR(now.width, quitAt.width, 1);
        EXPECT_NEAR(now.height, quitAt.height, 1);
        EXPECT_NEAR(now.x, quitAt.x, 1);
        EXPECT_NEAR(now.y, quitAt.y, 1);
        if (run == 4) {
            // The divider is where it was left: a press on it there moves it.
            dragDivider(now, dividerCentre(sidebar), -30);
        }
        quit();
        if (HasFatalFailure()) return;
        const Fractions stored = storedFractions();
        const double length = now.width - 10;
        const double expectedSidebar = run == 4 ? sidebar - 30 : sidebar;
        EXPECT_NEAR(stored.sidebar * length, expectedSidebar, 1.0) << stored.sidebar;
        // Without a drag of their own the other splits stay as they were, to the pixel (the list
        // column's share follows the sidebar's drag: the inspector keeps its width).
        if (run < 4) {
            EXPECT_NEAR(stored.listColumn * length, kept.listColumn * length, 1.0) << stored.listColumn;
        }
        EXPECT_NEAR(stored.listRow * now.height, kept.listRow * now.height, 1.0) << stored.listRow;
    }
}
