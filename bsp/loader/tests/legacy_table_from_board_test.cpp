/*
 * Checks how a board description becomes a legacy table made of 32-bit words. Each conversion test
 * parses a short XML body through LoadedBoard, hands the board to LegacyTableFromBoard with a
 * recording logger, and then looks at the table or at the error. Settings that the table cannot
 * hold are reported and passed over, while unusable values, a missing core id or a board without
 * configured cores end the conversion with a LoadError. The last test calls SetTableField
 * directly, where an unknown name or a bad index shows up as an exception.
 */
#include "bsp/loader/legacy_table_from_board.h"

#include "bsp/loader/document_loader.h"
#include "bsp/model/errors.h"
#include "bsp/tests/support/recording_progress.h"
#include "foundation/tests/support/thrown_message.h"

#include <gtest/gtest.h>

namespace bsp {
namespace {

using bsp_testing::recording_progress;

// The first board of a description text.
struct LoadedBoard {
    // The body is placed inside the root element, so a test writes its text from the Board element
    // down.
    explicit LoadedBoard(const std::string& body)
        : doc(LoadDocumentText("<ioconfig>" + body + "</ioconfig>", "board.xml", 4)) {}
    // A front element of another type makes this reference cast throw std::bad_cast. The board is
    // reached through doc, so the LoadedBoard has to stay alive while the reference is in use.
    const Board& board() const { return dynamic_cast<const Board&>(*doc->front()); }
    boost::shared_ptr<Doc> doc;
};

// The core id picks the record type: 0x20 gives a mips_core_table, 2 a korva_core_table and 0x40 a
// plain core_table, which is why prid is accepted for core c0 but refused for core h.
TEST(LegacyTableFromBoard, ConvertsSettingsAndRoundTripsThroughWords) {
    // Some settings here do not reach the table as written: num_of_socs 5 gives way to the two SoC
    // elements present, and size 4 leaves the canonical size in place without a message. An empty
    // index, as in config[], means element 0, and 017 is octal, so config[3] becomes 15.
    const LoadedBoard loaded(
        "<Board N='B'><Taps>0x3</Taps><setting N='num_of_socs'>5</setting>"
        "<SoC N='first'><JtagID>0x1234</JtagID><IRLength>0x5</IRLength>"
        "<setting N='taps_per_soc'>2</setting><setting N='num_of_cores'>2</setting>"
        "<CoreInfo N='c0'><setting N='core_zel_id'>0x20</setting>"
        "<setting N='prid'>0x1234</setting><setting N='config[]'>0x80000000</setting>"
        "<setting N='config[3]'>017</setting><setting N='config[8]'>1</setting>"
        "<setting N='config[-1]'>2</setting><setting N='bogus'>3</setting>"
        "<setting N='size'>4</setting></CoreInfo>"
        "<CoreInfo N='c1'/></SoC>"
        "<SoC N='second'><setting N='num_of_cores'>2</setting>"
        "<CoreInfo N='k'><setting N='core_zel_id'>2</setting>"
        "<setting N='thread_type[3]'>7</setting><setting N='thread_type[4]'>7</setting>"
        "</CoreInfo><CoreInfo N='h'><setting N='core_zel_id'>0x40</setting>"
        "<setting N='prid'>1</setting></CoreInfo></SoC></Board>");
    recording_progress report;
    const LegacyBoardTable table = LegacyTableFromBoard(loaded.board(), report);

    // Refused settings are reported in document order and do not stop the conversion. For index -1
    // the message shows the element count, 8, instead of the index, so it ends like the one for
    // index 8.
    EXPECT_EQ(report.texts(),
              (std::vector<std::string>{
                  "Ignoring SoC[0].core[0].config[8]=1 : index out of range for config[8]",
                  "Ignoring SoC[0].core[0].config[-1]=2 : index out of range for config[8]",
                  "Ignoring SoC[0].core[0].bogus=3 : mips_core table has no setting 'bogus'",
                  "Ignoring SoC[1].core[0].thread_type[4]=7 : index out of range for "
                  "thread_type[4]",
                  "Ignoring SoC[1].core[1].prid=1 : core table has no setting 'prid'",
              }));

    EXPECT_EQ(table.board.size, 12u);
    EXPECT_EQ(table.board.taps_on_chain, 3u);
    EXPECT_EQ(table.board.num_of_socs, 2u);
    ASSERT_EQ(table.socs.size(), 2u);
    const LegacySoC& first = table.socs[0];
    EXPECT_EQ(first.soc.jtag_id, 0x1234u);
    EXPECT_EQ(first.soc.ir_length, 5u);
    EXPECT_EQ(first.soc.taps_per_soc, 2u);
    // The num_of_cores setting decides here. Counting the cores that have settings would give 1,
    // because c1 has none.
    EXPECT_EQ(first.soc.num_of_cores, 2u);
    ASSERT_EQ(first.cores.size(), 2u);
    const auto* mips = dynamic_cast<const xq::mips_core_table*>(first.cores[0].get());
    ASSERT_NE(mips, nullptr);
    EXPECT_EQ(mips->size, xq::mips_core_table::canonical_size);
    EXPECT_EQ(mips->core_zel_id, 0x20u);
    EXPECT_EQ(mips->prid, 0x1234u);
    EXPECT_EQ(mips->config[0], 0x80000000u);
    EXPECT_EQ(mips->config[3], 15u);
    // Elements that no setting names keep their default of all ones.
    EXPECT_EQ(mips->config[7], 0xffffffffu);
    // A core info without settings is a head record with id 0.
    EXPECT_EQ(first.cores[1]->core_zel_id, 0u);
    EXPECT_EQ(first.cores[1]->size, xq::core_table::canonical_size);

    const LegacySoC& second = table.socs[1];
    EXPECT_EQ(second.soc.num_of_cores, 2u);
    const auto* korva = dynamic_cast<const xq::korva_core_table*>(second.cores.at(0).get());
    ASSERT_NE(korva, nullptr);
    EXPECT_EQ(korva->thread_type[3], 7u);
    EXPECT_EQ(second.cores.at(1)->core_zel_id, 0x40u);

    // The words of the table read back into the same table.
    const std::vector<std::uint32_t> words = WriteLegacyBoardTable(table);
    const LegacyBoardTable read = ReadLegacyBoardTable(words);
    // Comparing words avoids comparing the core pointers, which differ between the two tables even
    // when the records are equal.
    EXPECT_EQ(WriteLegacyBoardTable(read), words);
    ASSERT_EQ(read.socs.size(), 2u);
    EXPECT_EQ(read.socs[0].cores.size(), 2u);
    EXPECT_EQ(read.socs[0].cores[0]->words(), mips->words());
    EXPECT_EQ(read.socs[1].cores[0]->words(), korva->words());
}

// Without a num_of_cores setting, the count covers the cores that have settings. Core b has none,
// so the count is 1, yet b still gets a record and cores holds 2 entries. Code that walks cores
// must therefore not use num_of_cores as its length.
TEST(LegacyTableFromBoard, OnlySettingsCountTheCoresOfASoC) {
    const LoadedBoard loaded("<Board N='B'><SoC N='S'><CoreInfo N='a'>"
                             "<setting N='core_zel_id'>0x25</setting></CoreInfo>"
                             "<CoreInfo N='b'/></SoC></Board>");
    recording_progress report;
    const LegacyBoardTable table = LegacyTableFromBoard(loaded.board(), report);
    ASSERT_EQ(table.socs.size(), 1u);
    EXPECT_EQ(table.socs[0].cores.size(), 2u);
    EXPECT_EQ(table.socs[0].soc.num_of_cores, 1u);
    EXPECT_NE(dynamic_cast<const xq::mips_core_table*>(table.socs[0].cores[0].get()), nullptr);
}

// Values are converted before the check for configured cores: the bodies with zz, -1 and
// 0x100000000 contain no core at all, yet their errors are about the value. A core without
// settings does not need an id, but one with a setting such as prid must also give core_zel_id.
TEST(LegacyTableFromBoard, FailedConversions) {
    // The CoreInfo element is left open so that a case can add children and close it. The first 16
    // characters are just its start tag, which gives a core without an id.
    const std::string core_with_id = "<CoreInfo N='c'><setting N='core_zel_id'>0x20</setting>";
    struct Case {
        std::string body;
        std::string message;
    };
    // A non-numeric index such as config[x] is an error, unlike a numeric one out of range, which
    // is just reported. The value 0x100000000 is 2 to the power 32, one more than 32 bits can
    // hold, and is refused rather than reduced to its low bits.
    const std::vector<Case> cases = {
        {"<Board N='B'><SoC N='S'><CoreInfo N='c'/></SoC></Board>",
         "Failed to convert board, no valid core configurations found."},
        {"<Board N='B'/>", "Failed to convert board, no valid core configurations found."},
        {"<Board N='B'><SoC N='S'>" + core_with_id.substr(0, 16) +
             "<setting N='prid'>1</setting></CoreInfo></SoC></Board>",
         "Bad configuration for SoC[0].core[0] because core_zel_id setting is not present"},
        {"<Board N='B'><SoC N='S'>" + core_with_id +
             "<setting N='config[x]'>1</setting></CoreInfo></SoC></Board>",
         "Failed to convert SoC[0].core[0].\"config[x]\" to a valid field name"},
        {"<Board N='B'><setting N='taps_on_chain'>zz</setting></Board>",
         "Failed to convert value \"zz\" for setting board.taps_on_chain to a 32-bit unsigned "
         "integer"},
        {"<Board N='B'><SoC N='S'><setting N='jtag_id'>-1</setting></SoC></Board>",
         "Failed to convert value \"-1\" for setting SoC[0].jtag_id to a 32-bit unsigned "
         "integer"},
        {"<Board N='B'><SoC N='S'><setting N='jtag_id'>0x100000000</setting></SoC></Board>",
         "Failed to convert value \"0x100000000\" for setting SoC[0].jtag_id to a 32-bit "
         "unsigned integer"},
        {"<Board N='B'><SoC N='S'>" + core_with_id +
             "<XQConfiguration N='q'><src>q.cfg</src></XQConfiguration></CoreInfo></SoC>"
             "</Board>",
         "Legacy DCD filename encountered in CoreInfo but Marlstone 8.2 does not support the "
         "legacy system.\nPlease contact Marlstone support for assistance."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Loading stays outside the checked call, so a body that fails to load cannot pass for a
        // failed conversion.
        const LoadedBoard loaded(c.body);
        recording_progress report;
        EXPECT_EQ(test_support::message_of<LoadError>(
                      [&] { LegacyTableFromBoard(loaded.board(), report); }),
                  c.message);
    }
}

// The arguments after the table are name, value and index. A plain field acts like an array of one
// element, so index 1 is already out of range for size.
TEST(LegacyTableFromBoard, FieldSettersRefuseUnknownNamesAndIndexes) {
    xq::board_table board;
    xq::soc_table soc;
    xq::core_table core;
    xq::korva_core_table korva;
    xq::mips_core_table mips;
    struct Case {
        std::function<void()> set;
        std::string message;
    };
    // The lambdas capture the tables by reference, so the cases act on the objects above and the
    // checks after the loop would see a stray write. The lowest int is built by subtraction
    // because 2147483648 does not fit in a 32-bit int.
    const std::vector<Case> cases = {
        {[&] { SetTableField(board, "x", 1, 0); }, "board table has no setting 'x'"},
        {[&] { SetTableField(soc, "x", 1, 0); }, "soc table has no setting 'x'"},
        {[&] { SetTableField(core, "prid", 1, 0); }, "core table has no setting 'prid'"},
        {[&] { SetTableField(korva, "config", 1, 0); }, "korva_core table has no setting 'config'"},
        {[&] { SetTableField(mips, "thread_type", 1, 0); },
         "mips_core table has no setting 'thread_type'"},
        {[&] { SetTableField(board, "size", 1, 1); }, "index out of range for size[1]"},
        {[&] { SetTableField(soc, "jtag_id", 1, -1); }, "index out of range for jtag_id[1]"},
        {[&] { SetTableField(korva, "thread_type", 1, 4); },
         "index out of range for thread_type[4]"},
        {[&] { SetTableField(mips, "config", 1, -2147483647 - 1); },
         "index out of range for config[8]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(test_support::message_of<std::exception>(c.set), c.message);
    }
    // Nothing was written by the refused calls.
    EXPECT_EQ(WriteLegacyBoardTable(LegacyBoardTable{board, {}}),
              WriteLegacyBoardTable(LegacyBoardTable{xq::board_table(), {}}));
    EXPECT_EQ(mips.words(), xq::mips_core_table().words());

    // Index 7 is the last of the eight config elements, and 0 is the index for plain fields such
    // as tcbconfig.
    SetTableField(mips, "config", 9, 7);
    SetTableField(mips, "tcbconfig", 10, 0);
    SetTableField(korva, "core_data_mem_size", 11, 7);
    SetTableField(soc, "taps_per_soc", 12, 0);
    EXPECT_EQ(mips.config[7], 9u);
    EXPECT_EQ(mips.tcbconfig, 10u);
    EXPECT_EQ(korva.core_data_mem_size[7], 11u);
    EXPECT_EQ(korva.thread_type[0], 0xffffffffu);
    EXPECT_EQ(soc.taps_per_soc, 12u);
}

} // namespace
} // namespace bsp
