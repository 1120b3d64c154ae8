// Section and program-header records as an ELF section table holds them, laid out by the overlay
// analysis, then every overlay, area and address asked of the model it filled. The input: a
// machine byte (an index into the machines below), a flags byte (bit 0 the full-analysis mark,
// bit 1 a translator that folds kseg1 addresses onto kseg0), the section count byte, then
// records of 27 bytes: type, attributes, overlay flag, address (8 bytes), memory size (4), overlay
// ID (8) and overlay area (4, sign-extended; 0x80000000 is "any"). The seeds are the records of
// the ELF fixtures and of the overlay program (overlay_layout_seeds.py writes them).

#include "fuzz/fuzz_input.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <ostream>
#include <set>
#include <vector>

#include "objfile/brenmoor_progress.h"
#include "objfile/elf/elf_overlays.h"
#include "objfile/elf/elf_section_table.h"
#include "objfile/elf/overlay_layout_analysis.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/tests/support/section_record_table.h"
#include "symbols/symbol_table_maker.h"

namespace {

constexpr std::uint32_t fuzzed_machines[] = {8, 10, 95, 174, 19796, 52445, 62, 40};
constexpr std::size_t max_records = 512;

class FoldingTranslator : public CBrenmoorAddressTranslatorInterface {
public:
    std::uint64_t Translate(const std::uint64_t& address, std::uint32_t, std::uint32_t) override {
        return (address & 0xe0000000u) == 0xa0000000u ? address - 0x20000000u : address;
    }
};

std::int64_t area_of_word(std::uint32_t word) {
    if (word == 0x80000000u)
        return elf_overlay_none;
    return static_cast<std::int32_t>(word);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader in(data, size);
    const std::uint32_t machine = fuzzed_machines[in.byte() % std::size(fuzzed_machines)];
    const std::uint8_t flags = in.byte();
    const std::uint8_t section_byte = in.byte();

    objfile_testing::SectionRecordTable table;
    while (!in.empty() && table.records.size() < max_records) {
        SectionInfo r;
        r.type = in.byte() % 12;
        r.attributes = in.byte();
        r.overlay = in.byte() & 1;
        const std::uint64_t low = in.word();
        r.address = low | std::uint64_t{in.word()} << 32;
        r.memory_size = in.word();
        const std::uint64_t id_low = in.word();
        r.overlay_id = static_cast<std::int64_t>(id_low | std::uint64_t{in.word()} << 32);
        r.overlay_area = area_of_word(in.word());
        table.records.push_back(r);
    }
    table.sections =
        std::min<std::int32_t>(section_byte, static_cast<std::int32_t>(table.records.size()));

    static CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux(CObjFileMux::Create(&manager, 0, 2));
    CELFOverlays model(*mux, *mux, [&table] { return &table; });
    FoldingTranslator folding;
    if (flags & 2)
        mux->SetAddressTranslator(&folding);

    OverlayLayoutAnalysis analysis(model, table, *mux, machine, (flags & 1) != 0);
    const bool consistent = analysis.Run();
    if (analysis.Run() != consistent)
        fuzz::fail("a second run answered differently");
    if (mux->AddressTranslator() != IdentityAddressTranslator())
        fuzz::fail("the analysis left its translator installed");

    // Each group fills in at most as many IDs as there are records, for each record it adds.
    const std::uint64_t n = table.records.size();
    if (model.AreaMap().size() > n * (n + 1))
        fuzz::fail("more overlay IDs than the records can name");
    for (const ELFOverlayArea& area : model.Areas()) {
        for (const ELFOverlayRecord& overlay : area.overlays) {
            if (overlay.section < static_cast<std::uint32_t>(table.sections) ||
                overlay.section >= n)
                fuzz::fail("an overlay entry that is no program header");
            if (consistent && (overlay.start < area.start || overlay.end > area.end))
                fuzz::fail("an overlay outside its area");
        }
    }

    std::vector<handles::OverlayAreaHandle> areas;
    model.OverlayAreas(areas);
    for (const auto& a : areas) {
        std::vector<handles::OverlayHandle> overlays;
        model.Overlays(a, overlays);
    }
    for (const auto& entry : model.AreaMap()) {
        std::set<std::uint64_t> sections;
        model.SectionsOfOverlay(entry.first, sections);
        model.OverlayStart(model.OverlayHandleOf(entry.first));
    }
    std::set<std::uint64_t> outside;
    model.SectionsOfOverlay(elf_overlay_any, outside);
    for (const SectionInfo& r : table.records)
        model.AreaOfAddress(r.address);
    fuzz::null_buffer nothing;
    std::ostream out(&nothing);
    model.DumpOverlays(out, false);
    return 0;
}
