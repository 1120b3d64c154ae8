/*
 * Wraps a transport and answers repeated register reads, and the question whether a thread runs,
 * from what earlier calls left in a store. Operations are sorted by their effect on a thread:
 * changing() drops the store before and after, answering() drops it only when the answer signals a
 * change or the call throws, and plain pass-throughs leave it alone. target() is the gate to the
 * inner transport and first sends the unfreezes that simple_action_enable held back. The store's
 * generation number shows register reads and writes that a callback dropped the store while they
 * were under way.
 */
#include "cores/mips/model/register_keeping_comms.h"

#include "cores/mips/model/mips_core.h"
#include "foundation/log/server_log.h"

#include <stdexcept>
#include <vector>

namespace {

const char* const unfreeze_failed = "Lifting a held-back freeze failed: %s\n";

constexpr std::uint32_t last_gpr = 31;
// FPRs, HI, LO, the PC and the FPU control registers.
constexpr std::uint32_t last_fpu_control = 71;
// The DSP accumulators and control, the 64-bit FPRs, the MSA vector and control registers.
constexpr std::uint32_t first_dsp = 328;
// Both ends are inclusive: 328 and 430 are kept, while 72 to 327 and anything above 430 is kept
// only if stable_cp0 lists it.
constexpr std::uint32_t last_msa_control = 430;

// CP0 registers that nothing but an instruction or a debug write changes while the thread is
// halted.
constexpr std::uint32_t stable_cp0[] = {
    mips_reg::tcbind,     mips_reg::cp0(8, 0),                        // BadVAddr
    mips_reg::status,     mips_reg::srsctl,     mips_reg::cp0(14, 0), // EPC
    mips_reg::prid,       mips_reg::cp0(15, 1),                       // EBase
    mips_reg::cmgcrbase,  mips_reg::config0,    mips_reg::cp0(16, 1),
    mips_reg::cp0(16, 2), mips_reg::config3,    mips_reg::cp0(16, 4),
    mips_reg::config5,    mips_reg::cp0(30, 0), // ErrorEPC
};

// Queries of simple_action that change nothing on the target, with the answer that means the
// thread may have changed under the kept values. (The byte order is not among them: its first
// asking may run code on the core to read the configuration.)
struct kept_query {
    std::uint32_t action;
    bool changed_when;
};
// is_running answering true or is_powered answering false drops the kept values; the opposite
// answers leave them. An action that is not listed is treated as a change, so adding one here is a
// claim that it alters no kept register.
constexpr kept_query queries[] = {
    {comms_action::is_powered, false},          {comms_action::core_is_powered, false},
    {comms_action::thread_is_online, false},    {comms_action::is_running, true},
    {comms_action::did_reset_occur, true},      {comms_action::fast_monitor_loaded, false},
    {comms_action::has_zeljtag_v12_min, false}, {comms_action::is_korva_slow, false},
    {comms_action::is_korva_fast, false},
};

const kept_query* query_of(std::uint32_t action) {
    for (const kept_query& q : queries) {
        if (q.action == action) {
            return &q;
        }
    }
    return nullptr;
}

} // namespace

// The base is initialised before inner_ takes the pointer over, so the indices are read while
// inner still holds the transport. A null pointer gives the base -1 for both and is refused in the
// body; as the constructor then throws, the destructor and its call to target() do not run.
register_keeping_comms::register_keeping_comms(std::shared_ptr<target_comms> inner)
    : target_comms(inner ? inner->soc_index() : -1, inner ? inner->core_index() : -1, nullptr),
      inner_(std::move(inner)) {
    if (!inner_) {
        throw std::invalid_argument("Register keeping needs a transport");
    }
}

