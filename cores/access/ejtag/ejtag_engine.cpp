/*
 * Carries what the 32-bit and 64-bit EJTAG engines have in common, on top of the register access
 * object in regs_. Calls that reset or interrupt the core, or write its control, data or address
 * register, first drop parked_at_start_ and the registers kept in the debug context, then pass the
 * call on. Questions about the core's state are answered from its control register, those about
 * its configuration and caches from the target description. The polling helpers wait for a
 * processor access (PrAcc) until the configured timeout, and complete_pracc acknowledges one.
 */
#include "cores/access/ejtag/ejtag_engine.h"
#include "cores/access/ejtag/ejtag_engine_texts.h"

#include "cores/framework/timeouts.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/os/elapsed_timer.h"
#include "jtag/chain/chain_table.h"
#include "probe_server/probe/settings_record.h"

#include <array>

namespace {

constexpr const char* unsupported_callback_line = "Unsupported callback type\n";

// Config1 fields of the instruction cache: line size (IL), sets per way (IS), associativity
// (IA).
constexpr std::array<std::uint32_t, 8> icache_line_sizes{0, 4, 8, 16, 32, 64, 128, 256};
// Sets are 64 << n for n = 0 to 6; the encoding 7 breaks the pattern and means 32, so the count
// can't be computed by a shift alone.
constexpr std::array<std::uint32_t, 8> icache_set_counts{64, 128, 256, 512, 1024, 2048, 4096, 32};

// A descriptor field that was not given counts as 0.
std::uint32_t given(std::uint32_t value) {
    return value == tdd::not_given ? 0u : value;
}

} // namespace

ejtag::~ejtag() = default;

// Register access is the one part an engine can't do without, so its absence throws. A missing
// clock falls back to the system clock, and missing settings to a private copy of the defaults.
// Settings that are passed in are used in place, so they must outlive the engine.
ejtag_mips::ejtag_mips(const ejtag_engine_setup& setup, bool is_64bit)
    : regs_(setup.regs), soc_(setup.soc), core_(setup.core), is_64bit_(is_64bit),
      settings_(setup.settings), targets_(setup.targets), jtag_clock_(setup.jtag_clock),
      clock_(setup.clock != nullptr ? setup.clock : &access_clock::system()) {
    if (!regs_) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         "EJTAG engine without register access");
    }
    if (settings_ == nullptr) {
        own_settings_ = std::make_unique<core_part>(default_settings().core);
        settings_ = own_settings_.get();
    }
}

ejtag_mips::~ejtag_mips() = default;

// Forwarders.

void ejtag_mips::assert_reset(std::uint32_t kind, bool assert) {
    // The remembered state goes before the call is passed on, so it is gone even if the register
    // access throws halfway. The other calls that disturb the core keep the same order.
    parked_at_start_.reset();
    get_debug_context().forget_gprs();
    regs_->assert_reset(kind, assert);
}

bool ejtag_mips::is_powered(std::uint32_t thread) {
    return regs_->is_powered(thread);
}

void ejtag_mips::assert_dint(std::uint32_t thread, bool assert) {
    parked_at_start_.reset();
    get_debug_context().forget_gprs();
    regs_->assert_dint(thread, assert);
}

bool ejtag_mips::set_halt_after_reset(std::uint32_t thread, bool on) {
    parked_at_start_.reset();
    get_debug_context().forget_gprs();
    return regs_->set_halt_after_reset(thread, on);
}

bool ejtag_mips::set_halt_after_reset_all(std::uint32_t thread, bool on) {
    parked_at_start_.reset();
    get_debug_context().forget_gprs();
    return regs_->set_halt_after_reset_all(thread, on);
}

std::uint32_t ejtag_mips::read_ecr(std::uint32_t thread) {
    log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::clam, "read_ecr",
                "\n");
    return regs_->read_ecr(thread);
}

