// The GDB client through the fault proxy (testing/rsp_fault_proxy) in front of a real server:
// gdbserver without acknowledgements on the GDB fixture's i386 program, qemu-mips's stub with
// them on its static MIPS program. One session of requests (the thread list, the registers, a
// memory block, a breakpoint and the stops of continuing to it, the registers there) runs
// through each fault; where the fault is one the protocol recovers from, the session equals the
// same session on a second server of the same program reached directly, and the proxy's counts
// show that the fault acted. Where a fault never ends, the request ends within the client's
// bound, the proxy's counts show how often it was asked, and the next request works. The proxy
// also plays the shader server, whose objects the client reads in both byte orders.

#include "debug/gdb/gdb_client.h"
#include "debug/gdb/gdb_stop_reply.h"
#include "debug/gdb/tests/gdb_test_peers.h"
#include "foundation/tests/support/program_output.h"

#include "fault_proxy.h"
#include "gdb_servers.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using gdb_fixture::gdb_server;
using rsp_fault_proxy::fault_proxy;
namespace paths = gdb_fixture::paths;
using Error = CGDBClient::ClientError;
using gdb_test::symbol;

// A program behind a server of its kind, and what the session asks of it.
struct program_case {
    const char* name;
    std::function<gdb_server()> start;
    std::string nm;
    std::string program;
    // The memory block read.
    std::string block_symbol;
    std::uint32_t block_length;
    // The breakpoint: its function, the breakpoint's kind, and how many continues reach it
    // (the i386 program stops at a trap of its own first).
    std::string breakpoint_symbol;
    std::uint32_t breakpoint_kind;
    int continues;
    std::uint32_t address_kind;
    // The server runs the program on its own main thread (qemu's user mode), not as a child.
    bool runs_in_server;
};

// gdbserver names the processor a stopped thread last ran on ("core:"): every gdbserver of the
// tests, and so its program, runs on the one processor the test starts it on.
gdb_server on_one_processor(const std::function<gdb_server()>& start) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        throw std::runtime_error("no processor set");
    int first = 0;
    while (!CPU_ISSET(first, &allowed))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ::sched_setaffinity(0, sizeof one, &one);
    try {
        gdb_server server = start();
        ::sched_setaffinity(0, sizeof allowed, &allowed);
        return server;
    } catch (...) {
        ::sched_setaffinity(0, sizeof allowed, &allowed);
        throw;
    }
}

const program_case& i386_gdbserver() {
    static const program_case c{
        "i386_gdbserver",
        [] { return on_one_processor([] { return gdb_server::gdbserver(paths::i386_program); }); },
        "nm",
        paths::i386_program,
        "fixture_data",
        4096 + 17,
        "fixture_tick",
        1,
        2,
        1,
        false};
    return c;
}

const program_case& mips_qemu() {
    static const program_case c{
        "mips_qemu",
        [] { return gdb_server::qemu(paths::qemu_mips, paths::mips_static_program); },
        "mips-linux-gnu-nm",
        paths::mips_static_program,
        "fixture_words",
        4096 + 17,
        "fixture_tick",
        4,
        1,
        1,
        true};
    return c;
}

std::string hex(std::uint64_t value) {
    return CGDBClient::HexNumber(value);
}

// The thread id the server gives the program's one thread: gdbserver's child, or the emulator
// itself; read from /proc.
std::string inferior_id(gdb_server& server, const program_case& program) {
    if (program.runs_in_server)
        return hex(static_cast<std::uint64_t>(server.pid()));
    const std::string children = "/proc/" + std::to_string(server.pid()) + "/task/" +
                                 std::to_string(server.pid()) + "/children";
    std::ifstream in(children);
    std::uint64_t child = 0;
    if (!(in >> child))
        throw std::runtime_error("gdbserver has no child in " + children);
    return hex(child);
}

