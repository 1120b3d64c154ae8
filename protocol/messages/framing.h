// The headers of the two dialects of the probe protocol. The older xq dialect has a 10-byte
// header, the Tamsel dialect (tsl) a 16-byte one; all header fields are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/messages/target_selector.h"

namespace Nail {

constexpr std::size_t kXqHeaderSize = 10;
constexpr std::size_t kTslHeaderSize = 16;
// The most bytes a length field of either dialect can name.
constexpr std::size_t kMaxMessageField = 65535;

extern const char* const kMessageTooLargeText;
extern const char* const kNoReplyText;

// "Payload missing, required %d bytes but got %d" and its short-payload twin.
std::string PayloadMissingText(int required, int received);
std::string PayloadTooShortText(int required, int received);

// Raises 0x90003 for an empty payload and 0x100003 for one shorter than `required`.
void CheckReplyPayload(int required, int payload_size);

// Big-endian stores used by the command constructors and the devices.
void PutU16(uint8_t* p, uint16_t value);
void PutU32(uint8_t* p, uint32_t value);
void PutU64(uint8_t* p, uint64_t value);
uint16_t GetU16(const uint8_t* p);
uint32_t GetU32(const uint8_t* p);
uint64_t GetU64(const uint8_t* p);

} // namespace Nail

namespace xq {

void SetPayloadLength(uint8_t* header, uint16_t length);
uint32_t GetPayloadLength(const uint8_t* header);
Nail::TargetSelector GetThread(const uint8_t* header);
std::string FormatTarget(const uint8_t* header);

// The thread mask byte of a thread. The xq dialect reaches threads 0 to 7 only; any other
// thread is refused with 0x30002 rather than sent with an empty mask.
uint8_t ThreadMask(uint16_t thread);

// The 32-bit form of an address in the xq dialect. An address that neither zero- nor
// sign-extends from 32 bits would reach another location and is refused with 0x30002.
uint32_t WireAddress(uint64_t address);

} // namespace xq

namespace tsl {

void InitHeader(uint8_t* header, uint16_t command_id);
// thread_and_tc: thread in the low half, tc in the high half.
void SetTarget(uint8_t* header, uint32_t soc, uint32_t core, uint32_t thread_and_tc, bool tc_valid);
Nail::TargetSelector GetTarget(const uint8_t* header);
uint16_t GetPayloadLength(const uint8_t* header);
std::string FormatTarget(const uint8_t* header);

} // namespace tsl