// Lifting a freeze can throw, and an exception that leaves a destructor ends the program, so both
// handlers only log.
register_keeping_comms::~register_keeping_comms() {
    // A thread whose freeze the core model lifted last is left as the model believes it.
    try {
        target();
    } catch (const std::exception& e) {
        log_message(soc_index(), core_index(), server_log_level::warning, "register_keeping",
                    unfreeze_failed, e.what());
    } catch (...) {
        log_message(soc_index(), core_index(), server_log_level::warning, "register_keeping",
                    unfreeze_failed, "unknown error");
    }
}

// Hands out the inner transport after sending the unfreezes held back so far, so the operation
// that follows finds the threads throttled as the core model last asked. Code that uses inner_
// directly leaves them pending, which suits only calls the throttle does not affect.
target_comms& register_keeping_comms::target() {
    while (!unfreezing_.empty()) {
        const std::uint32_t thread = *unfreezing_.begin();
        // Taken out before the call, so a thread whose unfreeze throws is not tried again by the
        // next target().
        unfreezing_.erase(unfreezing_.begin());
        try {
            inner_->simple_action_enable(thread, comms_action::local_throttle, false);
        } catch (...) {
            drop();
            throw;
        }
    }
    return *inner_;
}

// Decides whether a value just read may be kept. Index 71 passes by the first range and 328 by the
// second; 72 lies between them and has to be found in stable_cp0. A register that changes by
// itself must stay out, because a kept value is served again without asking the target.
bool register_keeping_comms::keepable(std::uint32_t index) noexcept {
    if (index <= last_fpu_control || (index >= first_dsp && index <= last_msa_control)) {
        return true;
    }
    for (std::uint32_t stable : stable_cp0) {
        if (stable == index) {
            return true;
        }
    }
    return false;
}

// Decides whether a value just written can stand in for a later read. Indices 1 to 31 can; 0 and
// everything above 31 make write_register_list drop the store, the scratch register apart.
bool register_keeping_comms::written_value_kept(std::uint32_t index) noexcept {
    // $zero ignores writes; the FPRs have several views that one write changes together.
    return index >= 1 && index <= last_gpr;
}

bool register_keeping_comms::outside_thread(std::uint32_t index) noexcept {
    // The probe's scratch register: the EJTAG Data register, or nothing on a DBU core. The core
    // model marks the threads it froze in it.
    return index == mips_reg::ejtag_scratch;
}

// Stores entry i under its thread and index, replacing what was there. The size is stored too,
// because read_register_list serves a value only to a request of the same size.
void register_keeping_comms::keep(std::uint32_t thread, const comms::register_list& registers,
                                  std::size_t i) {
    const comms::register_entry& entry = registers.entry(i);
    kept_value& value = store_->kept[{thread, entry.index}];
    value.size = entry.size;
    // Cleared first, so a one-word value that replaces a two-word one leaves no old second word
    // behind.
    value.words = {};
    const std::uint32_t* words = registers.value_words(i);
    for (std::uint32_t w = 0; w < comms::value_words(entry.size); ++w) {
        value.words[w] = words[w];
    }
}

// Runs an operation that may alter registers or run state. Dropping first keeps old values from
// being served while it runs. The second drop sits in a local object's destructor, so it happens
// after a normal return and also after an exception, when the operation may be half done. This
// form also lets operations with and without a return value share the code.
template <typename Operation>
auto register_keeping_comms::changing(Operation&& operation) -> decltype(operation()) {
    drop();
    struct drop_after {
        register_keeping_comms& owner;
        ~drop_after() { owner.drop(); }
    } after{*this};
    return operation();
}

// ---------------------------------------------------------------------------------------------
// Registers

