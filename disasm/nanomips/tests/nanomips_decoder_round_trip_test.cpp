// The project's nanoMIPS assembler (the debug-code instruction buffer) against the decode tables:
// each operation, with random operands, encodes words that look up to the instruction the
// operation stands for.

#include "disasm/nanomips/nanomips_decoder.h"

#include "cores/mips/code/instruction_buffer.h"
#include "disasm/nanomips/tests/nanomips_catalogue_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace disasm;
using nanomips_test::catalogue_rows;
using Nano = NanomipsInstructionBuffer;

int id_of(const char* name) {
    for (const auto& row : catalogue_rows) {
        if (std::strcmp(row.name, name) == 0) {
            return row.id;
        }
    }
    ADD_FAILURE() << "no instruction " << name;
    return 0;
}

// The id that the first instruction of the buffer looks up to (0 when it fails).
int first_id(const Nano& buffer) {
    const std::uint32_t w = buffer.words().front();
    const std::uint16_t h[3] = {static_cast<std::uint16_t>(w >> 16), static_cast<std::uint16_t>(w),
                                0};
    NanoMipsDecodeContext context;
    std::string text;
    std::int32_t kind = 0;
    std::int32_t id = 0;
    const std::int32_t result = NanoMipsDisassemble(context, h, text, kind, id);
    return result > 0 || result == NanoMipsBadEntry ? id : 0;
}

struct operation {
    const char* call;
    std::function<void(Nano&, std::mt19937&)> emit;
    std::vector<const char*> instructions; // any of these, by the operands
};

unsigned reg(std::mt19937& rng) {
    return 1 + rng() % 31;
}
unsigned any5(std::mt19937& rng) {
    return rng() % 32;
}

