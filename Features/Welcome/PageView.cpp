/*
 * Lays out one tutorial page as a column: a PictureFrame that takes the spare height, then title
 * and description. The frame loads its SVG once and renders it afresh in each paint, scaled to the
 * card, so it stays sharp at any size. If the SVG cannot be loaded, the card is still drawn, but
 * empty, and hasPicture() returns false.
 */
#include "Features/Welcome/PageView.h"

#include "Features/Welcome/WelcomeStyle.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace vessa {

namespace {

constexpr qreal kRadius = 12;
constexpr int kPadding = 16;
constexpr int kShadowRadius = 10;
constexpr int kShadowOffset = 5;

// The picture on its rounded card. The shadow is painted here rather than by a graphics effect,
// because the page transition already puts an opacity effect on the whole page.
class PictureFrame : public QWidget {
public:
    PictureFrame(const QString& path, QWidget* parent) : QWidget(parent), renderer_(path) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // The margins for the shadow come on top of the picture's limit: 480 + 10 + 5 = 495, and
        // paintEvent takes the same 15 off again, so the card itself reaches 480.
        setMaximumHeight(PageView::kMaxPictureHeight + kShadowRadius + kShadowOffset);
        setMinimumHeight(120);
    }
    bool valid() const { return renderer_.isValid(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Leaves room for the shadow inside the widget, as painting is clipped to it: 10 at the
        // sides, 5 above and 10 below. The widest outline (step 10) grows by 5 and moves down by
        // 5, so it ends exactly 10 below the card.
        const QRectF card = QRectF(rect()).adjusted(kShadowRadius, kShadowRadius / 2.0, -kShadowRadius,
                                                    -(kShadowRadius / 2.0 + kShadowOffset));
        // A soft shadow of black at 0.1 in all, 5 down, fading over 10.
        for (int step = kShadowRadius; step > 0; step -= 2) {
            // Five outlines are laid over each other, from the widest to the narrowest. Step 10
            // adds about 0.004 and step 2 about 0.033; where all overlap they come to roughly
            // 0.09.
            const qreal alpha = 0.1 * (1.0 - qreal(step) / (kShadowRadius + 1)) / 2.5;
            QPainterPath shadow;
            shadow.addRoundedRect(card.adjusted(-step / 2.0, -step / 2.0 + kShadowOffset, step / 2.0, step / 2.0 + kShadowOffset),
                                  kRadius + step / 2.0, kRadius + step / 2.0);
            painter.fillPath(shadow, QColor::fromRgbF(0, 0, 0, alpha));
        }
        QPainterPath shape;
        shape.addRoundedRect(card, kRadius, kRadius);
        painter.fillPath(shape, palette().color(QPalette::Window));
        if (!renderer_.isValid()) return;
        painter.setClipPath(shape);
        const QRectF inner = card.adjusted(kPadding, kPadding, -kPadding, -kPadding);
        QSizeF size = renderer_.defaultSize();
        // The tighter side decides: an 800 × 600 picture in a space of 700 × 440 becomes about 587
        // × 440 and is then centred.
        size.scale(inner.size(), Qt::KeepAspectRatio);
        renderer_.render(&painter, QRectF(inner.center() - QPointF(size.width() / 2, size.height() / 2), size));
    }

private:
    QSvgRenderer renderer_;
};

} // namespace

PageView::PageView(TutorialPage page, QWidget* parent) : QWidget(parent), page_(std::move(page)) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(24);
    column->setContentsMargins(0, 0, 0, 0);
    // Reads page_, not the parameter, which has already been moved from.
    picture_ = new PictureFrame(page_.imagePath(), this);
    column->addWidget(picture_, 1);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(12);
    texts->setContentsMargins(30, 0, 30, 0);
    title_ = new QLabel(page_.title, this);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(WelcomeStyle::font(this, QStringLiteral("title")));
    title_->setAlignment(Qt::AlignCenter);
    texts->addWidget(title_);
    description_ = new LineLimitedLabel(3, this);
    description_->setFont(WelcomeStyle::font(this, QStringLiteral("body")));
    description_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    description_->setForegroundRole(QPalette::PlaceholderText); // secondary text that follows the theme
    // One height for short and long descriptions, so the picture does not change size from page to
    // page.
    description_->setFixedHeight(kDescriptionHeight);
    description_->setFullText(page_.description);
    texts->addWidget(description_);
    column->addLayout(texts);
}

// The cast holds because the constructor puts nothing but a PictureFrame into picture_; that type
// is known in this source file alone, hence the plain QWidget pointer in the class.
bool PageView::hasPicture() const { return static_cast<PictureFrame*>(picture_)->valid(); }

} // namespace vessa
