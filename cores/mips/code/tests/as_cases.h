/*
 * Builds a list of instruction cases, each of which draws random operands, calls one buffer
 * operation with them and returns the line GNU as should turn into the same word. emit_cases runs
 * the wanted cases on a buffer and gathers their text twice, as one assembler source and as one
 * entry per instruction; expect_same_words then compares the assembled words with the buffer's.
 * The sides are matched by position alone, so an emit call has to add exactly one 32-bit
 * instruction and return one line. One generator with a fixed seed feeds all draws, so adding,
 * dropping or reordering cases changes the operands of the later ones.
 */
#pragma once

// The buffer's operations beside the assembler text GNU as takes for the same instruction, with
// random operands. Shared by the MIPS32 and microMIPS comparisons; each case asks the buffer
// which encoding it is where the two differ in field widths or syntax.

#include "cores/mips/code/instruction_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace mips_code_test {

// The helpers and the lists in operation_cases fill this by position, so a new or moved field
// means changing those braces too.
struct as_case {
    // emit_cases compares its filter with this whole text. It is mostly the bare mnemonic, but the
    // two jalr forms are told apart as "jalr rs" and "jalr rd,rs". The lambdas of the helpers keep
    // the pointer and not a copy, so it has to outlive the case, as a string literal does.
    const char* name;
    // Which assembler runs can check it (MT and the 64-bit guest moves have no microMIPS form
    // in GNU as).
    bool mips32;
    bool micromips;
    // Emits one instruction and returns its assembler text.
    std::function<std::string(Mips32InstructionBuffer&, std::mt19937&)> emit;
};

// Gives 0 to limit - 1. The limit must not be 0, since it is the divisor.
inline unsigned draw(std::mt19937& rng, unsigned limit) {
    return static_cast<unsigned>(rng() % limit);
}

// Gives the full range of a two's complement field by shifting an unsigned draw down by half: 9
// bits make half 256, so a draw of 0 to 511 becomes -256 to 255. Bits must be 1 to 31; with 32, 2
// * half wraps to 0 and draw would divide by it.
inline std::int32_t draw_signed(std::mt19937& rng, unsigned bits) {
    const auto half = 1u << (bits - 1);
    return static_cast<std::int32_t>(draw(rng, 2 * half)) - static_cast<std::int32_t>(half);
}

// The values go through C varargs, so their types have to match the format: unsigned for %u,
// std::int32_t for %d, a C string and not a std::string for %s. Text beyond 127 characters is cut
// off.
template <typename... T>
std::string text(const char* format, T... values) {
    char line[128];
    std::snprintf(line, sizeof line, format, values...);
    return line;
}

// Any other instruction set the buffer reports is handled as MIPS32 by the callers.
inline bool is_micromips(const Mips32InstructionBuffer& b) {
    return b.isa() == debug_isa::micromips;
}

using op0 = std::int32_t (Mips32InstructionBuffer::*)();
using op_rrr = std::int32_t (Mips32InstructionBuffer::*)(unsigned, unsigned, unsigned);
using op_rr = std::int32_t (Mips32InstructionBuffer::*)(unsigned, unsigned);
using op_mem = std::int32_t (Mips32InstructionBuffer::*)(unsigned, std::int32_t, unsigned);

inline as_case no_operands(const char* name, op0 op) {
    return {name, true, true, [name, op](Mips32InstructionBuffer& b, std::mt19937&) {
                (b.*op)();
                return std::string(name);
            }};
}

// rd, rt, sa
inline as_case shift(const char* name, op_rrr op) {
    // The draws are separate declarators, which C++ evaluates from left to right. Drawing inside
    // the call's argument list would leave the order to the compiler, and the operands could
    // differ between builds.
    return {name, true, true, [name, op](Mips32InstructionBuffer& b, std::mt19937& r) {
                const unsigned rd = draw(r, 32), rt = draw(r, 32), sa = draw(r, 32);
                (b.*op)(rd, rt, sa);
                return text("%s $%u,$%u,%u", name, rd, rt, sa);
            }};
}

