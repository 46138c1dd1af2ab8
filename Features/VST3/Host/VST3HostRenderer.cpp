// The offline renderer: one effect instance, kept active, rendering whole buffers in 1024-frame
// blocks from the same starting state every time.
#include "Features/VST3/Host/VST3HostInternal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <new>

namespace vessa::vst3 {
namespace {

// Drives one plug-in instance through its whole life for offline rendering. Creation finds the
// factory and passes to setUp, which settles buses and channel counts, activates the component and
// records its starting state. A render restores that state, runs renderBlocks from position 0 and
// copies the collected frames to the caller. The scratch, pointer and bus vectors in the renderer
// are sized once in setUp and reused, so renders take turns on its lock. Disposal closes an open
// editor before the plug-in is shut down.
constexpr int kBlock = 1024;
// Larger renders are refused: the app renders regions of one file, and this keeps every frame
// count of a render (input, tail, latency and the last block) inside an int.
constexpr int64 kMaxFramesPerChannel = int64(1) << 29;

SpeakerArrangement arrangementFor(int channels) { return channels == 1 ? kSpeakerMono : kSpeakerStereo; }

// Plug-ins that claim absurd bus counts get this many buses, all but the first inactive.
constexpr int32 kMaxBuses = 64;

// Ignores the answer to setBusArrangements and goes by the channel counts reported afterwards,
// since a plug-in may refuse the request yet already run with that count. Only bus 0 is checked
// because it is the only one activated. Call it before setActive: VST 3 lets arrangements change
// only while the component is inactive.
bool busesRunWith(vst3_renderer& r, int channels) {
    std::vector<SpeakerArrangement> ins(static_cast<size_t>(r.inputBusCount), arrangementFor(channels));
    std::vector<SpeakerArrangement> outs(static_cast<size_t>(r.outputBusCount), arrangementFor(channels));
    r.processor->setBusArrangements(ins.data(), r.inputBusCount, outs.data(), r.outputBusCount);
    BusInfo input{}, output{};
    if (r.component->getBusInfo(kAudio, kInput, 0, input) != kResultOk) return false;
    if (r.component->getBusInfo(kAudio, kOutput, 0, output) != kResultOk) return false;
    return input.channelCount == channels && output.channelCount == channels;
}

// Creation after the renderer exists; false with the error text written.
bool setUp(vst3_renderer& r, const Uid& cid, char* error, int errorLength) {
    void* obj = nullptr;
    if (r.factory->createInstance(cid.data(), kIComponentIID.data(), &obj) != kResultOk || !obj) {
        setErr(error, errorLength, "createInstance failed");
        return false;
    }
    r.component.reset(static_cast<IComponent*>(obj));
    r.processor = queryAs<IAudioProcessor>(r.component.get(), kIAudioProcessorIID);
    if (!r.processor) {
        setErr(error, errorLength, "plug-in has no IAudioProcessor");
        return false;
    }
    if (r.component->initialize(hostApp()) != kResultOk) {
        setErr(error, errorLength, "initialize failed");
        return false;
    }
    // shutDown reads this flag: setActive(false) and terminate are called only on a component
    // whose initialize succeeded.
    r.initialized = true;
    if (r.processor->canProcessSampleSize(kSample32) != kResultOk) {
        setErr(error, errorLength, "32-bit float processing unsupported");
        return false;
    }
    // The lower bound of 1 keeps inputBuses[0] and outputBuses[0] valid in renderBlocks. A plug-in
    // reporting 0 buses goes on as 1 here, and the getBusInfo check in busesRunWith then decides
    // whether it is usable.
    r.inputBusCount = std::clamp<int32>(r.component->getBusCount(kAudio, kInput), 1, kMaxBuses);
    r.outputBusCount = std::clamp<int32>(r.component->getBusCount(kAudio, kOutput), 1, kMaxBuses);
    for (int32 i = 0; i < r.inputBusCount; ++i) r.component->activateBus(kAudio, kInput, i, i == 0);
    for (int32 i = 0; i < r.outputBusCount; ++i) r.component->activateBus(kAudio, kOutput, i, i == 0);

    // The caller's channel count is tried first, then the other one. A stereo renderer on a
    // mono-only effect ends with channels 2 and busChannels 1, and renderBlocks converts on the
    // way in and out.
    const int other = r.channels == 1 ? 2 : 1;
    if (busesRunWith(r, r.channels)) r.busChannels = r.channels;
    else if (busesRunWith(r, other)) r.busChannels = other;
    else {
        setErr(error, errorLength, "effect does not support %d-channel audio", r.channels);
        return false;
    }

    // kBlock is announced as the largest block, so renderBlocks must not pass more frames than
    // that. VST 3 wants this call before setActive(true).
    ProcessSetup setup{kOffline, kSample32, kBlock, r.sampleRate};
    if (r.processor->setupProcessing(setup) == kResultOk) {
        r.processMode = kOffline;
    } else {
        setup.processMode = kRealtime;
        if (r.processor->setupProcessing(setup) != kResultOk) {
            setErr(error, errorLength, "setupProcessing failed");
            return false;
        }
        r.processMode = kRealtime;
        logLine("%s rejected offline process mode, falling back to realtime", r.name.c_str());
    }
    if (r.component->setActive(true) != kResultOk) {
        setErr(error, errorLength, "setActive failed");
        return false;
    }
    // A plug-in that fails getState or writes nothing leaves hasInitialState false, and its
    // renders then start without a restore.
    IPtr<MemoryStream> state(new MemoryStream);
    if (r.component->getState(state.get()) == kResultOk && !state->bytes().empty()) {
        r.initialState = state->bytes();
        r.hasInitialState = true;
    }
    // The tail is capped at ten seconds, 480000 frames at 48 kHz, because a plug-in may report an
    // endless tail as the largest uint32. The INT_MAX bound keeps the casts in range at very high
    // rates.
    const double cap = std::min(r.sampleRate * 10.0, static_cast<double>(INT_MAX));
    r.tailFrames = static_cast<int>(std::min<uint32>(r.processor->getTailSamples(), static_cast<uint32>(cap)));
    r.latencyFrames = static_cast<int>(std::min<uint32>(r.processor->getLatencySamples(), INT_MAX));

    // Room for one full block per bus channel: 2 channels take 2048 floats.
    const auto scratch = static_cast<size_t>(r.busChannels) * kBlock;
    r.inputScratch.assign(scratch, 0.0f);
    r.outputScratch.assign(scratch, 0.0f);
    r.inputPointers.assign(static_cast<size_t>(r.busChannels), nullptr);
    r.outputPointers.assign(static_cast<size_t>(r.busChannels), nullptr);
    r.inputBuses.assign(static_cast<size_t>(r.inputBusCount), AudioBusBuffers{});
    r.outputBuses.assign(static_cast<size_t>(r.outputBusCount), AudioBusBuffers{});
    // Sized by the caller's channels, not the bus's, because renderBlocks converts before it
    // collects.
    r.collected.assign(static_cast<size_t>(r.channels), {});
    return true;
}

// Shuts the plug-in down; exceptions from it are of no use here.
void shutDown(vst3_renderer& r) {
    // The order matters: processing stops, then the component is deactivated, terminated and
    // released. Each step has its own quietly call so that an exception in one does not skip the
    // others.
    quietly([&] {
        if (r.processor) r.processor->setProcessing(false);
    });
    quietly([&] { r.processor.reset(); });
    quietly([&] {
        if (r.component && r.initialized) r.component->setActive(false);
    });
    quietly([&] {
        if (r.component && r.initialized) r.component->terminate();
    });
    quietly([&] { r.component.reset(); });
}

// The block loop; false when the plug-in failed a block. Collects `wanted` frames per caller
// channel, skipping the first `latency` frames the plug-in puts out so that they line up.
bool renderBlocks(vst3_renderer& r, const float* const* inputs, int64 frames, int64 latency, int64 wanted) {
    // With latency 100 and wanted 2000 the total is 3124: three blocks of 1024 and one of 52.
    const int64 total = latency + wanted + kBlock;
    const int bus = r.busChannels;
    ProcessContext context{};
    ProcessData data{};
    data.processMode = r.processMode;
    data.symbolicSampleSize = kSample32;
    data.numInputs = r.inputBusCount;
    data.numOutputs = r.outputBusCount;
    data.inputs = r.inputBuses.data();
    data.outputs = r.outputBuses.data();
    data.inputParameterChanges = &r.inputChanges;
    data.outputParameterChanges = &r.outputChanges;
    data.processContext = &context;

    for (int64 position = 0; position < total; position += kBlock) {
        const int block = static_cast<int>(std::min<int64>(total - position, kBlock));
        // Zero or negative once the input has run out: with 1500 input frames the blocks get 1024,
        // 476 and then -548. The tests for > 0 below turn the last case into silence.
        const int64 inputFrames = std::min<int64>(frames - position, block);
        // Clearing matters because the buffers are reused: a partly filled block would otherwise
        // end in samples from the one before.
        std::fill_n(r.inputScratch.begin(), bus * block, 0.0f);
        std::fill_n(r.outputScratch.begin(), bus * block, 0.0f);
        for (int c = 0; c < bus; ++c) {
            // Channels are packed by the current block length, not by kBlock, so in a 52-frame
            // block the second channel starts at offset 52. This matches the bus * block samples
            // cleared above.
            r.inputPointers[c] = r.inputScratch.data() + c * block;
            r.outputPointers[c] = r.outputScratch.data() + c * block;
        }
        if (inputFrames > 0) {
            const float* const* source = inputs;
            const auto n = static_cast<size_t>(inputFrames);
            if (r.channels == bus) {
                for (int c = 0; c < bus; ++c) std::copy_n(source[c] + position, n, r.inputPointers[c]);
            } else if (r.channels == 1) {
                std::copy_n(source[0] + position, n, r.inputPointers[0]);
                std::copy_n(source[0] + position, n, r.inputPointers[1]);
            } else {
                // Stereo into a mono bus is averaged, so 0.8 and 0.2 become 0.5 and equal channels
                // keep their level.
                for (size_t i = 0; i < n; ++i)
                    r.inputPointers[0][i] = (source[0][position + i] + source[1][position + i]) * 0.5f;
            }
        }
        // Rebuilt for every block because the plug-in gets these structures writable. Buses past
        // the first are inactive and get no buffers.
        for (auto& b : r.inputBuses) b = AudioBusBuffers{};
        for (auto& b : r.outputBuses) b = AudioBusBuffers{};
        r.inputBuses[0].numChannels = bus;
        // One bit per channel, all set once no input is left in this block.
        r.inputBuses[0].silenceFlags = inputFrames > 0 ? 0 : ~uint64(0);
        r.inputBuses[0].channelBuffers32 = r.inputPointers.data();
        r.outputBuses[0].numChannels = bus;
        r.outputBuses[0].channelBuffers32 = r.outputPointers.data();

        // The plug-in sees a playing transport at a fixed 120 bpm in 4/4, whose position starts at
        // 0 in each render and keeps advancing through the tail.
        context = ProcessContext{};
        context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kTimeSigValid |
                        ProcessContext::kContTimeValid;
        context.sampleRate = r.sampleRate;
        context.projectTimeSamples = position;
        context.continousTimeSamples = position;
        context.tempo = 120.0;
        context.timeSigNumerator = 4;
        context.timeSigDenominator = 4;
        data.numSamples = block;

        const tresult result = r.processor->process(data);
        r.inputChanges.clear();  // the recorded edits belong to the first block only
        if (result != kResultOk && result != kResultFalse) return false;

        // Output frames [position, position + block) of which [latency, latency + wanted) are kept.
        const int64 from = std::max<int64>(latency, position);
        // With latency 100 and wanted 2000, the first block keeps frames 100 to 1024, the second
        // all 1024 and the third its first 52: 924 + 1024 + 52 = 2000.
        const int64 to = std::min<int64>(latency + wanted, position + block);
        if (from < to) {
            const int64 begin = from - position, end = to - position;
            if (r.channels == bus) {
                for (int c = 0; c < bus; ++c)
                    r.collected[c].insert(r.collected[c].end(), r.outputPointers[c] + begin, r.outputPointers[c] + end);
            } else if (r.channels == 2) {
                // A mono bus feeds both caller channels from its single output.
                for (int c = 0; c < 2; ++c)
                    r.collected[c].insert(r.collected[c].end(), r.outputPointers[0] + begin, r.outputPointers[0] + end);
            } else {
                for (int64 i = begin; i < end; ++i)
                    r.collected[0].push_back((r.outputPointers[0][i] + r.outputPointers[1][i]) * 0.5f);
            }
        }
    }
    return true;
}

// Expects arguments already checked by vst3_renderer_process. Each output must hold frames plus,
// with includeTail, tailFrames: 48000 frames and a tail of 24000 write 72000.
int process(vst3_renderer& r, const float* const* inputs, int frames, float* const* outputs, bool includeTail,
            int* producedFrames) {
    std::lock_guard guard(r.lock);
    // withStream takes its own copy, so the recorded state stays intact for the next render and
    // the plug-in reads from the beginning.
    if (r.hasInitialState) withStream(r.initialState, [&](IBStream* s) { return r.component->setState(s); });
    // Read again after the restore, since the state may change the latency; latencyFrames keeps
    // the value from creation.
    const int64 latency = r.processor->getLatencySamples();
    const int64 wanted = int64(frames) + (includeTail ? r.tailFrames : 0);
    if (wanted > kMaxFramesPerChannel || latency + wanted + kBlock > INT_MAX) return -1;
    for (auto& channel : r.collected) {
        channel.clear();
        channel.reserve(static_cast<size_t>(wanted));
    }
    // The snapshot is fixed here, so an edit recorded during the render is heard in the next one.
    r.inputChanges.set(r.edits->snapshot());
    r.processor->setProcessing(true);
    bool ok = false;
    // Caught here rather than in the caller so that the edits are still cleared and processing is
    // still switched off.
    try {
        ok = renderBlocks(r, inputs, frames, latency, wanted);
    } catch (...) {
        ok = false;  // a plug-in exception fails the render like an error result
    }
    r.inputChanges.clear();
    quietly([&] { r.processor->setProcessing(false); });
    if (!ok) return -1;
    // Reached only after a successful render, so a failed one leaves the caller's buffers and
    // producedFrames untouched.
    for (int c = 0; c < r.channels; ++c) {
        const auto& channel = r.collected[c];
        const size_t available = std::min<size_t>(channel.size(), static_cast<size_t>(wanted));
        std::copy_n(channel.begin(), available, outputs[c]);
        std::fill(outputs[c] + available, outputs[c] + wanted, 0.0f);
    }
    *producedFrames = static_cast<int>(wanted);
    return 0;
}

}  // namespace
}  // namespace vessa::vst3

