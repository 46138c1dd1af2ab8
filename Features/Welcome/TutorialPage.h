// One page of the welcome tutorial: a picture among the resources, a title and a short text.
#pragma once

#include <QList>
#include <QString>
#include <QUuid>

namespace vessa {

struct TutorialPage {
    QUuid id; // new for every carousel
    QString title;
    QString description;
    QString imageName; // relative to the resources, without the file's extension

    // The three pages of the welcome flow, in order, each with a fresh id.
    static QList<TutorialPage> standardPages();
    // The picture's file among the resources.
    QString imagePath() const;
};

} // namespace vessa
