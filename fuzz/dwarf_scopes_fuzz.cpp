// Bytes become code scopes (nested, overlapping, with equal starts, empty or inverted) and line
// rows of a DWARF reader; both flattening runs build their maps from the scopes, and the line
// stages flatten them again and scope the rows. Every run must end; every record must name one
// of the store's entries, in ascending order of its start; every scope found for an address
// must not have ended there; the stages' warnings must be the numbered ones.
//
// Input: a byte of choices (bit 0: no section label, so the warnings name offsets; bit 1:
// operating mode 0, which warns of nothing; bit 3: the stages dump their maps), a count of scopes
// (at most 64), then 12 bytes a scope: its parent (an earlier scope's number, else the unit), its
// kind (bit 0: a function, else a block; bit 1: without an entry number), two spare bytes, its
// start and its end (32 bits each, little-endian); then 12 bytes a row: its address, its file
// (0xff: -1, else the number modulo 8, of which 0 to 4 are in the file table), two bytes of line,
// and a flag byte (bit 0: the unit check; bit 1: prologue end). The seeds are the scope sets and
// rows of the DWARF fixtures (dwarf_scopes_seeds.py writes them).
//
// The file/line stages then index the scoped records, the later half of the scopes placed in an
// overlay when bit 4 of the choices is set: the index must stay sorted, and every link between
// it and the address maps must name an element or record that names it back.
//
// The reader's scope removal and the collection of scope symbols will join here, over the same
// entries, once they are built.

#include "fuzz/fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <tuple>

#include "objfile/obj_file_mux_context.h"
#include "objfile/support/debug_output.h"
#include "symbols/dwarf/processor/symbol_context.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"
#include "symbols/dwarf/scopes/scope_source_stages.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using symbols::CDWARF;
using symbols::CDWARFEntry;

constexpr std::size_t kMostScopes = 64;
constexpr std::size_t kMostRows = 256;

class CountingFlattenerProgress : public symbols::DWARFScopeAddressFlattener::cprogress {
public:
    void Step() override { ++steps; }
    void Warning(const std::string& text) override {
        fuzz::check(!text.empty(), "an empty overlap warning");
        ++warnings;
    }
    std::string AddressText(std::uint64_t address) override { return std::to_string(address); }
    std::size_t steps = 0;
    std::size_t warnings = 0;
};

template <class Map>
void CheckFlatMap(Map& map, const std::set<const CDWARFEntry*>& known) {
    std::uint64_t last = 0;
    bool first = true;
    for (const auto& r : map) {
        fuzz::check(known.count(r.entry) != 0, "a record of an entry not in the store");
        fuzz::check(first || r.start >= last, "records out of order");
        last = r.start;
        first = false;
    }
}

// The debug stream replaced for a run.
class ScopesFuzzDebugStream {
public:
    explicit ScopesFuzzDebugStream(std::ostream& out)
        : previous_(ObjFileDebug::SetDebugStream(&out)) {}
    ~ScopesFuzzDebugStream() { ObjFileDebug::SetDebugStream(previous_); }
    ScopesFuzzDebugStream(const ScopesFuzzDebugStream&) = delete;
    ScopesFuzzDebugStream& operator=(const ScopesFuzzDebugStream&) = delete;

private:
    std::ostream* previous_;
};

const CDWARF::Stage& StageOf(int id, int which = 1) {
    const CDWARF::StageList& list = CDWARF::LineStageList(which);
    const CDWARF::Stage* s = list.first;
    while (s + 1 != list.end && s->progress_id != id)
        ++s;
    return *s;
}

