// The simulated MIPS board as a program: a JTAG chain with one or more MIPS32 cores running a
// program (and, when asked, MIPS64 cores), served to probes on two TCP ports at once:
//
//   mips_board [--tap DESCRIPTION]... [--elf PATH|none] [--profile NAME] [--port N]
//              [--bitbang-port N] [--address A]
//
// --port serves the socket-TAP protocol (XQ-sim's), --bitbang-port OpenOCD's remote_bitbang;
// both default to 0 (the system chooses). Once both listen it prints "ready <port>" and then
// "bitbang <port>", a line each.
//
// The chain: the --tap descriptions, the first nearest TDO (syntax in
// testing/jtag_chain/chain_server.h, for "mips32,..." testing/mips_board/mips_core.h and for
// "mips64,..." testing/mips_board/mips64_core.h, for "dbu,..." testing/mips_board/dbu_tap.h);
// without any, one "mips32" core. In a debug hub's description ("mdh,...", see
// testing/jtag_chain/debug_hub_model.h) "apb=dbu[:ITEM]..." puts a DBU cluster behind the hub
// as an APB device, ITEM being the items of a "dbu,..." description (testing/mips_board/
// dbu_apb_port.h). --elf and --profile apply to every mips32 core whose
// description does not name its own; a core without a program runs the board's demo program in
// its byte order (--elf none: no program, the boot ROM loops); a core of a nanoMIPS profile
// ("I7200") runs none: its boot ROM counts in $a0 and $a1 in a loop (mips_core.h). A mips64 core
// runs only the program its own description names (its boot ROM loops otherwise), and so do the VPs
// of a DBU cluster (which run nothing outside debug mode otherwise). A program the board cannot
// load is refused with the reason, before anything listens.
//
// Lines on standard input steer the board while it serves: "stall" makes every processor access
// of an EJTAG core stay hidden from the probe (PrAcc never shows), as on a core whose bus never
// answers, and stops every VP of a DBU cluster (its debug monitor never answers a command);
// "repeat" keeps each EJTAG access pending whatever the probe answers (the core never takes an
// answer); "flow" lets both behave again. "drop START SIZE" (numbers in C notation) makes the
// cores' stores to that physical range complete without changing memory (dropped_stores.h);
// "keep" stores everything again. "tcb" prints a line "tcb N a=A b=B c=C d=D e=E config=X rdp=R
// wrp=W" for each coherence manager of the chain (N its position) with its trace control block's
// control registers, configuration word and read and write pointers, so that a test reads back
// through the board what a debugger did to it. "executed N PATH" writes to the file PATH the
// executed-PC log of the trace control block of the EJTAG core at position N of the chain, or
// else of its iFlowtrace unit (trace_control_block.h, iflowtrace_unit.h), or of the trace funnel
// of the DBU cluster there (dbu_ring_bus.h): a line "first F" (the
// sequence of the first PC kept), then one PC a line, all in hex, so that a test compares the trace
// words it read with the code the core ran; a position without such a core, or a file it cannot
// write, is an error on standard error and gets no answer. The board answers each line it takes
// with "done " and the line.
//
// It ends on SIGTERM or SIGINT, when the process that started it ends, and, when its standard
// input is a pipe or socket, when that reaches its end (so it goes with the test that started
// it).

#include "testing/jtag_chain/chain_server.h"
#include "testing/jtag_chain/remote_bitbang_server.h"
#include "testing/jtag_chain/server_program.h"
#include "testing/mips_board/coherence_manager_tap.h"
#include "testing/mips_board/dbu_apb_port.h"
#include "testing/mips_board/dbu_ring_bus.h"
#include "testing/mips_board/dbu_tap.h"
#include "testing/mips_board/dropped_stores.h"
#include "testing/mips_board/ejtag_tap.h"
#include "testing/mips_board/mips64_core.h"
#include "testing/mips_board/mips_core.h"

#include <cstdint>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const program_name = "mips_board";