// What one session gives.
struct session_result {
    std::vector<std::string> threads;
    std::string entry_registers;
    std::string memory;
    std::vector<std::string> stops;
    std::string stop_registers;
};

std::unique_ptr<CGDBClient> connect(const std::string& address) {
    return std::make_unique<CGDBClient>(std::make_shared<TCPHandler>(address));
}

// The program's memory block as the client reads it.
std::string read_block(CGDBClient& client, const program_case& program) {
    const std::uint64_t block = symbol(program.nm, program.program, program.block_symbol);
    std::string bytes(program.block_length, '\0');
    std::uint32_t read = 0;
    client.ReadMemory(TargetAddress(block, program.address_kind), program.block_length, &bytes[0],
                      read);
    bytes.resize(read);
    return bytes;
}

session_result run_session(CGDBClient& client, const program_case& program) {
    session_result result;
    result.threads = client.UpdateThreadList();
    result.entry_registers = client.ReadAllRegisters();
    result.memory = read_block(client, program);
    const TargetAddress tick(symbol(program.nm, program.program, program.breakpoint_symbol),
                             program.address_kind);
    EXPECT_TRUE(client.InsertBreakpoint(0, tick, program.breakpoint_kind, false));
    for (int i = 0; i < program.continues; ++i)
        result.stops.push_back(client.SendCommand("vCont;c"));
    client.ClearRegisterCache();
    result.stop_registers = client.ReadAllRegisters();
    return result;
}

// The session on a server of the program reached directly, once per program, with the id the
// server gave the program's thread.
struct reference {
    session_result result;
    std::string thread;
};

const reference& direct_session(const program_case& program) {
    static std::map<std::string, reference> done;
    auto found = done.find(program.name);
    if (found != done.end())
        return found->second;
    gdb_server server = program.start();
    reference r;
    r.thread = inferior_id(server, program);
    std::unique_ptr<CGDBClient> client = connect(server.address());
    r.result = run_session(*client, program);
    return done.emplace(program.name, r).first->second;
}

// The stop replies of the other server's session with its thread's id in the place of this one's.
std::vector<std::string> with_thread(std::vector<std::string> stops, const std::string& from,
                                     const std::string& to) {
    for (std::string& stop : stops) {
        const std::string field = "thread:" + from + ";";
        const std::size_t at = stop.find(field);
        if (at != std::string::npos)
            stop.replace(at, field.size(), "thread:" + to + ";");
    }
    return stops;
}

void expect_same_session(const session_result& got, const std::string& got_thread,
                         const reference& direct) {
    EXPECT_EQ(got.threads, std::vector<std::string>{got_thread});
    EXPECT_EQ(direct.result.threads, std::vector<std::string>{direct.thread});
    EXPECT_EQ(got.entry_registers, direct.result.entry_registers);
    EXPECT_EQ(got.memory, direct.result.memory);
    EXPECT_EQ(with_thread(got.stops, got_thread, direct.thread), direct.result.stops);
    EXPECT_EQ(got.stop_registers, direct.result.stop_registers);
}