void register_keeping_comms::read_register_list(std::uint32_t thread,
                                                comms::register_list& registers) {
    // The entries not served from what is kept, read in one list in their order.
    std::vector<std::size_t> missing;
    // The lookup needs no keepable() test, since only keepable registers get into the store. If
    // the first and third of four entries are kept, their words are copied here and missing
    // becomes {1, 3}.
    for (std::size_t i = 0; i < registers.size(); ++i) {
        const comms::register_entry& entry = registers.entry(i);
        const auto found = store_->kept.find({thread, entry.index});
        if (found == store_->kept.end() || found->second.size != entry.size) {
            missing.push_back(i);
            continue;
        }
        std::uint32_t* words = registers.value_words(i);
        for (std::uint32_t w = 0; w < comms::value_words(entry.size); ++w) {
            words[w] = found->second.words[w];
        }
    }
    // Returning before target() is called lets a held-back unfreeze stay pending when every value
    // was kept. An empty list ends here too.
    if (missing.empty()) {
        return;
    }
    // Noted before the target is touched, so that a drop made by a callback during the read shows
    // as a different number afterwards.
    const std::uint64_t generation = store_->generation;
    if (missing.size() == registers.size()) {
        target().read_register_list(thread, registers);
    } else {
        // A shorter list is built for the missing entries, and both vectors are complete before
        // part is made from them. For missing {1, 3}, part has entries 0 and 1, and the copy loop
        // puts them back at 1 and 3 of the caller's list.
        std::vector<comms::register_entry> entries;
        std::vector<std::uint32_t> values;
        for (std::size_t i : missing) {
            entries.push_back(registers.entry(i));
            values.resize(values.size() + comms::value_words(registers.entry(i).size), 0);
        }
        comms::register_list part(entries, values);
        target().read_register_list(thread, part);
        for (std::size_t k = 0; k < missing.size(); ++k) {
            const std::uint32_t* from = part.value_words(k);
            std::uint32_t* to = registers.value_words(missing[k]);
            for (std::uint32_t w = 0; w < comms::value_words(entries[k].size); ++w) {
                to[w] = from[w];
            }
        }
    }
    if (generation != store_->generation) {
        // A reset or time-out was reported during the read: keep nothing of it.
        return;
    }
    for (std::size_t i : missing) {
        const comms::register_entry& entry = registers.entry(i);
        if (keepable(entry.index)) {
            keep(thread, registers, i);
        }
    }
}

void register_keeping_comms::write_register_list(std::uint32_t thread,
                                                 const comms::register_list& registers) {
    // The rest of the store survives only if each entry is a GPR from 1 to 31 or the scratch
    // register. GPR 4 with the scratch register qualifies; one FPR added to them makes the whole
    // list a change and drops everything. An empty list qualifies as well and is still passed on.
    bool only_kept_writes = true;
    for (std::size_t i = 0; i < registers.size(); ++i) {
        const std::uint32_t index = registers.entry(i).index;
        only_kept_writes = only_kept_writes && (written_value_kept(index) || outside_thread(index));
    }
    if (!only_kept_writes) {
        changing([&] { target().write_register_list(thread, registers); });
        return;
    }
    // Until the write has gone through, neither the old nor the new values are certain.
    for (std::size_t i = 0; i < registers.size(); ++i) {
        store_->kept.erase({thread, registers.entry(i).index});
    }
    const std::uint64_t generation = store_->generation;
    target().write_register_list(thread, registers);
    // A drop reported during the write wins over the values just written, so they are not kept.
    if (generation != store_->generation) {
        return;
    }
    for (std::size_t i = 0; i < registers.size(); ++i) {
        // Leaves out the scratch register, which may be written without a drop but whose value is
        // not kept.
        if (written_value_kept(registers.entry(i).index)) {
            keep(thread, registers, i);
        }
    }
}

// Drops the store even for a GPR, since the merged result of value and keep_mask is not known
// here.
bool register_keeping_comms::read_mod_wr_reg(std::uint32_t thread, std::uint32_t index,
                                             const integer_variant& value,
                                             const integer_variant& keep_mask) {
    return changing([&] { return target().read_mod_wr_reg(thread, index, value, keep_mask); });
}

void register_keeping_comms::read_var_len_reg(std::uint32_t thread, std::uint32_t index,
                                              std::uint32_t bits, std::uint32_t* buffer,
                                              std::uint32_t count) {
    target().read_var_len_reg(thread, index, bits, buffer, count);
}

