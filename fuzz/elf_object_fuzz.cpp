// The ELF object file: any bytes as an image in memory, loaded into a multiplexer as a program
// file; then every table built, every section and segment queried by handle, by name and by
// address, the description and the instruction mode of every symbol asked, the debug
// information relocated and the dumps written to a stream that keeps nothing. Each entry then
// becomes an overlay whose chains follow the entries' link fields as the file gives them, and the
// overlay model is asked for areas, sections and its texts. Last, a copy of the multiplexer
// becomes the program file of a 64-bit thread, whose download section list is collected with
// and without the bss sections. The image is exactly as large as the input, so that the address
// sanitizer sees any read beyond it.

#include "fuzz/fuzz_input.h"

#include "debug/download/download_exception.h"
#include "debug/download/download_section_list.h"
#include "debug/download/program_file_state.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/program_file_context.h"

#include "objfile/elf/elf_generics.h"
#include "objfile/elf/elf_obj.h"
#include "objfile/elf/elf_section_table.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/raw_file.h"
#include "symbols/elf_lo_symbol_table.h"
#include "symbols/symbol_table_maker.h"

#include <boost/make_shared.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

void use_sections(CELFObj& file, CELFSectionTable& t, std::uint32_t owner, std::ostream& out) {
    volatile std::uint64_t sink = 0;
    for (std::int32_t i = 0; i < t.Elements(); ++i) {
        const CELFSectionTable::H h = t.HandleAt(owner, static_cast<std::uint64_t>(i));
        fuzz::check(!t.IsABadHandle(h), "an entry without a handle");
        const std::string name = t.Name(h);
        if (!name.empty() && static_cast<std::uint32_t>(i) < t.FirstSegmentIndex()) {
            const std::int64_t found = t.IndexOfName(name);
            fuzz::check(found >= 1 && found < t.Elements(), "a name that finds no section");
            fuzz::check(t.Handle(name) == t.HandleAt(owner, static_cast<std::uint64_t>(found)),
                        "a name whose handle is not its section's");
        }
        const std::uint64_t address = t.AddrImpl(h);
        const std::int64_t at = t.IndexAtAddress(address, ~std::uint64_t(1), false);
        fuzz::check(at >= -1 && at < t.Elements(), "an address found beyond the table");
        sink = sink + static_cast<std::uint64_t>(t.Size(h)) + t.MemorySize(h) +
               (t.GetContentsPtr(h) != nullptr) +
               static_cast<std::uint64_t>(file.InstructionMode(TargetAddress(address, 2))) +
               static_cast<std::uint64_t>(file.InstructionMode(TargetAddress(address + 1, 2)));
        t.Print(out, h, 0, ~std::uint64_t(0));
        t.Print(out, h, 1, 0);
    }
    t.DumpRawHeaders(out);
    // Every record on its own, against the file's section-name table and against shortened
    // views of it, so that names that reach or pass the table's end are printed too.
    const ELFStringTable names = t.SectionNames();
    for (std::int32_t k = 0; k < t.SectionInfoCount(); ++k) {
        const auto& record = static_cast<const SectionInfo&>(*t.SectionInfoAt(k));
        for (std::uint64_t size :
             {std::uint64_t(names.size), std::uint64_t(names.size / 2), std::uint64_t(0)}) {
            record.Print(out, names.bytes, size);
            out << '\n';
        }
    }
}

void use_symbols(CELFObj& file, symbols::CLoSymbolTable* table) {
    auto* symbols = dynamic_cast<symbols::CELFLoSymbolTable*>(table);
    if (symbols == nullptr)
        return;
    volatile std::uint64_t sink = 0;
    CELFGenericsBase& g = *file.Generics();
    const std::uint32_t records = symbols->Raw().Count();
    for (std::uint32_t i = 0; i < records; ++i) {
        const void* record = symbols->RawRecord(i);
        fuzz::check(record != nullptr, "a symbol index within the table without a record");
        const int mode = file.InstructionMode(TargetAddress(g.SymbolValue(record), 2));
        fuzz::check(mode >= 0 && mode <= 2, "an instruction mode out of range");
        sink = sink + static_cast<std::uint64_t>(mode);
    }
    fuzz::check(symbols->RawRecord(records) == nullptr, "a record beyond the table");
}

