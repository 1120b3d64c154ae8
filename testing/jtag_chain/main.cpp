// The chain model behind a TCP port, for tests that drive it from another process:
//
//   jtag_chain_server [--port N] [--address A] [--bitbang] --tap DESCRIPTION [--tap ...]
//                     [--drop-after N] [--extra-bits N] [--wrong-endian]
//
// The first --tap is the device nearest TDO; a description is "irlen=5,idcode=0x1234567f" (keys
// in chain_server.h). It listens on A (127.0.0.1) and port N (0: the system chooses), speaking
// the socket-TAP protocol, or remote_bitbang with --bitbang, and prints "ready <port>" once it
// listens. The fault options apply to the socket-TAP protocol: drop each connection instead of
// answering its request after the first N, claim N more captured bits than each scan had, write
// bit counts least significant byte first.
// A description "mdh,apb=core,..." is a MIPS Debug Hub (keys in debug_hub_model.h), and
// "mips32,elf=PROGRAM,..." a simulated MIPS32 core with its EJTAG TAP (keys in
// testing/mips_board/mips_core.h).
//
// Lines on standard input steer it while it serves: "stall" makes every Korva debug port (a Quv
// system's too) show no ready bit, as a port whose core no longer answers, and "flow" lets them
// answer again; "quv" prints a line "quv N KEY=VALUE ..." for each Quv system of the chain (N its
// position) with what the system holds: the PC, whether it runs, the last halt reason, the
// single steps taken, the four breakpoint words, the raw data words of bank A (a0 to a15), the
// six ZIZ words and the limit word of its profile (ziz0 to ziz5, limit), the call stack's status
// word (stackuse: depth in bits 16 to 19, top in bits 0 to 2) and slots (stackraK, stackargK
// and stackstK: slot K's return address, argument pointer and saved status) and the code words 0 to
// 15 (W0:W1:W2), so that a test reads back through the model what a debugger did to it; "korva
// ADDRESS [executed] [U:I]..." prints a line "korva N pc=PC running=R word=W [executed=E]
// [rU:I=V]..." for each Korva core of the chain (N its position) with its thread 0's PC, whether
// that thread runs, the plain memory word at ADDRESS and, when asked, the words the thread has
// taken to execute (a break word it stopped on too) and the value of each register I of unit U
// named (unit 1 D0, 2 D1, 3 A0, 4 A1);
// "vantle" prints a line "vantle N ct29=V0:V1... mode=M0:M1..." for each Korva core of the chain
// with CT.29 of each of its threads and that thread's Vantle mode (bit 7 of CT.29);
// "trace" prints a line "trace N t0=E:C:M:R:G ... perf=C0:C1:I0:I1:H0:H1" for each Korva core of
// the chain with each thread's trace registers (TTEXEC, TTCTRL, TTMARK, TTREC, GTEXEC) and the
// trace counter words (PERF_CNT_0, PERF_CNT_1, PERF_ICORE_0, PERF_ICORE_1, PERF_CHANNEL_0,
// PERF_CHANNEL_1);
// "quv power-cycle" returns every Quv system to the state its description gave, so that tests
// sharing one server each start from that state; it answers each line with "done " and the line.
//
// It ends on SIGTERM or SIGINT, when the process that started it ends, and, when its standard
// input is a pipe or socket, when that reaches its end (so it goes with the test that started
// it).

#include "testing/jtag_chain/chain_server.h"
#include "testing/jtag_chain/korva_port_model.h"
#include "testing/jtag_chain/quv_tap_kind.h"
#include "testing/jtag_chain/server_program.h"
#include "testing/mips_board/mips_core.h"

#include <cstdint>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* const program_name = "jtag_chain_server";
// The lines that stall the Korva (and Quv) debug ports and free them again.
const char* const stall_line = "stall";
const char* const flow_line = "flow";
const char* const quv_line = "quv";
const char* const quv_power_cycle_line = "quv power-cycle";
// "korva ADDRESS [executed] [U:I]...": the state of each Korva core of the chain, its memory word
// at ADDRESS, and when asked the words thread 0 took to execute and its registers named.
const char* const korva_executed_item = "executed";
const char* const korva_line_prefix = "korva ";
constexpr std::uint32_t core_model_units = xq_testing::korva_core_model::unit_count;
constexpr std::uint32_t core_model_unit_registers = xq_testing::korva_core_model::unit_registers;
// "vantle": CT.29 and the Vantle mode of each thread of each Korva core of the chain.
const char* const vantle_line = "vantle";
// "trace": the trace registers of each thread and the trace counter words of each Korva core.
const char* const trace_line = "trace";

