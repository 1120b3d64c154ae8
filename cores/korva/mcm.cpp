/*
 * Moves words between the debugger and the core memory units through three registers: control,
 * data and last-data. The control register carries both the ownership of the port and the
 * operation, so a transfer starts with one control write that names operation, address and unit,
 * and the words then follow through the data registers. claim() waits for a free port and keeps
 * the unit it found in saved_unit_; release() writes that unit back. A saved_unit_ of 0 means that
 * nothing is claimed, so the order is claim(), any number of read() and write() calls, then
 * release(). scoped_claim does the last step when its scope ends.
 */
#include "cores/korva/mcm.h"

#include "cores/korva/korva_debug_port.h"
#include "foundation/log/server_log.h"

#include <cstdio>
#include <exception>
#include <optional>

namespace korva {

namespace {

constexpr std::uint32_t mcm_mode = 3;
constexpr std::uint32_t claim_wait_bits = 2;
constexpr std::uint32_t read_operation = 3;
constexpr std::uint32_t write_operation = 2;
// Keeps address bits 2 to 19. The low two bits of the control word hold the operation and the bits
// from 20 up hold the unit, so the address must not spill into either.
constexpr std::uint32_t word_mask = 0xFFFFCu;
// Clears bit 2 of a unit number, so that units 0x08 and 0x0C both compare equal to line_unit.
constexpr std::uint32_t line_units = 0xFBu;
constexpr std::uint32_t line_unit = 8;

// The unit sits in bits 20 to 27 of the control word: claim_word 0x0F100000 gives 0xF1, and
// 0x0FF00000 gives 0xFF, a free port.
std::uint32_t unit_of(std::uint32_t control) {
    return control >> 20 & 0xFFu;
}

bool free_port(std::uint32_t unit) {
    return unit == mcm_register::free_unit || unit == mcm_register::released_unit;
}

} // namespace

mcm::mcm(korva_debug_port& port, int log_soc, int log_core)
    : port_(port), log_soc_(log_soc), log_core_(log_core) {}

mcm::mcm(korva_debug_port& port, int log_soc, int log_core, std::uint32_t control,
         std::uint32_t data, std::uint32_t last_data)
    : port_(port), control_address_(control), data_address_(data), last_data_address_(last_data),
      log_soc_(log_soc), log_core_(log_core) {}

// The claim word goes out only under LOCK2 (or while tracing holds the port), once the control
// register has shown the same free port for the whole quiet time: the core's software may take
// the port at any moment before that, and a claim written over its transfer would corrupt both.
bool mcm::claim(std::uint16_t thread) {
    // A saved_unit_ other than 0 means that an earlier claim has not been released yet.
    if (saved_unit_ != 0) {
        std::printf("ERROR: MCM port already claimed");
    }
    port_timer overall(port_.clock());
    overall.start(claim_ms);
    port_timer quiet(port_.clock());
    // Empty until the first successful look, so that look counts as a change and starts the quiet
    // time; a port can't be claimed on a single look.
    std::optional<std::uint32_t> last;
    // Once tracing went ahead without LOCK2, the later looks do not wait for it again.
    bool try_lock2 = true;
    for (;;) {
        bool locked = false;
        if (try_lock2) {
            // LOCK2 is requested anew for each look and given back before the sleep, so it is not
            // held across the waits.
            locked = port_.request_LOCK2(thread, claim_wait_bits);
            if (!locked) {
                if (!tracing_active_) {
                    return false;
                }
                log_message(
                    log_soc_, log_core_, server_log_level::warning, "claim",
                    "Allowing MCM port access to proceed without LOCK2 as tracing active\n");
                try_lock2 = false;
                // The time spent waiting for LOCK2 is not the port's to count.
                overall.start(claim_ms);
            }
        }
        std::uint32_t control = 0;
        const bool read = port_.read_register(control_address_, control, mcm_mode, thread);
        bool claimed = false;
        if (read) {
            // The whole control word is compared, not just the unit, so a new address or operation
            // restarts the quiet time too. If 0x0FF00000 is seen at 0 ms, something else at 30 ms
            // and 0x0FF00000 again at 40 ms, the time runs anew from 40 and the claim can't come
            // before 80 ms. A failed read changes neither the value nor the timer and is simply
            // tried again.
            if (last != control) {
                last = control;
                quiet.start(quiet_ms);
            } else if (free_port(unit_of(control)) && quiet.expired()) {
                if (!port_.write_register(control_address_, mcm_register::claim_word, mcm_mode,
                                          thread)) {
                    if (locked) {
                        port_.unrequest_LOCK2(thread);
                    }
                    return false;
                }
                // Recorded after the write has succeeded, so a failed claim adds no unit for
                // release() to write back. It is the free value found, 0xFF or 0xFC, and not the
                // debugger's own 0xF1.
                saved_unit_ = unit_of(control);
                claimed = true;
            }
        }
        if (locked && !port_.unrequest_LOCK2(thread)) {
            return false;
        }
        if (claimed) {
            return true;
        }
        // Tested after the look, so the port is looked at once even if waiting for LOCK2 used up
        // the time.
        if (overall.expired()) {
            return false;
        }
        port_.sleep_ms(retry_ms);
    }
}

bool mcm::release(std::uint16_t thread) {
    if (saved_unit_ == 0) {
        // Nothing was claimed: writing a unit now would hand the software's port away.
        std::printf("ERROR: MCM port already released");
        return false;
    }
    if (!free_port(saved_unit_)) {
        std::printf("ERROR: releasing MCM port to bad state");
    }
    // Puts back the unit seen before the claim, with address and operation bits zero: 0xFC becomes
    // 0x0FC00000. The saved unit is then dropped even if the write failed, so a second release()
    // reports an error rather than writing again.
    const bool done = port_.write_register(control_address_, saved_unit_ << 20, mcm_mode, thread);
    saved_unit_ = 0;
    return done;
}

bool mcm::read(std::uint32_t* words, std::uint32_t count, std::uint32_t address, std::uint32_t unit,
               std::uint16_t thread) {
    if (saved_unit_ == 0) {
        std::printf("ERROR: MCM port has not been claimed");
    }
    if (count == 0) {
        return true;
    }
    // One control write covers the whole run; no further address is sent for the later words.
    // Address 0x1004 in unit 0xF0 gives 0x1004 | 3 | 0x0F000000 = 0x0F001007.
    if (!port_.write_register(control_address_, (address & word_mask) | read_operation | unit << 20,
                              mcm_mode, thread)) {
        log_message(log_soc_, log_core_, server_log_level::error, "read",
                    "mcm::read() (step1) failed\n");
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        // The final word has to come from the last-data register and the ones before it from the
        // data register. A count of 3 reads data, data, last-data; a count of 1 reads last-data
        // alone. If a read fails, the words before it are already in the caller's buffer.
        const std::uint32_t from = i + 1 == count ? last_data_address_ : data_address_;
        if (!port_.read_register(from, words[i], mcm_mode, thread)) {
            log_message(log_soc_, log_core_, server_log_level::error, "read",
                        "mcm::read() (step2) failed\n");
            return false;
        }
    }
    return true;
}

bool mcm::write(const std::uint32_t* words, std::uint32_t count, std::uint32_t address,
                std::uint32_t unit, std::uint16_t thread) {
    if (saved_unit_ == 0) {
        std::printf("ERROR: MCM port has not been claimed");
    }
    // Units 0x08 and 0x0C take words in pairs. The check stands before the control write, so a
    // refused call leaves the port's registers untouched.
    if ((count & 1u) != 0 && (unit & line_units) == line_unit) {
        log_message(log_soc_, log_core_, server_log_level::error, "write",
                    "Unable to write an odd number of words from core unit 0x%08x\n",
                    unit & line_units);
        return false;
    }
    if (count == 0) {
        return true;
    }
    if (!port_.write_register(control_address_,
                              (address & word_mask) | write_operation | unit << 20, mcm_mode,
                              thread)) {
        log_message(log_soc_, log_core_, server_log_level::error, "write",
                    "mcm::write (step1) failed\n");
        return false;
    }
    // Unlike read(), the last word gets no register of its own: all of them go to the data
    // register. A failure part way leaves the earlier words already sent.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!port_.write_register(data_address_, words[i], mcm_mode, thread)) {
            log_message(log_soc_, log_core_, server_log_level::error, "write",
                        "mcm::write (step2) failed\n");
            return false;
        }
    }
    return true;
}

scoped_claim::~scoped_claim() {
    if (!claimed) {
        return;
    }
    // A destructor is noexcept by default, so an exception leaving it would end the program, even
    // more so while another one is unwinding the stack. It is logged here instead, with 0xFF for
    // soc and core because scoped_claim holds neither number.
    try {
        port.release(thread);
    } catch (const std::exception&) {
        log_message(0xFF, 0xFF, server_log_level::exception, "~scoped_claim",
                    "Failed to restore MCM port\n");
    }
}

} // namespace korva
