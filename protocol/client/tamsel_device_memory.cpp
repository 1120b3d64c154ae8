// The Tamsel device's memory operations: chunked reads and writes, read-modify-write of memory
// words, caches and the TLB.

#include "protocol/client/tamsel_device.h"

#include "foundation/text/strings.h"
#include "protocol/client/chunked_memory_access.h"
#include "protocol/client/client_common.h"
#include "protocol/errors/error.h"
#include "protocol/messages/memory_transfer.h"
#include "protocol/messages/tsl_cache_dcl_commands.h"
#include "protocol/messages/tsl_target_commands.h"
#include "protocol/messages/xq_device_support.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace Nail {

namespace {

const char* const no_buffer_text = "A memory transfer of %u elements was given no buffer";

const char* const asid_capability = "asid";
const char* const bad_capability_text = "The probe's capability asid=%s is not a decimal number";

// The ASID fields of a probe that takes explicit ASIDs: the ASID with this bit, or all ones.
constexpr uint32_t explicit_asid_bit = 0x80000000u;
constexpr uint32_t no_explicit_asid = 0xFFFFFFFFu;

// Header flag-word bits of the memory commands; the second tells the probe that more data
// follows this write.
constexpr uint16_t flag_more_data = 0x2;

// The read-modify-write command always works on 32-bit words.
using TimeoutScale = ScopedTimeoutScale<DeviceBase>;

uint32_t Normalised(uint32_t order) {
    return order == 1 ? 1 : 0;
}

uint32_t Clamped(uint64_t factor) {
    return static_cast<uint32_t>(std::min<uint64_t>(factor, std::numeric_limits<uint32_t>::max()));
}

// A decimal number, the whole text; any other text fails with std::invalid_argument.
long long DecimalValue(const std::string& text) {
    std::size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(text, &used, 10);
    } catch (const std::logic_error&) {
        throw std::invalid_argument(zel::format_text(bad_capability_text, text.c_str()));
    }
    if (used != text.size()) {
        throw std::invalid_argument(zel::format_text(bad_capability_text, text.c_str()));
    }
    return value;
}

uint32_t AsidField(bool explicit_asid, const std::optional<uint32_t>& asid) {
    if (explicit_asid) {
        return asid ? (*asid | explicit_asid_bit) : no_explicit_asid;
    }
    return asid ? *asid : 0;
}

} // namespace

bool TamselDevice::TakesExplicitAsid() {
    const CapabilityMap& capabilities = GetCapabilities();
    const auto found = capabilities.find(asid_capability);
    const std::string text = found != capabilities.end() ? found->second : capability_absent;
    return DecimalValue(text) != 0;
}

void TamselDevice::ReadMemory(const TargetSelector& target, uint32_t memory_type,
                              const TargetAddress& address, uint32_t element_size,
                              uint32_t element_count, void* buffer, uint32_t& done,
                              std::optional<uint32_t> data_order, MemoryProgress* progress,
                              std::optional<uint32_t> asid) {
    done = 0;
    if (element_count == 0) {
        return;
    }
    if (buffer == nullptr) {
        Error::Raise(bad_parameter_number, zel::format_text(no_buffer_text, element_count));
    }
    const CoreConfig core = GetCoreConfig(target);
    const bool explicit_asid = TakesExplicitAsid();
    DeviceSettingAccess settings(*this);
    std::optional<AsidSettingGuard> asid_guard;
    if (!explicit_asid) {
        asid_guard.emplace(settings, asid);
    }

    const ChunkedTransfer transfer(
        address, element_size, element_count,
        LargestChunk(MemoryAccess::tsl_read, MaxReceivePayload(), element_size),
        ByteOrdersDiffer(core.memory_data, data_order.value_or(core.target)));
    const AccessOptions access = CoreAccessOptions(core);
    // A chunk that the progress stops is not counted: the caller asked to stop before it.
    ReadInChunks(transfer, buffer, done, progress, false,
                 [&](const zel::address_range& chunk, uint64_t length) {
                     TimeoutScale scale(*this, MemoryChunkFactor(length));
                     Command<tsl::read_memory> command(target);
                     ApplyByteOrders(command.print_options, access);
                     command.print_options.address_kind = address.kind;
                     command.SetMemoryType(memory_type);
                     command.SetElementSize(element_size);
                     command.SetAddress(chunk.start);
                     command.SetElementCount(static_cast<uint32_t>(length / element_size));
                     command.SetFlagWord(flag_bit_0 | flag_more_data);
                     command.SetAsid(AsidField(explicit_asid, asid));
                     Execute(command);
                     return command.Reply();
                 });
}

