// The fixture of the effect tables of simulator sessions: the real XQ-sim program serving one
// simulator stand-in, a host on a plain socket, and the stand-in's own state file, which the
// stand-in rewrites after each request it serves (or each call, for the stand-in libraries that
// XQ-sim loads). Each kind of session (SAP, MDI, XQtiny, Galnor) is one subclass that starts its
// stand-in and says where its model keeps memory and registers.
#pragma once

#include "foundation/tests/support/peer_program.h"
#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"
#include "simulators/session/simulator_host_commands.h"
#include "testing/xq_sim/effect_table.h"
#include "testing/xq_sim/simulator_raw_host.h"
#include "testing/xq_sim/xq_sim_programs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace simulator_effects {

using simulator_raw_host::bytes;
using simulator_raw_host::put16;
using simulator_raw_host::put32;
using simulator_raw_host::raw_session;
using simulator_raw_host::reply;
using simulator_raw_host::selector;
using simulator_raw_host::triple;

// Header flag bit 0: leave the addressed thread as it is (the MIPS kinds keep their core halted
// between rows, the rows that run it halt it again).
constexpr std::uint16_t leave_running = 1;

// The model's state as its stand-in last wrote it: name -> value text.
using model_state = std::map<std::string, std::string>;

inline std::uint64_t number_of(const std::string& text, int base = 16) {
    return std::strtoull(text.c_str(), nullptr, base);
}

