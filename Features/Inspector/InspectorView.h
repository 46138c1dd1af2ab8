// The inspector pane beside the file list: the empty state without a focused file, otherwise a
// scroll area with the Metadata/UCS header, the chosen tab's section, and the locations (one file
// only) and properties sections. It draws the model's state and forwards edits to it.
#pragma once

#include "Features/Inspector/InspectorModel.h"

#include <QWidget>

class QButtonGroup;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace vessa {

class LocationsSection;
class MetadataSection;
class PropertiesSection;

class InspectorView : public QWidget {
    Q_OBJECT
public:
    explicit InspectorView(InspectorModel& model, QWidget* parent = nullptr);

    InspectorModel& model() const { return model_; }
    bool isShowingEmptyState() const;
    MetadataSection* metadataSection() const { return metadata_; }
    LocationsSection* locationsSection() const { return locations_; }
    PropertiesSection* propertiesSection() const { return properties_; }
    QToolButton* tabButton(MetadataTab tab) const;
    QScrollArea* scrollArea() const { return scroll_; }

    void refresh();

protected:
    // The sections of the later tabs and parts are placed here by the pane's builder.
    QStackedWidget* tabPages() const { return tabPages_; }

private:
    InspectorModel& model_;
    QStackedWidget* pages_;
    QWidget* emptyState_;
    QScrollArea* scroll_;
    QButtonGroup* tabs_;
    QStackedWidget* tabPages_;
    MetadataSection* metadata_;
    LocationsSection* locations_;
    PropertiesSection* properties_;
};

} // namespace vessa