// Overlay k starts at entry k and lies in area k % 3; the areas span the whole address space.
// The segment and section links are the file's own link fields, which may loop or point
// anywhere.
void use_overlays(CELFObj& file, CELFSectionTable& t, std::ostream& out) {
    CELFOverlays& model = file.OverlayModel();
    const std::uint64_t count = static_cast<std::uint64_t>(t.SectionInfoCount());
    const std::uint64_t overlays = count < 24 ? count : 24;
    for (std::uint64_t k = 0; k < overlays; ++k) {
        auto& e = static_cast<SectionInfo&>(*t.SectionInfoAt(k));
        e.SetProgramLink(e.link);
        e.SetSectionLink(e.link);
        e.SetOverlayID(static_cast<std::int64_t>(k % 5));
        std::int64_t area = k < 3 ? -1 : static_cast<std::int64_t>(k % 3);
        model.AddOverlayToArea(k, area);
        if (area < 0 || static_cast<std::uint64_t>(area) >= model.Areas().size())
            continue;
        ELFOverlayArea& a = model.Areas()[static_cast<std::size_t>(area)];
        a.start = 0;
        a.end = ~std::uint64_t(0);
        a.overlays.push_back(model.InitOverlayRecord(static_cast<std::uint32_t>(k)));
    }
    const std::uint64_t areas = model.Areas().size();
    for (std::uint64_t k = 0; k < overlays; ++k) {
        const std::uint64_t at = model.AreaOfAddress(t.SectionInfoAt(k)->Addr());
        fuzz::check(at < areas || at == 0x80000000u, "an address in an area that is none");
        std::set<std::uint64_t> found;
        model.SectionsOfOverlay(k, found);
        fuzz::check(found.empty() || *found.rbegin() < count, "a section beyond the table");
        const char* name = t.Name(t.HandleAt(0, k));
        model.SetOverlayIdentity(static_cast<std::int64_t>(k), name != nullptr ? name : "");
    }
    model.ResetOverlays();
    std::vector<handles::OverlayAreaHandle> list;
    model.OverlayAreas(list);
    for (const auto& area : list) {
        std::vector<handles::OverlayHandle> in_area;
        model.Overlays(area, in_area);
        for (const auto& overlay : in_area) {
            model.SetOverlay(area, overlay);
            file.Print(out, overlay, true);
        }
    }
    model.DumpOverlays(out, false);
    model.DumpOverlays(out, true);
}

// Whether some executable segment of the table holds these bytes at the address.
bool SegmentHoldsBytes(CSectionTable& sections, std::uint64_t address, const std::uint8_t* bytes,
                       std::uint64_t length) {
    int walked = 0;
    for (TableRange<handles::SectionHandle> r = sections.begin();
         r != sections.end() && walked < 256; r.current = sections.iterate(r.next), ++walked) {
        const std::uint64_t start = sections.Addr(r.current).value;
        std::uint8_t held[16];
        if ((sections.Attributes(r.current) & 0x48) != 0x48 || address < start ||
            address - start > 0x7FFFFFFFu ||
            sections.GetContents(r.current, static_cast<std::uint32_t>(address - start), held,
                                 length) != static_cast<std::int64_t>(length))
            continue;
        if (std::memcmp(held, bytes, length) == 0)
            return true;
    }
    return false;
}

