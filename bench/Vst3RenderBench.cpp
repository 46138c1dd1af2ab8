// vst3_renderer_process over 60 s of 48 kHz stereo noise through ZamCompX2 (a light effect, so
// the renderer's own overhead shows), against the floor: the same class driven by a bare
// process loop on 1024-frame blocks with preallocated buffers. Prints both times, the ratio
// (target <= 1.1) and the real-time factor. Needs the zam-plugins package.
#include "Features/VST3/Host/VST3HostInternal.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>

using namespace vessa::vst3;

namespace {

// Two benchmarks push the same cached noise through the same plug-in class, one through the
// renderer's C interface and one by calling the plug-in's interfaces directly. Each looks up the
// class ID by scanning the folder and does all its set-up before its timed loop. RatioReporter
// collects seconds per iteration by function name, and main turns the two figures into a ratio and
// a real-time factor once both have run.
const char* const kBundle = "/usr/lib/vst3/ZamCompX2.vst3";
constexpr double kRate = 48000;
// 2,880,000 frames. In blocks of 1024 that is 2,812 full blocks and a last one of 512.
constexpr int kFrames = 60 * 48000;
constexpr int kBlock = 1024;

std::string classId() {
    std::string id;
    const char* folder = "/usr/lib/vst3";
    // The callback is passed as a plain function pointer and cannot capture, so the result string
    // travels through the context argument. It stays empty if no class has the name.
    vst3_scan(&folder, 1,
              [](void* ctx, const char*, const char* cid, const char* name, const char*, const char*) {
                  if (std::string(name) == "ZamCompX2") *static_cast<std::string*>(ctx) = cid;
              },
              &id);
    return id;
}

const std::vector<std::vector<float>>& noise() {
    // Generated on the first call and kept, so both benchmarks read identical samples from the
    // same memory.
    static const auto audio = [] {
        std::mt19937 random(48000);
        std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
        std::vector<std::vector<float>> channels(2, std::vector<float>(kFrames));
        for (auto& channel : channels)
            for (float& v : channel) v = sample(random);
        return channels;
    }();
    return audio;
}

void Renderer(benchmark::State& state) {
    char error[256] = {};
    vst3_renderer* renderer = vst3_renderer_create(kBundle, classId().c_str(), 2, error, sizeof error, kRate);
    if (!renderer) {
        state.SkipWithError(error);
        return;
    }
    const float* in[2] = {noise()[0].data(), noise()[1].data()};
    // Allocated once and overwritten by each iteration, so the loop does not pay for memory.
    // kFrames per channel is the capacity handed to the renderer's outputs.
    std::vector<std::vector<float>> out(2, std::vector<float>(kFrames));
    float* outputs[2] = {out[0].data(), out[1].data()};
    for (auto _ : state) {
        int produced = 0;
        if (vst3_renderer_process(renderer, in, 2, kFrames, outputs, 2, false, &produced) != 0) {
            state.SkipWithError("render failed");
            break;
        }
        benchmark::DoNotOptimize(out[0][kFrames - 1]);
    }
    vst3_renderer_dispose(renderer);
}

// The plug-in alone: no state restore, no copies, no collection.
void BareProcess(benchmark::State& state) {
    std::string error;
    IPluginFactory* factory = factoryForBundle(kBundle, error);
    const auto cid = uidFromString(classId().c_str());
    void* obj = nullptr;
    // The order of the tests matters: the factory and the parsed ID must both be present before
    // the call that dereferences them.
    if (!factory || !cid || factory->createInstance(cid->data(), kIComponentIID.data(), &obj) != kResultOk) {
        state.SkipWithError("cannot instantiate ZamCompX2");
        return;
    }
    IPtr<IComponent> component(static_cast<IComponent*>(obj));
    auto processor = queryAs<IAudioProcessor>(component.get(), kIAudioProcessorIID);
    // A VST 3 component has to be initialized before it is asked about its buses.
    component->initialize(hostApp());
    // The same bus set-up as the renderer's: every bus stereo, only the first of each side active.
    const int32 inBuses = std::max(component->getBusCount(kAudio, kInput), 1);
    // At least one bus is assumed on each side, so the first elements of the bus vectors below
    // exist even when the component reports none.
    const int32 outBuses = std::max(component->getBusCount(kAudio, kOutput), 1);
    std::vector<SpeakerArrangement> ins(inBuses, kSpeakerStereo), outs(outBuses, kSpeakerStereo);
    processor->setBusArrangements(ins.data(), inBuses, outs.data(), outBuses);
    for (int32 i = 0; i < inBuses; ++i) component->activateBus(kAudio, kInput, i, i == 0);
    for (int32 i = 0; i < outBuses; ++i) component->activateBus(kAudio, kOutput, i, i == 0);
    ProcessSetup setup{kOffline, kSample32, kBlock, kRate};
    // VST 3 expects the processing setup while the component is inactive, so this comes before
    // setActive(true). kBlock is announced as the largest block, and the loop below never exceeds
    // it.
    processor->setupProcessing(setup);
    component->setActive(true);

    // One block per channel, reused for the whole minute. The pointer arrays and the bus
    // structures point into these vectors, so they must not be resized afterwards.
    std::vector<std::vector<float>> in(2, std::vector<float>(kBlock)), out(2, std::vector<float>(kBlock));
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    std::vector<AudioBusBuffers> inBus(inBuses), outBus(outBuses);
    // Only the first bus on each side gets channels and buffers, matching the activation above.
    inBus[0].numChannels = outBus[0].numChannels = 2;
    inBus[0].channelBuffers32 = inputs;
    outBus[0].channelBuffers32 = outputs;
    HostParameterChanges inChanges, outChanges;
    ProcessContext context{};
    // The flags tell the plug-in which context fields it may read, so they have to agree with the
    // fields filled in below and in the loop.
    context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kTimeSigValid |
                    ProcessContext::kContTimeValid;
    context.sampleRate = kRate;
    context.tempo = 120.0;
    context.timeSigNumerator = context.timeSigDenominator = 4;
    ProcessData data{};
    data.processMode = kOffline;
    data.symbolicSampleSize = kSample32;
    data.numInputs = inBuses;
    data.numOutputs = outBuses;
    data.inputs = inBus.data();
    data.outputs = outBus.data();
    // This code queues no parameter changes, so the plug-in runs at the values it was created
    // with.
    data.inputParameterChanges = &inChanges;
    data.outputParameterChanges = &outChanges;
    data.processContext = &context;
    for (auto _ : state) {
        processor->setProcessing(true);
        for (int position = 0; position < kFrames; position += kBlock) {
            // At position 2,879,488 only 512 frames remain, so the last block is shorter and the
            // copies stop at the end of the noise.
            const int block = std::min(kBlock, kFrames - position);
            std::copy_n(noise()[0].data() + position, block, inputs[0]);
            std::copy_n(noise()[1].data() + position, block, inputs[1]);
            data.numSamples = block;
            // Both clocks count samples from 0 and move on with each block, as in continuous
            // playback; each iteration starts them again.
            context.projectTimeSamples = context.continousTimeSamples = position;
            processor->process(data);
        }
        processor->setProcessing(false);
        benchmark::DoNotOptimize(out[0][0]);
    }
    // Undoes the set-up in reverse: deactivate first, then terminate.
    component->setActive(false);
    component->terminate();
}

BENCHMARK(BareProcess)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Renderer)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps each run's time per iteration so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions, the aggregates arrive under the same function name after the
            // single runs. Letting only the median through makes it the final value, where a
            // standard deviation would otherwise overwrite the time.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            if (!run.error_occurred) seconds[run.run_name.function_name] = run.GetAdjustedRealTime() / 1000.0;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    if (!std::filesystem::exists(kBundle)) {
        std::fprintf(stderr, "%s is missing: install zam-plugins\n", kBundle);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    // Generates the noise before anything is timed.
    noise();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Looking up a name that was never stored inserts 0, so a skipped or filtered benchmark fails
    // the test below and no ratio is printed.
    const double bare = reporter.seconds["BareProcess"];
    const double ours = reporter.seconds["Renderer"];
    if (bare > 0 && ours > 0) {
        std::printf("bare process loop: %.1f ms, vst3_renderer_process: %.1f ms for 60 s of audio\n", bare * 1000, ours * 1000);
        // For example, 0.33 s against 0.30 s gives 1.100x, and 60 / 0.33 a real-time factor of
        // 182x.
        std::printf("renderer / bare process: %.3fx (target <= 1.1), real-time factor %.0fx\n", ours / bare, 60.0 / ours);
    }
    benchmark::Shutdown();
    return 0;
}
