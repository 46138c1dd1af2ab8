/*
 * Builds the About page once, in the constructor: app icon, name and version label on top, and a
 * bordered box of clickable rows below. current() packs the build's macros into a BuildInfo, from
 * which the constructor makes the link addresses. Links whose address passes the URL check get a
 * row, and the update row comes last. Each title shown is also added to rows_, so rowTitles()
 * mirrors the box.
 */
#include "Features/Settings/AboutTab.h"

#include "DesignSystem/Symbols.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#if !defined(VESSA_VERSION) || !defined(VESSA_BUILD_NUMBER)
#error "The build defines the version and build number"
#endif
#ifndef VESSA_SITE_URL
#define VESSA_SITE_URL ""
#endif
#ifndef VESSA_SUPPORT_EMAIL
#define VESSA_SUPPORT_EMAIL ""
#endif

namespace vessa {

namespace {

// One row of the box: symbol, title, and the trailing arrow; the whole row is the button.
QPushButton* row(const QString& title, const QString& symbol, bool link, QWidget* parent) {
    // The row's content is a layout of labels inside a button without text. Plain labels ignore
    // mouse presses, so a click on the title reaches the button.
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 12px 16px; border: none; }"
                                         "QPushButton:hover { background: rgba(128, 128, 128, 26); }"));
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(12);
    auto* icon = new QLabel(button);
    Symbols::showOn(icon, symbol, 16);
    icon->setFixedWidth(24);
    layout->addWidget(icon);
    layout->addWidget(new QLabel(title, button));
    layout->addStretch(1);
    auto* arrow = new QLabel(button);
    Symbols::showOn(arrow, link ? QStringLiteral("arrow.up.right") : QStringLiteral("arrow.clockwise"), 12);
    layout->addWidget(arrow);
    // QPushButton works out its size hint from its own text and icon, not from the layout inside
    // it, so without this minimum the labels could be squeezed.
    button->setMinimumHeight(40);
    return button;
}

} // namespace

AboutTab::BuildInfo AboutTab::BuildInfo::current() {
    // QStringLiteral needs a string literal, so the build has to pass each macro with its quotes.
    // The values fill BuildInfo by position, and two swapped ones would still compile.
    return {QStringLiteral(VESSA_VERSION), QStringLiteral(VESSA_BUILD_NUMBER), QStringLiteral(VESSA_SITE_URL),
            QStringLiteral(VESSA_SUPPORT_EMAIL)};
}

AboutTab::AboutTab(BuildInfo info, std::function<void()> checkForUpdates, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(30);
    column->setContentsMargins(20, 40, 20, 20);
    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(QApplication::windowIcon().pixmap(90, 90));
    icon->setAlignment(Qt::AlignCenter);
    header->addWidget(icon);
    auto* name = new QLabel(QStringLiteral("Vessa"), this);
    QFont title = name->font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.6);
    name->setFont(title);
    name->setAlignment(Qt::AlignCenter);
    header->addWidget(name);
    // Both values go in with one arg() call, so a "%2" inside the version is not taken for the
    // next placeholder. Version 1.4 and build 27 give "Version 1.4 (27)".
    version_ = new QLabel(QStringLiteral("Version %1 (%2)").arg(info.version, info.build), this);
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    version_->setAlignment(Qt::AlignCenter);
    version_->setForegroundRole(QPalette::PlaceholderText); // secondary text that follows the theme
    header->addWidget(version_);
    column->addLayout(header);

    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("aboutBox"));
    box->setMaximumWidth(500);
    box->setStyleSheet(QStringLiteral("#aboutBox { background: palette(base); border: 0.5px solid palette(mid); border-radius: 10px; }"));
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    auto addDivider = [&] {
        auto* line = new QFrame(box);
        line->setFrameShape(QFrame::HLine);
        line->setContentsMargins(40, 0, 0, 0);
        rows->addWidget(line);
    };
    struct Link { QString title, symbol, url; };
    const QString site = info.siteBase;
    // Without a support address the contact link is left empty rather than a bare "mailto:", whose
    // scheme alone would pass the check below.
    const std::vector<Link> links{{QStringLiteral("Tutorial"), QStringLiteral("book"), site + QStringLiteral("/tutorials")},
                                  {QStringLiteral("Contact Us"), QStringLiteral("envelope"),
                                   info.supportEmail.isEmpty() ? QString() : QStringLiteral("mailto:") + info.supportEmail},
                                  {QStringLiteral("Privacy Policy"), QStringLiteral("hand.raised"), site + QStringLiteral("/privacy")},
                                  {QStringLiteral("Terms of Use"), QStringLiteral("doc.text"), site + QStringLiteral("/terms")}};
    for (const auto& link : links) {
        const QUrl url(link.url, QUrl::StrictMode);
        // A link needs a scheme, and a host unless it is mailto. With a blank site base the
        // address would be "/tutorials", which parses as a relative URL but has no scheme, so the
        // row is left out.
        const bool valid = url.isValid() && !url.scheme().isEmpty() && (url.scheme() == u"mailto" || !url.host().isEmpty());
        // An address that is no URL takes no space; its divider stays.
        if (valid) {
            auto* button = row(link.title, link.symbol, true, box);
            connect(button, &QPushButton::clicked, this, [url] { QDesktopServices::openUrl(url); });
            rows->addWidget(button);
            rows_ << link.title;
        }
        addDivider();
    }
    auto* update = row(QStringLiteral("Check for Updates..."), QStringLiteral("arrow.triangle.2.circlepath"), false, box);
    // The callback is copied into the connection; with an empty one the row is still shown, but a
    // click does nothing.
    connect(update, &QPushButton::clicked, this, [checkForUpdates] {
        if (checkForUpdates) checkForUpdates();
    });
    rows->addWidget(update);
    rows_ << QStringLiteral("Check for Updates...");
    column->addWidget(box, 0, Qt::AlignHCenter);
    box->setMinimumWidth(440);
    column->addStretch(1);
}

QStringList AboutTab::rowTitles() const { return rows_; }

} // namespace vessa