const char* const usage =
    "usage: mips_board [--tap DESCRIPTION]... [--elf PATH|none] [--profile NAME] [--port N]\n"
    "                  [--bitbang-port N] [--address A]\n"
    "  DESCRIPTION: mips32[,profile=NAME][,endian=big|little][,ram=BYTES][,elf=PATH]\n"
    "               [,idcode=X][,impcode=X][,budget=STEPS][,ejtag=VERSION][,halted]\n"
    "               [,caches|,nocaches][,pcsample][,pracc-delay=N][,pracc-spike=K]\n"
    "               [,data-triggers=N][,memory=NAME][,complex|,nocomplex][,iflowtrace]\n"
    "               [,mmtrace]\n"
    "               (a simulated MIPS32 core, or nanoMIPS with profile=I7200 or\n"
    "               I7200-subset; memory=NAME: RAM shared with the cores that name the\n"
    "               same memory; nocomplex:\n"
    "               hardware breakpoint comparators without the complex break and trigger\n"
    "               block; iflowtrace: an iFlowtrace unit recording the program; mmtrace:\n"
    "               that unit and a memory-mapped trace block at physical 0)\n"
    "           or: mips64[,endian=big|little][,ram=BYTES][,elf=PATH][,idcode=X][,impcode=X]\n"
    "               [,budget=STEPS][,ejtag=VERSION][,halted][,pcsample][,pracc-delay=N]\n"
    "               [,pracc-spike=K][,mmtrace]\n"
    "               (a MIPS64 release 6 core; mmtrace: identified as a release-6 variant\n"
    "               with a memory-mapped trace block at physical 0)\n"
    "  pracc-delay=N: each processor access shows PrAcc only after N captures of CONTROL,\n"
    "               ALL or FASTDATA; pracc-spike=K: every K-th one only after 2N + 1;\n"
    "               pracc-between=K: every K-th one arrives between a capture and its\n"
    "               update; racing-data: a DATA write in that update replaces a store's value\n"
    "           or: dbu[,endian=big|little][,dmxseg=CODE][,idcode=X][,impcode=X][,budget=STEPS]\n"
    "               [,cores=N][,vps=N][,cpcrev=X][,elf=PATH][,tcbconfig=X][,cmtcbconfig=X]\n"
    "               [,dxhold=N][,dxholdevery=K][,prid=X][,tfconfig=X]\n"
    "               (the DBU of a release-6 cluster: its registers and DMXSEG window; its\n"
    "               VPs run the 64-bit program PATH)\n"
    "  prid=X: the VPs' PRId (company 1, processor 0xB0: trace funnel memory); tfconfig=X:\n"
    "               the trace funnel's memory with that TFCONFIG\n"
    "  dxhold=N: each DMXSEG exchange completes only after N more captures of the exchange\n"
    "               data; dxholdevery=K: only every K-th one\n"
    "           or: cm[,idcode=X][,impcode=X][,tcbconfig=X][,fill=N]  (a coherence manager's\n"
    "               trace TAP; fill: N words of trace recorded)\n"
    "           or: irlen=L[,idcode=X|none][,idinstr=I][,ircapture=C][,dr=I:L[:V]]...\n"
    "           or: mdh,...[,apb=dbu[:ITEM]...]  (a MIPS Debug Hub; apb=dbu: a DBU cluster\n"
    "               behind it, ITEM an item of a dbu description, e.g. apb=dbu:cores=2:vps=2)\n"
    "  mips32 and mips64 take tcb or tcb=X too: a trace control block (TCBCONFIG X).\n"
    "  Without --tap: one mips32 core running the demo program.\n";

// The lines that stall the processor accesses, keep them pending, and free them.
const char* const stall_line = "stall";
const char* const repeat_line = "repeat";
const char* const flow_line = "flow";
// The lines that drop the stores to a physical range, and keep every store again.
const char* const drop_word = "drop";
const char* const keep_line = "keep";
// The line that prints the coherence managers' trace control blocks.
const char* const tcb_line = "tcb";
// The trace control block's read and write pointers, by their TCBDATA register numbers.
constexpr unsigned tcb_read_pointer = 5;
constexpr unsigned tcb_write_pointer = 6;

// The line that writes a core's executed-PC log to a file.
const char* const executed_word = "executed";

// Writes the log of an "executed N PATH" line; false (with the reason on standard error) for any
// other line, a position without a core's block, or a file that cannot be written.
bool write_executed_log(const xq_testing::chain_model& chain, const std::string& line) {
    std::istringstream words(line);
    std::string word, path, rest;
    std::size_t position = 0;
    if (!(words >> word >> position >> path) || word != executed_word || (words >> rest)) {
        std::cerr << program_name << ": expected \"executed N PATH\", found \"" << line << "\"\n";
        return false;
    }
    std::shared_ptr<xq_testing::trace_control_block> block;
    std::optional<xq_testing::trace_control_block::executed_log> funnel_log;
    {
        const auto held = chain.lock();
        if (position < chain.device_count()) {
            const std::shared_ptr<xq_testing::device> device = chain.device_at(position);
            if (const auto core = std::dynamic_pointer_cast<xq_testing::ejtag_tap>(device)) {
                block =
                    core->trace_block() ? core->trace_block() : core->target()->own_trace_block();
            } else if (const auto dbu = std::dynamic_pointer_cast<xq_testing::dbu_tap>(device)) {
                // The cluster's funnel lives as long as the cluster, which the chain's lock
                // keeps still while its log is copied.
                if (auto* funnel = dbu->cluster()->ring_bus().trace_funnel()) {
                    funnel_log = funnel->executed_pcs();
                }
            }
        }
    }
    if (!block && !funnel_log) {
        std::cerr << program_name << ": no core with a trace control block at " << position << "\n";
        return false;
    }
    const xq_testing::trace_control_block::executed_log log =
        funnel_log ? *funnel_log : block->executed_pcs();
    std::ofstream out(path, std::ios::trunc);
    out << std::hex << "first " << log.first << '\n';
    for (std::uint64_t pc : log.pcs) {
        out << pc << '\n';
    }
    out.close();
    if (!out) {
        std::cerr << program_name << ": cannot write " << path << "\n";
        return false;
    }
    return true;
}

