#include "jtag/chain/chain_table.h"

#include "foundation/base/exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

using tdd::not_given;
using words = std::vector<std::uint32_t>;

constexpr std::uint32_t ff = not_given;

// Binary tables are written out word by word below, in the server's native order.
std::vector<std::uint8_t> bytes_of(const words& w) {
    std::vector<std::uint8_t> bytes(w.size() * 4);
    if (!w.empty()) {
        std::memcpy(bytes.data(), w.data(), bytes.size());
    }
    return bytes;
}

words words_of(const std::uint8_t* bytes, std::size_t size) {
    words w(size / 4);
    if (!w.empty()) {
        std::memcpy(w.data(), bytes, w.size() * 4);
    }
    return w;
}

words operator+(words a, const words& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

words repeated(std::uint32_t value, std::size_t count) {
    return words(count, value);
}

// A full row: size 40, then the nine fields in order.
words row(std::uint32_t pos, std::uint32_t ir, std::uint32_t id, std::uint32_t attn,
          std::uint32_t type, std::uint32_t cores, std::uint32_t status, std::uint32_t control,
          std::uint32_t taps) {
    return {40, pos, ir, id, attn, type, cores, status, control, taps};
}

// A 216-byte Korva descriptor with a marker in every scalar field.
words korva_descriptor(std::uint32_t kind, const words& code, const words& data,
                       const words& threads) {
    words w{216, kind};
    for (std::uint32_t i = 2; i < 20; ++i) {
        w.push_back(0x100 + i);
    }
    w = w + code + data + threads;
    for (std::uint32_t i = 40; i < 54; ++i) {
        w.push_back(0x100 + i);
    }
    return w;
}

words mips_descriptor(std::uint32_t kind) {
    words w{216, kind};
    for (std::uint32_t i = 2; i < 54; ++i) {
        w.push_back(0x200 + i);
    }
    return w;
}

struct failure {
    int category = -1;
    int code = -1;
    std::string message;
};

template <typename Action>
failure failure_of(Action action) {
    try {
        action();
    } catch (const exceptions::base_exception& e) {
        return {e.category(), e.code(), e.what()};
    }
    return {};
}

tdd::chain_table read(const words& w) {
    const auto bytes = bytes_of(w);
    tdd::chain_table table;
    tdd::read_table(bytes.data(), bytes.size(), table);
    return table;
}

words written(const tdd::chain_table& table, std::size_t capacity = 4096) {
    std::vector<std::uint32_t> buffer(capacity / 4, 0xA5A5A5A5);
    auto* bytes = reinterpret_cast<std::uint8_t*>(buffer.data());
    const std::size_t size = tdd::write_table(table, bytes, capacity);
    EXPECT_EQ(tdd::table_size(bytes, size), size);
    return words_of(bytes, size);
}

const tdd::korva_core& korva(const tdd::soc& s, std::size_t i) {
    return dynamic_cast<const tdd::korva_core&>(*s.cores.at(i));
}

const tdd::mips_core& mips(const tdd::soc& s, std::size_t i) {
    return dynamic_cast<const tdd::mips_core&>(*s.cores.at(i));
}

TEST(chain_table, a_full_table_reads_field_by_field_and_writes_back_unchanged) {
    const words binary =
        words{12, 3, 2} + row(1, 5, 0x1234567F, 0x1C, 1, 2, 0x1D, 0x1E, 1) +
        korva_descriptor(2, {0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000, 0x7000, 0x8000},
                         {0x10, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 153, 153}) +
        mips_descriptor(32) + row(2, 4, 0x0000A001, 0, 6, 1, 0, 0, 2) + mips_descriptor(48);
    const tdd::chain_table table = read(binary);

    EXPECT_EQ(table.header.size, 12u);
    EXPECT_EQ(table.header.taps_on_chain, 3u);
    ASSERT_EQ(table.rows.size(), 2u);
    const tdd::soc& first = table.rows[0];
    EXPECT_EQ(first.pos_in_chain, 1u);
    EXPECT_EQ(first.ir_length, 5u);
    EXPECT_EQ(first.jtag_id, 0x1234567Fu);
    EXPECT_EQ(first.j_zel_attn, 0x1Cu);
    EXPECT_EQ(first.tap_type, tdd::tap_types::zel);
    EXPECT_EQ(first.core_count, 2u);
    EXPECT_EQ(first.j_zel_status, 0x1Du);
    EXPECT_EQ(first.j_zel_control, 0x1Eu);
    EXPECT_EQ(first.taps_per_soc, 1u);
    ASSERT_EQ(first.cores.size(), 2u);

    const tdd::korva_core& k = korva(first, 0);
    EXPECT_EQ(k.core_zel_id, tdd::core_kinds::korva_pyrn);
    EXPECT_EQ(k.debug_rev, 0x102u);
    EXPECT_EQ(k.j_zel_m, 0x105u);
    EXPECT_EQ(k.korva_core_base, 0x113u);
    EXPECT_EQ(k.core_code_mem_size,
              (words{0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000, 0x7000, 0x8000}));
    EXPECT_EQ(k.core_data_mem_size, words{0x10});
    EXPECT_EQ(k.thread_type, (words{0, 1}));
    EXPECT_EQ(tdd::thread_count(k), 2u);
    EXPECT_EQ(k.hw_break_controllers, 0x128u);
    EXPECT_EQ(k.fpu_type, 0x12Du);
    EXPECT_EQ(k.core_config3, 0x135u);

    const tdd::mips_core& m = mips(first, 1);
    EXPECT_EQ(m.dcr, 0x202u);
    EXPECT_EQ(m.config[0], 0x204u);
    EXPECT_EQ(m.config[7], 0x20Bu);
    EXPECT_EQ(m.mvp_conf0, 0x20Cu);
    EXPECT_EQ(m.tcbconfig, 0x21Bu);
    EXPECT_EQ(m.reserved[0], 0x21Cu);
    EXPECT_EQ(m.reserved[25], 0x235u);
    EXPECT_EQ(mips(table.rows[1], 0).core_zel_id, tdd::core_kinds::mips_cm);

    EXPECT_EQ(written(table), binary);
    EXPECT_EQ(tdd::table_size(bytes_of(binary).data(), binary.size() * 4), binary.size() * 4);
}

TEST(chain_table, descriptor_kinds_choose_their_form) {
    struct kind_case {
        std::uint32_t id;
        tdd::core_form form;
    };
    for (const kind_case c : {kind_case{32, tdd::core_form::mips},
                              {48, tdd::core_form::mips},
                              {6, tdd::core_form::mips},
                              {37, tdd::core_form::mips},
                              {0, tdd::core_form::korva},
                              {3, tdd::core_form::korva},
                              {33, tdd::core_form::korva},
                              {64, tdd::core_form::korva},
                              {255, tdd::core_form::korva},
                              {ff, tdd::core_form::korva}}) {
        const auto table =
            read(words{12, 1, 1} + row(1, 5, 0, 0, 0, 1, 0, 0, 1) + mips_descriptor(c.id));
        EXPECT_EQ(table.rows[0].cores[0]->form(), c.form) << c.id;
    }
}

TEST(chain_table, a_header_of_size_4_is_read_as_12_bytes) {
    const auto table = read(words{4, 1, 1} + row(1, 7, 0, 0, 0, 0, 0, 0, 1));
    EXPECT_EQ(table.header.size, 12u);
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0].ir_length, 7u);
    EXPECT_EQ(written(table), (words{12, 1, 1} + row(1, 7, 0, 0, 0, 0, 0, 0, 1)));
}

