/*
 * Answers the stop rules from plain maps, sets and flags that a test fills in beforehand. Each
 * register, status, PC and thread query adds its log entry before it checks for a requested fault,
 * so refused accesses show in the log too. Successful writes change the register map, and later
 * reads see them.
 */
#include "debug/threads/mips/stop/tests/support/mips_stop_host_model.h"

#include <cstdio>
#include <stdexcept>

namespace mips_stop_test {
namespace {

// Register 8 with value 255 gives "w8=ff". The longest entry, 10 decimal digits and 16 hex digits,
// takes 29 bytes with its terminator.
std::string HostModelWriteEntry(std::uint32_t number, std::uint64_t value) {
    char text[48];
    std::snprintf(text, sizeof text, "w%u=%llx", number, static_cast<unsigned long long>(value));
    return text;
}

} // namespace

// A failing or absent register throws here, while ReadRegisterValue returns false for the same
// state; both log alike.
std::uint64_t mips_stop_host_model::ReadRegisterByNumber(std::uint32_t number) {
    log.push_back("r" + std::to_string(number));
    const auto found = registers.find(number);
    if (failing.count(number) != 0 || found == registers.end()) {
        throw std::runtime_error("register " + std::to_string(number) + " cannot be read");
    }
    return found->second;
}

bool mips_stop_host_model::WriteRegisterByNumber(std::uint32_t number, std::uint64_t value) {
    return WriteRegisterValue(number, value);
}

// On failure value keeps what the caller had in it.
bool mips_stop_host_model::ReadRegisterValue(std::uint32_t number, std::uint64_t& value) {
    log.push_back("r" + std::to_string(number));
    const auto found = registers.find(number);
    if (failing.count(number) != 0 || found == registers.end()) {
        return false;
    }
    value = found->second;
    return true;
}

bool mips_stop_host_model::WriteRegisterValue(std::uint32_t number, std::uint64_t value) {
    log.push_back(HostModelWriteEntry(number, value));
    if (failing.count(number) != 0 || unwritable.count(number) != 0) {
        return false;
    }
    // This also creates a register that was absent, which makes it readable from then on. A
    // refused write reaches neither the map nor writes, only the log.
    registers[number] = value;
    writes.emplace_back(number, value);
    return true;
}

bool mips_stop_host_model::InquireStatus(mips_stop::MipsStatusWords& words) {
    log.push_back("status");
    if (statusFails) {
        return false;
    }
    words = status;
    return true;
}

// Marking the PC register as failing makes this fail as well, though the log says "pc" and not its
// register number.
bool mips_stop_host_model::ReadProgramCounter(TargetAddress& pc) {
    log.push_back("pc");
    const auto found = registers.find(mips_stop::kRegisterPc);
    if (failing.count(mips_stop::kRegisterPc) != 0 || found == registers.end()) {
        return false;
    }
    pc = TargetAddress(found->second, pcKind);
    return true;
}

std::string mips_stop_host_model::SignalName(std::uint32_t signal) {
    return signal == 11 ? "Invalid memory reference" : "Unknown signal";
}

bool mips_stop_host_model::IsCurrentThread() {
    log.push_back("current");
    return current;
}

} // namespace mips_stop_test
