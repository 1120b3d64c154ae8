#include "testing/mips_board/board_core.h"

#include "testing/jtag_chain/chain_model.h"

#include <stdexcept>
#include <vector>

namespace xq_testing {

bool is_core_description(const std::string& text, const std::string& kind) {
    return split_description(text, ',').front() == kind;
}

void parse_core_description(
    const std::string& text, const std::string& kind, unsigned max_ejtag_version,
    board_core_config& config,
    const std::function<bool(const std::string& key, const std::optional<std::string>& value)>&
        own) {
    const std::vector<std::string> items = split_description(text, ',');
    if (items.front() != kind) {
        throw std::invalid_argument("a " + kind + " description starts with \"" + kind +
                                    "\", found \"" + text + "\"");
    }
    const std::string where = " in the " + kind + " description";
    std::optional<std::uint32_t> ejtag_version;
    for (std::size_t i = 1; i < items.size(); ++i) {
        const std::string& item = items[i];
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos) {
            if (item == "halted") {
                config.free_running = false;
            } else if (item == "tcb") {
                config.tap.tcb_config = default_tcb_config;
            } else if (item == "pcsample") {
                config.debug.pc_sampling = true;
            } else if (item == "racing-data") {
                config.tap.racing_data = true;
            } else if (!own(item, std::nullopt)) {
                throw std::invalid_argument("expected key=value" + where + ", found \"" + item +
                                            "\"");
            }
            continue;
        }
        const std::string key = item.substr(0, equals);
        const std::string value = item.substr(equals + 1);
        if (key == "endian") {
            if (value == "big") {
                config.byte_order = cpu_byte_order::big;
            } else if (value == "little") {
                config.byte_order = cpu_byte_order::little;
            } else {
                throw std::invalid_argument("endian must be big or little, found \"" + value +
                                            "\"");
            }
        } else if (key == "ram") {
            config.ram_bytes = static_cast<std::uint32_t>(
                parse_description_number(value, board_core::max_ram_bytes, "RAM size" + where));
        } else if (key == "elf") {
            if (value.empty()) {
                throw std::invalid_argument("elf= needs a file name");
            }
            config.elf = value;
        } else if (key == "idcode") {
            config.tap.idcode = static_cast<std::uint32_t>(
                parse_description_number(value, 0xFFFFFFFFu, "IDCODE" + where));
        } else if (key == "impcode") {
            config.tap.impcode = static_cast<std::uint32_t>(
                parse_description_number(value, 0xFFFFFFFFu, "IMPCODE" + where));
        } else if (key == "ejtag") {
            ejtag_version = static_cast<std::uint32_t>(
                parse_description_number(value, max_ejtag_version, "EJTAG version" + where));
        } else if (key == "pracc-delay") {
            config.tap.pracc_delay = static_cast<unsigned>(parse_description_number(
                value, board_core::max_pracc_delay, "PrAcc delay" + where));
        } else if (key == "pracc-spike") {
            config.tap.pracc_spike = static_cast<unsigned>(parse_description_number(
                value, board_core::max_pracc_delay, "PrAcc spike" + where));
        } else if (key == "pracc-between") {
            config.tap.pracc_between = static_cast<unsigned>(parse_description_number(
                value, board_core::max_pracc_delay, "PrAcc between" + where));
        } else if (key == "tcb") {
            config.tap.tcb_config = static_cast<std::uint32_t>(
                parse_description_number(value, 0xFFFFFFFFu, "TCBCONFIG" + where));
        } else if (key == "budget") {
            config.debug.step_budget = static_cast<std::size_t>(
                parse_description_number(value, 1u << 24, "step budget" + where));
            if (config.debug.step_budget == 0) {
                throw std::invalid_argument("the step budget must be at least 1");
            }
        } else if (!own(key, value)) {
            throw std::invalid_argument("unknown key \"" + key + "\"" + where);
        }
    }
    if (ejtag_version) {
        config.tap.impcode = (config.tap.impcode & ~(7u << 29)) | (*ejtag_version << 29);
    }
    if ((config.tap.impcode >> 29) > max_ejtag_version) {
        throw std::invalid_argument("the IMPCODE" + where + " names EJTAG version " +
                                    std::to_string(config.tap.impcode >> 29) +
                                    "; this core has versions 0 to " +
                                    std::to_string(max_ejtag_version));
    }
    // The core's debug unit reports the EJTAG version the TAP's IMPCODE claims.
    config.debug.ejtag_version = config.tap.impcode >> 29;
}

