// The host library's module cache, the scan and the host objects plug-ins receive.
#include "Features/VST3/Host/VST3HostInternal.h"

#include <dlfcn.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <new>

namespace fs = std::filesystem;

namespace vessa::vst3 {

// Formats into a fixed buffer, so a message longer than 2047 bytes is cut.
void logLine(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // One call per line, so lines from several threads do not interleave.
    std::fprintf(stderr, "[VST3] %s\n", text);
}

// Does nothing without a usable buffer. Otherwise the text is cut to length - 1 bytes and always
// terminated: a length of 1 yields just the terminator.
void setErr(char* buffer, int length, const char* format, ...) {
    if (!buffer || length < 1) return;
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, static_cast<size_t>(length), format, args);
    va_end(args);
}

// Converts up to maxUnits code units, or fewer if a zero comes first, so a fixed array without a
// terminator can be passed. The result is well-formed UTF-8 even when the input holds broken
// surrogates.
std::string utf16ToUtf8(const char16* text, size_t maxUnits) {
    std::string out;
    // Appends one code point in one to four bytes. For example, U+00E9 is below 0x800 and becomes
    // 0xC3 0xA9: the top bits 0x03 go into the lead byte and the low six bits 0x29 into the
    // second.
    auto put = [&out](char32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    size_t length = 0;
    while (length < maxUnits && text[length] != 0) ++length;
    for (size_t i = 0; i < length; ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // A surrogate pair gives one code point: 0xD83D 0xDE00 is 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600. The extra ++i then steps over the low half.
            put(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // A half without its partner has no valid UTF-8 form, so the replacement character
            // stands in for it.
            put(0xFFFD);
        } else {
            put(unit);
        }
    }
    return out;
}

// Takes the last path component, ignoring trailing slashes: "/a/Foo.vst3/" gives "Foo.vst3", while
// "" and "/" give "unknown". It works on the string alone and does not touch the disk.
std::string bundleFileName(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const auto slash = trimmed.find_last_of('/');
    std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    return name.empty() || name == "/" ? "unknown" : name;
}

// ---- Module cache ----

namespace {

struct Module {
    void* handle = nullptr;
    IPluginFactory* factory = nullptr;
};

// Guards gModules and also the loading itself. It is not recursive, so nothing that runs during a
// load, plug-in code included, may come back into factoryForBundle on the same thread.
std::mutex gModuleMutex;
// Keyed by the executable's path, not the bundle's. Only successful loads are entered, so a failed
// one is tried again on the next call.
std::map<std::string, Module> gModules;

bool isRegularFile(const fs::path& path) {
    std::error_code ec;
    // The error_code overload turns a missing or unreadable path into false instead of an
    // exception.
    return fs::is_regular_file(path, ec);
}

// Only the text is lowered, so the suffix must be given in lower case: "Foo.VST3" matches ".vst3".
bool endsWithIgnoringCase(const std::string& text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char wanted, char c) { return std::tolower(static_cast<unsigned char>(c)) == wanted; });
}

// Contents/x86_64-linux/<Name>.so, else the first regular *.so there by name, else the bundle
// path itself when it is a plain file.
std::optional<std::string> findExecutable(const std::string& bundlePath) {
    const fs::path bundle(bundlePath);
    const fs::path folder = bundle / "Contents" / "x86_64-linux";
    // "Foo.vst3" leads to "Foo.so". The bundle path must not end in a slash, since filename()
    // would then be empty and the name looked for would be just ".so"; bundlePaths strips such
    // slashes.
    const fs::path named = folder / (bundle.filename().stem().string() + ".so");
    if (isRegularFile(named)) return named.string();
    std::vector<std::string> candidates;
    std::error_code ec;
    // A folder that cannot be opened sets ec and the loop does not run; an error midway ends it
    // and keeps the candidates found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > 3 && name.ends_with(".so") && isRegularFile(it->path())) candidates.push_back(it->path().string());
    }
    // Directory order is unspecified, so taking the smallest path makes the choice the same on
    // every run.
    if (!candidates.empty()) return *std::min_element(candidates.begin(), candidates.end());
    if (isRegularFile(bundle)) return bundlePath;
    return std::nullopt;
}

}  // namespace

