// The GDB client against real servers, each state compared with what gdb-multiarch shows on the
// same server and program: Debian's gdbserver (no-acknowledgement mode) on an i386 program and
// an x86-64 pthread one, and qemu-mips's stub (acknowledgement mode) on a dynamic MIPS pthread
// program. Registers, memory (also against objdump's bytes of the file), breakpoints by
// address, threads, the auxiliary vector, shared libraries (the server's svr4 list, and the
// dynamic linker's link map in target memory), file upload and program download through
// gdbserver --multi, kill and exit.

#include "debug/gdb/gdb_client.h"
#include "debug/gdb/tests/gdb_test_peers.h"
#include "debug/interfaces/download_progress.h"
#include "debug/tests/support/recording_progress.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"

#include "gdb_servers.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using gdb_fixture::gdb_remote_answers;
using gdb_fixture::gdb_server;
namespace paths = gdb_fixture::paths;
using gdb_test::symbol;

std::unique_ptr<CGDBClient> connect(const gdb_server& server) {
    return std::make_unique<CGDBClient>(std::make_shared<TCPHandler>(server.address()));
}

// The value of a register of the "g" block, its bytes in the target's order.
std::uint64_t register_value(const std::string& block, const GdbRegister& r, bool big) {
    std::uint64_t value = 0;
    const std::uint32_t bytes = r.size / 8;
    for (std::uint32_t i = 0; i < bytes; ++i) {
        const auto b = static_cast<std::uint8_t>(block.at(r.offset + (big ? i : bytes - 1 - i)));
        value = value << 8 | b;
    }
    return value;
}

std::map<std::string, GdbRegister> all_registers(const CGDBClient& client) {
    std::map<std::string, GdbRegister> registers;
    for (const auto& [name, feature] : client.GetTargetFeatures())
        registers.insert(feature.registers.begin(), feature.registers.end());
    return registers;
}

// "name   0x1234   ..." lines of gdb's info registers: name to value.
std::map<std::string, std::uint64_t> gdb_registers(const std::string& text) {
    std::map<std::string, std::uint64_t> values;
    static const std::regex line(R"(^(\w+)\s+0x([0-9a-f]+)\s)");
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_search(l, m, line))
            values[m[1]] = std::stoull(m[2], nullptr, 16);
    }
    return values;
}

// The bytes objdump -s shows for the section, from its address.
std::map<std::uint64_t, std::uint8_t>
objdump_bytes(const std::string& objdump, const std::string& program, const std::string& section) {
    std::map<std::uint64_t, std::uint8_t> bytes;
    std::istringstream in(
        test_support::shell_output(objdump + " -s -j " + section + " " + program));
    static const std::regex row(R"(^ ([0-9a-f]+) ((?:[0-9a-f]{2,8} ){1,4}))");
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (!std::regex_search(l, m, row))
            continue;
        std::uint64_t at = std::stoull(m[1], nullptr, 16);
        std::string digits = m[2];
        for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
            if (digits[i] == ' ') {
                --i;
                continue;
            }
            bytes[at++] = static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16));
        }
    }
    return bytes;
}

