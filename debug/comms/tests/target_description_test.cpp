#include "debug/comms/target_description.h"

#include "foundation/tests/support/python_script.h"
#include "jtag/chain/chain_table.h"
#include "testing/fake_tamsel_probe/fake_tamsel_probe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string printed(const tdd::Board& board) {
    std::ostringstream out;
    PrintTargetDescription(out, board);
    return out.str();
}

tdd::Board one_soc(const tdd::SoC& soc) {
    tdd::Board board;
    board.socs.push_back(soc);
    return board;
}

tdd::SoC with_core(const tdd::Core& core) {
    tdd::SoC soc;
    soc.cores.push_back(std::make_shared<tdd::Core>(core));
    return soc;
}

// A printed board with one SoC of one core: the lines of the core between its class line and
// its closing line.
std::string core_lines(const tdd::Core& core) {
    const std::string text = printed(one_soc(with_core(core)));
    const std::string head = "      cores=[\n";
    const auto start = text.find('\n', text.find(head) + head.size()) + 1;
    const auto end = text.find("        ),\n", start);
    return text.substr(start, end - start);
}

tdd::Core mips_core() {
    tdd::Core core;
    core.coreZelId = 32;
    return core;
}

tdd::Core korva_core() {
    tdd::Core core;
    core.coreZelId = 2;
    return core;
}

TEST(target_description, DefaultsPrintNothing) {
    EXPECT_EQ(printed(tdd::Board()), "tdd.Board(\n)\n");
    EXPECT_EQ(printed(one_soc(tdd::SoC())),
              "tdd.Board(\n  socs=[\n    tdd.SoC(\n    ),\n  ],\n)\n");
}

TEST(target_description, FieldsPrintWhereTheyDifferFromTheirDefaults) {
    tdd::Board board;
    board.tapsOnChain = 2;
    tdd::SoC soc;
    soc.posInChain = 2;
    soc.irLength = 5;
    soc.jtagId = 0x1234abcd;
    soc.tapType = 6;
    soc.unprinted = 7;
    soc.tapsPerSoc = 3;
    soc.cores.push_back(std::make_shared<tdd::Core>());
    board.socs.push_back(soc);
    tdd::SoC unnamed;
    unnamed.tapType = 17;
    board.socs.push_back(unnamed);
    EXPECT_EQ(printed(board), "tdd.Board(\n"
                              "  taps_on_chain=0x00000002,\n"
                              "  socs=[\n"
                              "    tdd.SoC(\n"
                              "      pos_in_chain=0x00000002,\n"
                              "      ir_length=0x00000005,\n"
                              "      jtag_id=0x1234abcd,\n"
                              "      tap_type=tdd.TapType.mips_ejtag,\n"
                              "      taps_per_soc=0x00000003,\n"
                              "      cores=[\n"
                              "        tdd.Core(\n"
                              "        ),\n"
                              "      ],\n"
                              "    ),\n"
                              "    tdd.SoC(\n"
                              "      tap_type=0x00000011,\n"
                              "    ),\n"
                              "  ],\n"
                              ")\n");
}

