#include "cores/access/ejtag/ejtag_sequence_builder.h"

#include "cores/access/ejtag/ejtag_engine.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "probe_server/probe/settings_record.h"

#include "cores/access/tests/support/null_ejtag_regs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using code_writer = std::function<void(Mips32InstructionBuffer&)>;

// The words of a sequence written by hand with the MIPS32 buffer.
std::vector<std::uint32_t> expected_code(const code_writer& write, bool release6 = false) {
    Mips32InstructionBufferMips32Encoding code(release6);
    write(code);
    return code.words();
}

class sequence_builder_test : public ::testing::Test {
protected:
    sequence_builder_test() : context_(0, 0) {}

    sequence_builder make(bool release6 = false, bool wide = false, bool mvh = false) {
        register_code_facts facts;
        facts.release6 = release6;
        facts.wide = wide;
        facts.mvh = mvh;
        return sequence_builder(std::make_unique<Mips32InstructionBufferMips32Encoding>(release6),
                                context_, facts);
    }

    debug_context_mips32 context_;
};

TEST_F(sequence_builder_test, store_and_append_results_use_consecutive_data_words) {
    sequence_builder b = make();
    b.store_result(8);
    b.append_result(9);
    b.known_result();
    b.store_result(5);
    EXPECT_EQ(b.code().words(), expected_code([](Mips32InstructionBuffer& c) {
                  c.sw(8, 0, 1);
                  c.sw(9, 4, 1);
                  c.sw(5, 8, 1);
              }));
    ASSERT_EQ(b.results().size(), 3u);
    EXPECT_EQ(b.results()[0].first_word, 0);
    EXPECT_EQ(b.results()[0].count, 2);
    EXPECT_EQ(b.results()[1].count, 0);
    EXPECT_EQ(b.results()[2].first_word, 2);
    EXPECT_EQ(b.results()[2].count, 1);
    EXPECT_EQ(b.next_word(), 3u);
}

TEST_F(sequence_builder_test, wide_builder_stores_doublewords_at_even_words) {
    sequence_builder b = make(false, true);
    b.store_result(8);
    b.append_result(9); // next word 3: the following doubleword starts at word 4
    b.store_result(10);
    EXPECT_EQ(b.code().words(), expected_code([](Mips32InstructionBuffer& c) {
                  c.sd(8, 0, 1);
                  c.sw(9, 8, 1);
                  c.sd(10, 16, 1);
              }));
    ASSERT_EQ(b.results().size(), 2u);
    EXPECT_EQ(b.results()[1].first_word, 4);
    EXPECT_EQ(b.results()[1].width, 2);
}

TEST_F(sequence_builder_test, known_constants_are_not_reloaded_and_zero_comes_from_zero) {
    sequence_builder b = make();
    EXPECT_EQ(b.reg_for(8, 0), 0u);
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(b.reg_for(8, 0x1234), 8u);
    EXPECT_EQ(b.reg_for(8, 0x1234), 8u);
    // Same upper half as the constant $8 holds: one XORI.
    EXPECT_EQ(b.reg_for(8, 0x1230), 8u);
    b.forget(8);
    EXPECT_EQ(b.reg_for(8, 0x1230), 8u);
    EXPECT_EQ(b.code().words(), expected_code([](Mips32InstructionBuffer& c) {
                  c.ori(8, 0, 0x1234);
                  c.ori(8, 0, 0x1230);
                  c.ori(8, 0, 0x1230);
              }));
    sequence_builder wide = make();
    wide.load_constant(9, 0x12345678);
    wide.load_constant(9, 0x1234AAAA);
    EXPECT_EQ(wide.code().words(), expected_code([](Mips32InstructionBuffer& c) {
                  c.lui(9, 0x1234);
                  c.ori(9, 9, 0x5678);
                  c.xori(9, 9, 0x5678 ^ 0xAAAA);
              }));
}

TEST_F(sequence_builder_test, shadow_set_and_tc_selection) {
    sequence_builder b = make();
    b.select_shadow_set(3);
    b.select_tc(0);
    b.select_tc(2);
    b.restore_vpecontrol();
    EXPECT_EQ(b.code().words(), expected_code([](Mips32InstructionBuffer& c) {
                  c.mfc0(8, 12, 2);
                  c.srl(8, 8, 10);
                  c.sll(8, 8, 4);
                  c.ori(8, 8, 3);
                  c.sll(8, 8, 6);
                  c.mtc0(8, 12, 2);
                  c.ehb();
                  c.mfc0(8, 1, 1);
                  c.or_(9, 8, 0);
                  c.ins(8, 0, 0, 8);
                  c.mtc0(8, 1, 1);
                  c.mfc0(8, 1, 1);
                  c.or_(9, 8, 0);
                  c.ins(8, 0, 0, 8);
                  c.ori(8, 8, 2);
                  c.mtc0(8, 1, 1);
                  c.mtc0(9, 1, 1);
              }));
}