// Whether the process is gone (reaped by its server) within the time.
bool ends_within(pid_t pid, std::chrono::milliseconds patience) {
    const auto end = std::chrono::steady_clock::now() + patience;
    while (::kill(pid, 0) == 0) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A continue and its stop reply, as the run control sends it to a server that has "vCont".
std::string resume(CGDBClient& client) {
    return client.SendCommand("vCont;c");
}

void put_register(std::string& block, const GdbRegister& r, std::uint64_t value) {
    for (std::uint32_t i = 0; i < r.size / 8; ++i)
        block.at(r.offset + i) = static_cast<char>(value >> (8 * i));
}

// The i386 program stopped at its trap: the registers and memory the client reads are gdb's
// and the file's; what it writes, gdb reads back from the same process.
TEST(GdbClientGdbserver, I386RegistersAndMemoryEqualGdbsAndTheFiles) {
    const std::string program = paths::i386_program;
    const std::uint64_t data = symbol("nm", program, "fixture_data");
    const std::uint64_t text = symbol("nm", program, "fixture_text");
    const std::uint64_t spins = symbol("nm", program, "fixture_spins");
    const std::uint64_t trap = symbol("nm", program, "fixture_after_trap");
    gdb_server server = gdb_server::gdbserver(program);
    std::string block;
    std::map<std::string, GdbRegister> registers;
    {
        std::unique_ptr<CGDBClient> client = connect(server);
        EXPECT_TRUE(client->NoAcknowledgement());
        EXPECT_EQ(client->UpdateThreadList().size(), 1u);
        EXPECT_EQ(resume(*client).substr(0, 3), "T05");
        block = client->ReadAllRegisters();
        registers = all_registers(*client);

        std::vector<std::uint8_t> bytes(4096 + 17, 0);
        std::uint32_t read = 0;
        ASSERT_TRUE(client->ReadMemory(TargetAddress(data, 1), 4096 + 17, bytes.data(), read));
        EXPECT_EQ(read, 4096u + 17u);
        const auto file = objdump_bytes("objdump", program, ".data");
        for (std::uint32_t i = 0; i < read; ++i) {
            const auto expected = file.find(data + i);
            ASSERT_NE(expected, file.end()) << i;
            ASSERT_EQ(bytes[i], expected->second) << i;
        }
        EXPECT_EQ(client->ReadCString(TargetAddress(text, 1)), "gdb fixture text");

        std::uint32_t written = 0;
        EXPECT_TRUE(client->WriteMemory(TargetAddress(spins, 1), 4, "\x5a\xa5\x01\x02", written));
        EXPECT_EQ(written, 4u);
        // gdbserver writes registers only as the whole block: "P" is refused (the empty reply),
        // and what it refused is not taken for the register's value.
        const GdbRegister& edi = registers.at("edi");
        EXPECT_FALSE(client->WriteRegister(edi.number, std::string("\x78\x56\x34\x12", 4)));
        EXPECT_FALSE(client->IsRegisterCached(client->CurrentThread(), edi.number));
        std::string changed = block;
        put_register(changed, edi, 0x12345678);
        EXPECT_TRUE(client->WriteAllRegisters(changed));
        EXPECT_EQ(client->ReadAllRegisters(), changed);
        // The client goes without killing: the process waits for the next one.
    }
    const auto answers =
        gdb_remote_answers(program, server.address(), {"info registers", "x/4xb &fixture_spins"});
    const auto gdb = gdb_registers(answers[0]);
    std::size_t compared = 0;
    for (const auto& [name, r] : registers) {
        const auto shown = gdb.find(name);
        if (shown == gdb.end() || r.size > 64)
            continue;
        ASSERT_LE(r.offset + r.size / 8, block.size()) << name;
        const std::uint64_t value = name == "edi" ? 0x12345678 : register_value(block, r, false);
        EXPECT_EQ(value, shown->second) << name;
        ++compared;
    }
    // eax to edi, eip, eflags and the six segment registers at least.
    EXPECT_GE(compared, 16u) << answers[0];
    EXPECT_EQ(gdb.at("eip"), trap);
    EXPECT_NE(answers[1].find(":\t0x5a\t0xa5\t0x01\t0x02\n"), std::string::npos) << answers[1];
}

// The tick function, hit at its address as often as gdb sees it hit on the same program, and
// the program's exit.
TEST(GdbClientGdbserver, I386BreakpointByAddressIsHitAsOftenAsGdbsAndTheProgramExits) {
    const std::string program = paths::i386_program;
    const std::uint64_t tick = symbol("nm", program, "fixture_tick");
    int hits = 0;
    std::string stop;
    {
        gdb_server server = gdb_server::gdbserver(program);
        auto client = connect(server);
        client->UpdateThreadList();
        EXPECT_TRUE(client->InsertBreakpoint(0, TargetAddress(tick, 1), 1, false));
        const GdbRegister eip = all_registers(*client).at("eip");
        for (int i = 0; i < 10; ++i) {
            client->ClearRegisterCache();
            stop = resume(*client);
            if (stop.compare(0, 3, "T05") != 0)
                break;
            // The first stop is the program's own trap.
            if (i == 0)
                continue;
            ++hits;
            // To a client that has not announced "swbreak", gdbserver reports the PC after the
            // one-byte int3; the debugger moves it back onto the instruction, as gdb does.
            std::string block = client->ReadAllRegisters();
            EXPECT_EQ(register_value(block, eip, false), tick + 1);
            put_register(block, eip, tick);
            EXPECT_TRUE(client->WriteAllRegisters(block));
            // Past the breakpoint as gdb goes: out, one step, in again.
            EXPECT_TRUE(client->RemoveBreakpoint(0, TargetAddress(tick, 1), 1, false));
            EXPECT_EQ(client->SendCommand("vCont;s").substr(0, 3), "T05");
            EXPECT_TRUE(client->InsertBreakpoint(0, TargetAddress(tick, 1), 1, false));
        }
        EXPECT_EQ(stop, "W05");
        // The server saw the same end.
        EXPECT_NE(server.output().find("Child exited with status 5"), std::string::npos)
            << server.output();
    }
    gdb_server server = gdb_server::gdbserver(program);
    std::vector<std::string> commands{"break *" + std::to_string(tick)};
    for (int i = 0; i < 8; ++i)
        commands.push_back("continue");
    const auto answers = gdb_remote_answers(program, server.address(), commands);
    int gdb_hits = 0;
    std::string exit;
    for (const std::string& a : answers) {
        gdb_hits += a.find("Breakpoint 1, ") != std::string::npos;
        if (a.find("exited with code") != std::string::npos)
            exit = a;
    }
    EXPECT_EQ(hits, gdb_hits);
    EXPECT_EQ(hits, 5);
    EXPECT_NE(exit.find("exited with code 05"), std::string::npos) << exit;
}

// "type name description value" lines of gdb's info auxv: type to value (a quoted string after
// the value is the text at that address).
std::map<std::uint32_t, std::uint64_t> gdb_auxv(const std::string& text) {
    std::map<std::uint32_t, std::uint64_t> entries;
    static const std::regex line(R"(^(\d+)\s+\S+\s.*\s(0x[0-9a-f]+|-?\d+)( ".*")?$)");
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_search(l, m, line))
            entries[static_cast<std::uint32_t>(std::stoul(m[1]))] =
                static_cast<std::uint64_t>(std::stoll(m[2], nullptr, 0));
    }
    return entries;
}

