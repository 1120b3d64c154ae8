// The ELF linkage symbol tables: a MIPS executable made from the input, of either width and byte
// order, whose symbol section (".symtab", or ".dynsym" beside a ".plt"), string table and up to
// four more section headers are the input's bytes. The table of the symbol section is read; then
// every symbol is asked for its fields, every name and label looked up, the function at and
// around every label searched, the overlay lists and ranges walked and the records dumped to a
// stream that keeps nothing. The image is exactly as large as it must be, so that the address
// sanitizer sees any read beyond it.
//
// Input: a flags byte (1: 64-bit, 2: big-endian, 4: dynamic, 8: raw dump), the length of the
// symbol bytes (a word) and the bytes, the length of the string bytes and the bytes, then up to
// four sections of four words each (type, flags, address, size).

#include "fuzz/fuzz_input.h"
#include "fuzz/loaded_program.h"

#include "objfile/elf/elf_definitions.h"
#include "objfile/elf/elf_obj.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/raw_file.h"
#include "objfile/support/debug_output.h"
#include "symbols/elf_lo_symbol_table.h"
#include "symbols/symbol_table_maker.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct SectionSpec {
    std::string name;
    std::uint32_t type = 0;
    std::uint64_t flags = 0;
    std::uint64_t address = 0;
    std::uint64_t size = 0;
    std::uint32_t link = 0;
    std::uint64_t entry_size = 0;
    std::string bytes;
};

SectionSpec named(const std::string& name, std::uint32_t type) {
    SectionSpec s;
    s.name = name;
    s.type = type;
    return s;
}

class ImageWriter {
public:
    ImageWriter(bool big) : big_(big) {}
    void put(std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>(value >> (8 * (big_ ? size - 1 - i : i))));
    }
    std::string bytes;

private:
    bool big_;
};

// The image of an executable with the given sections after the null one, and its
// section-name table last.
std::string make_image(bool wide, bool big, std::vector<SectionSpec> sections) {
    SectionSpec names = named(".shstrtab", 3);
    names.bytes.push_back('\0');
    std::vector<std::uint32_t> name_at;
    for (SectionSpec& s : sections) {
        name_at.push_back(static_cast<std::uint32_t>(names.bytes.size()));
        names.bytes += s.name + '\0';
    }
    name_at.push_back(static_cast<std::uint32_t>(names.bytes.size()));
    names.bytes += names.name + '\0';
    names.size = names.bytes.size();
    sections.push_back(names);
    const int word = wide ? 8 : 4;
    const std::uint64_t header = wide ? 64 : 52;
    // The section contents follow the header; the section headers come last.
    std::uint64_t offset = header;
    std::vector<std::uint64_t> offsets;
    for (const SectionSpec& s : sections) {
        offsets.push_back(offset);
        offset += s.bytes.size();
    }
    ImageWriter w(big);
    w.bytes = std::string("\x7f"
                          "ELF",
                          4);
    w.bytes.push_back(wide ? 2 : 1);
    w.bytes.push_back(big ? 2 : 1);
    w.bytes.push_back(1);
    w.bytes.resize(16, '\0');
    w.put(2, 2);         // ET_EXEC
    w.put(8, 2);         // EM_MIPS
    w.put(1, 4);         // EV_CURRENT
    w.put(0, word);      // entry
    w.put(0, word);      // program headers
    w.put(offset, word); // section headers
    w.put(wide ? 0x60000000u : 0x70001000u, 4);
    w.put(header, 2);
    w.put(wide ? 56 : 32, 2);
    w.put(0, 2);
    w.put(wide ? 64 : 40, 2);
    w.put(sections.size() + 1, 2);
    w.put(sections.size(), 2);
    for (const SectionSpec& s : sections)
        w.bytes += s.bytes;
    w.bytes.append(wide ? 64 : 40, '\0');
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const SectionSpec& s = sections[i];
        w.put(name_at[i], 4);
        w.put(s.type, 4);
        w.put(s.flags, word);
        w.put(s.address, word);
        w.put(offsets[i], word);
        w.put(s.type == 8 ? s.size : s.bytes.size(), word);
        w.put(s.link, 4);
        w.put(0, 4);
        w.put(1, word);
        w.put(s.entry_size, word);
    }
    return w.bytes;
}