TEST_F(sequence_builder_test, push_and_pop_use_the_context_slots) {
    sequence_builder b = make();
    b.load_constant(9, 0x55);
    b.push9();
    b.pop9();
    // $9 was reloaded from the stack: its constant is no longer trusted.
    EXPECT_EQ(b.reg_for(9, 0x55), 9u);
    EXPECT_EQ(b.code().words(), expected_code([](Mips32InstructionBuffer& c) {
                  c.ori(9, 0, 0x55);
                  c.sw(9, -64, 1);
                  c.lw(9, -64, 1);
                  c.ori(9, 0, 0x55);
              }));
}

// --- the per-kind code ---

struct emitter_case {
    const char* name;
    std::uint32_t index;
    std::uint32_t size;
    bool write;
    std::vector<std::uint32_t> value;
    code_writer expected;
    bool release6 = false;
    bool mvh = false;
};

void emit(sequence_builder& b, bool write, register_slot& slot) {
    const std::uint32_t i = slot.index;
    const int kind = classify_register(i);
    switch (kind) {
    case register_class::general:
        write ? emit_general_write(b, slot) : emit_general_read(b, slot);
        break;
    case register_class::fpr32:
        write ? emit_fpr_write(b, slot) : emit_fpr_read(b, slot);
        break;
    case register_class::hilo:
    case register_class::dsp:
        write ? emit_hilo_dsp_write(b, slot) : emit_hilo_dsp_read(b, slot);
        break;
    case register_class::fcr:
        write ? emit_fcr_write(b, slot) : emit_fcr_read(b, slot);
        break;
    case register_class::pc:
    case register_class::cp0:
    case register_class::guest_cp0:
        write ? emit_cp0_write(b, slot) : emit_cp0_read(b, slot);
        break;
    case register_class::fpr64:
        write ? emit_fpr64_write(b, slot) : emit_fpr64_read(b, slot);
        break;
    case register_class::msa_vector:
        write ? emit_msa_vector_write(b, slot) : emit_msa_vector_read(b, slot);
        break;
    case register_class::msa_control:
        write ? emit_msa_control_write(b, slot) : emit_msa_control_read(b, slot);
        break;
    default:
        write ? emit_mapped_write(b, slot) : emit_mapped_read(b, slot);
        break;
    }
}