void print_coherence_managers(const xq_testing::chain_model& chain) {
    const auto held = chain.lock();
    for (std::size_t i = 0; i < chain.device_count(); ++i) {
        const auto manager =
            std::dynamic_pointer_cast<xq_testing::coherence_manager_tap>(chain.device_at(i));
        if (!manager) {
            continue;
        }
        xq_testing::trace_control_block& block = manager->trace_block();
        using control = xq_testing::trace_control_block::control;
        std::ostringstream line;
        line << std::hex << "tcb " << i << " a=0x" << block.control_value(control::a) << " b=0x"
             << block.control_value(control::b) << " c=0x" << block.control_value(control::c)
             << " d=0x" << block.control_value(control::d) << " e=0x"
             << block.control_value(control::e) << " config=0x" << block.config() << " rdp=0x"
             << block.read_register(tcb_read_pointer) << " wrp=0x"
             << block.read_register(tcb_write_pointer);
        std::cout << line.str() << std::endl;
    }
}

// The kind name that makes a MIPS32 core, and the value of --elf that loads nothing.
const char* const mips32_kind = "mips32";
const char* const no_program = "none";

struct arguments {
    xq_testing::serve_options listen;
    std::uint16_t bitbang_port = 0;
    std::vector<std::string> taps;
    std::optional<std::string> elf;
    std::optional<std::string> profile;
};

arguments parse(int argc, char** argv) {
    arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            throw std::invalid_argument("missing value or unknown option: " + option);
        }
        const std::string value = argv[++i];
        if (xq_testing::parse_serve_option(option, value, a.listen)) {
            continue;
        }
        if (option == "--tap") {
            a.taps.push_back(value);
        } else if (option == "--elf") {
            a.elf = value;
        } else if (option == "--profile") {
            a.profile = value;
        } else if (option == "--bitbang-port") {
            a.bitbang_port = xq_testing::parse_port(value);
        } else {
            throw std::invalid_argument("unknown option: " + option);
        }
    }
    if (a.taps.empty()) {
        a.taps.push_back(mips32_kind);
    }
    return a;
}

// Whether a description has an item "key=...".
bool names_key(const std::string& description, const std::string& key) {
    const std::string item = key + "=";
    std::size_t start = 0;
    for (;;) {
        if (description.compare(start, item.size(), item) == 0) {
            return true;
        }
        const std::size_t comma = description.find(',', start);
        if (comma == std::string::npos) {
            return false;
        }
        start = comma + 1;
    }
}