void use_table(symbols::CELFLoSymbolTable& table, CELFObj& file, std::ostream& out) {
    using H = symbols::CLoSymbolTable::H;
    volatile std::uint64_t sink = 0;
    std::int32_t visited = 0;
    for (H h = table.first_symbol(); !table.IsABadHandle(h); ++visited) {
        const H symbol = table.iterate(h);
        const char* name = table.Name(symbol);
        fuzz::check(name != nullptr, "a symbol without a name text");
        sink = sink + std::strlen(table.FullName(symbol)) + table.Value(symbol) +
               table.Size(symbol) + table.Alignment(symbol) + table.RelOffset(symbol) +
               static_cast<std::uint64_t>(table.AddressSpace(symbol)) +
               table.Section(symbol).Index() + table.Overlay(symbol).Index() +
               table.LabelAddrImpl(symbol);
        table.PrintRawSymbol(out, symbol);
        std::deque<H> found;
        if (*name != '\0') {
            table.LookUp(name, found, -2);
            for (const H& f : found)
                fuzz::check(std::strcmp(table.Name(f), name) == 0, "a lookup of another name");
        }
        const std::uint64_t label = table.LabelAddrImpl(symbol);
        for (const std::uint64_t a :
             {label, label + 1, label + 2, label - 1, table.Value(symbol) + table.Size(symbol)}) {
            for (int kind = 0; kind < 4; ++kind) {
                std::deque<H> labels;
                table.LabelsImpl(a, kind, labels, -2, false);
            }
            std::uint64_t end = 0;
            const H function = table.FunctionAt(a, end, -2, false);
            if (!table.IsABadHandle(function))
                fuzz::check((table.Type(function) & 3) == 3, "a function that is none");
        }
        symbols::CLoSymbolTable::LabelPairs pairs;
        table.LabelsImpl(label, label + 64, pairs, -2, false);
    }
    fuzz::check(visited == table.Elements(), "iteration that does not visit every symbol");
    for (const char* name : table.AllNames())
        sink = sink + std::strlen(name);
    for (std::uint64_t overlay : {0x80000000ull, 0ull, 1ull}) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
        table.SectionSymbolAddressRangesImpl(handles::OverlayHandle(0, overlay), ranges);
        for (const auto& r : ranges)
            sink = sink + r.first + r.second;
    }
    std::uint64_t end = 0;
    table.FunctionAt(~std::uint64_t(0), end, -2, false);
    table.FunctionAt(0, end, -2, false);
    (void)file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader in(data, size);
    const std::uint8_t flags = in.byte();
    const bool wide = (flags & 1) != 0;
    const bool big = (flags & 2) != 0;
    const bool dynamic = (flags & 4) != 0;
    const auto take = [&](std::uint32_t length) {
        std::string bytes;
        for (std::uint32_t i = 0; i < length && !in.empty(); ++i)
            bytes.push_back(static_cast<char>(in.byte()));
        return bytes;
    };
    const std::string symbol_bytes = take(in.word() % 4096);
    const std::string string_bytes = take(in.word() % 4096);
    std::vector<SectionSpec> sections;
    for (int k = 0; k < 4 && !in.empty(); ++k) {
        SectionSpec s;
        s.name = k == 0 && dynamic ? ".plt" : ".s" + std::to_string(k);
        s.type = in.word() % 2 == 0 ? 1 : 8; // PROGBITS or NOBITS
        s.flags = in.word() & 0x7;
        s.address = in.word();
        s.size = in.word() % 0x10000;
        if (s.type == 1)
            s.bytes.assign(static_cast<std::size_t>(s.size % 256), '\0');
        sections.push_back(s);
    }
    const std::uint32_t symbol_index = static_cast<std::uint32_t>(sections.size()) + 1;
    SectionSpec symtab = named(dynamic ? ".dynsym" : ".symtab", dynamic ? 11u : 2u);
    symtab.bytes = symbol_bytes;
    symtab.link = symbol_index + 1;
    symtab.entry_size = wide ? 24 : 16;
    SectionSpec strtab = named(dynamic ? ".dynstr" : ".strtab", 3);
    strtab.bytes = string_bytes;
    sections.push_back(symtab);
    sections.push_back(strtab);
    const std::string image_text = make_image(wide, big, sections);
    fuzz::loaded_program program(
        std::make_shared<const RawFileBytes>(image_text.begin(), image_text.end()),
        symbols::TableMaker(), wide ? 2 : 1);
    CELFObj* file = program.file;
    if (file == nullptr)
        return 0;
    fuzz::null_buffer nothing;
    std::ostream out(&nothing);
    std::ostream* previous = nullptr;
    if ((flags & 8) != 0) {
        file->SetDisplayRawSymbolTable();
        previous = ObjFileDebug::SetDebugStream(&out);
    }
    std::unique_ptr<symbols::CELFLoSymbolTable> table =
        symbols::CELFLoSymbolTable::ForSection(*file, symbol_index, dynamic);
    if ((flags & 8) != 0)
        ObjFileDebug::SetDebugStream(previous);
    if (table == nullptr)
        return 0;
    const std::uint32_t whole = static_cast<std::uint32_t>(symbol_bytes.size() / (wide ? 24 : 16));
    fuzz::check(static_cast<std::uint32_t>(table->Elements()) + 1 <= whole,
                "more symbols than whole records");
    use_table(*table, *file, out);
    return 0;
}
