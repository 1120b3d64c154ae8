// A stand-in for the XQtiny C library over the JTAG chain model (see xqtiny_api.h). One
// process-wide mutex serialises every call.

#include "testing/fake_xqtiny/xqtiny_api.h"

#include "testing/fake_xqtiny/fake_xqtiny_memories.h"

#include "testing/fake_libusb/fake_bus.h"
#include "testing/jtag_chain/chain_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#define FAKE_XQTINY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using xq_testing::bit_vector;
using xq_testing::chain_line;
using xq_testing::chain_model;
using xq_testing::tap_state;

constexpr const char* default_chain = "5:0x1234567f,4:none,7:0x0bad1001";
constexpr double base_khz = 50000.0;
constexpr double start_khz = 10000.0;

constexpr const char* default_socs = "korva:2,quv:1;device";
constexpr std::uint32_t korva_family = 3;
constexpr std::uint32_t quv_family = 4;
constexpr std::uint32_t device_family = 255;
constexpr std::uint32_t default_jtag_id = 0x0000100f;
constexpr std::uint64_t korva_txenable_address = 0x04800000;
constexpr std::uint64_t korva_identification_address = 0x04830000;
constexpr std::uint32_t default_korva_identification = 0x02010000;
constexpr std::uint64_t korva_core_id_address = 0x04831000;
// The stop status word: a write clears the bits it sets.
constexpr std::uint64_t korva_hwstat_address = 0x04820000;
// The register-transfer port of Korva cores and of Pyrn 2 cores: a request word written to the
// request register is served at once, its data moving through the data register, and the
// request register then reads with the ready bit set. Requests name registers by unit, number
// and thread (bits 0-3, 4-9, 12-13; bit 16 reads, bit 17 selects the DSP units).
constexpr std::uint64_t korva_txuxx_data_address = 0x0480FFF0;
constexpr std::uint64_t korva_txuxx_request_address = 0x0480FFF8;
constexpr std::uint64_t pyrn_txuxx_data_address = 0x048000F8;
constexpr std::uint64_t pyrn_txuxx_request_address = 0x048000FC;
constexpr std::uint32_t txuxx_read_bit = 0x10000;
constexpr std::uint32_t txuxx_ready_bit = 0x80000000;
constexpr std::uint32_t txuxx_register_bits = 0x203FF;
constexpr std::uint32_t txuxx_thread_shift = 12;
constexpr std::uint32_t quv_identification_register = 147;
constexpr std::uint32_t default_device_words = 64;
constexpr std::uint64_t default_device_base = 0x10000000;
constexpr std::int32_t word_size = 4;
constexpr std::int32_t first_device = 0x100;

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

// One hardware thread: its memory (bytes) and its register file.
struct thread_model {
    std::map<std::uint64_t, std::uint8_t> bytes;
    std::map<std::uint32_t, std::uint32_t> registers;
    // The registers behind the register-transfer port, by unit and number.
    std::map<std::uint32_t, std::uint32_t> port_registers;
};

struct core_model {
    std::uint32_t family = korva_family;
    std::uint32_t jtag_id = default_jtag_id;
    // A device's window of words; only a device has one.
    std::uint64_t window_base = 0;
    std::uint64_t window_words = 0;
    std::vector<thread_model> threads;
    int hard_resets = 0;

    bool sparse() const { return family == device_family; }
};

using soc_model = std::vector<core_model>;

struct probe_handle {
    std::unique_ptr<chain_model> chain;
    std::vector<soc_model> socs;
    bool has_current_core = false;
    std::size_t current_soc = 0;
    std::size_t current_core = 0;
    // The device handle of each SoC, core and thread selected so far.
    std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::int32_t> devices;
    double khz = start_khz;
    int error = no_error;
    std::string error_text;
    std::string scan_result;
};

std::mutex lock_all;

// What a device handle names.
struct device_ref {
    int handle;
    std::size_t soc;
    std::size_t core;
    std::size_t thread;
};

