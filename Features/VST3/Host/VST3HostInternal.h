// Pieces of the host library shared by its source files (and reached by its tests): logging,
// error texts, the module cache, the host objects handed to plug-ins and the renderer record.
#pragma once

#include "Features/VST3/Host/VST3Host.h"
#include "Features/VST3/Host/VST3IIDs.h"
#include "Features/VST3/Host/VST3Interfaces.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vessa::vst3 {

// One line on stderr, "[VST3] " first (the library's stand-in for the system log).
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// printf-style into a caller's buffer, cut to length - 1 bytes and terminated; nothing when the
// buffer is null or shorter than 1 byte.
void setErr(char* buffer, int length, const char* format, ...) __attribute__((format(printf, 3, 4)));

// UTF-16 to UTF-8, stopping at the first zero or after `maxUnits`; lone surrogates become U+FFFD.
std::string utf16ToUtf8(const char16* text, size_t maxUnits);
// A char array that may lack its terminator, read up to its size.
inline std::string boundedString(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// The last path component, "unknown" when there is none.
std::string bundleFileName(const std::string& path);

// Loads (once per executable) the bundle's module and returns its factory, owned by the cache.
// Null with `error` set on failure; a failed load is not remembered.
IPluginFactory* factoryForBundle(const std::string& bundlePath, std::string& error);

// An atomic reference count with the VST 3 convention: born at 1.
class RefCount {
public:
    uint32 add() noexcept { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // The count after the decrement; the caller frees the object at 0.
    uint32 drop() noexcept { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    // release(): drops one reference and frees `self` with the last one.
    template <class T>
    uint32 release(T* self) noexcept {
        const uint32 left = drop();
        if (left == 0) delete self;
        return left;
    }

private:
    std::atomic<uint32> count_{1};
};

// Holds one reference to an interface and releases it when it goes.
template <class T>
class IPtr {
public:
    IPtr() = default;
    explicit IPtr(T* adopted) : p_(adopted) {}
    IPtr(const IPtr&) = delete;
    IPtr& operator=(const IPtr&) = delete;
    IPtr(IPtr&& other) noexcept : p_(other.take()) {}
    IPtr& operator=(IPtr&& other) noexcept { reset(other.take()); return *this; }
    ~IPtr() { reset(); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T* take() { T* p = p_; p_ = nullptr; return p; }
    void reset(T* adopted = nullptr) {
        if (p_) p_->release();
        p_ = adopted;
    }
    // For queryInterface-style out parameters.
    void** out() { reset(); return reinterpret_cast<void**>(&p_); }

private:
    T* p_ = nullptr;
};

// Asks `object` for interface `iid`; null when it has none.
template <class T>
IPtr<T> queryAs(FUnknown* object, const Uid& iid) {
    IPtr<T> result;
    if (object) {
        void* obj = nullptr;
        if (object->queryInterface(iid.data(), &obj) == kResultOk && obj) result.reset(static_cast<T*>(obj));
    }
    return result;
}

// Runs a plug-in call whose failure is of no use (teardown): exceptions from it end here.
template <class F>
void quietly(F&& call) noexcept {
    try {
        call();
    } catch (...) {
    }
}

// ---- Host objects ----

// The one host context given to every factory, component and controller; never freed.
IHostApplication* hostApp();

class HostAttributeList final : public IAttributeList {
public:
    tresult queryInterface(const TUID iid, void** obj) noexcept override;
    uint32 addRef() noexcept override { return refs_.add(); }
    uint32 release() noexcept override { return refs_.release(this); }
    tresult setInt(AttrID id, int64 value) noexcept override;
    tresult getInt(AttrID id, int64& value) noexcept override;
    tresult setFloat(AttrID id, double value) noexcept override;
    tresult getFloat(AttrID id, double& value) noexcept override;
    tresult setString(AttrID id, const TChar* string) noexcept override;
    tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) noexcept override;
    tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) noexcept override;
    tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) noexcept override;

private:
    RefCount refs_;
    std::map<std::string, int64> ints_;
    std::map<std::string, double> floats_;
    std::map<std::string, std::u16string> strings_;
    std::map<std::string, std::vector<char>> binaries_;
};

class HostMessage final : public IMessage {
public:
    HostMessage();
    tresult queryInterface(const TUID iid, void** obj) noexcept override;
    uint32 addRef() noexcept override { return refs_.add(); }
    uint32 release() noexcept override { return refs_.release(this); }
    FIDString getMessageID() noexcept override { return id_.c_str(); }
    void setMessageID(FIDString id) noexcept override;
    IAttributeList* getAttributes() noexcept override { return attributes_.get(); }

private:
    RefCount refs_;
    std::string id_;
    IPtr<HostAttributeList> attributes_;
};

// IBStream over memory: every state transfer between the host and a plug-in.
class MemoryStream final : public IBStream {
public:
    // Streams past this size are refused as out of memory: no plug-in state is that large.
    static constexpr int64 kMaxBytes = int64(1) << 30;

    MemoryStream() = default;
    explicit MemoryStream(std::vector<char> bytes) : bytes_(std::move(bytes)) {}
    tresult queryInterface(const TUID iid, void** obj) noexcept override;
    uint32 addRef() noexcept override { return refs_.add(); }
    uint32 release() noexcept override { return refs_.release(this); }
    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) noexcept override;
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) noexcept override;
    tresult seek(int64 pos, int32 mode, int64* result) noexcept override;
    tresult tell(int64* pos) noexcept override;

    const std::vector<char>& bytes() const { return bytes_; }