TEST_F(sequence_builder_test, code_of_every_register_kind) {
    using B = Mips32InstructionBuffer;
    const std::vector<emitter_case> cases = {
        {"gpr5 read", 5, 4, false, {0}, [](B& c) { c.sw(5, 0, 1); }},
        {"gpr1 read from DESAVE",
         1,
         4,
         false,
         {0},
         [](B& c) {
             c.mfc0(8, 31, 0);
             c.sw(8, 0, 1);
         }},
        {"gpr5 write",
         5,
         4,
         true,
         {0x12345678},
         [](B& c) {
             c.lui(5, 0x1234);
             c.ori(5, 5, 0x5678);
         }},
        {"gpr1 write to DESAVE",
         1,
         4,
         true,
         {0xFFFFFFF0},
         [](B& c) {
             c.addiu(8, 0, 0xFFF0);
             c.mtc0(8, 31, 0);
         }},
        {"gpr1 write of 0", 1, 4, true, {0}, [](B& c) { c.mtc0(0, 31, 0); }},
        {"fpr3 read",
         35,
         4,
         false,
         {0},
         [](B& c) {
             c.mfc1(8, 3);
             c.sw(8, 0, 1);
         }},
        {"fpr3 write of 0", 35, 4, true, {0}, [](B& c) { c.mtc1(0, 3); }},
        {"hi read",
         64,
         4,
         false,
         {0},
         [](B& c) {
             c.mfhi(0, 8);
             c.sw(8, 0, 1);
         }},
        {"lo1 read",
         329,
         4,
         false,
         {0},
         [](B& c) {
             c.mflo(1, 8);
             c.sw(8, 0, 1);
         }},
        {"hi3 write",
         332,
         4,
         true,
         {0x10},
         [](B& c) {
             c.ori(8, 0, 0x10);
             c.mthi(3, 8);
         }},
        {"dspcontrol read",
         334,
         4,
         false,
         {0},
         [](B& c) {
             c.rddsp(8);
             c.sw(8, 0, 1);
         }},
        {"dspcontrol write",
         334,
         4,
         true,
         {0x20000},
         [](B& c) {
             c.lui(8, 2);
             c.wrdsp(8);
         }},
        {"lo on release 6 is a known 0", 65, 4, false, {0}, [](B&) {}, true},
        {"lo write on release 6 does nothing", 65, 4, true, {5}, [](B&) {}, true},
        {"fcsr read",
         71,
         4,
         false,
         {0},
         [](B& c) {
             c.cfc1(8, 31);
             c.sw(8, 0, 1);
         }},
        {"fexr write",
         69,
         4,
         true,
         {0x7},
         [](B& c) {
             c.ori(8, 0, 7);
             c.ctc1(8, 26);
         }},
        {"fccr on release 6", 68, 4, false, {0}, [](B&) {}, true},
        {"entrylo0 read",
         74,
         4,
         false,
         {0},
         [](B& c) {
             c.mfc0(8, 2, 0);
             c.sw(8, 0, 1);
         }},
        {"count write",
         81,
         4,
         true,
         {0x80000000},
         [](B& c) {
             c.lui(8, 0x8000);
             c.mtc0(8, 9, 0);
         }},
        {"maar read without MVH: high word 0",
         121,
         8,
         false,
         {0, 0},
         [](B& c) {
             c.mfc0(8, 17, 1);
             c.sw(8, 0, 1);
             c.sw(0, 4, 1);
         }},
        {"maar read with MVH",
         121,
         8,
         false,
         {0, 0},
         [](B& c) {
             c.mfc0(8, 17, 1);
             c.mfhc0(9, 17, 1);
             c.sw(8, 0, 1);
             c.sw(9, 4, 1);
         },
         false,
         true},
        {"maar write with MVH",
         121,
         8,
         true,
         {0x1000, 0x2},
         [](B& c) {
             c.ori(8, 0, 0x1000);
             c.mtc0(8, 17, 1);
             c.ori(9, 0, 2);
             c.mthc0(9, 17, 1);
         },
         false,
         true},
        {"guest status read",
         443,
         4,
         false,
         {0},
         [](B& c) {
             c.mfgc0(8, 12, 0);
             c.sw(8, 0, 1);
         }},
        {"guest status write",
         443,
         4,
         true,
         {1},
         [](B& c) {
             c.ori(8, 0, 1);
             c.mtgc0(8, 12, 0);
         }},
        {"desave write does nothing", 103, 4, true, {0x1234}, [](B&) {}},
        {"d2 read",
         337,
         8,
         false,
         {0, 0},
         [](B& c) {
             c.mfc1(8, 2);
             c.mfhc1(9, 2);
             c.sw(8, 0, 1);
             c.sw(9, 4, 1);
         }},
        {"d2 write",
         337,
         8,
         true,
         {0x3FF00000, 0x40000000},
         [](B& c) {
             c.lui(8, 0x3FF0);
             c.mtc1(8, 2);
             c.lui(9, 0x4000);
             c.mthc1(9, 2);
         }},
        {"w1 read",
         368,
         16,
         false,
         {0, 0, 0, 0},
         [](B& c) {
             for (unsigned k = 0; k < 4; ++k) {
                 // copy_s.w $8, $w1[k] as GNU as encodes it (copy_u.w is 64-bit only).
                 c.emit(0x78B00A19u | k << 16);
                 c.sw(8, static_cast<std::int32_t>(4 * k), 1);
             }
         }},
        {"w1 write",
         368,
         16,
         true,
         {1, 0, 1, 2},
         [](B& c) {
             c.ori(8, 0, 1);
             c.insert_w(1, 0, 8);
             c.insert_w(1, 1, 0);
             c.insert_w(1, 2, 8);
             c.ori(8, 0, 2);
             c.insert_w(1, 3, 8);
         }},
        {"msa control 1 read",
         400,
         4,
         false,
         {0},
         [](B& c) {
             c.cfcmsa(8, 1);
             c.sw(8, 0, 1);
         }},
        {"msa control 1 write",
         400,
         4,
         true,
         {0x3},
         [](B& c) {
             c.ori(8, 0, 3);
             c.ctcmsa(1, 8);
         }},
        {"mapped word 0x10 read",
         0x4010,
         4,
         false,
         {0},
         [](B& c) {
             c.lui(8, 0xFF30);
             c.ori(8, 8, 0x8000);
             c.lw(9, 0x40 - 0x8000, 8);
             c.sw(9, 0, 1);
         }},
        {"mapped doubleword 0x100 write",
         0x8100,
         8,
         true,
         {0x5, 0},
         [](B& c) {
             // Offset 0x800: base 0xFF308000, displacement 0x800 - 0x8000.
             c.lui(8, 0xFF30);
             c.ori(8, 8, 0x8000);
             c.ori(9, 0, 5);
             c.sw(9, 0x800 - 0x8000, 8);
         }},
    };
    for (const emitter_case& t : cases) {
        SCOPED_TRACE(t.name);
        sequence_builder b = make(t.release6, false, t.mvh);
        std::vector<std::uint32_t> value = t.value;
        register_slot slot{t.index, t.size, value.data()};
        emit(b, t.write, slot);
        EXPECT_EQ(b.code().words(), expected_code(t.expected, t.release6));
    }
}

