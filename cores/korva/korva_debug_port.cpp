/*
 * Drives the debug port of one core through JTAG scans: it polls the port status, moves command
 * and data, and keeps the CTRL1 register in step with the selected thread. Register accesses go
 * through transfer, which waits in poll_status first, or are handed to the comms layer as
 * four-byte memory requests. The cached current_thread_ and route_bit_ decide what is written to
 * CTRL1, so code that changes the register's thread or route must update them too. Debug register
 * helpers raise an error on a timeout, while the register and LOCK2 calls mostly report by their
 * result. LOCK2 requests are also bits of CTRL1, and so a plain thread selection withdraws them.
 */
#include "cores/korva/korva_debug_port.h"

#include "cores/access/access_clock.h"
#include "cores/access/target_comms_korva.h"
#include "cores/korva/korva_description.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"

#include <cstdio>
#include <exception>
#include <string>

namespace korva {

namespace {

constexpr unsigned command_bits = 6;
constexpr unsigned data_bits = 32;
constexpr unsigned kdbg_bits = 16;
constexpr std::uint32_t kdbg_write = 0x8000;
constexpr std::uint32_t kdbg_force = 0x0004;
constexpr std::uint32_t port_read_bit = 0x10;
// Two bits, 2 and 4; a wait for either of them counts as conditional.
constexpr std::uint32_t conditional_wait = 6;
// Retries count status scans and not time, so how long a wait lasts depends on the scan speed.
constexpr unsigned plain_retries = 240;
constexpr unsigned conditional_retries = 2400;
constexpr std::uint64_t lock2_ms = 1400;
constexpr std::uint64_t unlock2_ms = 240;
constexpr std::uint64_t lock2_retry_ms = 20;
constexpr std::uint64_t diagnostic_read_ms = 40;
constexpr std::uint32_t attention_interface = 0x08000000u;

const char* const write_debug_reg_failed = "write_debug_reg failed \n";
const char* const read_debug_reg_failed = "read_debug_reg failed \n";

struct ctrl1_phrase {
    std::uint32_t mask;
    const char* text;
};

// Phrases are joined in this order. The first mask covers four bits, so any one of them gives its
// text.
const ctrl1_phrase ctrl1_phrases[] = {
    {0x0000000Fu, "none 32bit access, "},
    {ctrl1::memory_fault, "memory fault, "},
    {ctrl1::force_diagnostics, "force diagnostics, "},
    {ctrl1::diagnostics_mode, "Diagnostics mode, "},
    {ctrl1::lock2_request, "LOCK2 request, "},
    {ctrl1::conditional_lock2_request, "conditional LOCK2 request, "},
    {ctrl1::write_in_pipeline, "write in pipeline, "},
};

} // namespace

// The deadline is kept in microseconds, so start(20) sets it 20000 ahead of the clock's present
// value.
void port_timer::start(std::uint64_t milliseconds) {
    deadline_ = clock_->now_us() + milliseconds * 1000;
}

// Reaching the deadline exactly already counts as expired.
bool port_timer::expired() const {
    return clock_->now_us() >= deadline_;
}

void port_timer::expire() {
    // Zero is never later than the unsigned clock value, so expired() is true from here until the
    // next start.
    deadline_ = 0;
}

// The comms object and the description are kept as pointers and must outlive the port. The
// description is looked at on each use, so a change made in place takes effect. A null clock
// selects the system clock.
korva_debug_port::korva_debug_port(target_comms_korva& comms, const description& core, int log_soc,
                                   int log_core, access_clock* clock)
    : comms_(&comms), description_(&core), log_soc_(log_soc), log_core_(log_core),
      clock_(clock != nullptr ? clock : &access_clock::system()) {}

void korva_debug_port::sleep_ms(std::uint64_t milliseconds) {
    clock_->sleep_us(milliseconds * 1000);
}

void korva_debug_port::ready_scan_path() {
    comms_->simple_action_enable(0, comms_action::is_korva_slow, true);
}

// Sends the command that does nothing, just to get the status back. The scan path is readied each
// time, and the scans in transfer count on a wait having done that before them.
std::uint32_t korva_debug_port::status_scan() {
    ready_scan_path();
    return comms_->scan_data({{command_bits, port_command::none}});
}

// Gives a complete CTRL1 value with only route and thread set. Writing it as it stands clears
// every other bit, including lock requests.
std::uint32_t korva_debug_port::thread_bits(std::uint16_t thread) const {
    return std::uint32_t{route_bit_} << ctrl1::route_shift | std::uint32_t{thread}
                                                                 << ctrl1::thread_shift;
}

// Scans until all wanted bits are set together. A conditional wait that runs out while the port is
// ready gets one more full round after a conditional LOCK2 request. With wait_bits of 0 it
// succeeds without scanning. It returns false on a timeout, but the lock request inside can also
// raise an error.
bool korva_debug_port::poll_status(std::uint32_t wait_bits) {
    bool conditional = (wait_bits & conditional_wait) != 0;
    unsigned retries = conditional ? conditional_retries : plain_retries;
    bool forced = false;
    std::uint32_t status = 0;
    bool result = false;
    for (;;) {
        // Tested before the scan, on the status of the previous round; the initial zero makes the
        // first round scan.
        if ((status & wait_bits) == wait_bits) {
            result = true;
            break;
        }
        status = status_scan();
        if (retries > 0) {
            --retries;
            continue;
        }
        if (conditional && (status & port_status::ready) != 0 && !forced) {
            // With port diagnostics, the force bit of KDBG_DIAG is set around the lock request and
            // taken out again afterwards. Scanning in 0 first fetches the present contents, so the
            // other bits can be written back.
            std::uint16_t diag = 0;
            if (description_->port_diagnostics) {
                std::uint16_t ignored = 0;
                if (!write_kdbg_diag(0, diag) ||
                    !write_kdbg_diag(diag | kdbg_write | kdbg_force, ignored)) {
                    log_message(log_soc_, log_core_, server_log_level::error, "poll_status",
                                "failed setting KDBG_DIAG\n");
                }
            }
            if (request_conditional_lock2()) {
                // Refills the retries to 2400 and remembers that CTRL1 has to be tidied up at the
                // end.
                forced = true;
                retries = conditional_retries;
            } else {
                log_message(log_soc_, log_core_, server_log_level::error, "poll_status",
                            "failed to set Conditional Lock2\n");
                retries = 1;
            }
            if (description_->port_diagnostics) {
                std::uint16_t ignored = 0;
                if (!write_kdbg_diag(diag | kdbg_write, ignored)) {
                    log_message(log_soc_, log_core_, server_log_level::error, "poll_status",
                                "failed removing KDBG_DIAG\n");
                    retries = 1;
                }
            }
            // From here on the wait is a plain one, so the forced round cannot happen twice.
            conditional = false;
            continue;
        }
        log_message(log_soc_, log_core_, server_log_level::error, "poll_status",
                    "time out on DBG Port Status waiting for bits 0x%x (returned 0x%x)\n",
                    wait_bits >> 8, status >> 8);
        result = false;
        break;
    }
    // Runs after a forced round whether or not the wait succeeded, and clears the CTRL1 bits
    // 0x00023130. These transfers wait for bit 0 only, which is not a conditional wait, so they
    // cannot start another forced round. Their outcome does not change the result.
    if (forced) {
        std::uint32_t value = 0;
        if (transfer(1, port_command::read + debug_register::ctrl1, 0, &value)) {
            transfer(1, port_command::write + debug_register::ctrl1, value & 0xFFFDCECFu);
        }
    }
    return result;
}

// Waits for the given bits and then moves one command with its data. On false, out is left
// untouched; it may be null when the caller does not want the value.
bool korva_debug_port::transfer(std::uint32_t wait_bits, std::uint32_t command, std::uint32_t data,
                                std::uint32_t* out) {
    if (!poll_status(wait_bits)) {
        return false;
    }
    std::uint32_t value = 0;
    // Reads with port diagnostics need a second wait between command and data, so the two go out
    // as separate scans. In the other cases one scan carries both.
    if ((command & port_read_bit) != 0 && description_->port_diagnostics) {
        comms_->scan_data({{command_bits, command}});
        if (!poll_status(port_status::ready)) {
            return false;
        }
        value = comms_->scan_data({{data_bits, data}});
    } else {
        value = comms_->scan_data({{command_bits, command}, {data_bits, data}});
    }
    if (out != nullptr) {
        *out = value;
    }
    return true;
}

// The mask keeps the register number in the low four bits, so it cannot spill into the read bit
// and turn a write into a read. A timeout raises an error, which select_thread and the other CTRL1
// helpers pass on.
void korva_debug_port::write_debug_reg(std::uint32_t reg, std::uint32_t value) {
    if (!transfer(port_status::ready, port_command::write + (reg & 15), value)) {
        exceptions::raise_category_error(exceptions::code::command_fatal, write_debug_reg_failed);
    }
}

// The polled form raises an error when the port never becomes ready. The unpolled form checks no
// status and returns whatever the scan delivers.
std::uint32_t korva_debug_port::read_debug_reg(std::uint32_t reg, bool polled) {
    const std::uint32_t command = port_command::read + (reg & 15);
    std::uint32_t value = 0;
    if (polled) {
        if (!transfer(port_status::ready, command, 0, &value)) {
            exceptions::raise_category_error(exceptions::code::command_fatal,
                                             read_debug_reg_failed);
        }
        return value;
    }
    // Unpolled, a status scan stands in for each wait, and with the port's diagnostics the data
    // is given a fixed time after its command.
    status_scan();
    if (!description_->port_diagnostics) {
        return comms_->scan_data({{command_bits, command}, {data_bits, 0}});
    }
    comms_->scan_data({{command_bits, command}});
    status_scan();
    sleep_ms(diagnostic_read_ms);
    return comms_->scan_data({{data_bits, 0}});
}

std::uint32_t korva_debug_port::read_ctrl1() {
    return read_debug_reg(debug_register::ctrl1, true);
}

void korva_debug_port::write_ctrl1(std::uint32_t value) {
    write_debug_reg(debug_register::ctrl1, value);
}

// Logs the set bits and returns those the caller should write back: memory fault and the two
// diagnostics bits. Lock requests and a write in the pipeline are named in the log but not
// returned, so writing the result drops them.
std::uint32_t korva_debug_port::report_CTRL1(std::uint32_t value) {
    std::string text = "INFORMATION DBG Port: ";
    for (const ctrl1_phrase& p : ctrl1_phrases) {
        if ((value & p.mask) != 0) {
            text += p.text;
        }
    }
    log_message(log_soc_, log_core_, server_log_level::info, "report_CTRL1", "%s(CTLR1=0x%08x)\n",
                text.c_str(), value);
    std::uint32_t keep = 0;
    if ((value & ctrl1::memory_fault) != 0) {
        keep |= ctrl1::memory_fault;
    }
    keep |= value & (ctrl1::force_diagnostics | ctrl1::diagnostics_mode);
    return keep;
}

// Overwrites CTRL1 without reading it, which is what lets withdraw_after and request_LOCK2 use it
// to drop a pending request.
bool korva_debug_port::select_thread(std::uint16_t thread) {
    write_ctrl1(thread_bits(thread));
    current_thread_ = thread;
    return true;
}

// Reads CTRL1 first and keeps all but the bits 0x00003130, unlike select_thread. It costs a read
// but leaves the other state alone.
bool korva_debug_port::set_thread_quick(std::uint16_t thread) {
    const std::uint32_t value = read_ctrl1();
    write_ctrl1((value & 0xFFFFCECFu) | std::uint32_t{thread} << ctrl1::thread_shift);
    current_thread_ = thread;
    return true;
}

// Trusts the cached thread unless force is set, so a repeated call causes no scans. Errors are
// caught here and become false, and current_thread_ then keeps its old value.
bool korva_debug_port::set_thread(std::uint16_t thread, bool force) {
    if (thread == current_thread_ && !force) {
        return true;
    }
    try {
        status_scan();
        std::uint32_t value = read_ctrl1();
        // Any of these bits means the register is not in its resting state. It is rewritten with
        // the bits worth keeping plus the thread, and read again so that the next test sees the
        // new contents.
        if ((value & 0x7C00Fu) != 0) {
            const std::uint32_t keep = report_CTRL1(value);
            write_ctrl1(keep + thread_bits(thread));
            value = read_ctrl1();
        }
        // The thread field is two bits wide, so it can only match threads 0 to 3. The write is
        // skipped when the right thread is already selected.
        if ((value >> ctrl1::thread_shift & 3u) != thread) {
            write_ctrl1(thread_bits(thread));
        }
        current_thread_ = thread;
        return true;
    } catch (const std::exception& e) {
        log_message(log_soc_, log_core_, server_log_level::exception, "set_thread", "%s\n",
                    e.what());
        return false;
    }
}

// Called from the catch blocks of the LOCK2 functions. It returns false every time, so they can
// return its result directly; stuck_text is logged only if the second selection fails as well.
bool korva_debug_port::withdraw_after(const std::exception& e, std::uint16_t thread,
                                      const char* source, int level, const char* stuck_text) {
    log_message(log_soc_, log_core_, server_log_level::exception, source, "%s\n", e.what());
    // Selecting the thread again withdraws any LOCK2 request.
    try {
        select_thread(thread);
    } catch (const std::exception&) {
        log_message(log_soc_, log_core_, level, source, "%s", stuck_text);
    }
    return false;
}

// On true the port holds LOCK2 and the caller has to give it back with unrequest_LOCK2. One timer
// of 1400 ms spans all attempts, so retries do not extend it.
bool korva_debug_port::request_LOCK2(std::uint16_t thread, std::uint32_t wait_bits) {
    try {
        port_timer timer(*clock_);
        timer.start(lock2_ms);
        // Starts from a CTRL1 value without any request bits, so an earlier request cannot be
        // mistaken for this one.
        select_thread(thread);
        for (;;) {
            write_ctrl1(thread_bits(thread) + ctrl1::lock2_request);
            current_thread_ = thread;
            std::uint32_t status = status_scan();
            while ((status & port_status::lock2_held) == 0) {
                if (timer.expired()) {
                    log_message(log_soc_, log_core_, server_log_level::error, "request_LOCK2",
                                "RequestLOCK2() timeout (status = 0x%x)\n", status);
                    // Withdraws the request before giving up; otherwise the lock could still be
                    // granted later with nobody to release it.
                    select_thread(thread);
                    return false;
                }
                status = status_scan();
            }
            // Holding the lock is not enough: the same status must also show the bits the caller
            // waits for. If it does not, the lock is released and requested again 20 ms later,
            // which lets the other side finish its work.
            if ((status & wait_bits) == wait_bits) {
                return true;
            }
            if (!unrequest_LOCK2(thread)) {
                return false;
            }
            if (timer.expired()) {
                log_message(log_soc_, log_core_, server_log_level::error, "request_LOCK2",
                            "RequestLOCK2() timeout, got lock 2 but debug port status is busy "
                            "(status = 0x%x)\n",
                            status);
                return false;
            }
            sleep_ms(lock2_retry_ms);
        }
    } catch (const std::exception& e) {
        return withdraw_after(e, thread, "request_LOCK2", server_log_level::exception,
                              "Warning Debug port timed out while potentially holding LOCK2!! \n");
    }
}

// Drops the request by writing only route and thread, then waits up to 240 ms for the held bit to
// clear.
bool korva_debug_port::unrequest_LOCK2(std::uint16_t thread) {
    try {
        write_ctrl1(thread_bits(thread));
        current_thread_ = thread;
        port_timer timer(*clock_);
        timer.start(unlock2_ms);
        std::uint32_t status = status_scan();
        while ((status & port_status::lock2_held) != 0) {
            if (timer.expired()) {
                log_message(log_soc_, log_core_, server_log_level::error, "unrequest_LOCK2",
                            "Timeout (status = 0x%x), assume LOCK2 held by another\n", status);
                // A lock that stays held is taken to belong to someone else, so a timeout still
                // returns true. Only an error leads to false.
                break;
            }
            status = status_scan();
        }
        return true;
    } catch (const std::exception& e) {
        return withdraw_after(e, thread, "unrequest_LOCK2", server_log_level::error,
                              "Debug port timed out while potentially holding LOCK2!! \n");
    }
}

// Refuses when either kind of request is already set, so it never replaces a lock someone is
// using. Of the old CTRL1 contents only the bits 0x0003C0F0 are kept.
bool korva_debug_port::request_conditional_lock2() {
    const std::uint32_t value = read_ctrl1();
    if ((value & (ctrl1::lock2_request | ctrl1::conditional_lock2_request)) != 0) {
        return false;
    }
    write_ctrl1((value & 0x3C0F0u) + ctrl1::conditional_lock2_request);
    return true;
}

// The address goes first, under the caller's wait bits. LOCK2 is then requested, the data written,
// and the request changed to a conditional one, which stays set on return. The first failure stops
// the sequence.
bool korva_debug_port::write_via_lock2(std::uint32_t address, std::uint32_t value,
                                       std::uint16_t thread, std::uint32_t wait_bits) {
    const std::uint32_t base = thread_bits(thread);
    const bool done =
        transfer(wait_bits, port_command::write + debug_register::address, address) &&
        transfer(1, port_command::write + debug_register::ctrl1, base + ctrl1::lock2_request) &&
        transfer(1, port_command::write + debug_register::write_data, value) &&
        transfer(1, port_command::write + debug_register::ctrl1,
                 base + ctrl1::conditional_lock2_request);
    // Set even after a failure, since CTRL1 may already have been written with this thread.
    current_thread_ = thread;
    return done;
}

// Conditional modes use the port's address and data registers directly; other modes hand a
// four-byte request to the comms layer. Errors raised while changing the thread pass through to
// the caller.
bool korva_debug_port::read_register(std::uint32_t address, std::uint32_t& out, std::uint32_t mode,
                                     std::uint16_t thread) {
    if (thread != current_thread_ && !set_thread_quick(thread)) {
        return false;
    }
    if ((mode & conditional_wait) != 0) {
        // The added 1 marks the access as a read, as write_register sends the bare address. The
        // address must therefore be even.
        return transfer(mode, port_command::write + debug_register::address, address + 1) &&
               transfer(mode, port_command::read + debug_register::read_data, 0, &out);
    }
    // The poll bits are set just before the request, because the read call itself does not carry
    // the mode.
    comms_->simple_action_value(0, comms_action::zelslow_poll_bits, mode);
    memory::request request(thread, zel::make_range32(address, 4),
                            reinterpret_cast<std::uint8_t*>(&out), 0);
    return comms_->read(request, false);
}

// Mirrors read_register, but both transfers are writes.
bool korva_debug_port::write_register(std::uint32_t address, std::uint32_t value,
                                      std::uint32_t mode, std::uint16_t thread) {
    if (thread != current_thread_ && !set_thread_quick(thread)) {
        return false;
    }
    if ((mode & conditional_wait) != 0) {
        return transfer(mode, port_command::write + debug_register::address, address) &&
               transfer(mode, port_command::write + debug_register::write_data, value);
    }
    comms_->simple_action_value(0, comms_action::zelslow_poll_bits, mode);
    const memory::request request(thread, zel::make_range32(address, 4),
                                  reinterpret_cast<const std::uint8_t*>(&value), 0);
    return comms_->write(request, false, false);
}

// Has a side effect: a pending attention is acknowledged before true is returned, so a caller must
// act on that result at once.
bool korva_debug_port::attention_pending() {
    const std::uint32_t status = status_scan();
    if ((status & port_status::attention) == 0) {
        return false;
    }
    const std::uint32_t value = read_ctrl1();
    if ((value & attention_interface) == 0) {
        std::printf("KDBG port interface status=0x%02x, CTRL1=0x%08x\n", status >> 8, value);
    }
    // Keeps the bits 0xFF03C0F0 of the value just read and adds the acknowledge.
    write_ctrl1((value & 0xFF03C0F0u) | ctrl1::attention_ack);
    return true;
}

// The argument reads the other way round from the name: true clears the bit, false sets it. The
// member changes along with CTRL1, so later thread selections through thread_bits carry the same
// route.
bool korva_debug_port::set_route_bit(bool clear) {
    std::uint32_t value = read_ctrl1();
    if (clear) {
        route_bit_ = 0;
        value &= 0xFFFFCEBFu;
    } else {
        route_bit_ = 1;
        value = (value & ~(ctrl1::attention_ack | ctrl1::memory_fault)) | 1u << ctrl1::route_shift;
    }
    write_ctrl1(value);
    return true;
}

// A scan shifts the old contents out while the new value goes in, which is how previous is filled.
bool korva_debug_port::write_kdbg_diag(std::uint32_t value, std::uint16_t& previous) {
    previous = static_cast<std::uint16_t>(
        comms_->scan_instruction_data(description_->kdbg_diag_instruction, kdbg_bits, value));
    return true;
}

// If KDBG_DIAG reads 0x0001, enabling writes 0x8005 twice, once before and once after the CTRL1
// change, and ends with 0x8001. The write bit is part of each of these values.
void korva_debug_port::diagnostic_mode(bool enable, std::uint32_t extra) {
    std::uint16_t diag = 0;
    std::uint16_t ignored = 0;
    if (enable) {
        log_message(log_soc_, log_core_, server_log_level::warning, "diagnostic_mode",
                    "Enabling debug port diagnostic mode\n");
        comms_->assert_reset(comms_reset::tap_both, true);
        write_kdbg_diag(0, diag);
        write_kdbg_diag(diag | kdbg_write | kdbg_force, ignored);
        // A non-zero extra repeats the tap reset, this time with the force bit already set.
        if (extra != 0) {
            comms_->assert_reset(comms_reset::tap_both, extra != 0);
        }
        const std::uint32_t value = read_ctrl1();
        write_ctrl1((value | ctrl1::diagnostics_mode) &
                    ~(ctrl1::attention_ack | ctrl1::memory_fault));
        write_kdbg_diag(diag | kdbg_write | kdbg_force, ignored);
        write_kdbg_diag((diag & ~kdbg_force) | kdbg_write, ignored);
        return;
    }
    // Leaving goes without a tap reset: the force bit is removed first, then the mode bit in
    // CTRL1.
    write_kdbg_diag(0, diag);
    write_kdbg_diag((diag & ~kdbg_force) | kdbg_write, ignored);
    const std::uint32_t value = read_ctrl1();
    write_ctrl1(value & ~(ctrl1::attention_ack | ctrl1::memory_fault | ctrl1::diagnostics_mode));
}

korva2_debug_around::korva2_debug_around(korva_debug_port& port, bool active)
    : port_(port), active_(active) {
    // The route bit stays clear while the object lives.
    if (active_) {
        // Clearing can raise an error. The destructor then does not run, as the object was never
        // completed.
        port_.set_route_bit(true);
    }
}

// Sets the bit to one and does not bring back an earlier value. If two active objects are nested,
// the end of the inner one already ends the clear state for the outer one.
korva2_debug_around::~korva2_debug_around() {
    if (!active_) {
        return;
    }
    // An exception must not leave a destructor, where it would end the program, so a failed
    // restore is only logged.
    try {
        port_.set_route_bit(false);
    } catch (const std::exception& e) {
        log_message(port_.log_soc(), port_.log_core(), server_log_level::exception,
                    "~korva2_debug_around", "Failed to restore DBG port : %s\n", e.what());
    }
}

} // namespace korva