std::uint32_t ejtag_mips::read_address(std::uint32_t thread) {
    log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::debug,
                "read_address", "\n");
    return regs_->read_address(thread);
}

void ejtag_mips::read_pc_sample(std::uint32_t thread, std::uint32_t* buffer, unsigned bits,
                                unsigned count) {
    log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::debug,
                "read_pc_sample", "\n");
    regs_->read_pc_sample(thread, buffer, bits, count);
}

std::uint32_t ejtag_mips::read_impcode(std::uint32_t thread) {
    log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::debug,
                "read_impcode", "\n");
    return regs_->read_impcode(thread);
}

std::uint32_t ejtag_mips::read_idcode(std::uint32_t thread) {
    log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::debug,
                "read_idcode", "\n");
    return regs_->read_idcode(thread);
}

std::uint32_t ejtag_mips::read_data(std::uint32_t thread) {
    log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::clam,
                "read_data", "\n");
    return regs_->read_data(thread);
}

// Writing the control register can acknowledge a pending access and let the core run on, after
// which kept register values may no longer match the core. Code that writes through regs_ directly
// has to drop them itself.
void ejtag_mips::write_ecr(std::uint32_t thread, std::uint32_t value, bool allow_rocc_clear) {
    parked_at_start_.reset();
    get_debug_context().forget_gprs();
    log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::debug,
                "write_ecr", "\n");
    regs_->write_ecr(thread, value, allow_rocc_clear);
}

void ejtag_mips::write_data(std::uint32_t thread, std::uint32_t value) {
    parked_at_start_.reset();
    get_debug_context().forget_gprs();
    log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::debug,
                "write_data", "\n");
    regs_->write_data(thread, value);
}

void ejtag_mips::write_address(std::uint32_t thread, std::uint32_t value) {
    parked_at_start_.reset();
    get_debug_context().forget_gprs();
    log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::debug,
                "write_address", "\n");
    regs_->write_address(thread, value);
}

std::uint64_t ejtag_mips::read_tcbdata_register(std::uint32_t thread, std::uint32_t index) {
    return regs_->read_tcbdata_register(thread, index);
}

void ejtag_mips::write_tcbdata_register(std::uint32_t thread, std::uint32_t index,
                                        std::uint64_t value) {
    // The register access takes the value as two words, low half first: 0x1122334455667788 goes
    // out as 0x55667788, 0x11223344.
    regs_->write_tcbdata_register(thread, index, static_cast<std::uint32_t>(value),
                                  static_cast<std::uint32_t>(value >> 32));
}

void ejtag_mips::read_trace_block(std::uint32_t thread, std::uint32_t count,
                                  std::uint32_t* buffer) {
    regs_->read_trace_block(thread, count, buffer);
}

void ejtag_mips::scan_fdc(std::uint32_t thread, std::uint32_t channel, std::uint32_t& tx_word,
                          std::uint32_t& rx_word, bool no_tx, bool& rx_valid, bool rx_wanted,
                          bool& tx_blocked, std::uint32_t& rx_channel) {
    log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::debug,
                "scan_fdc", "\n");
    regs_->scan_fdc(thread, channel, tx_word, rx_word, no_tx, rx_valid, rx_wanted, tx_blocked,
                    rx_channel);
}

int ejtag_mips::trace_action(int action, int value) {
    return regs_->trace_action(action, value);
}

int ejtag_mips::trace_command(int command, std::uint32_t* out) {
    return regs_->trace_command(command, out);
}

integer_variant ejtag_mips::trace_info(unsigned item) {
    return regs_->trace_info(item);
}

std::uint64_t ejtag_mips::read_data_sized(std::uint32_t thread, bool wide) {
    return regs_->read_data_sized(thread, wide);
}

void ejtag_mips::write_data_sized(std::uint32_t thread, std::uint64_t value, bool wide) {
    parked_at_start_.reset();
    get_debug_context().forget_gprs();
    regs_->write_data_sized(thread, value, wide);
}

