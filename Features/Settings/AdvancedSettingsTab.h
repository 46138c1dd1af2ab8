// The Advanced tab: minimum search score, indexer batch size, the local API server switch and
// port, the API documentation link and the clip folder row. The switch restarts the server
// through its serial stop and start; quick toggles end in the state of the last one.
#pragma once

#include <QFuture>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;

namespace vessa {

class ClipDirectorySetting;
class Settings;

class AdvancedSettingsTab : public QWidget {
    Q_OBJECT
public:
    // What the switch drives: the local API server's stop and start.
    struct ServerControl {
        std::function<QFuture<void>()> stop;
        std::function<QFuture<void>(int port)> start;
    };

    AdvancedSettingsTab(Settings& settings, ServerControl server, const QString& siteBase, QWidget* parent = nullptr);

    // The port rule: 1025 to 65534, written as optional sign and digits only.
    static std::optional<int> parsePort(const QString& text);

    // Finishes when the server follows the switch's latest value.
    QFuture<void> serverSettled() const { return settled_; }

    QSlider* scoreSlider() const { return score_; }
    QLabel* scoreLabel() const { return scoreLabel_; }
    QSpinBox* batchSize() const { return batch_; }
    QCheckBox* serverSwitch() const { return server_; }
    QLineEdit* portField() const { return port_; }
    ClipDirectorySetting* clipRow() const { return clipRow_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void portEdited(const QString& text);
    void serverToggled(bool on);
    void runTransition();

    Settings& settings_;
    ServerControl control_;
    QSlider* score_;
    QLabel* scoreLabel_;
    QSpinBox* batch_;
    QCheckBox* server_;
    QLineEdit* port_;
    ClipDirectorySetting* clipRow_;
    bool transitionRunning_ = false;
    bool transitionAgain_ = false;
    QFuture<void> settled_;
    std::shared_ptr<void> settledPromise_;
};

} // namespace vessa
