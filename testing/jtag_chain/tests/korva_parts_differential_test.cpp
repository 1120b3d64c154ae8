// The chain's Korva core with isa=parts against the instruction-set simulator: words of the
// shared forms, made by the test assembler, run one step on both from the same registers, and
// the flow-target evaluation of the word names the PC the core reached.

#include "korvasim/korva_flow_target.h"
#include "korvasim/library_context.h"
#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_step.h"
#include "targets/korva_register_table.h"
#include "testing/jtag_chain/korva_core_model.h"
#include "testing/jtag_chain/korva_port_model.h"
#include "testing/korva_asm/korva_asm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using xq_testing::korva_core_model;
namespace unit = xq_testing::korva_unit;
namespace address = xq_testing::korva_core_address;
using u32 = std::uint32_t;

class word_memory : public korva_core_model::memory_access {
public:
    u32 load(u32 a) override { return words[a]; }
    void store(u32 a, u32 v) override { words[a] = v; }
    std::map<u32, u32> words;
};

// The forms both sides execute, by the assembler's names.
const std::set<std::string> shared_forms = {"NOP",
                                            "branch",
                                            "CALLR",
                                            "JUMP and CALL",
                                            "unit move",
                                            "unit swap",
                                            "compare register",
                                            "compare other unit",
                                            "compare immediate",
                                            "compare immediate, signed",
                                            "compare mask",
                                            "arith register",
                                            "arith register, other unit",
                                            "arith immediate",
                                            "arith immediate, signed",
                                            "move register",
                                            "move other unit",
                                            "move immediate",
                                            "move immediate, signed"};

u32 bits(u32 word, unsigned high, unsigned low) {
    return word >> low & ((1u << (high - low + 1)) - 1u);
}

// Words of the shared forms whose registers lie in the files both sides model: data registers
// below 16 (D0.16 up are DSP RAM pointers on a full core), the PC unit's PC and PCX, no read
// pipeline, no swap of a unit with itself; of the data groups only ADD (0), SUB (1), CMP/TST (7)
// and the address units' ADD and SUB (8).
bool both_model(u32 word) {
    const u32 group = word >> 28;
    if (group == 0 || group == 1 || group == 7) {
        const bool o2r = (word & 1u) != 0 && bits(word, 26, 25) == 0;
        return bits(word, 23, 23) == 0 && bits(word, 18, 18) == 0 &&
               (o2r ? bits(word, 13, 12) != 2 : bits(word, 26, 25) != 0 || bits(word, 13, 13) == 0);
    }
    if (group == 8) {
        // The address units in their plain arithmetic (TXMODE is 0), no read pipeline. A
        // register form with the Rd field's top bit set is an invalid instruction on this core
        // (its valid bits leave bit 23 clear): the simulator traps, and the chain's core, which
        // has no illegal-instruction trap, would write A.(Rd & 15).
        if (bits(word, 26, 25) == 0 && bits(word, 23, 23) != 0) {
            return false;
        }
        return bits(word, 26, 25) == 1 ||
               (bits(word, 26, 25) == 0 && ((word & 1u) == 0 || bits(word, 13, 12) != 2));
    }
    if (group != 0xA) {
        return false;
    }
    const u32 op = bits(word, 27, 24);
    if (op == 3) {
        const u32 us = bits(word, 13, 10), ud = bits(word, 8, 5);
        const auto fits = [](u32 u, u32 r) {
            return u >= unit::d0 && u <= unit::pc &&
                   (u == unit::d0 || u == unit::d1 ? r < 16 : u != unit::pc || r < 2);
        };
        return fits(us, bits(word, 23, 19) & (us == unit::pc ? 1u : 31u)) &&
               fits(ud, bits(word, 18, 14)) && us != ud;
    }
    if (op == 0xC) {
        const u32 y = word & 3u;
        return (y != 1 && y != 2) || bits(word, 23, 19) < 16;
    }
    return op == 0 || op == 0xB;
}

