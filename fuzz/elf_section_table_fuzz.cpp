// The ELF section table: any bytes as an image in memory that the header reader accepts, loaded
// into a section table; then every entry queried by handle, by name and by address, the debug
// relocations applied with the file's own symbols, and both dumps written to a stream that
// keeps nothing. The image is exactly as large as the input, so that the address sanitizer sees
// any read beyond it.

#include "fuzz/fuzz_input.h"

#include "objfile/elf/elf_generics.h"
#include "objfile/elf/elf_section_table.h"
#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/raw_file.h"
#include "objfile/tests/support/fake_obj_file.h"
#include "symbols/symbol_table_maker.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// An image whose every option the readers may ask for is on.
class PermissiveRawFile : public CRawFileFromImageArray {
public:
    using CRawFileFromImageArray::CRawFileFromImageArray;
    bool Permits(int option) override { return option >= 0 ? option != 4 || linked : false; }
    bool linked = false;
};

void use_table(CELFSectionTable& t) {
    fuzz::null_buffer nothing;
    std::ostream out(&nothing);
    volatile std::uint64_t sink = 0;
    const ELFStringTable names = t.SectionNames();
    std::vector<std::uint8_t> buffer(64);
    CELFSectionTable::H h = t.FirstHandleForOwner(1);
    for (std::int32_t steps = 0; !t.IsABadHandle(h) && steps <= t.Elements(); ++steps) {
        const std::uint64_t i = h.Index();
        const char* name = t.Name(h);
        if (*name != 0 && i < t.FirstSegmentIndex()) {
            fuzz::check(name >= names.bytes && name < names.bytes + names.size,
                        "a section name outside the name table");
            fuzz::check(t.IndexOfName(name) >= 1, "a name that does not find its section");
        }
        sink = sink + t.Type(h) + t.Attributes(h) + static_cast<std::uint64_t>(t.AddressSpace(h)) +
               static_cast<std::uint64_t>(t.Size(h)) + t.MemorySize(h) + t.Alignment(h) +
               static_cast<std::uint64_t>(t.WordSize(h)) + t.DataOffset(h) + t.AddrImpl(h) +
               t.LoadAddrImpl(h) + t.HasRelocations(h) + t.IsALoadableSection(h) +
               static_cast<std::uint64_t>(t.OverlayIdOf(i)) + t.StringTableOf(i).size;
        const std::int64_t copied = t.GetContents(h, 0, buffer.data(), buffer.size());
        fuzz::check(copied <= static_cast<std::int64_t>(buffer.size()), "copied past the length");
        if (copied > 0) {
            const std::uint8_t* contents = t.GetContentsPtr(h);
            fuzz::check(contents != nullptr, "contents copied without contents");
            sink = sink + contents[t.SizeAt(i) > 0 ? copied - 1 : 0];
        }
        const std::uint64_t address = t.AddrImpl(h);
        for (std::uint64_t selector :
             {~std::uint64_t(1), std::uint64_t(0x80000000u), std::uint64_t(0)}) {
            const std::int64_t found = t.IndexAtAddress(address, selector, false);
            fuzz::check(found >= -1 && found < t.Elements(), "an address found beyond the table");
            sink = sink + static_cast<std::uint64_t>(t.IndexAtAddress(address + 1, selector, true));
        }
        t.Print(out, h, 0, ~std::uint64_t(0));
        t.Print(out, h, 1, 0);
        t.iterate(h);
    }
    sink = sink + t.LowestAddress() + t.EndAddress() +
           static_cast<std::uint64_t>(t.MipsAbiFlagsSegment());
    t.DumpRawHeaders(out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto image = std::make_shared<const RawFileBytes>(data, data + size);
    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux = CObjFileMux::Create(&manager, 0, 2);
    auto raw = std::make_shared<PermissiveRawFile>(image);
    std::shared_ptr<CELFGenericsBase> g = ReadELFIdentification(*raw, *mux);
    std::uint32_t machine = 0;
    if (!g || !ReadELFHeaders(*raw, *mux, *g, machine))
        return 0;
    objfile_testing::FakeBehaviour behaviour;
    behaviour.executable = g->IsExecutable();
    raw->linked = true;
    objfile_testing::FakeObjFile file(raw, *mux, {}, g->Is64() ? 2 : 1, behaviour);
    file.SetObjFileMux(mux.get());
    // The object file's processor family of the machine, so that the Korva and Quv rules are
    // reached too.
    int family = 8;
    if (machine == 3 || machine == 62)
        family = 6;
    else if (machine == 8 || machine == 10 || machine == 249 || machine == 21047)
        family = 5;
    else if (machine == 40)
        family = 2;
    else if (machine == 95 || machine == 174 || machine == 19796)
        family = 3;
    else if (machine >= 52445 && machine <= 52447)
        family = 4;
    CELFSectionTable table(file, *g, *raw, family);
    try {
        table.Load();
    } catch (const ObjFile::processing_aborted&) {
        fuzz::check(table.Elements() == 0 && mux->IsFailed(), "an abort that kept entries");
        return 0;
    }
    use_table(table);
    CELFSectionTable* t = &table;
    table.ApplyDebugRelocations([t](std::uint64_t i) { return t->SymbolRecordAt(i); });
    use_table(table);
    return 0;
}
