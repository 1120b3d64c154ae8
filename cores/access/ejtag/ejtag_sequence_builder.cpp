#include "cores/access/ejtag/ejtag_sequence_builder.h"

#include "cores/access/ejtag/ejtag_engine.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "targets/mips_register_naming.h"

#include <stdexcept>

namespace {

// General registers the sequences use besides $0.
constexpr unsigned data_base_reg = 1;
constexpr unsigned scratch_t0 = 8;
constexpr unsigned scratch_t1 = 9;

// CP0 registers the sequences touch directly (register, select).
constexpr unsigned cp0_vpecontrol = 1;
constexpr unsigned cp0_srsctl = 12;
constexpr unsigned builder_cp0_depc = 24;
constexpr unsigned builder_cp0_desave = 31;

// Save words of the default-register save.
constexpr std::uint32_t saved_t0 = 0;
constexpr std::uint32_t saved_t1 = 1;
constexpr std::uint32_t saved_depc = 2;
constexpr std::uint32_t saved_tcbind = 3;
constexpr std::uint32_t saved_debug = 4;
constexpr std::uint32_t saved_config = 5;
constexpr std::uint32_t saved_entryhi = 6;

// The floating-point control registers FIR, FCCR, FEXR, FENR and FCSR as cfc1/ctc1 numbers.
constexpr unsigned fcr_numbers[5] = {0, 25, 26, 28, 31};
constexpr std::uint32_t fccr_index = 68;

// The debug register segment as the mapped-register code addresses it.
constexpr std::uint32_t drseg_mapped_base = 0xFF308000u;

std::uint64_t sign_extend32(std::uint32_t v) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(v)));
}

std::uint32_t low32(std::uint64_t v) {
    return static_cast<std::uint32_t>(v);
}
std::uint32_t high32(std::uint64_t v) {
    return static_cast<std::uint32_t>(v >> 32);
}

bool builder_within(std::uint32_t v, std::uint32_t first, std::uint32_t last) {
    return v >= first && v <= last;
}

// The CP0 register and select of a class-5 index, or of a guest one.
targets::mips::cp0_location cp0_of(std::uint32_t index) {
    if (index == register_index::pc) {
        return {builder_cp0_depc, 0};
    }
    if (classify_register(index) == register_class::guest_cp0) {
        return targets::mips::guest_cp0_register(index);
    }
    return targets::mips::cp0_register(index);
}

// The save word answering a register while its use-saved-copy flag is set.
bool saved_copy_of(std::uint32_t index, saved_copy& which, std::uint32_t& word) {
    switch (index) {
    case register_index::tcbind:
        which = saved_copy::tcbind;
        word = saved_tcbind;
        return true;
    case register_index::depc:
        which = saved_copy::depc;
        word = saved_depc;
        return true;
    case register_index::debug:
        which = saved_copy::debug;
        word = saved_debug;
        return true;
    case register_index::config:
        which = saved_copy::config;
        word = saved_config;
        return true;
    case register_index::entryhi:
        which = saved_copy::entryhi;
        word = saved_entryhi;
        return true;
    default:
        return false;
    }
}

} // namespace

int classify_register(std::uint32_t index) noexcept {
    if (index <= 31) {
        return register_class::general;
    }
    if (index <= 63) {
        return register_class::fpr32;
    }
    if (index <= 65) {
        return register_class::hilo;
    }
    if (index == 66) {
        return register_class::pc;
    }
    if (index <= 71) {
        return register_class::fcr;
    }
    if (index <= 327) {
        return register_class::cp0;
    }
    if (index <= 334) {
        return register_class::dsp;
    }
    if (index <= 366) {
        return register_class::fpr64;
    }
    if (index <= 398) {
        return register_class::msa_vector;
    }
    if (index <= 430) {
        return register_class::msa_control;
    }
    if (index <= 686) {
        return register_class::guest_cp0;
    }
    if (builder_within(index, 719, 919) || builder_within(index, 927, 1050) ||
        builder_within(index, 7656, 7685)) {
        return register_class::mapped;
    }
    if (builder_within(index, 0x4000, 0x9FFF)) {
        return register_class::mapped_wide;
    }
    if (builder_within(index, 0xA000, 0xA1FF)) {
        return register_class::shadow;
    }
    return register_class::none;
}

