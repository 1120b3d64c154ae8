// A stand-in for the XQtiny C library over the JTAG chain model (see xqtiny_api.h). One
// process-wide mutex serialises every call.

#include "testing/fake_xqtiny/xqtiny_api.h"

#include "testing/fake_libusb/fake_bus.h"
#include "testing/jtag_chain/chain_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#define FAKE_XQTINY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using xq_testing::bit_vector;
using xq_testing::chain_line;
using xq_testing::chain_model;
using xq_testing::tap_state;

constexpr const char* default_chain = "5:0x1234567f,4:none,7:0x0bad1001";
constexpr double base_khz = 50000.0;
constexpr double start_khz = 10000.0;

// Error codes of the stand-in.
enum error_code {
    no_error = 0,
    call_failed = 1,
    invalid_handle = 2,
    not_connected = 3,
    bad_argument = 4,
};

// A failed call: the code and text recorded on the handle.
struct call_error {
    error_code code;
    std::string text;
};

struct probe_handle {
    std::unique_ptr<chain_model> chain;
    double khz = start_khz;
    int error = no_error;
    std::string error_text;
    std::string scan_result;
};

std::mutex lock_all;

struct registry {
    std::map<int, probe_handle> handles;
    int next_handle = 1;
    // The outcome of the last call made with a handle that does not exist.
    int stray_error = no_error;
    std::string stray_text;
};

registry& state() {
    static registry* all = new registry; // lives to the end of the process
    return *all;
}

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string environment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

// Runs one entry point: finds the handle, applies the injected fault, records the outcome.
template <typename Action>
bool run_call(const char* entry_point, int handle, Action action) {
    registry& all = state();
    auto found = all.handles.find(handle);
    if (found == all.handles.end()) {
        all.stray_error = invalid_handle;
        all.stray_text = std::string(entry_point) + ": invalid handle " + std::to_string(handle);
        return false;
    }
    probe_handle& probe = found->second;
    try {
        if (environment("FAKE_XQTINY_FAIL", "") == entry_point)
            throw call_error{call_failed, std::string(entry_point) + " failed (injected fault)"};
        action(probe);
        probe.error = no_error;
        probe.error_text.clear();
        return true;
    } catch (const call_error& e) {
        probe.error = e.code;
        probe.error_text = e.text;
    } catch (const std::exception& e) {
        probe.error = call_failed;
        probe.error_text = std::string(entry_point) + ": " + e.what();
    }
    return false;
}

chain_model& connected(probe_handle& probe) {
    if (!probe.chain)
        throw call_error{not_connected, "No probe connected"};
    return *probe.chain;
}

std::string require_text(const char* text, const char* what) {
    if (text == nullptr)
        throw call_error{bad_argument, std::string("Missing ") + what};
    return text;
}

// "0101" (most significant first) as bits, bit 0 first.
bit_vector bits_of(const std::string& text) {
    bit_vector bits(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[text.size() - 1 - i];
        if (c != '0' && c != '1')
            throw call_error{bad_argument, std::string("Invalid character '") + c +
                                               "' in scan string \"" + text + "\""};
        bits[i] = c == '1';
    }
    return bits;
}

std::string text_of(const bit_vector& bits) {
    std::string text(bits.size(), '0');
    for (std::size_t i = 0; i < bits.size(); ++i)
        text[bits.size() - 1 - i] = bits[i] ? '1' : '0';
    return text;
}

// A side-band setting: its line and the level that asserts it.
struct setting_line {
    chain_line line;
    bool asserted_level;
};

setting_line setting_by_name(const char* name) {
    const std::string key = lower(require_text(name, "setting name"));
    if (key == "assert nhardreset")
        return {chain_line::hard_reset, false};
    if (key == "assert ntrst")
        return {chain_line::trst, false};
    if (key == "assert dint")
        return {chain_line::debug_interrupt, true};
    throw call_error{bad_argument, "Unknown setting \"" + std::string(name) + "\""};
}

void tms_reset(chain_model& chain) {
    chain.reset_by_tms();
    chain.go_to(tap_state::run_test_idle);
}

void trst_pulse(chain_model& chain) {
    chain.set_line(chain_line::trst, false);
    chain.set_line(chain_line::trst, true);
}

chain_model* chain_of(int handle) {
    auto found = state().handles.find(handle);
    if (found == state().handles.end())
        return nullptr;
    return found->second.chain.get();
}

} // namespace

