#include "cores/access/dbu/monitor/dbu_monitor_image.h"

#include "cores/access/dbu/tests/dbu_monitor_mips_tools.h"
#include "foundation/tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using dbu_monitor_image::words;

std::vector<std::uint32_t> image_words() {
    return std::vector<std::uint32_t>(words, words + dbu_monitor_image::word_count);
}

std::uint32_t word_at(std::uint32_t offset) {
    return words[offset / 4];
}

// The words of a binary the build linked, read in the given byte order.
std::vector<std::uint32_t> words_of_file(const std::string& path, bool big_endian) {
    const std::string bytes = test_support::file_contents(path);
    std::vector<std::uint32_t> result;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const auto byte = static_cast<std::uint8_t>(bytes[i + (big_endian ? k : 3 - k)]);
            word = (word << 8) | byte;
        }
        result.push_back(word);
    }
    if (bytes.size() % 4 != 0) {
        result.push_back(0xFFFFFFFF); // never equal to a whole image
    }
    return result;
}

const std::map<std::uint32_t, std::string>& disassembly() {
    static const std::map<std::uint32_t, std::string> texts =
        dbu_monitor_tools::disassemble(XQ_MIPS64_OBJDUMP, image_words());
    return texts;
}

std::string text_at(std::uint32_t offset) {
    const auto found = disassembly().find(offset);
    return found == disassembly().end() ? std::string("(nothing)") : found->second;
}

// Offsets in [from, to) whose instruction reads exactly `text`.
std::vector<std::uint32_t> find_text(const std::string& text, std::uint32_t from = 0,
                                     std::uint32_t to = dbu_monitor_image::size) {
    std::vector<std::uint32_t> offsets;
    for (auto it = disassembly().lower_bound(from); it != disassembly().end() && it->first < to;
         ++it) {
        if (it->second == text) {
            offsets.push_back(it->first);
        }
    }
    return offsets;
}

const char* const n64_names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3",
                                   "a4",   "a5", "a6", "a7", "t0", "t1", "t2", "t3",
                                   "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7",
                                   "t8",   "t9", "k0", "k1", "gp", "sp", "s8", "ra"};

TEST(dbu_monitor_image, has_the_size_and_header_the_host_expects) {
    EXPECT_EQ(dbu_monitor_image::size, 15624u);
    EXPECT_EQ(dbu_monitor_image::word_count * 4, 0x3D08u);
    EXPECT_EQ(word_at(0x000), 0x4E4F4D44u);
    EXPECT_EQ(word_at(0x004), 0x0B010200u);
    EXPECT_EQ(dbu_monitor_image::id, word_at(0x000));
    EXPECT_EQ(dbu_monitor_image::version, word_at(0x004));
    // The ID reads "DMON" as little-endian bytes.
    const std::uint32_t id = word_at(0);
    const std::string bytes = {static_cast<char>(id), static_cast<char>(id >> 8),
                               static_cast<char>(id >> 16), static_cast<char>(id >> 24)};
    EXPECT_EQ(bytes, "DMON");
}

TEST(dbu_monitor_image, carries_both_guards_where_the_host_compares_them) {
    EXPECT_EQ(dbu_monitor_image::instruction_guard_offset, 0x1FCu);
    EXPECT_EQ(dbu_monitor_image::data_guard_offset, 0x3D00u);
    EXPECT_EQ(word_at(0x1FC), dbu_monitor_image::instruction_guard);
    EXPECT_EQ(word_at(0x3D00), static_cast<std::uint32_t>(dbu_monitor_image::data_guard));
    EXPECT_EQ(word_at(0x3D04), static_cast<std::uint32_t>(dbu_monitor_image::data_guard >> 32));
    // The data guard is the image's last doubleword.
    EXPECT_EQ(dbu_monitor_image::data_guard_offset + 8, dbu_monitor_image::size);
    // Neither guard may read as memory that was never written.
    EXPECT_NE(dbu_monitor_image::instruction_guard, 0u);
    EXPECT_NE(dbu_monitor_image::instruction_guard, 0xFFFFFFFFu);
    EXPECT_NE(dbu_monitor_image::data_guard, 0u);
    EXPECT_NE(dbu_monitor_image::data_guard, ~std::uint64_t{0});
}