TEST(NanoMipsDecoderRoundTrip, every_buffer_operation_looks_up_to_its_instruction) {
    const std::vector<operation> operations{
        {"nop", [](Nano& b, std::mt19937&) { b.nop(); }, {"NOP[32]"}},
        {"ehb", [](Nano& b, std::mt19937&) { b.ehb(); }, {"EHB"}},
        {"sync", [](Nano& b, std::mt19937&) { b.sync(); }, {"SYNC"}},
        {"sll", [](Nano& b, std::mt19937& r) { b.sll(reg(r), reg(r), any5(r)); }, {"SLL[32]"}},
        {"srl", [](Nano& b, std::mt19937& r) { b.srl(reg(r), reg(r), any5(r)); }, {"SRL[32]"}},
        {"sra", [](Nano& b, std::mt19937& r) { b.sra(reg(r), reg(r), any5(r)); }, {"SRA"}},
        {"dsll", [](Nano& b, std::mt19937& r) { b.dsll(reg(r), reg(r), any5(r)); }, {"DSLL"}},
        {"sllv", [](Nano& b, std::mt19937& r) { b.sllv(reg(r), reg(r), reg(r)); }, {"SLLV"}},
        {"srlv", [](Nano& b, std::mt19937& r) { b.srlv(reg(r), reg(r), reg(r)); }, {"SRLV"}},
        {"srav", [](Nano& b, std::mt19937& r) { b.srav(reg(r), reg(r), reg(r)); }, {"SRAV"}},
        {"jr", [](Nano& b, std::mt19937& r) { b.jr(reg(r)); }, {"JALRC[32]"}},
        {"jr_hb", [](Nano& b, std::mt19937& r) { b.jr_hb(reg(r)); }, {"JALRC.HB"}},
        {"jalr", [](Nano& b, std::mt19937& r) { b.jalr(reg(r)); }, {"JALRC[32]"}},
        {"jalr2", [](Nano& b, std::mt19937& r) { b.jalr(reg(r), reg(r)); }, {"JALRC[32]"}},
        {"jalr_hb", [](Nano& b, std::mt19937& r) { b.jalr_hb(reg(r), reg(r)); }, {"JALRC.HB"}},
        {"movz", [](Nano& b, std::mt19937& r) { b.movz(reg(r), reg(r), reg(r)); }, {"MOVZ"}},
        {"movn", [](Nano& b, std::mt19937& r) { b.movn(reg(r), reg(r), reg(r)); }, {"MOVN"}},
        {"syscall", [](Nano& b, std::mt19937& r) { b.syscall(r() & 0x3FFFF); }, {"SYSCALL[32]"}},
        {"brk", [](Nano& b, std::mt19937& r) { b.brk(r() & 0x7FFFF); }, {"BREAK[32]"}},
        {"bne",
         [](Nano& b, std::mt19937& r) { b.bne(reg(r), reg(r), int(r() % 200) - 100); },
         {"BNEC[32]"}},
        {"ori", [](Nano& b, std::mt19937& r) { b.ori(reg(r), reg(r), r() & 0xFFF); }, {"ORI"}},
        {"xori", [](Nano& b, std::mt19937& r) { b.xori(reg(r), reg(r), r() & 0xFFF); }, {"XORI"}},
        {"lui", [](Nano& b, std::mt19937& r) { b.lui(reg(r), r() & 0xFFFFF); }, {"LUI"}},
        {"addiu",
         [](Nano& b, std::mt19937& r) { b.addiu(reg(r), reg(r), r() & 0xFFFF); },
         {"ADDIU[32]"}},
        {"addiu_zero",
         [](Nano& b, std::mt19937& r) { b.addiu(0, reg(r), r() & 0xFFFF); },
         {"NOP[32]"}},
        {"mfc0", [](Nano& b, std::mt19937& r) { b.mfc0(reg(r), any5(r), r() % 8); }, {"MFC0"}},
        {"mtc0", [](Nano& b, std::mt19937& r) { b.mtc0(reg(r), any5(r), r() % 8); }, {"MTC0"}},
        {"mfhc0", [](Nano& b, std::mt19937& r) { b.mfhc0(reg(r), any5(r), r() % 8); }, {"MFHC0"}},
        {"mthc0", [](Nano& b, std::mt19937& r) { b.mthc0(reg(r), any5(r), r() % 8); }, {"MTHC0"}},
        {"mfgc0", [](Nano& b, std::mt19937& r) { b.mfgc0(reg(r), any5(r), r() % 8); }, {"MFGC0"}},
        {"mtgc0", [](Nano& b, std::mt19937& r) { b.mtgc0(reg(r), any5(r), r() % 8); }, {"MTGC0"}},
        {"dmfc0", [](Nano& b, std::mt19937& r) { b.dmfc0(reg(r), any5(r), r() % 8); }, {"DMFC0"}},
        {"dmtc0", [](Nano& b, std::mt19937& r) { b.dmtc0(reg(r), any5(r), r() % 8); }, {"DMTC0"}},
        {"and_", [](Nano& b, std::mt19937& r) { b.and_(reg(r), reg(r), reg(r)); }, {"AND[32]"}},
        {"or_", [](Nano& b, std::mt19937& r) { b.or_(reg(r), reg(r), reg(r)); }, {"OR[32]"}},
        {"addu", [](Nano& b, std::mt19937& r) { b.addu(reg(r), reg(r), reg(r)); }, {"ADDU[32]"}},
        {"sltu", [](Nano& b, std::mt19937& r) { b.sltu(reg(r), reg(r), reg(r)); }, {"SLTU"}},
        // The buffer inserts a field with a sequence of EXTW, and leaves the doubleword loads and
        // stores to 64-bit encodings it does not write (a NOP).
        {"ins", [](Nano& b, std::mt19937& r) { b.ins(reg(r), reg(r), 3, 5); }, {"EXTW"}},
        {"mftr",
         [](Nano& b, std::mt19937& r) { b.mftr(reg(r), reg(r), r() % 4, r() % 8); },
         {"MFTR"}},
        {"mttr",
         [](Nano& b, std::mt19937& r) { b.mttr(reg(r), reg(r), r() % 4, r() % 8); },
         {"MTTR"}},
        {"mfc1", [](Nano& b, std::mt19937& r) { b.mfc1(reg(r), any5(r)); }, {"MFC1"}},
        {"mtc1", [](Nano& b, std::mt19937& r) { b.mtc1(reg(r), any5(r)); }, {"MTC1"}},
        {"mfhc1", [](Nano& b, std::mt19937& r) { b.mfhc1(reg(r), any5(r)); }, {"MFHC1"}},
        {"mthc1", [](Nano& b, std::mt19937& r) { b.mthc1(reg(r), any5(r)); }, {"MTHC1"}},
        {"cfc1", [](Nano& b, std::mt19937& r) { b.cfc1(reg(r), any5(r)); }, {"CFC1"}},
        {"ctc1", [](Nano& b, std::mt19937& r) { b.ctc1(reg(r), any5(r)); }, {"CTC1"}},
        {"rddsp", [](Nano& b, std::mt19937& r) { b.rddsp(reg(r)); }, {"RDDSP"}},
        {"wrdsp", [](Nano& b, std::mt19937& r) { b.wrdsp(reg(r)); }, {"WRDSP"}},
        {"deret", [](Nano& b, std::mt19937&) { b.deret(); }, {"DERET"}},
        {"tlbp", [](Nano& b, std::mt19937&) { b.tlbp(); }, {"TLBP"}},
        {"tlbr", [](Nano& b, std::mt19937&) { b.tlbr(); }, {"TLBR"}},
        {"tlbwi", [](Nano& b, std::mt19937&) { b.tlbwi(); }, {"TLBWI"}},
        {"tlbgp", [](Nano& b, std::mt19937&) { b.tlbgp(); }, {"TLBGP"}},
        {"tlbgr", [](Nano& b, std::mt19937&) { b.tlbgr(); }, {"TLBGR"}},
        {"tlbgwi", [](Nano& b, std::mt19937&) { b.tlbgwi(); }, {"TLBGWI"}},
        {"rdpgpr", [](Nano& b, std::mt19937& r) { b.rdpgpr(reg(r), reg(r)); }, {"RDPGPR"}},
        {"wrpgpr", [](Nano& b, std::mt19937& r) { b.wrpgpr(reg(r), reg(r)); }, {"WRPGPR"}},
        {"lw",
         [](Nano& b, std::mt19937& r) { b.lw(reg(r), int(r() % 4096) - 256, reg(r)); },
         {"LW[S9]", "LW[U12]"}},
        {"sw",
         [](Nano& b, std::mt19937& r) { b.sw(reg(r), int(r() % 4096) - 256, reg(r)); },
         {"SW[S9]", "SW[U12]"}},
        {"ld",
         [](Nano& b, std::mt19937& r) { b.ld(reg(r), int(r() % 4096) - 256, reg(r)); },
         {"NOP[32]"}},
        {"sd",
         [](Nano& b, std::mt19937& r) { b.sd(reg(r), int(r() % 4096) - 256, reg(r)); },
         {"NOP[32]"}},
        {"lwe",
         [](Nano& b, std::mt19937& r) { b.lwe(reg(r), int(r() % 512) - 256, reg(r)); },
         {"LWE"}},
        {"swe",
         [](Nano& b, std::mt19937& r) { b.swe(reg(r), int(r() % 512) - 256, reg(r)); },
         {"SWE"}},
        {"cache",
         [](Nano& b, std::mt19937& r) { b.cache(any5(r), int(r() % 512) - 256, reg(r)); },
         {"CACHE"}},
        {"cachee",
         [](Nano& b, std::mt19937& r) { b.cachee(any5(r), int(r() % 512) - 256, reg(r)); },
         {"CACHEE"}},
        {"synci",
         [](Nano& b, std::mt19937& r) { b.synci(reg(r), int(r() % 512) - 256); },
         {"SYNCI[S9]", "SYNCI[U12]"}},
    };
    std::mt19937 rng(134);
    for (const auto& op : operations) {
        std::set<int> wanted;
        for (const char* name : op.instructions) {
            wanted.insert(id_of(name));
        }
        for (int n = 0; n < 8; ++n) {
            Nano buffer(false);
            op.emit(buffer, rng);
            ASSERT_FALSE(buffer.words().empty()) << op.call;
            const int id = first_id(buffer);
            EXPECT_EQ(1u, wanted.count(id))
                << op.call << std::hex << " 0x" << buffer.words().front() << " looks up to "
                << (id ? catalogue_rows[id - 1].name : "nothing");
        }
    }
}

} // namespace