// Finds, loads and initialises a module once, then answers from the cache. On failure it returns
// null and fills error. The returned pointer is the cached one with no reference added, so callers
// must not release it.
IPluginFactory* factoryForBundle(const std::string& bundlePath, std::string& error) {
    const auto executable = findExecutable(bundlePath);
    if (!executable) {
        error = "no executable found in bundle";
        return nullptr;
    }
    // Held until the factory is cached, so two threads asking for the same module cannot both run
    // its entry function.
    std::lock_guard guard(gModuleMutex);
    if (const auto it = gModules.find(*executable); it != gModules.end()) return it->second.factory;

    // RTLD_LOCAL keeps a module's symbols from resolving references in others, which matters
    // because every plug-in exports the same names, such as GetPluginFactory.
    void* handle = dlopen(executable->c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        const char* text = dlerror();
        error = text ? text : "dlopen failed";
        return nullptr;
    }
    using GetFactory = IPluginFactory* (*)();
    auto getFactory = reinterpret_cast<GetFactory>(dlsym(handle, "GetPluginFactory"));
    if (!getFactory) {
        error = "GetPluginFactory symbol not found";
        return nullptr;
    }
    // Linux modules take ModuleEntry in place of bundleEntry/InitDll. ModuleExit is never called:
    // modules stay loaded for the life of the process.
    using Entry = bool (*)(void*);
    // A module without ModuleEntry is accepted; only an entry that returns false fails the load.
    // It has to run before the factory is requested, as it sets the module up.
    if (auto entry = reinterpret_cast<Entry>(dlsym(handle, "ModuleEntry")); entry && !entry(handle)) {
        error = "ModuleEntry failed";
        return nullptr;
    }
    IPluginFactory* factory = getFactory();
    if (!factory) {
        error = "GetPluginFactory returned null";
        return nullptr;
    }
    // The host context is optional and exists only in the third factory interface; older factories
    // are cached without it. It is handed over before anyone else can get the factory from the
    // cache.
    if (auto factory3 = queryAs<IPluginFactory3>(factory, kIPluginFactory3IID)) factory3->setHostContext(hostApp());
    gModules.emplace(*executable, Module{handle, factory});
    return factory;
}

// ---- Scan ----

namespace {

// Accepts only strict UTF-8: truncated sequences, stray continuation bytes, overlong forms,
// surrogates and values above 0x10FFFF are refused.
bool isValidUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        char32_t code = 0;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { extra = 1; code = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; code = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; code = c & 0x07; }
        else return false;
        // The last byte needed is at i + extra. With i = 4, extra = 2 and a size of 6 that index
        // is 6, one past the end, so the sequence is cut short.
        if (i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            code = code << 6 | (cc & 0x3F);
        }
        // The smallest code point each length may carry, indexed by extra. The bytes 0xC0 0xAF
        // decode to 0x2F, which is below 0x80 for a two-byte form and is therefore refused as
        // overlong.
        static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (code < minimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// Only the first sub-category counts: "Fx|EQ" and plain "Fx" pass, "Instrument|Fx" does not. An
// audio effect class that names no sub-category is taken as an effect.
bool isInsertEffect(const std::string& category, const std::string& subCategories) {
    if (category != kVstAudioEffectClass) return false;
    if (subCategories.empty()) return true;
    return subCategories.substr(0, subCategories.find('|')) == "Fx";
}

// Bundle names of one folder, sorted as the in-process and the out-of-process scans both sort
// them: ICU's root collation ignoring case, bytes breaking ties.
std::vector<std::string> bundleNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // A name of five characters or fewer cannot have anything before ".vst3". Names that are
        // not valid UTF-8 are left out, as the comparison below reads them as UTF-8.
        if (name.size() <= 5 || !endsWithIgnoringCase(name, ".vst3") || !isValidUtf8(name)) continue;
        std::error_code statError;
        if (!fs::exists(it->path(), statError)) continue;  // a dangling link
        names.push_back(std::move(name));
    }
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open("", &status);
    // Secondary strength ignores case but still tells accents apart.
    if (U_SUCCESS(status)) ucol_setStrength(collator, UCOL_SECONDARY);
    std::stable_sort(names.begin(), names.end(), [collator](const std::string& a, const std::string& b) {
        if (collator) {
            UErrorCode cmpStatus = U_ZERO_ERROR;
            const auto order = ucol_strcollUTF8(collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                                static_cast<int32_t>(b.size()), &cmpStatus);
            if (U_SUCCESS(cmpStatus) && order != UCOL_EQUAL) return order == UCOL_LESS;
        }
        // Reached when the collator finds two names equal or is not available. "EQ.vst3" and
        // "eq.vst3" collate as equal, and the bytes then put the upper-case name first.
        return a < b;
    });
    if (collator) ucol_close(collator);
    return names;
}