FAKE_XQTINY_EXPORT int XQtiny_Create(void) {
    std::lock_guard<std::mutex> held(lock_all);
    registry& all = state();
    int handle = all.next_handle++;
    all.handles[handle];
    return handle;
}

FAKE_XQTINY_EXPORT int XQtiny_ConnectProbe(int handle, const char* probe_name, int) {
    std::lock_guard<std::mutex> held(lock_all);
    bool ok = run_call("XQtiny_ConnectProbe", handle, [&](probe_handle& probe) {
        const std::string name = require_text(probe_name, "probe name");
        if (name.empty())
            throw call_error{bad_argument, "Empty probe name"};
        if (const char* allowed = std::getenv("FAKE_XQTINY_PROBES")) {
            const std::string list = std::string(",") + allowed + ",";
            if (list.find("," + name + ",") == std::string::npos)
                throw call_error{call_failed, "Cannot connect to probe " + name};
        }
        const std::string chain_text = environment("FAKE_XQTINY_CHAIN", default_chain);
        try {
            probe.chain =
                chain_model::from_configs(xq_testing::parse_chain_description(chain_text));
        } catch (const xq_testing::bus_config_error& e) {
            throw call_error{bad_argument, "FAKE_XQTINY_CHAIN=\"" + chain_text + "\": " + e.what()};
        }
    });
    return ok ? 0 : -1;
}

FAKE_XQTINY_EXPORT int XQtiny_GetLastError(int handle) {
    std::lock_guard<std::mutex> held(lock_all);
    auto found = state().handles.find(handle);
    return found == state().handles.end() ? state().stray_error : found->second.error;
}

FAKE_XQTINY_EXPORT const char* XQtiny_GetLastErrorString(int handle) {
    std::lock_guard<std::mutex> held(lock_all);
    registry& all = state();
    auto found = all.handles.find(handle);
    if (found == all.handles.end())
        return all.stray_error == no_error ? nullptr : all.stray_text.c_str();
    return found->second.error == no_error ? nullptr : found->second.error_text.c_str();
}

FAKE_XQTINY_EXPORT int XQtiny_Reset(int handle) {
    std::lock_guard<std::mutex> held(lock_all);
    return run_call("XQtiny_Reset", handle, [](probe_handle& p) { tms_reset(connected(p)); }) ? 0
                                                                                              : -1;
}

FAKE_XQTINY_EXPORT int XQtiny_TapReset(int handle) {
    std::lock_guard<std::mutex> held(lock_all);
    return run_call("XQtiny_TapReset", handle, [](probe_handle& p) { tms_reset(connected(p)); })
               ? 0
               : -1;
}

FAKE_XQTINY_EXPORT int XQtiny_Reset2(int handle, const char* reset_type) {
    std::lock_guard<std::mutex> held(lock_all);
    bool ok = run_call("XQtiny_Reset2", handle, [&](probe_handle& probe) {
        chain_model& chain = connected(probe);
        const std::string type = require_text(reset_type, "reset type");
        if (type == "tap_async") {
            trst_pulse(chain);
        } else if (type == "tap_sync") {
            tms_reset(chain);
        } else if (type == "tap_both") {
            trst_pulse(chain);
            tms_reset(chain);
        } else {
            throw call_error{bad_argument, "Unknown reset type \"" + type + "\""};
        }
    });
    return ok ? 0 : -1;
}

FAKE_XQTINY_EXPORT int XQtiny_Delete(int handle) {
    std::lock_guard<std::mutex> held(lock_all);
    registry& all = state();
    if (all.handles.erase(handle) == 0) {
        all.stray_error = invalid_handle;
        all.stray_text = "XQtiny_Delete: invalid handle " + std::to_string(handle);
        return -1;
    }
    return 0;
}

FAKE_XQTINY_EXPORT int XQtiny_XQReset(int handle) {
    std::lock_guard<std::mutex> held(lock_all);
    bool ok = run_call("XQtiny_XQReset", handle, [](probe_handle& probe) {
        chain_model& chain = connected(probe);
        chain.set_line(chain_line::hard_reset, true);
        chain.set_line(chain_line::trst, true);
        chain.set_line(chain_line::debug_interrupt, false);
        tms_reset(chain);
    });
    return ok ? 0 : -1;
}