// The paths gdb's info sharedlibrary lists.
std::set<std::string> gdb_libraries(const std::string& text) {
    std::set<std::string> paths;
    // "target:" marks a file gdb reads from the server.
    static const std::regex line(
        R"(^0x[0-9a-f]+\s+0x[0-9a-f]+\s+\S+\s+(?:\(\*\)\s+)?(?:target:)?(/\S+)$)");
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_search(l, m, line))
            paths.insert(m[1]);
    }
    return paths;
}

// The library names of a library-list block: records of a big-endian size, the load offset,
// the name and its NUL, from the given offset on.
std::vector<std::pair<std::string, std::uint32_t>>
block_libraries(const std::string& block, std::size_t from, std::size_t end) {
    std::vector<std::pair<std::string, std::uint32_t>> names;
    auto word = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | static_cast<std::uint8_t>(block.at(at + static_cast<std::size_t>(i)));
        return v;
    };
    for (std::size_t at = from; at < end;) {
        const std::uint32_t size = word(at);
        EXPECT_GE(size, 9u);
        if (size < 9)
            break;
        names.emplace_back(std::string(block.c_str() + at + 8), word(at + 4));
        at += size;
    }
    return names;
}

std::uint64_t elf_entry(const std::string& program) {
    const std::string header = test_support::shell_output("readelf -h " + program);
    std::smatch m;
    if (!std::regex_search(header, m, std::regex(R"(Entry point address:\s+0x([0-9a-f]+))")))
        throw std::runtime_error("no entry point in " + program);
    return std::stoull(m[1], nullptr, 16);
}