// --- register slots ---

std::uint64_t register_slot::value64() const noexcept {
    if (value == nullptr) {
        return 0;
    }
    switch (size) {
    case 1:
        return value[0] & 0xFFu;
    case 2:
        return value[0] & 0xFFFFu;
    case 4:
        return value[0];
    case 8:
    case 16:
        return value[0] | static_cast<std::uint64_t>(value[1]) << 32;
    default:
        return 0;
    }
}

std::uint32_t register_slot::word(unsigned k) const noexcept {
    if (value == nullptr || k >= comms::value_words(size)) {
        return 0;
    }
    return k == 0 ? low32(value64()) : value[k];
}

void register_slot::set(std::uint64_t v) noexcept {
    if (value == nullptr) {
        return;
    }
    switch (size) {
    case 1:
        value[0] = low32(v) & 0xFFu;
        break;
    case 2:
        value[0] = low32(v) & 0xFFFFu;
        break;
    case 4:
        value[0] = low32(v);
        break;
    case 8:
        value[0] = low32(v);
        value[1] = high32(v);
        break;
    case 16:
        value[0] = low32(v);
        value[1] = high32(v);
        value[2] = 0;
        value[3] = 0;
        break;
    default:
        break;
    }
}

// --- the builder ---

sequence_builder::sequence_builder(std::unique_ptr<Mips32InstructionBuffer> code,
                                   debug_context_mips& context, const register_code_facts& facts)
    : code_(std::move(code)), context_(context), facts_(facts) {
    if (!code_) {
        throw std::invalid_argument("sequence_builder needs an instruction buffer");
    }
}

bool sequence_builder::has_room() const noexcept {
    // One more word for the rounding of a 64-bit builder.
    return next_ + max_words_per_value + 1 <= debug_segment::data_words;
}

void sequence_builder::store_result(unsigned r) {
    if (facts_.wide) {
        next_ = (next_ + 1) & ~1u;
        code_->sd(r, static_cast<std::int32_t>(4 * next_), data_base_reg);
        results_.push_back({static_cast<std::uint16_t>(next_), 2, 1});
        next_ += 2;
    } else {
        code_->sw(r, static_cast<std::int32_t>(4 * next_), data_base_reg);
        results_.push_back({static_cast<std::uint16_t>(next_), 1, 1});
        next_ += 1;
    }
}

void sequence_builder::append_result(unsigned r) {
    code_->sw(r, static_cast<std::int32_t>(4 * next_), data_base_reg);
    if (!results_.empty()) {
        ++results_.back().count;
    }
    next_ += 1;
}

void sequence_builder::known_result() {
    results_.push_back({static_cast<std::uint16_t>(next_), 1, 0});
}

void sequence_builder::load_constant(unsigned r, std::uint64_t value) {
    std::uint64_t& known = constants_.at(r);
    code_->load_immediate(r, value, true, known, facts_.wide);
    known = value;
}

unsigned sequence_builder::reg_for(unsigned r, std::uint64_t value) {
    if (value == 0) {
        return 0;
    }
    if (constants_.at(r) != value) {
        load_constant(r, value);
    }
    return r;
}

void sequence_builder::forget(unsigned r) {
    constants_.at(r) = 0;
}

void sequence_builder::select_shadow_set(unsigned s) {
    code_->mfc0(scratch_t0, cp0_srsctl, 2);
    code_->srl(scratch_t0, scratch_t0, 10);
    code_->sll(scratch_t0, scratch_t0, 4);
    code_->ori(scratch_t0, scratch_t0, s);
    code_->sll(scratch_t0, scratch_t0, 6);
    code_->mtc0(scratch_t0, cp0_srsctl, 2);
    code_->ehb();
    forget(scratch_t0);
    forget(scratch_t1);
}