// The direct sessions themselves, against gdb-multiarch on a third server and the program's
// own known values: the block starts with the program's known words, the stop is at the tick
// function, where gdb stops on the same breakpoint.
TEST(GdbClientFaults, DirectSessionsAreGdbs) {
    {
        const reference& r = direct_session(i386_gdbserver());
        ASSERT_EQ(r.result.memory.size(), 4096u + 17u);
        // Byte i of the data block is (7 i + 3) mod 256.
        for (std::size_t i = 0; i < 4096; ++i)
            ASSERT_EQ(static_cast<std::uint8_t>(r.result.memory[i]), (7 * i + 3) % 256) << i;
        ASSERT_EQ(r.result.stops.size(), 2u);
        EXPECT_EQ(r.result.stops[1].substr(0, 3), "T05");
        gdb_server server = i386_gdbserver().start();
        const auto answers = gdb_fixture::gdb_remote_answers(
            paths::i386_program, server.address(),
            {"continue", "break *fixture_tick", "continue", "print/x $eax", "print/x $esp"});
        // eax and esp of the "g" block (its first and fifth words, little-endian).
        auto word = [&](std::size_t n) {
            std::uint32_t v = 0;
            for (int i = 3; i >= 0; --i)
                v = v << 8 |
                    static_cast<std::uint8_t>(r.result.stop_registers.at(4 * n + std::size_t(i)));
            return v;
        };
        EXPECT_EQ(answers[3], "$1 = 0x" + hex(word(0)) + "\n");
        EXPECT_EQ(answers[4], "$2 = 0x" + hex(word(4)) + "\n");
    }
    {
        const reference& r = direct_session(mips_qemu());
        ASSERT_EQ(r.result.memory.size(), 4096u + 17u);
        EXPECT_EQ(r.result.memory.substr(0, 8), std::string("\x12\x34\x56\x78\x9a\xbc\xde\xf0", 8));
        ASSERT_EQ(r.result.stops.size(), 1u);
        gdb_server server = mips_qemu().start();
        const auto answers =
            gdb_fixture::gdb_remote_answers(paths::mips_static_program, server.address(),
                                            {"break *fixture_tick", "continue", "print/x $sp"});
        // sp is register 29 of the big-endian "g" block of 32-bit words.
        std::uint32_t sp = 0;
        for (std::size_t i = 0; i < 4; ++i)
            sp = sp << 8 | static_cast<std::uint8_t>(r.result.stop_registers.at(4 * 29 + i));
        EXPECT_EQ(answers[2], "$1 = 0x" + hex(sp) + "\n");
    }
}

// The end of the proxy's log, for a case that failed.
void print_log_end(const fault_proxy& proxy) {
    const std::string log = proxy.log();
    std::cout << "The proxy's log ends:\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
}

// A fault the protocol recovers from, on a program's server: the proxy's counts it must leave
// (at least so many, and exactly so many).
struct recoverable_case {
    const char* name;
    const program_case& (*program)();
    std::vector<std::string> faults;
    std::map<std::string, long> at_least;
    std::map<std::string, long> exactly;
};

class GdbClientRecoverableFaults : public testing::TestWithParam<recoverable_case> {};