// Every Quv system of the chain back to its power-on state; the chain is held meanwhile.
void power_cycle_quv_systems(const xq_testing::chain_model& chain) {
    const auto held = chain.lock();
    for (std::size_t i = 0; i < chain.device_count(); ++i) {
        const auto port =
            std::dynamic_pointer_cast<xq_testing::korva_port_model>(chain.device_at(i));
        if (port && port->quv_system) {
            port->quv_system->power_cycle();
        }
    }
}

// The state line of each Quv system of the chain; the chain is held while it is read.
void print_quv_systems(const xq_testing::chain_model& chain) {
    const auto held = chain.lock();
    for (std::size_t i = 0; i < chain.device_count(); ++i) {
        const auto port =
            std::dynamic_pointer_cast<xq_testing::korva_port_model>(chain.device_at(i));
        if (!port || !port->quv_system) {
            continue;
        }
        const xq_testing::quv_system_model& quv = *port->quv_system;
        std::ostringstream line;
        line << std::hex << "quv " << i << " pc=0x" << quv.pc() << " running=" << quv.running()
             << " reason=" << quv.reason() << " steps=0x" << quv.single_steps() << " regreads=0x"
             << quv.register_reads();
        for (unsigned b = 0; b < 4; ++b) {
            line << " bp" << b << "=0x" << quv.breakpoints[b];
        }
        for (unsigned r = 0; r < 16; ++r) {
            line << " a" << std::dec << r << std::hex << "=0x" << quv.bank_a[r];
        }
        for (unsigned z = 0; z < 6; ++z) {
            line << " ziz" << z << "=0x" << quv.ziz[z];
        }
        line << " limit=0x" << quv.limit_word << " stackuse=0x" << quv.stack_status;
        for (unsigned k = 0; k < 8; ++k) {
            line << " stackra" << std::dec << k << std::hex << "=0x" << quv.stack_pc[k]
                 << " stackarg" << std::dec << k << std::hex << "=0x" << quv.stack_arg[k]
                 << " stackst" << std::dec << k << std::hex << "=0x" << quv.stack_intstat[k];
        }
        for (std::uint32_t n = 0; n < 16; ++n) {
            const xq_testing::quv_system_model::code_word word = quv.code(n);
            line << " code" << std::dec << n << std::hex << "=0x" << word[0] << ":0x" << word[1]
                 << ":0x" << word[2];
        }
        std::cout << line.str() << std::endl;
    }
}

// Calls f(position, port) for each Korva port of the chain that carries no Quv system; the chain
// is held meanwhile.
template <class F>
void for_each_korva_core(const xq_testing::chain_model& chain, F f) {
    const auto held = chain.lock();
    for (std::size_t i = 0; i < chain.device_count(); ++i) {
        const auto port =
            std::dynamic_pointer_cast<xq_testing::korva_port_model>(chain.device_at(i));
        if (port && !port->quv_system) {
            f(i, *port);
        }
    }
}

// A register of a Korva thread by unit and index, as "korva" requests name them.
struct korva_register_name {
    std::uint32_t unit;
    std::uint32_t index;
};

// What a "korva" request asks of each core beyond its state.
struct korva_request {
    std::uint32_t address = 0;
    bool executed = false;
    std::vector<korva_register_name> registers;
};

// The state line of each Korva core of the chain (not those of Quv systems): its position, its
// thread 0's PC and whether it runs, the plain memory word at the address, and what the request
// asks besides; the chain is held while it is read.
void print_korva_cores(const xq_testing::chain_model& chain, const korva_request& request) {
    using core_model = xq_testing::korva_core_model;
    for_each_korva_core(chain, [&](std::size_t i, xq_testing::korva_port_model& port) {
        core_model& core = port.core();
        const core_model::thread_state& thread = core.thread(0);
        std::ostringstream line;
        line << std::hex << "korva " << i << " pc=0x" << core.pc(0) << " running=" << thread.running
             << " word=0x" << port.word(request.address);
        if (request.executed) {
            line << " executed=0x" << thread.executed;
        }
        for (const korva_register_name& r : request.registers) {
            line << " r" << std::dec << r.unit << ":" << r.index << "=0x" << std::hex
                 << thread.registers[r.unit][r.index];
        }
        std::cout << line.str() << std::endl;
    });
}