// Values are packed one after another, each entry taking as many words as its size asks for. A
// drseg read yields 32 bits, so the first word gets the value and any further ones are cleared: an
// entry of two words becomes value, 0. The buffer must have room for the sum of all entries'
// words.
void ejtag_mips::read_drseg_regs(std::uint32_t thread, const register_run& run) {
    std::uint32_t* values = run.values;
    for (std::size_t i = 0; i < run.count; ++i) {
        const std::uint32_t words = comms::value_words(run.entries[i].size);
        const std::uint32_t value = regs_->read_drseg_reg(thread, run.entries[i].index);
        for (std::uint32_t w = 0; w < words; ++w) {
            values[w] = w == 0 ? value : 0u;
        }
        values += words;
    }
}

void ejtag_mips::write_drseg_regs(std::uint32_t thread, const register_run& run) {
    const std::uint32_t* values = run.values;
    for (std::size_t i = 0; i < run.count; ++i) {
        const std::uint32_t words = comms::value_words(run.entries[i].size);
        // An entry of no words has no value in the buffer; values[0] would belong to the next
        // entry or lie past the end. For wider entries the first word is written and the rest are
        // skipped.
        if (words != 0) {
            regs_->write_drseg_reg(thread, run.entries[i].index, values[0]);
        }
        values += words;
    }
}

// State of the core.

bool ejtag_mips::is_running(std::uint32_t thread) {
    // Both tests use one read of the register, so the bits belong to the same moment. VPED set
    // counts as running whatever the other bits say; otherwise the core runs when PrAcc and DM are
    // both clear. DM alone, without a pending access, is still halted.
    const std::uint32_t control = read_ecr(thread);
    const bool running = (control & ejtag_control_bits::vped) != 0 ||
                         (control & (ejtag_control_bits::pracc | ejtag_control_bits::dm)) == 0;
    if (running) {
        // A running program can change its registers at any time, so the kept values end here,
        // even though the caller merely asked a question.
        get_debug_context().forget_gprs();
    }
    return running;
}

// Looks at ROcc without clearing it, so a repeated call reports the same reset until something
// else acknowledges the bit. The kept registers are from before the reset and are forgotten.
bool ejtag_mips::did_reset_occur(std::uint32_t thread) {
    const bool reset = (read_ecr(thread) & ejtag_control_bits::rocc) != 0;
    if (reset) {
        get_debug_context().forget_gprs();
    }
    return reset;
}

// Stricter than is_running about VPED: with that bit alone set, is_running says true and this says
// false. It also leaves the kept registers as they are.
bool ejtag_mips::is_out_of_debug(std::uint32_t thread) {
    const std::uint32_t control = read_ecr(thread);
    return (control &
            (ejtag_control_bits::dm | ejtag_control_bits::pracc | ejtag_control_bits::vped)) == 0;
}

// A core fetching from the debug exception vector has just entered debug mode anew, so it must
// have left it before, although DM is set again. Code blocks start above that address. The address
// is read only when the control register does not settle the question.
bool ejtag_mips::has_left_debug(std::uint32_t thread) {
    return is_out_of_debug(thread) || read_address(thread) == debug_segment::debug_vector;
}

// The target description.

const tdd::mips_core* ejtag_mips::descriptor() const {
    // Null stands for several cases: no target table, a SoC or core number beyond it, an empty
    // slot, or a core of another form. The check of form() is what makes the static_cast below
    // valid. The object stays owned by the table.
    if (targets_ == nullptr || soc_ >= targets_->rows.size()) {
        return nullptr;
    }
    const tdd::soc& row = targets_->rows[soc_];
    if (core_ >= row.cores.size() || !row.cores[core_] ||
        row.cores[core_]->form() != tdd::core_form::mips) {
        return nullptr;
    }
    return static_cast<const tdd::mips_core*>(row.cores[core_].get());
}

