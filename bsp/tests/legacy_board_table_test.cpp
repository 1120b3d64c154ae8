#include "bsp/legacy_board_table.h"

#include "foundation/tests/support/thrown_message.h"
#include "testing/mips_board/tests/xq_sim_board_session.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::uint32_t>;

Words Join(std::initializer_list<Words> parts) {
    Words out;
    for (const Words& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// A record of `size` bytes: the given leading words, then counting filler words (0xF000 + i),
// cut to size / 4 words.
Words Record(std::uint32_t size, Words head) {
    head.insert(head.begin(), size);
    Words out(size / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = i < head.size() ? head[i] : 0xF000u + static_cast<std::uint32_t>(i);
    }
    return out;
}

Words Board(std::uint32_t socs, std::uint32_t size = 12) {
    return Record(size, {3, socs});
}

Words Soc(std::uint32_t cores, std::uint32_t jtag_id, std::uint32_t size = 40) {
    return Record(size, {2, 5, jtag_id, 0, 1, cores, 0, 0, 1});
}

Words Core(std::uint32_t kind, std::uint32_t size) {
    return Record(size, {kind});
}

// Every record of a table, in stream order, as its canonical words.
std::vector<Words> Records(const bsp::LegacyBoardTable& table) {
    std::vector<Words> out;
    auto board = table.board.words();
    out.emplace_back(board.begin(), board.end());
    for (const bsp::LegacySoC& soc : table.socs) {
        auto words = soc.soc.words();
        out.emplace_back(words.begin(), words.end());
        for (const auto& core : soc.cores) {
            out.push_back(core->words());
        }
    }
    return out;
}

// The canonical words of a record of type T read from `stream_words` (its size word first).
template <class T>
Words ReadAs(const Words& stream_words) {
    T record;
    record.assign(stream_words.data(), stream_words.size());
    record.size = T::canonical_size;
    auto words = record.words();
    return Words(words.begin(), words.end());
}

std::string LoadMessage(const Words& words) {
    return test_support::message_of<bsp::LoadError>([&] { bsp::ReadLegacyBoardTable(words); });
}

TEST(LegacyBoardTableTest, StreamsThatDoNotHoldTheirRecordsAreRefused) {
    struct Case {
        const char* what;
        Words words;
        std::string message;
    };
    const Case cases[] = {
        {"empty stream", {}, "EOF reached whilst reading size field from board table"},
        {"board longer than the stream",
         {16, 1, 1},
         "Size field is 16 bytes but only 12 bytes remain in the stream whilst parsing board "
         "table"},
        {"odd size rounded down in the message",
         {19, 1, 1},
         "Size field is 16 bytes but only 12 bytes remain in the stream whilst parsing board "
         "table"},
        {"short board still expects one SoC", Board(1, 8),
         "EOF reached whilst reading size field from SoC #0"},
        {"SoC without its core", Join({Board(1), Soc(1, 0)}),
         "EOF reached whilst reading size field from core #0 of SoC #0"},
        {"Korva core cut short", Join({Board(1), Soc(1, 0), Words{216, 2, 0, 0}}),
         "Size field is 216 bytes but only 16 bytes remain in the stream whilst parsing core #0 "
         "of SoC #0"},
        {"second SoC's second core missing",
         Join({Board(2), Soc(1, 0), Core(32, 112), Soc(2, 0), Core(99, 8)}),
         "EOF reached whilst reading size field from core #1 of SoC #1"},
        {"counts far beyond the words",
         Join({Board(0xFFFFFFFFu), Soc(0xFFFFFFFFu, 0), Core(99, 8)}),
         "EOF reached whilst reading size field from core #1 of SoC #0"},
        // A size below one word would have the reader take the same words for every record the
        // counts ask for.
        {"board of size 0",
         {0, 1, 1},
         "Size field is 0 bytes, too small to hold the size field itself, whilst parsing board "
         "table"},
        {"SoC of size 3", Join({Board(1), Words{3, 1, 4}}),
         "Size field is 3 bytes, too small to hold the size field itself, whilst parsing SoC #0"},
        {"core of size 0", Join({Board(1), Soc(0xFFFFFFFFu, 0), Words{0, 99}}),
         "Size field is 0 bytes, too small to hold the size field itself, whilst parsing core #0 "
         "of SoC #0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadMessage(c.words), c.message) << c.what;
    }
}

TEST(LegacyBoardTableTest, RecordsTakeTheirKnownFieldsAndSkipTheRest) {
    struct Case {
        const char* what;
        Words stream;
        std::vector<Words> records;
    };
    const Words board8 = Board(1, 8);
    const Words soc = Soc(1, 0x1234);
    const Words korva216 = Core(2, 216);
    const Words korva100 = Core(5, 100);
    const Words head9 = Core(9, 20);
    const Words mips112 = Core(32, 112);
    const Words mips120 = Core(37, 120);
    const Words soc42 = Soc(2, 7, 42);
    const Case cases[] = {
        {"short board keeps one SoC",
         Join({board8, soc, Core(99, 8)}),
         {{12, 3, 1}, ReadAs<xq::soc_table>(soc), {8, 99}}},
        {"Korva core of canonical size",
         Join({Board(1), soc, korva216}),
         {{12, 3, 1}, ReadAs<xq::soc_table>(soc), korva216}},
        {"short Korva core keeps its defaults",
         Join({Board(1), soc, korva100}),
         {{12, 3, 1}, ReadAs<xq::soc_table>(soc), ReadAs<xq::korva_core_table>(korva100)}},
        {"other kinds keep the head and skip the rest",
         Join({Board(1), Soc(2, 1), head9, mips112}),
         {{12, 3, 1}, ReadAs<xq::soc_table>(Soc(2, 1)), {8, 9}, mips112}},
        {"long records skip their extra words",
         Join({Board(2, 20), soc42, mips120, Core(99, 12), soc, korva216}),
         {{12, 3, 2},
          ReadAs<xq::soc_table>(soc42),
          ReadAs<xq::mips_core_table>(mips120),
          {8, 99},
          ReadAs<xq::soc_table>(soc),
          korva216}},
        {"no SoCs", Board(0), {{12, 3, 0}}},
    };
    for (const Case& c : cases) {
        bsp::LegacyBoardTable table = bsp::ReadLegacyBoardTable(c.stream);
        EXPECT_EQ(Records(table), c.records) << c.what;
    }
    // Words the short Korva core did not have keep the record's defaults.
    bsp::LegacyBoardTable table = bsp::ReadLegacyBoardTable(Join({Board(1), soc, korva100}));
    const auto& core = dynamic_cast<const xq::korva_core_table&>(*table.socs.at(0).cores.at(0));
    EXPECT_EQ(core.korva_core_base, korva100[19]);
    EXPECT_EQ(core.core_code_mem_size[4], korva100[24]);
    EXPECT_EQ(core.core_code_mem_size[5], 0xFFFFFFFFu);
    EXPECT_EQ(core.cache_contexts, korva100[17]);
    EXPECT_EQ(core.thread_type[0], 0xFFFFFFFFu);
}

TEST(LegacyBoardTableTest, CoreKindChoosesTheRecord) {
    struct Case {
        std::uint32_t kind;
        bsp::LegacyCoreRecord record;
    };
    const Case cases[] = {
        {0, bsp::LegacyCoreRecord::Head},   {1, bsp::LegacyCoreRecord::Korva},
        {3, bsp::LegacyCoreRecord::Korva},  {6, bsp::LegacyCoreRecord::Korva},
        {7, bsp::LegacyCoreRecord::Head},   {31, bsp::LegacyCoreRecord::Head},
        {32, bsp::LegacyCoreRecord::Mips},  {37, bsp::LegacyCoreRecord::Mips},
        {48, bsp::LegacyCoreRecord::Head},  {99, bsp::LegacyCoreRecord::Head},
        {255, bsp::LegacyCoreRecord::Head}, {0x80000020u, bsp::LegacyCoreRecord::Head},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bsp::LegacyCoreRecordFor(c.kind), c.record) << c.kind;
        bsp::LegacyBoardTable table =
            bsp::ReadLegacyBoardTable(Join({Board(1), Soc(1, 0), Core(c.kind, 216)}));
        const xq::core_table* core = table.socs.at(0).cores.at(0).get();
        switch (c.record) {
        case bsp::LegacyCoreRecord::Korva:
            EXPECT_NE(dynamic_cast<const xq::korva_core_table*>(core), nullptr) << c.kind;
            EXPECT_EQ(core->size, 216u);
            break;
        case bsp::LegacyCoreRecord::Mips:
            EXPECT_NE(dynamic_cast<const xq::mips_core_table*>(core), nullptr) << c.kind;
            EXPECT_EQ(core->size, 112u);
            break;
        case bsp::LegacyCoreRecord::Head:
            EXPECT_EQ(core->words(), (Words{8, c.kind})) << c.kind;
            break;
        }
    }
}

// The fields sit at the word positions other tools write them to.
TEST(LegacyBoardTableTest, FieldsSitAtTheirWords) {
    Words counting(54);
    for (std::uint32_t i = 0; i < counting.size(); ++i) {
        counting[i] = 1000 + i;
    }
    xq::korva_core_table korva;
    korva.assign(counting.data(), counting.size());
    EXPECT_EQ(korva.debug_rev, 1002u);
    EXPECT_EQ(korva.korva_core_base, 1019u);
    EXPECT_EQ(korva.core_code_mem_size[0], 1020u);
    EXPECT_EQ(korva.core_data_mem_size[7], 1035u);
    EXPECT_EQ(korva.thread_type[0], 1036u);
    EXPECT_EQ(korva.thread_type[3], 1039u);
    EXPECT_EQ(korva.hw_break_controllers, 1040u);
    EXPECT_EQ(korva.txenable0, 1049u);
    EXPECT_EQ(korva.korvac_id, 1050u);
    EXPECT_EQ(korva.core_config3, 1053u);
    EXPECT_EQ(korva.words(), counting);

    xq::mips_core_table mips;
    mips.assign(counting.data(), counting.size());
    EXPECT_EQ(mips.dcr, 1002u);
    EXPECT_EQ(mips.prid, 1003u);
    EXPECT_EQ(mips.config[0], 1004u);
    EXPECT_EQ(mips.config[7], 1011u);
    EXPECT_EQ(mips.mvp_conf0, 1012u);
    EXPECT_EQ(mips.bev_base_phys, 1021u);
    EXPECT_EQ(mips.tcbconfig, 1027u);
    EXPECT_EQ(mips.words(), Words(counting.begin(), counting.begin() + 28));

    xq::soc_table soc;
    soc.assign(counting.data(), counting.size());
    EXPECT_EQ(soc.jtag_id, 1003u);
    EXPECT_EQ(soc.num_of_cores, 1006u);
    EXPECT_EQ(soc.taps_per_soc, 1009u);

    // Defaults of a record nothing was read into.
    const auto soc_defaults = xq::soc_table{}.words();
    EXPECT_EQ(Words(soc_defaults.begin(), soc_defaults.end()),
              (Words{40, 1, 4, 0, 0, 0, 1, 0, 0, 1}));
    const auto board_defaults = xq::board_table{}.words();
    EXPECT_EQ(Words(board_defaults.begin(), board_defaults.end()), (Words{12, 1, 1}));
    Words korva_defaults = xq::korva_core_table{}.words();
    ASSERT_EQ(korva_defaults.size(), 54u);
    EXPECT_EQ(Words(korva_defaults.begin(), korva_defaults.begin() + 20),
              (Words{216, 0, 1,           0,           0,           0,           0, 1, 1, 1,
                     0,   0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 1, 0, 0}));
    EXPECT_EQ(Words(korva_defaults.begin() + 20, korva_defaults.end()), Words(34, 0xFFFFFFFFu));
    Words mips_defaults = xq::mips_core_table{}.words();
    ASSERT_EQ(mips_defaults.size(), 28u);
    EXPECT_EQ(Words(mips_defaults.begin() + 2, mips_defaults.end()), Words(26, 0xFFFFFFFFu));
}

TEST(LegacyBoardTableTest, CanonicalStreamsWriteBackUnchanged) {
    const std::vector<Words> streams = {
        Board(0),
        Join({Board(1), Soc(1, 0x0BADBEEF), Core(2, 216)}),
        Join({Board(2), Soc(3, 1), Core(32, 112), Core(99, 8), Core(6, 216), Soc(1, 2),
              Core(37, 112)}),
        Join({Board(1), Soc(0, 5)}),
    };
    for (const Words& stream : streams) {
        EXPECT_EQ(bsp::WriteLegacyBoardTable(bsp::ReadLegacyBoardTable(stream)), stream);
    }
}

TEST(LegacyBoardTableTest, WriterTakesSizesAndCountsAsTheyStand) {
    bsp::LegacyBoardTable table;
    table.board.size = 8; // the SoC count is left out
    table.board.num_of_socs = 4;
    bsp::LegacySoC soc;
    soc.soc.num_of_cores = 0;
    auto mips = boost::make_shared<xq::mips_core_table>();
    mips->size = 120; // one word past the known fields, written as 0
    mips->core_zel_id = 32;
    mips->prid = 0x1234;
    soc.cores.push_back(mips);
    table.socs.push_back(soc);

    Words expected = Join(
        {Words{8, 1}, Words{40, 1, 4, 0, 0, 0, 0, 0, 0, 1}, Words{120, 32, 0xFFFFFFFFu, 0x1234}});
    expected.resize(2 + 10 + 28, 0xFFFFFFFFu);
    expected.insert(expected.end(), {0, 0});
    EXPECT_EQ(bsp::WriteLegacyBoardTable(table), expected);

    // Copies share their core records.
    bsp::LegacyBoardTable copy = table;
    EXPECT_EQ(copy.socs[0].cores[0].get(), mips.get());

    // A record whose size cannot hold its size field cannot be read back; it is not written.
    table.socs[0].soc.size = 2;
    EXPECT_THROW(bsp::WriteLegacyBoardTable(table), std::invalid_argument);
    table.socs[0].soc.size = 40;
    table.socs[0].cores.push_back(nullptr);
    EXPECT_THROW(bsp::WriteLegacyBoardTable(table), std::invalid_argument);
}

// The tables XQ-sim reports for the simulated MIPS board: every field the reader keeps is the word
// XQ-sim reported in its place, the table written back reads as the same table, and XQ-sim
// takes it as its own. (XQ-sim's core records are longer than the reader's; their further words
// are skipped, so the stream itself is not rewritten word for word.)
TEST(LegacyBoardTableTest, TablesXqSimReportsReadAndWriteBack) {
    if (xq_sim_board::xq_sim_file() == nullptr || xq_sim_board::board_file() == nullptr) {
        GTEST_FAIL() << "XQ-sim or the MIPS board is not built here";
    }
    const std::vector<std::vector<std::string>> boards = {
        {"--tap", "mips32,endian=big"},
        {"--tap", "mips64,endian=little", "--tap", "mips32,endian=little"},
    };
    for (const std::vector<std::string>& board : boards) {
        xq_sim_board::session session(board, "board table");
        // No idle monitoring: it could discover the chain again while the test loads a table.
        session.device().WriteSetting(xq_sim_board::core0, "polling",
                                      integer_variant(std::uint32_t{0}),
                                      Nail::kSettingTypeUnsigned32, Nail::SettingScope::probe);
        const Words reported = session.device().ProbeTDD();
        const bsp::LegacyBoardTable table = bsp::ReadLegacyBoardTable(reported);
        ASSERT_EQ(table.socs.size(), board.size() / 2);
        for (const bsp::LegacySoC& soc : table.socs) {
            ASSERT_EQ(soc.cores.size(), 1u);
            EXPECT_NE(dynamic_cast<const xq::mips_core_table*>(soc.cores[0].get()), nullptr)
                << soc.cores[0]->core_zel_id;
        }

        std::size_t at = 0;
        for (const Words& record : Records(table)) {
            ASSERT_LT(at, reported.size());
            const std::size_t occupied = reported[at] / 4;
            const std::size_t kept = std::min(occupied, record.size());
            ASSERT_LE(at + kept, reported.size());
            EXPECT_EQ(Words(record.begin() + 1, record.begin() + static_cast<std::ptrdiff_t>(kept)),
                      Words(reported.begin() + static_cast<std::ptrdiff_t>(at + 1),
                            reported.begin() + static_cast<std::ptrdiff_t>(at + kept)))
                << "record at word " << at;
            at += occupied;
        }
        EXPECT_EQ(at, reported.size());

        const Words written = bsp::WriteLegacyBoardTable(table);
        EXPECT_EQ(Records(bsp::ReadLegacyBoardTable(written)), Records(table));
        // A probe reset leaves XQ-sim uncommitted, where it takes a table.
        session.device().Reset(xq_sim_board::core0, Nail::ResetType::probe, false);
        EXPECT_EQ(session.device().GetXQMode(), 0u);
        session.device().LoadTDD(written);
        EXPECT_EQ(session.device().GetXQMode(), 2u);
        // XQ-sim makes its cores from the table it took: the same board, SoCs and cores, the
        // same identification and configuration words (words up to config[7]); it fills in
        // fields of its own past them.
        const std::vector<Words> taken =
            Records(bsp::ReadLegacyBoardTable(session.device().ProbeTDD()));
        const std::vector<Words> expected = Records(table);
        ASSERT_EQ(taken.size(), expected.size());
        for (std::size_t r = 0; r < taken.size(); ++r) {
            const std::size_t compared = std::min<std::size_t>(expected[r].size(), 12);
            ASSERT_GE(taken[r].size(), compared);
            EXPECT_EQ(
                Words(taken[r].begin(), taken[r].begin() + static_cast<std::ptrdiff_t>(compared)),
                Words(expected[r].begin(),
                      expected[r].begin() + static_cast<std::ptrdiff_t>(compared)))
                << "record " << r;
        }
    }
}

} // namespace
