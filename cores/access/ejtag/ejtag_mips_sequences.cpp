// What both engines do alike around their service loops: the checks every served access makes,
// the handling of an exception taken in debug mode, and the cache operations over a range.

#include "cores/access/ejtag/ejtag_engine.h"

#include "cores/access/debug_exception_names.h"
#include "cores/access/ejtag/ejtag_engine_texts.h"
#include "cores/access/ejtag/ejtag_memory_code.h"
#include "cores/access/ejtag/ejtag_sequence_builder.h"
#include "cores/framework/log_numbers.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/numbers/target_address.h"
#include "foundation/text/strings.h"
#include "probe_server/probe/settings_record.h"
#include "targets/cache_reader.h"
#include "targets/mips_register_naming.h"

#include <array>
#include <cinttypes>
#include <cstdio>

namespace {

// Builds instruction sequences that the core runs in debug mode, and turns trouble met while
// running them into raised errors. The cache operations check their arguments, emit code into a
// fresh buffer and hand it to run_sequence; block transfers are cut into chunks and passed to the
// engine's own chunk routines. The checks work from the other side: given a control word or an
// access, they log and raise, or return so that the sequence goes on. Handling an exception in
// debug mode needs further sequences, so cleaning_up_ marks that phase and stops a second
// exception from starting it again.
constexpr std::uint32_t vpe_disabled_value = 9;
constexpr std::size_t exception_text_size = 128;
// The instruction caches invalidate_cache is made for.
constexpr std::uint64_t l1_size_limit = 0x10000u;
constexpr unsigned cp0_tcbind = 2;
constexpr unsigned cp0_entryhi = 10;
constexpr unsigned cp0_config = 16;
constexpr unsigned cp0_debug = 23;
constexpr unsigned cp0_depc = 24;
constexpr unsigned cp0_desave = 31;

// The lines of [start, end) as the core addresses them, from the line holding start.
ejtag_memory_code::line_loop lines_of(const ejtag_memory_code::chunk_frame& frame,
                                      std::uint64_t start, std::uint64_t end, std::uint32_t line,
                                      bool eva) {
    ejtag_memory_code::line_loop lines;
    // Rounding down needs a line size that is a power of two: with 32-byte lines, 0x80001234
    // becomes 0x80001220. The mask is widened to 64 bits before it is inverted, so the upper half
    // of the address survives. A line size of 0 would clear the whole lower half, which is why
    // both callers return early on it. The end is left unrounded.
    lines.first = ejtag_memory_code::frame_address(frame, start, ejtag_addressing::size_64) &
                  ~std::uint64_t{line - 1u};
    lines.end = ejtag_memory_code::frame_address(frame, end, ejtag_addressing::size_64);
    lines.line = line;
    lines.eva = eva;
    return lines;
}

// Puts a use-saved-copy flag back as it was, however the scope is left.
class saved_flag_scope {
public:
    saved_flag_scope(debug_context_mips& context, saved_copy which)
        : context_(context), which_(which), was_(context.use_saved(which)) {
        // The old value is already in was_ here, because member initialisers run before the body.
        // Nested scopes on the same flag therefore unwind correctly, each putting back what it
        // found.
        context_.set_use_saved(which_, false);
    }
    ~saved_flag_scope() { context_.set_use_saved(which_, was_); }
    saved_flag_scope(const saved_flag_scope&) = delete;
    saved_flag_scope& operator=(const saved_flag_scope&) = delete;

private:
    debug_context_mips& context_;
    saved_copy which_;
    bool was_;
};

} // namespace