// The store's key is thread and register index, with no place for a TC, so these values go
// straight to the caller.
void register_keeping_comms::read_tc_register_list(std::uint32_t thread, std::uint32_t first_tc,
                                                   comms::register_list& registers,
                                                   std::uint32_t tc_count) {
    target().read_tc_register_list(thread, first_tc, registers, tc_count);
}

void register_keeping_comms::write_tc_register_list(std::uint32_t thread, std::uint32_t tc,
                                                    const comms::register_list& registers) {
    changing([&] { target().write_tc_register_list(thread, tc, registers); });
}

bool register_keeping_comms::read_mod_wr_tc_reg(std::uint32_t thread, std::uint32_t tc,
                                                std::uint32_t index, const integer_variant& value,
                                                const integer_variant& keep_mask) {
    return changing(
        [&] { return target().read_mod_wr_tc_reg(thread, tc, index, value, keep_mask); });
}

// ---------------------------------------------------------------------------------------------
// Run control and resets

int register_keeping_comms::assert_reset(std::uint32_t kind, bool assert) {
    return changing([&] { return target().assert_reset(kind, assert); });
}

bool register_keeping_comms::simple_action(std::uint32_t thread, std::uint32_t action) {
    const kept_query* q = query_of(action);
    if (q == nullptr) {
        return changing([&] { return target().simple_action(thread, action); });
    }
    // The queries read status the local throttle does not change: a freeze whose lifting is
    // held back stays so.
    if (action == comms_action::is_running) {
        // Only the halted answer is remembered, since a running thread can stop by itself and has
        // to be asked anew. A thread noted here is reported as halted without a call to the inner
        // transport, so an operation that may set it running must go through changing().
        if (store_->halted.count(thread) != 0) {
            return false;
        }
        const bool running =
            answering([&] { return inner_->simple_action(thread, action); }, q->changed_when);
        if (!running) {
            store_->halted.insert(thread);
        }
        return running;
    }
    return answering([&] { return inner_->simple_action(thread, action); }, q->changed_when);
}

bool register_keeping_comms::simple_action_enable(std::uint32_t thread, std::uint32_t action,
                                                  bool enable) {
    if (action != comms_action::local_throttle) {
        return changing([&] { return target().simple_action_enable(thread, action, enable); });
    }
    // Freezing a halted thread, or letting its debug monitor go on, runs none of its program and
    // leaves it in debug mode: what was read of it holds, unless the throttle could not be set.
    // The lifting of a freeze is held back until the target is next needed, and a freeze asked
    // for before then is the one still in place: a command answered from kept values makes no
    // scan for either. The transports' answer to a throttle change means nothing; held back, it
    // is false.
    if (!enable) {
        // For a halted thread 0 the unfreeze is just noted. If the next command is served from the
        // store and the freeze is then asked for again, the entry is erased below and neither
        // request reaches the target. If the command needs a missing register instead, target()
        // lifts the freeze first and the later freeze is sent.
        unfreezing_.insert(thread);
        return false;
    }
    if (unfreezing_.erase(thread) != 0) {
        return false;
    }
    try {
        return target().simple_action_enable(thread, action, enable);
    } catch (...) {
        drop();
        throw;
    }
}

std::uint64_t register_keeping_comms::simple_action_value(std::uint32_t thread,
                                                          std::uint32_t action,
                                                          std::uint32_t value) {
    return changing([&] { return target().simple_action_value(thread, action, value); });
}

void register_keeping_comms::register_basic_callback(std::uint32_t kind,
                                                     const basic_callback& callback) {
    // The inner transport may hold the callback longer than this object lives, so the lambda
    // captures no pointer to it. Once the store is gone, only the caller's callback runs.
    std::weak_ptr<store> kept = store_;
    inner_->register_basic_callback(kind, [kept, callback](std::uint32_t thread, bool flag) {
        if (auto held = kept.lock()) {
            // Dropped before the caller's callback runs, so registers read from within it come
            // from the target.
            held->drop();
        }
        if (callback) {
            callback(thread, flag);
        }
    });
}

