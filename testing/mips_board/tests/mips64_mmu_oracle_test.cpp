// Mapped reads of a 64-bit program against QEMU's MMU. The kernel-mode program mmu_pages.S
// writes TLB entries (page sizes from 4 KiB to 1 MiB, two ASIDs, invalid and clean halves, a
// global entry in xkseg) over pages it filled with known doublewords, then loops. The same ELF
// runs on qemu-system-mips64(el) -M mipssim -cpu I6400, read through gdb-multiarch over QEMU's
// gdb stub, and on the board's MIPS64 core (on its EJTAG TAP, or as a DBU cluster's VP), read
// through XQ-sim by the protocol client. For every address of the table both must agree with
// the table and so with each other: mapped or not, and the doubleword read.

#include "testing/mips_board/tests/xq_sim_board_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using xq_sim_board::attachment64;
using xq_sim_board::nm64_file;
using xq_sim_board::programs64_folder;
using xq_sim_board::session;

#if defined(XQ_QEMU_SYSTEM_MIPS64) && defined(XQ_QEMU_SYSTEM_MIPS64EL) && defined(XQ_GDB_MULTIARCH)
const char* const qemu_big_file = XQ_QEMU_SYSTEM_MIPS64;
const char* const qemu_little_file = XQ_QEMU_SYSTEM_MIPS64EL;
const char* const gdb_file = XQ_GDB_MULTIARCH;
#else
const char* const qemu_big_file = nullptr;
const char* const qemu_little_file = nullptr;
const char* const gdb_file = nullptr;
#endif

// The program fills each page it maps with this mark plus the physical address of the
// doubleword, at the page's first and last doubleword.
constexpr std::uint64_t fill_mark = 0x5EED000000000000u;

// An address to read and what the program's TLB makes of it under ASID 5 and under ASID 9:
// the physical address it reaches, or nothing for an address no valid entry maps.
struct probe {
    std::uint64_t address;
    std::optional<std::uint64_t> under_5;
    std::optional<std::uint64_t> under_9;
};

constexpr std::nullopt_t unmapped = std::nullopt;

const std::vector<probe>& probes() {
    static const std::vector<probe> table = {
        // 4 KiB pair of ASID 5, both halves valid, the odd one clean (no D, still readable);
        // ASID 9 has its own pair at the same address.
        {0x0000000000400000u, 0x20000u, 0x26000u},
        {0x0000000000400FF8u, 0x20FF8u, 0x26FF8u},
        {0x0000000000401000u, 0x21000u, 0x27000u},
        {0x0000000000401FF8u, 0x21FF8u, 0x27FF8u},
        // 4 KiB pair of ASID 5 whose even half is not valid.
        {0x0000000000402000u, unmapped, unmapped},
        {0x0000000000402FF8u, unmapped, unmapped},
        {0x0000000000403000u, 0x23000u, unmapped},
        {0x0000000000403FF8u, 0x23FF8u, unmapped},
        // A pair of ASID 9 only.
        {0x0000000000404000u, unmapped, 0x24000u},
        {0x0000000000405FF8u, unmapped, 0x25FF8u},
        // No entry.
        {0x0000000000000000u, unmapped, unmapped},
        {0x0000000000406000u, unmapped, unmapped},
        // 16 KiB pair of ASID 5.
        {0x0000000000800000u, 0x28000u, unmapped},
        {0x0000000000803FF8u, 0x2BFF8u, unmapped},
        {0x0000000000804000u, 0x2C000u, unmapped},
        {0x0000000000807FF8u, 0x2FFF8u, unmapped},
        {0x0000000000808000u, unmapped, unmapped},
        // 64 KiB pair of ASID 5 above 4 GiB in xuseg, odd half not valid.
        {0x0000001000000000u, 0x30000u, unmapped},
        {0x000000100000FFF8u, 0x3FFF8u, unmapped},
        {0x0000001000010000u, unmapped, unmapped},
        {0x0000001000020000u, unmapped, unmapped},
        // 1 MiB global pair in xkseg over the first MiB (clean), odd half not valid.
        {0xC000000000220000u, 0x20000u, 0x20000u},
        {0xC0000000002C0000u, 0xC0000u, 0xC0000u},
        {0xC0000000002FFFF8u, 0xFFFF8u, 0xFFFF8u},
        {0xC000000000300000u, unmapped, unmapped},
        {0xC000000000400000u, unmapped, unmapped},
        // 256 KiB pair of ASID 9 in xkseg.
        {0xC000000001000000u, unmapped, 0x80000u},
        {0xC00000000103FFF8u, unmapped, 0xBFFF8u},
        {0xC000000001040000u, unmapped, 0xC0000u},
        {0xC000000001080000u, unmapped, unmapped},
        // The unmapped segments reach the same physical memory under any ASID: ckseg1, ckseg0,
        // xkphys uncached (CCA 2) and cacheable (CCA 3).
        {0xFFFFFFFFA0020000u, 0x20000u, 0x20000u},
        {0xFFFFFFFF80080000u, 0x80000u, 0x80000u},
        {0x900000000002C000u, 0x2C000u, 0x2C000u},
        {0x98000000000C0000u, 0xC0000u, 0xC0000u},
    };
    return table;
}