struct thread_registers {
    u32 d[2][32] = {};
    u32 a[2][16] = {};
    u32 pc = 0, pcx = 0, flags = 0, repeat = 0;
};

thread_registers random_registers(std::mt19937& random) {
    static constexpr u32 boundary[] = {
        0, 1, 2, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x0000FFFFu, 0x00010000u, 0x80001000u};
    const auto value = [&random]() {
        return random() % 3 == 0 ? static_cast<u32>(random())
                                 : boundary[random() % (sizeof boundary / sizeof boundary[0])];
    };
    thread_registers r;
    for (auto& file : r.d) {
        for (u32& v : file) {
            v = value();
        }
    }
    for (auto& file : r.a) {
        for (u32& v : file) {
            v = value();
        }
    }
    r.pc = random() % 2 == 0 ? 0x80001000u : (static_cast<u32>(random()) & ~3u);
    r.pcx = value();
    r.flags = random() % 16;
    static constexpr u32 repeats[] = {0, 1, 2, 5};
    r.repeat = random() % 5 == 4 ? static_cast<u32>(random()) : repeats[random() % 4];
    return r;
}

// The core's thread 0 loaded through the debugger's view (CT.2 and CT.3 at their addresses, the
// registers behind the transfer port), stepped once.
void step_core(korva_core_model& core, word_memory& memory, const thread_registers& r, u32 word) {
    auto& s = core.thread(0);
    for (unsigned u = 0; u < 2; ++u) {
        for (unsigned n = 0; n < 32; ++n) {
            s.registers[unit::d0 + u][n] = r.d[u][n];
        }
        for (unsigned n = 0; n < 16; ++n) {
            s.registers[unit::a0 + u][n] = r.a[u][n];
        }
    }
    core.set_pc(0, r.pc);
    s.registers[unit::pc][1] = r.pcx;
    core.write(address::thread_base + 2 * 8, r.flags);
    core.write(address::thread_base + 3 * 8, r.repeat);
    core.write(address::thread_base + 29 * 8, 4);
    memory.words = {{r.pc, word}};
    core.write(address::thread_base, 1);
    core.tick(memory);
}