// A "korva" request (after its prefix); throws std::invalid_argument for an item it does not
// know or a register outside the core's units.
korva_request parse_korva_request(const std::string& text) {
    korva_request request;
    std::istringstream items(text);
    std::string item;
    items >> item;
    request.address = static_cast<std::uint32_t>(std::stoul(item, nullptr, 0));
    while (items >> item) {
        if (item == korva_executed_item) {
            request.executed = true;
            continue;
        }
        const std::size_t colon = item.find(':');
        if (colon == std::string::npos) {
            throw std::invalid_argument(item);
        }
        const korva_register_name r{static_cast<std::uint32_t>(std::stoul(item.substr(0, colon))),
                                    static_cast<std::uint32_t>(std::stoul(item.substr(colon + 1)))};
        if (r.unit >= core_model_units || r.index >= core_model_unit_registers) {
            throw std::invalid_argument(item);
        }
        request.registers.push_back(r);
    }
    return request;
}

// The Vantle line of each Korva core of the chain (not those of Quv systems): its position, and
// CT.29 and its Vantle mode bit (bit 7) for each of its threads; the chain is held while it is
// read.
void print_korva_vantle_modes(const xq_testing::chain_model& chain) {
    constexpr std::uint32_t vantle_mode_register = 29;
    constexpr std::uint32_t vantle_mode_bit = 0x80;
    for_each_korva_core(chain, [](std::size_t i, xq_testing::korva_port_model& port) {
        const xq_testing::korva_core_model& core = port.core();
        std::ostringstream ct29;
        std::ostringstream modes;
        for (unsigned t = 0; t < core.threads(); ++t) {
            const std::uint32_t value = core.control_register(t, vantle_mode_register);
            ct29 << (t == 0 ? "" : ":") << "0x" << std::hex << value;
            modes << (t == 0 ? "" : ":") << ((value & vantle_mode_bit) != 0 ? 1 : 0);
        }
        std::cout << "vantle " << i << " ct29=" << ct29.str() << " mode=" << modes.str()
                  << std::endl;
    });
}

// The trace line of each Korva core of the chain (not those of Quv systems): its position, each
// thread's trace registers and the core's trace counter words; the chain is held while it is
// read.
void print_korva_trace_registers(const xq_testing::chain_model& chain) {
    namespace a = xq_testing::korva_core_address;
    for_each_korva_core(chain, [](std::size_t i, xq_testing::korva_port_model& port) {
        const xq_testing::korva_core_model& core = port.core();
        std::ostringstream line;
        line << std::hex << "trace " << i;
        for (unsigned t = 0; t < core.threads(); ++t) {
            line << " t" << t << "=";
            for (std::uint32_t r = 0; r < xq_testing::korva_trace_register::count; ++r) {
                line << (r == 0 ? "0x" : ":0x") << core.trace_register(t, r);
            }
        }
        line << " perf=";
        const std::uint32_t counters[] = {a::perf_count_0, a::perf_count_1,   a::perf_icore_0,
                                          a::perf_icore_1, a::perf_channel_0, a::perf_channel_1};
        for (const std::uint32_t word : counters) {
            line << (word == counters[0] ? "0x" : ":0x") << core.counter(word).value;
        }
        std::cout << line.str() << std::endl;
    });
}