// XQ-sim's time-outs for the board's core, from the start on: a board that gets little of a
// loaded machine answers far later than a real core, and a halt that times out while XQ-sim
// connects leaves the core offline.
const char* const loaded_machine_settings =
    "core-settings=enter debug timeout=120000, pracc timeout=120000, reset ack timeout=120000\n";

// What a debugger read at one address: nothing when it could not read it.
using reading = std::optional<std::uint64_t>;

std::string hex(std::uint64_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

std::string describe(const reading& value) {
    return value ? hex(*value) : "unmapped";
}

// gdb reads each address through the stub's memory access (QEMU's MMU) and prints
// "oracle ASID ADDRESS VALUE" or "oracle ASID ADDRESS unmapped", in hexadecimal.
constexpr const char* oracle_script = R"(import gdb
def oracle_read(asid, addresses, order):
    inferior = gdb.selected_inferior()
    for address in addresses:
        try:
            value = int.from_bytes(inferior.read_memory(address, 8).tobytes(), order)
            print("oracle %x %x %x" % (asid, address, value))
        except gdb.MemoryError:
            print("oracle %x %x unmapped" % (asid, address))
)";

// Readings by ASID and address.
using readings = std::map<std::pair<std::uint32_t, std::uint64_t>, reading>;

// Runs the program on QEMU under gdb until it reaches its loop and reads every probe under
// ASID 5; then moves the PC to switch_asid, runs to asid9_loop and reads them under ASID 9.
readings qemu_readings(const std::string& elf, bool big_endian, const std::string& folder) {
    const std::string script = folder + "oracle.py";
    std::ofstream(script) << oracle_script;
    std::string addresses;
    for (const probe& p : probes()) {
        addresses += (addresses.empty() ? "" : ", ") + hex(p.address);
    }
    const std::string read_call =
        ", [" + addresses + "], '" + (big_endian ? "big" : "little") + "')";
    const std::string qemu = std::string(big_endian ? qemu_big_file : qemu_little_file) +
                             " -M mipssim -cpu I6400 -m 16 -nographic -monitor none"
                             " -serial none -S -gdb stdio -kernel " +
                             elf;
    // QEMU is gdb's child, on gdb's pipe: it ends with gdb. timeout only bounds a program that
    // never reaches its loop. gdb gives up on a packet QEMU has not answered within its remote
    // time-out (2 s unless set), and the read that sent it fails as an unmapped one would: on a
    // loaded machine QEMU may take longer than that to start or to answer, so gdb waits as long
    // as the whole run may take.
    std::vector<std::string> arguments = {"/usr/bin/timeout", "500", gdb_file, "-nx", "-batch"};
    for (const std::string& command :
         {"file " + elf, std::string("set remotetimeout 500"), "target remote | " + qemu,
          "source " + script, std::string("break *mmu_loop"), std::string("continue"),
          "python oracle_read(5" + read_call, std::string("tbreak *asid9_loop"),
          std::string("jump *switch_asid"), "python oracle_read(9" + read_call,
          std::string("kill")}) {
        arguments.push_back("-ex");
        arguments.push_back(command);
    }
    const test_support::program_result run = test_support::run_program(arguments);
    readings found;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string tag;
        std::string asid;
        std::string address;
        std::string value;
        if (!(fields >> tag >> asid >> address >> value) || tag != "oracle") {
            continue;
        }
        found[{static_cast<std::uint32_t>(std::stoul(asid, nullptr, 16)),
               std::stoull(address, nullptr, 16)}] =
            value == "unmapped" ? reading{} : reading{std::stoull(value, nullptr, 16)};
    }
    EXPECT_EQ(found.size(), 2 * probes().size()) << "gdb on QEMU printed:\n" << run.output;
    return found;
}

// The table's answer under one of the program's ASIDs, as a reading.
reading expected_reading(const probe& p, std::uint32_t asid) {
    const std::optional<std::uint64_t> physical = asid == 5 ? p.under_5 : p.under_9;
    return physical ? reading{fill_mark + *physical} : reading{};
}