void sequence_builder::select_tc(unsigned tc) {
    code_->mfc0(scratch_t0, cp0_vpecontrol, 1);
    code_->or_(scratch_t1, scratch_t0, 0);
    code_->ins(scratch_t0, 0, 0, 8);
    if (tc != 0) {
        code_->ori(scratch_t0, scratch_t0, tc);
    }
    code_->mtc0(scratch_t0, cp0_vpecontrol, 1);
    forget(scratch_t0);
    forget(scratch_t1);
}

void sequence_builder::restore_vpecontrol() {
    code_->mtc0(scratch_t1, cp0_vpecontrol, 1);
}

void sequence_builder::push9() {
    code_->sw(scratch_t1, context_.push_slot(), data_base_reg);
}

void sequence_builder::pop9() {
    code_->lw(scratch_t1, context_.pop_slot(), data_base_reg);
    forget(scratch_t1);
}

void sequence_builder::close_sequence() {
    ejtag_mips32::close_sequence(*code_);
}

void sequence_builder::run_sequence(ejtag_mips& engine, std::uint32_t thread) {
    const ejtag_mips::data_region_stores_scope stores(engine);
    engine.run_sequence(thread, *code_);
}

void sequence_builder::collect_results(const register_run& run, std::uint32_t times) {
    std::size_t result = 0;
    std::uint32_t* value = run.values;
    for (std::uint32_t pass = 0; pass < times; ++pass) {
        for (std::size_t i = 0; i < run.count; ++i) {
            register_slot slot{run.entries[i].index, run.entries[i].size, value};
            value += comms::value_words(slot.size);
            if (result >= results_.size()) {
                continue;
            }
            const sequence_result& r = results_[result++];
            if (r.count == 0 || comms::value_words(slot.size) == 0) {
                continue;
            }
            if (r.width == 2) {
                slot.set(context_.data_dword(r.first_word / 2u));
            } else if (r.count == 1) {
                slot.set(context_.data_word(r.first_word));
            } else if (r.count == 2) {
                slot.set(context_.data_word(r.first_word) |
                         static_cast<std::uint64_t>(context_.data_word(r.first_word + 1u)) << 32);
            } else {
                const std::uint32_t words = comms::value_words(slot.size);
                slot.set(context_.data_word(r.first_word));
                for (std::uint32_t k = 1; k < r.count && k < words; ++k) {
                    slot.value[k] = context_.data_word(r.first_word + k);
                }
            }
        }
    }
}

// --- the register code emitters ---
//
// Every emitter that changes $8 or $9 other than through load_constant forgets them, so that a
// later reg_for never trusts a constant the code has since overwritten.

void emit_general_read(sequence_builder& b, register_slot& slot) {
    const unsigned r = slot.index;
    if (r == 0) {
        slot.set(0);
        b.known_result();
    } else if (r == data_base_reg) {
        // The program's $1 waits in DESAVE while sequences use $1 as their base.
        if (b.wide()) {
            b.code().dmfc0(scratch_t0, builder_cp0_desave, 0);
        } else {
            b.code().mfc0(scratch_t0, builder_cp0_desave, 0);
        }
        b.forget(scratch_t0);
        b.store_result(scratch_t0);
    } else if (r == scratch_t0 || r == scratch_t1) {
        slot.set(b.context().saved(r == scratch_t0 ? saved_t0 : saved_t1));
        b.known_result();
    } else {
        b.store_result(r);
    }
}

void emit_general_write(sequence_builder& b, const register_slot& slot) {
    const unsigned r = slot.index;
    const std::uint64_t value = slot.value64();
    if (r == 0) {
        return;
    }
    if (r == data_base_reg) {
        const unsigned source = b.reg_for(scratch_t0, value);
        if (b.wide()) {
            b.code().dmtc0(source, builder_cp0_desave, 0);
        } else {
            b.code().mtc0(source, builder_cp0_desave, 0);
        }
    } else if (r == scratch_t0 || r == scratch_t1) {
        // Reaches the register when the default registers are restored.
        b.context().set_saved(r == scratch_t0 ? saved_t0 : saved_t1, value);
    } else {
        b.load_constant(r, value);
    }
}