void TamselDevice::WriteMemory(const TargetSelector& target, uint32_t memory_type,
                               const TargetAddress& address, uint32_t element_size,
                               uint32_t element_count, const void* buffer, uint32_t& done,
                               std::optional<uint32_t> data_order, MemoryProgress* progress,
                               std::optional<uint32_t> asid) {
    done = 0;
    if (element_count == 0) {
        return;
    }
    if (buffer == nullptr) {
        Error::Raise(bad_parameter_number, zel::format_text(no_buffer_text, element_count));
    }
    const CoreConfig core = GetCoreConfig(target);
    const bool explicit_asid = TakesExplicitAsid();
    DeviceSettingAccess settings(*this);
    std::optional<AsidSettingGuard> asid_guard;
    if (!explicit_asid) {
        asid_guard.emplace(settings, asid);
    }

    const uint64_t total = uint64_t{element_size} * element_count;
    const ChunkedTransfer transfer(
        address, element_size, element_count,
        LargestChunk(MemoryAccess::tsl_write, MaxTransmitPayload(), element_size),
        ByteOrdersDiffer(data_order.value_or(core.target), core.memory_data));
    // One factor for the whole transfer; the last of several chunks gets twice as long, since
    // the probe finishes the whole write before it answers it.
    const uint32_t factor = MemoryChunkFactor(std::min(transfer.largest_chunk, total));
    const AccessOptions access = CoreAccessOptions(core);
    bool first_chunk = true;
    WriteInChunks(
        transfer, buffer, done, progress,
        [&](const zel::address_range& chunk, uint64_t length, const std::vector<uint8_t>& data,
            bool more) {
            TimeoutScale scale(*this,
                               !more && !first_chunk ? Clamped(uint64_t{factor} * 2) : factor);
            first_chunk = false;
            Command<tsl::write_memory> command(target, ConstBuffer(data));
            ApplyByteOrders(command.print_options, access);
            command.print_options.address_kind = address.kind;
            command.SetMemoryType(memory_type);
            command.SetElementSize(element_size);
            command.SetAddress(chunk.start);
            command.SetElementCount(static_cast<uint32_t>(length / element_size));
            command.SetFlagWord(more ? flag_bit_0 | flag_more_data : flag_bit_0);
            command.SetAsid(AsidField(explicit_asid, asid));
            Execute(command);
        },
        [&] { InquiryTarget(target, 0); });
}

ReadModWriteResult TamselDevice::ReadModWrite(const TargetSelector& target,
                                              const TargetAddress& address, uint32_t new_value,
                                              uint32_t mask, const ReadModWriteOptions& options,
                                              uint32_t count, uint32_t memory_type,
                                              std::optional<uint32_t> data_order) {
    const bool returns_or_restores =
        options.restore != 0 || options.new_values != 0 || options.old_values != 0;
    const CoreConfig core = GetCoreConfig(target);
    const uint32_t caller_order = data_order.value_or(core.target);
    if (returns_or_restores && FirmwareOlderThan(GetFirmwareVersion(), 1, 0, 0, 27)) {
        // The emulation moves words in the core's target order.
        return EmulatedReadModWrite(target, address, count, options.FirstWord(), new_value, mask,
                                    rmw_element_size, ByteOrdersDiffer(caller_order, core.target),
                                    memory_type);
    }
    const uint64_t factor =
        ((uint64_t{options.restore} + options.old_values + 2) * count * 4 + 4000) / 8000 + 1;
    TimeoutScale scale(*this, Clamped(factor));
    Command<tsl::read_mod_write> command(target);
    ApplyByteOrders(command.print_options, CoreAccessOptions(core));
    command.print_options.address_kind = address.kind;
    command.SetMemoryType(memory_type);
    command.SetOperation(ReadModWriteOperationWord(options));
    command.SetElementSize(rmw_element_size);
    command.SetAddress(WireAddressValue(address));
    command.SetNewValue(new_value);
    command.SetModifyMask(mask);
    command.SetOperationCount(count);
    command.SetFlagWord(flag_bit_0);
    Execute(command);
    const MessageBuffer data = command.Reply();
    return SplitReadModWriteReply(data.data(), static_cast<std::size_t>(data.size()),
                                  static_cast<int>(Normalised(caller_order)),
                                  static_cast<int>(Normalised(core.memory_data)),
                                  options.FirstWord(), count + 1);
}

