#include "cores/access/mdh_apb_accessor.h"

#include "cores/access/target_comms.h"
#include "cores/framework/log_numbers.h"
#include "cores/framework/timeouts.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/os/elapsed_timer.h"
#include "foundation/text/strings.h"
#include "jtag/tap/tap.h"
#include "probe_server/probe/settings_record.h"

#include <algorithm>
#include <array>
#include <optional>

namespace apb_utils {

namespace {

const std::array<const char*, 3> fault_texts = {
    "no error",
    "Device powered down or unavailable",
    "APB cycle aborted due to bus reset or probe abort",
};
const char* const reserved_fault_text = "reserved";

const char* const fault_format = "[APB dev %u] APB Fault %u - %s";
const char* const fault_retry_format = "[APB dev %u] APB Fault %u - %s - Retrying\n";
const char* const timeout_format = "[APB dev %u] Timeout waiting for valid =1";
const char* const timeout_abort_format =
    "[APB dev %u] Timeout waiting for valid =1 - Retrying with abort first\n";
const char* const dxdata_timeout_format = "[APB dev %u] Timeout waiting for DXDATA.valid =1";
const char* const previous_incomplete_text =
    " Previous APB accesses wasn't completed successfully\n";
const char* const delay_grown_format = " Incrementing valid delay to %d\n";
const char* const many_failures_format =
    "[APB dev %u] %u valid failures consider reducing JTAG Clock\n";
const char* const valid_retries_format =
    "[APB dev %u] %d valid retries consider lowering JTAG clock";
const char* const select_format = "Setting APB device number to %u\n";

// Identification registers of an APB slot.
constexpr std::uint32_t component_class_offset = 0xFF4;
constexpr std::uint32_t mips_kind_offset = 0xFC8;
constexpr std::uint32_t prid_offset_0 = 0xFE0;
constexpr std::uint32_t prid_offset_2 = 0xFE8;
constexpr std::uint32_t prid_offset_3 = 0xFEC;
constexpr std::uint32_t class_rom_table = 1;
constexpr std::uint32_t class_debug_component = 9;
constexpr std::uint32_t class_mips = 14;
constexpr std::int32_t kind_rom_table = -2;
constexpr std::int32_t kind_debug_component = -1;
constexpr std::int32_t kind_mips_core = 4;

// The limits of the polling loops: a limit of n milliseconds expires once n milliseconds have
// passed. (The shared timer's own expiry already counts the last millisecond as gone, which
// would leave a one-millisecond limit no time at all.)
class poll_limit {
public:
    poll_limit(access_clock& clock, std::uint64_t milliseconds)
        : clock_(&clock), milliseconds_(milliseconds) {
        restart();
    }
    // True once a whole poll has run after the time ran out: a host that was not scheduled
    // while the time passed still gets one look at the hardware before failing it.
    bool expired() const {
        const bool out = remaining_us(timer_, clock_->now_us()) == 0;
        const bool looked_after = out && out_before_;
        out_before_ = out;
        return looked_after;
    }
    void restart() {
        start_timeout(timer_, milliseconds_, clock_->now_us());
        out_before_ = false;
    }

private:
    access_clock* clock_;
    std::uint64_t milliseconds_;
    elapsed_timer timer_;
    mutable bool out_before_ = false;
};

bool is_valid(std::uint64_t response) {
    return (response & apb_access::valid) != 0;
}

bool is_ok(std::uint64_t response) {
    return (response & apb_access::ok) != 0;
}

void apb_log(int level, const char* source, const std::string& text) {
    log_message(no_unit, no_unit, level, source, "%s", text.c_str());
}

} // namespace

namespace apb_access {
const char* fault_text(std::uint32_t code) noexcept {
    return code < fault_texts.size() ? fault_texts[code] : reserved_fault_text;
}
} // namespace apb_access

apb_accessor::~apb_accessor() = default;

bool apb_accessor::has_fpga_engine() {
    return false;
}

void apb_accessor::access_list(std::vector<apb_list_access>& accesses) {
    for (apb_list_access& a : accesses) {
        if (a.read) {
            a.word = read32(a.offset);
        } else {
            write32(a.offset, a.word);
        }
    }
}

apb_device_identity identify_apb_device(apb_accessor& accessor) {
    apb_device_identity identity;
    const std::uint32_t component_class = (accessor.read32(component_class_offset) >> 4) & 0xFu;
    switch (component_class) {
    case class_rom_table:
        identity.kind = kind_rom_table;
        break;
    case class_debug_component:
        identity.kind = kind_debug_component;
        break;
    case class_mips:
        identity.kind = static_cast<std::int32_t>(accessor.read32(mips_kind_offset));
        if (identity.kind == kind_mips_core) {
            identity.prid = ((accessor.read32(prid_offset_0) << 8) & 0xFFFFu) |
                            (accessor.read32(prid_offset_2) & 0xF0u) |
                            ((accessor.read32(prid_offset_3) & 0xF0u) >> 4);
        }
        break;
    default:
        break;
    }
    return identity;
}

mdh_apb_accessor::mdh_apb_accessor(std::shared_ptr<tap> jtag, std::uint32_t chain_position,
                                   std::uint32_t device, const settings_record* settings,
                                   access_clock& clock)
    : device_(device), selected_device_(&jtag->shared_selection()), settings_(settings),
      tap_(std::move(jtag)), chain_position_(chain_position), clock_(&clock) {
    observer_id_ = tap_->add_reset_observer([this](int kind) { reset_cache(kind); });
}

mdh_apb_accessor::~mdh_apb_accessor() {
    tap_->remove_reset_observer(observer_id_);
}

std::uint32_t mdh_apb_accessor::apb_timeout_ms() const {
    return settings_ ? settings_->probe.apb_timeout : default_settings().probe.apb_timeout;
}

std::uint32_t mdh_apb_accessor::valid_retry_step_us() const {
    return settings_ ? settings_->probe.mdh_valid_retry_step
                     : default_settings().probe.mdh_valid_retry_step;
}

std::uint32_t mdh_apb_accessor::read32(std::uint32_t offset) {
    std::uint32_t word = 0;
    single_access(offset, word, true);
    return word;
}

void mdh_apb_accessor::write32(std::uint32_t offset, std::uint32_t value) {
    single_access(offset, value, false);
}

void mdh_apb_accessor::read_block(std::uint32_t offset, std::uint32_t count,
                                  std::uint32_t* buffer) {
    log_message(no_unit, no_unit, server_log_level::debug, "read_block", "\n");
    block_access(offset, count, buffer, true);
}

void mdh_apb_accessor::write_block(std::uint32_t offset, std::uint32_t count,
                                   const std::uint32_t* buffer) {
    log_message(no_unit, no_unit, server_log_level::debug, "write_block", "\n");
    // A write only reads the buffer.
    block_access(offset, count, const_cast<std::uint32_t*>(buffer), false);
}

bool mdh_apb_accessor::is_powered() {
    log_message(no_unit, no_unit, server_log_level::clam, "is_powered", "\n");
    if (!tap_->get_sideband(sideband::target_power)) {
        return false;
    }
    const std::uint32_t zeros = 0;
    std::uint32_t status = 0;
    tap_->ir_dr_scan(chain_position_, mdh_ir::power_status, 32, &zeros, &status);
    return ((status >> (device_ % 32)) & 1u) != 0;
}

void mdh_apb_accessor::assert_reset(std::uint32_t kind, bool assert) {
    log_message(no_unit, no_unit, server_log_level::debug, "assert_reset", "\n");
    comms_reset::apply(*tap_, kind, assert, no_unit, no_unit);
    reset_cache(0);
}

void mdh_apb_accessor::sideband(std::uint8_t line, std::uint8_t value) {
    tap_->set_sideband(line, value != 0);
}

void mdh_apb_accessor::reset_cache(int) {
    *selected_device_ = -1;
    valid_failures_ = 0;
    valid_delay_ = 0;
    selected_page_ = -1;
}

int mdh_apb_accessor::trace_action(int action, int value) {
    return tap_->trace_action(action, value);
}

int mdh_apb_accessor::trace_command(int command, std::uint32_t* value) {
    return tap_->trace_command(command, value);
}

integer_variant mdh_apb_accessor::trace_info(unsigned kind) {
    return tap_->trace_info(kind);
}

std::uint32_t mdh_apb_accessor::tap_count() {
    return static_cast<std::uint32_t>(tap_->ir_lengths().size());
}

bool mdh_apb_accessor::is_high_latency() {
    return tap_->high_latency();
}

bool mdh_apb_accessor::has_fpga_engine() {
    return tap_->fpga_accelerated();
}

void mdh_apb_accessor::set_device(std::uint32_t offset) {
    const std::int32_t page = static_cast<std::int32_t>(offset & apb_access::page_mask);
    if (*selected_device_ == static_cast<std::int32_t>(device_) && selected_page_ == page) {
        return;
    }
    log_message(no_unit, no_unit, server_log_level::clam, "set_device", select_format, device_);
    const std::uint32_t select = (device_ << 12) + static_cast<std::uint32_t>(page);
    tap_->ir_dr_scan(chain_position_, mdh_ir::select, 32, &select, nullptr);
    *selected_device_ = static_cast<std::int32_t>(device_);
    selected_page_ = page;
}

void mdh_apb_accessor::select_access_register() {
    const std::uint32_t instruction = mdh_ir::access;
    tap_->scan_sequence(chain_position_, scan_kind::ir_scan, mdh_ir::length, 1, &instruction,
                        nullptr, true);
}

std::uint64_t mdh_apb_accessor::scan_access(std::uint64_t request) {
    const std::uint32_t in[2] = {static_cast<std::uint32_t>(request),
                                 static_cast<std::uint32_t>(request >> 32)};
    std::uint32_t out[2] = {0, 0};
    tap_->scan_sequence(chain_position_, scan_kind::dr_scan, apb_access::bits, 1, in, out, true);
    return (static_cast<std::uint64_t>(out[1]) << 32 | out[0]) &
           ((std::uint64_t{1} << apb_access::bits) - 1);
}

std::uint64_t mdh_apb_accessor::ir_scan_access(std::uint64_t request) {
    const std::uint32_t in[2] = {static_cast<std::uint32_t>(request),
                                 static_cast<std::uint32_t>(request >> 32)};
    std::uint32_t out[2] = {0, 0};
    tap_->ir_dr_scan(chain_position_, mdh_ir::access, apb_access::bits, in, out);
    return (static_cast<std::uint64_t>(out[1]) << 32 | out[0]) &
           ((std::uint64_t{1} << apb_access::bits) - 1);
}

std::uint64_t mdh_apb_accessor::ir_scan_access_and_poll(std::uint64_t request,
                                                        std::uint64_t& poll_response) {
    const std::uint32_t instruction = mdh_ir::access;
    const std::uint64_t poll = request & ~apb_access::start;
    const std::uint32_t in[2][2] = {
        {static_cast<std::uint32_t>(request), static_cast<std::uint32_t>(request >> 32)},
        {static_cast<std::uint32_t>(poll), static_cast<std::uint32_t>(poll >> 32)}};
    std::uint32_t out[2][2] = {{0, 0}, {0, 0}};
    tap_->scan_list(chain_position_, {{scan_kind::ir_scan, mdh_ir::length, &instruction, nullptr},
                                      {scan_kind::dr_scan, apb_access::bits, in[0], out[0]},
                                      {scan_kind::dr_scan, apb_access::bits, in[1], out[1]}});
    const auto response_of = [](const std::uint32_t* words) {
        return (static_cast<std::uint64_t>(words[1]) << 32 | words[0]) &
               ((std::uint64_t{1} << apb_access::bits) - 1);
    };
    poll_response = response_of(out[1]);
    return response_of(out[0]);
}

void mdh_apb_accessor::count_valid_failure(const char* source) {
    ++valid_failures_;
    if (valid_failures_ % 10 == 0) {
        const std::uint32_t grown = valid_delay_ + valid_retry_step_us();
        if (static_cast<std::uint64_t>(grown) <
            static_cast<std::uint64_t>(apb_timeout_ms()) * 1000u) {
            valid_delay_ = grown;
            log_message(no_unit, no_unit, server_log_level::info, source, delay_grown_format,
                        static_cast<int>(grown));
        }
    }
    if (valid_failures_ % 1000 == 0) {
        log_message(no_unit, no_unit, server_log_level::warning, source, many_failures_format,
                    device_, valid_failures_);
    }
}

void mdh_apb_accessor::raise_fault(const char* source, std::uint32_t code) {
    const std::string text =
        zel::format_text(fault_format, device_, code, apb_access::fault_text(code));
    apb_log(server_log_level::error, source, text + "\n");
    exceptions::raise_category_error(exceptions::code::command_fatal, text);
}

void mdh_apb_accessor::raise_timeout(const char* source, bool dxdata) {
    const std::string text =
        zel::format_text(dxdata ? dxdata_timeout_format : timeout_format, device_);
    apb_log(server_log_level::error, source, text + "\n");
    exceptions::raise_category_error(exceptions::code::command_fatal, text);
}

void mdh_apb_accessor::single_access(std::uint32_t offset, std::uint32_t& word, bool read) {
    bool fault_retry = true;
    bool abort_retry = true;
    for (;;) {
        set_device(offset);
        std::uint64_t request =
            read ? apb_access::read_request(offset) : apb_access::write_request(offset, word);
        // Without a wait before the polls, the first one goes out with the request: an access
        // that completes within a scan costs one wait for the link. (After a fault it only
        // collects a status.)
        std::optional<std::uint64_t> first_poll;
        std::uint64_t response = 0;
        if (valid_delay_ == 0) {
            first_poll = 0;
            response = ir_scan_access_and_poll(request, *first_poll);
        } else {
            response = ir_scan_access(request);
        }
        bool retry = false;
        if (is_ok(response)) {
            if (!is_valid(response)) {
                log_message(no_unit, no_unit, server_log_level::warning, "single_access", "%s",
                            previous_incomplete_text);
            }
            request &= ~apb_access::start;
            const poll_limit limit(*clock_, apb_timeout_ms());
            for (;;) {
                if (first_poll) {
                    response = *first_poll;
                    first_poll.reset();
                } else if (limit.expired()) {
                    valid_failures_ = 0;
                    valid_delay_ = 0;
                    if (!abort_retry) {
                        raise_timeout("single_access", false);
                    }
                    log_message(no_unit, no_unit, server_log_level::warning, "single_access",
                                timeout_abort_format, device_);
                    abort_retry = false;
                    const std::uint32_t abort = 1;
                    tap_->ir_dr_scan(chain_position_, mdh_ir::abort, 32, &abort, nullptr);
                    retry = true;
                    break;
                } else {
                    clock_->sleep_us(valid_delay_);
                    response = scan_access(request);
                }
                if (!is_ok(response)) {
                    break;
                }
                if (is_valid(response)) {
                    word = apb_access::response_data(response);
                    return;
                }
                count_valid_failure("single_access");
            }
        }
        if (retry) {
            continue;
        }
        // The response carries a fault.
        const std::uint32_t code = apb_access::fault_code(response);
        if (!fault_retry) {
            raise_fault("single_access", code);
        }
        log_message(no_unit, no_unit, server_log_level::warning, "single_access",
                    fault_retry_format, device_, code, apb_access::fault_text(code));
        fault_retry = false;
        reset_cache(0);
    }
}

void mdh_apb_accessor::block_access(std::uint32_t offset, std::uint32_t count,
                                    std::uint32_t* buffer, bool read) {
    // Nothing to move: a write would have no first word to send and a read nowhere to put the
    // data of the access it started.
    if (count == 0) {
        return;
    }
    set_device(offset);
    std::uint64_t request =
        read ? apb_access::read_request(offset) : apb_access::write_request(offset, buffer[0]);
    std::uint64_t response = ir_scan_access(request);
    poll_limit limit(*clock_, count);
    std::uint32_t remaining = count;
    std::uint32_t next = 0; // the next word of the buffer to fill or send
    bool skip = read;
    bool fault_retry = true;
    // Responses lag one access behind the requests. Once a response has reported an access of
    // this block, a fault names an access that rescanning the current request cannot redo: the
    // word would be lost (write) or the data shifted (read), so the block fails instead.
    bool block_reported = false;
    while (remaining > 0 || !(is_valid(response) && is_ok(response))) {
        bool check_time = true;
        if (!is_ok(response)) {
            const std::uint32_t code = apb_access::fault_code(response);
            if (!fault_retry || block_reported) {
                raise_fault("block_access", code);
            }
            log_message(no_unit, no_unit, server_log_level::warning, "block_access",
                        fault_retry_format, device_, code, apb_access::fault_text(code));
            fault_retry = false;
            check_time = false;
        } else if (!is_valid(response)) {
            if (skip) {
                log_message(no_unit, no_unit, server_log_level::warning, "block_access", "%s",
                            previous_incomplete_text);
            }
            count_valid_failure("block_access");
        } else if (skip) {
            // The status of an access before this block.
            skip = false;
            block_reported = true;
            if (remaining == 1) {
                request &= ~apb_access::start;
            }
        } else if (read) {
            buffer[next++] = apb_access::response_data(response);
            --remaining;
            if (remaining == 1) {
                request &= ~apb_access::start;
            }
            if (remaining == 0) {
                return;
            }
        } else {
            block_reported = true;
            --remaining;
            ++next;
            if (remaining == 0) {
                // The next scan only collects the completion of the last write.
                request &= ~apb_access::start;
            } else {
                request = apb_access::write_request(offset, buffer[next]);
            }
        }
        // The limit bounds the wait for a valid response, not the whole transfer: on a slow
        // link a block that answers every scan must not fail for the time its scans take.
        if (is_valid(response) && is_ok(response)) {
            limit.restart();
        } else if (check_time && limit.expired()) {
            raise_timeout("block_access", false);
        }
        clock_->sleep_us(valid_delay_);
        response = scan_access(request);
    }
}

void mdh_apb_accessor::access_list(std::vector<apb_list_access>& accesses) {
    const std::size_t n = accesses.size();
    const bool one_page =
        std::all_of(accesses.begin(), accesses.end(), [&](const apb_list_access& a) {
            return (a.offset & apb_access::page_mask) ==
                   (accesses.front().offset & apb_access::page_mask);
        });
    if (n < 2 || !one_page || valid_delay_ != 0) {
        apb_accessor::access_list(accesses);
        return;
    }
    set_device(accesses.front().offset);
    // The requests, then a poll that collects the last of them.
    std::vector<std::array<std::uint32_t, 2>> in(n + 1);
    std::vector<std::array<std::uint32_t, 2>> out(n + 1, {0, 0});
    for (std::size_t j = 0; j <= n; ++j) {
        const apb_list_access& a = accesses[std::min(j, n - 1)];
        std::uint64_t request = a.read ? apb_access::read_request(a.offset)
                                       : apb_access::write_request(a.offset, a.word);
        if (j == n) {
            request &= ~apb_access::start;
        }
        in[j] = {static_cast<std::uint32_t>(request), static_cast<std::uint32_t>(request >> 32)};
    }
    const std::uint32_t instruction = mdh_ir::access;
    std::vector<list_scan> scans{{scan_kind::ir_scan, mdh_ir::length, &instruction, nullptr}};
    for (std::size_t j = 0; j <= n; ++j) {
        scans.push_back({scan_kind::dr_scan, apb_access::bits, in[j].data(), out[j].data()});
    }
    tap_->scan_list(chain_position_, scans);
    // Each capture reports the access started last: valid, it is done (a read's data with it)
    // and the scan's own request starts; valid clear, it still runs and the request is dropped;
    // a fault ends it undone. The capture of the first request reports the access before the
    // list, which single_access saw through.
    std::vector<bool> done(n, false);
    // The list's access started last; n: none of them.
    std::size_t running = n;
    for (std::size_t j = 0; j <= n; ++j) {
        const std::uint64_t response = (static_cast<std::uint64_t>(out[j][1]) << 32 | out[j][0]) &
                                       ((std::uint64_t{1} << apb_access::bits) - 1);
        if (is_ok(response) && !is_valid(response)) {
            count_valid_failure("access_list");
            continue;
        }
        if (running < n && is_ok(response)) {
            done[running] = true;
            if (accesses[running].read) {
                accesses[running].word = apb_access::response_data(response);
            }
        }
        running = j;
    }
    if (running < n && !done[running]) {
        // The last one started still runs: it is polled for as single_access would.
        std::uint32_t retries = 0;
        const std::uint32_t data = apb_access_helper(
            static_cast<std::uint64_t>(in[n][1]) << 32 | in[n][0], apb_timeout_ms(), retries);
        done[running] = true;
        if (accesses[running].read) {
            accesses[running].word = data;
        }
    }
    const bool again = !done.front();
    for (std::size_t j = 0; j < n; ++j) {
        if (again || !done[j]) {
            single_access(accesses[j].offset, accesses[j].word, accesses[j].read);
        }
    }
}

std::uint32_t mdh_apb_accessor::apb_access_helper(std::uint64_t request, std::uint32_t timeout_ms,
                                                  std::uint32_t& retries) {
    retries = 0;
    const poll_limit limit(*clock_, timeout_ms);
    for (;;) {
        clock_->sleep_us(valid_delay_);
        const std::uint64_t response = scan_access(request);
        if (!is_ok(response)) {
            raise_fault("apb_access_helper", apb_access::fault_code(response));
        }
        if (is_valid(response)) {
            return apb_access::response_data(response);
        }
        ++retries;
        if (limit.expired()) {
            raise_timeout("apb_access_helper", false);
        }
    }
}

void mdh_apb_accessor::dbu_read_block64(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                        std::uint64_t* buffer, std::uint32_t count) {
    log_message(no_unit, no_unit, server_log_level::debug, "dbu_read_block64", "\n");
    constexpr std::uint32_t helper_timeout_ms = 1;
    const std::uint64_t read_a = apb_access::read_request(a);
    const std::uint64_t read_b = apb_access::read_request(b);
    const std::uint64_t read_c = apb_access::read_request(c);
    const std::uint64_t write_a_one = apb_access::write_request(a, 1);
    ir_scan_access(read_a);
    const poll_limit limit(*clock_, count);
    std::uint32_t total_retries = 0;
    std::uint32_t remaining = count;
    std::uint32_t next = 0;
    // One access through the helper, rescanned once when it needed retries.
    const auto exchange = [&](std::uint64_t request) {
        std::uint32_t retries = 0;
        const std::uint32_t data = apb_access_helper(request, helper_timeout_ms, retries);
        if (retries > 0) {
            scan_access(request);
        }
        total_retries += retries;
        return data;
    };
    while (remaining > 0) {
        // By the pipelining each answer is the register read one access earlier: r1 is a (from
        // the previous round), r2 is c and r3 is b.
        const std::uint32_t r1 = exchange(read_c);
        const std::uint32_t r2 = exchange(read_b);
        const std::uint32_t r3 = exchange(write_a_one);
        exchange(read_a);
        if ((r1 & 1u) != 0) {
            buffer[next++] = (static_cast<std::uint64_t>(r1) >> 2) |
                             (static_cast<std::uint64_t>(r3) << 30) |
                             (static_cast<std::uint64_t>(r2 & 3u) << 62);
            --remaining;
        }
        if (limit.expired()) {
            if (remaining == 0) {
                break;
            }
            raise_timeout("dbu_read_block64", true);
        }
    }
    if (total_retries > 0) {
        log_message(no_unit, no_unit, server_log_level::warning, "dbu_read_block64",
                    valid_retries_format, device_, static_cast<int>(total_retries));
    }
}

void mdh_apb_accessor::dbu_write_block64(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                         const std::uint64_t* buffer, std::uint32_t count) {
    log_message(no_unit, no_unit, server_log_level::debug, "dbu_write_block64", "\n");
    constexpr std::uint32_t helper_timeout_ms = 1;
    constexpr std::uint64_t word_timeout_ms = 2;
    select_access_register();
    std::uint32_t total_retries = 0;
    const auto exchange = [&](std::uint64_t request) {
        std::uint32_t retries = 0;
        const std::uint32_t data = apb_access_helper(request, helper_timeout_ms, retries);
        total_retries += retries;
        return data;
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t w = buffer[i];
        const poll_limit limit(*clock_, word_timeout_ms);
        std::uint32_t a_value = 0;
        do {
            if (limit.expired()) {
                raise_timeout("dbu_write_block64", true);
            }
            exchange(apb_access::read_request(a));
            // Answers the value of a, read by the access before.
            a_value = exchange(apb_access::write_request(c, static_cast<std::uint32_t>(w >> 62)));
        } while ((a_value & 1u) == 0);
        exchange(apb_access::write_request(b, static_cast<std::uint32_t>(w >> 30)));
        exchange(
            apb_access::write_request(a, (static_cast<std::uint32_t>(w & 0x3FFFFFFFu) << 2) | 1u));
    }
    if (total_retries > 0) {
        log_message(no_unit, no_unit, server_log_level::warning, "dbu_write_block64",
                    valid_retries_format, device_, static_cast<int>(total_retries));
    }
}

} // namespace apb_utils
