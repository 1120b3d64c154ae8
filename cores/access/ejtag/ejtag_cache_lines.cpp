/*
 * Runs the small debug sequences that surround a cache access by index, and makes the choices both
 * engines need for it. A CP0 register is reached by building an instruction block, running it
 * through the engine and, for a read, picking the result out of the data region. with_err_ctl
 * combines the two directions: it reads ErrCtl, changes it, lets the caller's body run its own
 * sequences and puts the old value back. The sequences use $8 as scratch and rely on $1 holding
 * the data region's address.
 */
#include "cores/access/ejtag/ejtag_cache_lines.h"

#include "cores/access/ejtag/ejtag_engine.h"
#include "foundation/base/exceptions.h"
#include "foundation/text/strings.h"
#include "targets/mips_register_naming.h"

#include <algorithm>
#include <exception>
#include <iterator>

namespace ejtag_cache_lines {

namespace {

using namespace debug_gpr;

constexpr cp0_location err_ctl{26, 0};

constexpr std::uint32_t data_writable_kinds[] = {149, 151, 153, 154, 160, 161,
                                                 162, 163, 164, 167, 168, 171};

// The core stores the register at offset 0 from $1, which the probe receives as word 0 of the data
// region. The data pointer must therefore be at the data region during the call: with a caller's
// buffer in its place, the store would land there and data_word(0) would return an old value.
std::uint32_t read_cp0(ejtag_mips& engine, std::uint32_t thread, cp0_location r) {
    auto code = engine.new_instruction_buffer();
    code->mfc0(r8, r.reg, r.select);
    code->sw(r8, 0, data_base);
    code->sync();
    ejtag_mips32::close_sequence(*code);
    engine.run_sequence(thread, *code);
    return engine.get_debug_context().data_word(0);
}

void write_cp0(ejtag_mips& engine, std::uint32_t thread, cp0_location r, std::uint32_t value) {
    auto code = engine.new_instruction_buffer();
    code->load_immediate(r8, value);
    code->mtc0(r8, r.reg, r.select);
    code->sync();
    ejtag_mips32::close_sequence(*code);
    engine.run_sequence(thread, *code);
}

} // namespace

cp0_location cache_register(std::uint32_t index) {
    try {
        const targets::mips::cp0_location location = targets::mips::cp0_register(index);
        return {location.reg, location.select};
    } catch (const std::exception&) {
        // Whatever the lookup throws becomes one bad-parameter error naming the index, so callers
        // have a single category to handle.
        exceptions::raise_category_error(
            exceptions::code::bad_parameter,
            zel::format_text("register %u is not a CP0 register", index));
    }
}

void cache_instruction(Mips32InstructionBuffer& code, bool eva, std::uint32_t op,
                       std::int32_t offset, unsigned base) {
    if (eva) {
        code.cachee(op, offset, base);
    } else {
        code.cache(op, offset, base);
    }
}

void check_line_size(const char* what, std::uint32_t line_size, bool short_offsets) {
    // Offsets are signed, so half of the range lies at or above the base: 0..255 for 9 bits,
    // 0..0x7FFF for 16. A 256-byte line still passes with short offsets, as its last byte is at
    // 255.
    const std::uint32_t limit = short_offsets ? 256u : 0x8000u;
    if (line_size > limit) {
        exceptions::raise_category_error(
            exceptions::code::bad_parameter,
            zel::format_text("%s: line size %u beyond the reach of the cache instruction", what,
                             line_size));
    }
}

bool data_writable_kind(std::uint32_t kind) {
    return std::find(std::begin(data_writable_kinds), std::end(data_writable_kinds), kind) !=
           std::end(data_writable_kinds);
}

void with_err_ctl(ejtag_mips& engine, std::uint32_t thread,
                  const std::function<std::uint32_t(std::uint32_t)>& value_of,
                  const std::function<void()>& body) {
    // The old value has to be read before anything is changed, as it feeds value_of and is what
    // both exits write back.
    const std::uint32_t old = read_cp0(engine, thread, err_ctl);
    write_cp0(engine, thread, err_ctl, value_of(old));
    try {
        body();
    } catch (...) {
        // The failure of the sequence is what the caller needs to hear about.
        try {
            write_cp0(engine, thread, err_ctl, old);
        } catch (...) {
        }
        throw;
    }
    // On this path a failing restore does reach the caller, unlike after a failed body, where the
    // first error takes precedence.
    write_cp0(engine, thread, err_ctl, old);
}

} // namespace ejtag_cache_lines