FAKE_XQTINY_EXPORT int XQtiny_SetJTAGClock(int handle, double khz, double* actual_khz) {
    std::lock_guard<std::mutex> held(lock_all);
    bool ok = run_call("XQtiny_SetJTAGClock", handle, [&](probe_handle& probe) {
        connected(probe);
        if (!(khz > 0.0) || !std::isfinite(khz))
            throw call_error{bad_argument, "Invalid JTAG clock " + std::to_string(khz) + " kHz"};
        double divisor = std::max(1.0, std::ceil(base_khz / khz));
        probe.khz = base_khz / divisor;
        if (actual_khz)
            *actual_khz = probe.khz;
    });
    return ok ? 0 : -1;
}

FAKE_XQTINY_EXPORT int XQtiny_GetJTAGClock(int handle, double* khz) {
    std::lock_guard<std::mutex> held(lock_all);
    bool ok = run_call("XQtiny_GetJTAGClock", handle, [&](probe_handle& probe) {
        connected(probe);
        if (khz == nullptr)
            throw call_error{bad_argument, "Missing clock result"};
        *khz = probe.khz;
    });
    return ok ? 0 : -1;
}

FAKE_XQTINY_EXPORT const char* XQtiny_Scan(int handle, const char* ir, const char* dr) {
    std::lock_guard<std::mutex> held(lock_all);
    probe_handle* result_owner = nullptr;
    bool ok = run_call("XQtiny_Scan", handle, [&](probe_handle& probe) {
        chain_model& chain = connected(probe);
        result_owner = &probe;
        const bit_vector ir_bits = bits_of(ir ? ir : "");
        const bit_vector dr_bits = bits_of(dr ? dr : "");
        auto held_chain = chain.lock();
        std::string result;
        if (!ir_bits.empty())
            result = text_of(chain.shift_ir(ir_bits));
        if (!dr_bits.empty())
            result = text_of(chain.shift_dr(dr_bits));
        probe.scan_result = result;
    });
    if (!ok || result_owner == nullptr)
        return "";
    return result_owner->scan_result.c_str();
}

FAKE_XQTINY_EXPORT int XQtiny_ReadXQSetting(int handle, const char* name, int32_t* value) {
    std::lock_guard<std::mutex> held(lock_all);
    bool ok = run_call("XQtiny_ReadXQSetting", handle, [&](probe_handle& probe) {
        chain_model& chain = connected(probe);
        setting_line setting = setting_by_name(name);
        if (value == nullptr)
            throw call_error{bad_argument, "Missing setting result"};
        *value = chain.line(setting.line) == setting.asserted_level ? 1 : 0;
    });
    return ok ? 0 : -1;
}

FAKE_XQTINY_EXPORT int XQtiny_WriteXQSetting(int handle, const char* name, int level) {
    std::lock_guard<std::mutex> held(lock_all);
    bool ok = run_call("XQtiny_WriteXQSetting", handle, [&](probe_handle& probe) {
        chain_model& chain = connected(probe);
        setting_line setting = setting_by_name(name);
        chain.set_line(setting.line, level != 0 ? setting.asserted_level : !setting.asserted_level);
    });
    return ok ? 0 : -1;
}

FAKE_XQTINY_EXPORT int fake_xqtiny_get_counts(int handle, fake_xqtiny_counts* out) {
    std::lock_guard<std::mutex> held(lock_all);
    chain_model* chain = chain_of(handle);
    if (chain == nullptr || out == nullptr)
        return -1;
    auto statistics = chain->statistics();
    out->clocks = statistics.clocks;
    out->trst_pulses = chain->falling_edges(chain_line::trst);
    out->ir_scans = statistics.ir_scans;
    out->dr_scans = statistics.dr_scans;
    return 0;
}

FAKE_XQTINY_EXPORT int fake_xqtiny_get_line(int handle, const char* name) {
    std::lock_guard<std::mutex> held(lock_all);
    chain_model* chain = chain_of(handle);
    chain_line line;
    if (chain == nullptr || !xq_testing::chain_line_by_name(name, &line))
        return -1;
    return chain->line(line) ? 1 : 0;
}

FAKE_XQTINY_EXPORT const char* fake_xqtiny_tap_state(int handle) {
    std::lock_guard<std::mutex> held(lock_all);
    chain_model* chain = chain_of(handle);
    return chain ? xq_testing::state_name(chain->state()) : nullptr;
}