// Plug-ins that claim absurd class counts are read no further than this.
constexpr int32 kMaxClasses = 4096;

// Reports each insert effect of one bundle. A bundle that does not load is logged and skipped.
// found is a reference and grows with each effect, so the count stays right if an exception ends
// the loop early.
void scanBundle(const std::string& bundlePath, vst3_scan_callback callback, void* context, int& found) {
    const std::string fileName = bundleFileName(bundlePath);
    std::string error;
    IPluginFactory* factory = factoryForBundle(bundlePath, error);
    if (!factory) {
        logLine("skip %s: %s", fileName.c_str(), error.c_str());
        return;
    }
    auto factory3 = queryAs<IPluginFactory3>(factory, kIPluginFactory3IID);
    auto factory2 = queryAs<IPluginFactory2>(factory, kIPluginFactory2IID);
    // The count comes from the plug-in: a negative one becomes 0 and a huge one is capped.
    const int32 count = std::clamp<int32>(factory->countClasses(), 0, kMaxClasses);
    for (int32 index = 0; index < count; ++index) {
        std::string name, vendor, category, subCategories;
        char cid[16];
        bool plain = false;
        PClassInfoW infoW{};
        PClassInfo2 info2{};
        PClassInfo info{};
        // The richest class description is tried first, for each class anew. If the Unicode call
        // fails, the second interface is asked; where that interface exists but fails too, the
        // class is skipped without trying the plain form.
        if (factory3 && factory3->getClassInfoUnicode(index, &infoW) == kResultOk) {
            std::memcpy(cid, infoW.cid, 16);
            // The limit here is in UTF-16 units, hence std::size, whereas the char fields below
            // are bounded by their size in bytes.
            name = utf16ToUtf8(infoW.name, std::size(infoW.name));
            vendor = utf16ToUtf8(infoW.vendor, std::size(infoW.vendor));
            category = boundedString(infoW.category, sizeof infoW.category);
            subCategories = boundedString(infoW.subCategories, sizeof infoW.subCategories);
        } else if (factory2) {
            if (factory2->getClassInfo2(index, &info2) != kResultOk) continue;
            std::memcpy(cid, info2.cid, 16);
            name = boundedString(info2.name, sizeof info2.name);
            vendor = boundedString(info2.vendor, sizeof info2.vendor);
            category = boundedString(info2.category, sizeof info2.category);
            subCategories = boundedString(info2.subCategories, sizeof info2.subCategories);
        } else {
            if (factory->getClassInfo(index, &info) != kResultOk) continue;
            std::memcpy(cid, info.cid, 16);
            name = boundedString(info.name, sizeof info.name);
            category = boundedString(info.category, sizeof info.category);
            // The plain description has neither vendor nor sub-categories, so both stay empty and
            // the category alone decides.
            plain = true;
        }
        if (plain ? category != kVstAudioEffectClass : !isInsertEffect(category, subCategories)) continue;
        const std::string classID = uidToString(cid);
        // A nameless class is listed under the bundle's file name, extension included.
        if (name.empty()) name = fileName;
        // The strings belong to this loop pass, so the callback must copy whatever it wants to
        // keep. Effects are counted even when there is no callback.
        if (callback) callback(context, bundlePath.c_str(), classID.c_str(), name.c_str(), vendor.c_str(), subCategories.c_str());
        ++found;
    }
}

}  // namespace

}  // namespace vessa::vst3

