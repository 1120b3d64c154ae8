#include "cores/korva/core_register_interlock.h"

#include "cores/korva/korva_debug_port.h"
#include "foundation/log/server_log.h"

namespace korva {

namespace {

constexpr std::uint32_t interlock_wait = 4;
constexpr std::uint32_t direct_mode = 5;

} // namespace

core_register_interlock::core_register_interlock(korva_debug_port& port,
                                                 std::uint32_t request_address)
    : port_(port), address_(request_address) {}

void core_register_interlock::log_failure(const char* source, const char* text) const {
    log_message(port_.log_soc(), port_.log_core(), server_log_level::error, source, "%s", text);
}

bool core_register_interlock::claim(std::uint16_t thread, std::uint32_t specifier) {
    port_timer timer(port_.clock());
    timer.start(claim_ms);
    for (;;) {
        if (port_.request_LOCK2(thread, interlock_wait)) {
            std::uint32_t value = 0;
            bool taken = false;
            if (port_.read_register(address_, value, direct_mode, thread) && value == free_value) {
                taken = port_.write_register(address_, specifier, direct_mode, thread);
            }
            port_.unrequest_LOCK2(thread);
            if (taken) {
                return true;
            }
        }
        if (timer.expired()) {
            log_failure("claim", "Failed to claim TXUXXRXRC port.\n");
            return false;
        }
        port_.sleep_ms(retry_ms);
    }
}

bool core_register_interlock::release(std::uint16_t thread) {
    if (port_.write_register(address_, release_value, direct_mode, thread)) {
        return true;
    }
    log_failure("release", "Failed to release TXUXXRXRC port.\n");
    return false;
}

bool core_register_interlock::initialise() {
    port_timer timer(port_.clock());
    timer.start(initialise_ms);
    for (;;) {
        port_.select_thread(0);
        if (port_.request_LOCK2(0, interlock_wait)) {
            const bool done = port_.write_register(address_, release_value, direct_mode, 0);
            port_.unrequest_LOCK2(0);
            if (done) {
                return true;
            }
        }
        if (timer.expired()) {
            log_failure("initialise", "Failed to initialise TXUXXRXRC port.\n");
            return false;
        }
        port_.sleep_ms(retry_ms);
    }
}

} // namespace korva