struct registry {
    std::map<int, probe_handle> handles;
    int next_handle = 1;
    std::map<std::int32_t, device_ref> devices;
    double last_clock_request = -1;
    std::int32_t next_device = first_device;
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

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    if (!text.empty() && text.back() == separator)
        parts.push_back(std::string());
    return parts;
}

std::uint64_t number_of(const std::string& text, const std::string& item) {
    try {
        std::size_t used = 0;
        const unsigned long long value = std::stoull(text, &used, 0);
        if (used == text.size())
            return value;
    } catch (const std::exception&) {
    }
    throw call_error{bad_argument, "Invalid number \"" + text + "\" in core \"" + item + "\""};
}

core_model core_of(const std::string& item) {
    const std::vector<std::string> fields = split(item, ':');
    core_model core;
    const std::string& kind = fields[0];
    if (kind == "korva") {
        core.family = korva_family;
    } else if (kind == "quv") {
        core.family = quv_family;
    } else if (kind == "device") {
        core.family = device_family;
    } else {
        core.family = static_cast<std::uint32_t>(number_of(kind, item));
    }
    auto field = [&](std::size_t i, std::uint64_t fallback) {
        return i < fields.size() && !fields[i].empty() ? number_of(fields[i], item) : fallback;
    };
    const std::uint64_t threads = field(1, 1);
    if (threads == 0 || threads > 64)
        throw call_error{bad_argument, "Invalid thread count in core \"" + item + "\""};
    core.jtag_id = static_cast<std::uint32_t>(field(2, default_jtag_id));
    core.threads.resize(threads);
    if (core.family == korva_family) {
        const auto txenable = static_cast<std::uint32_t>(field(3, 0));
        const auto identification =
            static_cast<std::uint32_t>(field(4, default_korva_identification));
        const auto core_id = static_cast<std::uint32_t>(field(5, 0));
        for (thread_model& thread : core.threads) {
            for (int i = 0; i < 4; ++i) {
                thread.bytes[korva_txenable_address + i] =
                    static_cast<std::uint8_t>(txenable >> (8 * i));
                thread.bytes[korva_identification_address + i] =
                    static_cast<std::uint8_t>(identification >> (8 * i));
                thread.bytes[korva_core_id_address + i] =
                    static_cast<std::uint8_t>(core_id >> (8 * i));
            }
        }
    } else if (core.family == quv_family) {
        // The Jov's identification register, by which the host tells the Quv generations apart.
        const auto identification = static_cast<std::uint32_t>(field(3, 0));
        if (identification != 0) {
            for (thread_model& thread : core.threads) {
                thread.registers[quv_identification_register] = identification;
            }
        }
    } else if (core.family == device_family) {
        core.window_words = field(3, default_device_words);
        core.window_base = field(4, default_device_base);
    }
    return core;
}

std::vector<soc_model> socs_of(const std::string& text) {
    std::vector<soc_model> socs;
    if (text.empty())
        return socs;
    for (const std::string& soc_text : split(text, ';')) {
        soc_model soc;
        for (const std::string& item : split(soc_text, ','))
            if (!item.empty())
                soc.push_back(core_of(item));
        socs.push_back(std::move(soc));
    }
    return socs;
}

// Runs one entry point of a device: its handle records the outcome.
template <typename Action>
bool run_device_call(const char* entry_point, std::int32_t device, Action action) {
    registry& all = state();
    auto found = all.devices.find(device);
    if (found == all.devices.end() || all.handles.count(found->second.handle) == 0) {
        all.stray_error = invalid_handle;
        all.stray_text = std::string(entry_point) + ": invalid device " + std::to_string(device);
        return false;
    }
    const device_ref ref = found->second;
    return run_call(entry_point, ref.handle, [&](probe_handle& probe) {
        core_model& core = probe.socs.at(ref.soc).at(ref.core);
        action(probe, ref, core, core.threads.at(ref.thread));
    });
}

void check_size(std::int32_t size) {
    if (size != word_size)
        throw call_error{bad_argument, "Unsupported access size " + std::to_string(size)};
}