const char* const usage =
    "usage: jtag_chain_server [--port N] [--address A] [--bitbang] --tap DESCRIPTION [--tap ...]\n"
    "                         [--drop-after N] [--extra-bits N] [--wrong-endian]\n"
    "  DESCRIPTION: irlen=L[,idcode=X|none][,idinstr=I][,ircapture=C][,dr=I:L[:V]]...\n"
    "           or: mdh[,idcode=X][,impcode=X][,mux=P][,slow=N|never[:ACCESSES]]\n"
    "               [,fault=SLOT:OFFSET[:CODE[:TIMES]]]...[,apb=DEVICE]...\n"
    "  DEVICE: KIND[:prid=X][:threads=N][:cores=N][:off][:OFFSET=VALUE]...  (a MIPS Debug Hub)\n"
    "           or: mips32[,profile=NAME][,endian=big|little][,ram=BYTES][,elf=PATH]\n"
    "               [,idcode=X][,impcode=X][,budget=STEPS][,halted][,pracc-delay=N]\n"
    "               (a simulated MIPS32 core)\n"
    "           or: quv[,generation=N][,coretype=N][,pc=N][,code=N:W0:W1:W2]...\n"
    "               [,KORVA KEY=VALUE]...\n"
    "               (a Quv system behind a Korva debug port)\n";

struct arguments {
    xq_testing::serve_options listen;
    xq_testing::chain_protocol protocol = xq_testing::chain_protocol::socket_tap;
    std::vector<xq_testing::tap_description> taps;
    xq_testing::server_faults faults;
};

arguments parse(int argc, char** argv) {
    xq_testing::add_quv_tap_kind();
    xq_testing::add_tap_kind("mips32", [](const std::string& text) {
        const xq_testing::mips_core_config config = xq_testing::parse_mips32_description(text);
        return xq_testing::device_maker(
            [config] { return xq_testing::mips_core::make_tap(config); });
    });
    arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--bitbang") {
            a.protocol = xq_testing::chain_protocol::remote_bitbang;
            continue;
        }
        if (option == "--wrong-endian") {
            a.faults.wrong_endian_counts = true;
            continue;
        }
        if (i + 1 >= argc) {
            throw std::invalid_argument("missing value or unknown option: " + option);
        }
        const std::string value = argv[++i];
        if (xq_testing::parse_serve_option(option, value, a.listen)) {
            continue;
        }
        if (option == "--tap") {
            a.taps.push_back(xq_testing::parse_tap_description(value));
        } else if (option == "--drop-after") {
            a.faults.drop_after =
                xq_testing::parse_description_number(value, ~std::uint64_t{0}, "number");
        } else if (option == "--extra-bits") {
            a.faults.extra_captured_bits = static_cast<std::uint32_t>(
                xq_testing::parse_description_number(value, 1u << 20, "number"));
        } else {
            throw std::invalid_argument("unknown option: " + option);
        }
    }
    if (a.taps.empty()) {
        throw std::invalid_argument("no --tap given");
    }
    return a;
}

int serve(const arguments& a) {
    xq_testing::shutdown_watch shutdown;
    xq_testing::chain_server server(xq_testing::build_chain(a.taps), a.protocol, a.listen.port,
                                    a.listen.address);
    server.set_faults(a.faults);
    server.start();
    std::cout << "ready " << server.port() << std::endl;
    shutdown.wait([&server](const std::string& line) {
        if (line == stall_line) {
            xq_testing::korva_port_model::set_stalled(true);
        } else if (line == flow_line) {
            xq_testing::korva_port_model::set_stalled(false);
        } else if (line == quv_line) {
            print_quv_systems(*server.chain());
        } else if (line == quv_power_cycle_line) {
            power_cycle_quv_systems(*server.chain());
        } else if (line == vantle_line) {
            print_korva_vantle_modes(*server.chain());
        } else if (line == trace_line) {
            print_korva_trace_registers(*server.chain());
        } else if (line.rfind(korva_line_prefix, 0) == 0) {
            korva_request request;
            try {
                request = parse_korva_request(line.substr(std::strlen(korva_line_prefix)));
            } catch (const std::logic_error&) {
                std::cerr << program_name << ": bad line \"" << line << "\"\n";
                return;
            }
            print_korva_cores(*server.chain(), request);
        } else {
            std::cerr << program_name << ": unknown line \"" << line << "\"\n";
            return;
        }
        // The change holds for every scan served from now on.
        std::cout << "done " << line << std::endl;
    });
    server.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    arguments a;
    return xq_testing::run_program(
        program_name, usage, [&] { a = parse(argc, argv); }, [&] { return serve(a); });
}