// Returns normally only when neither bit is set. Reset is tested first, so a control word with
// both bits set is reported as a reset and the disabled-VPE callback is not called.
void ejtag_mips::fail_on_reset_or_disabled_vpe(std::uint32_t thread, std::uint32_t control,
                                               bool log_control) {
    const int soc = log_id(soc_);
    const int core = log_id(core_);
    const int thread_number = static_cast<int>(thread);
    if ((control & ejtag_control_bits::rocc) != 0) {
        log_message(soc, core, server_log_level::error, "execute",
                    "[thread %d] Reset Occurred while executing code sequence\n", thread_number);
        // The callback runs before the error is raised, so its owner hears of the reset even if a
        // caller swallows the error. An exception thrown by the callback itself would replace the
        // reset error.
        if (reset_callback_) {
            reset_callback_(thread, false);
        }
        exceptions::raise_category_error(exceptions::code::unspecified,
                                         ejtag_texts::reset_occurred);
    }
    if ((control & ejtag_control_bits::vped) != 0) {
        if (log_control) {
            log_message(soc, core, server_log_level::error, "execute",
                        "VPE %d  Disabled while executing Code sequence ECR = 0x%08x\n",
                        thread_number, control);
        } else {
            log_message(soc, core, server_log_level::error, "execute",
                        "VPE %d  Disabled while executing Code sequence\n", thread_number);
        }
        if (thread_value_callback_) {
            thread_value_callback_(thread, vpe_disabled_value);
        }
        exceptions::raise_category_error(exceptions::code::command_fatal,
                                         ejtag_texts::vpe_disabled);
    }
}

// True tells the caller to go on waiting, false to treat the time-out as final. The caller owns
// first_timeout and must set it to true at the start of each sequence. With no callback set, an
// armed MT core still gets its one extra wait.
bool ejtag_mips::forgive_timeout(std::uint32_t thread, bool& first_timeout) {
    // An MT core may be held by another thread context: the time-out callback gets one chance
    // per sequence to free it.
    if (!mt_core_ || !first_timeout || !timeout_callback_armed_) {
        return false;
    }
    if (timeout_callback_) {
        // Disarmed while the callback runs: if the callback runs a sequence that times out too,
        // the nested call returns false at once instead of entering the callback again. Both ways
        // out arm it again, or later sequences would lose their extra wait.
        timeout_callback_armed_ = false;
        try {
            timeout_callback_(thread, false);
        } catch (...) {
            timeout_callback_armed_ = true;
            throw;
        }
        timeout_callback_armed_ = true;
    }
    first_timeout = false;
    return true;
}

void ejtag_mips::fail_pracc_timeout(std::uint32_t thread) {
    log_message(log_id(soc_), log_id(core_), server_log_level::error, "execute",
                "[thread %d] Timeout waiting for PrACC\n", static_cast<int>(thread));
    print_all_ecrs();
    exceptions::raise_category_error(exceptions::code::command_fatal, ejtag_texts::pracc_timeout);
}

namespace {

// A core answered this many times with the same access may be re-running one instruction
// (a branch to itself, say); only one that goes on for the whole time-out has stopped.
constexpr std::uint64_t repeats_before_timeout = 64;
// Far more accesses than the longest sequence (a block transfer of the whole data region, or
// the 32-bit engine's count of fetches for code that runs until done) makes.
constexpr std::uint64_t most_accesses_per_sequence = 4000000;

} // namespace

// Catches a core that keeps making accesses without getting anywhere, which a plain wait for the
// next access would not notice. Two limits apply: a total per guard, and a run of identical
// accesses that is both long enough and old enough.
void ejtag_mips::unanswered_access_guard::served(std::uint32_t thread, std::uint32_t control,
                                                 std::uint64_t address) {
    const bool store = (control & ejtag_control_bits::prnw) != 0;
    const std::uint64_t now = engine_.clock_->now_us();
    if (++accesses_ > most_accesses_per_sequence) {
        engine_.fail_pracc_timeout(thread);
    }
    // The first access has nothing to be compared with, so it starts a run whatever address_ and
    // store_ hold. Any change of address or direction starts a new run, with its own count and
    // start time.
    if (accesses_ == 1 || address != address_ || store != store_) {
        address_ = address;
        store_ = store;
        repeats_ = 0;
        first_seen_us_ = now;
        return;
    }
    // The setting is in milliseconds and the clock in microseconds, so 1000 gives a limit of
    // 1,000,000. The product is formed in 64 bits, which keeps a large setting from wrapping.
    const std::uint64_t limit_us = std::uint64_t{engine_.settings().mips.pracc_timeout} * 1000;
    // Both conditions must hold. The first access of a run leaves the count at 0, so the 65th
    // identical access is the earliest that can fail, and only if the run has lasted for the whole
    // limit. A tight loop that passes 64 repeats quickly is left alone.
    if (++repeats_ >= repeats_before_timeout && now - first_seen_us_ >= limit_us) {
        engine_.fail_pracc_timeout(thread);
    }
}

