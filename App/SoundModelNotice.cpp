/*
 * Lays out an icon, a wrapping text and a dismiss button in a row, and decides when that row is
 * visible. Construction and every later activation of the application go through refresh, which
 * asks the callback again and combines its answer with the dismissed flag. Nothing here clears
 * that flag, so a dismissed strip stays hidden even if the model is still missing.
 */
#include "App/SoundModelNotice.h"

#include "DesignSystem/Symbols.h"
#include "Services/Preprocess/AppModelFiles.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace vessa {

SoundModelNotice::SoundModelNotice(std::function<bool()> isInstalled, QWidget* parent)
    : QWidget(parent), isInstalled_(std::move(isInstalled)) {
    setObjectName(QStringLiteral("SOUND_MODEL_NOTICE"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(8);
    auto* icon = new QLabel(this);
    Symbols::showOn(icon, QStringLiteral("info.circle"), 16);
    row->addWidget(icon, 0, Qt::AlignTop);
    message_ = new QLabel(soundModelNotInstalledMessage(), this);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse); // the folder can be copied
    row->addWidget(message_, 1);
    dismiss_ = new QToolButton(this);
    dismiss_->setIcon(Symbols::icon(QStringLiteral("xmark")));
    dismiss_->setAutoRaise(true);
    dismiss_->setToolTip(tr("Dismiss"));
    dismiss_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(dismiss_, 0, Qt::AlignTop);
    connect(dismiss_, &QToolButton::clicked, this, [this] {
        dismissed_ = true;
        hide();
    });
    // Passing this as the context object ends the connection when the strip is destroyed, so the
    // lambda cannot run on a dead widget.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) refresh();
    });
    refresh();
}

void SoundModelNotice::refresh() {
    // An empty callback counts as a missing model; testing it first avoids the exception that
    // calling an empty std::function throws.
    const bool missing = !isInstalled_ || !isInstalled_();
    if (missing) message_->setText(soundModelNotInstalledMessage());
    setVisible(missing && !dismissed_);
}

void SoundModelNotice::paintEvent(QPaintEvent*) {
    // The highlight faintly behind the text, in a rounded box: seen, without shouting.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Highlight);
    fill.setAlphaF(0.14f);
    QColor edge = palette().color(QPalette::Highlight);
    edge.setAlphaF(0.45f);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(fill);
    // The half-pixel inset keeps the 1-pixel pen inside the widget: a width of 100 is outlined
    // from 0.5 to 99.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

} // namespace vessa
