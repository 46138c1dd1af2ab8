/*
 * Stretches or squeezes a buffer along a linear speed ramp, and converts the ramp's settings to
 * and from JSON. A render first rejects non-finite speeds and clamps the rest, then goes either to
 * a linear-interpolation resampler or to the pitch-preserving stretcher. Both paths size their
 * output from the closed-form duration and then work out the speed again from the input position
 * as they go, so the formula and the two ramps have to agree. The manager keeps the armed settings
 * within the range the renderer uses.
 */
#include "Features/Speed/SpeedEffect.h"

#include "Extensions/EffectJson.h"
#include "Extensions/Settings.h"
#include "Services/Preprocess/RenderSupport.h"


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vessa {

namespace {

// floor(R · D) for the region, or -1 when it cannot be a frame count.
std::int64_t rampFrames(const PcmBuffer& buffer, double start, double end) {
    const double rate = buffer.sampleRate();
    const double seconds = SpeedRenderEngine::outputSeconds(double(buffer.frameLength()) / rate, start, end);
    // For 44100 frames at 44100 Hz going from 1.0 to 0.5, the duration is 1.3863 s and the result
    // 61135. The upper bound stays below 2^53, where a double still holds each whole number
    // exactly, and the finite test comes first because casting a NaN or infinity to an integer is
    // undefined.
    const double frames = std::trunc(rate * seconds);
    if (!std::isfinite(frames) || frames < 0 || frames > 9.0e15) return -1;
    return std::int64_t(frames);
}

std::optional<PcmBuffer> varispeed(const PcmBuffer& buffer, double start, double end) {
    const std::size_t length = buffer.frameLength();
    if (length < 2) return std::nullopt;
    const std::int64_t base = rampFrames(buffer, start, end);
    if (base < 0) return std::nullopt;
    const std::int64_t count = std::max<std::int64_t>(base + 1, 1);
    const int channels = buffer.channelCount();
    auto planes = effects::allocatePlanes(count, channels);
    if (!planes) return std::nullopt;
    const double last = double(length - 1);
    std::vector<const float*> in(static_cast<std::size_t>(channels));
    std::vector<float*> out(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        in[std::size_t(c)] = buffer.channel(c).data();
        out[std::size_t(c)] = (*planes)[std::size_t(c)].data();
    }
    double pos = 0.0;
    for (std::int64_t i = 0; i < count; ++i) {
        // Stopping at the last frame keeps k at most length - 2, so both neighbours exist; the
        // last frame is read only as the right-hand one.
        if (pos >= last) break; // the rest stays silent
        const auto k = std::size_t(pos);
        const std::size_t k1 = std::min(std::size_t(last), k + 1);
        // At pos 2.25, k is 2 and f is 0.25, giving three quarters of frame 2 plus one quarter of
        // frame 3.
        const float f = float(pos - double(k));
        for (int c = 0; c < channels; ++c) {
            const float a = in[std::size_t(c)][k];
            out[std::size_t(c)][i] = a + (in[std::size_t(c)][k1] - a) * f;
        }
        // The ramp runs over input position, not output time, as outputSeconds assumes: halfway
        // through the input, 1.0 to 0.5 gives 0.75. The 0.05 floor matches that function too and
        // keeps pos moving forward.
        const double speed = start + (end - start) * std::min(pos / last, 1.0);
        pos += std::max(speed, 0.05);
    }
    return PcmBuffer(std::move(*planes), buffer.sampleRate(), buffer.channelMask());
}

std::optional<PcmBuffer> preservingPitch(const PcmBuffer& buffer, double start, double end) {
    if (buffer.channelCount() < 1 || buffer.channelCount() > 2) return std::nullopt;
    const std::int64_t base = rampFrames(buffer, start, end);
    if (base < 0) return std::nullopt;
    const std::int64_t capacity = std::max<std::int64_t>(base + 64, 1);
    if (!effects::fitsBudget(capacity, buffer.channelCount())) return std::nullopt;
    // A one-frame buffer would otherwise divide by zero in the ramp below.
    const double den = buffer.frameLength() > 1 ? double(buffer.frameLength() - 1) : 1.0;
    const bool debug = std::getenv("SPEED_DEBUG") != nullptr;
    return effects::stretchRender(
        buffer, capacity,
        [&](double consumed) {
            const double rate = std::max(0.05, start + (end - start) * std::min(consumed / den, 1.0));
            // The time ratio is the inverse of the speed, so half speed gives 2.0; the debug line
            // inverts it again to print the speed.
            return effects::StretchBlock{1.0 / double(float(rate)), 1.0};
        },
        [&](std::size_t frames, const effects::StretchBlock& block) {
            if (!debug) return;
            const QByteArray text = QString::asprintf("status=%s len=%zu rate=%g\n", frames > 0 ? "success" : "empty",
                                                      frames, 1.0 / block.timeRatio)
                                        .toUtf8();
            std::fwrite(text.constData(), 1, std::size_t(text.size()), stderr);
        });
}

} // namespace

// NaN fails both comparisons and comes back unchanged, so callers that may hold one must test for
// it first, as render does.
double SpeedEffectSettings::clampSpeed(double speed) {
    if (speed <= 0.25) return 0.25;
    if (speed > 3.0) return 3.0;
    return speed;
}

QString SpeedEffectSettings::menuTitle() const {
    const double end = effectiveEnd();
    if (std::abs(end - startSpeed) < 0.001) return QString::asprintf("%.2fx", startSpeed);
    return QString::asprintf("%.2fx \u2192 %.2fx", startSpeed, end);
}

// The end speed is written as held, not as effectiveEnd gives it, so a different end value
// survives a round trip while uniform is on. The key names must match those in decode.
QByteArray SpeedEffectSettings::encoded() const {
    return effects::encode({{"startSpeed", effects::storedNumber(startSpeed)},
                            {"endSpeed", effects::storedNumber(endSpeed)},
                            {"preservePitch", preservePitch},
                            {"isUniform", isUniform}});
}

std::optional<SpeedEffectSettings> SpeedEffectSettings::decode(const QByteArray& bytes) {
    const auto object = effects::jsonObject(bytes);
    if (!object) return std::nullopt;
    const auto start = effects::finiteNumber(*object, "startSpeed");
    const auto end = effects::finiteNumber(*object, "endSpeed");
    const auto preserve = effects::boolean(*object, "preservePitch");
    const auto uniform = effects::boolean(*object, "isUniform");
    if (!start || !end || !preserve || !uniform) return std::nullopt;
    // Values are matched by position, so this order must follow the field order in the struct;
    // swapping the two speeds or the two flags would still compile.
    return SpeedEffectSettings{*start, *end, *preserve, *uniform};
}

double SpeedRenderEngine::outputSeconds(double inputSeconds, double startSpeed, double endSpeed) {
    // Written as a negated test so that NaN also gives zero.
    if (!(inputSeconds > 0)) return 0;
    const double s = std::max(startSpeed, 0.05);
    const double e = std::max(endSpeed, 0.05);
    // With equal speeds the formula below becomes 0/0; its limit is plain division, so 10 s at 2.0
    // gives 5 s.
    if (std::abs(e - s) < 1e-6) return inputSeconds / s;
    // This is the integral of 1/speed over the input: 10 s from 1.0 to 0.5 gives 10 / -0.5 * ln
    // 0.5, about 13.86 s. Slowing down and speeding up between the same two speeds take equally
    // long.
    return inputSeconds / (e - s) * std::log(e / s);
}

std::optional<PcmBuffer> SpeedRenderEngine::render(const PcmBuffer& buffer, const SpeedEffectSettings& settings) {
    if (!std::isfinite(settings.startSpeed) || !std::isfinite(settings.endSpeed)) return std::nullopt;
    const double start = SpeedEffectSettings::clampSpeed(settings.startSpeed);
    const double end = settings.isUniform ? start : SpeedEffectSettings::clampSpeed(settings.endSpeed);
    if (buffer.frameLength() == 0 || !(buffer.sampleRate() > 0)) return std::nullopt;
    return settings.preservePitch ? preservingPitch(buffer, start, end) : varispeed(buffer, start, end);
}

SpeedEffectManager& SpeedEffectManager::shared() {
    // Allocated on first use and not deleted, so no destructor runs during static teardown at
    // exit.
    static auto* manager = new SpeedEffectManager;
    return *manager;
}

void SpeedEffectManager::arm() {
    SpeedEffectSettings armed = settings() ? *settings() : load().value_or(SpeedEffectSettings::defaults());
    armed.startSpeed = SpeedEffectSettings::clampSpeed(armed.startSpeed);
    armed.endSpeed = armed.isUniform ? armed.startSpeed : SpeedEffectSettings::clampSpeed(armed.endSpeed);
    setSettings(armed);
}

} // namespace vessa