TEST_P(GdbClientRecoverableFaults, TheSessionIsTheDirectOne) {
    const recoverable_case& c = GetParam();
    const program_case& program = c.program();
    const reference& direct = direct_session(program);
    gdb_server server = program.start();
    const std::string thread = inferior_id(server, program);
    fault_proxy proxy(server.address(), c.faults);
    session_result got;
    try {
        std::unique_ptr<CGDBClient> client = connect(proxy.address());
        got = run_session(*client, program);
    } catch (const Error& e) {
        ADD_FAILURE() << "the session failed: " << e.what();
    }
    expect_same_session(got, thread, direct);
    const std::map<std::string, long> counts = proxy.counts();
    EXPECT_EQ(counts.at("connections"), 1);
    for (const auto& [name, least] : c.at_least)
        EXPECT_GE(counts.at(name), least) << name;
    for (const auto& [name, value] : c.exactly)
        EXPECT_EQ(counts.at(name), value) << name;
    if (HasFailure())
        print_log_end(proxy);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, GdbClientRecoverableFaults,
    testing::Values(
        // gdbserver without acknowledgements: replies cut into pieces, run-length encoded,
        // memory replies longer than asked for, bytes before a reply (skipped without a word).
        recoverable_case{
            "i386_split", i386_gdbserver, {"split=64"}, {{"split", 10}, {"split_writes", 100}}, {}},
        recoverable_case{"i386_rle", i386_gdbserver, {"rle"}, {{"rle", 10}, {"rle_runs", 20}}, {}},
        recoverable_case{"i386_pad", i386_gdbserver, {"pad=4@m"}, {}, {{"pad", 2}}},
        recoverable_case{"i386_stray", i386_gdbserver, {"stray=2@m"}, {}, {{"stray", 2}}},
        // qemu with acknowledgements: a damaged checksum and stray bytes make the client ask
        // again ("-"); a "-" for the client's packet makes it send it again; a lost or a doubled
        // "+" is taken in its stride.
        recoverable_case{
            "mips_checksum", mips_qemu, {"checksum=2@m"}, {{"client_nacks", 2}}, {{"checksum", 2}}},
        recoverable_case{"mips_checksum_of_encoded",
                         mips_qemu,
                         {"rle@g", "checksum=1@g"},
                         {{"rle", 2}, {"rle_runs", 2}, {"client_nacks", 1}},
                         {{"checksum", 1}}},
        recoverable_case{"mips_nack", mips_qemu, {"nack=2@g"}, {}, {{"nack", 2}}},
        recoverable_case{
            "mips_stray", mips_qemu, {"stray=2@m"}, {{"client_nacks", 2}}, {{"stray", 2}}},
        recoverable_case{"mips_drop_acks", mips_qemu, {"drop-acks=2@m"}, {}, {{"drop-acks", 2}}},
        recoverable_case{
            "mips_repeat_acks", mips_qemu, {"repeat-acks=2@m"}, {}, {{"repeat-acks", 2}}},
        recoverable_case{
            "mips_split", mips_qemu, {"split=31"}, {{"split", 10}, {"split_writes", 100}}, {}},
        recoverable_case{"mips_rle", mips_qemu, {"rle"}, {{"rle", 10}, {"rle_runs", 20}}, {}},
        recoverable_case{"mips_pad", mips_qemu, {"pad=4@m"}, {}, {{"pad", 3}}}),
    [](const testing::TestParamInfo<recoverable_case>& info) { return info.param.name; });

// A fault without end: the request it meets, which must end within the client's bound (with
// ClientError or the bounded result the request gives), how often the proxy answered it then
// (the count of that name), and the next request once the fault is gone, which gives what a
// direct connection gives.
struct unbounded_case {
    const char* name;
    const program_case& (*program)();
    std::string fault;
    std::string count;
    long answered;
    std::function<void(CGDBClient&)> bounded;
    std::function<void(CGDBClient&, const reference&, const std::string& thread)> next;
};

std::string joined(const std::vector<std::string>& ids) {
    std::string text;
    for (const std::string& id : ids)
        text += (text.empty() ? "" : ",") + id;
    return text;
}

class GdbClientUnboundedFaults : public testing::TestWithParam<unbounded_case> {};