void ejtag_mips::fail_debug_mode_exited(std::uint32_t thread) {
    log_message(log_id(soc_), log_id(core_), server_log_level::error, "execute",
                "[thread %d] Debug Mode exited while executing Code sequence\n",
                static_cast<int>(thread));
    exceptions::raise_category_error(exceptions::code::command_fatal,
                                     ejtag_texts::debug_mode_exited);
}

std::vector<ejtag_mips::saved_beside_gprs>
ejtag_mips::registers_saved_beside_gprs(debug_isa isa) const {
    // The order is part of the data layout: entry k is stored in slot 32 + k of the data region,
    // so whoever reads the values back must use the same list for the same ISA. New entries belong
    // at the end, or the later slots move.
    std::vector<saved_beside_gprs> saved = {
        {register_index::status, 12, 0, false, false},
        {register_index::cause, 13, 0, false, false},
        {register_index::epc, 14, 0, true, false},
        {register_index::badvaddr, 8, 0, true, false},
    };
    // Release 6 has no accumulators: only a Config0 the description gives (its AR field)
    // shows an earlier release.
    const bool before_r6 = config_given(0) && ((config_word(0) >> 10) & 7u) != 2;
    // MFHI and MFLO do not exist on Release 6 and would themselves raise an exception in debug
    // mode. HI and LO are therefore left out when Config0 is not known, not just when it shows
    // Release 6. Their CP0 numbers are zero because the accumulator flag selects another
    // instruction.
    if (before_r6 && isa != debug_isa::nanomips) {
        saved.push_back({register_index::hi, 0, 0, true, true});
        saved.push_back({register_index::lo, 0, 0, true, true});
    }
    return saved;
}