void register_keeping_comms::register_thread_val_callback(std::uint32_t kind,
                                                          const thread_value_callback& callback) {
    std::weak_ptr<store> kept = store_;
    inner_->register_thread_val_callback(
        kind, [kept, callback](std::uint32_t thread, std::uint32_t value) {
            if (auto held = kept.lock()) {
                held->drop();
            }
            if (callback) {
                callback(thread, value);
            }
        });
}

// ---------------------------------------------------------------------------------------------
// Memory, caches, TLB

template <typename Operation>
bool register_keeping_comms::answering(Operation&& operation, bool changed_when) {
    // Nothing is dropped beforehand, unlike in changing(). With changed_when false, as for memory
    // reads, an answer of false drops the store and true keeps it; for is_running the sense is
    // reversed.
    bool answer = false;
    try {
        answer = operation();
    } catch (...) {
        drop();
        throw;
    }
    if (answer == changed_when) {
        drop();
    }
    return answer;
}

bool register_keeping_comms::read(memory::request& request, bool fast) {
    // A failed access may have left an exception behind in the debug registers.
    return answering([&] { return target().read(request, fast); }, false);
}

bool register_keeping_comms::read_list(std::vector<memory::request>& requests, bool fast) {
    return answering([&] { return target().read_list(requests, fast); }, false);
}

// Drops the store whatever the answer, where read() does so on failure only.
bool register_keeping_comms::write(const memory::request& request, bool code, bool fast) {
    return changing([&] { return target().write(request, code, fast); });
}

bool register_keeping_comms::write_list(const std::vector<memory::request>& requests, bool fast) {
    return changing([&] { return target().write_list(requests, fast); });
}

bool register_keeping_comms::read_cache_line(std::uint32_t thread, const zel::address_range& range,
                                             std::uint32_t line_size, std::uint32_t cache_kind,
                                             std::vector<std::uint64_t>& out,
                                             comms::cache_access_flags flags,
                                             const std::vector<std::uint32_t>& tag_registers,
                                             const std::vector<std::uint32_t>& data_registers,
                                             std::uint32_t core_value) {
    // A cache read counts as a change too: on MIPS, loading a cache tag delivers it through CP0
    // registers.
    return changing([&] {
        return target().read_cache_line(thread, range, line_size, cache_kind, out, flags,
                                        tag_registers, data_registers, core_value);
    });
}

bool register_keeping_comms::write_cache_line(std::uint32_t thread, const zel::address_range& range,
                                              std::uint32_t line_size, std::uint32_t cache_kind,
                                              const std::vector<std::uint64_t>& words,
                                              comms::cache_access_flags flags,
                                              const std::vector<std::uint32_t>& tag_registers,
                                              const std::vector<std::uint32_t>& data_registers,
                                              std::uint32_t core_value) {
    return changing([&] {
        return target().write_cache_line(thread, range, line_size, cache_kind, words, flags,
                                         tag_registers, data_registers, core_value);
    });
}

void register_keeping_comms::cache_op(std::uint32_t thread, const zel::address_range& range,
                                      std::uint32_t line_size, std::uint32_t operation,
                                      std::uint32_t line_count, std::uint32_t flags) {
    changing([&] { target().cache_op(thread, range, line_size, operation, line_count, flags); });
}

bool register_keeping_comms::tlb_read(std::uint32_t thread, std::uint32_t index,
                                      integer_variant& entry_hi, integer_variant& entry_lo0,
                                      integer_variant& entry_lo1, integer_variant& page_mask,
                                      integer_variant& guest_ctl1, integer_variant& memory_map_id,
                                      bool with_guest_ctl1, bool guest_tlb,
                                      bool with_memory_map_id) {
    // On MIPS a TLB read places the entry in CP0 registers such as EntryHi and PageMask, so the
    // thread's registers are not taken to be the same afterwards.
    return changing([&] {
        return target().tlb_read(thread, index, entry_hi, entry_lo0, entry_lo1, page_mask,
                                 guest_ctl1, memory_map_id, with_guest_ctl1, guest_tlb,
                                 with_memory_map_id);
    });
}