TEST_P(GdbClientUnboundedFaults, TheRequestEndsAndTheNextWorks) {
    const unbounded_case& c = GetParam();
    const program_case& program = c.program();
    const reference& direct = direct_session(program);
    gdb_server server = program.start();
    const std::string thread = inferior_id(server, program);
    fault_proxy proxy(server.address(), {});
    try {
        std::unique_ptr<CGDBClient> client = connect(proxy.address());
        if (c.fault != "loop-threads")
            EXPECT_EQ(joined(client->UpdateThreadList()), thread);
        EXPECT_EQ(proxy.ask("fault " + c.fault, "ok"), "");
        c.bounded(*client);
        EXPECT_EQ(proxy.counts().at(c.count), c.answered);
        EXPECT_EQ(proxy.ask("clear", "ok"), "");
        c.next(*client, direct, thread);
    } catch (const Error& e) {
        ADD_FAILURE() << "a request failed: " << e.what();
    }
    // Nothing was asked again once the fault had gone.
    EXPECT_EQ(proxy.counts().at(c.count), c.answered);
    if (HasFailure())
        print_log_end(proxy);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, GdbClientUnboundedFaults,
    testing::Values(
        // Every "qsThreadInfo" answered with the first reply's ids again: the listing gives up
        // after 4096 replies and keeps the list it had (none yet).
        unbounded_case{"i386_endless_thread_list", i386_gdbserver, "loop-threads", "loop-threads",
                       4096,
                       [](CGDBClient& client) {
                           EXPECT_EQ(client.UpdateThreadList(), std::vector<std::string>{});
                           EXPECT_EQ(client.Threads(), std::vector<std::string>{});
                       },
                       [](CGDBClient& client, const reference& direct, const std::string& thread) {
                           EXPECT_EQ(client.UpdateThreadList(), std::vector<std::string>{thread});
                           EXPECT_EQ(client.ReadAllRegisters(), direct.result.entry_registers);
                       }},
        // Every qSymbol answered with a request for one more symbol: the exchange fails after
        // the first packet and 4096 answers.
        unbounded_case{
            "i386_endless_symbol_requests", i386_gdbserver, "loop-qsymbol", "loop-qsymbol", 4097,
            [](CGDBClient& client) { EXPECT_THROW(client.ServeSymbolLookups(nullptr), Error); },
            [](CGDBClient& client, const reference& direct, const std::string&) {
                // gdbserver itself asks for nothing.
                EXPECT_NO_THROW(client.ServeSymbolLookups(nullptr));
                EXPECT_EQ(read_block(client, i386_gdbserver()), direct.result.memory);
            }},
        // Every copy of the register request answered "-": the request fails after the first
        // copy and 8 retransmissions.
        unbounded_case{"mips_every_copy_refused", mips_qemu, "nack@g", "nack", 9,
                       [](CGDBClient& client) { EXPECT_THROW(client.ReadAllRegisters(), Error); },
                       [](CGDBClient& client, const reference& direct, const std::string&) {
                           EXPECT_EQ(client.ReadAllRegisters(), direct.result.entry_registers);
                           EXPECT_EQ(read_block(client, mips_qemu()), direct.result.memory);
                       }},
        // Every memory reply damaged: the client asks again 8 times, then gives up; a read
        // never fails as a whole, so it gives nothing.
        unbounded_case{"mips_every_reply_damaged", mips_qemu, "checksum@m", "checksum", 9,
                       [](CGDBClient& client) { EXPECT_EQ(read_block(client, mips_qemu()), ""); },
                       [](CGDBClient& client, const reference& direct, const std::string&) {
                           EXPECT_EQ(client.ReadAllRegisters(), direct.result.entry_registers);
                           EXPECT_EQ(read_block(client, mips_qemu()), direct.result.memory);
                       }}),
    [](const testing::TestParamInfo<unbounded_case>& info) { return info.param.name; });

// The proxy as the shader server, in each byte order: the shader objects the client reads are
// the bytes the proxy served (its log names each answer; the words are the instruction size 8,
// the text's length, and the instances value set on its control input), read in the other byte
// order they are refused, and the server behind the proxy still answers the rest.
struct shader_case {
    const char* name;
    std::string fault;
    bool little_endian;
};

class GdbClientShaderRole : public testing::TestWithParam<shader_case> {};