using namespace vessa::vst3;

namespace {

// A path whose last name is "<something>.vst3" names one bundle; the folder ~/.vst3 does not.
bool isBundlePath(const std::string& path) {
    const std::string name = bundleFileName(path);
    // The name ".vst3" is exactly five characters long, so it fails the length test and is treated
    // as a folder to search.
    return name.size() > 5 && endsWithIgnoringCase(name, ".vst3");
}

// The bundle paths of the given paths, in scan order.
std::vector<std::string> bundlePaths(const char* const* paths, int count) {
    // Keeps the order of the given paths, sorting only within each folder. Null entries are
    // skipped, and a bundle reached through two of the paths is listed twice.
    std::vector<std::string> bundles;
    if (!paths || count < 1) return bundles;
    for (int p = 0; p < count; ++p) {
        if (!paths[p]) continue;
        std::string given = paths[p];
        // A path that looks like a bundle is taken as given, without checking that it exists; a
        // missing one shows up later as a skipped load.
        if (isBundlePath(given)) {
            while (given.size() > 1 && given.back() == '/') given.pop_back();
            bundles.push_back(std::move(given));
            continue;
        }
        std::vector<std::string> names;
        try {
            names = bundleNames(given);
        } catch (...) {
            // A folder that throws is passed over, so the remaining paths are still searched.
            continue;
        }
        for (const std::string& name : names) bundles.push_back((fs::path(given) / name).string());
    }
    return bundles;
}

}  // namespace

extern "C" int vst3_scan(const char* const* paths, int count, vst3_scan_callback callback, void* context) {
    return vst3_scan_reporting(paths, count, nullptr, callback, context);
}

// Lists the bundles in the same order as the scan but loads none of them, so no plug-in code runs
// here. Returns how many there are, with or without a callback.
extern "C" int vst3_list_bundles(const char* const* paths, int count, vst3_bundle_callback callback, void* context) {
    std::vector<std::string> bundles;
    try {
        bundles = bundlePaths(paths, count);
    } catch (...) {
        return 0;
    }
    if (callback)
        for (const std::string& bundle : bundles) callback(context, bundle.c_str());
    return static_cast<int>(bundles.size());
}

// Announces each bundle, then scans it, and returns the number of effects found. If building the
// bundle list itself fails, the result is 0 and nothing has been announced.
extern "C" int vst3_scan_reporting(const char* const* paths, int count, vst3_bundle_callback begin,
                                   vst3_scan_callback callback, void* context) {
    std::vector<std::string> bundles;
    try {
        bundles = bundlePaths(paths, count);
    } catch (...) {
        return 0;
    }
    int found = 0;
    for (const std::string& bundlePath : bundles) {
        const std::string name = bundleFileName(bundlePath);
        // Effects reported before an exception stay counted: the callback has seen them.
        try {
            if (begin) begin(context, bundlePath.c_str());
            scanBundle(bundlePath, callback, context, found);
        } catch (const std::exception& e) {
            // Catching inside the loop confines an exception to its bundle, and the scan goes on
            // with the next. It also keeps exceptions from leaving through the C interface.
            logLine("exception while scanning %s: %s", name.c_str(), e.what());
        } catch (...) {
            logLine("unknown C++ exception while scanning %s", name.c_str());
        }
    }
    return found;
}

// ---- Host objects ----

