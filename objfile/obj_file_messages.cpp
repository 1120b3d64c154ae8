#include "objfile/obj_file_messages.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr int kind_warning = 1;
constexpr int kind_error = 2;

struct Message {
    int number;
    int kind;
    const char* text;
    const char* explanation;
};

// Sorted by number.
const Message messages[] = {
    {47000, kind_error, "unrecognised format", ""},
    {47001, kind_error, "non-existent file", ""},
    {47002, kind_error, "empty file", ""},
    {47003, kind_error, "unable to read header", ""},
    {47004, kind_error, "not an ELF", ""},
    {47005, kind_error, "invalid ELF version/type/machine/class", ""},
    {47006, kind_error, "unable to determine swappedness", ""},
    {47007, kind_error, "ELF: machine type not supported", ""},
    {47008, kind_error, "Unix core files not supported", ""},
    {47009, kind_error, "raw section table entry size conflict", ""},
    {47010, kind_error, "section table offset invalid", ""},
    {47011, kind_warning, "Section offset and size exceed file size", ""},
    {47012, kind_error, "section names section index invalid", ""},
    {47013, kind_error, "section names section not a string table section", ""},
    {47014, kind_warning, "section names section name not '.shstrtab'", ""},
    {47015, kind_warning, "invalid section table index", ""},
    {47016, kind_error, "raw program table entry size conflict", ""},
    {47017, kind_error, "program header table larger than file", ""},
    {47018, kind_warning, "symbol table entry size conflict", ""},
    {47019, kind_warning, "relocation with explict addend entry size conflict", ""},
    {47020, kind_warning, "relocation entry size conflict", ""},
    {47021, kind_warning, "non-zero entries in UNDEFINED section", ""},
    {47023, kind_warning, "section name offset invlid", ""},
    {47028, kind_warning, "symbol table has no associated string section", ""},
    {47030, kind_warning, "dynamic section has non-string table string section", ""},
    {47033, kind_warning, "string table size larger than file", ""},
    {47034, kind_warning, "string table entry size conflict", ""},
    {47037, kind_error, "linkage symbol name offset invalid", ""},
    {47059, kind_warning,
     "Overlay inconsistency: an overlay area has been allocated an invalid handle", ""},
    {47060, kind_warning, "Overlay inconsistency: an overlay has been allocated an invalid handle",
     ""},
    {47074, kind_warning, "unknown DWARF 2, 3, 4 or 5 attribute", ""},
    {47075, kind_warning,
     "\tInconsistent overlay information found in the section table\n\t - overlay support may be "
     "limited or misleading",
     ""},
    {47077, kind_error, "Internal processing error", ""},
    {47089, kind_warning, "unknown DWARF tag", ""},
    {47095, kind_error, "64 bit support is only permitted for MIPS cpu's", ""},
    {47096, kind_error, "The ELF address size is incompatible with the target address size.", ""},
    {47097, kind_error, "ObjFile already loaded", ""},
    {47098, kind_error, "Shared Object or Kernel Module must have non-zero base address.", ""},
    {47099, kind_error, "The base address is already in use.", ""},
    {47600, kind_warning, "debug section addresses non-zero - check linker script", ""},
    {47624, kind_warning,
     "Detected overlapping sections in the absence of supporting overlay handling information.",
     ""},
    {47625, kind_warning, "the overlay id does not match any overlays found in the section table.",
     ""},
    {47649, kind_error, "unknown machine architecture in the ELF header", ""},
};

const Message* find(int number) {
    const auto at = std::lower_bound(std::begin(messages), std::end(messages), number,
                                     [](const Message& m, int n) { return m.number < n; });
    return at != std::end(messages) && at->number == number ? at : nullptr;
}

// The texts as strings, made once, in the order of the table.
const std::string& stored(const Message* m, bool explanation) {
    struct Texts {
        std::string text[std::size(messages)];
        std::string explanation[std::size(messages)];
        Texts() {
            for (std::size_t i = 0; i < std::size(messages); ++i) {
                text[i] = messages[i].text;
                explanation[i] = messages[i].explanation;
            }
        }
    };
    static const Texts texts;
    static const std::string empty;
    if (m == nullptr)
        return empty;
    const std::size_t i = static_cast<std::size_t>(m - messages);
    return explanation ? texts.explanation[i] : texts.text[i];
}

const ObjFilePhase phases[] = {
    {47401, "sections", "sections:   ", "Processing Section Information..."},
    {47402, "rawsymbols", "rawsymbols: ", "Processing Symbols: raw linkage symbols..."},
    {47403, "losymbols", "losymbols:  ", "Processing Symbols: linkage names and labels..."},
    {47404, "relocations", "relocations:", "Processing Relocation Information..."},
    {47405, "rawdynamic", "rawdynamic: ", "Processing Symbols: raw dynamic linkage symbols..."},
    {47406, "lodynamic", "lodynamic:  ", "Processing Symbols: dynamic linkage names and labels..."},
};

} // namespace

const std::string& ObjFileMessageText(int number) {
    const Message* m = find(number);
    return stored(m, false);
}

const char* ObjFileMessagePrefix(int number) {
    const Message* m = find(number);
    return m && m->kind == kind_error ? "Object file: " : "Warning: Object file: ";
}

const std::string& ObjFileMessageExplanation(int number) {
    const Message* m = find(number);
    return stored(m, true);
}

const ObjFilePhase* ObjFilePhaseTable(int id) {
    for (const ObjFilePhase& p : phases)
        if (p.id == id)
            return &p;
    return nullptr;
}

const char* ObjFilePhaseName(int id, int operating_mode) {
    const ObjFilePhase* p = ObjFilePhaseTable(id);
    if (!p)
        return "unknown";
    return operating_mode != 0 ? p->short_name : p->key;
}
