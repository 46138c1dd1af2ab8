// The inspector pane beside the file list: the empty state without a focused file, otherwise a
// scroll area with the Metadata/UCS header, the chosen tab's section, the tags, and the locations
// (one file only) and properties sections. It draws the model's state and forwards edits to it.
#pragma once

#include "Features/Inspector/InspectorModel.h"

#include <QWidget>

#include <functional>

class QButtonGroup;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace vessa {

class LocationsSection;
class MetadataSection;
class PropertiesSection;
class TagManager;
class TagsSection;
class UCSViewModel;
class UcsSection;

// What the pane's pickers work on; empty members take the shared objects when first needed.
struct InspectorViewServices {
    std::function<TagManager&()> tagStore; // TagManager::shared(), when the add-tag popover opens
    UCSViewModel* ucsCatalogue = nullptr;  // UCSViewModel::shared(), when the category sheet opens
};

class InspectorView : public QWidget {
    Q_OBJECT
public:
    explicit InspectorView(InspectorModel& model, QWidget* parent = nullptr, InspectorViewServices services = {});

    InspectorModel& model() const { return model_; }
    bool isShowingEmptyState() const;
    MetadataSection* metadataSection() const { return metadata_; }
    LocationsSection* locationsSection() const { return locations_; }
    PropertiesSection* propertiesSection() const { return properties_; }
    UcsSection* ucsSection() const { return ucs_; }
    TagsSection* tagsSection() const { return tags_; }
    QToolButton* tabButton(MetadataTab tab) const;
    QScrollArea* scrollArea() const { return scroll_; }
    // Shown while the one inspected file's folder is offline.
    QLabel* offlineNotice() const { return offline_; }

    void refresh();

private:
    InspectorModel& model_;
    QStackedWidget* pages_;
    QWidget* emptyState_;
    QScrollArea* scroll_;
    QButtonGroup* tabs_;
    QStackedWidget* tabPages_;
    MetadataSection* metadata_;
    UcsSection* ucs_;
    TagsSection* tags_;
    LocationsSection* locations_;
    PropertiesSection* properties_;
    QLabel* offline_;
};

} // namespace vessa