inline std::string hex_text(std::uint64_t value) {
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

inline void put64(bytes& data, std::size_t at, std::uint64_t value) {
    put32(data, at, static_cast<std::uint32_t>(value >> 32));
    put32(data, at + 4, static_cast<std::uint32_t>(value));
}

inline void put32_le(bytes& data, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        data[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

inline std::uint32_t le32(const bytes& data, std::size_t at) {
    if (at + 4 > data.size()) {
        ADD_FAILURE() << "no word at " << at << " of " << data.size() << " bytes";
        return 0;
    }
    return data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) |
           (std::uint32_t{data[at + 3]} << 24);
}

// A memory request (read_memory, write_memory): memory type, element size and count, address,
// then the data of a write.
inline bytes memory_payload(std::uint64_t address, std::uint32_t element_size, std::uint32_t count,
                            const bytes& data = {}, std::uint32_t type = 0) {
    bytes payload(32, 0);
    put32(payload, 8, type);
    put32(payload, 16, element_size);
    put32(payload, 20, count);
    put64(payload, 24, address);
    payload.insert(payload.end(), data.begin(), data.end());
    return payload;
}

// A little-endian word's bytes.
inline bytes le_bytes(std::uint32_t word) {
    bytes data(4, 0);
    put32_le(data, 0, word);
    return data;
}

// A register list (read_registers, write_registers): no thread context, the entries (index,
// four bytes each) and the values of a write in the target's order (little-endian here).
inline bytes register_payload(const std::vector<std::uint32_t>& indexes,
                              const std::vector<std::uint32_t>& values = {}) {
    bytes payload(12, 0);
    put32(payload, 4, 0xFFFF);
    put32(payload, 8, static_cast<std::uint32_t>(indexes.size()));
    for (std::uint32_t index : indexes) {
        bytes entry(8, 0);
        put32_le(entry, 0, index);
        put32_le(entry, 4, 4);
        payload.insert(payload.end(), entry.begin(), entry.end());
    }
    for (std::uint32_t value : values) {
        const bytes b = le_bytes(value);
        payload.insert(payload.end(), b.begin(), b.end());
    }
    return payload;
}

// The thread list entry of suspend and resume for thread 0 of s0c0 (three little-endian words:
// SoC, core, thread word without a thread context).
inline bytes thread_entry() {
    bytes entry(12, 0);
    return entry;
}

// read_mod_write of one element: operation (0 set, 1 add, 2 exclusive or) under the mask.
inline bytes read_mod_write_payload(std::uint64_t address, std::uint32_t element_size,
                                    std::uint32_t operation, std::uint64_t value,
                                    std::uint64_t mask, bool atomic = false) {
    bytes payload(48, 0);
    put32(payload, 16, (operation << 1) | (atomic ? 1 : 0));
    put32(payload, 20, element_size);
    put64(payload, 24, address);
    put64(payload, 32, value);
    put64(payload, 40, mask);
    return payload;
}

// A setting's request: read_setting the name; write_setting kind 4, size 4, the value (in the
// host's order, little-endian here), the name.
inline bytes setting_name(const std::string& name) {
    bytes payload(name.begin(), name.end());
    payload.push_back(0);
    return payload;
}
inline bytes write_setting_payload(const std::string& name, std::uint32_t value) {
    bytes payload(16, 0);
    put32(payload, 0, 4);
    put32(payload, 4, 4);
    put32_le(payload, 12, value);
    const bytes tail = setting_name(name);
    payload.insert(payload.end(), tail.begin(), tail.end());
    return payload;
}

// read_diagnostic_file: from offset 0, at most `maximum` bytes of the named file.
inline bytes diagnostic_file_payload(const std::string& name, std::uint32_t maximum = 60000) {
    bytes payload(8, 0);
    put32(payload, 4, maximum);
    const bytes tail = setting_name(name);
    payload.insert(payload.end(), tail.begin(), tail.end());
    return payload;
}

// The served commands of a simulator session, from the product's own table.
inline std::vector<std::uint16_t> served_commands() {
    std::vector<std::uint16_t> served;
    for (const auto* row = simulator::host_commands::commands_begin();
         row != simulator::host_commands::commands_end(); ++row) {
        served.push_back(row->number);
    }
    return served;
}

// One XQ-sim serving a simulator session, a connected host and the stand-in's state file.
class simulator_kind {
public:
    virtual ~simulator_kind() = default;

    // Why the kind cannot run here (a program not built); empty when it can.
    const std::string& missing() const { return missing_; }

    reply command(std::uint16_t number, const bytes& payload = {},
                  std::uint16_t flags = leave_running, selector to = {}) {
        return host_->command(number, payload, to, flags);
    }
    reply exchange(const bytes& frame) { return host_->exchange(frame); }

    // The model's state now.
    model_state state() const {
        model_state values;
        std::ifstream in(state_file_);
        for (std::string line; std::getline(in, line);) {
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos) {
                values[line.substr(0, equals)] = line.substr(equals + 1);
            }
        }
        return values;
    }
    std::string state_text() const {
        std::ifstream in(state_file_);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // A number of the state; a missing entry fails the test and reads as all ones.
    std::uint64_t state_number(const std::string& name, int base = 16) const {
        const model_state values = state();
        const auto found = values.find(name);
        if (found == values.end()) {
            ADD_FAILURE() << "the model shows no " << name << ":\n" << state_text();
            return ~std::uint64_t{0};
        }
        return number_of(found->second, base);
    }
    // A count of the state; a missing entry is 0.
    std::uint64_t state_count(const std::string& name) const {
        const model_state values = state();
        const auto found = values.find(name);
        return found == values.end() ? 0 : number_of(found->second, 10);
    }

    // A word of the target's memory that the model shows, and the model's value of it.
    virtual std::uint64_t memory_address() const = 0;
    virtual std::string word_name(std::uint64_t address) const = 0;
    std::uint32_t model_word(std::uint64_t address) const {
        if (unlisted_words_read_zero() && state().count(word_name(address)) == 0) {
            return 0;
        }
        return static_cast<std::uint32_t>(state_number(word_name(address)));
    }
    // Whether the model lists only the words written so far, the others reading 0.
    virtual bool unlisted_words_read_zero() const { return false; }

    test_support::peer_program& server() { return *server_; }
    const std::string& folder() const { return scratch_.path(); }

protected:
    simulator_kind() : state_file_(scratch_.path() + "model.state") {}

    const std::string& state_file() const { return state_file_; }
    void set_missing(const std::string& why) { missing_ = why; }

    // Starts XQ-sim with the options (each "-name=value") and environment entries, and connects
    // the host.
    void start(const std::vector<std::string>& options,
               const std::vector<std::string>& environment) {
        ipc::process::argument_list arguments{xq_sim_programs::xq_sim_file(),
                                              "-name=effects " + std::to_string(::getpid()),
                                              "-disconnect-latency=infinite"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::vector<std::string> given = environment;
        for (const char* variable : {"HOME=", "ZELKIN_USER_CONFIG="}) {
            given.push_back(variable + scratch_.path());
        }
        given.push_back("USER=probe-tester");
        server_ = std::make_unique<test_support::peer_program>(
            arguments, scratch_.path(),
            test_support::environment_from(test_support::environment_with(given, {"LOGNAME"})));
        const std::string port = server_->wait_for("Listening on port ");
        if (port.empty()) {
            throw std::runtime_error("XQ-sim did not start");
        }
        host_ = std::make_unique<raw_session>(
            zel::sockets::port_number(static_cast<std::uint16_t>(std::stoul(port))));
        if (!host_->connected()) {
            throw std::runtime_error("the host did not connect");
        }
    }

private:
    test_support::scratch_directory scratch_;
    std::string state_file_;
    std::string missing_;
    std::unique_ptr<test_support::peer_program> server_;
    std::unique_ptr<raw_session> host_;
};

using effect_row = effect_table::row<simulator_kind>;

// The value-parameterised suite of one kind: the kind's fixture is started once for the suite.
// Cases fail with the reason, too, when the kind's model is not at hand; a failed case shows
// the model's state.
template <class Kind>
class kind_suite : public effect_table::table_suite<Kind, simulator_kind> {
public:
    static void SetUpTestSuite() {
        if (xq_sim_programs::xq_sim_file() != nullptr) {
            kind_suite::start();
        } else {
            kind_suite::unavailable("XQ-sim is not built here");
        }
    }

protected:
    void SetUp() override {
        effect_table::table_suite<Kind, simulator_kind>::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure()) {
            return;
        }
        if (!kind_suite::target()->missing().empty()) {
            GTEST_FAIL() << kind_suite::target()->missing();
        }
    }
    void TearDown() override {
        if (this->HasFailure() && kind_suite::target() != nullptr) {
            std::cerr << "The model's state:\n" << kind_suite::target()->state_text() << "\n";
        }
    }
};

} // namespace simulator_effects