TEST_F(sequence_builder_test, msa_element_copy_is_signed_on_32bit_micromips) {
    register_code_facts facts;
    sequence_builder b(new_instruction_buffer(debug_isa::micromips, false), context_, facts);
    std::vector<std::uint32_t> value(4);
    register_slot slot{370, 16, value.data()};
    emit_msa_vector_read(b, slot);
    // copy_s.w $8, $w3[k] from GNU as -mmicromips (first halfword in bits 31..16), each followed
    // by a store.
    const std::vector<std::uint32_t>& words = b.code().words();
    ASSERT_EQ(words.size(), 8u);
    for (std::uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(words[2 * k], 0x58B01A16u | k << 16) << k;
    }
}

TEST_F(sequence_builder_test, registers_answered_without_code) {
    context_.set_saved(0, 0x88888888);
    context_.set_saved(1, 0x99999999);
    context_.set_saved(2, 0x80001234);
    context_.set_saved(6, 0x000000FF);
    struct answer {
        std::uint32_t index;
        std::uint32_t expected;
    };
    const answer answers[] = {
        {0, 0}, {8, 0x88888888}, {9, 0x99999999}, {66, 0x80001234}, {96, 0x80001234}, {82, 0xFF},
    };
    for (const answer& a : answers) {
        SCOPED_TRACE(a.index);
        sequence_builder b = make();
        std::uint32_t value = 0xDEADBEEF;
        register_slot slot{a.index, 4, &value};
        emit(b, false, slot);
        EXPECT_TRUE(b.empty());
        EXPECT_EQ(value, a.expected);
        ASSERT_EQ(b.results().size(), 1u);
        EXPECT_EQ(b.results()[0].count, 0);
    }
}

TEST_F(sequence_builder_test, pc_read_runs_code_once_the_saved_copy_is_not_trusted) {
    context_.set_use_saved(saved_copy::depc, false);
    sequence_builder b = make();
    std::uint32_t value = 0;
    register_slot slot{66, 4, &value};
    emit_cp0_read(b, slot);
    EXPECT_EQ(b.code().words(), expected_code([](Mips32InstructionBuffer& c) {
                  c.mfc0(8, 24, 0);
                  c.sw(8, 0, 1);
              }));
}

TEST_F(sequence_builder_test, writes_of_saved_registers_update_the_save_area) {
    std::uint32_t pc = 0x80002000;
    sequence_builder b = make();
    register_slot slot{66, 4, &pc};
    emit_cp0_write(b, slot);
    EXPECT_EQ(context_.saved(2), 0x80002000u);
    EXPECT_EQ(b.code().words(), expected_code([](Mips32InstructionBuffer& c) {
                  c.lui(8, 0x8000);
                  c.ori(8, 8, 0x2000);
                  c.mtc0(8, 24, 0);
              }));

    std::uint32_t eight = 0x1111;
    sequence_builder b8 = make();
    register_slot s8{8, 4, &eight};
    emit_general_write(b8, s8);
    EXPECT_TRUE(b8.empty());
    EXPECT_EQ(context_.saved(0), 0x1111u);

    std::uint32_t debug = 0x4000;
    sequence_builder bd = make();
    register_slot sd{95, 4, &debug};
    emit_cp0_write(bd, sd);
    EXPECT_EQ(context_.saved(4), 0x4000u);
    EXPECT_TRUE(context_.use_saved(saved_copy::debug));
}

TEST_F(sequence_builder_test, config_write_makes_the_next_read_run_code) {
    ASSERT_TRUE(context_.use_saved(saved_copy::config));
    std::uint32_t config = 0x80000483;
    sequence_builder w = make();
    register_slot ws{88, 4, &config};
    emit_cp0_write(w, ws);
    EXPECT_FALSE(context_.use_saved(saved_copy::config));

    sequence_builder r = make();
    std::uint32_t value = 0;
    register_slot rs{88, 4, &value};
    emit_cp0_read(r, rs);
    EXPECT_EQ(r.code().words(), expected_code([](Mips32InstructionBuffer& c) {
                  c.mfc0(8, 16, 0);
                  c.sw(8, 0, 1);
              }));
}