std::string hex(u32 v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

TEST(korva_parts_differential_test, one_step_agrees_with_the_simulator_and_the_flow_target) {
    std::mt19937 random(141);
    std::vector<u32> words = {0xA0FFFFFEu, 0xA0000003u, 0xA3200AA0u, 0xA32008A0u};
    for (std::size_t form = 0; form < korva_asm::FormCount(); ++form) {
        if (shared_forms.count(korva_asm::FormName(form)) == 0 ||
            (korva_asm::FormRevisions(form) & korva_asm::kRevision21) == 0 ||
            korva_asm::FormIsDsp(form)) {
            continue;
        }
        for (int kept = 0, tries = 0; kept < 40 && tries < 4000; ++tries) {
            const u32 word = korva_asm::Generate(form, random);
            if (both_model(word)) {
                words.push_back(word);
                ++kept;
            }
        }
    }
    std::set<u32> groups;
    for (const u32 word : words) {
        groups.insert(word >> 28 == 0xA ? 0xA0 | bits(word, 27, 24) : word >> 28);
    }
    // Every group of the shared set made it into the run.
    EXPECT_EQ(groups, (std::set<u32>{0, 1, 7, 8, 0xA0, 0xA3, 0xAB, 0xAC}));

    LibraryContextPtr context = CreateLibraryContext();
    KORVAMARLSTONECONTEXT* k = context.get();
    korvadisasm::Disasm disasm;
    for (const u32 word : words) {
        for (int state = 0; state < 12; ++state) {
            const thread_registers r = random_registers(random);
            SCOPED_TRACE("word " + hex(word) + " at " + hex(r.pc) + " flags " +
                         std::to_string(r.flags) + " repeat " + hex(r.repeat));
            korva_core_model core(1);
            core.parts_isa = true;
            word_memory memory;
            const u32 txenable = core.control_register(0, 0);
            step_core(core, memory, r, word);
            const auto& s = core.thread(0);
            // One step, then the single-step stop (stop state 3).
            EXPECT_EQ(core.control_register(0, 0) & 7u, 6u);

            PelnoxInitContext(k, r.pc, nullptr, 0);
            k->ulCoreConfig = 0;
            // An enabled thread (one that is not waits in the pre-step).
            k->aulCT[0] |= 1;
            for (unsigned n = 0; n < 32; ++n) {
                k->aulD0[n] = r.d[0][n];
                k->aulD1[n] = r.d[1][n];
            }
            for (unsigned n = 0; n < 16; ++n) {
                k->aulA0[n] = r.a[0][n];
                k->aulA1[n] = r.a[1][n];
            }
            k->ulPCX = r.pcx;
            k->ulFlags = r.flags;
            k->aulCT[3] = r.repeat;
            const u32 status = PelnoxTricky(k, word);
            SCOPED_TRACE("status " + hex(status));

            EXPECT_EQ(hex(core.pc(0)), hex(k->ulPC));
            EXPECT_EQ(hex(s.registers[unit::pc][1]), hex(k->ulPCX));
            EXPECT_EQ(core.control_register(0, 2) & 0xFu, k->ulFlags & 0xFu);
            EXPECT_EQ(hex(core.control_register(0, 3)), hex(k->aulCT[3]));
            for (unsigned n = 0; n < 16; ++n) {
                SCOPED_TRACE("register " + std::to_string(n));
                EXPECT_EQ(hex(s.registers[unit::d0][n]), hex(k->aulD0[n]));
                EXPECT_EQ(hex(s.registers[unit::d1][n]), hex(k->aulD1[n]));
                EXPECT_EQ(hex(s.registers[unit::a0][n]), hex(k->aulA0[n]));
                EXPECT_EQ(hex(s.registers[unit::a1][n]), hex(k->aulA1[n]));
            }

            // The live registers as a debugger reads them before the step.
            std::map<u32, u32> live;
            const auto put = [&live](u32 u, u32 n, u32 v) {
                const std::int32_t index = targets::korva::index_of(u, n);
                if (index >= 0) {
                    live[static_cast<u32>(index)] = v;
                }
            };
            for (unsigned n = 0; n < 32; ++n) {
                put(unit::d0, n, r.d[0][n]);
                put(unit::d1, n, r.d[1][n]);
            }
            for (unsigned n = 0; n < 16; ++n) {
                put(unit::a0, n, r.a[0][n]);
                put(unit::a1, n, r.a[1][n]);
            }
            put(unit::pc, 0, r.pc);
            put(unit::pc, 1, r.pcx);
            put(0, 0, txenable);
            put(0, 2, r.flags);
            put(0, 3, r.repeat);
            const korvadisasm::RegisterReader reader = [&live](u32 index) -> integer_variant {
                const auto found = live.find(index);
                return found == live.end() ? integer_variant() : integer_variant(found->second);
            };
            korvadisasm::DisassemblyRecord record;
            record.flags = 0x20000;
            EXPECT_EQ(hex(disasm.FlowTarget(word, r.pc, record, reader, 0, 0)), hex(core.pc(0)));
        }
    }
}

TEST(korva_parts_differential_test, the_description_chooses_the_instruction_set) {
    EXPECT_FALSE(xq_testing::parse_korva_port_description("korva").parts_isa);
    EXPECT_FALSE(xq_testing::parse_korva_port_description("korva,isa=test").parts_isa);
    const auto config = xq_testing::parse_korva_port_description("korva,threads=2,isa=parts");
    EXPECT_TRUE(config.parts_isa);
    EXPECT_THROW(xq_testing::parse_korva_port_description("korva,isa=real"), std::invalid_argument);
    xq_testing::korva_port_model port(config);
    EXPECT_TRUE(port.core().parts_isa);
    EXPECT_FALSE(xq_testing::korva_port_model().core().parts_isa);
}

} // namespace
