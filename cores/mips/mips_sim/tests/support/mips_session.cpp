/*
 * Builds a MIPS processor over a simulated board link and gives tests register, stepping and
 * memory helpers. The constructor creates, connects and registers the processor before a helper
 * can use it. Registers pass through value and set_value, which share one byte swap, and step_to
 * is built on step and value.
 */
#include "cores/mips/mips_sim/tests/support/mips_session.h"

#include "cores/framework/memory/accessor.h"
#include "simulators/simcore_comms.h"

#include <gtest/gtest.h>

namespace test_support {

namespace {

constexpr std::uint32_t reg_pc = 66;

// A size other than 8 is swapped as 32 bits: 0x00000077 becomes 0x77000000.
std::uint64_t swapped(std::uint64_t value, std::uint32_t size) {
    return size == 8 ? __builtin_bswap64(value)
                     : __builtin_bswap32(static_cast<std::uint32_t>(value));
}

} // namespace

mips_session::mips_session(const xq_testing::board_sim_options& options,
                           const std::string& use_mdi_sdbbp)
    : link(options), utilities(use_mdi_sdbbp) {
    info = factory.create(utilities, link.target(0));
    if (!info) {
        throw std::runtime_error("the MIPS factory refused the board's target");
    }
    processor = info->create_processor();
    processor->connect();
    processor->register_memory(utilities.memory_registrar());
}

std::uint64_t mips_session::value(std::uint32_t index) {
    const integer_variant v = processor->read_register(0, index);
    return processor->is_big_endian() ? swapped(v.to_uint64(), v.width()) : v.to_uint64();
}

void mips_session::set_value(std::uint32_t index, std::uint64_t value, std::uint32_t size) {
    if (processor->is_big_endian()) {
        value = swapped(value, size);
    }
    processor->write_register(0, index,
                              size == 8 ? integer_variant(value)
                                        : integer_variant(static_cast<std::uint32_t>(value)));
}

void mips_session::step() {
    processor->resume(0, true);
    ASSERT_TRUE(processor->is_stopped(0));
}

void mips_session::step_to(std::uint64_t pc, unsigned limit) {
    // Kind 1 compares 32-bit addresses, so a sign-extended 0xFFFFFFFF80001000 is looked for as
    // 0x80001000.
    if (processor->address_size_kind() == 1) {
        pc &= 0xFFFFFFFFu;
    }
    for (unsigned i = 0; i < limit && value(reg_pc) != pc; ++i) {
        step();
    }
    // Also fails the test when the limit ran out first. No step is taken if the PC is already
    // there.
    ASSERT_EQ(value(reg_pc), pc);
}

void mips_session::write_memory(std::uint64_t address, const std::vector<std::uint8_t>& bytes) {
    const std::uint32_t kind = processor->address_size_kind();
    memory::request r(0, zel::address_range(TargetAddress(address, kind), bytes.size()),
                      bytes.data(), 0);
    utilities.memory().write(r);
}

} // namespace test_support
