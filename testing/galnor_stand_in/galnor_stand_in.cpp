// A stand-in for the Galnor connection library (libGalnorDyn.so): one connection to a board of
// named Korva cores, each with a word memory shared by its threads and registers per thread. The
// memory is plain words but for one rule of the cores: a thread set running (bit 0 of its
// TXENABLE word, 0x04800000, written 1 while 0) has its stop bits in the stop status word
// (0x04820000) cleared.
//
// The environment describes the board when a connection is created:
//   GALNOR_STAND_IN_CORES  "name=txenable/identity;..." (numbers in C notation); by default
//                          two cores, "KorvaA" (version in its identification word) and "KorvaB"
//                          (version in its thread-enable word).
//   GALNOR_STAND_IN_FAIL   "operation=result": the named operation (connect, settck, explore,
//                          readblock, writeblock, readreg, writereg, set_thread) answers the
//                          negative result instead of doing its work, from the moment it is set.
//   GALNOR_STAND_IN_STATE  a file that, after each read or write of memory or registers, holds
//                          the board's state: each core's words (core<i>_word_<address>) and
//                          registers (core<i>_reg_<thread>_<number>), numbers in hex; a word
//                          not listed reads 0.
//   GALNOR_STAND_IN_HANG_WHEN  a file: once it exists, the next of those operations never returns.
// galnor_stand_in_calls(operation) counts the calls of an operation since the library loaded.

#include "testing/hang_switch/hang_switch.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/stand_in_state/stand_in_state.h"

#define GALNOR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr std::uint32_t txenable_address = 0x04800000;
constexpr std::uint32_t identity_address = 0x04830000;
// The stop status word: four bits per thread, set while the thread is stopped.
constexpr std::uint32_t hwstat_address = 0x04820000;
constexpr int not_connected = -2;
constexpr int already_connected = -3;
constexpr int invalid_parameter = -6;
constexpr int not_supported = -22;

const char* const default_cores = "KorvaA=0x00000001/0x01020000;KorvaB=0x01030873/0";

struct core {
    std::string name;
    std::map<std::uint32_t, std::uint32_t> memory;
    // (thread, register number) -> value
    std::map<std::pair<unsigned, int>, std::uint32_t> registers;
    unsigned thread = 0;
};

struct connection {
    bool connected = false;
    bool explored = false;
    std::vector<std::unique_ptr<core>> cores;
};

std::mutex calls_lock;
std::map<std::string, long> calls;

// The injected result of the operation, or 0.
int injected(const char* operation) {
    {
        std::lock_guard<std::mutex> hold(calls_lock);
        ++calls[operation];
    }
    xq_testing::hang_when_asked("GALNOR_STAND_IN_HANG_WHEN");
    const char* fail = std::getenv("GALNOR_STAND_IN_FAIL");
    if (fail == nullptr) {
        return 0;
    }
    const std::string text(fail);
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || text.compare(0, equals, operation) != 0) {
        return 0;
    }
    return static_cast<int>(std::strtol(text.c_str() + equals + 1, nullptr, 0));
}

// The connections that exist, for the state file.
std::set<connection*> connections;

// Rewrites the state file, when one is named.
void publish() {
    const char* file = std::getenv("GALNOR_STAND_IN_STATE");
    if (file == nullptr) {
        return;
    }
    std::ostringstream text;
    text << std::hex;
    std::lock_guard<std::mutex> hold(calls_lock);
    for (const connection* c : connections) {
        for (std::size_t i = 0; i < c->cores.size(); ++i) {
            for (const auto& [address, value] : c->cores[i]->memory) {
                text << "core" << i << "_word_" << address << "=" << value << "\n";
            }
            for (const auto& [where, value] : c->cores[i]->registers) {
                text << "core" << i << "_reg_" << where.first << "_" << where.second << "=" << value
                     << "\n";
            }
        }
    }
    stand_in_state::write(file, text.str());
}

std::vector<std::unique_ptr<core>> board() {
    const char* described = std::getenv("GALNOR_STAND_IN_CORES");
    std::string text = described != nullptr ? described : default_cores;
    std::vector<std::unique_ptr<core>> cores;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(';', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string entry = text.substr(at, end - at);
        at = end + 1;
        const std::size_t equals = entry.find('=');
        const std::size_t slash = entry.find('/');
        if (equals == std::string::npos || slash == std::string::npos || slash < equals) {
            continue;
        }
        auto c = std::make_unique<core>();
        c->name = entry.substr(0, equals);
        c->memory[txenable_address] = static_cast<std::uint32_t>(
            std::strtoul(entry.substr(equals + 1, slash - equals - 1).c_str(), nullptr, 0));
        c->memory[identity_address] =
            static_cast<std::uint32_t>(std::strtoul(entry.c_str() + slash + 1, nullptr, 0));
        cores.push_back(std::move(c));
    }
    return cores;
}

connection* as_connection(void* handle) {
    return static_cast<connection*>(handle);
}

core* as_core(void* handle) {
    return static_cast<core*>(handle);
}

} // namespace

GALNOR_EXPORT long galnor_stand_in_calls(const char* operation) {
    std::lock_guard<std::mutex> hold(calls_lock);
    return calls[operation];
}

GALNOR_EXPORT void* AXconn_create() {
    auto* c = new connection;
    c->cores = board();
    std::lock_guard<std::mutex> hold(calls_lock);
    connections.insert(c);
    return c;
}

