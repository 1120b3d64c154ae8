// Register access of both engines (and the 32-bit engine's trace word): every register that is
// not an EJTAG register is moved through the data region by a code sequence of the engine's width
// (see ejtag_sequence_builder.h).

#include "cores/access/ejtag/ejtag_engine.h"
#include "cores/access/ejtag/ejtag_sequence_builder.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/text/strings.h"
#include "jtag/chain/chain_table.h"
#include "targets/abi.h"
#include "targets/mips_register_naming.h"

#include <optional>
#include <string>
#include <vector>

namespace {

// MTC0 (MIPS32 encoding) with its rt, rd and select fields cleared, and the mask that clears
// them.
constexpr std::uint32_t register_mtc0_fields_cleared = 0x40800000u;
constexpr std::uint32_t register_mtc0_fields_mask = 0xFFE007F8u;

constexpr unsigned t0 = 8;
constexpr unsigned t1 = 9;
constexpr unsigned base_reg = 1;

// Config5.MVH: the core moves the high words of 64-bit CP0 registers with mfhc0/mthc0.
constexpr std::uint32_t config5_mvh = 1u << 5;
// TCBind.CurTC.
constexpr unsigned tcbind_curtc_shift = 21;
// The CP0 register and select of TCHalt and TCRestart, as mftr/mttr address them.
constexpr unsigned tc_cp0_reg = 2;
constexpr unsigned tchalt_select = 4;
// VPEControl (CP0 1 select 1).
constexpr unsigned vpecontrol_reg = 1;
constexpr unsigned vpecontrol_select = 1;
// SRSCtl fields.
constexpr unsigned srsctl_pss_shift = 6;
constexpr std::uint32_t srsctl_field_mask = 0xF;

// The register list is cut in the log after the name that makes it this long.
constexpr std::size_t log_names_limit = 71;

// The iTCB registers of the debug register segment (trace).
struct trace_register_address {
    std::uint32_t index;
    std::uint32_t address;
};
constexpr trace_register_address itcb_registers[] = {
    {920, 0xFF303F80u}, {921, 0xFF303F88u}, {922, 0xFF303F90u}, {923, 0xFF303FC0u},
    {924, 0xFF303FD0u}, {925, 0xFF303FD8u}, {926, 0xFF303FE0u},
};
constexpr std::uint32_t first_itcb_read_index = 921;
constexpr std::uint32_t trace_word_low = 0xFF303F80u;
constexpr std::uint32_t trace_word_high = 0xFF303F84u;

const char* const unknown_trace_read = "Unknown register index returning 0\n";
const char* const unknown_trace_write = "Unknown register index";
const char* const tc_list_too_long = "Register list too long for the debug data region";

bool itcb_address(std::uint32_t index, std::uint32_t first, std::uint32_t& address) {
    for (const trace_register_address& r : itcb_registers) {
        if (r.index == index && index >= first) {
            address = r.address;
            return true;
        }
    }
    return false;
}

std::string register_name(std::uint32_t index) {
    return targets::mips::register_display_name(targets::abi::o32, index);
}

// The register names of a list, blank-separated, cut with "..." once the text has reached the
// limit and further registers follow.
std::string names_text(const register_run& run) {
    std::string text;
    for (std::size_t i = 0; i < run.count; ++i) {
        if (i != 0) {
            text += ' ';
        }
        text += register_name(run.entries[i].index);
        if (text.size() >= log_names_limit && i + 1 < run.count) {
            text += "...";
            break;
        }
    }
    return text;
}

// Shadow register set state of one list operation.
struct shadow_state {
    bool read = false;
    std::uint32_t srsctl = 0;
    unsigned pss = 0;
    unsigned css = 0;
};

// The builder and the register-list loops of one operation, so that the split of a long list
// and the shadow-set handling are written once for reads and writes.
class register_access {
public:
    register_access(ejtag_mips& engine, std::uint32_t thread) : engine_(engine), thread_(thread) {}

