// The pills in front of the search text: the target (TargetPillView), each UCS token
// (UCSTokenView), the source of a similar-audio search (AudioSearchPillView) and the default tag
// chip. Each is a stateless painted row (symbol, label, "xmark"); a click anywhere on it runs its
// removal action, and the cursor over it is the pointing hand. The header builds them from the
// criteria at every change.
#pragma once

#include "DataModels/AudioTag.h"
#include "DesignSystem/PillPainter.h"
#include "Services/Metadata/UCSToken.h"
#include "Services/Search/SearchTypes.h"

#include "Features/SearchBar/ClickableWidget.h"

#include <functional>
#include <optional>

namespace vessa {

class QueryPillView : public ClickableWidget {
    Q_OBJECT
public:
    QueryPillView(PillRow row, std::function<void()> onClick, QWidget* parent = nullptr);

    // Drawn at this scale about the centre; the layout size stays the full size.
    void setPaintScale(qreal scale);
    qreal paintScale() const { return scale_; }
    // What the pill reads (its label text).
    QString labelText() const { return labelText_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void onClicked() override;

    PillRow row_;
    QString labelText_;

private:
    std::function<void()> onClick_;
    qreal scale_ = 1;
};

class TargetPillView : public QueryPillView {
    Q_OBJECT
public:
    TargetPillView(SearchTarget target, std::function<void()> onRemove, QWidget* parent = nullptr);
};

class UCSTokenView : public QueryPillView {
    Q_OBJECT
public:
    UCSTokenView(const UCSToken& token, std::function<void()> onDelete, QWidget* parent = nullptr);
    // The category of a category token; the CatID of a sub-category token.
    static QString label(const UCSToken& token);
};

class AudioSearchPillView : public QueryPillView {
    Q_OBJECT
public:
    AudioSearchPillView(const std::optional<SimilarAudioSource>& source, std::function<void()> onRemove,
                        QWidget* parent = nullptr);
    // "Similar: name 01:05.50-01:10.00", "Similar: name" without both times, "Similar Audio".
    static QString label(const std::optional<SimilarAudioSource>& source);
};

// A tag's chip for the pill row: its title in its colour with a remove mark.
class TagChipView : public QueryPillView {
    Q_OBJECT
public:
    TagChipView(const AudioTag& tag, std::function<void()> onDelete, QWidget* parent = nullptr);
};

// Makes the chip of a selected tag (the tag browser supplies its own; TagChipView by default).
using TagChipFactory = std::function<QWidget*(const AudioTag& tag, std::function<void()> onDelete, QWidget* parent)>;
TagChipFactory defaultTagChipFactory();

} // namespace vessa
