// A stand-in for the XQtiny C library over the JTAG chain model (see xqtiny_api.h). One
// process-wide mutex serialises every call.

#include "testing/fake_xqtiny/xqtiny_api.h"

#include "testing/fake_xqtiny/fake_xqtiny_memories.h"
#include "testing/fake_xqtiny/korva_icache.h"

#include "testing/fake_libusb/fake_bus.h"
#include "testing/hang_switch/hang_switch.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/korva_core_model.h"
#include "testing/jtag_chain/quv_system_model.h"
#include "testing/stand_in_state/stand_in_state.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

// The exported C calls are answered here from in-memory models of a JTAG chain and of SoCs made of
// cores and threads. Each export takes lock_all, and most then hand a lambda to run_call or, for
// device numbers, to run_device_call, which also ticks the core; a thrown call_error becomes a
// failure recorded on the handle. XQtiny_ConnectProbe has to succeed first, since it builds chain
// and SoCs from environment variables, and XQtiny_SelectDevice then issues the device numbers that
// memory and register calls need. Memory accesses are routed by address to the MCM port, a core
// model or the thread's own bytes.
#define FAKE_XQTINY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using xq_testing::bit_vector;
using xq_testing::chain_line;
using xq_testing::chain_model;
using xq_testing::korva_core_model;
using xq_testing::quv_system_model;
using xq_testing::tap_state;

// Names the file whose existence makes the next memory access hang.
constexpr const char* hang_variable = "FAKE_XQTINY_HANG_WHEN";
constexpr const char* default_chain = "5:0x1234567f,4:none,7:0x0bad1001";
// XQtiny_SetJTAGClock offers this rate divided by a whole number; the starting rate below is the
// division by 5.
constexpr double base_khz = 50000.0;
constexpr double start_khz = 10000.0;

// Semicolons separate SoCs and commas separate cores, so this text gives SoC 0 a two-thread Korva
// core and a one-thread Quv core, and SoC 1 a single device. core_of describes the fields after
// each colon.
constexpr const char* default_socs = "korva:2,quv:1;device";
// These family numbers are what XQtiny_GetTargetFamily answers. A core description may also give
// the number itself, so "3:2" builds the same core as "korva:2".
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
constexpr std::uint64_t korva_thread_stride = 0x1000;
// TXENABLE's bit 11 marks a core with the Pyrn register layout.
constexpr std::uint32_t pyrn_layout_bit = 0x800;
constexpr std::uint32_t txenable_running_bit = 1;
constexpr std::uint32_t quv_identification_register = 147;
// The Jov registers by index that thread 0 of a Quv core keeps in the Quv system model: the PC
// (in code words), CONTROL, SINGLE_STEP (its writes step; it reads as written) and the three
// enables.
constexpr std::uint32_t quv_pc_register = 141;
constexpr std::uint32_t quv_control_register = 142;
constexpr std::uint32_t quv_single_step_register = 160;
constexpr std::uint32_t quv_debug_enable_register = 205;
constexpr std::uint32_t quv_read_enable_register = 206;
constexpr std::uint32_t quv_write_enable_register = 207;
constexpr std::uint32_t default_device_words = 64;
constexpr std::uint64_t default_device_base = 0x10000000;
constexpr std::int32_t word_size = 4;
// Device numbers count up from here while probe handles count up from 1, so a low handle passed
// where a device belongs is refused as an invalid device.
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
    // Keyed by byte address and filled by writes; a byte that was never written reads as 0. Each
    // thread has its own map, so plain memory is not shared between the threads of a core.
    std::map<std::uint64_t, std::uint8_t> bytes;
    // Holds the registers that no core model serves, by index. An index without an entry reads as
    // 0.
    std::map<std::uint32_t, std::uint32_t> registers;
};

// The unique_ptr members make a core movable but not copyable, which carries over to the
// containers that hold cores. The members also say what kind of core it is: korva, icache and quv
// stay null on cores without that part, and the helpers below test them for that.
struct core_model {
    std::uint32_t family = korva_family;
    std::uint32_t jtag_id = default_jtag_id;
    // A device's window of words; only a device has one.
    std::uint64_t window_base = 0;
    // Counted in words, not bytes: 64 words from 0x10000000 end with the word at 0x100000FC.
    std::uint64_t window_words = 0;
    std::vector<thread_model> threads;
    int hard_resets = 0;
    // A Korva core's first four threads run code in the core model, which also owns the words
    // from 0x04800000 to 0x0483FFFF; TXENABLE reads as configured, its bit 0 live.
    std::unique_ptr<korva_core_model> korva;
    // Set once by core_of and not changed by writes to the TXENABLE address, which go to the core
    // model. read_korva_word merges it with the model's running bit.
    std::uint32_t txenable = 0;
    // The instruction cache the Korva threads fetch through, and its RAMs.
    std::unique_ptr<fake_xqtiny::korva_icache> icache;
    // A Quv core's thread 0 is the Jov of the Quv system model, which also owns its words (the
    // code bus from 0x80000000 on cores after the Quv 220, the debug register block).
    std::unique_ptr<quv_system_model> quv;

    // A sparse core answers only inside its window, and accesses elsewhere fail. The other cores
    // answer at any address, with 0 where nothing was written.
    bool sparse() const { return family == device_family; }
};

using soc_model = std::vector<core_model>;