std::string address_text(std::uint64_t address) {
    std::ostringstream text;
    text << "0x" << std::hex << address;
    return text.str();
}

bool in_window(const core_model& core, std::uint64_t address) {
    return address >= core.window_base && address - core.window_base < 4 * core.window_words &&
           (address - core.window_base) % 4 == 0;
}

// False for a word of a device that does not exist.
bool read_word(const core_model& core, const thread_model& thread, std::uint64_t address,
               std::uint32_t& word) {
    if (core.sparse() && !in_window(core, address))
        return false;
    if (core.family == korva_family && fake_xqtiny::mcm_read(&core, address, word))
        return true;
    word = 0;
    for (int i = 0; i < 4; ++i) {
        auto byte = thread.bytes.find(address + i);
        if (byte != thread.bytes.end())
            word |= static_cast<std::uint32_t>(byte->second) << (8 * i);
    }
    return true;
}

bool write_word(const core_model& core, thread_model& thread, std::uint64_t address,
                std::uint32_t word) {
    if (core.sparse() && !in_window(core, address))
        return false;
    for (int i = 0; i < 4; ++i)
        thread.bytes[address + i] = static_cast<std::uint8_t>(word >> (8 * i));
    return true;
}

// A word written to a Korva core, with the effects of its port and status registers.
bool write_core_word(core_model& core, thread_model& thread, std::uint64_t address,
                     std::uint32_t word) {
    if (core.family != korva_family)
        return write_word(core, thread, address, word);
    if (fake_xqtiny::mcm_write(&core, address, word))
        return true;
    if (address == korva_hwstat_address) {
        std::uint32_t status = 0;
        read_word(core, thread, address, status);
        return write_word(core, thread, address, status & ~word);
    }
    const bool korva_port = address == korva_txuxx_request_address;
    if (!korva_port && address != pyrn_txuxx_request_address)
        return write_word(core, thread, address, word);
    const std::uint64_t data = korva_port ? korva_txuxx_data_address : pyrn_txuxx_data_address;
    const std::size_t target = (word >> txuxx_thread_shift) & 3;
    thread_model& owner = target < core.threads.size() ? core.threads[target] : thread;
    const std::uint32_t number = word & txuxx_register_bits;
    if ((word & txuxx_read_bit) != 0) {
        write_word(core, thread, data, owner.port_registers[number]);
    } else {
        read_word(core, thread, data, owner.port_registers[number]);
    }
    return write_word(core, thread, address, word | txuxx_ready_bit);
}

[[noreturn]] void no_memory(std::uint64_t address) {
    throw call_error{bad_argument, "No memory at " + address_text(address)};
}

void check_count(std::int32_t count, const void* buffer) {
    if (count < 0 || (count > 0 && buffer == nullptr))
        throw call_error{bad_argument, "Invalid count " + std::to_string(count)};
}

