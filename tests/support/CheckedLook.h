// How far a toggle button's painting is from the palette's highlight, checked and unchecked, under
// the app's dark and light palettes: a checked state that cannot be told from an unchecked one
// shows as two equal distances.
#pragma once

#include "App/VessaApp.h"
#include "tests/support/ImageDifference.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <utility>
#include <vector>

namespace vessa::test {

struct Theme {
    const char* name;
    QPalette palette;
};

inline std::vector<Theme> bothThemes() {
    return {{"dark", VessaApp::darkPalette()}, {"light", VessaApp::lightPalette()}};
}

// Sets the application palette for a scope, as a theme change does, and puts the old one back.
class ScopedAppPalette {
public:
    explicit ScopedAppPalette(const QPalette& palette) : old_(QApplication::palette()) {
        QApplication::setPalette(palette);
        QCoreApplication::processEvents();
    }
    ~ScopedAppPalette() { QApplication::setPalette(old_); }

private:
    QPalette old_;
};

// The mean distance from the highlight of the button's own picture.
inline double distanceFromHighlight(QAbstractButton* button) {
    QCoreApplication::processEvents();
    return meanDistanceTo(button->grab().toImage(), button->palette().color(QPalette::Highlight));
}

// {unchecked, checked} distances of one button, left as it was found.
inline std::pair<double, double> checkedLook(QAbstractButton* button) {
    const bool was = button->isChecked();
    button->setChecked(false);
    const double off = distanceFromHighlight(button);
    button->setChecked(true);
    const double on = distanceFromHighlight(button);
    button->setChecked(was);
    return {off, on};
}

// A checked button must stand this much nearer the highlight, on the mean, than an unchecked one.
inline constexpr double kAccentMargin = 30;

} // namespace vessa::test