private:
    RefCount refs_;
    std::vector<char> bytes_;
    int64 cursor_ = 0;
};

// Hands `bytes` to `call` as a fresh stream; the stream is released afterwards.
template <class Call>
tresult withStream(std::vector<char> bytes, Call&& call) {
    IPtr<MemoryStream> stream(new MemoryStream(std::move(bytes)));
    return call(stream.get());
}

// Answers queryInterface with `face` (adding a reference), or kNoInterface.
inline tresult answer(void** obj, FUnknown* face) noexcept {
    if (!obj) return kInvalidArgument;
    *obj = face;
    if (!face) return kNoInterface;
    face->addRef();
    return kResultOk;
}

// The controller values recorded by an editor's performEdit, shared by the renderer and the
// component handler so that a late plug-in call never touches freed memory.
struct EditValues {
    std::mutex mutex;
    std::map<ParamID, ParamValue> values;

    std::vector<std::pair<ParamID, ParamValue>> snapshot() {
        std::lock_guard guard(mutex);
        return {values.begin(), values.end()};
    }
};

// IParameterChanges with a fixed set of queues of one point each (the recorded edits), or none;
// addParameterData answers with a queue that discards what it is given.
class HostParamQueue final : public IParamValueQueue {
public:
    tresult queryInterface(const TUID iid, void** obj) noexcept override;
    uint32 addRef() noexcept override { return 1; }
    uint32 release() noexcept override { return 1; }
    ParamID getParameterId() noexcept override { return id; }
    int32 getPointCount() noexcept override { return hasPoint ? 1 : 0; }
    tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) noexcept override;
    tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) noexcept override;

    ParamID id = 0;
    ParamValue value = 0;
    bool hasPoint = false;
};

class HostParameterChanges final : public IParameterChanges {
public:
    tresult queryInterface(const TUID iid, void** obj) noexcept override;
    uint32 addRef() noexcept override { return 1; }
    uint32 release() noexcept override { return 1; }
    int32 getParameterCount() noexcept override { return active_; }
    IParamValueQueue* getParameterData(int32 index) noexcept override;
    IParamValueQueue* addParameterData(const ParamID& id, int32& index) noexcept override;

    // Queues for these values, visible until clear().
    void set(const std::vector<std::pair<ParamID, ParamValue>>& values);
    void clear() { active_ = 0; }

private:
    std::vector<HostParamQueue> queues_;
    HostParamQueue discard_;
    int32 active_ = 0;
};

}  // namespace vessa::vst3

// One offline renderer (the flat interface's opaque handle).
struct vst3_renderer {
    vessa::vst3::IPtr<vessa::vst3::IComponent> component;
    vessa::vst3::IPtr<vessa::vst3::IAudioProcessor> processor;
    vessa::vst3::IPluginFactory* factory = nullptr;  // owned by the module cache
    std::string name;
    vessa::vst3::int32 inputBusCount = 1;
    vessa::vst3::int32 outputBusCount = 1;
    int channels = 2;
    int busChannels = 2;
    double sampleRate = 48000;
    vessa::vst3::int32 processMode = vessa::vst3::kOffline;
    int latencyFrames = 0;
    int tailFrames = 0;
    bool initialized = false;
    bool hasInitialState = false;
    std::vector<char> initialState;
    std::mutex lock;
    vst3_editor* editor = nullptr;
    // The controller's state saved when its editor last closed, given back at the next opening.
    std::vector<char> controllerState;
    std::shared_ptr<vessa::vst3::EditValues> edits = std::make_shared<vessa::vst3::EditValues>();

    std::vector<float> inputScratch;
    std::vector<float> outputScratch;
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;
    std::vector<vessa::vst3::AudioBusBuffers> inputBuses;
    std::vector<vessa::vst3::AudioBusBuffers> outputBuses;
    std::vector<std::vector<float>> collected;
    vessa::vst3::HostParameterChanges inputChanges;
    vessa::vst3::HostParameterChanges outputChanges;
};

namespace vessa::vst3 {
// Closes an editor on the thread it was opened on (the host loop's), waiting for it.
void closeEditorOnItsThread(vst3_editor* editor);
}  // namespace vessa::vst3
