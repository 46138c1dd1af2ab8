// These tests need the real X server: with a display and no platform asked for, pick xcb before
// the test main would choose offscreen, so a plain `xvfb-run -a ctest -L x11` runs them as meant.
#include <QByteArray>
#include <QtGlobal>

namespace {
const bool pickXcb = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", QByteArray("xcb"));
    return true;
}();
} // namespace
