#pragma once

// What the traced-listing test and its benchmark share: a Korva 2.1 core running the Korva
// instructions (isa=parts) with a program of flow-control words through registers, the listing
// the stepping code makes (the target layer's disassembly, line after line, with or without
// tracing), and the counting proxy (testing/counting_proxy as a child process) through which the
// facade reaches XQ-sim, with the names of XQ-sim's command table for what it counted.

#include "debug/facade/vorn.h"
#include "debug/profilers/tests/korva_chain_session.h"
#include "debug/targets/target_disassembly.h"
#include "foundation/tests/support/peer_program.h"
#include "korvasim/korva_disasm.h"
#include "probe_server/session/probe_cmd_handler.h"
#include "testing/jtag_chain/korva_core_model.h"
#include "testing/test_main/test_file_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace korva_listing {

constexpr unsigned kKorva21 = 4;
constexpr std::uint32_t kCode = 0x10000000;
// TXSTATUS's Z flag.
constexpr std::uint32_t kFlagZ = 8;
constexpr std::uint32_t kFlowBits =
    korvadisasm::kRecordCall | korvadisasm::kRecordReturn | korvadisasm::kRecordBranch;

// The program's block, repeated over the listing: the words and how each one flows.
enum class Kind { plain, branch_if_equal, call_idiom, return_idiom, jump_a0_3, call_relative };
struct Word {
    std::uint32_t word;
    Kind kind;
};
inline const Word block[] = {
    {0xA0000000u | 3u << 5 | 1u << 1, Kind::branch_if_equal},    // BEQ three words on
    {0xA3200AA0u, Kind::call_idiom},                             // SWAP PC,D1.4
    {0x70000000u | 1u << 14 | 2u << 9, Kind::plain},             // CMP D0.1,D0.2
    {0xA32008A0u, Kind::return_idiom},                           // MOV PC,D1.4
    {0xAC000000u | 3u << 19 | 3u, Kind::jump_a0_3},              // JUMP A0.3,#0
    {0xAB000000u | 2u << 5 | 3u << 3 | 2u, Kind::call_relative}, // CALLR A0.2, two words on
    {0x02000000u | 1u << 19 | 1u << 3, Kind::plain},             // ADD D0.1,D0.1,#1
    {0xAB000000u | 4u << 5 | 3u << 3 | 2u, Kind::call_relative}, // CALLR A0.2, four words on
};
constexpr unsigned kBlockWords = sizeof block / sizeof block[0];
constexpr unsigned kLongestListing = 64;

// The registers the flow words go through: (unit, index, value) of thread 0.
struct Preset {
    std::uint32_t unit;
    std::uint32_t index;
    std::uint32_t value;
};
inline const Preset presets[] = {{1, 1, 5}, {1, 2, 5}, {2, 4, kCode + 0x20}, {3, 3, kCode + 0x30}};

// The core with the program at kCode (kLongestListing words) and its thread 0 halted there.
inline std::string Tap(unsigned pnp) {
    std::ostringstream tap;
    tap << std::hex << "korva,pnp=" << pnp << ",threads=1,corestatus=3,cap=0:12,isa=parts";
    for (unsigned n = 0; n < kLongestListing; ++n) {
        tap << ",mem=0x" << kCode + 4 * n << ":0x" << block[n % kBlockWords].word;
    }
    for (const Preset& preset : presets) {
        tap << ",reg=0:" << preset.unit << ":" << preset.index << ":0x" << preset.value;
    }
    tap << ",reg=0:5:0:0x" << kCode;
    return tap.str();
}

// The registers the expected targets come from, as the core model holds them.
struct Registers {
    std::uint32_t d1_4 = 0;
    std::uint32_t a0_3 = 0;
    std::uint32_t status = 0;
};
inline Registers LiveRegisters(const xq_testing::korva_core_model& core) {
    const xq_testing::korva_core_model::thread_state& s = core.thread(0);
    return {s.registers[xq_testing::korva_unit::d1][4], s.registers[xq_testing::korva_unit::a0][3],
            s.status};
}

// Where the line's word goes and its call, return or branch bit: the idioms are a call and a
// return through D1.4 whatever the evaluation gives; the other words keep the disassembler's
// kind (B cc and JUMP branches, CALLR a call).
struct Flow {
    bool flow = false;
    std::uint32_t target = 0;
    std::uint32_t bits = 0;
};
inline Flow ExpectedFlow(unsigned line, std::uint32_t address, const Registers& live) {
    const Word& word = block[line % kBlockWords];
    switch (word.kind) {
    case Kind::plain:
        return {};
    case Kind::branch_if_equal:
        return {true, (live.status & kFlagZ) != 0 ? address + 12 : address + 4,
                korvadisasm::kRecordBranch};
    case Kind::call_idiom:
        return {true, live.d1_4, korvadisasm::kRecordCall};
    case Kind::return_idiom:
        return {true, live.d1_4, korvadisasm::kRecordReturn};
    case Kind::jump_a0_3:
        return {true, live.a0_3, korvadisasm::kRecordBranch};
    case Kind::call_relative:
        return {true, address + 4 * (word.word >> 5 & 0x7FFFFu), korvadisasm::kRecordCall};
    }
    return {};
}