    std::unique_ptr<sequence_builder> new_builder() {
        register_code_facts facts;
        facts.release6 = engine_.release6();
        facts.wide = engine_.is_64bit();
        facts.mvh = (engine_.config_word(5) & config5_mvh) != 0;
        return std::make_unique<sequence_builder>(engine_.new_instruction_buffer(),
                                                  engine_.get_debug_context(), facts);
    }

    void log(const char* source, const std::string& prefix, const register_run& run) {
        log_message(static_cast<int>(engine_.soc()), static_cast<int>(engine_.core()), 5, source,
                    "%s:%s\n", prefix.c_str(), names_text(run).c_str());
    }

    void ensure_shadow_state(sequence_builder& b) {
        if (shadow_.read) {
            return;
        }
        std::uint32_t value = 0;
        register_slot slot{register_index::srsctl, 4, &value};
        std::unique_ptr<sequence_builder> own = new_builder();
        emit_cp0_read(*own, slot);
        own->code().sync();
        own->close_sequence();
        own->run_sequence(engine_, thread_);
        const comms::register_entry entry{register_index::srsctl, 4};
        own->collect_results(register_run{&entry, 1, &value}, 1);
        shadow_.read = true;
        shadow_.srsctl = value;
        shadow_.pss = (value >> srsctl_pss_shift) & srsctl_field_mask;
        shadow_.css = value & srsctl_field_mask;
        b.current_shadow_set = static_cast<int>(shadow_.pss);
    }

    void restore_srsctl() {
        if (!shadow_.read) {
            return;
        }
        std::uint32_t value = shadow_.srsctl;
        const register_slot slot{register_index::srsctl, 4, &value};
        std::unique_ptr<sequence_builder> own = new_builder();
        emit_cp0_write(*own, slot);
        own->code().sync();
        own->close_sequence();
        own->run_sequence(engine_, thread_);
    }

    // A general register the save code of the halt stored is answered from that copy while the
    // core has run no code since.
    void emit_kept_or_general_read(sequence_builder& b, register_slot& slot) {
        std::uint64_t value = 0;
        if (engine_.get_debug_context().kept_gpr(thread_, slot.index, value)) {
            slot.set(value);
            b.known_result();
            return;
        }
        emit_general_read(b, slot);
    }

    void emit_read(sequence_builder& b, register_slot& slot) {
        if (comms::value_words(slot.size) == 0) {
            b.known_result();
            return;
        }
        // So is a register the save code stored beside the GPRs.
        std::uint64_t saved = 0;
        if (engine_.get_debug_context().kept_other(thread_, slot.index, slot.size, saved)) {
            slot.set(saved);
            b.known_result();
            return;
        }
        switch (classify_register(slot.index)) {
        case register_class::general:
            emit_kept_or_general_read(b, slot);
            break;
        case register_class::fpr32:
            emit_fpr_read(b, slot);
            break;
        case register_class::hilo:
        case register_class::dsp:
            emit_hilo_dsp_read(b, slot);
            break;
        case register_class::pc:
        case register_class::cp0:
        case register_class::guest_cp0:
            emit_cp0_read(b, slot);
            break;
        case register_class::fcr:
            emit_fcr_read(b, slot);
            break;
        case register_class::fpr64:
            emit_fpr64_read(b, slot);
            break;
        case register_class::msa_vector:
            emit_msa_vector_read(b, slot);
            break;
        case register_class::msa_control:
            emit_msa_control_read(b, slot);
            break;
        case register_class::mapped:
        case register_class::mapped_wide:
            emit_mapped_read(b, slot);
            break;
        case register_class::shadow: {
            ensure_shadow_state(b);
            const unsigned set = (slot.index - register_index::shadow_first) / 32;
            const unsigned reg = (slot.index - register_index::shadow_first) % 32;
            if (set == shadow_.css) {
                register_slot general{reg, slot.size, slot.value};
                emit_kept_or_general_read(b, general);
            } else if (reg == 0) {
                slot.set(0);
                b.known_result();
            } else {
                emit_shadow_read(b, set, reg);
            }
            break;
        }
        default:
            // Not reachable by a sequence: the slot is left as it is.
            b.known_result();
            break;
        }
    }