namespace vessa::vst3 {

namespace {

// The object plug-ins receive as their host: it gives the host's name and creates the messages and
// attribute lists they ask for.
class HostApplication final : public IHostApplication {
public:
    tresult queryInterface(const TUID iid, void** obj) noexcept override {
        if (kFUnknownIID.matches(iid) || kIHostApplicationIID.matches(iid)) return answer(obj, this);
        return answer(obj, nullptr);
    }
    // Static: never freed, so the count is only reported.
    uint32 addRef() noexcept override { return 1; }
    uint32 release() noexcept override { return 1; }

    tresult getName(String128 name) noexcept override {
        if (!name) return kInvalidArgument;
        static constexpr char16 text[] = u"Vessa";
        // The end of the array includes the terminating zero, so six units are copied, well within
        // the 128 of the target.
        std::copy(std::begin(text), std::end(text), name);
        return kResultOk;
    }

    // cid chooses the class to create and iid the interface wanted. The two must be equal, or iid
    // must be FUnknown; any other pairing gives kNoInterface. *obj is cleared first, so a failure
    // past that point leaves null there.
    tresult createInstance(TUID cid, TUID iid, void** obj) noexcept override {
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        if (!cid || !iid) return kInvalidArgument;
        try {
            FUnknown* created = nullptr;
            if (kIMessageIID.matches(cid)) created = new HostMessage;
            else if (kIAttributeListIID.matches(cid)) created = new HostAttributeList;
            else return kNoInterface;
            if (!kFUnknownIID.matches(iid) && std::memcmp(cid, iid, 16) != 0) {
                // The wanted interface does not fit, so the reference from creation is given back
                // instead of being handed out.
                created->release();
                return kNoInterface;
            }
            *obj = created;
            return kResultOk;
        } catch (const std::bad_alloc&) {
            // An exception leaving a noexcept method would end the process, so failed allocation
            // is turned into a result code.
            return kOutOfMemory;
        }
    }
};

}  // namespace

// One object serves the whole process. It is built on first use, which the language makes
// thread-safe.
IHostApplication* hostApp() {
    static HostApplication app;
    return &app;
}

// Each message starts with a new attribute list. If that allocation throws, construction fails and
// createInstance reports kOutOfMemory.
HostMessage::HostMessage() : attributes_(new HostAttributeList) {}

tresult HostMessage::queryInterface(const TUID iid, void** obj) noexcept {
    if (kFUnknownIID.matches(iid) || kIMessageIID.matches(iid)) return answer(obj, this);
    return answer(obj, nullptr);
}

void HostMessage::setMessageID(FIDString id) noexcept {
    try {
        id_ = id ? id : "";
    } catch (...) {
        // If the copy cannot be allocated, the id is left empty rather than keeping that of an
        // earlier message; a null id is stored as empty too.
        id_.clear();
    }
}

tresult HostAttributeList::queryInterface(const TUID iid, void** obj) noexcept {
    if (kFUnknownIID.matches(iid) || kIAttributeListIID.matches(iid)) return answer(obj, this);
    return answer(obj, nullptr);
}

namespace {
// Runs a map update; allocation failure is the only thing that can go wrong.
template <class F>
tresult storing(AttrID id, F&& store) noexcept {
    // Must come before the key is built, because constructing a std::string from null is
    // undefined.
    if (!id) return kInvalidArgument;
    try {
        store(std::string(id));
        return kResultOk;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (...) {
        return kInternalError;
    }
}

// Plug-ins built from C pass "references" as plain pointers, null included; the volatile read
// keeps the compiler from assuming a reference is never null.
template <class T>
bool isNullRef(T& ref) noexcept {
    T* volatile address = &ref;
    return address == nullptr;
}

template <class Map>
const typename Map::mapped_type* lookUp(const Map& map, AttrID id) noexcept {
    try {
        const auto it = map.find(id);
        return it == map.end() ? nullptr : &it->second;
    } catch (...) {
        // A lookup that throws, for instance while building a key, reads as a missing key. A
        // pointer returned from here leads into the map and is valid only until that entry
        // changes.
        return nullptr;
    }
}

// A value getter: the output is left alone when the key is not of this kind.
template <class Map, class T>
tresult fetch(const Map& map, AttrID id, T& value) noexcept {
    if (!id || isNullRef(value)) return kInvalidArgument;
    const auto* stored = lookUp(map, id);
    if (!stored) return kResultFalse;
    value = *stored;
    return kResultOk;
}
}  // namespace

// Each kind of value has its own map, so one id can hold an integer and a float at the same time,
// and setting one does not remove the other. Setting the same kind again replaces the value.
tresult HostAttributeList::setInt(AttrID id, int64 value) noexcept {
    return storing(id, [&](std::string key) { ints_[std::move(key)] = value; });
}

tresult HostAttributeList::getInt(AttrID id, int64& value) noexcept { return fetch(ints_, id, value); }

tresult HostAttributeList::setFloat(AttrID id, double value) noexcept {
    return storing(id, [&](std::string key) { floats_[std::move(key)] = value; });
}

tresult HostAttributeList::getFloat(AttrID id, double& value) noexcept { return fetch(floats_, id, value); }

tresult HostAttributeList::setString(AttrID id, const TChar* string) noexcept {
    // The text is copied up to its first zero unit; a null pointer stores an empty string, so the
    // key exists afterwards.
    return storing(id, [&](std::string key) { strings_[std::move(key)] = string ? std::u16string(string) : std::u16string(); });
}

tresult HostAttributeList::getString(AttrID id, TChar* string, uint32 sizeInBytes) noexcept {
    // Fewer than 2 bytes leave no room for the terminator: nothing can be written safely.
    if (!id || !string || sizeInBytes < 2) return kInvalidArgument;
    const auto* stored = lookUp(strings_, id);
    if (!stored) return kResultFalse;
    // The size is in bytes and one unit is kept for the terminator. With 10 stored units and 8
    // bytes, min(10, 8 / 2 - 1) = 3 units are copied and the fourth is the zero. Longer text is
    // cut without an error.
    const size_t units = std::min<size_t>(stored->size(), sizeInBytes / 2 - 1);
    std::copy_n(stored->data(), units, string);
    string[units] = 0;
    return kResultOk;
}

tresult HostAttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes) noexcept {
    // Null data is fine with a size of 0 and stores an empty block.
    if (!data && sizeInBytes > 0) return kInvalidArgument;
    const auto* bytes = static_cast<const char*>(data);
    return storing(id, [&](std::string key) { binaries_[std::move(key)] = std::vector<char>(bytes, bytes + sizeInBytes); });
}

tresult HostAttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes) noexcept {
    if (!id || isNullRef(data) || isNullRef(sizeInBytes)) return kInvalidArgument;
    const auto* stored = lookUp(binaries_, id);
    if (!stored) return kResultFalse;
    // Hands out a pointer into the stored block, not a copy. It stays valid only until this key is
    // set again or the list is destroyed.
    data = stored->data();
    sizeInBytes = static_cast<uint32>(stored->size());
    return kResultOk;
}