// Gives 0 both for a word that is absent and for one that is really 0; config_given tells the two
// apart.
std::uint32_t ejtag_mips::config_word(unsigned select) const {
    const tdd::mips_core* core = descriptor();
    if (core == nullptr || select >= core->config.size()) {
        return 0;
    }
    return given(core->config[select]);
}

bool ejtag_mips::config_given(unsigned select) const {
    const tdd::mips_core* core = descriptor();
    return core != nullptr && select < core->config.size() &&
           core->config[select] != tdd::not_given;
}

// Works from the description, not from the core, so it needs no halted core. Without a description
// all words are 0, which gives a line size of 0, 64 sets and 1 way; the line size is what says
// there is no instruction cache.
void ejtag_mips::cache_target_info() {
    const tdd::mips_core* core = descriptor();
    const std::uint32_t config0 = config_word(0);
    const std::uint32_t config1 = config_word(1);
    const std::uint32_t config3 = config_word(3);
    // The architecture revision in Config bits 12..10: 2 is Release 6.
    release6_ = ((config0 >> 10) & 7u) == 2;
    mt_core_ = (config3 & (1u << 2)) != 0;
    // For example, field values IL = 4, IS = 2 and IA = 3 give 32-byte lines, 256 sets and 4 ways,
    // which is 32 KB. IA holds the number of ways less one.
    icache_line_size_ = icache_line_sizes[(config1 >> 19) & 7u];
    icache_sets_ = icache_set_counts[(config1 >> 22) & 7u];
    icache_ways_ = ((config1 >> 16) & 7u) + 1;
    // Byte order comes from bit 29 of the debug control register's described value. For the 64-bit
    // engine big_endian_ is left untouched here.
    if (!is_64bit_) {
        const std::uint32_t dcr = core == nullptr ? 0u : given(core->dcr);
        big_endian_ = (dcr & (1u << 29)) != 0;
    }
}

// Decided by the SoC's TAP type alone, so it also answers for a core that has no MIPS descriptor.
bool ejtag_mips::is_apb_attached() {
    if (targets_ == nullptr || soc_ >= targets_->rows.size()) {
        return false;
    }
    const std::uint32_t kind = targets_->rows[soc_].tap_type;
    return kind == tdd::tap_types::mips_mdh || kind == tdd::tap_types::arm_csight_dap;
}

std::uint32_t ejtag_mips::prid() {
    const tdd::mips_core* core = descriptor();
    return core == nullptr ? 0u : given(core->prid);
}

// Each type has one slot, so a later registration replaces the earlier one. An unknown type is
// logged and ignored, and the caller gets no error.
void ejtag_mips::register_basic_callback(std::uint32_t type, const basic_callback& callback) {
    if (type == 0) {
        reset_callback_ = callback;
        return;
    }
    if (type == 1) {
        timeout_callback_ = callback;
        return;
    }
    log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::warning,
                "register_basic_callback", unsupported_callback_line);
}

void ejtag_mips::register_thread_val_callback(std::uint32_t type,
                                              const thread_value_callback& callback) {
    if (type == 2) {
        thread_value_callback_ = callback;
        return;
    }
    log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::warning,
                "register_thread_val_callback", unsupported_callback_line);
}

// Polling.

bool ejtag_mips::combined_scans_worthwhile() {
    // With high latency each separate scan is costly, so one scan for control, data and address
    // pays off at any clock.
    if (regs_->is_high_latency()) {
        return true;
    }
    // With no clock source the rate counts as 0, which rules combined scans out for one or two
    // TAPs. The rate needed halves with the second TAP, from 250000 to 125000; any other number of
    // TAPs needs none.
    const std::uint32_t clock = jtag_clock_ ? jtag_clock_() : 0u;
    switch (regs_->tap_count()) {
    case 1:
        return clock > 249999;
    case 2:
        return clock > 124999;
    default:
        return true;
    }
}