    void emit_write(sequence_builder& b, const register_slot& slot) {
        if (comms::value_words(slot.size) == 0) {
            return;
        }
        switch (classify_register(slot.index)) {
        case register_class::general:
            emit_general_write(b, slot);
            break;
        case register_class::fpr32:
            emit_fpr_write(b, slot);
            break;
        case register_class::hilo:
        case register_class::dsp:
            emit_hilo_dsp_write(b, slot);
            break;
        case register_class::pc:
        case register_class::cp0:
        case register_class::guest_cp0:
            emit_cp0_write(b, slot);
            break;
        case register_class::fcr:
            emit_fcr_write(b, slot);
            break;
        case register_class::fpr64:
            emit_fpr64_write(b, slot);
            break;
        case register_class::msa_vector:
            emit_msa_vector_write(b, slot);
            break;
        case register_class::msa_control:
            emit_msa_control_write(b, slot);
            break;
        case register_class::mapped:
        case register_class::mapped_wide:
            emit_mapped_write(b, slot);
            break;
        case register_class::shadow: {
            ensure_shadow_state(b);
            const unsigned set = (slot.index - register_index::shadow_first) / 32;
            const unsigned reg = (slot.index - register_index::shadow_first) % 32;
            if (set == shadow_.css) {
                const register_slot general{reg, slot.size, slot.value};
                emit_general_write(b, general);
            } else if (reg != 0) {
                emit_shadow_write(b, set, reg, slot.value64());
            }
            break;
        }
        default:
            break;
        }
    }

    // Runs what the builder holds (when anything) and collects the values of entries
    // [first, first + count) whose value words start at values.
    void finish_read(sequence_builder& b, const register_run& run, std::size_t first,
                     std::size_t count, std::uint32_t* values) {
        if (!b.empty()) {
            b.code().sync();
            b.close_sequence();
            b.run_sequence(engine_, thread_);
        }
        b.collect_results(register_run{run.entries + first, count, values}, 1);
    }

    void read_regs(const register_run& run) {
        // Reading changes no register of the program.
        const kept_registers_scope keeping(engine_.get_debug_context());
        std::unique_ptr<sequence_builder> b = new_builder();
        std::size_t first = 0;
        std::uint32_t* first_values = run.values;
        std::uint32_t* value = run.values;
        for (std::size_t i = 0; i < run.count; ++i) {
            if (!b->has_room()) {
                // The data region is full: run this part of the list and go on with a new
                // sequence, keeping the shadow set that the core now has selected.
                finish_read(*b, run, first, i - first, first_values);
                const int current_set = b->current_shadow_set;
                b = new_builder();
                b->current_shadow_set = current_set;
                first = i;
                first_values = value;
            }
            register_slot slot{run.entries[i].index, run.entries[i].size, value};
            emit_read(*b, slot);
            value += comms::value_words(run.entries[i].size);
        }
        finish_read(*b, run, first, run.count - first, first_values);
        restore_srsctl();
    }

    void write_regs(const register_run& run) {
        // A write of Debug alone (a step's SSt) changes no kept register; any other may.
        bool debug_only = true;
        for (std::size_t i = 0; i < run.count; ++i) {
            debug_only = debug_only && run.entries[i].index == register_index::debug;
        }
        std::optional<kept_registers_scope> keeping;
        if (debug_only) {
            keeping.emplace(engine_.get_debug_context());
        } else {
            engine_.get_debug_context().forget_gprs();
        }
        std::unique_ptr<sequence_builder> b = new_builder();
        std::uint32_t* value = run.values;
        for (std::size_t i = 0; i < run.count; ++i) {
            const register_slot slot{run.entries[i].index, run.entries[i].size, value};
            emit_write(*b, slot);
            value += comms::value_words(run.entries[i].size);
        }
        if (!b->empty()) {
            close_and_run_writes(*b);
        }
        restore_srsctl();
    }