TEST(dbu_monitor_image, leaves_free_what_host_and_monitor_write_at_run_time) {
    struct region {
        const char* what;
        std::uint32_t from;
        std::uint32_t to;
    };
    const region regions[] = {
        {"save area", 0x008, 0x1F8},
        {"stop-count mask", 0x1F8, 0x1FC},
        {"command block", 0xFC0, 0xFE0},
        {"data buffer", 0x2D00, 0x3D00},
    };
    for (const region& r : regions) {
        for (std::uint32_t offset = r.from; offset < r.to; offset += 4) {
            ASSERT_EQ(word_at(offset), 0u) << r.what << " at 0x" << std::hex << offset;
        }
    }
    // and everything else between the guard and the data buffer is the monitor's own
    EXPECT_NE(word_at(dbu_monitor_image::debug_vector_offset), 0u);
}

TEST(dbu_monitor_image, is_the_same_word_array_from_the_big_endian_tools) {
    const std::vector<std::uint32_t> little = words_of_file(XQ_DBU_MONITOR_LE_BIN, false);
    const std::vector<std::uint32_t> big = words_of_file(XQ_DBU_MONITOR_BE_BIN, true);
    ASSERT_EQ(little.size(), dbu_monitor_image::word_count);
    ASSERT_EQ(big.size(), dbu_monitor_image::word_count);
    EXPECT_TRUE(little == image_words());
    const auto differs = std::mismatch(big.begin(), big.end(), little.begin());
    EXPECT_TRUE(differs.first == big.end())
        << "first difference at offset 0x" << std::hex << 4 * (differs.first - big.begin());
}

TEST(dbu_monitor_image, enters_debug_mode_saving_every_gpr_and_depc) {
    const std::uint32_t vector = dbu_monitor_image::debug_vector_offset;
    EXPECT_EQ(vector, 0x200u);
    // $1 goes to DESAVE first: the only register free before anything is saved.
    EXPECT_EQ(text_at(vector), "dmtc0 at,c0_desave");
    const std::uint32_t end = vector + 0x100;
    for (unsigned r = 2; r < 32; ++r) {
        std::ostringstream slot;
        slot << "sd " << n64_names[r] << "," << dbu_monitor_image::gpr_save_offset + 8 * r
             << "(at)";
        EXPECT_EQ(find_text(slot.str(), vector, end).size(), 1u) << slot.str();
    }
    EXPECT_EQ(find_text("dmfc0 v0,c0_desave", vector, end).size(), 1u);
    EXPECT_EQ(find_text("dmfc0 v0,c0_depc", vector, end).size(), 1u);
}

TEST(dbu_monitor_image, reaches_deret_at_the_offset_the_host_steps_to) {
    EXPECT_EQ(dbu_monitor_image::deret_offset, 0x29E8u);
    EXPECT_EQ(word_at(0x29E8), 0x4200001Fu);
    EXPECT_EQ(text_at(0x29E8), "deret");
    // The DERET is the image's only one, and just ahead of it the thread throttles itself
    // (VC control word 1 in drseg), then takes $1 back from DESAVE.
    EXPECT_EQ(find_text("deret"), std::vector<std::uint32_t>{0x29E8});
    EXPECT_EQ(text_at(0x29E4), "dmfc0 at,c0_desave");
    EXPECT_EQ(text_at(0x29E0), "sync");
    EXPECT_EQ(text_at(0x29DC), "sw zero,0(at)");
    EXPECT_EQ(text_at(0x29D8), "lui at,0xff30");
    // Every other GPR comes back from the save area right before.
    for (unsigned r = 2; r < 32; ++r) {
        std::ostringstream slot;
        slot << "ld " << n64_names[r] << "," << dbu_monitor_image::gpr_save_offset + 8 * r
             << "(at)";
        EXPECT_EQ(find_text(slot.str(), 0x29E8 - 0x100, 0x29E8).size(), 1u) << slot.str();
    }
    // ... and DEPC from the saved PC before that.
    EXPECT_FALSE(find_text("dmtc0 t0,c0_depc").empty());
}

