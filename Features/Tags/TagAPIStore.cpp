/*
 * Wraps a TagManager in the APITagStore interface by forwarding its calls, and registers a maker
 * for the shared one.
 */
#include "Features/Tags/TagAPIStore.h"

#include "Features/Tags/TagManager.h"

namespace vessa {

namespace {

class TagManagerStore : public APITagStore {
public:
    explicit TagManagerStore(TagManager& store) : store_(store) {}
    int tagCount() const override { return int(store_.allTags().size()); }
    QFuture<Result<int64_t>> createTag(const QString& title, const QString& color) override {
        return store_.createTag(title, color);
    }
    QFuture<void> refreshAll() override { return store_.refreshAll(); }

private:
    TagManager& store_;
};

} // namespace

std::unique_ptr<APITagStore> makeAPITagStore(TagManager& store) { return std::make_unique<TagManagerStore>(store); }

void installAPITagStore() {
    // release() gives up ownership, so whoever calls the maker has to delete the store. shared()
    // is evaluated inside the lambda, not at installation.
    setSharedAPITagStoreMaker([] { return makeAPITagStore(TagManager::shared()).release(); });
}

} // namespace vessa
