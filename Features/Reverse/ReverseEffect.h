// The reverse effect: an on/off flag (never stored) and a stateless renderer that plays a region
// backwards at its own length.
#pragma once

#include "Services/Preprocess/PcmBuffer.h"

#include <QObject>

#include <optional>

namespace vessa {

class ReverseRenderEngine {
public:
    // Every channel reversed on its own; nothing for an empty region or over the budget.
    static std::optional<PcmBuffer> render(const PcmBuffer& buffer);
};

// GUI thread only. Every run starts with reverse off.
class ReverseEffectManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY isEnabledChanged)
public:
    static ReverseEffectManager& shared();
    explicit ReverseEffectManager(QObject* parent = nullptr) : QObject(parent) {}

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

signals:
    void isEnabledChanged();

private:
    bool enabled_ = false;
};

} // namespace vessa