void TamselDevice::CacheOperation(const TargetSelector& target, uint64_t address,
                                  uint32_t line_size, uint32_t operation, uint32_t count,
                                  uint32_t flags) {
    TimeoutScale scale(*this, Clamped((uint64_t{count} + 512) >> 10));
    Command<tsl::cache_operation> command(target);
    command.SetAddress(address);
    command.SetLineSize(line_size);
    command.SetOperation(operation);
    command.SetCount(count);
    command.SetFlags(flags);
    Execute(command);
}

void TamselDevice::WriteCache(const TargetSelector& target, uint32_t type, uint32_t start,
                              uint32_t count, uint32_t ways, uint32_t tag_count,
                              uint32_t data_count, uint32_t /*unused*/, uint32_t word_size,
                              uint8_t tag_only, const void* buffer, uint32_t buffer_size) {
    const CoreConfig core = GetCoreConfig(target);
    const auto* source = static_cast<const uint8_t*>(buffer);
    std::vector<uint8_t> data;
    if (source != nullptr) {
        data.assign(source, source + buffer_size);
    }
    if (word_size != 0 && !data.empty()) {
        // The caller's words are little-endian.
        CopyElements(data.data(), source, buffer_size / word_size, word_size,
                     ByteOrdersDiffer(0, core.memory_data));
    }
    Command<tsl::write_cache> command(target, ConstBuffer(data));
    command.SetType(type);
    command.SetStart(start);
    command.SetCount(count);
    command.SetWays(ways);
    command.SetTagCount(tag_count);
    command.SetDataCount(data_count);
    command.SetWordSize(word_size);
    // The caller's byte, as it is.
    command.RequestBuffer().data()[kTslHeaderSize + 28] = tag_only;
    Execute(command);
}

CacheReadResult TamselDevice::ReadCache(const TargetSelector& target, uint32_t type, uint32_t start,
                                        uint32_t count, uint32_t ways, const CacheFlags& flags,
                                        void* buffer, uint32_t buffer_size) {
    const CoreConfig core = GetCoreConfig(target);
    Command<tsl::read_cache> command(target);
    command.SetType(type);
    command.SetStart(start);
    command.SetCount(count);
    command.SetWays(ways);
    command.SetFlags(ReadCacheFlagsByte(flags));
    Execute(command);
    CacheReadResult result;
    result.tag_count = command.tag_count();
    result.data_count = command.data_count();
    result.word_size = command.word_size();
    if (result.word_size != 0 && buffer != nullptr) {
        const MessageBuffer data = command.Reply();
        // Whole words, as many as both the buffer and the reply hold.
        const std::size_t words =
            std::min<std::size_t>(buffer_size / result.word_size,
                                  static_cast<std::size_t>(data.size()) / result.word_size);
        CopyElements(buffer, data.data(), words, result.word_size,
                     ByteOrdersDiffer(core.memory_data, 0));
    }
    return result;
}

TlbEntry TamselDevice::ReadTLB(const TargetSelector& target, uint32_t index, uint8_t guest) {
    Command<tsl::read_tlb> command(target);
    command.SetIndex(index);
    command.SetGuest(guest);
    Execute(command);
    TlbEntry entry;
    entry.entrylo0 = command.entrylo0();
    entry.entrylo1 = command.entrylo1();
    entry.entryhi = command.entryhi();
    entry.pagemask_legacy = command.pagemask_legacy();
    entry.guestctl1 = command.guestctl1();
    entry.has_pagemask64 = command.has_pagemask();
    entry.pagemask = entry.has_pagemask64 ? command.pagemask() : entry.pagemask_legacy;
    return entry;
}

void TamselDevice::WriteTLB(const TargetSelector& target, uint32_t index, uint8_t guest,
                            const TlbEntry& entry) {
    Command<tsl::write_tlb> command(target);
    command.SetIndex(index);
    command.SetGuest(guest);
    command.SetEntryLo0(entry.entrylo0);
    command.SetEntryLo1(entry.entrylo1);
    command.SetEntryHi(entry.entryhi);
    command.SetGuestCtl1(entry.guestctl1);
    command.SetPageMask(entry.pagemask);
    command.SetPageMaskLegacy(static_cast<uint32_t>(entry.pagemask));
    Execute(command);
}

} // namespace Nail
