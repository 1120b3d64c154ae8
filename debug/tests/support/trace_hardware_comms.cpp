/*
 * Plays the trace hardware of a target on top of model_comms, keeping EJTAG registers and a trace
 * buffer of its own. Data accesses of those two types are answered here, and other types go to the
 * base. Register accesses also end in the base, after an optional injected failure on reads or a
 * mask on writes. The log collects data reads and EJTAG writes as text, which Writes filters for
 * tests to compare.
 */
#include "debug/tests/support/trace_hardware_comms.h"

#include <cstring>
#include <sstream>
#include <stdexcept>

namespace xq_test {

std::uint32_t trace_hardware_comms::Order(std::uint32_t value) const {
    // Swapping is its own inverse, so the same call serves reads and writes: 0x12345678 becomes
    // 0x78563412 and back.
    return bigEndian ? __builtin_bswap32(value) : value;
}

bool trace_hardware_comms::ReadDataBuffer(const STPID& target, std::uint32_t type,
                                          const TargetAddress& address, std::uint64_t size,
                                          void* data, std::uint32_t access, std::uint64_t& moved,
                                          std::uint32_t options) {
    // Logged before the type is examined, so reads passed on to the base appear too.
    log.push_back("read " + std::to_string(type) + " " + std::to_string(address.value) + " " +
                  std::to_string(size));
    if (type == kEjtagRegisters) {
        const auto number = static_cast<std::uint32_t>(address.value / 4);
        // Registers are 4 bytes apart, so address 72 is number 18. That one is a window onto
        // tcbRegisters, selected by bits 21 to 25 of register 17: 0x00600000 there selects entry
        // 3.
        std::uint32_t value = number == 18 ? tcbRegisters[(ejtag[17] >> 21) & 0x1F] : ejtag[number];
        value = Order(value);
        // At most one register is copied per call, and moved tells the caller so: a request for 8
        // bytes moves 4.
        std::memcpy(data, &value, size < 4 ? size : 4);
        moved = size < 4 ? size : 4;
        return true;
    }
    if (type == kTraceBuffer) {
        auto* out = static_cast<std::uint8_t*>(data);
        // The buffer is read as a stream: the address is ignored and bufferAt carries over between
        // calls. With 6 bytes stored, a second read of 4 returns the last two and then two zeros.
        for (std::uint64_t i = 0; i < size; ++i, ++bufferAt) {
            out[i] = bufferAt < buffer.size() ? buffer[bufferAt] : 0;
        }
        moved = size;
        return true;
    }
    return model_comms::ReadDataBuffer(target, type, address, size, data, access, moved, options);
}

bool trace_hardware_comms::WriteDataBuffer(const STPID& target, std::uint32_t type,
                                           const TargetAddress& address, std::uint64_t size,
                                           const void* data, std::uint32_t access,
                                           std::uint64_t& moved, std::uint32_t options) {
    if (type == kEjtagRegisters) {
        // Starts at zero so that a write shorter than 4 bytes leaves the remaining bytes defined.
        std::uint32_t value = 0;
        std::memcpy(&value, data, size < 4 ? size : 4);
        value = Order(value);
        ejtag[static_cast<std::uint32_t>(address.value / 4)] = value;
        std::ostringstream entry;
        // The number is decimal and the value hex without a prefix, as in "write 17 600000".
        entry << "write " << address.value / 4 << ' ' << std::hex << value;
        log.push_back(entry.str());
        moved = size < 4 ? size : 4;
        return true;
    }
    return model_comms::WriteDataBuffer(target, type, address, size, data, access, moved, options);
}

std::vector<integer_variant>
trace_hardware_comms::ReadRegisters(const STPID& target, const std::vector<std::uint32_t>& ids) {
    // Counts registers, not calls. With failRegisterRead at 3, two reads of two registers each
    // make the second one throw.
    registerReads += static_cast<int>(ids.size());
    if (failRegisterRead != 0 && registerReads >= failRegisterRead) {
        // Disarmed before throwing, so the failure happens once and a retry reaches the base.
        failRegisterRead = 0;
        throw std::runtime_error("register read failed");
    }
    return model_comms::ReadRegisters(target, ids);
}

void trace_hardware_comms::WriteRegisters(const STPID& target,
                                          const std::vector<std::uint32_t>& ids,
                                          const std::vector<integer_variant>& values) {
    std::vector<integer_variant> kept = values;
    for (std::size_t i = 0; i < ids.size() && i < kept.size(); ++i) {
        const auto bits = writableBits.find(ids[i]);
        // Only registers listed in writableBits are masked: with mask 0xFF, writing 0x1234 stores
        // 0x34. Others pass through unchanged.
        if (bits != writableBits.end()) {
            kept[i] =
                integer_variant(static_cast<std::uint32_t>(kept[i].to_uint64()) & bits->second);
        }
    }
    model_comms::WriteRegisters(target, ids, kept);
}

std::uint32_t trace_hardware_comms::Reg(std::uint32_t index) {
    return static_cast<std::uint32_t>(registers[index].to_uint64());
}

// Sets the register directly, past the mask that WriteRegisters applies.
void trace_hardware_comms::SetReg(std::uint32_t index, std::uint32_t value) {
    registers[index] = integer_variant(value);
}

// Stores the lowest byte first whatever bigEndian says; that flag affects only the EJTAG
// registers.
void trace_hardware_comms::PutWord(std::uint64_t address, std::uint32_t value) {
    PutBytes(address,
             {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
              static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)});
}

std::vector<std::string> trace_hardware_comms::Writes() const {
    std::vector<std::string> found;
    for (const std::string& entry : log) {
        // A search limited to position 0 is a prefix test, so the read entries are dropped and the
        // order of the writes is kept.
        if (entry.rfind("write ", 0) == 0) {
            found.push_back(entry);
        }
    }
    return found;
}

} // namespace xq_test
