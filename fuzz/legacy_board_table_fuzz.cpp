// Binary board tables as probes report them: any bytes, taken as little-endian 32-bit words, read
// as a table. A stream is either refused with a load error or gives a table that holds as many
// SoCs and cores as its counts say, no more records than the stream had words, and every record
// at its canonical size. Written back and read again, such a table gives the same words.

#include "fuzz/fuzz_input.h"

#include "bsp/legacy_board_table.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

std::size_t check_table(const bsp::LegacyBoardTable& table) {
    fuzz::check(table.board.size == xq::board_table::canonical_size, "board record size");
    fuzz::check(table.socs.size() == table.board.num_of_socs, "SoC count differs from the board");
    std::size_t records = 1;
    for (const bsp::LegacySoC& soc : table.socs) {
        fuzz::check(soc.soc.size == xq::soc_table::canonical_size, "SoC record size");
        fuzz::check(soc.cores.size() == soc.soc.num_of_cores, "core count differs from the SoC");
        records += 1 + soc.cores.size();
        for (const auto& core : soc.cores) {
            fuzz::check(core != nullptr, "empty core entry");
            fuzz::check(core->size == core->record_size(), "core record size");
            fuzz::check(core->words().size() * 4 == core->record_size(), "core record words");
        }
    }
    return records;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader reader(data, size);
    std::vector<std::uint32_t> words;
    for (std::size_t i = 0; i < size / 4; ++i) {
        words.push_back(reader.word());
    }
    bsp::LegacyBoardTable table;
    try {
        table = bsp::ReadLegacyBoardTable(words);
    } catch (const bsp::LoadError&) {
        return 0;
    }
    fuzz::check(check_table(table) <= words.size(), "more records than words");

    const std::vector<std::uint32_t> written = bsp::WriteLegacyBoardTable(table);
    const bsp::LegacyBoardTable again = bsp::ReadLegacyBoardTable(written);
    check_table(again);
    fuzz::check(bsp::WriteLegacyBoardTable(again) == written,
                "written table reads back differently");
    return 0;
}