using namespace vessa::vst3;

// Returns a renderer the caller must hand to vst3_renderer_dispose, or null. Exceptions are caught
// inside because they must not cross the C interface.
extern "C" vst3_renderer* vst3_renderer_create(const char* bundlePath, const char* classID, int channels,
                                               char* error, int errorLength, double sampleRate) {
    if (channels != 1 && channels != 2) {
        setErr(error, errorLength, "unsupported channel count %d", channels);
        return nullptr;
    }
    // NaN compares false with everything, so the test against 0 alone would let it through.
    if (!std::isfinite(sampleRate) || sampleRate <= 0) {
        setErr(error, errorLength, "unsupported sample rate");
        return nullptr;
    }
    // Declared outside the try block so that the cleanup below can reach a half-built renderer
    // after an exception.
    vst3_renderer* renderer = nullptr;
    try {
        if (!bundlePath) {
            setErr(error, errorLength, "load failed: no bundle path");
            return nullptr;
        }
        std::string loadError;
        IPluginFactory* factory = factoryForBundle(bundlePath, loadError);
        if (!factory) {
            setErr(error, errorLength, "load failed: %s", loadError.c_str());
            return nullptr;
        }
        const auto cid = uidFromString(classID);
        if (!cid) {
            setErr(error, errorLength, "invalid class id");
            return nullptr;
        }
        renderer = new (std::nothrow) vst3_renderer;
        if (!renderer) return nullptr;
        renderer->factory = factory;
        renderer->name = bundleFileName(bundlePath);
        renderer->channels = channels;
        renderer->sampleRate = sampleRate;
        if (setUp(*renderer, *cid, error, errorLength)) return renderer;
    } catch (const std::exception& e) {
        setErr(error, errorLength, "plug-in exception: %s", e.what());
    } catch (...) {
        setErr(error, errorLength, "plug-in raised an unknown C++ exception");
    }
    // shutDown has to come before delete: the member destructors would only release the
    // interfaces, without deactivating or terminating the component.
    if (renderer) {
        shutDown(*renderer);
        delete renderer;
    }
    return nullptr;
}