TEST(chain_table, a_header_of_size_16_puts_the_first_row_at_byte_16) {
    const auto table = read(words{16, 1, 1, 0xDEADBEEF} + row(1, 7, 0, 0, 0, 0, 0, 0, 1));
    EXPECT_EQ(table.header.size, 16u);
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0].ir_length, 7u);
    // The extra header word is not kept.
    EXPECT_EQ(written(table), (words{16, 1, 1, 0} + row(1, 7, 0, 0, 0, 0, 0, 0, 1)));
}

TEST(chain_table, memory_size_lists_end_at_the_first_zero_and_are_written_back_padded) {
    const auto table = read(words{12, 1, 1} + row(1, 5, 0, 0, 1, 1, 0, 0, 1) +
                            korva_descriptor(1, {0x1000, 0x2000, 0, 0x9999, 0, 0, 0, 0},
                                             {0, 0x5555, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 12}));
    const tdd::korva_core& k = korva(table.rows[0], 0);
    EXPECT_EQ(k.core_code_mem_size, (words{0x1000, 0x2000}));
    EXPECT_TRUE(k.core_data_mem_size.empty());
    EXPECT_EQ(k.thread_type, (words{0, 0, 0, 12}));
    EXPECT_EQ(tdd::thread_count(k), 4u);

    const words out = written(table);
    const words code(out.begin() + 13 + 20, out.begin() + 13 + 28);
    EXPECT_EQ(code, (words{0x1000, 0x2000, 0, 0, 0, 0, 0, 0}));
}