    // On a 32-bit MIPS32 core the last move to CP0 of a write list goes in the closing branch's
    // delay slot, which the engine feeds in the branch's own wait; other code closes as usual.
    void close_and_run_writes(sequence_builder& b) {
        const std::vector<std::uint32_t>& words = b.code().words();
        if (engine_.is_64bit() || b.code().isa() != debug_isa::mips32 ||
            (words.back() & register_mtc0_fields_mask) != register_mtc0_fields_cleared) {
            b.close_sequence();
            b.run_sequence(engine_, thread_);
            return;
        }
        const std::unique_ptr<Mips32InstructionBuffer> code = engine_.new_instruction_buffer();
        for (std::size_t i = 0; i + 1 < words.size(); ++i) {
            code->emit(words[i]);
        }
        code->beq(0, 0, -(code->position() + 1));
        code->emit(words.back());
        const ejtag_mips::data_region_stores_scope stores(engine_);
        engine_.run_sequence(thread_, *code);
    }

    // The operands of every entry, checked before any code is built.
    std::vector<tc_register> tc_operands(const register_run& run) {
        std::vector<tc_register> operands;
        operands.reserve(run.count);
        for (std::size_t i = 0; i < run.count; ++i) {
            operands.push_back(get_tc_reg(run.entries[i].index, static_cast<int>(engine_.soc()),
                                          static_cast<int>(engine_.core())));
        }
        return operands;
    }

    void read_tc_regs(std::uint32_t tc, const register_run& run, std::uint32_t tc_count) {
        const std::vector<tc_register> operands = tc_operands(run);
        std::size_t words = 0;
        for (std::size_t i = 0; i < run.count; ++i) {
            words += classify_register(run.entries[i].index) == register_class::fpr64 ? 2 : 1;
        }
        if (words * tc_count > debug_segment::data_words) {
            exceptions::raise_category_error(exceptions::code::bad_parameter, tc_list_too_long);
        }
        if (tc_count == 0 || run.count == 0) {
            return;
        }
        std::unique_ptr<sequence_builder> b = new_builder();
        Mips32InstructionBuffer& code = b->code();
        debug_context_mips& context = engine_.get_debug_context();
        const std::uint32_t debug_tc =
            static_cast<std::uint32_t>(context.saved(3) >> tcbind_curtc_shift) & 0xFFu;
        b->select_tc(tc);
        std::uint32_t* value = run.values;
        for (std::uint32_t pass = 0; pass < tc_count; ++pass) {
            const std::uint32_t this_tc = tc + pass;
            for (std::size_t i = 0; i < run.count; ++i) {
                const comms::register_entry& entry = run.entries[i];
                register_slot slot{entry.index, entry.size, value};
                value += comms::value_words(entry.size);
                const bool is_pc = entry.index == register_index::pc;
                if (is_pc && this_tc == debug_tc) {
                    register_slot depc{register_index::depc, entry.size, slot.value};
                    emit_cp0_read(*b, depc);
                    continue;
                }
                if (is_pc) {
                    // Halt the target TC and pass a hazard barrier before TCRestart is read.
                    b->push9();
                    code.mftr(t1, tc_cp0_reg, 0, tchalt_select);
                    b->forget(t1);
                    b->load_constant(t0, 1);
                    code.mttr(t0, tc_cp0_reg, 0, tchalt_select);
                    std::uint32_t target = debug_segment::code_start +
                                           4u * static_cast<std::uint32_t>(code.position() + 4);
                    if (code.isa() == debug_isa::micromips) {
                        target |= 1u;
                    }
                    b->load_constant(t0, target);
                    code.jalr_hb(0, t0);
                    code.nop();
                    code.nop();
                }
                const tc_register& op = operands[i];
                code.mftr(t0, op.reg, op.uh, op.select);
                b->forget(t0);
                b->store_result(t0);
                if (classify_register(entry.index) == register_class::fpr64) {
                    code.mftr(t0, op.reg, op.uh | 1u, op.select);
                    b->append_result(t0);
                }
                if (is_pc) {
                    code.mttr(t1, tc_cp0_reg, 0, tchalt_select);
                    b->pop9();
                }
            }
            if (pass + 1 < tc_count) {
                code.mfc0(t0, vpecontrol_reg, vpecontrol_select);
                code.addiu(t0, t0, 1);
                code.mtc0(t0, vpecontrol_reg, vpecontrol_select);
                b->forget(t0);
            }
        }
        b->restore_vpecontrol();
        b->close_sequence();
        b->run_sequence(engine_, thread_);
        b->collect_results(run, tc_count);
    }