// Mode 0 turns combined scans off and mode 1 uses them wherever they are possible; any other mode
// leaves the choice to combined_scans_worthwhile. Whether they are possible is checked first, so
// mode 1 can't force them.
bool ejtag_mips::use_combined_scans() {
    const std::uint32_t mode = settings().mips.use_all_register;
    if (mode == 0 || !combined_scans_possible()) {
        return false;
    }
    return mode == 1 || combined_scans_worthwhile();
}

void ejtag_mips::print_all_ecrs() {
    if (!settings().mips.print_ecr_on_timeout) {
        return;
    }
    const unsigned taps = regs_->tap_count();
    for (unsigned i = 0; i < taps; ++i) {
        log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::info,
                    "print_all_ecrs", "TAP %d, ECR = 0x%08x\n", static_cast<int>(i),
                    regs_->read_control(0, i));
    }
}

// A repair's index counts words from the start of the fast write: with first = 0x80001000, index 3
// is rewritten at 0x8000100C. The sum is formed in 64 bits and then cut to the 32-bit address
// write32 takes.
void ejtag_mips::repair_fast_write(std::uint32_t thread, std::uint64_t first) {
    for (const fastdata_repair& repair : regs_->take_fastdata_repairs()) {
        // Synchronised as the monitor's own stores are: the word may be code.
        write32(thread, static_cast<std::uint32_t>(first + 4ull * repair.index), repair.word, true);
    }
}

// Reads at least once, even if the timeout has already run out, and leaves the last word read in
// control on success and on timeout alike.
bool ejtag_mips::wait_for_pracc(std::uint32_t thread, std::uint32_t& control) {
    elapsed_timer timer;
    start_timeout(timer, settings().mips.pracc_timeout, clock_->now_us());
    do {
        control = regs_->read_ecr(thread);
        if ((control & ejtag_control_bits::pracc) != 0) {
            return true;
        }
    } while (!expired(timer, clock_->now_us()));
    return false;
}

bool ejtag_mips::poll_pracc(bool combined, std::uint32_t thread, std::uint32_t& control,
                            std::uint32_t& data, std::uint32_t& address) {
    // The caller may pass in a control word it already has. If that shows a pending access,
    // nothing is scanned, and data and address stay as the caller set them.
    if ((control & ejtag_control_bits::pracc) != 0) {
        return true;
    }
    elapsed_timer timer;
    start_timeout(timer, settings().mips.pracc_timeout, clock_->now_us());
    do {
        // scan_all is handed control as well as returning it, so the word is made neutral before
        // each pass; otherwise the word captured by one pass would go into the next.
        control = neutral_control_word;
        if (combined) {
            regs_->scan_all(thread, control, data, address);
        } else {
            // Without combined scans just the control word is fetched; data and address are not
            // updated, and the caller has to read them itself.
            control = regs_->read_ecr(thread);
        }
        if ((control & ejtag_control_bits::pracc) != 0) {
            return true;
        }
    } while (!expired(timer, clock_->now_us()));
    return false;
}

// Acknowledges the access the core is waiting on but supplies no data for it: a word the core is
// to fetch or load must be in place before the call, since the core goes on once the access is
// acknowledged. The acknowledgement is built from the control word just read, and going through
// write_ecr also forgets the kept registers.
void ejtag_mips::complete_pracc(std::uint32_t thread) {
    std::uint32_t control = 0;
    if (!wait_for_pracc(thread, control)) {
        exceptions::raise_category_error(exceptions::code::command_fatal,
                                         ejtag_texts::pracc_timeout);
    }
    write_ecr(thread, ejtag_control_bits::served(control), false);
}

// The size in bytes follows the engine's width, not that of the individual registers: three
// registers take 12 bytes on the 32-bit engine and 24 on the 64-bit one.
std::uint32_t ejtag_mips::register_list_size(const std::vector<std::uint32_t>& registers) const {
    return static_cast<std::uint32_t>(registers.size()) * (is_64bit_ ? 8u : 4u);
}

bool ejtag_mips::wide_cache_data(std::uint32_t) const {
    return false;
}
