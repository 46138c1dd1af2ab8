#include "DesignSystem/BreadcrumbsView.h"

#include "DesignSystem/Symbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>

namespace vessa {

namespace {

// A crumb: its title in the secondary text colour, on nothing. Painted from the palette rather
// than styled: a style sheet per crumb was polished and laid out by the style-sheet style at every
// show and every trail change. The title is drawn as it is, so an "&" in a folder name shows
// instead of being taken for a mnemonic.
class CrumbButton : public QToolButton {
public:
    using QToolButton::QToolButton;

    // The title and, when the caller measured it already in this font, its size (layouts ask
    // for the size hint many times a pass, and each measurement shapes the text).
    void setTitle(const QString& title, QSize measured = {}) {
        setText(title);
        textSize_ = measured;
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics = fontMetrics();
        if (!textSize_.isValid()) textSize_ = metrics.size(0, text());
        // The room a tool button gives its text: a space's width on each side and 3 pixels more
        // each way, then the padding.
        const int text = textSize_.width() + 2 * metrics.horizontalAdvance(QLatin1Char(' '));
        return QSize(text + kButtonExtra + 2 * kPaddingX, metrics.height() + kButtonExtra + 2 * kPaddingY);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) textSize_ = {};
        QToolButton::changeEvent(event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(rect().adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY), Qt::AlignCenter, text());
    }

private:
    static constexpr int kPaddingX = 2, kPaddingY = 1, kButtonExtra = 3;
    mutable QSize textSize_;
};

} // namespace

BreadcrumbsView::BreadcrumbsView(QWidget* parent) : QScrollArea(parent), row_(new QWidget), layout_(new QHBoxLayout(row_)) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    row_->setAutoFillBackground(false);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(4);
    layout_->addStretch(1);
    setWidget(row_);
}

QSize BreadcrumbsView::sizeHint() const {
    const QSize inner = row_->sizeHint();
    return QSize(inner.width(), inner.height());
}

void BreadcrumbsView::setItems(const QList<BreadcrumbItem>& items) {
    if (items == items_ && buttons_.size() == items.size()) return;
    items_ = items;
    rebuild();
}

void BreadcrumbsView::setOnNavigate(std::function<void(const SidebarNavigation&)> onNavigate) {
    onNavigate_ = std::move(onNavigate);
    rebuild();
}

bool BreadcrumbsView::isClickable(int index) const {
    return index >= 0 && index < items_.size() && items_[index].navigation.has_value() && bool(onNavigate_);
}

void BreadcrumbsView::rebuild() {
    for (auto* button : buttons_) delete button;
    for (auto* chevron : chevrons_) delete chevron;
    buttons_.clear();
    chevrons_.clear();

    int at = 0;
    for (int i = 0; i < items_.size(); ++i) {
        auto* button = new CrumbButton(row_);
        // A long folder name is elided in the middle (its ends tell folders apart) and shown whole
        // as the tooltip, so one crumb can never push the others out of the bar.
        // A title that fits is measured once, for both the decision and the button's size.
        const QFontMetrics metrics = button->fontMetrics();
        const QString& title = items_[i].title;
        const QSize natural = metrics.size(0, title);
        if (natural.width() <= kMaxCrumbWidth) {
            button->setTitle(title, natural);
        } else {
            const QString shown = metrics.elidedText(title, Qt::ElideMiddle, kMaxCrumbWidth);
            button->setTitle(shown);
            if (shown != title) button->setToolTip(title);
        }
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        if (isClickable(i)) {
            button->setCursor(Qt::PointingHandCursor);
            const SidebarNavigation target = *items_[i].navigation;
            connect(button, &QToolButton::clicked, this, [this, target] {
                if (onNavigate_) onNavigate_(target);
            });
        }
        layout_->insertWidget(at++, button, 0, Qt::AlignVCenter);
        buttons_.append(button);

        if (i + 1 < items_.size()) {
            auto* chevron = new QLabel(row_);
            chevron->setAccessibleName(QStringLiteral("›"));
            layout_->insertWidget(at++, chevron, 0, Qt::AlignVCenter);
            chevrons_.append(chevron);
        }
    }
    recolour();
    updateGeometry();
}

void BreadcrumbsView::recolour() {
    // A single crumb (every start's "All Files") has no chevron to draw.
    if (chevrons_.isEmpty()) return;
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    // Tinted like secondary text at 40 %: the chevrons separate, they do not compete.
    QColor faint = secondary;
    faint.setAlphaF(0.4f);
    const int chevronSize = fontMetrics().height() * 3 / 4;
    const QPixmap pixmap = Symbols::icon(QStringLiteral("chevron.right")).pixmap(QSize(chevronSize, chevronSize), devicePixelRatioF());
    for (auto* chevron : chevrons_) {
        if (pixmap.isNull())
            chevron->setText(QStringLiteral("›"));
        else
            chevron->setPixmap(Symbols::tinted(pixmap, faint));
    }
}

void BreadcrumbsView::changeEvent(QEvent* event) {
    QScrollArea::changeEvent(event);
    // The chevrons' images are tinted when they are made: a theme change tints them again.
    if (event->type() == QEvent::PaletteChange) recolour();
}

} // namespace vessa