namespace {
void select_set(sequence_builder& b, unsigned set) {
    if (b.current_shadow_set != static_cast<int>(set)) {
        b.select_shadow_set(set);
        b.current_shadow_set = static_cast<int>(set);
    }
}
} // namespace

void emit_shadow_read(sequence_builder& b, unsigned set, unsigned reg) {
    select_set(b, set);
    b.code().rdpgpr(scratch_t0, reg);
    b.store_result(scratch_t0);
    b.forget(scratch_t0);
    b.forget(scratch_t1);
}

void emit_shadow_write(sequence_builder& b, unsigned set, unsigned reg, std::uint64_t value) {
    select_set(b, set);
    b.load_constant(scratch_t0, value);
    b.code().wrpgpr(reg, scratch_t0);
    b.code().ehb();
    b.forget(scratch_t0);
    b.forget(scratch_t1);
}

void emit_fpr_read(sequence_builder& b, register_slot& slot) {
    b.code().mfc1(scratch_t0, slot.index - 32);
    b.forget(scratch_t0);
    b.store_result(scratch_t0);
}

void emit_fpr_write(sequence_builder& b, const register_slot& slot) {
    b.code().mtc1(b.reg_for(scratch_t0, slot.value64()), slot.index - 32);
}

void emit_hilo_dsp_read(sequence_builder& b, register_slot& slot) {
    const std::uint32_t i = slot.index;
    if (i == register_index::dspcontrol) {
        b.code().rddsp(scratch_t0);
    } else if (b.facts().release6) {
        slot.set(0);
        b.known_result();
        return;
    } else if (i == register_index::hi) {
        b.code().mfhi(0, scratch_t0);
    } else if (i == register_index::lo) {
        b.code().mflo(0, scratch_t0);
    } else {
        // HI1, LO1, HI2, LO2, HI3, LO3.
        const unsigned n = (i - 328) / 2 + 1;
        if ((i - 328) % 2 == 0) {
            b.code().mfhi(n, scratch_t0);
        } else {
            b.code().mflo(n, scratch_t0);
        }
    }
    b.forget(scratch_t0);
    b.store_result(scratch_t0);
}

void emit_hilo_dsp_write(sequence_builder& b, const register_slot& slot) {
    const std::uint32_t i = slot.index;
    if (i == register_index::dspcontrol) {
        b.code().wrdsp(b.reg_for(scratch_t0, slot.value64()));
        return;
    }
    if (b.facts().release6) {
        return;
    }
    const unsigned r = b.reg_for(scratch_t0, slot.value64());
    if (i == register_index::hi) {
        b.code().mthi(0, r);
    } else if (i == register_index::lo) {
        b.code().mtlo(0, r);
    } else {
        const unsigned n = (i - 328) / 2 + 1;
        if ((i - 328) % 2 == 0) {
            b.code().mthi(n, r);
        } else {
            b.code().mtlo(n, r);
        }
    }
}

void emit_fcr_read(sequence_builder& b, register_slot& slot) {
    if (b.facts().release6 && slot.index == fccr_index) {
        slot.set(0);
        b.known_result();
        return;
    }
    b.code().cfc1(scratch_t0, fcr_numbers[slot.index - 67]);
    b.forget(scratch_t0);
    b.store_result(scratch_t0);
}

void emit_fcr_write(sequence_builder& b, const register_slot& slot) {
    if (b.facts().release6 && slot.index == fccr_index) {
        return;
    }
    b.code().ctc1(b.reg_for(scratch_t0, slot.value64()), fcr_numbers[slot.index - 67]);
}