    void write_tc_regs(std::uint32_t tc, const register_run& run) {
        const std::vector<tc_register> operands = tc_operands(run);
        std::unique_ptr<sequence_builder> b = new_builder();
        Mips32InstructionBuffer& code = b->code();
        b->select_tc(tc);
        std::uint32_t* value = run.values;
        for (std::size_t i = 0; i < run.count; ++i) {
            const register_slot slot{run.entries[i].index, run.entries[i].size, value};
            value += comms::value_words(slot.size);
            const tc_register& op = operands[i];
            const std::uint64_t v = slot.value64();
            if (classify_register(slot.index) == register_class::fpr64) {
                code.mttr(b->reg_for(t0, static_cast<std::uint32_t>(v)), op.reg, op.uh, op.select);
                code.mttr(b->reg_for(t0, v >> 32), op.reg, op.uh | 1u, op.select);
            } else {
                code.mttr(b->reg_for(t0, v), op.reg, op.uh, op.select);
            }
        }
        b->restore_vpecontrol();
        b->close_sequence();
        b->run_sequence(engine_, thread_);
    }

    void read_mod_wr_tc_reg(std::uint32_t tc, std::uint32_t index, std::uint64_t value,
                            std::uint64_t mask) {
        const tc_register op =
            get_tc_reg(index, static_cast<int>(engine_.soc()), static_cast<int>(engine_.core()));
        std::unique_ptr<sequence_builder> b = new_builder();
        Mips32InstructionBuffer& code = b->code();
        b->select_tc(tc);
        b->push9();
        code.mftr(t0, op.reg, op.uh, op.select);
        code.sw(t0, 0, base_reg);
        code.and_(t0, t0, b->reg_for(t1, mask));
        code.or_(t0, t0, b->reg_for(t1, value));
        b->forget(t0);
        code.mttr(t0, op.reg, op.uh, op.select);
        b->pop9();
        b->restore_vpecontrol();
        b->close_sequence();
        b->run_sequence(engine_, thread_);
    }

private:
    ejtag_mips& engine_;
    std::uint32_t thread_;
    shadow_state shadow_;
};

} // namespace

// --- the engine's register operations ---

void ejtag_mips::read_regs(std::uint32_t thread, const register_run& run) {
    register_access access(*this, thread);
    access.log("read_regs", zel::format_text("t%u", thread), run);
    access.read_regs(run);
}

void ejtag_mips::write_regs(std::uint32_t thread, const register_run& run) {
    register_access access(*this, thread);
    access.log("write_regs", zel::format_text("t%u", thread), run);
    access.write_regs(run);
}

integer_variant ejtag_mips::read_register(std::uint32_t thread, std::uint32_t index) {
    const comms::register_entry entry{index, register_size(index)};
    std::vector<std::uint32_t> words(4, 0);
    read_regs(thread, register_run{&entry, 1, words.data()});
    const comms::register_list list(&entry, 1, words.data(), words.size());
    return list.value(0);
}