GALNOR_EXPORT int AXconn_connect(void* handle, const char* name, int, int) {
    if (int result = injected("connect")) {
        return result;
    }
    connection* c = as_connection(handle);
    if (c == nullptr || name == nullptr) {
        return invalid_parameter;
    }
    if (c->connected) {
        return already_connected;
    }
    c->connected = true;
    return 0;
}

GALNOR_EXPORT int AXconn_disconnect(void* handle) {
    injected("disconnect");
    connection* c = as_connection(handle);
    if (c == nullptr || !c->connected) {
        return not_connected;
    }
    c->connected = false;
    c->explored = false;
    return 0;
}

GALNOR_EXPORT int AXconn_destroy(void* handle) {
    injected("destroy");
    {
        std::lock_guard<std::mutex> hold(calls_lock);
        connections.erase(as_connection(handle));
    }
    delete as_connection(handle);
    return 0;
}

GALNOR_EXPORT int AXjtag_explore(void* handle, int) {
    if (int result = injected("explore")) {
        return result;
    }
    connection* c = as_connection(handle);
    if (c == nullptr || !c->connected) {
        return not_connected;
    }
    c->explored = true;
    return 0;
}

GALNOR_EXPORT int AXjtag_release(void* handle) {
    injected("release");
    return as_connection(handle) != nullptr ? 0 : invalid_parameter;
}

GALNOR_EXPORT int AXjtag_settck(void* handle, unsigned, int) {
    if (int result = injected("settck")) {
        return result;
    }
    connection* c = as_connection(handle);
    return c != nullptr && c->connected ? 0 : not_connected;
}

// Present for completeness; the connection comms never call them.
GALNOR_EXPORT int AXjtag_mode(void*) {
    return not_supported;
}
GALNOR_EXPORT int AXjtag_srst(void*) {
    return not_supported;
}
GALNOR_EXPORT int AXjtag_irscan(void*) {
    return not_supported;
}
GALNOR_EXPORT int AXjtag_scan(void*) {
    return not_supported;
}
GALNOR_EXPORT int AXchip_enum(void*) {
    return not_supported;
}
GALNOR_EXPORT int AXchip_findidcode(void*) {
    return not_supported;
}
GALNOR_EXPORT void* AXkorva_by_name(void*, const char*) {
    return nullptr;
}

GALNOR_EXPORT void* AXkorva_enum(void* handle, int index) {
    injected("enum");
    connection* c = as_connection(handle);
    if (c == nullptr || !c->explored || index < 0 ||
        static_cast<std::size_t>(index) >= c->cores.size()) {
        return nullptr;
    }
    return c->cores[static_cast<std::size_t>(index)].get();
}

GALNOR_EXPORT const char* AXkorva_name(void* handle) {
    core* c = as_core(handle);
    return c != nullptr ? c->name.c_str() : "";
}

GALNOR_EXPORT int AXkorva_readblock(void* handle, std::uint32_t address, int words,
                                    std::uint32_t* buffer) {
    if (int result = injected("readblock")) {
        return result;
    }
    core* c = as_core(handle);
    if (c == nullptr || words < 0 || (words != 0 && buffer == nullptr)) {
        return invalid_parameter;
    }
    for (int i = 0; i < words; ++i) {
        const auto found = c->memory.find(address + 4u * static_cast<std::uint32_t>(i));
        buffer[i] = found != c->memory.end() ? found->second : 0;
    }
    publish();
    return 0;
}

GALNOR_EXPORT int AXkorva_writeblock(void* handle, std::uint32_t address, int words,
                                     std::uint32_t* buffer) {
    if (int result = injected("writeblock")) {
        return result;
    }
    core* c = as_core(handle);
    if (c == nullptr || words < 0 || (words != 0 && buffer == nullptr)) {
        return invalid_parameter;
    }
    for (int i = 0; i < words; ++i) {
        const std::uint32_t at = address + 4u * static_cast<std::uint32_t>(i);
        // A thread that starts running has no stop to report: its stop bits are cleared.
        if (at == txenable_address && (buffer[i] & 1) != 0 && (c->memory[at] & 1) == 0) {
            c->memory[hwstat_address] &= ~0xFu;
        }
        c->memory[at] = buffer[i];
    }
    publish();
    return 0;
}

GALNOR_EXPORT int AXkorva_readreg(void* handle, int number, std::uint32_t* value) {
    if (int result = injected("readreg")) {
        return result;
    }
    core* c = as_core(handle);
    if (c == nullptr || value == nullptr) {
        return invalid_parameter;
    }
    const auto found = c->registers.find({c->thread, number});
    *value = found != c->registers.end() ? found->second : 0;
    publish();
    return 0;
}

GALNOR_EXPORT int AXkorva_writereg(void* handle, int number, std::uint32_t value) {
    if (int result = injected("writereg")) {
        return result;
    }
    core* c = as_core(handle);
    if (c == nullptr) {
        return invalid_parameter;
    }
    c->registers[{c->thread, number}] = value;
    publish();
    return 0;
}

GALNOR_EXPORT int AXkorva_set_thread(void* handle, unsigned char thread) {
    if (int result = injected("set_thread")) {
        return result;
    }
    core* c = as_core(handle);
    if (c == nullptr) {
        return invalid_parameter;
    }
    c->thread = thread;
    return 0;
}
