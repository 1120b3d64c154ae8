#pragma once

// Model comms with the trace hardware of one MIPS core: EJTAG TAP registers (TCBDATA answering
// the TCB register that TCBCONTROLB bits 25-21 select), the on-chip trace buffer, registers that
// keep only some bits of a write, and a register read that fails on request. Memory and the
// register table are the model comms' own.

#include "debug/tests/support/model_comms.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace xq_test {

class trace_hardware_comms : public model_comms {
public:
    static constexpr std::uint32_t kEjtagRegisters = 31;
    static constexpr std::uint32_t kTraceBuffer = 32;

    // EJTAG TAP registers by number, and the TCB registers TCBCONTROLB selects.
    std::map<std::uint32_t, std::uint32_t> ejtag;
    std::map<std::uint32_t, std::uint32_t> tcbRegisters;
    // EJTAG registers travel in the core's byte order; the maps hold their values.
    bool bigEndian = false;
    // The on-chip buffer as the probe delivers it, read on from bufferAt; 0 past its end.
    std::vector<std::uint8_t> buffer;
    std::uint64_t bufferAt = 0;
    // Registers whose writes keep only these bits.
    std::map<std::uint32_t, std::uint32_t> writableBits;
    // The register read (counted over all ReadRegisters calls) that throws; 0 for none.
    int failRegisterRead = 0;
    int registerReads = 0;
    // "read TYPE ADDRESS SIZE" for every buffer read, "write NUMBER HEX" for every EJTAG write.
    std::vector<std::string> log;

    bool ReadDataBuffer(const STPID& target, std::uint32_t type, const TargetAddress& address,
                        std::uint64_t size, void* data, std::uint32_t access, std::uint64_t& moved,
                        std::uint32_t options) override;
    bool WriteDataBuffer(const STPID& target, std::uint32_t type, const TargetAddress& address,
                         std::uint64_t size, const void* data, std::uint32_t access,
                         std::uint64_t& moved, std::uint32_t options) override;
    std::vector<integer_variant> ReadRegisters(const STPID& target,
                                               const std::vector<std::uint32_t>& ids) override;
    void WriteRegisters(const STPID& target, const std::vector<std::uint32_t>& ids,
                        const std::vector<integer_variant>& values) override;

    std::uint32_t Reg(std::uint32_t index);
    void SetReg(std::uint32_t index, std::uint32_t value);
    // Four bytes at the address, least significant first.
    void PutWord(std::uint64_t address, std::uint32_t value);
    // The EJTAG writes of the log.
    std::vector<std::string> Writes() const;

private:
    std::uint32_t Order(std::uint32_t value) const;
};

} // namespace xq_test