// The state behind one handle. Until XQtiny_ConnectProbe succeeds in building a chain, chain is
// null and connected() refuses the calls that need it.
struct probe_handle {
    std::shared_ptr<chain_model> chain;
    std::vector<soc_model> socs;
    // The two indices below mean something only while this is true. XQtiny_SelectDevice sets it
    // and a new connection clears it, because the SoC list is replaced then.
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

// The mutex is not recursive, so the exported functions take it and the helpers in this namespace
// must not. The helpers rely on it being held when they touch state().
std::mutex lock_all;

// What a device handle names.
struct device_ref {
    // The target is kept as a handle number and indices rather than pointers, so it is looked up
    // afresh at each call and cannot dangle after the handle is deleted or connected again.
    int handle;
    std::size_t soc;
    std::size_t core;
    std::size_t thread;
};

struct registry {
    std::map<int, probe_handle> handles;
    // Handle numbers only grow and are not given out again, so a deleted handle stays invalid and
    // device numbers issued under it cannot come to name another probe.
    int next_handle = 1;
    std::map<std::int32_t, device_ref> devices;
    // Stays at -1 until the first clock request arrives, which lets a test tell "never asked" from
    // a request for 0.
    double last_clock_request = -1;
    std::int32_t next_device = first_device;
    // The outcome of the last call made with a handle that does not exist.
    int stray_error = no_error;
    std::string stray_text;
};

registry& state() {
    // Allocated once and not freed, so calls made while static objects are being destroyed at exit
    // still find a live registry.
    static registry* all = new registry; // lives to the end of the process
    return *all;
}

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The cast to unsigned char above is needed because std::tolower is undefined for negative
    // values other than EOF, which a plain char can hold.
    return text;
}

