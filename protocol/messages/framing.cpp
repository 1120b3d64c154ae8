#include "protocol/messages/framing.h"

#include "foundation/text/strings.h"
#include "protocol/errors/error.h"

namespace Nail {

const char* const kMessageTooLargeText =
    "Message size is larger than maximum data size permitted by protocol";
const char* const kNoReplyText = "No message received, cannot access reply";

std::string PayloadMissingText(int required, int received) {
    return zel::format_text("Payload missing, required %d bytes but got %d", required, received);
}

std::string PayloadTooShortText(int required, int received) {
    return zel::format_text("Received payload size too short, required %d bytes but got %d",
                            required, received);
}

void CheckReplyPayload(int required, int payload_size) {
    if (payload_size >= required) {
        return;
    }
    if (payload_size == 0) {
        Error::Raise(0x90003, PayloadMissingText(required, payload_size));
    }
    Error::Raise(0x100003, PayloadTooShortText(required, payload_size));
}

void PutU16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

void PutU32(uint8_t* p, uint32_t value) {
    PutU16(p, static_cast<uint16_t>(value >> 16));
    PutU16(p + 2, static_cast<uint16_t>(value));
}

void PutU64(uint8_t* p, uint64_t value) {
    PutU32(p, static_cast<uint32_t>(value >> 32));
    PutU32(p + 4, static_cast<uint32_t>(value));
}

uint16_t GetU16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
uint32_t GetU32(const uint8_t* p) {
    return (static_cast<uint32_t>(GetU16(p)) << 16) | GetU16(p + 2);
}
uint64_t GetU64(const uint8_t* p) {
    return (static_cast<uint64_t>(GetU32(p)) << 32) | GetU32(p + 4);
}

std::string TargetSelectorText(const TargetSelector& target) {
    std::string text = zel::format_text("s%uc%ut%u", target.soc, target.core,
                                        static_cast<unsigned>(target.thread));
    if (target.has_tc()) {
        text += zel::format_text("tc%u", static_cast<unsigned>(static_cast<uint16_t>(target.tc)));
    }
    return text;
}

} // namespace Nail

namespace xq {

void SetPayloadLength(uint8_t* header, uint16_t length) {
    Nail::PutU32(header + 6, length);
}

uint32_t GetPayloadLength(const uint8_t* header) {
    return Nail::GetU32(header + 6);
}

Nail::TargetSelector GetThread(const uint8_t* header) {
    Nail::TargetSelector target(0, header[4], 0, -1);
    uint8_t mask = header[5];
    for (uint16_t bit = 0; bit < 8; ++bit) {
        if (mask & (1u << bit)) {
            target.thread = bit;
            break;
        }
    }
    return target;
}

std::string FormatTarget(const uint8_t* header) {
    std::string threads;
    for (unsigned bit = 0; bit < 8; ++bit) {
        if (header[5] & (1u << bit)) {
            if (!threads.empty()) {
                threads += "+";
            }
            threads += std::to_string(bit);
        }
    }
    return zel::format_text("c%dt%s", static_cast<int>(header[4]), threads.c_str());
}

uint8_t ThreadMask(uint16_t thread) {
    if (thread > 7) {
        Nail::Error::Raise(0x30002,
                           zel::format_text("Thread %u cannot be addressed over this probe "
                                            "connection, which reaches threads 0 to 7",
                                            static_cast<unsigned>(thread)));
    }
    return static_cast<uint8_t>(1u << thread);
}

uint32_t WireAddress(uint64_t address) {
    uint64_t upper = address >> 32;
    bool zero_extended = upper == 0;
    bool sign_extended = upper == 0xFFFFFFFFu && (address & 0x80000000u) != 0;
    if (!zero_extended && !sign_extended) {
        Nail::Error::Raise(0x30002,
                           zel::format_text("Address 0x%016llx cannot be reached over this "
                                            "probe connection, which carries 32-bit addresses",
                                            static_cast<unsigned long long>(address)));
    }
    return static_cast<uint32_t>(address);
}

} // namespace xq

namespace tsl {

void InitHeader(uint8_t* header, uint16_t command_id) {
    for (int i = 0; i < 16; ++i) {
        header[i] = 0;
    }
    Nail::PutU16(header, 16);
    Nail::PutU16(header + 2, command_id);
}

void SetTarget(uint8_t* header, uint32_t soc, uint32_t core, uint32_t thread_and_tc,
               bool tc_valid) {
    Nail::PutU16(header + 10, static_cast<uint16_t>(soc));
    Nail::PutU16(header + 12, static_cast<uint16_t>(core));
    uint16_t thread = static_cast<uint16_t>(thread_and_tc);
    uint16_t tc = static_cast<uint16_t>(thread_and_tc >> 16);
    uint16_t word;
    if (tc_valid && tc != 0xFFFF) {
        word = static_cast<uint16_t>((tc << 8) | (thread & 0xFF) | 0x80);
    } else {
        word = thread & 0x7F;
    }
    Nail::PutU16(header + 14, word);
}

Nail::TargetSelector GetTarget(const uint8_t* header) {
    uint16_t word = Nail::GetU16(header + 14);
    int16_t tc = (word & 0x80) ? static_cast<int16_t>(word >> 8) : int16_t(-1);
    return Nail::TargetSelector(Nail::GetU16(header + 10), Nail::GetU16(header + 12),
                                static_cast<uint16_t>(word & 0x7F), tc);
}

uint16_t GetPayloadLength(const uint8_t* header) {
    return static_cast<uint16_t>(Nail::GetU16(header) - 16);
}

std::string FormatTarget(const uint8_t* header) {
    return Nail::TargetSelectorText(GetTarget(header));
}

} // namespace tsl
