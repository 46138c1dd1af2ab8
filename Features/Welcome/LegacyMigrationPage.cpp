/*
 * Shows the import step as one LegacyMigrationState describes it. The constructor builds the
 * widgets once, and refresh() derives their texts, icons, colours and the button's enabling from
 * state_. A click runs the caller's action and changes nothing here: the new state has to come
 * back through setState(), which redraws if it differs. A palette change also ends in refresh(),
 * because the symbols are pixmaps tinted with the colours of the moment.
 */
#include "Features/Welcome/LegacyMigrationPage.h"

#include "DesignSystem/Symbols.h"
#include "Features/Welcome/WelcomeStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vessa {

namespace {

const QColor kGreen(52, 199, 89);
const QColor kRed(255, 59, 48);

// HexArgb puts the alpha first, a form Qt style sheets read: kGreen becomes "color: #ff34c759;". A
// partly transparent colour keeps its alpha this way.
QString colorRule(const QColor& color) { return QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)); }

} // namespace

LegacyMigrationPage::LegacyMigrationPage(LegacyMigrationState state, std::function<void()> migrateAction, QWidget* parent)
    : QWidget(parent), state_(std::move(state)), migrateAction_(std::move(migrateAction)) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(24);
    column->setContentsMargins(16, 16, 16, 16);
    // This spacer and its twin at the end share the spare height, which keeps the content centred
    // vertically.
    column->addSpacerItem(new QSpacerItem(0, 24, QSizePolicy::Minimum, QSizePolicy::Expanding));

    symbol_ = new QLabel(this);
    symbol_->setAlignment(Qt::AlignCenter);
    column->addWidget(symbol_, 0, Qt::AlignHCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(12);
    auto* title = new QLabel(tr("Move Your App Store Library"), this);
    title->setFont(WelcomeStyle::font(this, QStringLiteral("title")));
    title->setAlignment(Qt::AlignCenter);
    texts->addWidget(title, 0, Qt::AlignHCenter);
    auto* description = new LineLimitedLabel(3, this);
    description->setFont(WelcomeStyle::font(this, QStringLiteral("body")));
    description->setAlignment(Qt::AlignCenter);
    description->setFixedWidth(560);
    description->setForegroundRole(QPalette::PlaceholderText); // secondary text that follows the theme
    description->setFullText(tr("If you already installed the App Store version of Vessa, you can bring your library "
                                "database and compatible settings into this version."));
    texts->addWidget(description, 0, Qt::AlignHCenter);
    column->addLayout(texts);

    button_ = new QPushButton(this);
    WelcomeStyle::makeProminent(button_);
    button_->setMinimumHeight(32);
    // The busy state's label: a small indeterminate bar in the button's middle.
    busy_ = new QProgressBar(button_);
    // With minimum and maximum both 0, QProgressBar shows movement instead of a share done, as the
    // import reports no progress to this page.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedSize(64, 8);
    auto* inside = new QHBoxLayout(button_);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->addWidget(busy_, 0, Qt::AlignCenter);
    connect(button_, &QPushButton::clicked, this, [this] {
        // The state is asked again at the click, besides the button's own enabling. An empty
        // action is passed over, because calling an empty std::function throws.
        if (state_.allowsImport() && migrateAction_) migrateAction_();
    });
    column->addWidget(button_, 0, Qt::AlignHCenter);

    statusBox_ = new QWidget(this);
    // A fixed height keeps the rows above in place when the status grows from one line to two or
    // gains its icon.
    statusBox_->setFixedHeight(kStatusHeight);
    auto* status = new QHBoxLayout(statusBox_);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(6);
    status->addStretch(1);
    statusIcon_ = new QLabel(statusBox_);
    status->addWidget(statusIcon_, 0, Qt::AlignVCenter);
    statusText_ = new LineLimitedLabel(2, statusBox_);
    statusText_->setAlignment(Qt::AlignCenter);
    status->addWidget(statusText_, 0, Qt::AlignVCenter);
    status->addStretch(1);
    column->addWidget(statusBox_);

    column->addSpacerItem(new QSpacerItem(0, 24, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // The busy label must not shrink the button under the pointer: it keeps the width of its text.
    const LegacyMigrationState shown = state_;
    // A page built while an import runs would otherwise measure a button with neither text nor
    // icon. refresh() reads state_, so idle must be in place for the measurement, and the real
    // state back before the second call.
    state_ = LegacyMigrationState::idle();
    refresh();
    button_->setMinimumWidth(button_->sizeHint().width());
    state_ = shown;
    refresh();
}

void LegacyMigrationPage::setState(const LegacyMigrationState& state) {
    // Equality ignores the message except for failures, so a second failure with another text is
    // still shown.
    if (state == state_) return;
    state_ = state;
    refresh();
}

void LegacyMigrationPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) refresh();
}

void LegacyMigrationPage::refresh() {
    const qreal ratio = devicePixelRatioF();
    symbol_->setPixmap(WelcomeStyle::tintedSymbol(QStringLiteral("arrow.down.doc"), 72, WelcomeStyle::accent(this), ratio));

    using Case = LegacyMigrationState::Case;
    const bool migrating = state_.kind == Case::migrating;
    busy_->setVisible(migrating);
    if (migrating) {
        button_->setText(QString());
        button_->setIcon(QIcon());
    } else {
        button_->setText(tr("Migrate from App Store Version"));
        button_->setIcon(QIcon(WelcomeStyle::tintedSymbol(QStringLiteral("square.and.arrow.down"), 16,
                                                          palette().color(QPalette::HighlightedText), ratio)));
    }
    // Open again after notFound and failed, so the user can retry; closed while migrating and
    // after a success.
    button_->setEnabled(state_.allowsImport());

    QString text;
    QString symbol;
    // Idle, migrating and notFound keep this colour; succeeded and failed replace it. Where no
    // symbol is set (idle, migrating, failed), the icon is hidden below.
    QColor color = WelcomeStyle::secondary(this);
    switch (state_.kind) {
    case Case::idle:
        text = tr("You can skip this step if you are new to Vessa.");
        break;
    case Case::migrating:
        text = tr("Migrating...");
        break;
    case Case::succeeded:
        text = tr("Migration completed. Continue to finish setup.");
        symbol = QStringLiteral("checkmark.circle.fill");
        color = kGreen;
        break;
    case Case::notFound:
        text = tr("No App Store version data was found.");
        symbol = QStringLiteral("info.circle");
        break;
    case Case::failed:
        text = state_.message; // the error's own words, not looked up
        color = kRed;
        break;
    }
    statusText_->setStyleSheet(colorRule(color));
    // As wide as the text, up to the description's width; past that it wraps onto two lines.
    statusText_->setFixedWidth(qMin(statusText_->fontMetrics().horizontalAdvance(text) + 2, 560));
    statusText_->setFullText(text);
    statusIcon_->setVisible(!symbol.isEmpty());
    if (!symbol.isEmpty()) statusIcon_->setPixmap(WelcomeStyle::tintedSymbol(symbol, 16, color, ratio));
    // A pixmap cannot tell which symbol it shows, so the name is kept beside it; it is empty while
    // the icon is hidden.
    statusIcon_->setProperty("symbol", symbol);
}

} // namespace vessa