std::string environment(const char* name, const char* fallback) {
    // A variable that is set but empty counts as set: an empty FAKE_XQTINY_SOCS gives a probe
    // without SoCs, not the default ones.
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

// Declared ahead of run_call because its argument list depends on no template parameter, so the
// name must be known where the template is defined.
void publish();

// Runs one entry point: finds the handle, applies the injected fault, records the outcome.
template <typename Action>
bool run_call(const char* entry_point, int handle, Action action) {
    registry& all = state();
    auto found = all.handles.find(handle);
    // Without a handle there is nowhere to record the failure, so it goes to the stray fields,
    // which the error calls answer for unknown handles.
    if (found == all.handles.end()) {
        all.stray_error = invalid_handle;
        all.stray_text = std::string(entry_point) + ": invalid handle " + std::to_string(handle);
        return false;
    }
    probe_handle& probe = found->second;
    try {
        // The variable holds the exact name of one exported function. The check comes before the
        // action, so an injected failure leaves the models untouched; for device calls it also
        // comes before the core's tick.
        if (environment("FAKE_XQTINY_FAIL", "") == entry_point)
            throw call_error{call_failed, std::string(entry_point) + " failed (injected fault)"};
        action(probe);
        // The outcome is replaced by each call that goes through here, so a success wipes out the
        // error of the call before it.
        probe.error = no_error;
        probe.error_text.clear();
        // Publishing comes after the action so that the state file shows its effect, and inside
        // the try so that a standard exception thrown while writing turns into a failed call.
        publish();
        return true;
    } catch (const call_error& e) {
        probe.error = e.code;
        probe.error_text = e.text;
    } catch (const std::exception& e) {
        // call_error does not derive from std::exception and so needs its own handler above. This
        // one takes the library's exceptions, such as the std::out_of_range of a stale device
        // index, and keeps them from crossing the C interface.
        probe.error = call_failed;
        probe.error_text = std::string(entry_point) + ": " + e.what();
    }
    return false;
}

chain_model& connected(probe_handle& probe) {
    // The gate for the calls that need a probe: it either returns a usable chain or ends the call
    // through run_call's handler.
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
    // The text is walked from its end because the last character is bit 0: "0011" gives bits 0 and
    // 1 set and bits 2 and 3 clear. Empty text gives no bits, which XQtiny_Scan takes as "skip
    // this shift".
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
    // The inverse of bits_of, with bit 0 as the last character, so a scan result lines up with the
    // text that was sent.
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
    // Names match in any letter case. The two resets are active low, so asserting them means
    // driving the line to false, while the debug interrupt is active high; both setting calls go
    // through this table and so speak of "asserted" rather than of line levels.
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
    // Leaves the TAPs parked in Run-Test/Idle rather than in Test-Logic-Reset, so the next scan
    // starts from there.
    chain.reset_by_tms();
    chain.go_to(tap_state::run_test_idle);
}

void trst_pulse(chain_model& chain) {
    // The low level is the asserted one. The pulse ends with the line high, so it also releases a
    // TRST that was held asserted before.
    chain.set_line(chain_line::trst, false);
    chain.set_line(chain_line::trst, true);
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    // std::getline yields no part after a final separator, so the empty one is added here: "a,b,"
    // gives "a", "b" and "", while empty text gives no parts at all.
    if (!text.empty() && text.back() == separator)
        parts.push_back(std::string());
    return parts;
}

std::uint64_t number_of(const std::string& text, const std::string& item) {
    try {
        std::size_t used = 0;
        // Base 0 takes the base from the prefix, so "0x10" is 16 and "010" is 8. The check of used
        // refuses trailing characters, as in "12kB", which std::stoull would otherwise ignore.
        const unsigned long long value = std::stoull(text, &used, 0);
        if (used == text.size())
            return value;
    } catch (const std::exception&) {
    }
    throw call_error{bad_argument, "Invalid number \"" + text + "\" in core \"" + item + "\""};
}

core_model core_of(const std::string& item) {
    // The item reads kind:threads:jtag_id, followed by fields that depend on the family: TXENABLE,
    // identification and core id for Korva, identification for Quv, word count and base address
    // for a device. The caller passes non-empty items, so fields[0] exists.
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
    // A field that is absent or left empty takes its fallback, so "korva:2::0x800" keeps the
    // default JTAG identity and sets just the thread count and TXENABLE.
    auto field = [&](std::size_t i, std::uint64_t fallback) {
        return i < fields.size() && !fields[i].empty() ? number_of(fields[i], item) : fallback;
    };
    const std::uint64_t threads = field(1, 1);
    // Checked before the resize below. At least one thread is required because in_quv_model and
    // tick take the front of the thread list.
    if (threads == 0 || threads > 64)
        throw call_error{bad_argument, "Invalid thread count in core \"" + item + "\""};
    core.jtag_id = static_cast<std::uint32_t>(field(2, default_jtag_id));
    core.threads.resize(threads);
    if (core.family == korva_family) {
        const auto txenable = static_cast<std::uint32_t>(field(3, 0));
        const auto identification =
            static_cast<std::uint32_t>(field(4, default_korva_identification));
        const auto core_id = static_cast<std::uint32_t>(field(5, 0));
        // A core may have more threads than the core model can run. Those beyond the model's limit
        // still have memory and registers, but they do not execute, and their registers live in
        // the thread's map.
        const auto modelled =
            static_cast<unsigned>(std::min<std::uint64_t>(threads, korva_core_model::max_threads));
        core.korva = std::make_unique<korva_core_model>(modelled);
        // This has to be set before the next test, which builds the instruction cache from it. A
        // core described with TXENABLE 0x800 gets the Pyrn layout and therefore no cache.
        core.korva->pyrn_layout = (txenable & pyrn_layout_bit) != 0;
        // Pyrn cores bypass their caches.
        if (!core.korva->pyrn_layout)
            core.icache = std::make_unique<fake_xqtiny::korva_icache>(*core.korva);
        core.txenable = txenable;
        core.korva->write(static_cast<std::uint32_t>(korva_identification_address), identification);
        core.korva->write(static_cast<std::uint32_t>(korva_core_id_address), core_id);
    } else if (core.family == quv_family) {
        // The Jov's identification register, by which the host tells the Quv generations apart.
        const auto identification = static_cast<std::uint32_t>(field(3, 0));
        // The generation by the identification's type (Quv 220 to 330), the Quv 220 without one.
        const std::uint32_t type = identification & 0xFF;
        // An identification whose low byte is 3 selects type 3; one with a low byte of 0, or of 6
        // and up, selects type 1.
        core.quv = std::make_unique<quv_system_model>(type >= 1 && type <= 5 ? type : 1);
        if (identification != 0) {
            for (thread_model& thread : core.threads) {
                thread.registers[quv_identification_register] = identification;
            }
        }
    } else if (core.family == device_family) {
        // The defaults give a window of 64 words, 256 bytes, from 0x10000000.
        core.window_words = field(3, default_device_words);
        core.window_base = field(4, default_device_base);
    }
    return core;
}

std::vector<soc_model> socs_of(const std::string& text) {
    std::vector<soc_model> socs;
    // Empty items between commas are dropped, but an empty part between semicolons still makes a
    // SoC without cores, so the numbers of the SoCs after it do not shift.
    if (text.empty())
        return socs;
    for (const std::string& soc_text : split(text, ';')) {
        soc_model soc;
        for (const std::string& item : split(soc_text, ','))
            if (!item.empty())
                soc.push_back(core_of(item));
        // The move is required, not just faster: a SoC holds cores with unique_ptr members and
        // cannot be copied.
        socs.push_back(std::move(soc));
    }
    return socs;
}

void tick(core_model& core);

// Runs one entry point of a device: its handle records the outcome.
template <typename Action>
bool run_device_call(const char* entry_point, std::int32_t device, Action action) {
    registry& all = state();
    auto found = all.devices.find(device);
    // Device numbers stay in the registry after their handle is deleted, so the owning handle must
    // be looked up too before the number is accepted.
    if (found == all.devices.end() || all.handles.count(found->second.handle) == 0) {
        all.stray_error = invalid_handle;
        all.stray_text = std::string(entry_point) + ": invalid device " + std::to_string(device);
        return false;
    }
    const device_ref ref = found->second;
    // Goes through run_call so that device calls get the same fault injection, error recording and
    // publishing as handle calls, with the outcome on the probe that owns the device.
    return run_call(entry_point, ref.handle, [&](probe_handle& probe) {
        // A number issued before a new connection is resolved against the new SoC list. The
        // checked at() turns an index that no longer exists into a failed call.
        core_model& core = probe.socs.at(ref.soc).at(ref.core);
        // The tick comes before the action, so what a call reads already includes the instruction
        // just executed. A call that then fails on its arguments has still advanced the core.
        tick(core);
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
    // The first comparison keeps the subtraction from wrapping below the base. The last one
    // demands word alignment, so 0x10000002 is refused even inside the window.
    return address >= core.window_base && address - core.window_base < 4 * core.window_words &&
           (address - core.window_base) % 4 == 0;
}

bool in_korva_model(const core_model& core, std::uint64_t address) {
    // The range test comes before the cast, which would otherwise fold an address above 4 GiB onto
    // a register of the model.
    return core.korva && address <= 0xFFFFFFFFu &&
           korva_core_model::owns(static_cast<std::uint32_t>(address));
}

bool in_quv_model(const core_model& core, const thread_model& thread, std::uint64_t address) {
    // The address comparison picks out thread 0, so callers must pass a reference into
    // core.threads and not a copy. The other threads of a Quv core see just their own bytes at
    // these addresses.
    return core.quv && &thread == &core.threads.front() && address <= 0xFFFFFFFFu &&
           core.quv->owns(static_cast<std::uint32_t>(address & ~3ull));
}

// The thread whose TXENABLE the word is, or -1.
int txenable_thread(const core_model& core, std::uint64_t address) {
    // The low two bits are dropped, so any byte of the word counts: 0x04802002 gives 0x2000 and
    // with it thread 2, while 0x04800004 gives 4 and no thread. For an address below the base the
    // subtraction wraps, and the test after it rejects the address.
    const std::uint64_t from = (address & ~3ull) - korva_txenable_address;
    if (address < korva_txenable_address || from % korva_thread_stride != 0)
        return -1;
    const std::uint64_t t = from / korva_thread_stride;
    // With the Pyrn layout just the word of thread 0 counts as TXENABLE, and the addresses one
    // stride up are read from the model as ordinary words.
    const unsigned threads = core.korva->pyrn_layout ? 1 : core.korva->threads();
    return t < threads ? static_cast<int>(t) : -1;
}

// The stop status word shows one bit per thread (bit 4 t) for a stop the model latched.
std::uint32_t shown_hwstat(const korva_core_model& model) {
    std::uint32_t shown = 0;
    for (unsigned t = 0; t < model.threads(); ++t)
        if (((model.hwstat() >> (4 * t)) & 0xF) != 0)
            shown |= 1u << (4 * t);
    return shown;
}

std::uint32_t read_korva_word(core_model& core, std::uint64_t address) {
    korva_core_model& model = *core.korva;
    const int t = txenable_thread(core, address);
    // The configured bits come from the core description and bit 0 from the model: with 0x800
    // configured, a running thread reads 0x801 and a stopped one 0x800.
    if (t >= 0)
        return (core.txenable & ~txenable_running_bit) |
               (model.txenable(static_cast<unsigned>(t)) & txenable_running_bit);
    if ((address & ~3ull) == korva_hwstat_address)
        return shown_hwstat(model);
    return model.read(static_cast<std::uint32_t>(address));
}

void write_korva_word(core_model& core, std::uint64_t address, std::uint32_t word) {
    korva_core_model& model = *core.korva;
    // The cache is told of the word before the model takes it, here and for plain memory in
    // write_word, so cache handling does not depend on which store serves the address.
    if (core.icache)
        core.icache->flush_write(static_cast<std::uint32_t>(address & ~3ull), word);
    if ((address & ~3ull) == korva_hwstat_address) {
        // The host sees one bit per thread but the model may hold several, so any bit set in a
        // thread's four widens to all four. Writing back the 0x10 that was read clears 0xF0, and
        // the thread then reads as having no stop.
        std::uint32_t clear = 0;
        for (unsigned t = 0; t < model.threads(); ++t)
            if ((word >> (4 * t) & 0xF) != 0)
                clear |= 0xFu << (4 * t);
        model.write(static_cast<std::uint32_t>(address), clear);
        return;
    }
    model.write(static_cast<std::uint32_t>(address), word);
}

// False for a word of a device that does not exist.
bool read_word(core_model& core, const thread_model& thread, std::uint64_t address,
               std::uint32_t& word) {
    // A device has none of the models tested below, so an address that passes here ends up in the
    // thread's bytes.
    if (core.sparse() && !in_window(core, address))
        return false;
    // The MCM port's registers lie among the core's own words and come first.
    if (core.family == korva_family && fake_xqtiny::mcm_read(&core, address, word))
        return true;
    // These words belong to the core and look the same from each of its threads, unlike the bytes
    // further down.
    if (in_korva_model(core, address)) {
        word = read_korva_word(core, address);
        return true;
    }
    if (in_quv_model(core, thread, address)) {
        word = core.quv->read(static_cast<std::uint32_t>(address & ~3ull));
        return true;
    }
    // The word is put together from four bytes, lowest address first, so a core's plain memory can
    // be read at any alignment. After 0x11223344 is written to 0x100, a read at 0x102 gives
    // 0x1122.
    word = 0;
    for (int i = 0; i < 4; ++i) {
        auto byte = thread.bytes.find(address + i);
        if (byte != thread.bytes.end())
            word |= static_cast<std::uint32_t>(byte->second) << (8 * i);
    }
    return true;
}

bool write_word(core_model& core, thread_model& thread, std::uint64_t address, std::uint32_t word) {
    // The tests follow the order of read_word. Both must route an address the same way, or a word
    // would be written to one place and read from another.
    if (core.sparse() && !in_window(core, address))
        return false;
    if (core.family == korva_family && fake_xqtiny::mcm_write(&core, address, word))
        return true;
    if (in_korva_model(core, address)) {
        write_korva_word(core, address, word);
        return true;
    }
    if (in_quv_model(core, thread, address)) {
        core.quv->write(static_cast<std::uint32_t>(address & ~3ull), word);
        return true;
    }
    // The cache works on 32-bit addresses, so a write above that range goes to the bytes without
    // it.
    if (core.icache && address <= 0xFFFFFFFFu)
        core.icache->flush_write(static_cast<std::uint32_t>(address & ~3ull), word);
    for (int i = 0; i < 4; ++i)
        thread.bytes[address + i] = static_cast<std::uint8_t>(word >> (8 * i));
    return true;
}

// FAKE_XQTINY_STATE names a file that, after each call that succeeded, holds each device's
// hard resets (device_<soc>_<core>_hard_resets), threads, JTAG identity and the words of its window
// (device_<soc>_<core>_word_<address>, numbers in hex), and each chain's reset lines
// (chain_<line>, 1 asserted).
void publish() {
    const char* file = std::getenv("FAKE_XQTINY_STATE");
    if (file == nullptr)
        return;
    std::ostringstream text;
    // Covers all handles and not just the one that made the call, since the file is written whole
    // each time. run_call is its caller, with the lock already held.
    for (auto& [handle, probe] : state().handles) {
        if (probe.chain) {
            text << "chain_hard_reset=" << (probe.chain->line(chain_line::hard_reset) ? 1 : 0)
                 << "\nchain_trst=" << (probe.chain->line(chain_line::trst) ? 1 : 0) << "\n";
        }
        for (std::size_t soc = 0; soc < probe.socs.size(); ++soc) {
            for (std::size_t at = 0; at < probe.socs[soc].size(); ++at) {
                core_model& core = probe.socs[soc][at];
                if (!core.sparse() || core.threads.empty())
                    continue;
                const std::string name =
                    "device_" + std::to_string(soc) + "_" + std::to_string(at) + "_";
                // std::hex stays in force from jtag_id through the word lines, while the two
                // counts before it are decimal. With the default SoCs, the first word of the
                // device appears as device_1_0_word_10000000.
                text << name << "hard_resets=" << core.hard_resets << "\n"
                     << name << "threads=" << core.threads.size() << "\n"
                     << std::hex << name << "jtag_id=" << core.jtag_id << "\n";
                // The words are read as thread 0 sees them; what other threads of the device wrote
                // is in their own bytes and does not show. read_word is used directly, so
                // publishing does not tick the core.
                for (std::uint64_t w = 0; w < core.window_words; ++w) {
                    std::uint32_t value = 0;
                    const std::uint64_t address = core.window_base + 4 * w;
                    if (read_word(core, core.threads[0], address, value))
                        text << name << "word_" << address << "=" << value << "\n";
                }
                // The stream outlives this core, so it goes back to decimal for the counts of the
                // next one.
                text << std::dec;
            }
        }
    }
    stand_in_state::write(file, text.str());
}

// The core registers a Korva thread keeps in the core model, by their Korva index: PC and PCX,
// A0, A1, D0, D1 and FX.
std::uint32_t* korva_model_register(core_model& core, std::size_t thread, std::uint32_t index) {
    // A thread beyond those the model runs gets null here, and the callers then fall back to the
    // thread's register map.
    if (!core.korva || thread >= core.korva->threads())
        return nullptr;
    namespace unit = xq_testing::korva_unit;
    // Each run maps a range of indices to one unit of the model: index 85 falls in the run from 80
    // and becomes register 5 of d0. Index 40 is the PC and 41 the PCX.
    static const struct {
        std::uint32_t first, count, unit;
    } runs[] = {{40, 2, unit::pc},  {48, 16, unit::a0},  {64, 16, unit::a1},
                {80, 32, unit::d0}, {112, 32, unit::d1}, {291, 16, unit::fx}};
    // The comparison with first comes before the subtraction, which is unsigned and would wrap for
    // a smaller index. The pointer returned leads into the model, so one lookup serves reads and
    // writes.
    for (const auto& run : runs)
        if (index >= run.first && index - run.first < run.count)
            return &core.korva->thread(static_cast<unsigned>(thread))
                        .registers[run.unit][index - run.first];
    return nullptr;
}

// A Jov register of thread 0 of a Quv core that the Quv system model serves: true when served.
bool quv_model_register(core_model& core, std::size_t thread, std::uint32_t index,
                        std::uint32_t& value, bool read) {
    // When reading, value is the result; when writing, it is the input and stays unchanged. A
    // false return tells the caller to use the thread's register map.
    if (!core.quv || thread != 0)
        return false;
    quv_system_model& jov = *core.quv;
    namespace r = xq_testing::quv_register;
    std::uint32_t offset = 0;
    switch (index) {
    case quv_pc_register:
        if (read)
            value = jov.pc();
        else
            jov.set_pc(value);
        return true;
    case quv_single_step_register:
        // Reads as the map keeps it.
        if (!read)
            jov.write(xq_testing::quv_address::block + r::single_step, value);
        // Returning false after the write is deliberate: the model performs the step, and the
        // caller then also stores the value in the map, where later reads find it.
        return false;
    case quv_control_register:
        offset = r::control;
        break;
    case quv_debug_enable_register:
        offset = r::debug_enable;
        break;
    case quv_read_enable_register:
        offset = r::reg_rd_enable;
        break;
    case quv_write_enable_register:
        offset = r::reg_wr_enable;
        break;
    default:
        return false;
    }
    if (read)
        value = jov.read(xq_testing::quv_address::block + offset);
    else
        jov.write(xq_testing::quv_address::block + offset, value);
    return true;
}

// The core's clock: every call on one of its devices first lets each running thread execute
// one instruction from its own memory, so that threads advance while the host looks at them.
void tick(core_model& core) {
    // This happens once per device call, whichever thread the device names, so polling one thread
    // advances the others as well.
    if (core.quv)
        core.quv->tick();
    if (!core.korva)
        return;
    // Ties one thread to the memory interface that the core model executes through. It holds
    // references and lives for a single instruction, so it must not be kept beyond the loop below.
    struct thread_memory : korva_core_model::memory_access {
        core_model& core;
        thread_model& thread;
        thread_memory(core_model& c, thread_model& t) : core(c), thread(t) {}
        // read_word sets word to 0 for bytes that were never written, so a thread that runs into
        // empty memory fetches 0.
        std::uint32_t word_at(std::uint32_t at) {
            std::uint32_t word = 0;
            read_word(core, thread, at, word);
            return word;
        }
        // Instructions come through the instruction cache when the core has one.
        std::uint32_t load(std::uint32_t address) override {
            if (!core.icache)
                return word_at(address);
            // The thread's number comes from its position in the vector, which works because
            // thread refers to an element of core.threads. The lambda gives the cache a way to
            // read words from memory when it needs them.
            return core.icache->fetch(static_cast<unsigned>(&thread - &core.threads.front()),
                                      address, [this](std::uint32_t at) { return word_at(at); });
        }
        void store(std::uint32_t address, std::uint32_t value) override {
            // The same path as a host write, so code that stores to a model register or to its own
            // instructions has the same effect as the host doing it.
            write_word(core, thread, address, value);
        }
    };
    // The model has no more threads than core.threads, as core_of takes the smaller of the two
    // numbers, so the index is valid.
    for (unsigned t = 0; t < core.korva->threads(); ++t) {
        thread_memory memory(core, core.threads[t]);
        core.korva->tick_thread(t, memory);
    }
}

[[noreturn]] void no_memory(std::uint64_t address) {
    throw call_error{bad_argument, "No memory at " + address_text(address)};
}

// The memory type a memory call's flags name (bits 0-7): 0, plain memory, on every core; 10 to 15,
// the cache RAMs, on Korva cores.
std::uint32_t memory_type(const core_model& core, std::int32_t flags) {
    // Bits above the low eight are ignored. The check also covers read_typed and write_typed,
    // which use icache without testing it: a type other than 0 gets past here only on a core that
    // has a cache.
    const auto type = static_cast<std::uint32_t>(flags) & 0xFFu;
    if (type != 0 && !(core.icache && fake_xqtiny::korva_icache::is_ram(type)))
        throw call_error{bad_argument, "Unsupported memory type " + std::to_string(type)};
    return type;
}

bool read_typed(core_model& core, thread_model& thread, std::uint32_t type, std::uint64_t address,
                std::uint32_t& word) {
    if (type == 0)
        return read_word(core, thread, address, word);
    // Cache RAM is addressed with 32 bits. A larger address reports false, like a word that does
    // not exist, instead of being cut down to a valid one.
    return address <= 0xFFFFFFFFu &&
           core.icache->read_ram(type, static_cast<std::uint32_t>(address), word);
}

bool write_typed(core_model& core, thread_model& thread, std::uint32_t type, std::uint64_t address,
                 std::uint32_t word) {
    // The type must come from memory_type, which ensures that icache exists whenever it is not 0.
    if (type == 0)
        return write_word(core, thread, address, word);
    return address <= 0xFFFFFFFFu &&
           core.icache->write_ram(type, static_cast<std::uint32_t>(address), word);
}

void check_count(std::int32_t count, const void* buffer) {
    // A count of 0 is fine with a null buffer. Calls with a single result pass a count of 1, which
    // makes this their null check.
    if (count < 0 || (count > 0 && buffer == nullptr))
        throw call_error{bad_argument, "Invalid count " + std::to_string(count)};
}

// An entry point that answers one word of the device's core.
int core_word(const char* entry_point, std::int32_t device, std::uint32_t core_model::*word,
              std::uint32_t* out) {
    // The pointer to member lets the family and JTAG identity calls share one body. The field is
    // read after the lookup, the tick and the null check.
    bool ok =
        run_device_call(entry_point, device,
                        [&](probe_handle&, const device_ref&, core_model& core, thread_model&) {
                            check_count(1, out);
                            *out = core.*word;
                        });
    return ok ? 0 : -1;
}

chain_model* chain_of(int handle) {
    // Null stands both for an unknown handle and for one not yet connected. The inspection
    // functions use this in place of run_call, so they leave the last error alone and ignore
    // injected faults.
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
    // operator[] inserts a default probe_handle in place; nothing is connected yet.
    all.handles[handle];
    return handle;
}

FAKE_XQTINY_EXPORT int XQtiny_ConnectProbe(int handle, const char* probe_name, int) {
    std::lock_guard<std::mutex> held(lock_all);
    bool ok = run_call("XQtiny_ConnectProbe", handle, [&](probe_handle& probe) {
        const std::string name = require_text(probe_name, "probe name");
        if (name.empty())
            throw call_error{bad_argument, "Empty probe name"};
        // The commas put around both list and name make whole names match: "probe1" is not found
        // in "probe10,probe2". Without the variable, any non-empty name connects.
        if (const char* allowed = std::getenv("FAKE_XQTINY_PROBES")) {
            const std::string list = std::string(",") + allowed + ",";
            if (list.find("," + name + ",") == std::string::npos)
                throw call_error{call_failed, "Cannot connect to probe " + name};
        }
        // A new connection starts from fresh cores, so memory, registers and reset counts of an
        // earlier one are gone. The selected core and the device numbers handed out refer to the
        // old list and are dropped with it.
        probe.socs = socs_of(environment("FAKE_XQTINY_SOCS", default_socs));
        probe.has_current_core = false;
        probe.devices.clear();
        const std::string chain_text = environment("FAKE_XQTINY_CHAIN", default_chain);
        try {
            // A chain text that cannot be parsed is reported again as a bad argument, with the
            // name and value of the variable in the message.
            probe.chain = xq_testing::build_chain(xq_testing::parse_chain_taps(chain_text));
        } catch (const xq_testing::bus_config_error& e) {
            throw call_error{bad_argument, "FAKE_XQTINY_CHAIN=\"" + chain_text + "\": " + e.what()};
        }
    });
    return ok ? 0 : -1;
}

FAKE_XQTINY_EXPORT int XQtiny_GetLastError(int handle) {
    std::lock_guard<std::mutex> held(lock_all);
    auto found = state().handles.find(handle);
    // Reading the error does not go through run_call, which would overwrite the outcome being
    // asked for.
    return found == state().handles.end() ? state().stray_error : found->second.error;
}

FAKE_XQTINY_EXPORT const char* XQtiny_GetLastErrorString(int handle) {
    std::lock_guard<std::mutex> held(lock_all);
    registry& all = state();
    auto found = all.handles.find(handle);
    if (found == all.handles.end())
        return all.stray_error == no_error ? nullptr : all.stray_text.c_str();
    // The pointer leads into the handle's own string, so the caller has to use or copy it before
    // the next call on this handle or its deletion. Null means that the last call succeeded.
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
            // TRST goes first and TMS second, which leaves the chain in Run-Test/Idle, as with
            // tap_sync. Unlike setting names, these types match in lower case only.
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
    // This does not use run_call, because after a successful erase there is no handle left to
    // record an outcome on. Pointers returned earlier for the handle's error or scan text become
    // invalid here.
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
        // The lines are brought to their inactive levels before the TMS reset, since a TAP held in
        // reset by TRST does not follow TMS.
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
        // Recorded before the checks, so fake_xqtiny_last_clock_request also shows a request that
        // was refused for its value or for lack of a probe.
        state().last_clock_request = khz;
        connected(probe);
        // Written as a negated comparison so that NaN, for which every comparison is false, is
        // refused along with negative rates.
        if (!(khz >= 0.0) || !std::isfinite(khz))
            throw call_error{bad_argument, "Invalid JTAG clock " + std::to_string(khz) + " kHz"};
        if (khz > 0.0) {
            // Rounding the divisor up keeps the result from exceeding the request: 12000 kHz gives
            // 4.17, so 5, and a clock of 10000. A request of 80000 gets divisor 1 and so the full
            // 50000. A request of 0 skips this and just reports the present rate.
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
    // Keeps the probe for the return statement after run_call. Nodes of a std::map stay in place,
    // so the pointer remains good while the lock is held.
    probe_handle* result_owner = nullptr;
    bool ok = run_call("XQtiny_Scan", handle, [&](probe_handle& probe) {
        chain_model& chain = connected(probe);
        result_owner = &probe;
        // Both texts are converted before anything is shifted, so a bad character in dr does not
        // leave the chain with just the IR scan done. A null text counts as empty.
        const bit_vector ir_bits = bits_of(ir ? ir : "");
        const bit_vector dr_bits = bits_of(dr ? dr : "");
        // Held across both shifts, so that another user of this chain's lock cannot scan between
        // the IR and its DR.
        auto held_chain = chain.lock();
        std::string result;
        if (!ir_bits.empty())
            result = text_of(chain.shift_ir(ir_bits));
        // When both are given, the DR result replaces the IR result; the IR bits are returned only
        // for a scan without DR.
        if (!dr_bits.empty())
            result = text_of(chain.shift_dr(dr_bits));
        probe.scan_result = result;
    });
    if (!ok || result_owner == nullptr)
        return "";
    // The text belongs to the handle and lasts until its next successful scan, its deletion or the
    // end of the process.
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
        // A level other than 0 means "assert", whatever the line's polarity: 1 for "Assert nTRST"
        // drives the line low, and 0 drives it high again.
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
    // Counted as falling edges of the active-low line, so asserting TRST through a setting counts
    // as well as a pulse, and holding it low counts once.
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
    // This is the raw line level, unlike XQtiny_ReadXQSetting: a released nTRST reads 1 here and 0
    // there.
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
        // Each index is checked before it is used to reach the next list, so the order of these
        // tests matters. The checks for negative values come before the casts to unsigned.
        if (soc < 0 || static_cast<std::size_t>(soc) >= probe.socs.size() || core < 0 ||
            static_cast<std::size_t>(core) >= probe.socs[soc].size() || thread < 0 ||
            static_cast<std::size_t>(thread) >= probe.socs[soc][core].threads.size())
            throw call_error{bad_argument, "No device " + where};
        auto key = std::make_tuple(soc, core, thread);
        // Selecting the same thread again returns the number it already has, so callers may
        // compare device numbers. The cache belongs to the probe, and two handles get different
        // numbers for the same position.
        auto known = probe.devices.find(key);
        if (known == probe.devices.end()) {
            const int32_t id = all.next_device++;
            all.devices[id] =
                device_ref{handle, static_cast<std::size_t>(soc), static_cast<std::size_t>(core),
                           static_cast<std::size_t>(thread)};
            known = probe.devices.emplace(key, id).first;
        }
        // The last selection made on the handle decides which core XQtiny_GetThreadCount
        // describes.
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
        // This call takes a handle and not a device, so it depends on an earlier
        // XQtiny_SelectDevice since the latest connection.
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

FAKE_XQTINY_EXPORT int XQtiny_ReadMemory(int32_t device, uint64_t address, int32_t size,
                                         int32_t flags, uint32_t* word) {
    // The hang comes before the lock is taken, so a call stuck here does not block other threads
    // that use the library.
    xq_testing::hang_when_asked(hang_variable);
    std::lock_guard<std::mutex> held(lock_all);
    bool ok = run_device_call(
        "XQtiny_ReadMemory", device,
        [&](probe_handle&, const device_ref&, core_model& core, thread_model& thread) {
            check_size(size);
            check_count(1, word);
            if (!read_typed(core, thread, memory_type(core, flags), address, *word))
                no_memory(address);
        });
    return ok ? 0 : -1;
}

FAKE_XQTINY_EXPORT int XQtiny_ReadMemoryBlock(int32_t device, uint64_t address, int32_t count,
                                              int32_t size, int32_t flags, uint32_t* words,
                                              int32_t* words_read) {
    xq_testing::hang_when_asked(hang_variable);
    std::lock_guard<std::mutex> held(lock_all);
    // Kept outside the lambda so that words_read can be filled after a failure too; a call refused
    // for its arguments reports 0.
    int32_t done = 0;
    bool ok = run_device_call(
        "XQtiny_ReadMemoryBlock", device,
        [&](probe_handle&, const device_ref&, core_model& core, thread_model& thread) {
            check_size(size);
            check_count(count, words);
            const std::uint32_t type = memory_type(core, flags);
            // Running into a missing word ends the read without an error. On the default device, 4
            // words from 0x100000F8 give 2 words and a result of 0, so callers must look at
            // words_read.
            for (; done < count; ++done)
                if (!read_typed(core, thread, type, address + 4 * done, words[done]))
                    break;
        });
    if (words_read)
        *words_read = done;
    return ok ? 0 : -1;
}

FAKE_XQTINY_EXPORT int XQtiny_WriteMemoryBlock(int32_t device, uint64_t address, int32_t count,
                                               int32_t size, int32_t flags, const uint32_t* words) {
    xq_testing::hang_when_asked(hang_variable);
    std::lock_guard<std::mutex> held(lock_all);
    bool ok = run_device_call(
        "XQtiny_WriteMemoryBlock", device,
        [&](probe_handle&, const device_ref&, core_model& core, thread_model& thread) {
            check_size(size);
            check_count(count, words);
            const std::uint32_t type = memory_type(core, flags);
            // Unlike the block read, a missing word fails the call. The words before it have been
            // written by then and stay written, but the state file is not updated for the failed
            // call.
            for (int32_t i = 0; i < count; ++i)
                if (!write_typed(core, thread, type, address + 4 * i, words[i]))
                    no_memory(address + 4 * i);
        });
    return ok ? 0 : -1;
}

FAKE_XQTINY_EXPORT int XQtiny_ReadRegistersByIndex(int32_t device, int32_t count,
                                                   const uint32_t* indices, uint32_t* values) {
    std::lock_guard<std::mutex> held(lock_all);
    bool ok = run_device_call(
        "XQtiny_ReadRegistersByIndex", device,
        [&](probe_handle&, const device_ref& ref, core_model& core, thread_model& thread) {
            check_count(count, indices);
            check_count(count, values);
            for (int32_t i = 0; i < count; ++i) {
                if (core.sparse()) {
                    // A device has no register file: an index is a word of its window, so index 3
                    // is 0x1000000C by default. The 64-bit factor keeps a large index from
                    // wrapping back into the window.
                    const std::uint64_t address = core.window_base + 4ull * indices[i];
                    if (!read_word(core, thread, address, values[i]))
                        no_memory(address);
                } else if (const std::uint32_t* in_model =
                               korva_model_register(core, ref.thread, indices[i])) {
                    values[i] = *in_model;
                } else if (quv_model_register(core, ref.thread, indices[i], values[i], true)) {
                } else {
                    // Reached when no model serves the register. find is used rather than
                    // operator[], so reading does not add entries.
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
        [&](probe_handle&, const device_ref& ref, core_model& core, thread_model& thread) {
            check_count(count, indices);
            check_count(count, values);
            // The order of places tried matches the read call, so a value comes back from where it
            // was put. The Quv branch works on a copy because quv_model_register takes a reference
            // it could write through, and values is const. An index that cannot be written ends
            // the call with the earlier ones done.
            for (int32_t i = 0; i < count; ++i) {
                if (core.sparse()) {
                    const std::uint64_t address = core.window_base + 4ull * indices[i];
                    if (!write_word(core, thread, address, values[i]))
                        no_memory(address);
                } else if (std::uint32_t* in_model =
                               korva_model_register(core, ref.thread, indices[i])) {
                    *in_model = values[i];
                } else if (std::uint32_t value = values[i];
                           quv_model_register(core, ref.thread, indices[i], value, false)) {
                } else {
                    // This also stores a Quv SINGLE_STEP write, for which the model has already
                    // stepped and reported false.
                    thread.registers[indices[i]] = values[i];
                }
            }
        });
    return ok ? 0 : -1;
}

FAKE_XQTINY_EXPORT int XQtiny_HardReset(int32_t device) {
    std::lock_guard<std::mutex> held(lock_all);
    bool ok = run_device_call(
        "XQtiny_HardReset", device,
        [&](probe_handle&, const device_ref&, core_model& core, thread_model&) {
            // The count belongs to the core, so resets through any of its threads add up. Plain
            // memory is left as it was; only registers and the core models are reset.
            ++core.hard_resets;
            for (thread_model& thread : core.threads)
                thread.registers.clear();
            if (core.korva) {
                // Stopped at reset, with registers of 0.
                core.korva->reset();
                // The model's own reset is followed by clearing both register arrays of each
                // thread, so code started afterwards finds zeros and not values from the previous
                // run.
                for (unsigned t = 0; t < core.korva->threads(); ++t) {
                    auto& model_thread = core.korva->thread(t);
                    std::memset(model_thread.registers, 0, sizeof model_thread.registers);
                    std::memset(model_thread.extended, 0, sizeof model_thread.extended);
                }
            }
            if (core.quv)
                core.quv->reset();
        });
    return ok ? 0 : -1;
}

FAKE_XQTINY_EXPORT int fake_xqtiny_hard_resets(int32_t device) {
    std::lock_guard<std::mutex> held(lock_all);
    registry& all = state();
    // Looks the device up directly, so asking for the count neither ticks the core nor changes the
    // last error. A device whose handle has been deleted gives -1.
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