TEST_F(sequence_builder_test, a_constant_overwritten_by_a_read_is_loaded_again) {
    // Two mapped reads with the same base around a CP0 read that clobbers $8.
    sequence_builder b = make();
    std::vector<std::uint32_t> values(3);
    register_slot first{0x4000, 4, &values[0]};
    register_slot cp0{74, 4, &values[1]};
    register_slot second{0x4001, 4, &values[2]};
    emit_mapped_read(b, first);
    emit_cp0_read(b, cp0);
    emit_mapped_read(b, second);
    EXPECT_EQ(b.code().words(), expected_code([](Mips32InstructionBuffer& c) {
                  c.lui(8, 0xFF30);
                  c.ori(8, 8, 0x8000);
                  c.lw(9, -0x8000, 8);
                  c.sw(9, 0, 1);
                  c.mfc0(8, 2, 0);
                  c.sw(8, 4, 1);
                  c.lui(8, 0xFF30);
                  c.ori(8, 8, 0x8000);
                  c.lw(9, 4 - 0x8000, 8);
                  c.sw(9, 8, 1);
              }));
}

TEST_F(sequence_builder_test, shadow_code_selects_a_set_only_when_it_changes) {
    sequence_builder b = make();
    b.current_shadow_set = 1;
    emit_shadow_read(b, 1, 4);
    emit_shadow_read(b, 2, 5);
    emit_shadow_write(b, 2, 6, 0x77);
    EXPECT_EQ(b.code().words(), expected_code([](Mips32InstructionBuffer& c) {
                  c.rdpgpr(8, 4);
                  c.sw(8, 0, 1);
                  c.mfc0(8, 12, 2);
                  c.srl(8, 8, 10);
                  c.sll(8, 8, 4);
                  c.ori(8, 8, 2);
                  c.sll(8, 8, 6);
                  c.mtc0(8, 12, 2);
                  c.ehb();
                  c.rdpgpr(8, 5);
                  c.sw(8, 4, 1);
                  c.ori(8, 0, 0x77);
                  c.wrpgpr(6, 8);
                  c.ehb();
              }));
    EXPECT_EQ(b.current_shadow_set, 2);
}

// --- collecting ---

TEST_F(sequence_builder_test, collect_cuts_each_value_to_its_slot) {
    sequence_builder b = make();
    b.store_result(2);  // word 0 -> 1-byte slot
    b.store_result(3);  // word 1 -> 4-byte slot
    b.append_result(0); // word 2 high half of an 8-byte value
    b.known_result();   // slot left as the emitter set it
    b.store_result(4);  // words 3..6: 128-bit value
    b.append_result(4);
    b.append_result(4);
    b.append_result(4);
    b.store_result(5); // word 7 into an 8-byte slot: high word 0
    for (std::uint32_t w = 0; w < 8; ++w) {
        context_.data_word(w) = 0x10203040u + w;
    }
    const std::vector<comms::register_entry> entries = {
        {2, 1}, {121, 8}, {9, 4}, {367, 16}, {335, 8}};
    std::vector<std::uint32_t> values(1 + 2 + 1 + 4 + 2 + 1, 0xEEEEEEEE);
    values[3] = 0x12;
    b.collect_results(register_run{entries.data(), entries.size(), values.data()}, 1);
    const std::vector<std::uint32_t> expected = {0x40,       0x10203041, 0x10203042, 0x12,
                                                 0x10203043, 0x10203044, 0x10203045, 0x10203046,
                                                 0x10203047, 0,          0xEEEEEEEE};
    EXPECT_EQ(values, expected);
}

TEST_F(sequence_builder_test, collect_of_a_wide_builder_reads_doublewords) {
    sequence_builder b = make(false, true);
    b.store_result(8);
    context_.data_dword(0) = 0x1122334455667788ull;
    const comms::register_entry entry{8, 8};
    std::vector<std::uint32_t> values(2);
    b.collect_results(register_run{&entry, 1, values.data()}, 1);
    EXPECT_EQ(values, (std::vector<std::uint32_t>{0x55667788, 0x11223344}));
}

TEST_F(sequence_builder_test, collect_walks_the_list_repeatedly) {
    sequence_builder b = make();
    for (unsigned i = 0; i < 6; ++i) {
        b.store_result(8);
        context_.data_word(i) = 100 + i;
    }
    const std::vector<comms::register_entry> entries = {{2, 4}, {3, 4}};
    std::vector<std::uint32_t> values(6);
    b.collect_results(register_run{entries.data(), entries.size(), values.data()}, 3);
    EXPECT_EQ(values, (std::vector<std::uint32_t>{100, 101, 102, 103, 104, 105}));
}

TEST_F(sequence_builder_test, room_ends_before_the_data_region_does) {
    sequence_builder b = make();
    while (b.has_room()) {
        b.store_result(8);
    }
    EXPECT_LE(b.next_word() + sequence_builder::max_words_per_value, debug_segment::data_words);
    EXPECT_GT(b.next_word() + sequence_builder::max_words_per_value + 1, debug_segment::data_words);
}

