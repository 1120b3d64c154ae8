// ELF headers: any bytes as an image in memory, identified and, when that accepts them, read
// and checked whole for a multiplexer of each address kind; then every header accessor, and the
// symbol accessors over records taken from the image with the image as their string table;
// and the named sections read without a multiplexer, as a split unit's file is.
// The image is exactly as large as the input, so that the address sanitizer sees any read
// beyond it.

#include "fuzz/fuzz_input.h"

#include "objfile/elf/elf_generics.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/raw_file.h"
#include "symbols/symbol_table_maker.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Every accessor, for the sanitizers; the answers must agree with the counts the checks copied.
void use_accessors(CELFGenericsBase& g, bool accepted) {
    volatile std::uint64_t sink = 0;
    sink = sink + (g.Header() != nullptr) + g.HeaderFlags() + g.HeaderMachine() + g.HeaderEntry() +
           g.HeaderType() + g.HeaderVersion() + g.HeaderProgramOffset() + g.HeaderSectionOffset() +
           g.HeaderSize() + g.HeaderProgramEntrySize() + g.HeaderProgramCount() +
           g.HeaderSectionEntrySize() + g.HeaderSectionCount() + g.HeaderSectionNameIndex() +
           g.IsExecutable();
    if (!accepted)
        return;
    fuzz::check(g.Header() != nullptr, "an accepted file without its header");
    if (g.SectionHeadersRead() != 0) {
        fuzz::check(g.SectionHeadersRead() == g.SectionCount(), "section table not read whole");
        fuzz::check(g.SectionNameIndex() < g.SectionCount(), "name table index beyond the table");
        CELFGenericsBase::SectionFields names;
        fuzz::check(g.SectionHeaderFields(g.SectionNameIndex(), names), "name table unread");
        fuzz::check(names.type == ELFDefinitions::SHT_STRTAB, "name table of another type");
    }
    if (g.ProgramHeadersRead() != 0)
        fuzz::check(g.ProgramHeadersRead() == (g.ProgramCount() == 0 ? 1u : g.ProgramCount()),
                    "program table not read whole");
    CELFGenericsBase::SectionFields beyond;
    fuzz::check(!g.SectionHeaderFields(static_cast<std::uint32_t>(g.SectionHeadersRead()), beyond),
                "a section header beyond the table");
}

template <class Sym>
void use_symbols(CELFGenericsBase& g, const std::uint8_t* data, std::size_t size) {
    const char* strings = reinterpret_cast<const char*>(data);
    const std::uint32_t table = static_cast<std::uint32_t>(size);
    for (std::size_t at = 0; at + sizeof(Sym) <= size && at < 64 * sizeof(Sym); at += sizeof(Sym)) {
        Sym s;
        std::memcpy(&s, data + at, sizeof(s));
        const char* name = g.SymbolName(&s, strings, table);
        if (*name != 0) {
            fuzz::check(name > strings && name < strings + size, "a name outside its table");
            fuzz::check(std::memchr(name, 0, static_cast<std::size_t>(strings + size - name)) !=
                            nullptr,
                        "a name that runs off its table");
        }
        volatile std::uint64_t sink = 0;
        sink = sink + g.SymbolBinding(&s) + g.SymbolType(&s) + g.IsCompressedCodeSymbol(&s) +
               g.SymbolValue(&s) + static_cast<unsigned>(g.SymbolSection(&s, true, true, 3));
        try {
            sink = sink + g.SymbolSize(&s);
        } catch (const CELFGenericsBase::size_exception&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto image = std::make_shared<const RawFileBytes>(data, data + size);
    for (int kind = 0; kind <= 2; ++kind) {
        CObjFileManagerImpl manager{symbols::TableMaker()};
        std::unique_ptr<CObjFileMux> mux = CObjFileMux::Create(&manager, 0, kind);
        CRawFileFromImageArray raw(image);
        std::shared_ptr<CELFGenericsBase> g = ReadELFIdentification(raw, *mux);
        if (!g) {
            fuzz::check(mux->ErrorNumber() != 0 && mux->IsFailed(), "a silent refusal");
            continue;
        }
        std::uint32_t machine = 0;
        const bool accepted = ReadELFHeaders(raw, *mux, *g, machine);
        fuzz::check(accepted == (mux->ErrorNumber() == 0), "acceptance and report disagree");
        fuzz::check(accepted || mux->IsFailed(), "a refusal without processing status 1");
        use_accessors(*g, accepted);
        if (g->Is64())
            use_symbols<ELFDefinitions::Elf64_Sym>(*g, image->data(), image->size());
        else
            use_symbols<ELFDefinitions::Elf32_Sym>(*g, image->data(), image->size());
    }
    // The sections a split unit's file is read for, without a multiplexer: what is read lies
    // within the input.
    CRawFileFromImageArray raw(image);
    ELFFileSections sections;
    if (ReadELFSections(raw, {".debug_info.dwo", ".debug_abbrev.dwo", ".debug_str.dwo", ".text"},
                        sections)) {
        for (const auto& section : sections.sections)
            fuzz::check(section.second.size() <= size, "a section larger than the file");
    }
    return 0;
}