// The number of frames includeTail adds to a render, for sizing the output buffers.
extern "C" int vst3_renderer_tail_frames(const vst3_renderer* renderer) { return renderer ? renderer->tailFrames : 0; }

// For information only: rendered output is already shifted by the latency.
extern "C" int vst3_renderer_latency_frames(const vst3_renderer* renderer) {
    return renderer ? renderer->latencyFrames : 0;
}

extern "C" int vst3_renderer_process(vst3_renderer* renderer, const float* const* inputs, int inputChannels,
                                     int frames, float* const* outputs, int outputChannels, bool includeTail,
                                     int* producedFrames) {
    if (!renderer || !inputs || !outputs || !producedFrames) return -1;
    if (inputChannels != renderer->channels || outputChannels != renderer->channels) return -1;
    for (int c = 0; c < renderer->channels; ++c)
        if (!inputs[c] || !outputs[c]) return -1;
    // An empty render succeeds without calling the plug-in, and produces no tail even with
    // includeTail.
    if (frames <= 0) {
        *producedFrames = 0;
        return 0;
    }
    try {
        return process(*renderer, inputs, frames, outputs, includeTail, producedFrames);
    } catch (...) {
        return -1;
    }
}

extern "C" void vst3_renderer_dispose(vst3_renderer* renderer) {
    if (!renderer) return;
    // The editor is detached under the lock but closed outside it, because closing waits for
    // another thread and would deadlock if that thread needed this lock.
    vst3_editor* editor = nullptr;
    {
        std::lock_guard guard(renderer->lock);
        editor = renderer->editor;
        renderer->editor = nullptr;
    }
    if (editor) closeEditorOnItsThread(editor);
    {
        // Taking the lock lets a render in progress finish before the plug-in goes. The scope ends
        // before delete because the mutex is a member of the renderer.
        std::lock_guard guard(renderer->lock);
        shutDown(*renderer);
    }
    delete renderer;
}