// Reads of target memory that the program file serves, at the start, the middle and near the
// end of every section and segment: a served read holds bytes that an executable segment holds
// at that address, and a read the program file cannot serve copies nothing.
void use_program_file_reads(ProgramFileContext& context) {
    CSectionTable* sections = context.ProgramFile()->SectionTable();
    if (sections == nullptr)
        return;
    const std::uint32_t kind = static_cast<std::uint32_t>(context.ProgramFile()->address_kind());
    int walked = 0;
    for (TableRange<handles::SectionHandle> r = sections->begin();
         r != sections->end() && walked < 256; r.current = sections->iterate(r.next), ++walked) {
        const std::uint64_t start = sections->Addr(r.current).value;
        const std::int64_t size = sections->Size(r.current);
        const std::uint64_t extent = size > 0 ? static_cast<std::uint64_t>(size) : 0;
        for (const std::uint64_t offset :
             {std::uint64_t(0), extent / 2, extent - (extent > 8 ? 8 : extent)}) {
            for (const std::uint64_t length :
                 {std::uint64_t(1), std::uint64_t(8), std::uint64_t(16)}) {
                std::uint8_t bytes[16];
                std::memset(bytes, 0xA5, sizeof bytes);
                const MemoryAccessResults results =
                    context.ReadFromProgramFile(TargetAddress(start + offset, kind), length, bytes);
                fuzz::check(results.Results().size() == 1,
                            "a read of one range with other results");
                if (results.AllSucceeded()) {
                    fuzz::check(SegmentHoldsBytes(*sections, start + offset, bytes, length),
                                "a served read that no code segment holds");
                } else {
                    for (std::uint64_t i = 0; i < length; ++i)
                        fuzz::check(bytes[i] == 0xA5, "an unserved read that copied bytes");
                }
            }
        }
    }
}

// Every element that the list takes has its bytes in the file and ends within the address
// space; whatever the file says, the list is refused or sound.
void use_download_sections(CObjFileMux& mux, CObjFileManagerImpl& manager) {
    static xq_test::model_thread thread(boost::make_shared<xq_test::model_comms>(),
                                        xq_test::model_thread::DefaultId(), ProcessorEntry(), 2);
    ProgramFileContext context(thread,
                               std::shared_ptr<CObjFileManager>(&manager, [](CObjFileManager*) {}));
    context.State()->ReplaceProgramFile(mux);
    use_program_file_reads(context);
    for (const std::uint32_t flags : {0u, 0x80u}) {
        CDownLoadState state;
        state.requestFlags = flags;
        state.parameters = std::make_unique<CDownLoadParms>();
        try {
            CollectDownLoadSections(context, state);
        } catch (const DownLoadException& e) {
            fuzz::check(e.Severity() == DownLoadException::kError, "a refusal of another kind");
            continue;
        }
        for (const DownLoadSection& s : state.parameters->sections) {
            fuzz::check(s.size == 0 || s.contents != nullptr || IsBssSectionName(s.name),
                        "an element taken without its bytes");
            fuzz::check(s.memorySize == 0 || s.memorySize - 1 <= ~s.address.value,
                        "an element past the end of the address space");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto image = std::make_shared<const RawFileBytes>(data, data + size);
    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux = CObjFileMux::Create(&manager, 0, 2);
    const std::uint32_t owner =
        mux->LoadRawFile(std::make_shared<CRawFileFromImageArray>(image), 0).second;
    if (owner == 0) {
        fuzz::check(mux->ErrorNumber() != 0, "a file refused without a message");
        return 0;
    }
    CObjFile* member = mux->FileOfOwner(owner);
    CELFObj* file = member != nullptr ? member->AsELFObj() : nullptr;
    fuzz::check(file != nullptr, "a loaded member that is not an ELF file");
    // As the multiplexer asks its members: within one of its operations, so that the file knows
    // its multiplexer.
    CObjFileMuxContext context(*mux, "fuzz");
    fuzz::null_buffer nothing;
    std::ostream out(&nothing);
    const ObjFileDescription d = file->Information();
    out << d << file->LoaderName() << file->TargetOperatingSystem() << file->IsAnOverlay()
        << file->EntryPoint().value << file->StartAddress(0).value << file->EndAddress(0).value
        << file->HasDSPTypes();
    fuzz::check(d.address_kind == (file->IsELF64() ? 2 : 1), "an address kind of another width");
    use_symbols(*file, file->LoSymbolTable());
    use_symbols(*file, file->DynamicLoSymbolTable());
    file->HiSymbolTable();
    file->FileTable();
    auto* sections = dynamic_cast<CELFSectionTable*>(file->SectionTable());
    if (sections == nullptr)
        return 0;
    use_sections(*file, *sections, owner, out);
    file->RelocateDebugInfo();
    use_sections(*file, *sections, owner, out);
    use_overlays(*file, *sections, out);
    use_download_sections(*mux, manager);
    return 0;
}