TEST_P(GdbClientShaderRole, ShaderReadsAreTheServedBytes) {
    const shader_case& c = GetParam();
    const program_case& program = i386_gdbserver();
    const reference& direct = direct_session(program);
    gdb_server server = program.start();
    const std::string thread = inferior_id(server, program);
    fault_proxy proxy(server.address(), {c.fault});
    std::unique_ptr<CGDBClient> client = connect(proxy.address());
    for (const std::uint64_t address : {0x1000ull, 0x2468aceull}) {
        std::string text;
        std::uint32_t size = 0;
        EXPECT_TRUE(
            client->ShaderDisassemble(TargetAddress(address, 1), text, size, c.little_endian))
            << address;
        EXPECT_EQ(text, "drevan op " + hex(address));
        EXPECT_EQ(size, 8u);
        EXPECT_NE(proxy.log().find("F shader disassemble-simple drevan op " + hex(address) + "\n"),
                  std::string::npos);
    }
    std::string text = "kept";
    std::uint32_t size = 3;
    // In the other order the size word is 8 << 24, more than an instruction takes.
    EXPECT_FALSE(client->ShaderDisassemble(TargetAddress(0x1000, 1), text, size, !c.little_endian));
    // An odd address is asked nothing.
    EXPECT_FALSE(client->ShaderDisassemble(TargetAddress(0x1001, 1), text, size, c.little_endian));
    EXPECT_EQ(proxy.counts().at("shader_disassemble"), 3);

    EXPECT_EQ(proxy.ask("instances 0x12345678", "ok"), "");
    std::uint32_t value = 0;
    EXPECT_TRUE(client->ReadInstancesValid(value, c.little_endian));
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_TRUE(client->ReadInstancesValid(value, !c.little_endian));
    EXPECT_EQ(value, 0x78563412u);
    EXPECT_EQ(proxy.ask("instances 0", "ok"), "");
    EXPECT_TRUE(client->ReadInstancesValid(value, c.little_endian));
    EXPECT_EQ(value, 0u);
    const std::map<std::string, long> counts = proxy.counts();
    EXPECT_EQ(counts.at("shader_instances"), 3);
    // The proxy answered each itself: the server sent no more replies than the packets it got.
    EXPECT_EQ(counts.at("server_packets") + counts.at("shader_disassemble") +
                  counts.at("shader_instances"),
              counts.at("client_packets"));

    EXPECT_EQ(client->UpdateThreadList(), std::vector<std::string>{thread});
    EXPECT_EQ(client->ReadAllRegisters(), direct.result.entry_registers);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, GdbClientShaderRole,
                         testing::Values(shader_case{"little_endian", "shader", true},
                                         shader_case{"big_endian", "shader=1", false}),
                         [](const testing::TestParamInfo<shader_case>& info) {
                             return info.param.name;
                         });

// A stop reply whose thread field the shader server names "create": the stop is of the same
// thread, with the same registers, as the plain stop of a direct connection; it is announced as
// a creation with the client's notification address, and only the stop the fault changed is.
TEST(GdbClientShaderRole, CreateStopsNameTheStoppedThread) {
    const program_case& program = i386_gdbserver();
    const reference& direct = direct_session(program);
    gdb_server server = program.start();
    const std::string thread = inferior_id(server, program);
    fault_proxy proxy(server.address(), {"create=1"});
    std::unique_ptr<CGDBClient> client = connect(proxy.address());
    const session_result got = run_session(*client, program);
    EXPECT_EQ(proxy.counts().at("create"), 1);
    ASSERT_EQ(got.stops.size(), 2u);
    ASSERT_EQ(direct.result.stops.size(), 2u);
    const auto address = [&] { return client->GetNotificationAddress(); };
    for (std::size_t i = 0; i < 2; ++i) {
        GdbStopInfo through, plain;
        ASSERT_TRUE(ParseStopReply(got.stops[i], through, address)) << got.stops[i];
        ASSERT_TRUE(ParseStopReply(direct.result.stops[i], plain, address));
        EXPECT_EQ(through.create, i == 0) << got.stops[i];
        EXPECT_FALSE(plain.create);
        EXPECT_EQ(through.threadId, thread);
        EXPECT_EQ(plain.threadId, direct.thread);
        EXPECT_EQ(through.kind, GdbStopInfo::kStopped);
        EXPECT_EQ(through.signal, 5u);
        EXPECT_EQ(through.registers, plain.registers);
        if (through.create) {
            EXPECT_EQ(through.createAddress.value, client->GetNotificationAddress().value);
            EXPECT_EQ(through.createAddress.kind, client->GetNotificationAddress().kind);
        }
    }
    EXPECT_NE(got.stops[0].find(";create:" + thread + ";"), std::string::npos) << got.stops[0];
    EXPECT_EQ(got.stop_registers, direct.result.stop_registers);
}

} // namespace