struct board_case {
    const char* name;
    attachment64 way;
    bool big_endian;
};

class Mips64MmuOracleTest : public ::testing::TestWithParam<board_case> {
protected:
    void SetUp() override {
        if (xq_sim_board::xq_sim_file() == nullptr || xq_sim_board::board_file() == nullptr ||
            nm64_file() == nullptr || programs64_folder() == nullptr || gdb_file == nullptr) {
            GTEST_FAIL() << "XQ-sim, the board, QEMU, gdb or the 64-bit programs are missing";
        }
        elf_ = std::string(programs64_folder()) + "/mips64_mmu_pages_" +
               (GetParam().big_endian ? "be" : "le") + ".elf";
    }

    // The board's reading through XQ-sim, as the two 32-bit words of the core's memory data in
    // the host's order, put together in the core's byte order; under the given ASID, or the one
    // in force. XQ-sim answers no data for an address no valid entry maps; a refusal fails the
    // test.
    reading board_reading(session& board, std::uint64_t address,
                          std::optional<std::uint32_t> asid) {
        std::uint32_t words[2] = {0xDEADBEEF, 0xDEADBEEF};
        std::uint32_t done = 0;
        try {
            board.device().ReadMemory(board.core, 0, TargetAddress(address, TargetAddress::kind_64),
                                      4, 2, words, done, xq_sim_board::host_order, nullptr, asid);
        } catch (const Nail::Error::any& e) {
            ADD_FAILURE() << hex(address) << " refused: " << e.what();
            return std::nullopt;
        }
        if (done == 0) {
            return std::nullopt;
        }
        EXPECT_EQ(done, 2u) << hex(address);
        const std::uint64_t first = words[0];
        const std::uint64_t second = words[1];
        return GetParam().big_endian ? first << 32 | second : second << 32 | first;
    }

    std::string elf_;
};

// The board's views, in order: the ASID the program left in force (5), ASID 9 asked for with the
// read (XQ-sim puts it in EntryHi for the read only), and the one in force again, which must be
// 5 still (read where the two ASIDs differ, which is what shows it). QEMU's view of ASID 9 is
// the program's own, after switch_asid.
struct board_view {
    const char* what;
    std::optional<std::uint32_t> asked;
    std::uint32_t in_force;
    bool where_asids_differ;
};

TEST_P(Mips64MmuOracleTest, MappedReadsAgreeWithQemu) {
    const bool big = GetParam().big_endian;
    session board({"--tap", xq_sim_board::tap64(GetParam().way, big, elf_, 1)}, "mips64 mmu",
                  loaded_machine_settings);
    const readings oracle = qemu_readings(elf_, big, board.folder());

    // Halted in the loop: the program has written its TLB and set ASID 5.
    const std::uint64_t loop = xq_sim_board::symbol_address64(nm64_file(), elf_, "mmu_loop");
    board.halt();
    const Nail::TamselStatus stopped = board.wait_stopped();
    ASSERT_GE(stopped.pc, loop) << hex(stopped.pc);
    ASSERT_LT(stopped.pc, loop + 12) << hex(stopped.pc);

    const board_view views[] = {{"ASID in force", std::nullopt, 5, false},
                                {"ASID 9 asked for", 9, 9, false},
                                {"ASID in force afterwards", std::nullopt, 5, true}};
    for (const board_view& view : views) {
        for (const probe& p : probes()) {
            if (view.where_asids_differ && p.under_5 == p.under_9) {
                continue;
            }
            const auto found = oracle.find({view.in_force, p.address});
            const reading qemu = found == oracle.end() ? reading{} : found->second;
            EXPECT_EQ(describe(qemu), describe(expected_reading(p, view.in_force)))
                << "QEMU under ASID " << view.in_force << " at " << hex(p.address);
            EXPECT_EQ(describe(board_reading(board, p.address, view.asked)), describe(qemu))
                << "board through XQ-sim, " << view.what << ", at " << hex(p.address);
        }
    }
    board.resume();
}

INSTANTIATE_TEST_SUITE_P(Attachments, Mips64MmuOracleTest,
                         ::testing::Values(board_case{"EjtagLittle", attachment64::ejtag, false},
                                           board_case{"EjtagBig", attachment64::ejtag, true},
                                           board_case{"DbuLittle", attachment64::dbu_tap, false},
                                           board_case{"DbuBig", attachment64::dbu_tap, true}),
                         [](const ::testing::TestParamInfo<board_case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