void emit_cp0_read(sequence_builder& b, register_slot& slot) {
    const std::uint32_t i = slot.index == register_index::pc ? register_index::depc : slot.index;
    saved_copy which{};
    std::uint32_t word = 0;
    if (saved_copy_of(i, which, word) && b.context().use_saved(which)) {
        slot.set(b.context().saved(word));
        b.known_result();
        return;
    }
    const targets::mips::cp0_location at = cp0_of(i);
    Mips32InstructionBuffer& code = b.code();
    b.forget(scratch_t0);
    if (classify_register(i) == register_class::guest_cp0) {
        if (b.wide()) {
            code.dmfgc0(scratch_t0, at.reg, at.select);
        } else {
            code.mfgc0(scratch_t0, at.reg, at.select);
        }
        b.store_result(scratch_t0);
        return;
    }
    const std::uint32_t n = ejtag_register_size(i, b.wide());
    if (b.wide()) {
        const bool status_or_cause = i == register_index::status || i == register_index::cause;
        if (n == 8 && !status_or_cause) {
            code.dmfc0(scratch_t0, at.reg, at.select);
        } else {
            code.mfc0(scratch_t0, at.reg, at.select);
        }
        b.store_result(scratch_t0);
        return;
    }
    code.mfc0(scratch_t0, at.reg, at.select);
    if (n == 8) {
        if (b.facts().mvh) {
            code.mfhc0(scratch_t1, at.reg, at.select);
            b.forget(scratch_t1);
        }
        b.store_result(scratch_t0);
        b.append_result(b.facts().mvh ? scratch_t1 : 0);
        return;
    }
    b.store_result(scratch_t0);
}

void emit_cp0_write(sequence_builder& b, const register_slot& slot) {
    std::uint32_t i = slot.index;
    const std::uint64_t v = slot.value64();
    debug_context_mips& context = b.context();
    switch (i) {
    case register_index::pc:
    case register_index::depc:
        context.set_saved(saved_depc, v);
        i = register_index::depc;
        break;
    case register_index::desave:
        return;
    case register_index::tcbind:
        context.set_saved(saved_tcbind, v);
        break;
    case register_index::debug:
        context.set_saved(saved_debug, v);
        break;
    case register_index::entryhi:
        context.set_saved(saved_entryhi, v);
        break;
    case register_index::config:
        context.set_use_saved(saved_copy::config, false);
        break;
    default:
        break;
    }
    const targets::mips::cp0_location at = cp0_of(i);
    Mips32InstructionBuffer& code = b.code();
    if (classify_register(i) == register_class::guest_cp0) {
        const unsigned r = b.reg_for(scratch_t0, v);
        if (b.wide()) {
            code.dmtgc0(r, at.reg, at.select);
        } else {
            code.mtgc0(r, at.reg, at.select);
        }
        return;
    }
    const std::uint32_t n = ejtag_register_size(i, b.wide());
    if (b.wide()) {
        const unsigned r = b.reg_for(scratch_t0, v);
        if (i == register_index::status || i == register_index::cause) {
            code.mtc0(r, at.reg, 0);
        } else if (n == 8) {
            code.dmtc0(r, at.reg, at.select);
        } else {
            code.mtc0(r, at.reg, at.select);
        }
        return;
    }
    code.mtc0(b.reg_for(scratch_t0, low32(v)), at.reg, at.select);
    if (n == 8 && b.facts().mvh) {
        code.mthc0(b.reg_for(scratch_t1, high32(v)), at.reg, at.select);
    }
}

void emit_fpr64_read(sequence_builder& b, register_slot& slot) {
    const unsigned f = slot.index - 335;
    b.code().mfc1(scratch_t0, f);
    b.code().mfhc1(scratch_t1, f);
    b.forget(scratch_t0);
    b.forget(scratch_t1);
    b.store_result(scratch_t0);
    b.append_result(scratch_t1);
}

void emit_fpr64_write(sequence_builder& b, const register_slot& slot) {
    const unsigned f = slot.index - 335;
    const std::uint64_t v = slot.value64();
    b.code().mtc1(b.reg_for(scratch_t0, low32(v)), f);
    b.code().mthc1(b.reg_for(scratch_t1, high32(v)), f);
}

namespace {
// COPY_U.W exists only on 64-bit cores; a 32-bit core takes a Reserved Instruction exception
// on it. COPY_S.W moves the same 32 bits there; it differs from COPY_U.W only in the low bit
// of the ELM operation field (bit 22), in the MIPS32 and the microMIPS encoding alike.
constexpr std::uint32_t elm_unsigned_bit = 1u << 22;

void copy_element(sequence_builder& b, unsigned rd, unsigned ws, unsigned n) {
    Mips32InstructionBuffer& code = b.code();
    if (b.wide() || code.isa() == debug_isa::nanomips) {
        code.copy_u_w(rd, ws, n);
        return;
    }
    const std::unique_ptr<Mips32InstructionBuffer> scratch =
        new_instruction_buffer(code.isa(), code.release6());
    scratch->copy_u_w(rd, ws, n);
    code.emit(scratch->words().at(0) & ~elm_unsigned_bit);
}
} // namespace