// ---- MemoryStream ----

tresult MemoryStream::queryInterface(const TUID iid, void** obj) noexcept {
    if (kFUnknownIID.matches(iid) || kIBStreamIID.matches(iid)) return answer(obj, this);
    return answer(obj, nullptr);
}

// Reads what is left, possibly less than asked. With 10 bytes and the cursor at 8, a request for 4
// returns 2 and moves the cursor to 10; the next read gives kResultFalse. A request for 0 bytes
// gives kResultFalse as well.
tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) noexcept {
    if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
    const int64 size = static_cast<int64>(bytes_.size());
    // seek may leave the cursor beyond the end, in which case nothing is available.
    const int64 available = cursor_ < size ? size - cursor_ : 0;
    const int64 count = std::min<int64>(numBytes, available);
    if (count > 0) std::memcpy(buffer, bytes_.data() + cursor_, static_cast<size_t>(count));
    cursor_ += count;
    if (numBytesRead) *numBytesRead = static_cast<int32>(count);
    return count > 0 ? kResultOk : kResultFalse;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) noexcept {
    if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
    // Written as a subtraction because the cursor can be as large as int64 allows after a seek,
    // and adding numBytes to it could overflow.
    if (cursor_ > kMaxBytes - numBytes) return kOutOfMemory;
    const int64 end = cursor_ + numBytes;
    try {
        // Grows only when the write passes the end, so overwriting in the middle keeps the bytes
        // after it. A gap left by seek is filled with zeros: size 4, cursor 10 and 2 bytes give
        // size 12 with bytes 4 to 9 zero.
        if (end > static_cast<int64>(bytes_.size())) bytes_.resize(static_cast<size_t>(end));
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (const std::length_error&) {
        return kOutOfMemory;
    }
    if (numBytes > 0) std::memcpy(bytes_.data() + cursor_, buffer, static_cast<size_t>(numBytes));
    // The cursor moves only after the bytes are stored, so a write that fails leaves it where it
    // was.
    cursor_ = end;
    if (numBytesWritten) *numBytesWritten = numBytes;
    return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) noexcept {
    // Modes other than current and end, unknown ones included, count from the start.
    const int64 base = mode == kIBSeekCur ? cursor_ : mode == kIBSeekEnd ? static_cast<int64>(bytes_.size()) : 0;
    int64 target;
    // A sum outside the int64 range is pinned to the largest value for a positive pos and to 0
    // otherwise.
    if (__builtin_add_overflow(base, pos, &target)) target = pos > 0 ? std::numeric_limits<int64>::max() : 0;
    // Positions before the start become 0. Positions past the end are kept and do not enlarge the
    // stream; a later write does that.
    cursor_ = std::max<int64>(target, 0);
    if (result) *result = cursor_;
    return kResultOk;
}

tresult MemoryStream::tell(int64* pos) noexcept {
    if (!pos) return kInvalidArgument;
    *pos = cursor_;
    return kResultOk;
}

// ---- Parameter changes ----

tresult HostParamQueue::queryInterface(const TUID iid, void** obj) noexcept {
    if (kFUnknownIID.matches(iid) || kIParamValueQueueIID.matches(iid)) return answer(obj, this);
    return answer(obj, nullptr);
}

// A queue offers at most one point, at sample offset 0, so a change applies from the start of the
// block.
tresult HostParamQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) noexcept {
    if (!hasPoint || index != 0) return kInvalidArgument;
    sampleOffset = 0;
    // The parameter hides the member of the same name, hence this->.
    value = this->value;
    return kResultOk;
}