// The range of a "drop START SIZE" line; nullopt for any other line.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_drop(const std::string& line) {
    std::istringstream words(line);
    std::string word, start, size, rest;
    if (!(words >> word >> start >> size) || word != drop_word || (words >> rest)) {
        return std::nullopt;
    }
    try {
        std::size_t used_start = 0, used_size = 0;
        const std::uint64_t first = std::stoull(start, &used_start, 0);
        const std::uint64_t bytes = std::stoull(size, &used_size, 0);
        if (used_start != start.size() || used_size != size.size()) {
            return std::nullopt;
        }
        return std::make_pair(first, bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The demo program in a byte order, as the build made it.
std::string demo_program(xq_testing::cpu_byte_order order) {
#ifdef XQ_MIPS_BOARD_PROGRAMS
    return std::string(XQ_MIPS_BOARD_PROGRAMS) + "/mips_board_demo_" +
           (order == xq_testing::cpu_byte_order::big ? "be" : "le") + ".elf";
#else
    (void)order;
    throw std::invalid_argument("this build has no demo program (no MIPS cross compilers): give "
                                "--elf PATH or --elf none");
#endif
}

// Makes "mips32" descriptions build cores with the board's defaults for what they leave out.
void add_mips32_kind(const arguments& a) {
    const std::optional<std::string> elf = a.elf;
    const std::optional<std::string> profile = a.profile;
    xq_testing::add_tap_kind(mips32_kind, [elf, profile](const std::string& text) {
        xq_testing::mips_core_config config = xq_testing::parse_mips32_description(text);
        if (profile && !names_key(text, "profile")) {
            // Checked like a profile= item: the name must exist in the core's byte order.
            xq_testing::find_cpu_profile(*profile, config.byte_order);
            config.profile = *profile;
        }
        // The board's programs are MIPS32 code: a nanoMIPS core runs none unless told.
        const bool nanomips =
            xq_testing::find_cpu_profile(config.profile, config.byte_order).nanomips;
        if (!names_key(text, "elf") && !nanomips) {
            if (!elf) {
                config.elf = demo_program(config.byte_order);
            } else if (*elf != no_program) {
                config.elf = *elf;
            }
        }
        return xq_testing::device_maker(
            [config] { return xq_testing::mips_core::make_tap(config); });
    });
}

// "mips64" descriptions build 64-bit cores as they say.
void add_mips64_kind() {
    xq_testing::add_tap_kind("mips64", [](const std::string& text) {
        const xq_testing::mips64_core_config config = xq_testing::parse_mips64_description(text);
        return xq_testing::device_maker(
            [config] { return xq_testing::mips64_core::make_tap(config); });
    });
}

// "dbu" descriptions build a cluster's debug unit, on the chain or behind a debug hub.
void add_dbu_kind() {
    xq_testing::add_tap_kind("dbu", [](const std::string& text) {
        const xq_testing::dbu_cluster_config config = xq_testing::parse_dbu_description(text);
        return xq_testing::device_maker([config] { return xq_testing::dbu_tap::make_tap(config); });
    });
    xq_testing::add_dbu_apb_port_kind();
}

// The chain's descriptions, checked (the core kinds added first).
std::vector<xq_testing::tap_description> describe(const arguments& a) {
    add_mips32_kind(a);
    add_mips64_kind();
    add_dbu_kind();
    xq_testing::add_coherence_manager_kind();
    std::vector<xq_testing::tap_description> taps;
    for (const std::string& text : a.taps) {
        taps.push_back(xq_testing::parse_tap_description(text));
    }
    return taps;
}

int serve(const arguments& a, const std::vector<xq_testing::tap_description>& taps) {
    xq_testing::shutdown_watch shutdown;
    const std::shared_ptr<xq_testing::chain_model> chain = xq_testing::build_chain(taps);
    xq_testing::chain_server socket_tap(chain, xq_testing::chain_protocol::socket_tap,
                                        a.listen.port, a.listen.address);
    xq_testing::remote_bitbang_server bitbang(chain, a.bitbang_port, a.listen.address);
    socket_tap.start();
    bitbang.start();
    std::cout << "ready " << socket_tap.port() << '\n' << "bitbang " << bitbang.port() << std::endl;

    shutdown.wait([&chain](const std::string& line) {
        using fault = xq_testing::late_access_gate::fault;
        if (line == stall_line) {
            xq_testing::late_access_gate::set_fault(fault::stall);
            xq_testing::dbu_cluster::set_stalled(true);
        } else if (line == repeat_line) {
            xq_testing::late_access_gate::set_fault(fault::repeat);
        } else if (line == flow_line) {
            xq_testing::late_access_gate::set_fault(fault::none);
            xq_testing::dbu_cluster::set_stalled(false);
        } else if (line == keep_line) {
            xq_testing::dropped_stores::set(0, 0);
        } else if (line == tcb_line) {
            print_coherence_managers(*chain);
        } else if (line.rfind(executed_word, 0) == 0) {
            if (!write_executed_log(*chain, line)) {
                return;
            }
        } else if (const std::optional<std::pair<std::uint64_t, std::uint64_t>> range =
                       parse_drop(line)) {
            xq_testing::dropped_stores::set(range->first, range->second);
        } else {
            std::cerr << program_name << ": unknown line \"" << line << "\"\n";
            return;
        }
        // The change holds for every scan served from now on.
        std::cout << "done " << line << std::endl;
    });
    bitbang.stop();
    socket_tap.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    arguments a;
    std::vector<xq_testing::tap_description> taps;
    return xq_testing::run_program(
        program_name, usage,
        [&] {
            a = parse(argc, argv);
            taps = describe(a);
        },
        [&] { return serve(a, taps); });
}