std::set<unsigned long> gdb_thread_lwps(const std::string& text) {
    std::set<unsigned long> lwps;
    // "Thread PID.LWP", as gdb names the threads of a multiprocess server.
    static const std::regex lwp(R"(Thread \d+\.(\d+) )");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), lwp);
         it != std::sregex_iterator(); ++it)
        lwps.insert(std::stoul((*it)[1]));
    return lwps;
}

// The x86-64 pthread program stopped once all its workers exist: the threads, the auxiliary
// vector and the libraries gdb lists for the same process.
TEST(GdbClientGdbserver, X86_64ThreadsAuxvAndSvr4LibrariesEqualGdbs) {
    const std::string program = paths::threads_program;
    const std::uint64_t started = symbol("nm", program, "fixture_threads_started");
    gdb_server server = gdb_server::gdbserver(program);
    std::vector<std::string> threads;
    std::map<std::uint32_t, std::uint64_t> auxv;
    std::vector<std::pair<std::string, std::uint32_t>> libraries;
    {
        std::unique_ptr<CGDBClient> client = connect(server);
        EXPECT_EQ(client->UpdateThreadList().size(), 1u);
        auxv = client->ReadAuxv();
        EXPECT_EQ(client->Auxv(), auxv);
        // The program is position-independent: its load bias from the entry the kernel gave.
        ASSERT_EQ(auxv.count(9), 1u);
        const std::uint64_t bias = auxv.at(9) - elf_entry(program);
        const TargetAddress at(started + bias, 2);
        ASSERT_TRUE(client->InsertBreakpoint(0, at, 1, false));
        EXPECT_EQ(resume(*client).substr(0, 3), "T05");
        EXPECT_TRUE(client->RemoveBreakpoint(0, at, 1, false));
        threads = client->UpdateThreadList();
        std::string block(1 << 16, '\0');
        std::size_t length = 0;
        ASSERT_TRUE(client->ReadLibrariesSvr4(reinterpret_cast<std::uint8_t*>(&block[0]),
                                              block.size(), length));
        libraries = block_libraries(block, 4, 4 + length);
    }
    const auto answers = gdb_remote_answers(program, server.address(),
                                            {"info threads", "info auxv", "info sharedlibrary"});
    std::set<unsigned long> ours;
    for (const std::string& id : threads)
        ours.insert(std::stoul(id, nullptr, 16));
    EXPECT_EQ(ours.size(), 4u);
    EXPECT_EQ(ours, gdb_thread_lwps(answers[0])) << answers[0];

    std::map<std::uint32_t, std::uint64_t> shown = gdb_auxv(answers[1]);
    // gdb lists the vector's end too.
    EXPECT_EQ(shown.count(0), 1u) << answers[1];
    shown.erase(0);
    EXPECT_EQ(auxv, shown) << answers[1];
    EXPECT_GE(auxv.size(), 15u);

    std::set<std::string> names;
    for (const auto& library : libraries)
        names.insert(library.first);
    // The kernel's virtual object is in the server's list; gdb, finding no file of that name,
    // lists it nowhere.
    EXPECT_EQ(names.erase("linux-vdso.so.1"), 1u);
    EXPECT_EQ(names, gdb_libraries(answers[2])) << answers[2];
    EXPECT_EQ(names.count(paths::threads_library), 1u);
}

