/*
 * Forwards register descriptions, block transfers and register lists for one fixed thread to two
 * comms interfaces: descriptions and the reply size come from one, the transfers go to the other.
 * Failures take two forms: the list calls let an exception from the comms reach the caller, while
 * the single-register calls turn a std::runtime_error into false.
 */
#include "debug/threads/mips/regs/tests/support/gdb_stub_source.h"

#include <stdexcept>

namespace mips_regs_test {

bool GdbStubSource::Describe(std::uint32_t number, targets::gdb_register_description& out) {
    return gdb_.DescribeRegister(thread_, number, out);
}

std::uint32_t GdbStubSource::ReplyLength() {
    return gdb_.ReplyBufferSize(thread_);
}

bool GdbStubSource::ReadBlock(std::uint32_t category, void* buffer, std::uint32_t size) {
    return comms_.ReadRegisterBuffer(thread_, category, buffer, size);
}

bool GdbStubSource::WriteBlock(std::uint32_t category, const void* buffer, std::uint32_t size) {
    return comms_.WriteRegisterBuffer(thread_, category, buffer, size);
}

std::vector<integer_variant>
GdbStubSource::ReadRegisters(const std::vector<std::uint32_t>& numbers) {
    return comms_.ReadRegisters(thread_, numbers);
}

void GdbStubSource::WriteRegisters(const std::vector<std::uint32_t>& numbers,
                                   const std::vector<integer_variant>& values) {
    comms_.WriteRegisters(thread_, numbers, values);
}

// A one-element list read. value is assigned only once an answer has arrived, so a failed read
// leaves it as the caller set it.
bool GdbStubSource::ReadThreadRegister(std::uint32_t number, integer_variant& value) {
    try {
        const std::vector<integer_variant> values = comms_.ReadRegisters(thread_, {number});
        // front() on an empty vector is undefined, so an empty answer becomes a failed read first.
        if (values.empty()) {
            return false;
        }
        value = values.front();
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

bool GdbStubSource::WriteThreadRegister(std::uint32_t number, const integer_variant& value) {
    try {
        comms_.WriteRegisters(thread_, {number}, {value});
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

} // namespace mips_regs_test