TEST(chain_table, thread_types_end_at_153_and_unset_lists_pad_with_their_end_marker) {
    tdd::korva_core k;
    k.thread_type = {7, 153, 8};
    EXPECT_EQ(tdd::thread_count(k), 2u);
    k.thread_type = {};
    k.core_code_mem_size = {};
    const auto w = k.words();
    EXPECT_EQ(words(w.begin() + 20, w.begin() + 28), repeated(0, 8));
    EXPECT_EQ(words(w.begin() + 36, w.begin() + 40), repeated(153, 4));
    k.core_data_mem_size = repeated(1, 9);
    EXPECT_EQ(failure_of([&] { k.words(); }).code, 1);
}

TEST(chain_table, short_records_are_padded_but_never_into_counts) {
    // A 16-byte row: position, IR length and IDCODE given; the counts keep their defaults, so
    // one descriptor follows and the row takes one TAP. The 12-byte descriptor keeps its kind
    // and pads the rest.
    const auto table = read(words{12, 1, 1} + words{16, 2, 6, 0x4321} + words{12, 32, 0x77});
    const tdd::soc& s = table.rows.at(0);
    EXPECT_EQ(s.size, 16u);
    EXPECT_EQ(s.pos_in_chain, 2u);
    EXPECT_EQ(s.ir_length, 6u);
    EXPECT_EQ(s.jtag_id, 0x4321u);
    EXPECT_EQ(s.j_zel_attn, ff);
    EXPECT_EQ(s.tap_type, ff);
    EXPECT_EQ(s.j_zel_status, ff);
    EXPECT_EQ(s.j_zel_control, ff);
    EXPECT_EQ(s.core_count, 1u);
    EXPECT_EQ(s.taps_per_soc, 1u);
    const tdd::mips_core& m = mips(s, 0);
    EXPECT_EQ(m.size, 12u);
    EXPECT_EQ(m.dcr, 0x77u);
    EXPECT_EQ(m.prid, ff);
    EXPECT_EQ(m.reserved[25], ff);
    EXPECT_EQ(tdd::ir_lengths_of_table(table), std::vector<std::uint8_t>{6});

    // A 36-byte row states its core count but not its TAP count.
    const auto second = read(words{12, 1, 1} + words{36, 1, 5, 0, 0, 0, 0, 9, 9});
    EXPECT_EQ(second.rows.at(0).core_count, 0u);
    EXPECT_EQ(second.rows.at(0).taps_per_soc, 1u);
    EXPECT_EQ(second.rows.at(0).j_zel_status, 9u);
}

TEST(chain_table, a_short_korva_descriptor_reads_padding_into_its_lists) {
    const auto table = read(words{12, 1, 1} + row(1, 5, 0, 0, 1, 1, 0, 0, 1) + words{8, 2});
    const tdd::korva_core& k = korva(table.rows[0], 0);
    EXPECT_EQ(k.debug_rev, ff);
    EXPECT_EQ(k.core_code_mem_size, repeated(ff, 8));
    EXPECT_EQ(k.thread_type, repeated(ff, 4));
    EXPECT_EQ(tdd::thread_count(k), 4u);
}

TEST(chain_table, ir_lengths_repeat_each_rows_length_for_its_taps) {
    tdd::chain_table table;
    table.rows.resize(3);
    table.rows[0].ir_length = 5;
    table.rows[1].ir_length = 4;
    table.rows[1].taps_per_soc = 2;
    table.rows[2].ir_length = 9;
    table.rows[2].taps_per_soc = 0;
    EXPECT_EQ(tdd::ir_lengths_of_table(table), (std::vector<std::uint8_t>{5, 4, 4}));

    table.rows[2].taps_per_soc = 1;
    table.rows[2].ir_length = 256;
    EXPECT_EQ(failure_of([&] { tdd::ir_lengths_of_table(table); }).message,
              "Data table SoC 2 has IR length 256, longer than a chain entry can hold");
    table.rows[2].ir_length = 3;
    table.rows[2].taps_per_soc = 256;
    EXPECT_EQ(failure_of([&] { tdd::ir_lengths_of_table(table); }).message,
              "Data table SoC 2 occupies 256 TAPs; at most 255 are allowed");
}