// --- thread-context operands and classes ---

TEST(tc_register_test, operands_of_each_class) {
    struct row {
        std::uint32_t index;
        unsigned uh, reg, select;
    };
    const row rows[] = {
        {5, 2, 5, 0},   {34, 2, 2, 2},  {337, 2, 2, 2},  {64, 2, 1, 1},   {65, 2, 0, 1},
        {66, 0, 2, 3},  {71, 2, 31, 3}, {67, 2, 0, 3},   {74, 0, 2, 0},   {138, 0, 2, 2},
        {328, 2, 5, 1}, {329, 2, 4, 1}, {332, 2, 13, 1}, {334, 2, 16, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.index);
        const tc_register op = get_tc_reg(r.index);
        EXPECT_EQ(op.uh, r.uh);
        EXPECT_EQ(op.reg, r.reg);
        EXPECT_EQ(op.select, r.select);
    }
}

TEST(tc_register_test, other_classes_are_refused_with_code_3) {
    for (std::uint32_t index : {367u, 400u, 443u, 0x4000u, 0xA001u, 700u}) {
        SCOPED_TRACE(index);
        try {
            get_tc_reg(index);
            ADD_FAILURE() << "no error";
        } catch (const exceptions::command_error& e) {
            EXPECT_EQ(e.code(), 3);
            EXPECT_STREQ(e.what(), "Register Index out of range\n");
        }
    }
}