void emit_msa_vector_read(sequence_builder& b, register_slot& slot) {
    const unsigned w = slot.index - 367;
    b.forget(scratch_t0);
    for (unsigned k = 0; k < 4; ++k) {
        copy_element(b, scratch_t0, w, k);
        if (k == 0) {
            b.store_result(scratch_t0);
        } else {
            b.append_result(scratch_t0);
        }
    }
}

void emit_msa_vector_write(sequence_builder& b, const register_slot& slot) {
    const unsigned w = slot.index - 367;
    for (unsigned k = 0; k < 4; ++k) {
        b.code().insert_w(w, k, b.reg_for(scratch_t0, slot.word(k)));
    }
}

void emit_msa_control_read(sequence_builder& b, register_slot& slot) {
    b.code().cfcmsa(scratch_t0, slot.index - 399);
    b.forget(scratch_t0);
    b.store_result(scratch_t0);
}

void emit_msa_control_write(sequence_builder& b, const register_slot& slot) {
    b.code().ctcmsa(slot.index - 399, b.reg_for(scratch_t0, slot.value64()));
}

namespace {
// Base register value and displacement that address 0xFF300000 + offset.
void mapped_address(std::uint32_t index, std::uint64_t& base, std::int32_t& displacement) {
    const std::uint32_t offset = targets::mips::breakpoint_register_offset(index);
    base = sign_extend32(drseg_mapped_base + (offset & 0xFFFF0000u));
    displacement = static_cast<std::int32_t>(offset & 0xFFFFu) - 0x8000;
}
} // namespace

void emit_mapped_read(sequence_builder& b, register_slot& slot) {
    std::uint64_t base = 0;
    std::int32_t displacement = 0;
    mapped_address(slot.index, base, displacement);
    const unsigned r = b.reg_for(scratch_t0, base);
    if (b.wide()) {
        b.code().ld(scratch_t1, displacement, r);
    } else {
        b.code().lw(scratch_t1, displacement, r);
    }
    b.forget(scratch_t1);
    b.store_result(scratch_t1);
}

void emit_mapped_write(sequence_builder& b, const register_slot& slot) {
    std::uint64_t base = 0;
    std::int32_t displacement = 0;
    mapped_address(slot.index, base, displacement);
    const unsigned r = b.reg_for(scratch_t0, base);
    const unsigned source = b.reg_for(scratch_t1, slot.value64());
    if (b.wide()) {
        b.code().sd(source, displacement, r);
    } else {
        b.code().sw(source, displacement, r);
    }
}

// --- thread-context operands ---

tc_register get_tc_reg(std::uint32_t index, int soc, int core) {
    constexpr unsigned u = 2;
    constexpr unsigned dsp_regs[7] = {5, 4, 9, 8, 13, 12, 16};
    switch (classify_register(index)) {
    case register_class::general:
        return {u, index, 0};
    case register_class::fpr32:
        return {u, index - 32, 2};
    case register_class::fpr64:
        return {u, index - 335, 2};
    case register_class::hilo:
        return {u, index == register_index::hi ? 1u : 0u, 1};
    case register_class::pc:
        return {0, 2, 3};
    case register_class::fcr:
        return {u, fcr_numbers[index - 67], 3};
    case register_class::cp0: {
        const targets::mips::cp0_location at = targets::mips::cp0_register(index);
        return {0, at.reg, at.select};
    }
    case register_class::dsp:
        return {u, dsp_regs[index - 328], 1};
    default:
        break;
    }
    static const char* const out_of_range = "Register Index out of range\n";
    log_message(soc, core, 2, "get_tc_reg", "%s", out_of_range);
    exceptions::raise_category_error(exceptions::code::bad_parameter, out_of_range);
}