TEST(chain_table, bad_tables_are_refused_and_leave_the_table_as_it_was) {
    const words good_row = row(1, 5, 0, 0, 0, 1, 0, 0, 1);
    struct bad_case {
        const char* what;
        words binary;
        std::size_t cut; // bytes removed from the end
        std::string message;
    };
    const std::vector<bad_case> cases = {
        {"empty", {}, 0, "Data table header at byte 0 runs past the end of the 0 bytes received"},
        {"header cut",
         {12, 1},
         0,
         "Data table header at byte 0 runs past the end of the 8 bytes received"},
        {"header size past end",
         {24, 1, 0},
         0,
         "Data table header at byte 0 runs past the end of the 12 bytes received"},
        {"row missing",
         {12, 1, 1},
         0,
         "Data table SoC row at byte 12 runs past the end of the 12 bytes received"},
        {"row size past end", words{12, 1, 1} + good_row, 4,
         "Data table SoC row at byte 12 runs past the end of the 48 bytes received"},
        {"descriptor missing", words{12, 1, 1} + good_row, 0,
         "Data table core descriptor at byte 52 runs past the end of the 52 bytes received"},
        {"descriptor cut", words{12, 1, 1} + good_row + mips_descriptor(32), 1,
         "Data table core descriptor at byte 52 runs past the end of the 267 bytes received"},
        {"descriptor size 0", words{12, 1, 1} + good_row + words{0, 32}, 0,
         "Data table core descriptor at byte 52 has size 0, too short for its own size word"},
        {"too many SoCs", words{12, 1, 256}, 0,
         "Data table announces 256 SoCs; at most 255 are allowed"},
        {"SoC count is padding", words{12, 1, ff}, 0,
         "Data table announces 4294967295 SoCs; at most 255 are allowed"},
        {"too many cores", words{12, 1, 1} + row(1, 5, 0, 0, 0, 256, 0, 0, 1), 0,
         "Data table SoC 0 announces 256 cores; at most 255 are allowed"},
        {"too many TAPs",
         words{12, 1, 2} + row(1, 5, 0, 0, 0, 0, 0, 0, 1) + row(1, 5, 0, 0, 0, 0, 0, 0, ff), 0,
         "Data table SoC 1 occupies 4294967295 TAPs; at most 255 are allowed"},
        // Sizes that are not whole words put the next record earlier, but the table's length
        // is the sum of the sizes: 12 + 43 + 43 bytes of 96.
        {"sizes past end",
         words{12, 1, 2} + words{43, 1, 5, 0, 0, 0, 0, 0, 0, 1} +
             words{43, 1, 5, 0, 0, 0, 0, 0, 0, 1} + words{0},
         0, "Data table of 98 bytes runs past the end of the 96 bytes received"},
    };
    for (const bad_case& c : cases) {
        auto bytes = bytes_of(c.binary);
        bytes.resize(bytes.size() - c.cut);
        tdd::chain_table table;
        table.rows.resize(2);
        table.rows[1].jtag_id = 0x77;
        const tdd::chain_table before = table;
        const failure f = failure_of([&] { tdd::read_table(bytes.data(), bytes.size(), table); });
        EXPECT_EQ(f.category, 2) << c.what;
        EXPECT_EQ(f.code, 3) << c.what;
        EXPECT_EQ(f.message, c.message) << c.what;
        EXPECT_EQ(table, before) << c.what;
        EXPECT_EQ(failure_of([&] { tdd::table_size(bytes.data(), bytes.size()); }).message,
                  c.message)
            << c.what;
    }
}

TEST(chain_table, buffers_off_a_word_boundary_are_refused) {
    std::vector<std::uint32_t> storage(64, 0);
    storage[0] = 12;
    storage[1] = 1;
    auto* unaligned = reinterpret_cast<std::uint8_t*>(storage.data()) + 2;
    tdd::chain_table table;
    for (const failure& f : {failure_of([&] { tdd::read_table(unaligned, 200, table); }),
                             failure_of([&] { tdd::table_size(unaligned, 200); }),
                             failure_of([&] { tdd::write_table(table, unaligned, 200); })}) {
        EXPECT_EQ(f.category, 2);
        EXPECT_EQ(f.code, 1);
        EXPECT_EQ(f.message, "Data table buffer not word aligned");
    }
}