// Only emits the code; the caller runs it. Until a register has been stored it may not be used as
// scratch, and this fixes the order of the first steps: the base register, then $8 and $9, then
// everything that is read through $8.
void ejtag_mips::emit_save_default_regs(Mips32InstructionBuffer& code) {
    debug_context_mips& context = get_debug_context();
    const bool wide = is_64bit_;
    const auto from_cp0 = [&](unsigned reg, unsigned select, bool doubleword) {
        if (wide && doubleword) {
            code.dmfc0(debug_gpr::r8, reg, select);
        } else {
            // On a 64-bit core MFC0 sign-extends the 32-bit value, so the doubleword store that
            // follows writes a well-defined upper half.
            code.mfc0(debug_gpr::r8, reg, select);
        }
    };
    const auto save = [&](unsigned r, std::uint32_t word) {
        if (wide) {
            code.sd(r, context.save_offset(word), debug_gpr::data_base);
        } else {
            code.sw(r, context.save_offset(word), debug_gpr::data_base);
        }
    };
    if (wide) {
        // DESAVE is the one place that can take a register without a base address, so the
        // program's value of the base register goes there before the register is loaded with the
        // data region's address.
        code.dmtc0(debug_gpr::data_base, cp0_desave, 0);
        // LUI alone clears the low 16 bits and sign-extends the result, so this form depends on
        // the data region starting at a multiple of 64 KB.
        code.lui(debug_gpr::data_base, debug_segment::data_region >> 16);
    } else {
        code.mtc0(debug_gpr::data_base, cp0_desave, 0);
        code.load_immediate(debug_gpr::data_base, debug_segment::data_region);
    }
    save(debug_gpr::r8, 0);
    save(debug_gpr::r9, 1);
    // The program's other general registers go to the data region, word (doubleword) r for $r,
    // so that the first read of them within the halt needs no code of its own; $1 waits in
    // DESAVE.
    const std::int32_t gpr_bytes = wide ? 8 : 4;
    // $8 and $9 are skipped because they are already in the save area, and $0 needs no copy. $31
    // lands at byte 124 on a 32-bit core and at byte 248 on a 64-bit one.
    for (unsigned r = 2; r < 32; ++r) {
        if (r == debug_gpr::r8 || r == debug_gpr::r9) {
            continue;
        }
        if (wide) {
            code.sd(r, gpr_bytes * static_cast<std::int32_t>(r), debug_gpr::data_base);
        } else {
            code.sw(r, gpr_bytes * static_cast<std::int32_t>(r), debug_gpr::data_base);
        }
    }
    // Brings the program's $1 back from DESAVE into slot 1, the gap the loop left. It goes through
    // $8, which is free only because its own value was stored above.
    from_cp0(cp0_desave, 0, true);
    if (wide) {
        code.sd(debug_gpr::r8, gpr_bytes, debug_gpr::data_base);
    } else {
        code.sw(debug_gpr::r8, gpr_bytes, debug_gpr::data_base);
    }
    from_cp0(cp0_depc, 0, true);
    save(debug_gpr::r8, 2);
    // The 64-bit save area does not keep TCBind.
    if (!wide) {
        from_cp0(cp0_tcbind, 2, false);
        save(debug_gpr::r8, 3);
    }
    // Save words have fixed numbers: Config is 5 and EntryHi 6, while word 4 is kept for Debug,
    // which is stored last.
    from_cp0(cp0_config, 0, false);
    save(debug_gpr::r8, 5);
    from_cp0(cp0_entryhi, 0, true);
    save(debug_gpr::r8, 6);
    const std::vector<saved_beside_gprs> beside = registers_saved_beside_gprs(code.isa());
    for (std::size_t k = 0; k < beside.size(); ++k) {
        const saved_beside_gprs& r = beside[k];
        if (!r.accumulator) {
            from_cp0(r.cp0, r.select, r.doubleword);
        } else if (r.index == register_index::hi) {
            code.mfhi(0, debug_gpr::r8);
        } else {
            code.mflo(0, debug_gpr::r8);
        }
        // Slots 0 to 31 belong to the general registers, so these start at 32. Status is at byte
        // 128 on a 32-bit core and 256 on a 64-bit one; HI, when present, is entry 4 and sits at
        // 144 or 288.
        const auto slot = static_cast<std::int32_t>(32 + k);
        if (wide) {
            code.sd(debug_gpr::r8, gpr_bytes * slot, debug_gpr::data_base);
        } else {
            code.sw(debug_gpr::r8, gpr_bytes * slot, debug_gpr::data_base);
        }
    }
    // Debug last, and its write after every store: the write, which engines serve one access
    // at a time, then splits none of the reads and stores that go queued.
    const bool stop_count = settings().mips.stop_count_in_dm;
    from_cp0(cp0_debug, 0, false);
    if (stop_count) {
        // Inserts one bit from $0 at position 25, which clears the CountDM bit so that Count
        // stands still in debug mode. This comes before the save, so word 4 holds the same value
        // that is then written to Debug.
        code.ins(debug_gpr::r8, 0, 25, 1);
    }
    save(debug_gpr::r8, 4);
    code.sync();
    if (stop_count && writes_debug_in_closing_slot()) {
        // The write in the closing branch's delay slot: the branch and the write take one wait.
        code.beq(0, 0, -(code.position() + 1));
        // Must directly follow the branch to be in its delay slot. The branch returns to the start
        // of the sequence: as instruction 50 it gets offset -51, and 50 + 1 - 51 is 0. It does the
        // work of close_sequence, hence the return.
        code.mtc0(debug_gpr::r8, cp0_debug, 0);
        return;
    }
    if (stop_count) {
        code.mtc0(debug_gpr::r8, cp0_debug, 0);
    }
    ejtag_mips32::close_sequence(code);
}