void board_core::check_ram_size(std::uint32_t ram_bytes) {
    if (ram_bytes < min_ram_bytes || ram_bytes > max_ram_bytes || ram_bytes % ram_granule != 0) {
        throw std::invalid_argument("RAM of " + std::to_string(ram_bytes) +
                                    " bytes: a multiple of 4 KiB from 64 KiB to 256 MiB is needed");
    }
}

board_core::~board_core() {
    stop();
}

void board_core::start(board_cpu& cpu, debug_unit& unit, bool free_running) {
    cpu_ = &cpu;
    unit_ = &unit;
    register_bits_ = cpu.register_bits();
    free_running_ = free_running;
    if (free_running) {
        thread_ = std::thread([this] { run_loop(); });
    }
}

void board_core::stop() {
    {
        std::lock_guard<std::mutex> held(mutex_);
        quit_ = true;
        if (cpu_ != nullptr) {
            halt_run();
        }
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    // The CPU may go now.
    cpu_ = nullptr;
}

std::shared_ptr<fast_debug_channel> board_core::make_fdc() {
    fdc_ = std::make_shared<fast_debug_channel>();
    return fdc_;
}

std::uint64_t board_core::fdc_capture() {
    return fdc_ ? fdc_->capture() : 0;
}

void board_core::fdc_update(std::uint64_t shifted_in) {
    if (fdc_ && fdc_->update(shifted_in)) {
        // A word went to or came from the program, which the probe waits on.
        std::lock_guard<std::mutex> held(mutex_);
        looked_at();
    }
}

std::optional<board_outcome> board_core::parked_reason() const {
    std::lock_guard<std::mutex> held(mutex_);
    return parked_;
}

board_core::pause::pause(board_core& core, kind how) : core_(core), lock_(core.mutex_) {
    ++core_.pauses_;
    if (how == kind::look) {
        core_.looked_at();
    }
    while (core_.in_run_) {
        core_.halt_run();
        core_.changed_.wait(lock_);
    }
    core_.take_break_in();
    if (core_.run_owed_) {
        core_.catch_up();
    }
}

board_core::pause::~pause() {
    --core_.pauses_;
    ++core_.pauses_ended_;
    // Debug mode and resets take the core out of a parked state.
    if (core_.unit_->in_debug_mode() || core_.unit_->in_reset()) {
        core_.parked_.reset();
    }
    // Only the program's thread waits for a pause to end, and only to run: waking it for
    // nothing would cost two thread switches per probe write while the core is in debug mode.
    const bool wake = core_.may_run();
    core_.run_owed_ = wake && core_.free_running_;
    lock_.unlock();
    if (wake) {
        core_.changed_.notify_all();
    }
}

bool board_core::may_run() const {
    return pauses_ == 0 && !parked_ && unit_->runnable();
}

void board_core::run_loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return quit_ || may_run(); });
        if (quit_) {
            return;
        }
        if (break_pending_.load(std::memory_order_acquire)) {
            take_break_in();
            continue;
        }
        if (run_owed_) {
            // The first instructions after a probe operation run as one piece, before the next
            // one can stop the program.
            catch_up();
            continue;
        }
        if (cpu_->spins_in_place()) {
            // Only the probe can take the program out of its loop: it waits for the probe's
            // next operation instead of going round.
            const std::uint64_t seen = pauses_ended_;
            changed_.wait(lock, [this, seen] {
                return quit_ || pauses_ended_ != seen || break_pending_.load();
            });
            continue;
        }
        // A recording block sees each step of the program, which then runs a step at a time.
        const bool traced = tracing();
        in_run_ = true;
        stop_steps_.store(false, std::memory_order_relaxed);
        lock.unlock();
        const auto started = std::chrono::steady_clock::now();
        const board_outcome outcome = traced ? run_traced(traced_piece) : cpu_->run(free_run_piece);
        const auto ended = std::chrono::steady_clock::now();
        lock.lock();
        in_run_ = false;
        end_run(outcome);
        changed_.notify_all();
        if (ended - last_look_ >= unwatched_after) {
            // Nobody has looked at the core for a while: it rests before its next piece (until
            // the probe looks again), so that a program left running between tests takes a
            // tenth of a host processor rather than all of one.
            const std::chrono::steady_clock::time_point seen = last_look_;
            resting_ = true;
            changed_.wait_until(
                lock, ended + (ended - started) * unwatched_rest_per_run,
                [this, seen] { return quit_ || last_look_ != seen || break_pending_.load(); });
            resting_ = false;
        }
    }
}

