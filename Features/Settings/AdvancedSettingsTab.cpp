/*
 * Binds the controls of the Advanced page to the settings store in both directions and drives the
 * local server from its checkbox. refresh() copies stored values into the controls with their
 * signals blocked, while the handlers write user changes back. The port field goes its own way: it
 * is filled at construction and on each show, and portEdited() stores text that parsePort()
 * accepts. A toggle goes through serverToggled() to runTransition(), which stops the server,
 * starts it if wanted, and repeats if toggles arrived meanwhile.
 */
#include "Features/Settings/AdvancedSettingsTab.h"

#include "Extensions/Settings.h"
#include "Features/Settings/ClipDirectorySetting.h"
#include "Features/Settings/SettingsGrid.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QUrl>

#include <cmath>

namespace vessa {

namespace {
QFuture<void> ready() { return QtFuture::makeReadyFuture(); }
}

std::optional<int> AdvancedSettingsTab::parsePort(const QString& text) {
    // toLongLong() would skip leading spaces, so the pattern turns " 8080" away first. "+8080"
    // gives 8080, while "-5" matches here and fails the range check.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10); // false on 64-bit overflow
    if (!ok || value < 1025 || value > 65534) return std::nullopt;
    return int(value);
}

AdvancedSettingsTab::AdvancedSettingsTab(Settings& settings, ServerControl server, const QString& siteBase, QWidget* parent)
    : QWidget(parent), settings_(settings), control_(std::move(server)), settled_(ready()) {
    auto* grid = SettingsGrid::make(this);
    SettingsGrid::addSpanning(grid, SettingsGrid::heading(QStringLiteral("Search")));
    score_ = new QSlider(Qt::Horizontal, this);
    score_->setRange(0, 100);
    score_->setSingleStep(1);
    score_->setFixedWidth(200);
    scoreLabel_ = SettingsGrid::addRow(grid, QString(), score_);
    SettingsGrid::addSpanning(grid, SettingsGrid::divider());
    SettingsGrid::addSpanning(grid, SettingsGrid::heading(QStringLiteral("Indexing")));
    batch_ = new QSpinBox(this);
    batch_->setRange(1, 64);
    batch_->setFixedWidth(120);
    SettingsGrid::addRow(grid, QStringLiteral("Batch Size"), batch_);
    SettingsGrid::addCaption(grid, QStringLiteral(
        "Controls how many audio chunks are indexed at once. Changes apply to the next indexing run."));
    SettingsGrid::addSpanning(grid, SettingsGrid::divider());
    SettingsGrid::addSpanning(grid, SettingsGrid::heading(QStringLiteral("API & Automation")));
    server_ = new QCheckBox(this);
    SettingsGrid::addRow(grid, QStringLiteral("Start Local Server"), server_);
    port_ = new QLineEdit(this);
    port_->setFixedWidth(100);
    SettingsGrid::addRow(grid, QStringLiteral("Port"), port_);
    const QUrl docs(siteBase + QStringLiteral("/tutorials/local-api"), QUrl::StrictMode);
    if (docs.isValid() && !docs.host().isEmpty()) {
        auto* link = new QLabel(QStringLiteral("<a href=\"%1\">API Documentation</a>").arg(docs.toString().toHtmlEscaped()), this);
        link->setOpenExternalLinks(true);
        SettingsGrid::addSpanning(grid, link);
    }
    SettingsGrid::addSpanning(grid, SettingsGrid::divider());
    SettingsGrid::addSpanning(grid, SettingsGrid::heading(QStringLiteral("Clip Export Folder")));
    clipRow_ = new ClipDirectorySetting(settings_, this);
    clipRow_->setMinimumWidth(480);
    SettingsGrid::addSpanning(grid, clipRow_);
    SettingsGrid::addCaption(grid, QStringLiteral("Exported audio clips will be stored here."));
    SettingsGrid::finish(grid);

    refresh();
    port_->setText(QString::number(settings_.get(SettingsKeys::apiServerPort)));
    // Only a move of the slider writes the score, so a stored value out of range survives a look.
    connect(score_, &QSlider::valueChanged, this, [this](int value) { settings_.set(SettingsKeys::minSearchScore, double(value)); });
    connect(batch_, &QSpinBox::valueChanged, this, [this](int value) { settings_.set(SettingsKeys::audioIndexerBatchSize, value); });
    connect(server_, &QCheckBox::toggled, this, &AdvancedSettingsTab::serverToggled);
    // textEdited fires for typing but not for setText(), so refilling the field is not taken for
    // an edit.
    connect(port_, &QLineEdit::textEdited, this, &AdvancedSettingsTab::portEdited);
    connect(&settings_, &Settings::valueChanged, this, [this](const QString& key) {
        if (key == SettingsKeys::minSearchScore.name || key == SettingsKeys::audioIndexerBatchSize.name ||
            key == SettingsKeys::isAPIServerEnabled.name) refresh();
    });
}

void AdvancedSettingsTab::showEvent(QShowEvent* event) {
    // Text typed but never accepted is gone when the tab comes back.
    port_->setText(QString::number(settings_.get(SettingsKeys::apiServerPort)));
    QWidget::showEvent(event);
}

void AdvancedSettingsTab::refresh() {
    // Without the blockers a clamped value would be written back: a stored score of 250 shows as
    // 100, and valueChanged would then save 100 over it.
    const QSignalBlocker a(score_), b(batch_), c(server_);
    // A score carried over from the store edition may be stored as an integer.
    const Setting<double>& score = SettingsKeys::minSearchScore;
    const double stored = settings_.find(score).value_or(double(settings_.intValue(score.name).value_or(qint64(score.defaultValue))));
    // NaN passes through clamp unchanged, and converting it to int is undefined, so a non-finite
    // score falls back to the default. A stored 72.9 shows as 72.
    const double shown = std::isfinite(stored) ? std::clamp(stored, 0.0, 100.0) : score.defaultValue;
    score_->setValue(int(shown));
    scoreLabel_->setText(QStringLiteral("Min Score %1").arg(qlonglong(shown)));
    batch_->setValue(int(settings_.get(SettingsKeys::audioIndexerBatchSize)));
    const bool on = settings_.get(SettingsKeys::isAPIServerEnabled);
    server_->setChecked(on);
    port_->setEnabled(!on);
}

void AdvancedSettingsTab::portEdited(const QString& text) {
    // Runs on every edit, so a number is judged while half typed: entering 12345 ignores 1, 12 and
    // 123, stores 1234 and then 12345.
    const auto port = parsePort(text);
    if (!port || *port == settings_.get(SettingsKeys::apiServerPort)) return;
    settings_.set(SettingsKeys::apiServerPort, *port);
}

void AdvancedSettingsTab::serverToggled(bool on) {
    // Stored before anything else because runTransition() reads the wanted state from the
    // settings, not from an argument.
    settings_.set(SettingsKeys::isAPIServerEnabled, on);
    port_->setEnabled(!on);
    if (!control_.stop || !control_.start) return;
    if (transitionRunning_) {
        // The running transition looks at the switch again when it ends.
        transitionAgain_ = true;
        return;
    }
    // One promise covers a whole burst of toggles: later ones return above, so serverSettled()
    // finishes only after the last pass.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    settled_ = promise->future();
    settledPromise_ = promise;
    runTransition();
}

void AdvancedSettingsTab::runTransition() {
    transitionRunning_ = true;
    // Cleared before the settings are read, so that a toggle from here on asks for another pass.
    transitionAgain_ = false;
    const bool enabled = settings_.get(SettingsKeys::isAPIServerEnabled);
    const int port = int(settings_.get(SettingsKeys::apiServerPort));
    // The stop comes first even when switching on, so the start that follows uses the port read
    // above. unwrap() flattens the future returned by the start step, so the last step waits for
    // the start to finish and not just for the call.
    control_.stop()
        .then(this, [this, enabled, port] { return enabled ? control_.start(port) : ready(); })
        .unwrap()
        .then(this, [this] {
            // Switching off, on and off again during one pass costs a single extra pass, which
            // reads the final state.
            if (transitionAgain_) {
                runTransition();
                return;
            }
            transitionRunning_ = false;
            if (auto promise = std::static_pointer_cast<QPromise<void>>(settledPromise_)) promise->finish();
            settledPromise_.reset();
        });
}

} // namespace vessa