// SYNC lets earlier stores finish, and EHB clears CP0 hazards so that DERET sees a DEPC written
// just before. DERET has no delay slot and leaves debug mode, so no closing branch is emitted.
void ejtag_mips::emit_deret(Mips32InstructionBuffer& code) {
    code.sync();
    code.nop();
    code.ehb();
    code.nop();
    code.deret();
}

void ejtag_mips::fail_with_debug_mode_exception(std::uint32_t thread,
                                                const std::function<void()>& before_failing) {
    const int soc = log_id(soc_);
    const int core = log_id(core_);
    debug_context_mips& context = get_debug_context();
    // Reached when a sequence run by the clean-up below takes an exception of its own. Going on
    // would recurse, so the flag and the data pointer are reset and the error is raised without
    // reading any register.
    if (cleaning_up_) {
        log_message(soc, core, server_log_level::error, "execute",
                    "[thread %d] Exception while cleaning up Exception in debug mode!!! Target "
                    "state will get lost\n",
                    static_cast<int>(thread));
        cleaning_up_ = false;
        context.reset_data_pointer();
        exceptions::raise_category_error(exceptions::code::command_fatal,
                                         ejtag_texts::cleanup_exception);
    }
    // The flag is cleared however the clean-up ends, so that a later exception is not taken
    // for one during clean-up.
    struct cleaning_scope {
        bool& flag;
        explicit cleaning_scope(bool& f) : flag(f) { flag = true; }
        ~cleaning_scope() { flag = false; }
    } cleaning(cleaning_up_);

    setup_debug_start(thread);
    context.reset_data_pointer();

    std::uint64_t debug = 0;
    std::uint64_t depc = 0;
    {
        // With the flags off, the reads fetch the live Debug and DEPC, which describe this
        // exception, and not the copies saved at the halt. The inner block ends both scopes before
        // the callback and restore_depc run, so these see the flags as they were.
        saved_flag_scope debug_flag(context, saved_copy::debug);
        saved_flag_scope depc_flag(context, saved_copy::depc);
        debug = read_register(thread, targets::mips::cp0_index(cp0_debug, 0)).to_uint64();
        depc = read_register(thread, targets::mips::cp0_index(cp0_depc, 0)).to_uint64();
    }
    // The exception code is the five-bit field at bits 14 to 10: a Debug value of 0x1000 gives
    // code 4.
    const auto code = static_cast<std::uint32_t>((debug >> 10) & 0x1Fu);
    std::array<char, exception_text_size> text{};
    std::snprintf(text.data(), text.size(),
                  "[thread %d] Exception in Debug Mode Occurred (DEPC=0x%" PRIx64
                  ") with Code 0x%x (%s)\n",
                  static_cast<int>(thread), depc, code, debug_exception_code_name(code));
    // The finished text goes through "%s" so that it is not parsed as a format a second time. The
    // same text serves as the message of the raised error.
    log_message(soc, core, server_log_level::error, "execute", "%s", text.data());
    // Still within the clean-up phase: an exception in debug mode caused by this callback, or by
    // restore_depc after it, ends in the branch for lost target state.
    if (before_failing) {
        before_failing();
    }
    // The exception in debug mode overwrote DEPC, which held the address where the program is to
    // resume, so it has to be put back before the error leaves this method.
    restore_depc(thread);
    exceptions::raise_category_error(exceptions::code::command_fatal, text.data());
}