// Three registers, written in the assembler's operand order.
inline as_case three_registers(const char* name, op_rrr op) {
    return {name, true, true, [name, op](Mips32InstructionBuffer& b, std::mt19937& r) {
                const unsigned a = draw(r, 32), c = draw(r, 32), d = draw(r, 32);
                (b.*op)(a, c, d);
                return text("%s $%u,$%u,$%u", name, a, c, d);
            }};
}

// CP0 moves: rt, rd, sel.
inline as_case cp0_move(const char* name, op_rrr op, bool micromips = true) {
    // The micromips argument goes straight into the case's flag; the guest moves dmfgc0 and dmtgc0
    // pass false, so emit_cases skips them for a microMIPS buffer.
    return {name, true, micromips, [name, op](Mips32InstructionBuffer& b, std::mt19937& r) {
                const unsigned rt = draw(r, 32), rd = draw(r, 32), sel = draw(r, 8);
                (b.*op)(rt, rd, sel);
                return text("%s $%u,$%u,%u", name, rt, rd, sel);
            }};
}

// Two registers; the second is written with `prefix` ("$f" for FPU registers).
inline as_case two_registers(const char* name, op_rr op, const char* prefix) {
    return {name, true, true, [name, op, prefix](Mips32InstructionBuffer& b, std::mt19937& r) {
                const unsigned rt = draw(r, 32), fs = draw(r, 32);
                (b.*op)(rt, fs);
                // The prefix belongs to the second register only: with rt 3 and fs 5, "$f" gives
                // "mfc1 $3,$f5" and "$" gives "cfc1 $3,$5".
                return text("%s $%u,%s%u", name, rt, prefix, fs);
            }};
}

// Loads and stores: rt, offset(base) with an offset of `bits` signed bits.
inline as_case memory(const char* name, op_mem op, unsigned bits) {
    // The width must be that of the instruction's own offset field: 16 bits draw -32768 to 32767,
    // 9 bits (lwe, swe) -256 to 255. A wider draw could not be encoded in the single instruction
    // that the comparison counts on.
    return {name, true, true, [name, op, bits](Mips32InstructionBuffer& b, std::mt19937& r) {
                const unsigned rt = draw(r, 32), base = draw(r, 32);
                const std::int32_t offset = draw_signed(r, bits);
                (b.*op)(rt, offset, base);
                return text("%s $%u,%d($%u)", name, rt, offset, base);
            }};
}

inline as_case hilo(const char* name, op_rr op) {
    return {name, true, true, [name, op](Mips32InstructionBuffer& b, std::mt19937& r) {
                // The buffer takes the accumulator first, the assembler text the register first.
                // For accumulator 0 and register 5, mfhi is written "mfhi $5" on microMIPS and
                // "mfhi $5,$ac0" on MIPS32.
                const unsigned ac = draw(r, 4), reg = draw(r, 32);
                (b.*op)(ac, reg);
                // microMIPS has a plain form for accumulator 0 that the buffer must choose.
                if (ac == 0 && is_micromips(b)) {
                    return text("%s $%u", name, reg);
                }
                return text("%s $%u,$ac%u", name, reg, ac);
            }};
}