bool register_keeping_comms::tlb_write(std::uint32_t thread, std::uint32_t index,
                                       const integer_variant& entry_hi,
                                       const integer_variant& entry_lo0,
                                       const integer_variant& entry_lo1,
                                       const integer_variant& page_mask,
                                       const integer_variant& guest_ctl1,
                                       const integer_variant& memory_map_id, bool with_guest_ctl1,
                                       bool guest_tlb, bool with_memory_map_id) {
    return changing([&] {
        return target().tlb_write(thread, index, entry_hi, entry_lo0, entry_lo1, page_mask,
                                  guest_ctl1, memory_map_id, with_guest_ctl1, guest_tlb,
                                  with_memory_map_id);
    });
}

std::uint32_t register_keeping_comms::tlb_probe(
    std::uint32_t thread, const integer_variant& entry_hi, integer_variant& entry_lo0,
    integer_variant& entry_lo1, integer_variant& page_mask, integer_variant& guest_ctl1,
    integer_variant& memory_map_id, bool with_guest_ctl1, bool guest_tlb, bool with_memory_map_id) {
    return changing([&] {
        return target().tlb_probe(thread, entry_hi, entry_lo0, entry_lo1, page_mask, guest_ctl1,
                                  memory_map_id, with_guest_ctl1, guest_tlb, with_memory_map_id);
    });
}

void register_keeping_comms::sync_code_writes(std::uint32_t thread, std::uint64_t start,
                                              std::uint64_t end, std::uint32_t address_kind,
                                              std::uint32_t unused, bool flag) {
    changing([&] { target().sync_code_writes(thread, start, end, address_kind, unused, flag); });
}

// ---------------------------------------------------------------------------------------------
// The rest: queries pass through, everything else drops what is kept.

std::uint32_t register_keeping_comms::default_abi() {
    // Like the other plain pass-throughs, this keeps the store but still goes through target(), so
    // held-back unfreezes are sent.
    return target().default_abi();
}

void register_keeping_comms::scan_fdc(std::uint32_t thread, std::uint32_t channel,
                                      std::uint32_t& tx_word, std::uint32_t& rx_word, bool no_tx,
                                      bool& rx_valid, bool rx_wanted, bool& tx_blocked,
                                      std::uint32_t& rx_channel) {
    // The channel's own register scan touches no register of the thread.
    target().scan_fdc(thread, channel, tx_word, rx_word, no_tx, rx_valid, rx_wanted, tx_blocked,
                      rx_channel);
}

// The pointer is the inner transport's own; what the caller writes through it goes unnoticed by
// this class.
std::uint32_t* register_keeping_comms::get_fast_monitor_buff(std::uint32_t thread) {
    return target().get_fast_monitor_buff(thread);
}

std::uint32_t register_keeping_comms::impcode_register() {
    return target().impcode_register();
}

// Trace actions and commands drop the store, while the trace_status query leaves it.
int register_keeping_comms::trace_action(std::uint32_t action, std::uint32_t value) {
    return changing([&] { return target().trace_action(action, value); });
}

std::optional<std::uint64_t> register_keeping_comms::trace_status(std::uint32_t kept_query) {
    return target().trace_status(kept_query);
}

int register_keeping_comms::trace_command(std::uint32_t command, std::uint32_t* argument) {
    return changing([&] { return target().trace_command(command, argument); });
}

std::uint32_t register_keeping_comms::get_status() {
    return target().get_status();
}

std::uint64_t register_keeping_comms::get_zeljtag_pnp_64() {
    return target().get_zeljtag_pnp_64();
}
