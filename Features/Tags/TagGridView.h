// TagGridView: the All Tags page's grid, painted lazily in a scroll area: only the cards and
// headers in view are drawn, there is no widget per card. floor((w + 8) / 208) columns of equal
// width 8 apart, rows 6 apart, letter headers pinned to the top while their section scrolls,
// and hit-testing for clicks, hover and the context menu.
#pragma once

#include "Features/Tags/TagGridIndex.h"

#include <QAbstractScrollArea>

#include <optional>
#include <vector>

namespace vessa {

class TagGridView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kPadding = 8;
    static constexpr int kColumnGap = 8;
    static constexpr int kRowGap = 6;
    static constexpr int kHeaderHeight = 34;
    static constexpr int kSectionBottom = 12;

    explicit TagGridView(QWidget* parent = nullptr);

    // The index the entries refer to (kept by the caller) and what to show of it.
    void setContent(const TagGridIndex* index, std::vector<TagGridIndex::Section> sections, bool showHeaders);
    const std::vector<TagGridIndex::Section>& sections() const { return sections_; }
    bool showsHeaders() const { return showHeaders_; }
    int columnCount() const;

    // Viewport coordinates of an entry's card (for tests and the context menu), if laid out.
    std::optional<QRect> cardRect(int entry) const;
    std::optional<int> entryAt(const QPoint& viewportPoint) const;
    // The header drawn pinned at the top, if any.
    std::optional<QString> pinnedHeader() const;

signals:
    void cardClicked(int entry);
    void cardContextMenuRequested(int entry, const QPoint& globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct SectionGeometry {
        int headerTop = 0; // content coordinates
        int rowsTop = 0;
        int rows = 0;
        int bottom = 0;
    };
    void relayout();
    int cardWidth() const;
    QRect contentCardRect(std::size_t section, std::size_t position) const;

    const TagGridIndex* index_ = nullptr;
    std::vector<TagGridIndex::Section> sections_;
    std::vector<SectionGeometry> geometry_;
    bool showHeaders_ = true;
    int contentHeight_ = 0;
    std::optional<int> hovered_;
};

} // namespace vessa