inline std::vector<as_case> operation_cases() {
    using B = Mips32InstructionBuffer;
    // Taking a member's address here picks the overload whose signature matches the helper's
    // pointer type. The methods and_ and or_ carry an underscore because "and" and "or" are
    // operator tokens in C++.
    std::vector<as_case> cases{
        no_operands("nop", &B::nop),
        no_operands("ehb", &B::ehb),
        no_operands("sync", &B::sync),
        no_operands("deret", &B::deret),
        no_operands("tlbwi", &B::tlbwi),
        no_operands("tlbgwi", &B::tlbgwi),
        no_operands("tlbgr", &B::tlbgr),
        no_operands("tlbp", &B::tlbp),
        no_operands("tlbr", &B::tlbr),
        no_operands("tlbgp", &B::tlbgp),
        shift("sll", &B::sll),
        shift("srl", &B::srl),
        shift("sra", &B::sra),
        shift("dsll", &B::dsll),
        three_registers("sllv", &B::sllv),
        three_registers("srlv", &B::srlv),
        three_registers("srav", &B::srav),
        three_registers("movz", &B::movz),
        three_registers("movn", &B::movn),
        three_registers("and", &B::and_),
        three_registers("or", &B::or_),
        three_registers("addu", &B::addu),
        three_registers("sltu", &B::sltu),
        cp0_move("mfc0", &B::mfc0),
        cp0_move("mtc0", &B::mtc0),
        cp0_move("mfhc0", &B::mfhc0),
        cp0_move("mthc0", &B::mthc0),
        cp0_move("mfgc0", &B::mfgc0),
        cp0_move("mtgc0", &B::mtgc0),
        cp0_move("dmfc0", &B::dmfc0),
        cp0_move("dmtc0", &B::dmtc0),
        cp0_move("dmfgc0", &B::dmfgc0, false),
        cp0_move("dmtgc0", &B::dmtgc0, false),
        two_registers("mfc1", &B::mfc1, "$f"),
        two_registers("mtc1", &B::mtc1, "$f"),
        two_registers("mfhc1", &B::mfhc1, "$f"),
        two_registers("mthc1", &B::mthc1, "$f"),
        two_registers("cfc1", &B::cfc1, "$"),
        two_registers("ctc1", &B::ctc1, "$"),
        two_registers("rdpgpr", &B::rdpgpr, "$"),
        two_registers("wrpgpr", &B::wrpgpr, "$"),
        memory("sw", &B::sw, 16),
        memory("lw", &B::lw, 16),
        memory("sd", &B::sd, 16),
        memory("ld", &B::ld, 16),
        memory("lwe", &B::lwe, 9),
        memory("swe", &B::swe, 9),
        hilo("mfhi", &B::mfhi),
        hilo("mthi", &B::mthi),
        hilo("mflo", &B::mflo),
        hilo("mtlo", &B::mtlo),
    };
    // The two-register ops named by their own mnemonic.
    cases.push_back({"mult", true, true, [](B& b, std::mt19937& r) {
                         const unsigned rs = draw(r, 32), rt = draw(r, 32);
                         b.mult(rs, rt);
                         return text("mult $%u,$%u", rs, rt);
                     }});
    cases.push_back({"multu", true, true, [](B& b, std::mt19937& r) {
                         const unsigned rs = draw(r, 32), rt = draw(r, 32);
                         b.multu(rs, rt);
                         return text("multu $%u,$%u", rs, rt);
                     }});
    cases.push_back({"jr", true, true, [](B& b, std::mt19937& r) {
                         const unsigned rs = draw(r, 32);
                         b.jr(rs);
                         return text("jr $%u", rs);
                     }});
    cases.push_back({"jr.hb", true, true, [](B& b, std::mt19937& r) {
                         const unsigned rs = draw(r, 32);
                         b.jr_hb(rs);
                         return text("jr.hb $%u", rs);
                     }});
    cases.push_back({"jalr rs", true, true, [](B& b, std::mt19937& r) {
                         // The one-operand form links into $31, and jalr needs different source
                         // and link registers, so rs is drawn from 0 to 30 only.
                         const unsigned rs = draw(r, 31);
                         b.jalr(rs);
                         return text("jalr $%u", rs);
                     }});
    cases.push_back({"jalr rd,rs", true, true, [](B& b, std::mt19937& r) {
                         // Adding 1 to 31 modulo 32 reaches each register except rs itself, so rd
                         // and rs always differ without drawing again. With rs 30 and a draw of 5,
                         // rd is 36 % 32 = 4.
                         const unsigned rs = draw(r, 32), rd = (rs + 1 + draw(r, 31)) % 32;
                         b.jalr(rd, rs);
                         return text("jalr $%u,$%u", rd, rs);
                     }});
    cases.push_back({"jalr.hb", true, true, [](B& b, std::mt19937& r) {
                         const unsigned rs = draw(r, 32), rd = (rs + 1 + draw(r, 31)) % 32;
                         b.jalr_hb(rd, rs);
                         return text("jalr.hb $%u,$%u", rd, rs);
                     }});
    cases.push_back({"syscall", true, true, [](B& b, std::mt19937& r) {
                         // The code field has 10 bits on microMIPS (0 to 1023) and 20 bits on
                         // MIPS32 (0 to 1048575).
                         const unsigned code = draw(r, is_micromips(b) ? 0x400 : 0x100000);
                         b.syscall(code);
                         return text("syscall %u", code);
                     }});
    cases.push_back({"break", true, true, [](B& b, std::mt19937& r) {
                         if (is_micromips(b)) {
                             // The buffer takes all 20 bits as one number while the text needs two
                             // 10-bit operands, upper half first: code 0x12345 is written "break
                             // 72,837", as 72 * 1024 + 837 = 74565.
                             const unsigned code = draw(r, 0x100000);
                             b.brk(code);
                             return text("break %u,%u", code >> 10, code & 0x3FFu);
                         }
                         // The one-operand text carries 10 bits, so the draw stops at 1023 here.
                         const unsigned code = draw(r, 0x400);
                         b.brk(code);
                         return text("break %u", code);
                     }});
    for (const char* name : {"beq", "bne"}) {
        // The second letter tells the two names apart: 'e' in "beq", 'n' in "bne".
        const bool beq = name[1] == 'e';
        cases.push_back({name, true, true, [name, beq](B& b, std::mt19937& r) {
                             const unsigned rs = draw(r, 32), rt = draw(r, 32);
                             // The distance counts 4-byte instructions from the one after the
                             // branch, -1024 to 1023.
                             const std::int32_t entries = draw_signed(r, 11);
                             beq ? b.beq(rs, rt, entries) : b.bne(rs, rt, entries);
                             // The branch base is the delay slot, hence ".+4", and %+d always
                             // prints a sign, so the offset joins on as a valid expression: 3
                             // entries give ".+4+12", and -1 gives ".+4-4", the branch itself.
                             return text("%s $%u,$%u,.+4%+d", name, rs, rt, entries * 4);
                         }});
    }
    cases.push_back({"ori", true, true, [](B& b, std::mt19937& r) {
                         // ori and xori zero-extend their immediate, so it is drawn and written
                         // unsigned, 0 to 65535.
                         const unsigned rt = draw(r, 32), rs = draw(r, 32), imm = draw(r, 0x10000);
                         b.ori(rt, rs, imm);
                         return text("ori $%u,$%u,%u", rt, rs, imm);
                     }});
    cases.push_back({"xori", true, true, [](B& b, std::mt19937& r) {
                         const unsigned rt = draw(r, 32), rs = draw(r, 32), imm = draw(r, 0x10000);
                         b.xori(rt, rs, imm);
                         return text("xori $%u,$%u,%u", rt, rs, imm);
                     }});
    cases.push_back({"addiu", true, true, [](B& b, std::mt19937& r) {
                         const unsigned rt = draw(r, 32), rs = draw(r, 32);
                         const std::int32_t imm = draw_signed(r, 16);
                         // addiu sign-extends its immediate, so the text shows the signed value
                         // while the buffer is given the bare 16-bit field: -1 is written as -1
                         // and passed as 0xFFFF.
                         b.addiu(rt, rs, static_cast<std::uint32_t>(imm) & 0xFFFFu);
                         return text("addiu $%u,$%u,%d", rt, rs, imm);
                     }});
    cases.push_back({"lui", true, true, [](B& b, std::mt19937& r) {
                         const unsigned rt = draw(r, 32), imm = draw(r, 0x10000);
                         b.lui(rt, imm);
                         return text("lui $%u,%u", rt, imm);
                     }});
    cases.push_back({"ins", true, true, [](B& b, std::mt19937& r) {
                         const unsigned rt = draw(r, 32), rs = draw(r, 32), pos = draw(r, 32);
                         // Keeps pos + size at 32 or less, with size at least 1. For pos 28 the
                         // size is 1 to 4; for pos 31 the limit is 1, so draw never gets a 0 and
                         // the size is 1.
                         const unsigned size = 1 + draw(r, 32 - pos);
                         b.ins(rt, rs, pos, size);
                         return text("ins $%u,$%u,%u,%u", rt, rs, pos, size);
                     }});
    cases.push_back({"mftr", true, false, [](B& b, std::mt19937& r) {
                         // uh packs two one-bit operands that the text writes apart, with sel
                         // between them: uh 2 and sel 3 end the line in "1,3,0". mttr below does
                         // the same.
                         const unsigned rd = draw(r, 32), rt = draw(r, 32), uh = draw(r, 4),
                                        sel = draw(r, 8);
                         b.mftr(rd, rt, uh, sel);
                         return text("mftr $%u,$%u,%u,%u,%u", rd, rt, uh >> 1, sel, uh & 1u);
                     }});
    cases.push_back({"mttr", true, false, [](B& b, std::mt19937& r) {
                         const unsigned rt = draw(r, 32), rd = draw(r, 32), uh = draw(r, 4),
                                        sel = draw(r, 8);
                         b.mttr(rt, rd, uh, sel);
                         return text("mttr $%u,$%u,%u,%u,%u", rt, rd, uh >> 1, sel, uh & 1u);
                     }});
    cases.push_back({"copy_u.w", true, true, [](B& b, std::mt19937& r) {
                         // n picks one of the four 32-bit elements of a 128-bit vector register,
                         // so it stays 0 to 3; insert.w has the same limit.
                         const unsigned rd = draw(r, 32), ws = draw(r, 32), n = draw(r, 4);
                         b.copy_u_w(rd, ws, n);
                         return text("copy_u.w $%u,$w%u[%u]", rd, ws, n);
                     }});
    cases.push_back({"insert.w", true, true, [](B& b, std::mt19937& r) {
                         const unsigned wd = draw(r, 32), n = draw(r, 4), rs = draw(r, 32);
                         b.insert_w(wd, n, rs);
                         return text("insert.w $w%u[%u],$%u", wd, n, rs);
                     }});
    cases.push_back({"ctcmsa", true, true, [](B& b, std::mt19937& r) {
                         const unsigned cd = draw(r, 8), rs = draw(r, 32);
                         b.ctcmsa(cd, rs);
                         return text("ctcmsa $%u,$%u", cd, rs);
                     }});
    cases.push_back({"cfcmsa", true, true, [](B& b, std::mt19937& r) {
                         const unsigned rd = draw(r, 32), cs = draw(r, 8);
                         b.cfcmsa(rd, cs);
                         return text("cfcmsa $%u,$%u", rd, cs);
                     }});
    cases.push_back({"rddsp", true, true, [](B& b, std::mt19937& r) {
                         const unsigned rd = draw(r, 32);
                         b.rddsp(rd);
                         // The buffer call takes no mask, so the comparison holds only if it
                         // encodes the mask 0x3f written here; the same goes for wrdsp.
                         return text("rddsp $%u,0x3f", rd);
                     }});
    cases.push_back({"wrdsp", true, true, [](B& b, std::mt19937& r) {
                         const unsigned rs = draw(r, 32);
                         b.wrdsp(rs);
                         return text("wrdsp $%u,0x3f", rs);
                     }});
    for (const char* name : {"cache", "cachee"}) {
        // Index 5 is the last letter of "cachee" and the terminating null of "cache", so it may be
        // read for both.
        const bool eva = name[5] == 'e';
        cases.push_back(
            {name, true, true, [name, eva](B& b, std::mt19937& r) {
                 const unsigned op = draw(r, 32), base = draw(r, 32);
                 // The || binds before the ?:, so cachee, and cache on release 6, get 9 bits (-256
                 // to 255). An earlier cache gets 12 bits on microMIPS (-2048 to 2047) and 16 on
                 // MIPS32.
                 const unsigned bits = eva || b.release6() ? 9 : is_micromips(b) ? 12 : 16;
                 const std::int32_t offset = draw_signed(r, bits);
                 eva ? b.cachee(op, offset, base) : b.cache(op, offset, base);
                 return text("%s %u,%d($%u)", name, op, offset, base);
             }});
    }
    cases.push_back({"synci", true, true, [](B& b, std::mt19937& r) {
                         const unsigned base = draw(r, 32);
                         const std::int32_t offset = draw_signed(r, 16);
                         // The call takes base before offset, the reverse of the text and of the
                         // cache operations.
                         b.synci(base, offset);
                         return text("synci %d($%u)", offset, base);
                     }});
    return cases;
}