void ejtag_mips::sync_code_writes(std::uint32_t thread, std::uint64_t start, std::uint64_t end,
                                  bool eva) {
    log_message(log_id(soc_), log_id(core_), 5, "sync_code_writes", "\n");
    const std::uint32_t line = icache_line_size();
    // An empty or reversed range is no error, and neither is a line size of 0: there is nothing to
    // do, and no sequence is run.
    if (!(start < end) || line == 0) {
        return;
    }
    const ejtag_memory_code::chunk_frame frame = memory_frame();
    const ejtag_memory_code::line_loop lines = lines_of(frame, start, end, line, eva);
    auto code = new_instruction_buffer();
    ejtag_memory_code::sync_lines(*code, get_debug_context(), lines, frame);
    quiet_jumps_scope quiet(*this);
    run_sequence(thread, *code);
}

void ejtag_mips::invalidate_cache(std::uint32_t thread, std::uint64_t start, std::uint64_t end,
                                  bool eva) {
    log_message(log_id(soc_), log_id(core_), 5, "invalidate_cache", "\n");
    const std::uint32_t line = icache_line_size();
    if (!(start < end) || line == 0) {
        return;
    }
    const std::uint32_t sets = icache_sets();
    const std::uint32_t ways = icache_ways();
    // The first factor is widened, so the product cannot wrap in 32 bits. Lines of 32 bytes, 256
    // sets and 4 ways make 32768 and pass quietly; 512 sets and 8 ways make 131072 and are logged.
    // The message does not stop the operation.
    if (std::uint64_t{line} * sets * ways > l1_size_limit) {
        log_message(log_id(soc_), log_id(core_), 3, "invalidate_cache",
                    "We only support L1 sizes upto 64Kb \n");
    }
    const ejtag_memory_code::chunk_frame frame = memory_frame();
    const ejtag_memory_code::line_loop lines = lines_of(frame, start, end, line, eva);
    auto code = new_instruction_buffer();
    ejtag_memory_code::invalidate_lines(*code, get_debug_context(), lines, sets, ways, frame);
    quiet_jumps_scope quiet(*this);
    run_sequence(thread, *code);
}

void ejtag_mips::cache_op(std::uint32_t thread, const address_record& address,
                          std::uint32_t line_size, std::uint32_t op, std::uint32_t count,
                          std::uint32_t flags) {
    // Tested before the line size, so a call with both at zero returns quietly instead of raising.
    if (count == 0) {
        return;
    }
    if (line_size == 0) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, "cache_op: line size 0");
    }
    const bool eva = (flags & 1u) != 0;
    // The largest offset the instruction can encode: the EVA and Release 6 forms have a signed
    // 9-bit field, the older form a signed 16-bit one. With 32-byte lines the eighth line is at
    // offset 224 and still fits 255, while the ninth, at 256, does not.
    const std::uint32_t limit = (eva || release6()) ? 255u : 0x7FFFu;
    const ejtag_memory_code::chunk_frame frame = memory_frame();
    const TargetAddress start(address.address, address.size_kind, address.type, address.flag);
    targets::mips::for_each_cache_operation_piece(
        start, line_size, count, limit, [&](const targets::mips::cache_operation_piece& run) {
            const std::uint64_t run_address =
                ejtag_memory_code::frame_address(frame, run.first.value, address.size_kind);
            log_message(log_id(soc_), log_id(core_), 4, "cache_op",
                        "addr %08x, line_size %u, op %u, count %u, flags %u\n",
                        static_cast<std::uint32_t>(run_address), line_size, op, run.second, flags);
            // Each piece is a sequence of its own with a newly loaded base address. If one fails,
            // the pieces before it have already taken effect.
            auto code = new_instruction_buffer();
            ejtag_memory_code::load_address(*code, debug_gpr::r8, run_address, frame);
            for (std::uint32_t k = 0; k < run.second; ++k) {
                const auto offset = static_cast<std::int32_t>(k * line_size);
                if (eva) {
                    // The operation field of the instruction is five bits wide; the mask keeps
                    // higher bits of op out of the neighbouring fields.
                    code->cachee(op & 0x1Fu, offset, debug_gpr::r8);
                } else {
                    code->cache(op & 0x1Fu, offset, debug_gpr::r8);
                }
            }
            ejtag_mips32::close_sequence(*code);
            run_sequence(thread, *code);
        });
}