// Killing the process of a plain gdbserver: the process is gone.
TEST(GdbClientGdbserver, KillEndsTheProcess) {
    gdb_server server = gdb_server::gdbserver(paths::threads_program, {"sleep"});
    std::unique_ptr<CGDBClient> client = connect(server);
    const std::vector<std::string> threads = client->UpdateThreadList();
    ASSERT_EQ(threads.size(), 1u);
    const auto pid = static_cast<pid_t>(std::stoul(threads[0], nullptr, 16));
    ASSERT_EQ(::kill(pid, 0), 0);
    const auto after = client->KillProcess(threads[0]);
    // The kill is accepted; the listing after it, refused by a server without a process, keeps
    // the list it had.
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*after, threads);
    // Reaped by the server, the process no longer exists.
    EXPECT_TRUE(ends_within(pid, std::chrono::seconds(5)));
}

// The dynamic MIPS pthread program under qemu-mips's stub (acknowledgement mode, big-endian,
// no description) stopped once its workers exist: the auxiliary vector read in the target's
// byte order, and the libraries of the dynamic linker's link map, which the client finds
// through the linker's image in target memory. gdb runs the same program on a second qemu
// (qemu serves one client), where the vector is the same.
TEST(GdbClientQemu, MipsAuxvAndLinkMapEqualGdbs) {
    const std::string program = paths::mips_threads_program;
    const std::string sysroot = paths::mips_sysroot;
    const std::uint64_t started = symbol("mips-linux-gnu-nm", program, "fixture_threads_started");
    std::map<std::uint32_t, std::uint64_t> auxv;
    std::vector<std::pair<std::string, std::uint32_t>> libraries;
    std::size_t thread_count = 0;
    std::uint64_t bias = 0;
    {
        gdb_server server = gdb_server::qemu(paths::qemu_mips, program, {"-L", sysroot});
        std::unique_ptr<CGDBClient> client = connect(server);
        EXPECT_FALSE(client->NoAcknowledgement());
        client->SetTargetBigEndian(true);
        EXPECT_EQ(client->UpdateThreadList().size(), 1u);
        auxv = client->Auxv();
        ASSERT_EQ(auxv.count(9), 1u);
        // The interpreter's base: in the host's byte order the vector would not give it.
        ASSERT_EQ(auxv.count(7), 1u);
        EXPECT_NE(client->LinkerDebugStructure().kind, 0u);
        EXPECT_GT(client->LinkerDebugStructure().value, auxv.at(7));
        bias = auxv.at(9) - elf_entry(program);
        const TargetAddress at(started + bias, 1);
        ASSERT_TRUE(client->InsertBreakpoint(0, at, 4, false));
        EXPECT_EQ(resume(*client).substr(0, 3), "T05");
        EXPECT_TRUE(client->RemoveBreakpoint(0, at, 4, false));
        thread_count = client->UpdateThreadList().size();
        const std::string block = client->ReadLinkMap();
        ASSERT_GE(block.size(), 4u);
        EXPECT_EQ(block.substr(0, 4), std::string(4, '\0'));
        libraries = block_libraries(block, 4, block.size());
    }
    gdb_server server = gdb_server::qemu(paths::qemu_mips, program, {"-L", sysroot});
    const auto answers = gdb_remote_answers(
        program, server.address(),
        {"set sysroot " + sysroot, "set solib-search-path " + program.substr(0, program.rfind('/')),
         "break fixture_threads_started", "continue", "info auxv", "info sharedlibrary",
         "info threads"});
    std::map<std::uint32_t, std::uint64_t> shown = gdb_auxv(answers[4]);
    EXPECT_EQ(shown.count(0), 1u) << answers[4];
    shown.erase(0);
    EXPECT_EQ(auxv, shown) << answers[4];

    // gdb names the files it found: the C library and the linker in the sysroot.
    std::set<std::string> expected;
    for (const std::string& path : gdb_libraries(answers[5]))
        expected.insert(path.compare(0, sysroot.size(), sysroot) == 0 ? path.substr(sysroot.size())
                                                                      : path);
    std::set<std::string> names;
    for (const auto& library : libraries)
        names.insert(library.first);
    EXPECT_EQ(names, expected) << answers[5];
    EXPECT_EQ(names.count(paths::mips_threads_library), 1u);
    EXPECT_EQ(thread_count, 4u);
    EXPECT_EQ(gdb_thread_lwps(answers[6]).size(), thread_count) << answers[6];
}

