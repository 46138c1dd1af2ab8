// The user's column layout of the result table (order, hidden columns, widths) and its stored
// form under "VessaFileTableCustomization": {"v":1,"order":[…],"hidden":[…],"widths":{…}}. The
// stored bytes are untrusted: anything that is not that object gives the default layout, and a
// readable object is repaired (unknown and repeated ids dropped, missing ids appended with their
// default visibility, widths clamped to the minimum, Score always 60).
#pragma once

#include "Features/FileList/FileListColumns.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <vector>

namespace vessa {

struct ColumnLayout {
    // Every column exactly once, in display order.
    std::vector<FileListColumn> order;
    // By logical column.
    std::array<bool, kFileListColumnCount> hidden{};
    std::array<int, kFileListColumnCount> widths{};

    static constexpr int kVersion = 1;
    // Larger stored values are not a layout we wrote.
    static constexpr qsizetype kMaxStoredBytes = 64 * 1024;

    // Catalogue order, ideal widths, every column shown but File Path.
    static ColumnLayout defaults();
    // Never fails: empty or unreadable bytes give defaults().
    static ColumnLayout decode(QByteArrayView bytes);
    QByteArray encode() const;

    bool isHidden(FileListColumn column) const { return hidden[std::size_t(column)]; }
    int width(FileListColumn column) const { return widths[std::size_t(column)]; }
    // The width a column may have: at least its minimum, Score exactly 60.
    static int clampedWidth(FileListColumn column, int width);

    bool operator==(const ColumnLayout&) const = default;
};

} // namespace vessa