void board_core::looked_at() {
    last_look_ = std::chrono::steady_clock::now();
    if (resting_) {
        changed_.notify_all();
    }
}

void board_core::noted(bool was_running) {
    if (!was_running || !unit_->runnable()) {
        looked_at();
    }
}

void board_core::poll() {
    std::lock_guard<std::mutex> held(mutex_);
    noted(unit_->runnable());
    // Debug code runs only while the program does not.
    if (!in_run_) {
        unit_->poll();
    }
}

std::uint32_t board_core::control() {
    std::lock_guard<std::mutex> held(mutex_);
    noted(unit_->runnable());
    return unit_->control();
}

void board_core::write_control(std::uint32_t value) {
    pause held(*this, pause::kind::poll);
    const bool was_running = unit_->runnable();
    const bool was_in_debug = unit_->in_debug_mode();
    unit_->write_control(value);
    if (!was_in_debug && unit_->in_debug_mode()) {
        entered_debug_mode();
    }
    if ((value & ejtag_control::ejtag_brk) != 0) {
        looked_at();
    }
    noted(was_running);
}

std::uint64_t board_core::address() {
    std::lock_guard<std::mutex> held(mutex_);
    noted(unit_->runnable());
    return unit_->address();
}

std::uint64_t board_core::data() {
    std::lock_guard<std::mutex> held(mutex_);
    noted(unit_->runnable());
    return unit_->data();
}

void board_core::write_data(std::uint64_t value) {
    std::lock_guard<std::mutex> held(mutex_);
    noted(unit_->runnable());
    unit_->write_data(value);
}

std::uint64_t board_core::fastdata_capture() {
    std::lock_guard<std::mutex> held(mutex_);
    noted(unit_->runnable());
    return unit_->fastdata_capture();
}

ejtag_target::fastdata_view board_core::poll_fastdata() {
    std::lock_guard<std::mutex> held(mutex_);
    noted(unit_->runnable());
    // Debug code runs only while the program does not.
    if (!in_run_) {
        unit_->poll();
    }
    fastdata_view seen;
    seen.token = unit_->fastdata_capture();
    seen.control = unit_->control();
    seen.data = unit_->data();
    return seen;
}

void board_core::fastdata_update(std::uint64_t token, bool spracc_in, std::uint64_t data_in) {
    pause held(*this, pause::kind::poll);
    const bool was_running = unit_->runnable();
    unit_->fastdata_update(token, spracc_in, data_in);
    noted(was_running);
}

void board_core::set_boot_indication(bool ejtag_boot) {
    std::lock_guard<std::mutex> held(mutex_);
    unit_->set_boot_indication(ejtag_boot);
}

void board_core::tap_reset() {
    std::lock_guard<std::mutex> held(mutex_);
    unit_->tap_reset();
}

void board_core::set_hard_reset(bool asserted) {
    pause held(*this);
    if (!asserted) {
        parked_.reset();
    }
    unit_->set_hard_reset(asserted);
}

void board_core::set_debug_interrupt(bool raised) {
    pause held(*this);
    const bool was_in_debug = unit_->in_debug_mode();
    unit_->set_debug_interrupt(raised);
    if (!was_in_debug && unit_->in_debug_mode()) {
        entered_debug_mode();
    }
}