TEST(dbu_monitor_image, holds_the_privileged_instructions_of_its_commands) {
    struct use {
        const char* text;
        std::size_t at_least;
    };
    const use uses[] = {
        {"tlbr", 2},                    // read and probe
        {"tlbwi", 1},                   // write
        {"tlbp", 1},                    // probe
        {"tlbgr", 2},                   // the same on the guest TLB
        {"tlbgwi", 1},                  //
        {"tlbgp", 1},                   //
        {"mtc0 a5,c0_index", 2},        // root read and write select their entry
        {"mtgc0 a5,c0_index", 2},       // guest read and write
        {"mfc0 t0,c0_debug", 1},        // DExcCode on re-entry
        {"mfc0 t1,c0_debug", 2},        // CountDM
        {"mtc0 t1,c0_debug", 2},        // CountDM stopped and restarted
        {"mfc0 t1,c0_status", 1},       // CU1 for FPU and MSA registers
        {"mfc0 t2,$16,5", 1},           // Config5.MSAEn
        {"sw zero,0(at)", 3},           // the thread throttles itself: two freezes, resume
        {"jalr.hb t0", 1},              // into the instruction buffer
        {"rdhwr t0,hwr_synci_step", 1}, // written code reaches the instruction stream
        {"synci 0(a0)", 1},             //
    };
    for (const use& u : uses) {
        EXPECT_GE(find_text(u.text).size(), u.at_least) << u.text;
    }
}

TEST(dbu_monitor_image, keeps_an_instruction_template_pair_for_each_register_type) {
    struct entry {
        std::uint32_t type;
        std::uint32_t count;
        const char* read_first;
        const char* read_second; // nullptr: the word is 0
        const char* write_first;
        const char* write_second;
    };
    const entry expected[] = {
        {10, 256, "dmfc0 v0,c0_index", nullptr, "dmtc0 v0,c0_index", nullptr},
        {99, 256, "dmfgc0 v0,c0_index", nullptr, "dmtgc0 v0,c0_index", nullptr},
        {12, 32, "dmfc1 v0,$f0", nullptr, "dmtc1 v0,$f0", nullptr},
        {19, 32, "dmfc1 v0,$f0", nullptr, "dmtc1 v0,$f0", nullptr},
        {18, 32, "mfc1 v0,$f0", nullptr, "mtc1 v0,$f0", nullptr},
        {13, 32, "cfc1 v0,c1_fir", nullptr, "ctc1 v0,c1_fir", nullptr},
        {39, 32, "copy_s.d v0,$w0[0]", "copy_s.d v1,$w0[1]", "insert.d $w0[0],v0",
         "insert.d $w0[1],v1"},
        {40, 32, "cfcmsa v0,msa_ir", nullptr, "ctcmsa msa_ir,v0", nullptr},
    };
    const std::uint32_t table = dbu_monitor_image::access_table_offset;
    std::size_t found = 0;
    for (std::uint32_t at = table; word_at(at) != 0; at += 32) {
        ASSERT_LT(found, std::size(expected)) << "more entries than types";
        const entry& e = expected[found++];
        SCOPED_TRACE("type " + std::to_string(e.type));
        EXPECT_EQ(word_at(at), e.type);
        EXPECT_EQ(word_at(at + 4), e.count);
        EXPECT_EQ(text_at(at + 12), e.read_first);
        EXPECT_EQ(text_at(at + 20), e.write_first);
        if (e.read_second != nullptr) {
            EXPECT_EQ(text_at(at + 16), e.read_second);
            EXPECT_EQ(text_at(at + 24), e.write_second);
        } else {
            EXPECT_EQ(word_at(at + 16), 0u);
            EXPECT_EQ(word_at(at + 24), 0u);
        }
    }
    EXPECT_EQ(found, std::size(expected));
}

TEST(dbu_monitor_image, keeps_the_cache_operation_templates) {
    const std::uint32_t at = dbu_monitor_image::cache_templates_offset;
    EXPECT_EQ(text_at(at), "cache 0x0,0(a0)");
    EXPECT_EQ(text_at(at + 4), "cachee 0x0,0(a0)");
}

TEST(dbu_monitor_image, returns_from_the_instruction_buffer) {
    const std::uint32_t at = dbu_monitor_image::instruction_buffer_offset;
    EXPECT_EQ(at, 0xFE0u);
    // Two words that each access rewrites (nops in the image), then the return.
    EXPECT_EQ(word_at(at), 0u);
    EXPECT_EQ(word_at(at + 4), 0u);
    EXPECT_EQ(text_at(at + 8), "jrc ra");
}

} // namespace
