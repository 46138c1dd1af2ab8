// Shared by the editor window tests: a presenter that records alerts instead of showing them, and
// the fixture bundle's effects.
#pragma once

#include "Features/VST3/VST3Effect.h"
#include "Services/Helper/SystemAlert.h"
#include "tests/Features/VST3/fixtures/HostTestFxClasses.h"

#include <QApplication>
#include <QList>
#include <QWidget>

#include <memory>

namespace vst3app {

// Gives the editor window tests alerts they can read back, effects that point into the fixture
// bundle, and a count of visible windows. recordAlerts() installs a presenter and also returns it,
// so a test can open an editor and then inspect the list. The presenter stays installed until
// another one or null is set.
class RecordingPresenter : public vessa::AlertPresenter {
public:
    void present(const vessa::AlertRequest& request) override { alerts << request; }
    int confirm(const vessa::ConfirmationRequest&) override { return 0; }
    QList<vessa::AlertRequest> alerts;
};

inline std::shared_ptr<RecordingPresenter> recordAlerts() {
    auto presenter = std::make_shared<RecordingPresenter>();
    vessa::setAlertPresenter(presenter);
    return presenter;
}

inline vessa::VST3Effect fixtureEffect(int index, const QString& name = QStringLiteral("Fixture"),
                                       const QString& vendor = QString()) {
    const QString bundle = QStringLiteral(VST3_FIXTURES "/host/HostTestFx.vst3");
    const QString classID = QString::fromStdString(hosttest::classIdText(index));
    // The first field joins bundle and class ID with a bar, which keeps classes of the same bundle
    // apart.
    return vessa::VST3Effect{bundle + '|' + classID, classID, name, vendor, bundle, QString()};
}

inline int visibleTopLevels() {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) ++count;
    return count;
}

} // namespace vst3app
