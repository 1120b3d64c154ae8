#pragma once

// The records that the operations of a connected probe take and give, beside those the command
// catalogues already define (configuration blocks, product identity, profiling samples, flash
// devices, thread-context status entries), and the two callback interfaces of long transfers.

#include "foundation/numbers/integer_variant.h"
#include "protocol/messages/byte_order_flags.h"
#include "protocol/messages/target_selector.h"
#include "protocol/messages/tsl_cache_dcl_commands.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Nail {

// The probe's capabilities as it announces them: key to value text.
using CapabilityMap = std::map<std::string, std::string>;

// Probe settings by name.
using SettingMap = std::map<std::string, integer_variant>;

// The byte orders a command's data travels in (1 big-endian): commands, memory data, register
// data, variable parameters, channel data, and the further bits of the probe's flags byte.
using AccessOptions = ByteOrders;

// The six words of the UDP trace configuration; the sixth is the packet size.
using TraceConfig = std::array<uint32_t, 6>;

// Team id to its members, in the order the probe listed them.
using TeamMap = std::map<uint32_t, std::vector<TargetSelector>>;

// The only setting value type the client can code: a 32-bit unsigned integer (4 bytes).
constexpr uint32_t kSettingTypeUnsigned32 = 4;

// Where a written setting applies.
enum class SettingScope : uint32_t {
    probe = 0,
    soc = 1,
    core = 2,
};

// The bits of one status byte of an xq inquiry reply, in bit order.
struct TargetFlags {
    bool console_powered_off = false;
    bool console_resetting = false;
    bool stub_1k_loaded = false;
    bool stub_full_loaded = false;
    bool stub_1k_failed = false;
    bool stub_full_failed = false;
    bool stub_full_corrupted = false;
    bool stub_full_reloaded = false;
};

struct ProbeFlags {
    bool flash_stub_not_present = false;    // bit 2
    bool unmatched_version_numbers = false; // bit 3
    uint8_t other_bits = 0;                 // the byte AND 0xF3
};

// The state of a core as the xq dialect reports it (and the Tamsel dialect converts to).
struct TargetStatus {
    uint32_t pc = 0;
    uint32_t pc_high = 0; // always 0
    uint8_t signal_number = 0;
    uint8_t signal_category = 0;
    bool step_acknowledge = false;
    bool implicit_stop = false;
    uint16_t extended_status_data = 0; // without bits 7 and 8
    TargetFlags target_status;
    TargetFlags target_history;
    ProbeFlags probe_status;
    ProbeFlags probe_history;
    std::array<uint8_t, 32> channel_bitmap{};
    bool bitmap_present = false;
};

// The state of a core in the Tamsel form (the xq dialect converts to it).
struct TamselStatus {
    uint64_t pc = 0;
    uint64_t state = 0; // the low 32 bits hold the state code
    uint64_t state_data = 0;
    bool reset_occurred = false;
    bool target_powered_off = false;
    uint32_t flags_low = 0;
    uint32_t flags_high = 0; // bits 32 to 61 of the flags
    std::array<uint8_t, 32> channel_bitmap{};
    bool channel_bitmap_valid = false;
};

// The options of a read-modify-write: what to return, whether to restore, and the operation.
// The first word packs restore, new_values, old_values and operation into bytes 0 to 3.
struct ReadModWriteOptions {
    uint8_t restore = 0;
    uint8_t new_values = 0;
    uint8_t old_values = 0;
    uint8_t operation = 0; // 0 replace, 1 add, 2 xor
    uint8_t atomic = 0;
    std::array<uint8_t, 3> further{};
    uint32_t further_bits = 0;

    uint32_t FirstWord() const {
        return uint32_t{restore} | uint32_t{new_values} << 8 | uint32_t{old_values} << 16 |
               uint32_t{operation} << 24;
    }
    static ReadModWriteOptions FromFirstWord(uint32_t word) {
        ReadModWriteOptions options;
        options.restore = static_cast<uint8_t>(word);
        options.new_values = static_cast<uint8_t>(word >> 8);
        options.old_values = static_cast<uint8_t>(word >> 16);
        options.operation = static_cast<uint8_t>(word >> 24);
        return options;
    }
};

// The bytes shifted out of the instruction and data registers of a JTAG scan.
struct JtagScanResult {
    std::vector<uint8_t> ir;
    std::vector<uint8_t> dr;
};

struct TCStatus {
    uint32_t mvpcontrol = 0;
    std::vector<tsl::tc_status_entry> entries;
};

struct TlbEntry {
    uint64_t entrylo0 = 0;
    uint64_t entrylo1 = 0;
    uint64_t entryhi = 0;
    uint32_t pagemask_legacy = 0;
    uint32_t guestctl1 = 0;
    uint64_t pagemask = 0;
    bool has_pagemask64 = false; // the probe sent the 64-bit pagemask
};

// The four flag bytes of a cache read.
struct CacheFlags {
    uint8_t eva = 0;
    uint8_t skip_invalid = 0;
    uint8_t tag_only = 0;
    uint8_t further = 0; // bits 3 to 7 are passed on
};

struct CacheReadResult {
    uint32_t tag_count = 0;
    uint32_t data_count = 0;
    uint32_t word_size = 0;
};

struct TraceState {
    uint32_t status = 0;
    uint64_t data_count = 0;
};

struct TraceSetup {
    uint32_t record_size = 0;
    uint32_t port = 0;
};

struct TraceCountResult {
    uint64_t records = 0;
    uint64_t offset = 0;
};

// How the registers of a context lie in its byte block: the register data order (1
// big-endian) and whether it holds (1), or the core's target order holds instead (0).
struct RegisterLayout {
    uint32_t data_order = 1;
    uint32_t order_applies = 1;
};

// Told of each chunk of a memory transfer; answering false stops the transfer.
class MemoryProgress {
public:
    virtual ~MemoryProgress() = default;
    virtual bool Advance(uint64_t bytes) = 0;
};

// Receives the packets of a UDP trace collection.
class TracePacketSink {
public:
    virtual ~TracePacketSink() = default;
    // The next data belongs at this byte offset of the trace; `skipped` packets were lost.
    virtual void Seek(uint64_t offset, uint32_t skipped) = 0;
    // One packet's data; `next_packet` is the number of the packet expected after it.
    virtual void Write(const uint8_t* data, std::size_t size, uint32_t next_packet) = 0;
};

} // namespace Nail