void ejtag_mips::write_register(std::uint32_t thread, std::uint32_t index,
                                const integer_variant& value) {
    const comms::register_entry entry{index, register_size(index)};
    std::vector<std::uint32_t> words(4, 0);
    comms::register_list list(&entry, 1, words.data(), words.size());
    list.set_value(0, value);
    write_regs(thread, register_run{&entry, 1, words.data()});
}

void ejtag_mips::read_tc_regs(std::uint32_t thread, std::uint32_t tc, const register_run& run,
                              std::uint32_t tc_count) {
    register_access access(*this, thread);
    const std::string prefix = tc_count == 1
                                   ? zel::format_text("t%utc%u", thread, tc)
                                   : zel::format_text("t%utc[%u:%u]", thread, tc, tc + tc_count);
    access.log("read_tc_regs", prefix, run);
    access.read_tc_regs(tc, run, tc_count);
}

void ejtag_mips::write_tc_regs(std::uint32_t thread, std::uint32_t tc, const register_run& run) {
    register_access access(*this, thread);
    access.log("write_tc_regs", zel::format_text("t%utc%u", thread, tc), run);
    access.write_tc_regs(tc, run);
}

void ejtag_mips::read_mod_wr_tc_reg(std::uint32_t thread, std::uint32_t tc, std::uint32_t index,
                                    std::uint64_t value, std::uint64_t mask) {
    log_message(static_cast<int>(soc_), static_cast<int>(core_), 5, "read_mod_wr_tc_reg",
                "t%utc%u:%s\n", thread, tc, register_name(index).c_str());
    register_access access(*this, thread);
    access.read_mod_wr_tc_reg(tc, index, value, mask);
}

// --- trace registers ---

std::uint64_t ejtag_mips::read_trace_reg(std::uint32_t thread, std::uint32_t index) {
    log_message(static_cast<int>(soc_), static_cast<int>(core_), 5, "read_trace_reg", "\n");
    if (index >= 710 && !is_apb_attached()) {
        std::uint32_t address = 0;
        if (itcb_address(index, first_itcb_read_index, address)) {
            return read32(thread, address);
        }
        log_message(static_cast<int>(soc_), static_cast<int>(core_), 3, "read_trace_reg", "%s",
                    unknown_trace_read);
        return 0;
    }
    return regs_->read_trace_reg(thread, index);
}

void ejtag_mips::write_trace_reg(std::uint32_t thread, std::uint32_t index, std::uint64_t value) {
    log_message(static_cast<int>(soc_), static_cast<int>(core_), 5, "write_trace_reg", "\n");
    const bool mdh = targets_ != nullptr && soc_ < targets_->rows.size() &&
                     targets_->rows[soc_].tap_type == tdd::tap_types::mips_mdh;
    if (index > 709 && !mdh) {
        std::uint32_t address = 0;
        if (itcb_address(index, 0, address)) {
            write32(thread, address, static_cast<std::uint32_t>(value), false);
        } else {
            log_message(static_cast<int>(soc_), static_cast<int>(core_), 3, "write_trace_reg", "%s",
                        unknown_trace_write);
        }
        return;
    }
    regs_->write_trace_reg(thread, index, static_cast<std::uint32_t>(value),
                           static_cast<std::uint32_t>(value >> 32));
}

std::uint64_t ejtag_mips32::read_trace_word(std::uint32_t thread, bool flag) {
    log_message(static_cast<int>(soc_), static_cast<int>(core_), 5, "read_trace_word", "\n");
    if (flag && !is_apb_attached()) {
        const std::uint64_t high = read32(thread, trace_word_high);
        const std::uint64_t low = read32(thread, trace_word_low);
        return high << 32 | low;
    }
    return regs_->read_trace_word(thread);
}