TEST(chain_table, writing_states_the_rows_and_cores_it_writes_and_keeps_to_the_capacity) {
    tdd::chain_table table; // announces one row but holds none yet
    EXPECT_EQ(written(table), (words{12, 1, 0}));

    table.rows.resize(1);
    table.rows[0].core_count = 3; // one descriptor only
    table.rows[0].cores.push_back(std::make_shared<tdd::mips_core>());
    const words out = written(table);
    ASSERT_EQ(out.size(), 3u + 10 + 54);
    EXPECT_EQ(out[2], 1u);
    EXPECT_EQ(out[3 + 6], 1u);

    std::vector<std::uint32_t> buffer(67, 0);
    auto* bytes = reinterpret_cast<std::uint8_t*>(buffer.data());
    EXPECT_EQ(tdd::write_table(table, bytes, 268), 268u);
    const failure f = failure_of([&] { tdd::write_table(table, bytes, 267); });
    EXPECT_EQ(f.code, 3);
    EXPECT_EQ(f.message, "Data table of 268 bytes does not fit in the 267 bytes available");

    // Records larger than what is kept are written out to their size with zeros.
    table.rows[0].size = 48;
    const words longer = written(table);
    ASSERT_EQ(longer.size(), 3u + 12 + 54);
    EXPECT_EQ(longer[3], 48u);
    EXPECT_EQ(longer[13], 0u);
    EXPECT_EQ(longer[14], 0u);
    EXPECT_EQ(longer[15], 216u);
}

TEST(chain_table, the_built_in_table_holds_the_chips_and_the_templates) {
    std::array<tdd::soc, tdd::default_table_rows> rows;
    tdd::build_default_table(rows);

    const words mips_template = words{216, 0} + repeated(ff, 26) + repeated(0, 26);
    const words korva_template = words{216, 0, 0} + repeated(0, 9) + repeated(ff, 5) +
                                 repeated(0, 3) + words{ff} + repeated(0, 7) + words{ff} +
                                 repeated(0, 7) + repeated(153, 4) + repeated(0, 14);
    struct template_case {
        std::size_t row;
        std::uint32_t jtag_id;
        std::uint32_t kind;
        const words& binary;
    };
    for (const template_case& c : {template_case{12, 1, 32, mips_template},
                                   {13, 0, 99, korva_template},
                                   {14, 0, 48, mips_template},
                                   {15, 1, 37, mips_template},
                                   {16, 0, 255, korva_template},
                                   {17, 0, 64, korva_template}}) {
        const tdd::soc& s = rows[c.row];
        EXPECT_EQ(s.jtag_id, c.jtag_id) << c.row;
        EXPECT_EQ(s.ir_length, 4u) << c.row;
        EXPECT_EQ(s.taps_per_soc, 1u) << c.row;
        ASSERT_EQ(s.cores.size(), 1u) << c.row;
        EXPECT_EQ(s.cores[0]->core_zel_id, c.kind) << c.row;
        words expected = c.binary;
        expected[1] = c.kind;
        const auto w = s.cores[0]->words();
        EXPECT_EQ(words(w.begin(), w.end()), expected) << c.row;
    }

    const std::vector<std::vector<std::uint32_t>> chip_cores = {{0}, {1}, {1}, {1},    {1},    {1},
                                                                {1}, {2}, {2}, {2, 3}, {2, 3}, {2}};
    std::vector<std::uint32_t> ids;
    for (std::size_t i = 0; i < chip_cores.size(); ++i) {
        const tdd::soc& s = rows[i];
        EXPECT_EQ(s.jtag_id & 1u, 1u) << i; // an IDCODE ends in 1
        ids.push_back(s.jtag_id);
        ASSERT_EQ(s.cores.size(), chip_cores[i].size()) << i;
        EXPECT_EQ(s.core_count, chip_cores[i].size()) << i;
        for (std::size_t k = 0; k < s.cores.size(); ++k) {
            EXPECT_EQ(s.cores[k]->core_zel_id, chip_cores[i][k]) << i;
            EXPECT_EQ(s.cores[k]->form(), tdd::core_form::korva) << i;
        }
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
    EXPECT_FALSE(korva(rows[10], 0).core_code_mem_size.empty());

    // The built-in rows survive the binary form.
    tdd::chain_table table;
    table.header.soc_count = tdd::default_table_rows;
    table.rows.assign(rows.begin(), rows.end());
    const words binary = written(table, 8192);
    EXPECT_EQ(read(binary), table);
}

TEST(chain_table, names_of_kinds) {
    EXPECT_STREQ(tdd::tap_types::name(1), "ZEL");
    EXPECT_STREQ(tdd::tap_types::name(16), "mips_oci_apb");
    EXPECT_EQ(tdd::tap_types::name(17), nullptr);
    EXPECT_STREQ(tdd::core_kinds::name(255), "custom_register_block");
    EXPECT_STREQ(tdd::core_kinds::name(37), "mips64r6");
    EXPECT_EQ(tdd::core_kinds::name(7), nullptr);
}

} // namespace