TEST(target_description, CoresPrintTheirClassAndWords) {
    struct core_case {
        const char* name;
        tdd::Core core;
        const char* lines;
    };
    tdd::Core mips = mips_core();
    mips.config = {5,
                   tdd::all_ones,
                   tdd::all_ones,
                   1,
                   tdd::all_ones,
                   tdd::all_ones,
                   tdd::all_ones,
                   tdd::all_ones};
    mips.prid = 0x1a00;
    mips.tcbconfig = 0;
    tdd::Core r6 = mips_core();
    r6.coreZelId = 37;
    r6.debugRev = 7; // a Korva word: not printed for a MIPS core
    tdd::Core korva = korva_core();
    korva.debugRev = 3;
    korva.resetMaster = 0;
    korva.icacheSize = 0x4000;
    korva.coreCodeMemSize[1] = 0x8000;
    korva.threadType[0] = 2;
    korva.fpuType = 1;
    korva.dspType = 99;
    korva.cacheType = 5;
    korva.coreConfig3 = 0;
    tdd::Core ignored;
    ignored.coreZelId = 99;
    tdd::Core cm;
    cm.coreZelId = 48;
    cm.dcr = 0; // the MIPS words belong to ids 32 and 37 only
    tdd::Core unknown;
    unknown.coreZelId = 200;

    const core_case cases[] = {
        {"mips", mips,
         "            core_zel_id=tdd.CoreZelId.mips,\n"
         "            prid=0x00001a00,\n"
         "            config=[0x00000005, 0xffffffff, 0xffffffff, 0x00000001],\n"
         "            tcbconfig=0x00000000,\n"},
        {"mips64r6", r6, "            core_zel_id=tdd.CoreZelId.mips64r6,\n"},
        {"korva", korva,
         "            core_zel_id=tdd.CoreZelId.korva_pyrn,\n"
         "            debug_rev=tdd.KorvaDebugRevision.rareza_jtag_1_3,\n"
         "            reset_master=tdd.MasterSlave.slave,\n"
         "            icache_size=0x00004000,\n"
         "            core_code_mem_size=[0xffffffff, 0x00008000],\n"
         "            thread_type=[0x00000002],\n"
         "            fpu_type=tdd.KorvaFPUType.double,\n"
         "            dsp_type=tdd.KorvaDSPType.none,\n"
         "            cache_type=0x00000005,\n"
         "            core_config3=0x00000000,\n"},
        {"ignored", ignored, "            core_zel_id=tdd.CoreZelId.ignore,\n"},
        {"cm", cm, "            core_zel_id=tdd.CoreZelId.mips_cm,\n"},
        {"unknown", unknown, "            core_zel_id=0x000000c8,\n"},
    };
    for (const core_case& c : cases) {
        EXPECT_EQ(core_lines(c.core), c.lines) << c.name;
    }
    EXPECT_EQ(printed(one_soc(with_core(mips))).find("tdd.MipsCore(\n") != std::string::npos, true);
    EXPECT_EQ(printed(one_soc(with_core(korva))).find("tdd.KorvaCore(\n") != std::string::npos,
              true);
}

TEST(target_description, PrintedTextReadsBackAsTheSameDescription) {
    // Python's own parser reads the text with a description module whose classes keep their
    // fields; what it rebuilds is printed as name=value pairs.
    tdd::Board board;
    board.tapsOnChain = 3;
    tdd::SoC soc = with_core(korva_core());
    soc.tapType = 1;
    soc.cores.push_back(std::make_shared<tdd::Core>(mips_core()));
    soc.cores.back()->config[2] = 9;
    board.socs.push_back(soc);
    const std::string script = R"py(
import sys, types
class Node:
    def __init__(self, **fields): self.name = type(self).__name__; self.fields = fields
def show(value):
    if isinstance(value, Node):
        return value.name + "{" + ",".join(k + ":" + show(v) for k, v in sorted(value.fields.items())) + "}"
    if isinstance(value, list):
        return "[" + ",".join(show(v) for v in value) + "]"
    return str(value)
class Names:
    def __getattr__(self, name): return name
tdd = types.SimpleNamespace(Board=type("Board", (Node,), {}), SoC=type("SoC", (Node,), {}),
    KorvaCore=type("KorvaCore", (Node,), {}), MipsCore=type("MipsCore", (Node,), {}),
    Core=type("Core", (Node,), {}), TapType=Names(), CoreZelId=Names())
print(show(eval(sys.argv[1], {"tdd": tdd})))
)py";
    EXPECT_EQ(test_support::run_python(script, {printed(board)}),
              "Board{socs:[SoC{cores:[KorvaCore{core_zel_id:korva_pyrn},"
              "MipsCore{config:[4294967295,4294967295,9],core_zel_id:mips}],tap_type:ZEL}],"
              "taps_on_chain:3}\n");
}