// An entry point that answers one word of the device's core.
int core_word(const char* entry_point, std::int32_t device, std::uint32_t core_model::*word,
              std::uint32_t* out) {
    bool ok =
        run_device_call(entry_point, device,
                        [&](probe_handle&, const device_ref&, core_model& core, thread_model&) {
                            check_count(1, out);
                            *out = core.*word;
                        });
    return ok ? 0 : -1;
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
        probe.socs = socs_of(environment("FAKE_XQTINY_SOCS", default_socs));
        probe.has_current_core = false;
        probe.devices.clear();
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
        state().last_clock_request = khz;
        connected(probe);
        if (!(khz >= 0.0) || !std::isfinite(khz))
            throw call_error{bad_argument, "Invalid JTAG clock " + std::to_string(khz) + " kHz"};
        if (khz > 0.0) {
            double divisor = std::max(1.0, std::ceil(base_khz / khz));
            probe.khz = base_khz / divisor;
        }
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

FAKE_XQTINY_EXPORT int XQtiny_GetSoCCount(int handle, int32_t* count) {
    std::lock_guard<std::mutex> held(lock_all);
    bool ok = run_call("XQtiny_GetSoCCount", handle, [&](probe_handle& probe) {
        connected(probe);
        check_count(1, count);
        *count = static_cast<int32_t>(probe.socs.size());
    });
    return ok ? 0 : -1;
}

FAKE_XQTINY_EXPORT int XQtiny_SelectDevice(int handle, int32_t soc, int32_t core, int32_t thread,
                                           int32_t* device) {
    std::lock_guard<std::mutex> held(lock_all);
    registry& all = state();
    bool ok = run_call("XQtiny_SelectDevice", handle, [&](probe_handle& probe) {
        connected(probe);
        check_count(1, device);
        const std::string where =
            "s" + std::to_string(soc) + "c" + std::to_string(core) + "t" + std::to_string(thread);
        if (soc < 0 || static_cast<std::size_t>(soc) >= probe.socs.size() || core < 0 ||
            static_cast<std::size_t>(core) >= probe.socs[soc].size() || thread < 0 ||
            static_cast<std::size_t>(thread) >= probe.socs[soc][core].threads.size())
            throw call_error{bad_argument, "No device " + where};
        auto key = std::make_tuple(soc, core, thread);
        auto known = probe.devices.find(key);
        if (known == probe.devices.end()) {
            const int32_t id = all.next_device++;
            all.devices[id] =
                device_ref{handle, static_cast<std::size_t>(soc), static_cast<std::size_t>(core),
                           static_cast<std::size_t>(thread)};
            known = probe.devices.emplace(key, id).first;
        }
        probe.has_current_core = true;
        probe.current_soc = static_cast<std::size_t>(soc);
        probe.current_core = static_cast<std::size_t>(core);
        *device = known->second;
    });
    return ok ? 0 : -1;
}

FAKE_XQTINY_EXPORT int XQtiny_GetCoreCount(int32_t device, int32_t* count) {
    std::lock_guard<std::mutex> held(lock_all);
    bool ok = run_device_call(
        "XQtiny_GetCoreCount", device,
        [&](probe_handle& probe, const device_ref& ref, core_model&, thread_model&) {
            check_count(1, count);
            *count = static_cast<int32_t>(probe.socs[ref.soc].size());
        });
    return ok ? 0 : -1;
}

FAKE_XQTINY_EXPORT int XQtiny_GetThreadCount(int handle, int32_t* count) {
    std::lock_guard<std::mutex> held(lock_all);
    bool ok = run_call("XQtiny_GetThreadCount", handle, [&](probe_handle& probe) {
        connected(probe);
        check_count(1, count);
        if (!probe.has_current_core)
            throw call_error{call_failed, "No device selected"};
        *count =
            static_cast<int32_t>(probe.socs[probe.current_soc][probe.current_core].threads.size());
    });
    return ok ? 0 : -1;
}

FAKE_XQTINY_EXPORT int XQtiny_GetTargetFamily(int32_t device, uint32_t* family) {
    std::lock_guard<std::mutex> held(lock_all);
    return core_word("XQtiny_GetTargetFamily", device, &core_model::family, family);
}

FAKE_XQTINY_EXPORT int XQtiny_GetJTAGId(int32_t device, uint32_t* id) {
    std::lock_guard<std::mutex> held(lock_all);
    return core_word("XQtiny_GetJTAGId", device, &core_model::jtag_id, id);
}

FAKE_XQTINY_EXPORT int XQtiny_ReadMemory(int32_t device, uint64_t address, int32_t size, int32_t,
                                         uint32_t* word) {
    std::lock_guard<std::mutex> held(lock_all);
    bool ok = run_device_call(
        "XQtiny_ReadMemory", device,
        [&](probe_handle&, const device_ref&, core_model& core, thread_model& thread) {
            check_size(size);
            check_count(1, word);
            if (!read_word(core, thread, address, *word))
                no_memory(address);
        });
    return ok ? 0 : -1;
}

FAKE_XQTINY_EXPORT int XQtiny_ReadMemoryBlock(int32_t device, uint64_t address, int32_t count,
                                              int32_t size, int32_t, uint32_t* words,
                                              int32_t* words_read) {
    std::lock_guard<std::mutex> held(lock_all);
    int32_t done = 0;
    bool ok = run_device_call(
        "XQtiny_ReadMemoryBlock", device,
        [&](probe_handle&, const device_ref&, core_model& core, thread_model& thread) {
            check_size(size);
            check_count(count, words);
            for (; done < count; ++done)
                if (!read_word(core, thread, address + 4 * done, words[done]))
                    break;
        });
    if (words_read)
        *words_read = done;
    return ok ? 0 : -1;
}

FAKE_XQTINY_EXPORT int XQtiny_WriteMemoryBlock(int32_t device, uint64_t address, int32_t count,
                                               int32_t size, int32_t, const uint32_t* words) {
    std::lock_guard<std::mutex> held(lock_all);
    bool ok = run_device_call(
        "XQtiny_WriteMemoryBlock", device,
        [&](probe_handle&, const device_ref&, core_model& core, thread_model& thread) {
            check_size(size);
            check_count(count, words);
            for (int32_t i = 0; i < count; ++i)
                if (!write_core_word(core, thread, address + 4 * i, words[i]))
                    no_memory(address + 4 * i);
        });
    return ok ? 0 : -1;
}

FAKE_XQTINY_EXPORT int XQtiny_ReadRegistersByIndex(int32_t device, int32_t count,
                                                   const uint32_t* indices, uint32_t* values) {
    std::lock_guard<std::mutex> held(lock_all);
    bool ok = run_device_call(
        "XQtiny_ReadRegistersByIndex", device,
        [&](probe_handle&, const device_ref&, core_model& core, thread_model& thread) {
            check_count(count, indices);
            check_count(count, values);
            for (int32_t i = 0; i < count; ++i) {
                if (core.sparse()) {
                    const std::uint64_t address = core.window_base + 4ull * indices[i];
                    if (!read_word(core, thread, address, values[i]))
                        no_memory(address);
                } else {
                    auto found = thread.registers.find(indices[i]);
                    values[i] = found == thread.registers.end() ? 0 : found->second;
                }
            }
        });
    return ok ? 0 : -1;
}

FAKE_XQTINY_EXPORT int XQtiny_WriteRegistersByIndex(int32_t device, int32_t count,
                                                    const uint32_t* indices,
                                                    const uint32_t* values) {
    std::lock_guard<std::mutex> held(lock_all);
    bool ok = run_device_call(
        "XQtiny_WriteRegistersByIndex", device,
        [&](probe_handle&, const device_ref&, core_model& core, thread_model& thread) {
            check_count(count, indices);
            check_count(count, values);
            for (int32_t i = 0; i < count; ++i) {
                if (core.sparse()) {
                    const std::uint64_t address = core.window_base + 4ull * indices[i];
                    if (!write_word(core, thread, address, values[i]))
                        no_memory(address);
                } else {
                    thread.registers[indices[i]] = values[i];
                }
            }
        });
    return ok ? 0 : -1;
}

FAKE_XQTINY_EXPORT int XQtiny_HardReset(int32_t device) {
    std::lock_guard<std::mutex> held(lock_all);
    bool ok =
        run_device_call("XQtiny_HardReset", device,
                        [&](probe_handle&, const device_ref&, core_model& core, thread_model&) {
                            ++core.hard_resets;
                            for (thread_model& thread : core.threads)
                                thread.registers.clear();
                        });
    return ok ? 0 : -1;
}

FAKE_XQTINY_EXPORT int fake_xqtiny_hard_resets(int32_t device) {
    std::lock_guard<std::mutex> held(lock_all);
    registry& all = state();
    auto found = all.devices.find(device);
    if (found == all.devices.end())
        return -1;
    auto handle = all.handles.find(found->second.handle);
    if (handle == all.handles.end())
        return -1;
    return handle->second.socs[found->second.soc][found->second.core].hard_resets;
}

FAKE_XQTINY_EXPORT double fake_xqtiny_last_clock_request(void) {
    std::lock_guard<std::mutex> held(lock_all);
    return state().last_clock_request;
}