// Cases without operands are repeated as often too, giving the same word each time.
constexpr int draws_per_case = 8;

// Emits every case of `names` (all when empty) a few times; returns the assembler text.
// With `leave_out`, `names` are the cases not emitted.
inline std::string emit_cases(Mips32InstructionBuffer& buffer, const std::set<std::string>& names,
                              std::vector<std::string>& lines, bool leave_out = false) {
    // Seeded afresh on each call, so the same buffer kind and filter give the same operands and a
    // failure can be repeated. A filter changes the sequence, because skipped cases draw nothing.
    std::mt19937 rng(1234);
    // noreorder keeps the assembler from filling delay slots or adding nops after the branches and
    // jumps, which would shift the words against the lines. noat lets $1 be named as an ordinary
    // operand. These directives are not put in `lines`, whose entries stand for one instruction
    // each.
    std::string source = " .set noreorder\n .set noat\n";
    for (const auto& c : operation_cases()) {
        const bool wanted = is_micromips(buffer) ? c.micromips : c.mips32;
        // With names {"beq"}, nop has a count of 0: it is skipped when leave_out is false and
        // emitted when it is true, and beq the other way round. An empty set emits all cases for
        // the instruction set, whatever leave_out says. A name that matches no case is ignored
        // silently.
        if (!wanted || (!names.empty() && (names.count(c.name) == 0) != leave_out)) {
            continue;
        }
        for (int i = 0; i < draws_per_case; ++i) {
            const auto line = c.emit(buffer, rng);
            // Appends without clearing, so the vector should come in empty for its indexes to
            // match the buffer's words.
            lines.push_back(line);
            source += " " + line + "\n";
        }
    }
    return source;
}

inline void expect_same_words(const std::vector<std::uint32_t>& expected,
                              const std::vector<std::uint32_t>& actual,
                              const std::vector<std::string>& lines) {
    // Checked first because lines[i] below relies on it: i stays below actual.size(). A failed
    // ASSERT returns from this function only, which is why it returns void, and the caller carries
    // on.
    ASSERT_EQ(lines.size(), actual.size());
    const std::size_t n = std::min(expected.size(), actual.size());
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(expected[i], actual[i])
            << lines[i] << ": as 0x" << std::hex << expected[i] << ", buffer 0x" << actual[i];
        // With equal sizes each difference is reported. With different sizes one side probably has
        // an extra or missing word, so only the first difference is of use.
        if (expected[i] != actual[i] && expected.size() != actual.size()) {
            break; // the rest may be shifted
        }
    }
    // The section is padded to its alignment with zeros.
    ASSERT_GE(expected.size(), actual.size());
    // With 10 assembled words against 8 from the buffer, words 8 and 9 must be zero.
    for (std::size_t i = actual.size(); i < expected.size(); ++i) {
        EXPECT_EQ(0u, expected[i]) << "assembler wrote more than the buffer";
    }
}

} // namespace mips_code_test
