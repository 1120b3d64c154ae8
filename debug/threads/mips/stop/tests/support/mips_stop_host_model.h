#pragma once

// A MIPS thread as the stop rules see it: a register file with state, a status the core reports,
// and faults on request (a register whose read throws or fails, a status inquiry that fails).
// Every access is logged, so that tests see what was read and written, and in which order.

#include "debug/threads/mips/stop/mips_stop_host.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace mips_stop_test {

class mips_stop_host_model : public mips_stop::CMipsStopHost {
public:
    std::uint64_t ReadRegisterByNumber(std::uint32_t number) override;
    bool WriteRegisterByNumber(std::uint32_t number, std::uint64_t value) override;
    bool ReadRegisterValue(std::uint32_t number, std::uint64_t& value) override;
    bool WriteRegisterValue(std::uint32_t number, std::uint64_t value) override;
    bool InquireStatus(mips_stop::MipsStatusWords& words) override;
    bool ReadProgramCounter(TargetAddress& pc) override;
    std::string SignalName(std::uint32_t signal) override;
    bool IsCurrentThread() override;

    // The register file; a register not held here cannot be read.
    std::map<std::uint32_t, std::uint64_t> registers;
    // Registers whose reads and writes fail (by-number reads throw std::runtime_error).
    std::set<std::uint32_t> failing;
    // Registers that read but refuse every write.
    std::set<std::uint32_t> unwritable;
    mips_stop::MipsStatusWords status{1, 0};
    bool statusFails = false;
    bool current = true;
    // The PC's address kind (the value is register 66).
    std::uint32_t pcKind = TargetAddress::kind_32;

    // "r<n>", "w<n>=<hex>", "status", "pc", "current", in the order asked.
    std::vector<std::string> log;
    // The registers written, in order.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> writes;
};

} // namespace mips_stop_test