// A line of the listing.
struct Line {
    std::uint32_t address = 0;
    std::uint32_t size = 0;
    std::string text;
    std::uint32_t target = 0;
    std::uint32_t flowFlags = 0;
};

// count lines from kCode, each as the stepping code asks for one (must-align, with or without
// tracing); the listing stops at a line that cannot be read.
inline std::vector<Line> List(CVORN& facade, const STPID& id, unsigned count, bool tracing) {
    std::vector<Line> lines;
    std::uint32_t at = kCode;
    for (unsigned n = 0; n < count; ++n) {
        DisassemblyResult result;
        if (!facade.disassemblyView.DisassembleAddress(
                id, TargetAddress(at, TargetAddress::kind_32), result, true, tracing) ||
            result.lines.empty()) {
            break;
        }
        Line line;
        line.address = at;
        line.size = result.size;
        line.flowFlags = result.flowFlags;
        for (const DisassembledLine& part : result.lines) {
            line.text += part.mnemonic;
            for (const OperandText& operand : part.operands) {
                line.text += " " + operand.text;
            }
        }
        if (!result.lines[0].operands.empty()) {
            line.target = static_cast<std::uint32_t>(result.lines[0].operands[0].address1.value);
        }
        lines.push_back(line);
        at += result.size;
    }
    return lines;
}

// Exchanges by the command names of XQ-sim's command table.
using Exchanges = std::map<std::string, unsigned>;

inline std::string Text(const Exchanges& exchanges) {
    std::string text;
    for (const auto& [name, count] : exchanges) {
        text += (text.empty() ? "" : ", ") + name + " " + std::to_string(count);
    }
    return text.empty() ? "none" : text;
}

inline Exchanges Minus(Exchanges more, const Exchanges& fewer) {
    for (const auto& [name, count] : fewer) {
        more[name] -= count;
        if (more[name] == 0) {
            more.erase(name);
        }
    }
    return more;
}

// What a listing of count lines at one halt exchanges at least: each line's code window in one
// read (the thread fills the target layer's request with the window around the instruction, and
// the disassembler takes its window from it; nothing of this board's memory is cacheable, so the
// windows of neighbouring lines are read each); the control registers once, which the thread's
// instruction-set mode needs; with tracing the general registers once too, which the evaluation
// of the flow words needs with the control registers. Both are register categories that the
// thread reads once since the halt.
inline Exchanges Floor(unsigned count, bool tracing) {
    return {{"read_context", tracing ? 2u : 1u}, {"read_memory", count}};
}

// The testing/counting_proxy program in front of XQ-sim's port.
class counting_proxy {
public:
    void Start(const std::string& serverPort, const std::string& directory) {
        const char* python = xq_test_file_path("XQ_PYTHON3");
        const char* script = xq_test_file_path("XQ_COUNTING_PROXY");
        ASSERT_NE(python, nullptr);
        ASSERT_NE(script, nullptr);
        program_ = std::make_unique<test_support::peer_program>(
            ipc::process::argument_list{python, script, serverPort}, directory,
            test_support::environment_from(test_support::environment_with({})));
        port_ = program_->wait_for("ready ");
        ASSERT_FALSE(port_.empty()) << "the counting proxy did not start";
    }
    const std::string& port() const { return port_; }

    // The replies that passed since the last call, by command name.
    Exchanges Replies() {
        Exchanges counted;
        if (!program_) {
            ADD_FAILURE() << "the counting proxy is not running";
            return counted;
        }
        program_->send("replies\n");
        std::istringstream numbers(program_->wait_for("replies"));
        unsigned command = 0;
        while (numbers >> command) {
            const probe_command::command_info* info =
                probe_command::find_command(static_cast<std::uint16_t>(command));
            if (info == nullptr) {
                ADD_FAILURE() << "a reply to command " << command << ", which XQ-sim has not";
                continue;
            }
            ++counted[info->name];
        }
        return counted;
    }

private:
    std::unique_ptr<test_support::peer_program> program_;
    std::string port_;
};

// The session of the test and the benchmark: the core above, XQ-sim in front of it, and the
// counting proxy between XQ-sim and the facade.
class TracedListingSession : public korva_chain_session::KorvaChainSession {
protected:
    std::string Tap() const override { return korva_listing::Tap(GetParam().pnp); }
    void BeforeConnect() override { proxy_.Start(listening_, scratch_.path()); }
    std::string ClientPort() const override { return proxy_.port(); }

    // Listing count lines with or without tracing at a new halt (the thread forgets what it
    // learnt at the last one, as a stop makes it): its lines, and what it exchanged through the
    // proxy by command name.
    Exchanges Listed(unsigned count, bool tracing, std::vector<Line>& lines) {
        thread_->ForgetStopTimeState();
        proxy_.Replies();
        lines = List(facade_, id_, count, tracing);
        return proxy_.Replies();
    }

    counting_proxy proxy_;
};

} // namespace korva_listing
