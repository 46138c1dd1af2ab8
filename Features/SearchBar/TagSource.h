// Where the search bar reads the library's tags for tag picking: the tag store implements it;
// tests pass a small fixed list.
#pragma once

#include "DataModels/AudioTag.h"

#include <QList>
#include <QObject>

namespace vessa {

class TagSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TagSource() override = default;

    // Every tag, ordered by title. GUI thread.
    virtual const QList<AudioTag>& allTags() const = 0;

signals:
    void allTagsChanged();
};

} // namespace vessa