TEST(register_size_test, sizes_by_engine_width) {
    struct row {
        std::uint32_t index;
        std::uint32_t size32;
        std::uint32_t size64;
    };
    const row rows[] = {
        {0, 4, 8},      {31, 4, 8},     {64, 4, 8},     {67, 4, 4},     {72, 4, 4},
        {74, 4, 8},     {121, 8, 8},    {123, 4, 4},    {335, 8, 8},    {367, 16, 16},
        {398, 16, 16},  {399, 4, 4},    {431, 4, 8},    {705, 8, 8},    {707, 8, 16},
        {719, 4, 8},    {720, 4, 4},    {920, 8, 8},    {1056, 16, 16}, {1459, 8, 8},
        {7718, 16, 16}, {0x8000, 8, 8}, {0x9FFF, 8, 8}, {0xA000, 4, 8}, {0xAA01, 4, 8},
        {0xAA02, 4, 4}, {84, 4, 8},     {83, 4, 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(ejtag_register_size(r.index, false), r.size32);
        EXPECT_EQ(ejtag_register_size(r.index, true), r.size64);
    }
}

// --- the engine's register operations against a core that runs code in a straight line ---

namespace ctl = ejtag_control_bits;

// A core in debug mode that fetches its code in a straight line from 0xFF200204 and performs
// the loads and stores that the code makes relative to $1 (0xFF280000): stores give the value
// 0xD0000000 | (address & 0xFFFF), so that a collected value tells where it was stored. After
// the delay slot of BEQ $0, $0 it fetches 0xFF200204 again. Jumps are not followed (the jumps
// of the sequences under test land on the instruction after the next).
class linear_core : public access_testing::null_ejtag_regs {
public:
    std::vector<std::uint32_t> code;   // every fetched word, in order
    std::vector<std::uint32_t> stores; // addresses stored to
    std::uint32_t fetch_address = 0xFF200204u;

    std::uint32_t control() const {
        std::uint32_t value =
            ctl::prob_en | ctl::prob_trap | ctl::dm | ctl::pracc | (2u << ctl::psz_shift);
        return pending_store_ ? value | ctl::prnw : value;
    }
    std::uint32_t address() const { return pending_data_ ? data_address_ : fetch_address; }

    std::uint32_t read_ecr(std::uint32_t) override { return control(); }
    std::uint32_t read_address(std::uint32_t) override { return address(); }
    void scan_all(std::uint32_t, std::uint32_t& control_io, std::uint32_t& data,
                  std::uint32_t& address_out) override {
        control_io = control();
        data = read_data(0);
        address_out = address();
    }
    std::uint32_t read_data(std::uint32_t) override {
        return pending_store_ ? 0xD0000000u | (data_address_ & 0xFFFFu) : data_register_;
    }
    std::uint32_t read_control(std::uint32_t, unsigned) override { return control(); }
    void write_ecr(std::uint32_t, std::uint32_t value, bool) override {
        if ((value & ctl::pracc) == 0) {
            complete();
        }
    }
    void write_data(std::uint32_t, std::uint32_t value) override { data_register_ = value; }
    void write_all_and_read(std::uint32_t thread, std::uint32_t& control_io, std::uint32_t& data,
                            std::uint32_t& address_out) override {
        data_register_ = data;
        write_ecr(thread, control_io, false);
        scan_all(thread, control_io, data, address_out);
    }
    std::uint32_t write_ecr_and_read(std::uint32_t thread, std::uint32_t& control_io) override {
        write_ecr(thread, control_io, false);
        control_io = control();
        return control_io;
    }

private:
    void complete() {
        if (pending_data_) {
            if (pending_store_) {
                stores.push_back(data_address_);
            }
            pending_data_ = false;
            pending_store_ = false;
            return;
        }
        const std::uint32_t word = data_register_;
        code.push_back(word);
        const std::uint32_t opcode = word >> 26;
        const std::uint32_t base = (word >> 21) & 31u;
        const auto offset = static_cast<std::int16_t>(word & 0xFFFFu);
        if (after_branch_) {
            after_branch_ = false;
            fetch_address = 0xFF200204u;
            return;
        }
        fetch_address += 4;
        if ((opcode == 0x2B || opcode == 0x23) && base == 1) {
            pending_data_ = true;
            pending_store_ = opcode == 0x2B;
            data_address_ = 0xFF280000u + static_cast<std::uint32_t>(offset);
        } else if (opcode == 0x04 && base == 0 && ((word >> 16) & 31u) == 0) {
            after_branch_ = true;
        }
    }

    std::uint32_t data_register_ = 0;
    bool pending_data_ = false;
    bool pending_store_ = false;
    bool after_branch_ = false;
    std::uint32_t data_address_ = 0;
};

class register_operations_test : public ::testing::Test {
protected:
    register_operations_test() {
        ejtag_engine_setup setup;
        setup.regs = core;
        setup.settings = &settings;
        setup.jtag_clock = [] { return 10000000u; };
        engine = std::make_unique<ejtag_mips32>(setup);
    }

    // How often the words of a hand-written sequence occur one after the other in the code.
    std::size_t occurrences(const code_writer& write) const {
        const std::vector<std::uint32_t> needle = expected_code(write);
        std::size_t found = 0;
        auto at = core->code.begin();
        while ((at = std::search(at, core->code.end(), needle.begin(), needle.end())) !=
               core->code.end()) {
            ++found;
            ++at;
        }
        return found;
    }

    std::shared_ptr<linear_core> core = std::make_shared<linear_core>();
    core_part settings = default_settings().core;
    std::unique_ptr<ejtag_mips32> engine;
};

constexpr std::uint32_t stored_at(std::uint32_t word) {
    return 0xD0000000u | (4u * word);
}

TEST_F(register_operations_test, read_regs_runs_one_sequence_and_collects_by_position) {
    engine->get_debug_context().set_saved(0, 0x88888888u);
    const std::vector<comms::register_entry> entries = {
        {5, 4}, {8, 4}, {700, 4}, {337, 8}, {74, 4}};
    std::vector<std::uint32_t> values(6, 0xEEEEEEEE);
    engine->read_regs(0, register_run{entries.data(), entries.size(), values.data()});
    // $5 at word 0, $8 from the save area, an unknown index left alone, d2 at words 1 and 2,
    // EntryLo0 at word 3.
    EXPECT_EQ(values, (std::vector<std::uint32_t>{stored_at(0), 0x88888888u, 0xEEEEEEEE,
                                                  stored_at(1), stored_at(2), stored_at(3)}));
    EXPECT_EQ(occurrences([](Mips32InstructionBuffer& c) {
                  c.sync();
                  c.beq(0, 0, -9);
                  c.nop();
              }),
              1u);
}

TEST_F(register_operations_test, read_tc_regs_over_three_contexts) {
    debug_context_mips& context = engine->get_debug_context();
    context.set_saved(2, 0x80001000u);
    context.set_saved(3, 2u << 21); // the core runs debug mode in TC 2
    const std::vector<comms::register_entry> entries = {{5, 4}, {337, 8}, {66, 4}};
    std::vector<std::uint32_t> values(12, 0xEEEEEEEE);
    engine->read_tc_regs(0, 1, register_run{entries.data(), entries.size(), values.data()}, 3);
    EXPECT_EQ(values, (std::vector<std::uint32_t>{
                          // TC 1
                          stored_at(0), stored_at(1), stored_at(2), stored_at(3),
                          // TC 2: its PC is the saved DEPC
                          stored_at(4), stored_at(5), stored_at(6), 0x80001000u,
                          // TC 3
                          stored_at(7), stored_at(8), stored_at(9), stored_at(10)}));
    EXPECT_EQ(occurrences([](Mips32InstructionBuffer& c) {
                  c.mfc0(8, 1, 1);
                  c.addiu(8, 8, 1);
                  c.mtc0(8, 1, 1);
              }),
              2u);
    // TC 1 and TC 3 are halted around the TCRestart read, and TCHalt restored after it.
    EXPECT_EQ(occurrences([](Mips32InstructionBuffer& c) { c.mftr(9, 2, 0, 4); }), 2u);
    EXPECT_EQ(occurrences([](Mips32InstructionBuffer& c) {
                  c.mftr(8, 2, 0, 3);
                  c.sw(8, 12, 1);
                  c.mttr(9, 2, 0, 4);
              }),
              1u);
    // TargTC selected first, VPEControl restored last.
    EXPECT_EQ(occurrences([](Mips32InstructionBuffer& c) {
                  c.mfc0(8, 1, 1);
                  c.or_(9, 8, 0);
                  c.ins(8, 0, 0, 8);
                  c.ori(8, 8, 1);
                  c.mtc0(8, 1, 1);
              }),
              1u);
    EXPECT_EQ(occurrences([](Mips32InstructionBuffer& c) { c.mtc0(9, 1, 1); }), 1u);
}

TEST_F(register_operations_test, tc_reads_that_overflow_the_data_region_are_refused) {
    const std::vector<comms::register_entry> entries(100, comms::register_entry{337, 8});
    std::vector<std::uint32_t> values(200 * 41, 0);
    try {
        engine->read_tc_regs(0, 0, register_run{entries.data(), entries.size(), values.data()}, 41);
        ADD_FAILURE() << "no error";
    } catch (const exceptions::command_error& e) {
        EXPECT_EQ(e.code(), 3);
    }
    EXPECT_TRUE(core->code.empty());
}

TEST_F(register_operations_test, read_mod_wr_tc_reg_masks_and_merges_in_the_target_context) {
    engine->read_mod_wr_tc_reg(0, 2, 64, 0x30, 0xFFFF0000u);
    EXPECT_EQ(occurrences([](Mips32InstructionBuffer& c) {
                  c.sw(9, -64, 1);
                  c.mftr(8, 1, 2, 1);
                  c.sw(8, 0, 1);
                  c.lui(9, 0xFFFF);
                  c.and_(8, 8, 9);
                  c.ori(9, 0, 0x30);
                  c.or_(8, 8, 9);
                  c.mttr(8, 1, 2, 1);
                  c.lw(9, -64, 1);
                  c.mtc0(9, 1, 1);
              }),
              1u);
}

TEST_F(register_operations_test, write_tc_regs_writes_both_halves_of_a_wide_fpr) {
    const std::vector<comms::register_entry> entries = {{337, 8}, {66, 4}};
    std::vector<std::uint32_t> values = {0x5, 0x7, 0x80002000u};
    engine->write_tc_regs(0, 0, register_run{entries.data(), entries.size(), values.data()});
    EXPECT_EQ(occurrences([](Mips32InstructionBuffer& c) {
                  c.ori(8, 0, 5);
                  c.mttr(8, 2, 2, 2);
                  c.ori(8, 0, 7);
                  c.mttr(8, 2, 3, 2);
                  c.lui(8, 0x8000);
                  c.ori(8, 8, 0x2000);
                  c.mttr(8, 2, 0, 3);
                  c.mtc0(9, 1, 1);
              }),
              1u);
}

TEST_F(register_operations_test, long_register_lists_are_logged_cut_after_71_characters) {
    server_log_detail::reset_for_tests();
    set_log_level(server_log_level::debug);
    std::vector<comms::register_entry> entries;
    for (std::uint32_t r = 0; r < 32; ++r) {
        entries.push_back({r, 4});
    }
    std::vector<std::uint32_t> values(32);
    engine->read_regs(3, register_run{entries.data(), entries.size(), values.data()});
    std::vector<char> text(65536);
    unsigned total = 0;
    const unsigned n = read_diagnostic_log("XQ Verbose Log", text.data(),
                                           static_cast<unsigned>(text.size()), 0, total);
    const std::string log(text.data(), n);
    server_log_detail::reset_for_tests();
    const std::size_t at = log.find("t3:");
    ASSERT_NE(at, std::string::npos) << log;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    ASSERT_GE(line.size(), 6u);
    EXPECT_EQ(line.substr(line.size() - 3), "...");
    const std::string names = line.substr(3, line.size() - 6);
    // The name that crossed the limit ends the list; the one before it had not reached it.
    EXPECT_GE(names.size(), 71u);
    EXPECT_LT(names.substr(0, names.rfind(' ')).size(), 71u);
    EXPECT_EQ(line,
              "t3:zero at v0 v1 a0 a1 a2 a3 t0 t1 t2 t3 t4 t5 t6 t7 s0 s1 s2 s3 s4 s5 s6 s7...");
}

} // namespace