void board_core::request_break_in() {
    break_pending_.store(true, std::memory_order_release);
    // Ends a run in progress; the program's thread takes the break-in when it wakes. The CPU is
    // there: whoever calls this stops calling before the core stops.
    halt_run();
    changed_.notify_all();
}

void board_core::take_break_in() {
    // A core still in debug mode keeps the request until it runs: the probe releases the cores
    // of a team one after the other, and one that broke before the next was released must
    // still take that one with it.
    if (!break_pending_.load(std::memory_order_acquire) || !unit_->runnable() ||
        !break_pending_.exchange(false, std::memory_order_acq_rel)) {
        return;
    }
    // A rising edge of the debug interrupt line the probe left low.
    unit_->set_debug_interrupt(true);
    unit_->set_debug_interrupt(false);
}

bool board_core::has_pc_sampling() {
    std::lock_guard<std::mutex> held(mutex_);
    return unit_->config().pc_sampling;
}

ejtag_target::pc_sample board_core::pc_sample_capture() {
    pause held(*this);
    if (!unit_->pc_sampling_enabled() || !unit_->runnable() || parked_) {
        // No sample since the last one: the core is not running the program.
        return {false, last_sample_pc_, last_sample_asid_};
    }
    if (!free_running_) {
        // The program runs only here: one sample period of instructions, then the sample.
        for (std::uint32_t i = unit_->pc_sample_period(); i > 0; --i) {
            if (!step_program()) {
                return {false, last_sample_pc_, last_sample_asid_};
            }
        }
    }
    last_sample_pc_ = cpu_->pc();
    last_sample_asid_ = cpu_->asid();
    return {true, last_sample_pc_, last_sample_asid_};
}

bool board_core::tracing() const {
    for (const std::shared_ptr<trace_control_block>& block : traces_) {
        if (block->recording()) {
            return true;
        }
    }
    return false;
}

void board_core::record_step(std::uint64_t pc) {
    for (const std::shared_ptr<trace_control_block>& block : traces_) {
        block->executed(pc);
    }
}

void board_core::halt_run() noexcept {
    stop_steps_.store(true, std::memory_order_relaxed);
    cpu_->request_stop();
}

board_outcome board_core::run_traced(std::uint64_t steps) {
    board_outcome outcome;
    for (std::uint64_t i = 0; i < steps && !stop_steps_.load(std::memory_order_relaxed); ++i) {
        const std::uint64_t pc = cpu_->pc();
        outcome = cpu_->step_instruction();
        if (outcome.reason != board_stop::requested) {
            break;
        }
        record_step(pc);
    }
    return outcome;
}

void board_core::attach_trace_block(std::shared_ptr<trace_control_block> block) {
    pause held(*this);
    traces_.push_back(std::move(block));
    unit_->set_step_observer([this](std::uint64_t pc) { record_step(pc); });
}

bool board_core::step_program() {
    const std::uint64_t pc = cpu_->pc();
    const board_outcome outcome = cpu_->step_instruction();
    end_run(outcome);
    if (outcome.reason == board_stop::requested) {
        record_step(pc);
    }
    return outcome.reason == board_stop::requested;
}

void board_core::end_run(const board_outcome& outcome) {
    if (unit_->enter_debug_on(outcome)) {
        entered_debug_mode();
        return;
    }
    if (outcome.reason == board_stop::parked) {
        parked_ = outcome;
    }
}

void board_core::catch_up() {
    run_owed_ = false;
    // A program spinning in place would only go round.
    if (!unit_->runnable() || parked_ || cpu_->spins_in_place()) {
        return;
    }
    if (tracing()) {
        for (unsigned i = 0; i < catch_up_steps && step_program(); ++i) {
        }
        return;
    }
    end_run(cpu_->run_slice(catch_up_steps));
}

std::vector<std::uint64_t> board_core::trace_instructions(unsigned count) {
    pause held(*this);
    std::vector<std::uint64_t> pcs;
    while (pcs.size() < count && unit_->runnable() && !parked_) {
        const std::uint64_t pc = cpu_->pc();
        if (!step_program()) {
            break;
        }
        pcs.push_back(pc);
    }
    return pcs;
}

} // namespace xq_testing
