// Interface identifiers of the VST 3 interfaces in VST3Interfaces.h, and the class id text form.
//
// An id is four 32-bit words; the Linux (non-COM) layout stores each word big-endian, so the 16
// bytes read in order are the 32 hexadecimal digits of the words as they are usually written.
#pragma once

#include "Features/VST3/Host/VST3Interfaces.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>

namespace vessa::vst3 {

struct Uid {
    std::array<char, 16> bytes{};

    const char* data() const { return bytes.data(); }
    bool operator==(const Uid&) const = default;
    // True when `tuid` (16 bytes, possibly null) holds this id.
    bool matches(const char* tuid) const { return tuid && std::memcmp(tuid, bytes.data(), 16) == 0; }
};

constexpr Uid makeUid(uint32 w1, uint32 w2, uint32 w3, uint32 w4) {
    Uid uid;
    const uint32 words[4] = {w1, w2, w3, w4};
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b) uid.bytes[w * 4 + b] = static_cast<char>((words[w] >> (24 - 8 * b)) & 0xFF);
    return uid;
}

inline constexpr Uid kFUnknownIID = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
inline constexpr Uid kIPluginFactoryIID = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
inline constexpr Uid kIPluginFactory2IID = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
inline constexpr Uid kIPluginFactory3IID = makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
inline constexpr Uid kIComponentIID = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
inline constexpr Uid kIAudioProcessorIID = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
inline constexpr Uid kIEditControllerIID = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
inline constexpr Uid kIConnectionPointIID = makeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
inline constexpr Uid kIHostApplicationIID = makeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
inline constexpr Uid kIMessageIID = makeUid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
inline constexpr Uid kIAttributeListIID = makeUid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
inline constexpr Uid kIBStreamIID = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
inline constexpr Uid kIPlugViewIID = makeUid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
inline constexpr Uid kIPlugFrameIID = makeUid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
inline constexpr Uid kIComponentHandlerIID = makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
inline constexpr Uid kIComponentHandler2IID = makeUid(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
inline constexpr Uid kIParameterChangesIID = makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
inline constexpr Uid kIParamValueQueueIID = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
inline constexpr Uid kIRunLoopIID = makeUid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
inline constexpr Uid kIEventHandlerIID = makeUid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
inline constexpr Uid kITimerHandlerIID = makeUid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);

// The 16 bytes in storage order as 32 upper-case hexadecimal digits.
inline std::string uidToString(const char* tuid) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        const auto byte = static_cast<unsigned char>(tuid[i]);
        text[2 * i] = digits[byte >> 4];
        text[2 * i + 1] = digits[byte & 0x0F];
    }
    return text;
}

// The inverse of uidToString; accepts exactly 32 hexadecimal digits of either case.
inline std::optional<Uid> uidFromString(const char* text) {
    if (!text) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    Uid uid;
    for (int i = 0; i < 16; ++i) {
        const int hi = text[2 * i] ? nibble(text[2 * i]) : -1;
        if (hi < 0) return std::nullopt;
        const int lo = text[2 * i + 1] ? nibble(text[2 * i + 1]) : -1;
        if (lo < 0) return std::nullopt;
        uid.bytes[i] = static_cast<char>(hi << 4 | lo);
    }
    if (text[32] != '\0') return std::nullopt;
    return uid;
}

}  // namespace vessa::vst3