// gdbserver --multi in a scratch folder of its own (its files are made there), with no umask
// (so that the mode a file is made with is the mode it has) and that folder first on its path
// (so that a program started by its file name is found there).
class multi_server {
public:
    multi_server() {
        const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
        const mode_t mask = ::umask(0);
        ::setenv("PATH", (folder.path() + ":" + path).c_str(), 1);
        {
            test_support::working_directory here(folder.path());
            server = std::make_unique<gdb_server>(gdb_server::gdbserver_multi());
        }
        ::setenv("PATH", path.c_str(), 1);
        ::umask(mask);
    }
    test_support::scratch_directory folder;
    std::unique_ptr<gdb_server> server;
};

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

mode_t file_mode(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

TEST(GdbClientGdbserverMulti, AnUploadedFileHoldsTheBytesSentAndMode0755) {
    multi_server multi;
    std::unique_ptr<CGDBClient> client = connect(*multi.server);
    std::string data;
    for (int i = 0; i < 50000; ++i)
        data += static_cast<char>((i * 131) ^ (i >> 3));
    data += "}#$*}}";
    EXPECT_TRUE(client->UploadFile("/no/such/host/folder/upload.bin", data.data(), data.size()));
    const std::string made = multi.folder.path() + "upload.bin";
    EXPECT_EQ(file_bytes(made), data);
    EXPECT_EQ(file_mode(made), 0755u);
}

TEST(GdbClientGdbserverMulti, ADownloadedProgramHoldsTheLoadedBytesStartsAndIsKilled) {
    multi_server multi;
    const std::string program = paths::i386_program;
    std::unique_ptr<CGDBClient> client = connect(*multi.server);
    xq_test::recording_progress progress;
    ASSERT_TRUE(client->DownloadProgram(program, progress));
    const std::string made = multi.folder.path() + "i386_registers";
    EXPECT_EQ(file_mode(made), 0755u);
    // The loaded sections are the program's, and the debug information is left behind.
    for (const char* section : {".text", ".data"})
        EXPECT_EQ(objdump_bytes("objdump", made, section),
                  objdump_bytes("objdump", program, section))
            << section;
    const std::string sections = test_support::shell_output("readelf -S " + made);
    EXPECT_EQ(sections.find(".debug_"), std::string::npos) << sections;
    EXPECT_LT(file_bytes(made).size(), file_bytes(program).size());
    ASSERT_FALSE(progress.messages.empty());
    EXPECT_EQ(progress.messages.back().rfind("(Application download completed in ", 0), 0u)
        << progress.messages.back();
    ASSERT_FALSE(progress.positions.empty());
    EXPECT_EQ(progress.positions.back(), 100);

    ASSERT_TRUE(client->StartProgram(program, ""));
    const std::vector<std::string> threads = client->UpdateThreadList();
    ASSERT_EQ(threads.size(), 1u);
    const std::string id = threads[0];
    const pid_t pid = static_cast<pid_t>(std::stoul(id, nullptr, 16));
    char exe[4096] = {};
    ASSERT_GT(::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1),
              0);
    EXPECT_EQ(std::string(exe), made);
    EXPECT_TRUE(client->KillProcess(id).has_value());
    EXPECT_TRUE(ends_within(pid, std::chrono::seconds(5)));
    // The server stays for the next program.
    EXPECT_TRUE(multi.server->running());
}

} // namespace