// The index sorted, and each of its links and of the address maps' links naming back.
void CheckFileLineLinks(CDWARF& reader) {
    auto& index = reader.FileLineIndex();
    auto& records = reader.AddressFileLineScopeMap();
    for (std::size_t i = 0; i < index.size(); ++i) {
        const auto& e = index[i];
        if (i > 0) {
            const auto& p = index[i - 1];
            const auto key = [](const CDWARF::FileLineIndexRecord& r) {
                return std::make_tuple(static_cast<std::int32_t>(r.file),
                                       static_cast<std::int32_t>(r.line),
                                       static_cast<std::int32_t>(r.address_record));
            };
            fuzz::check(key(p) < key(e), "the index out of order");
        }
        const auto m = static_cast<std::int32_t>(e.address_record);
        if (m >= 0) {
            fuzz::check(static_cast<std::size_t>(m) < records.size(), "an element of no record");
            fuzz::check(records[static_cast<std::size_t>(m)].file_line == i,
                        "a record not naming its element");
            continue;
        }
        std::size_t position = 0;
        CDWARF::OverlayLineMap* overlay =
            reader.OverlayRecordOf(static_cast<std::uint32_t>(-1 - m), position);
        fuzz::check(overlay != nullptr, "an element of no overlaid record");
        fuzz::check(overlay->map[position].file_line == i,
                    "an overlaid record not naming its element");
    }
    for (std::size_t p = 0; p < records.size(); ++p) {
        const std::uint32_t s = records[p].file_line;
        fuzz::check(s == CDWARF::kNoSourceIndex ||
                        (s < index.size() && index[s].address_record == p),
                    "a record naming an element that does not name it");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader in(data, size);
    const std::uint8_t choices = in.byte();
    const std::size_t count = in.byte() % (kMostScopes + 1);

    dwarf_testing::ReaderFixture f;
    f.mux->SetOperatingMode((choices & 2) != 0 ? 0 : 1);
    const CObjFileMuxContext context(*f.mux, "dwarf scopes fuzz");
    // The stages' dumps, when asked for, go nowhere.
    fuzz::null_buffer nothing;
    std::ostream dump(&nothing);
    const ScopesFuzzDebugStream debug_stream(dump);
    if ((choices & 8) != 0) {
        f.file->SetDisplayTempAddrScope();
        f.file->SetDisplayAddrScope();
    }
    f.Add(0x0b, CDWARFEntry::ek_src_file, symbols::kNoEntry, "unit");
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t parent = in.byte();
        const std::uint8_t kind = in.byte();
        in.byte();
        in.byte();
        const std::uint32_t start = in.word();
        const std::uint32_t end = in.word();
        const std::uint32_t parent_number = parent < i ? parent + 1u : 0u;
        CDWARFEntry& e = f.Add(0x100 + 0x10 * static_cast<std::uint32_t>(i),
                               (kind & 1) != 0 ? CDWARFEntry::ek_func : CDWARFEntry::ek_lexblk,
                               parent_number, (kind & 4) != 0 ? nullptr : "s");
        e.value = start;
        e.value2 = end;
        if ((kind & 2) != 0)
            e.index = symbols::kNoEntry;
    }
    symbols::CDWARFFileTable& table = *f.reader->SharedFileTable();
    const char* const files[] = {"a.c", "b.c", "c.c", "d.c", "e.c"};
    for (std::uint32_t i = 0; i < 5; ++i)
        table.AddFile(files[i], i, reinterpret_cast<void*>(std::uintptr_t(i % 2 == 0 ? 0 : 7)),
                      nullptr);

    std::set<const CDWARFEntry*> known;
    for (const CDWARFEntry& e : f.reader->Entries())
        known.insert(&e);

    symbols::LineProcessingState& state = f.reader->ProcessingTables().line_state;
    symbols::ScopeAndLineGroup& group = state.Group(3);
    for (std::uint32_t i = 1; i < f.reader->Entries().size(); ++i) {
        CDWARFEntry& e = f.At(i);
        state.scope_entries.emplace(&e, 0);
        state.OverlayScopes(i % 3).emplace(&e, 0);
        symbols::LinePayload payload;
        symbols::MakeLinePayload(payload, f.reader->Entries(), e, (i & 1) != 0);
        group.AddScope(e, payload);
        state.global_group.AddScope(e, payload);
    }

    // Both runs on their own sinks.
    const char* label = (choices & 1) != 0 ? nullptr : ".debug_info";
    CountingFlattenerProgress scope_progress;
    symbols::SortedVector<CDWARF::AddressScopeRecord> flat("m_Addr_ScopeMap", (choices & 4) != 0);
    symbols::DWARFScopeAddressFlattener::Flatten(f.reader->Entries(), flat, state.scope_entries,
                                                 scope_progress, label);
    fuzz::check(scope_progress.steps == state.scope_entries.size(), "a step per scope");
    CheckFlatMap(flat, known);
    CountingFlattenerProgress group_progress;
    symbols::ScopeSourceMap source("addr_scope_source_map");
    symbols::DWARFScopeAddressFlattener::Flatten(f.reader->Entries(), source, group.scopes,
                                                 group_progress, label);
    fuzz::check(group_progress.steps == group.scopes.size(), "a step per group scope");
    CheckFlatMap(source, known);

    for (std::size_t i = 0; i < kMostRows && !in.empty(); ++i) {
        const std::uint32_t address = in.word();
        const std::uint32_t file_byte = in.word() & 0xff;
        const std::uint32_t line = in.word();
        symbols::LineValue& v = group.rows[address];
        v.file_line.file = file_byte == 0xff ? 0xFFFFFFFFu : file_byte % 8;
        v.file_line.line = line & 0xffff;
        v.mark = (line >> 16) & 1;
        v.pe = (line >> 17) & 1;
        // The found scope holds the address, within its record's end (cut at an enclosing
        // scope's end) and so within its entry's.
        const auto at = symbols::FindScope(address, flat);
        fuzz::check(at == flat.end() || (address < at->end && at->end <= at->entry->value2),
                    "a scope that has ended");
    }

    // The stages over the reader's own tables.
    symbols::BuildTemporaryScopeMaps(*f.reader, StageOf(47422));
    symbols::BuildFinalScopeMaps(*f.reader, StageOf(47423));
    symbols::ScopeSourceAddresses(*f.reader, StageOf(47425));
    CheckFlatMap(f.reader->AddressScopeMap(), known);
    CheckFlatMap(group.addr_scope_source_map, known);
    for (const auto& overlay : f.reader->OverlayAddressScopeMaps())
        CheckFlatMap(overlay.second, known);
    std::uint64_t last = 0;
    for (const auto& r : group.ov_addr_file_line_scope_map) {
        fuzz::check(r.start >= last, "scoped records out of order");
        fuzz::check(r.scope == symbols::kNoEntry || f.reader->Entries().At(r.scope) != nullptr,
                    "a scoped record of no entry");
        last = r.start;
    }

    // The file/line stages over the scoped records, also taken as those of code outside the
    // overlays.
    for (const auto& r : group.ov_addr_file_line_scope_map)
        f.reader->AddressFileLineScopeMap().Insert(r);
    if ((choices & 16) != 0)
        f.reader->OffsetSteps().Set(0x100 + 0x10 * static_cast<std::uint32_t>(count / 2),
                                    symbols::OverlayPlacement{1, 9, 0});
    for (const int id : {47426, 47427}) {
        const CDWARF::Stage& stage = StageOf(id);
        fuzz::check((f.reader.get()->*(stage.step))(stage), "a file/line stage stopped");
    }
    for (const int id : {47428, 47429}) {
        const CDWARF::Stage& stage = StageOf(id, 2);
        fuzz::check((f.reader.get()->*(stage.step))(stage), "an overlay stage stopped");
    }
    CheckFileLineLinks(*f.reader);
    if ((choices & 8) != 0) {
        f.file->SetDisplayFileLineIndex();
        f.file->SetDisplayAddrFileLineScope();
        f.reader->DumpFileLineIndex(dump, true);
        f.reader->DumpFileLineIndex(dump, false);
        f.reader->DumpAddrFileLineScopeMaps(dump);
    }
    for (const ObjFileWarning& w : f.mux->Warnings())
        fuzz::check(w.number == 47602 || w.number == 47632, "an unexpected warning");
    return 0;
}
