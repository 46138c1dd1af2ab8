// One tutorial page of the welcome flow: its picture over the window background with rounded
// corners and a soft shadow, then the title and the text as the page holds them.
#pragma once

#include "Features/Welcome/TutorialPage.h"

#include <QWidget>

class QLabel;
class QSvgRenderer;

namespace vessa {

class LineLimitedLabel;

class PageView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxPictureHeight = 480;
    static constexpr int kDescriptionHeight = 60;

    explicit PageView(TutorialPage page, QWidget* parent = nullptr);

    const TutorialPage& page() const { return page_; }
    QWidget* picture() const { return picture_; }
    QLabel* titleLabel() const { return title_; }
    LineLimitedLabel* descriptionLabel() const { return description_; }
    // Whether the picture's resource could be read.
    bool hasPicture() const;

private:
    TutorialPage page_;
    QWidget* picture_;
    QLabel* title_;
    LineLimitedLabel* description_;
};

} // namespace vessa