tresult HostParamQueue::addPoint(int32, ParamValue, int32& index) noexcept {
    // The output side: plug-ins report values the host does not use.
    index = 0;
    return kResultOk;
}

tresult HostParameterChanges::queryInterface(const TUID iid, void** obj) noexcept {
    if (kFUnknownIID.matches(iid) || kIParameterChangesIID.matches(iid)) return answer(obj, this);
    return answer(obj, nullptr);
}

IParamValueQueue* HostParameterChanges::getParameterData(int32 index) noexcept {
    if (index < 0 || index >= active_) return nullptr;
    // The pointer leads into queues_, which set may resize, so it is good only until the next set.
    return &queues_[static_cast<size_t>(index)];
}

// Every call gets the same throwaway queue, whatever the id, and index 0. Returning a real object
// lets plug-ins write their output normally, while the values set for input stay untouched.
IParamValueQueue* HostParameterChanges::addParameterData(const ParamID& id, int32& index) noexcept {
    discard_.id = id;
    index = 0;
    return &discard_;
}

// Replaces the previous changes as a whole, with one queue per pair in the given order. Pairs with
// the same id are not merged and give separate queues.
void HostParameterChanges::set(const std::vector<std::pair<ParamID, ParamValue>>& values) {
    queues_.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        queues_[i].id = values[i].first;
        queues_[i].value = values[i].second;
        queues_[i].hasPoint = true;
    }
    // getParameterData checks against this count, so it is updated only after all the queues have
    // been filled.
    active_ = static_cast<int32>(values.size());
}

}  // namespace vessa::vst3