// The description that the stand-in probes report: their board table read with the chain-table
// reader, its MIPS and Korva-form words carried over field by field.
tdd::Board stand_in_board() {
    const std::vector<std::uint32_t> words =
        xq_testing::FakeTamselTable(xq_testing::FakeTamselBoard());
    std::vector<std::uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    tdd::chain_table table;
    tdd::read_table(bytes.data(), bytes.size(), table);

    tdd::Board board;
    board.tapsOnChain = table.header.taps_on_chain;
    for (const tdd::soc& row : table.rows) {
        tdd::SoC soc;
        soc.posInChain = row.pos_in_chain;
        soc.irLength = row.ir_length;
        soc.jtagId = row.jtag_id;
        soc.jZelAttn = row.j_zel_attn;
        soc.tapType = row.tap_type;
        soc.jZelStatus = row.j_zel_status;
        soc.jZelControl = row.j_zel_control;
        soc.tapsPerSoc = row.taps_per_soc;
        for (const auto& descriptor : row.cores) {
            auto core = std::make_shared<tdd::Core>();
            core->coreZelId = descriptor->core_zel_id;
            if (const auto* mips = dynamic_cast<const tdd::mips_core*>(descriptor.get())) {
                core->dcr = mips->dcr;
                core->prid = mips->prid;
                std::copy(mips->config.begin(), mips->config.end(), core->config.begin());
            } else if (const auto* korva = dynamic_cast<const tdd::korva_core*>(descriptor.get())) {
                core->debugRev = korva->debug_rev;
                core->resetMaster = korva->reset_master;
                core->debugMaster = korva->debug_master;
                core->korvacId = korva->korvac_id;
            }
            soc.cores.push_back(core);
        }
        board.socs.push_back(soc);
    }
    return board;
}

TEST(target_description, StandInProbeBoardsPrint) {
    // SoC 0: a big-endian and a little-endian MIPS core (Config bit 15); SoC 1: a Jov core.
    EXPECT_EQ(printed(stand_in_board()), "tdd.Board(\n"
                                         "  taps_on_chain=0x00000002,\n"
                                         "  socs=[\n"
                                         "    tdd.SoC(\n"
                                         "      ir_length=0x00000005,\n"
                                         "      jtag_id=0x0000100f,\n"
                                         "      tap_type=tdd.TapType.mips_ejtag,\n"
                                         "      cores=[\n"
                                         "        tdd.MipsCore(\n"
                                         "            core_zel_id=tdd.CoreZelId.mips,\n"
                                         "            prid=0x00019300,\n"
                                         "            config=[0x80008483],\n"
                                         "        ),\n"
                                         "        tdd.MipsCore(\n"
                                         "            core_zel_id=tdd.CoreZelId.mips,\n"
                                         "            prid=0x00019300,\n"
                                         "            config=[0x80000483],\n"
                                         "        ),\n"
                                         "      ],\n"
                                         "    ),\n"
                                         "    tdd.SoC(\n"
                                         "      pos_in_chain=0x00000002,\n"
                                         "      ir_length=0x00000005,\n"
                                         "      jtag_id=0x2a51b26f,\n"
                                         "      tap_type=tdd.TapType.mips_ejtag,\n"
                                         "      cores=[\n"
                                         "        tdd.KorvaCore(\n"
                                         "            core_zel_id=tdd.CoreZelId.jov,\n"
                                         "        ),\n"
                                         "      ],\n"
                                         "    ),\n"
                                         "  ],\n"
                                         ")\n");
}

TEST(target_description, HexAndEnumerationTexts) {
    EXPECT_EQ(FormatHex(0), "0x00000000");
    EXPECT_EQ(FormatHex(0xDEADBEEF), "0xdeadbeef");
    EXPECT_EQ(FormatEnum(16, "TapType"), "tdd.TapType.mips_oci_apb");
    EXPECT_EQ(FormatEnum(255, "CoreZelId"), "tdd.CoreZelId.custom_register_block");
    EXPECT_EQ(FormatEnum(2, "KorvaDebugType"), "tdd.KorvaDebugType.no_mcm");
    EXPECT_EQ(FormatEnum(1, "KorvaTraceVersion"), "tdd.KorvaTraceVersion.korva_16bit");
    EXPECT_EQ(FormatEnum(4, "KorvaFPUType"), "0x00000004");
    EXPECT_EQ(FormatEnum(1, "NoSuchEnumeration"), "0x00000001");
}

TEST(target_description, VersionBanner) {
    const VersionRecord version(4, 2, 0, 117, "Zelkin OS");
    EXPECT_EQ(version.banner, "$ZELVersion: 4.2.0.117 Zelkin OS $");
    EXPECT_EQ(version.build, 117);
    EXPECT_EQ(version.name, "Zelkin OS");
}

} // namespace