namespace {

void check_sequence_buffer(const void* pointer, std::uint32_t count, const char* what) {
    // A null buffer is accepted with a count of 0, since nothing would be read or written through
    // it.
    if (pointer == nullptr && count != 0) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         zel::format_text("%s: no buffer", what));
    }
}

} // namespace

void ejtag_mips::block_read32(std::uint32_t thread, const address_record& address,
                              std::uint32_t* destination, std::uint32_t count) {
    check_sequence_buffer(destination, count, "block read");
    // The chunk limit depends on the instruction set, so a buffer is created just to ask which one
    // is in use.
    const std::uint32_t limit =
        ejtag_memory_code::block_chunk_limit(new_instruction_buffer()->isa());
    // Word offsets become byte offsets for the target only: a run starting at word 1000 reads from
    // the address plus 4000 and fills destination from element 1000. An error in a later run
    // leaves the earlier words in place.
    for (const auto& run : ejtag_memory_code::split_words(count, limit)) {
        block_read32_(thread, address.advanced(4ull * run.first), destination + run.first,
                      run.count);
    }
}

void ejtag_mips::block_write32(std::uint32_t thread, const address_record& address,
                               const std::uint32_t* source, std::uint32_t count, bool sync_icache) {
    check_sequence_buffer(source, count, "block write");
    const std::uint32_t limit =
        ejtag_memory_code::block_chunk_limit(new_instruction_buffer()->isa());
    for (const auto& run : ejtag_memory_code::split_words(count, limit)) {
        // The sync flag goes along with every chunk, so the instruction cache is dealt with chunk
        // by chunk and not once for the whole range.
        block_write32_(thread, address.advanced(4ull * run.first), source + run.first, run.count,
                       sync_icache);
    }
}

void ejtag_mips::block_read32_eva_user(std::uint32_t thread, const address_record& address,
                                       std::uint32_t* destination, std::uint32_t count) {
    check_sequence_buffer(destination, count, "EVA block read");
    // The chunk size is a constant here and does not depend on the instruction set, so no buffer
    // is needed to find it.
    for (const auto& run :
         ejtag_memory_code::split_words(count, ejtag_memory_code::eva_chunk_words)) {
        block_read32_eva_user_(thread, address.advanced(4ull * run.first), destination + run.first,
                               run.count);
    }
}

// Takes no sync flag, unlike block_write32, so a caller that writes code this way has to ask for
// the cache sync separately.
void ejtag_mips::block_write32_eva_user(std::uint32_t thread, const address_record& address,
                                        const std::uint32_t* source, std::uint32_t count) {
    check_sequence_buffer(source, count, "EVA block write");
    for (const auto& run :
         ejtag_memory_code::split_words(count, ejtag_memory_code::eva_chunk_words)) {
        block_write32_eva_user_(thread, address.advanced(4ull * run.first), source + run.first,
                                run.count);
    }
}

void ejtag_mips::read_drseg(std::uint32_t thread, const address_record& address,
                            std::uint32_t* destination, std::uint32_t count) {
    log_message(log_id(soc_), log_id(core_), 5, "read_drseg", "read_drseg\n");
    // Goes through the public block read, so the buffer check and the splitting into chunks apply
    // here too.
    block_read32(thread, address, destination, count);
}

void ejtag_mips::write_drseg(std::uint32_t thread, const address_record& address,
                             const std::uint32_t* source, std::uint32_t count) {
    log_message(log_id(soc_), log_id(core_), 5, "write_drseg", "write_drseg\n");
    // The debug register segment holds no program code, so the instruction cache sync is turned
    // off.
    block_write32(thread, address, source, count, false);
}
