/*
 * Picks the effect for a sound and renders it over a region of audio. The overloads without
 * arguments pass the shared managers to the ones that take them, where the order of the checks
 * decides which effect wins. The resulting choice holds its own copy of the settings, so rendering
 * no longer consults the managers. Both the title and the render dispatch on the variant's type.
 */
#include "Features/Effects/EffectChoice.h"

#include "Extensions/Diagnostics.h"
#include "Features/Reverse/ReverseEffect.h"

#include <QCoreApplication>

namespace vessa {

std::optional<ActiveBuiltinEffect> BuiltinEffectCenter::active() {
    return active(SpeedEffectManager::shared(), PitchEffectManager::shared(), ReverseEffectManager::shared());
}

std::optional<ActiveBuiltinEffect> BuiltinEffectCenter::active(const SpeedEffectManager& speed,
                                                               const PitchEffectManager& pitch,
                                                               const ReverseEffectManager& reverse) {
    // The first match returns, so with speed and pitch both set the pitch settings are left out,
    // not combined.
    if (speed.settings()) return ActiveBuiltinEffect{*speed.settings()};
    if (pitch.settings()) return ActiveBuiltinEffect{*pitch.settings()};
    if (reverse.isEnabled()) return ActiveBuiltinEffect{ReverseEffect{}};
    return std::nullopt;
}

EffectChoice EffectChoice::current() {
    return current(SpeedEffectManager::shared(), PitchEffectManager::shared(), ReverseEffectManager::shared());
}

EffectChoice EffectChoice::current(const SpeedEffectManager& speed, const PitchEffectManager& pitch,
                                   const ReverseEffectManager& reverse) {
    // The plug-in selection is asked for only when no built-in effect is on.
    if (auto builtin = BuiltinEffectCenter::active(speed, pitch, reverse)) {
        EffectChoice choice;
        // The two variants are different types, so the value is unpacked and assigned; its own
        // type then selects the matching alternative of the wider variant.
        std::visit([&](const auto& value) { choice.effect = value; }, *builtin);
        return choice;
    }
    if (auto plugin = PluginEffectPort::selectedEffect()) return EffectChoice{*plugin};
    return {};
}

QString EffectChoice::title() const {
    struct Visitor {
        QString operator()(std::monostate) const { return {}; }
        QString operator()(const SpeedEffectSettings& s) const { return s.menuTitle(); }
        QString operator()(const PitchEffectSettings& s) const { return s.menuTitle(); }
        QString operator()(const ReverseEffect&) const { return QCoreApplication::translate("Effects", "Reverse"); }
        QString operator()(const VST3Effect& e) const { return e.name; }
    };
    return std::visit(Visitor{}, effect);
}

EffectRender renderWithFallback(const EffectChoice& choice, const PcmBuffer& region, const QString& caller) {
    // Having no effect is not a failure: the region comes back without a warning.
    if (choice.isNone()) return {region, false};
    struct Visitor {
        const PcmBuffer& region;
        // Needed because a visitor must accept each alternative, although the early return above
        // keeps this one from being reached.
        std::optional<PcmBuffer> operator()(std::monostate) const { return std::nullopt; }
        std::optional<PcmBuffer> operator()(const SpeedEffectSettings& s) const { return SpeedRenderEngine::render(region, s); }
        std::optional<PcmBuffer> operator()(const PitchEffectSettings& s) const { return PitchRenderEngine::render(region, s); }
        std::optional<PcmBuffer> operator()(const ReverseEffect&) const { return ReverseRenderEngine::render(region); }
        std::optional<PcmBuffer> operator()(const VST3Effect& e) const { return PluginEffectPort::render(region, e, true); }
    };
    // An engine reports failure with an empty optional, which leads to the warning and the dry
    // region below; callers tell the outcomes apart by the flag.
    if (auto wet = std::visit(Visitor{region}, choice.effect)) return {std::move(*wet), true};
    diag::warning(QString::asprintf("%s render failed: this %s falls back to the dry sound",
                                    choice.title().toUtf8().constData(), caller.toUtf8().constData())
                      .toStdString());
    return {region, false};
}

} // namespace vessa
