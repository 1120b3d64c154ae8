#include "objfile/obj_file_messages.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

const char* const obj_file_error_prefix = "Object file: ";
const char* const obj_file_warning_prefix = "Warning: Object file: ";
const char* const obj_file_suppression_note =
    "Further warnings for this translation unit will be suppressed";
const char* const obj_unknown_phase_text = "Processing unknown phase...";
const char* const obj_unknown_phase_label = "unknown";

constexpr int obj_file_error_class = 2;
constexpr int obj_file_unknown_class = 1;

// The long explanations that a few messages carry.
const char* const obj_relocation_causes =
    "\n\nPossible causes could include:\n\tbad or badly ordered relocations for the debug "
    "info\n\nThis may be the result of the toolkit used to build the application,\nbut can also be "
    "the result of user error when specifying how files and sections are laid out in the "
    "application.\n\nPlease ensure the latest available versions of MarlStone and toolkit are "
    "being used, in particular any post-linker, where appropriate.";
const char* const obj_section_causes =
    "\n\nPossible causes could include:\n\tbadly specified section for symbol\n\nThis may be the "
    "result of errors in the toolkit used to build the application,\nbut can also be the result of "
    "user error when specifying how files, symbols and sections are laid out in the "
    "application.\n\nPlease ensure the latest available versions of MarlStone and toolkit are "
    "being used, in particular the correct directives in the source file and linker script, where "
    "appropriate.";
const char* const obj_overlay_causes =
    "\n\nPossible causes could include:\n\tbadly ordered overlay sections\n\tnon-overlay sections "
    "overlapping other sections\n\tnon-overlay sections found among a group of related overlay "
    "sections\n\nThis may be the result of errors in the toolkit used to build the "
    "application,\nbut can also be the result of user error when specifying how files and sections "
    "are laid out in the application.\n\nPlease ensure the latest available versions of MarlStone "
    "and toolkit are being used, in particular the ZOMP post-linker, where appropriate.\nLater "
    "versions of ZOMP apply more rigorous consistency checks to the layout specification.";
const char* const obj_suppression_note = obj_file_suppression_note;

struct ObjMessageSource {
    int id;
    int message_class;
    const char* text;
    const char* explanation;
};

const ObjMessageSource obj_message_sources[] = {
    {47000, 3, "unrecognised format", ""},
    {47001, 2, "non-existent file", ""},
    {47002, 2, "empty file", ""},
    {47003, 2, "unable to read header", ""},
    {47004, 2, "not an ELF", ""},
    {47005, 2, "invalid ELF version/type/machine/class", ""},
    {47006, 2, "unable to determine swappedness", ""},
    {47007, 2, "ELF: machine type not supported", ""},
    {47008, 2, "Unix core files not supported", ""},
    {47009, 2, "raw section table entry size conflict", ""},
    {47010, 2, "section table offset invalid", ""},
    {47011, 2, "Section offset and size exceed file size", ""},
    {47012, 2, "section names section index invalid", ""},
    {47013, 2, "section names section not a string table section", ""},
    {47014, 2, "section names section name not '.shstrtab'", ""},
    {47015, 2, "invalid section table index", ""},
    {47016, 2, "raw program table entry size conflict", ""},
    {47017, 2, "program header table larger than file", ""},
    {47018, 2, "symbol table entry size conflict", ""},
    {47019, 2, "relocation with explict addend entry size conflict", ""},
    {47020, 2, "relocation entry size conflict", ""},
    {47021, 2, "non-zero entries in UNDEFINED section", ""},
    {47022, 2, "section offset invalid", ""},
    {47023, 2, "section name offset invlid", ""},
    {47024, 2, "section type/attributes consistency failure", ""},
    {47025, 2, "second part of special section name not recognised", ""},
    {47026, 2, "first part of special section name not recognised", ""},
    {47027, 2, "owner/owned section non-zero", ""},
    {47028, 2, "symbol table has no associated string section", ""},
    {47029, 2, "relocation section owner name conflict", ""},
    {47030, 2, "dynamic section has non-string table string section", ""},
    {47031, 2, "hash section has non-symbol table section", ""},
    {47032, 2, "unable to setup overlay map", ""},
    {47033, 2, "string table size larger than file", ""},
    {47034, 2, "string table entry size conflict", ""},
    {47035, 2, "unable to read raw symbol table", ""},
    {47036, 2, "symbol table has no section symbols", ""},
    {47037, 1, "linkage symbol name offset invalid", ""},
    {47038, 2, "GNU source info section count conflict", ""},
    {47039, 2, "raw debug endianess conflict", ""},
    {47040, 2, "DIE: first attribute not AT_sibling", ""},
    {47041, 2, "DIE: sibling offset exceeds debug info section length", ""},
    {47042, 2, "bad statement list offset", ""},
    {47043, 3, "%s[0x%08x] in %s statment list offset 0x%08x", ""},
    {47044, 2, "DIE: bad padding size", ""},
    {47045, 2, "DIE: child lies beyond sibling", ""},
    {47046, 2, "DIE: unknown modifier in modified fundamental type", ""},
    {47047, 2, "DIE: unknown modifier in modified user defined type", ""},
    {47048, 2, "DIE: non-constant array bounds not supported", ""},
    {47049, 2, "location list offset larger than section length", ""},
    {47050, 2, "debug section size exceeds 2GB limit", ""},
    {47051, 2, "premature sibling chain termination", ""},
    {47052, 2,
     "bad offset from compile unit AT_stmt_list or bad value in l_length field in line info header",
     ""},
    {47053, 2, "invalid file offset for section data", ""},
    {47054, 2, "invalid DWARF2, 3, 4 or 5 unit header", ""},
    {47055, 3, "%s[0x%08x]", ""},
    {47056, 2, "invalid DWARF1 source file header", ""},
    {47057, 2, "cannot analyse overlay in non-overlayed object file", ""},
    {47058, 2, "the overlay id of the first overlay branch is non-zero", ""},
    {47059, 2, "Overlay inconsistency: an overlay area has been allocated an invalid handle", ""},
    {47060, 2, "Overlay inconsistency: an overlay has been allocated an invalid handle", ""},
    {47061, 2, "Bad offset in DWARF debug info", ""},
    {47062, 3, "%s[0x%08x] referencing bad offset 0x%08x", ""},
    {47063, 3, "%s[0x%08x] abbreviations 0x%08x", ""},
    {47064, 2, "Corrupt DIE in DWARF debug info", ""},
    {47065, 2, "%s[0x%08x] analysing sibling at %s[0x%08x] in: %s at %s[0x%08x]\n%s", ""},
    {47066, 2, "Cannot load the debug info: the debugging information contains bad symbol offsets.",
     obj_relocation_causes},
    {47067, 2, "corrupt source info", ""},
    {47068, 3, "%s[0x%08x] in \"%s\" invalid directory index %d %s", ""},
    {47069, 2, "Cannot load the debug info: the source information appears to be corrupt.",
     obj_relocation_causes},
    {47070, 3, "%s[0x%08x] DW_FORM_ref 0x%08x", ""},
    {47071, 1,
     "Cannot load the debug information - inconsistent translation units and corresponding "
     "abbreviations units",
     obj_section_causes},
    {47072, 1, "bad attribute form.", ""},
    {47073, 3, "%s[0x%08x] %s(0x%08x)", ""},
    {47074, 1, "unknown DWARF 2, 3, 4 or 5 attribute", ""},
    {47075, 1,
     "\tInconsistent overlay information found in the section table\n\t - overlay support may be "
     "limited or misleading",
     obj_overlay_causes},
    {47076, 1, "mismatching debug_info and debug_abbrev ids", ""},
    {47077, 1, "Internal processing error", obj_relocation_causes},
    {47078, 1, "DWARF block length exceeds section length", ""},
    {47079, 1, "Root level symbol must be compile unit or overlay branch", ""},
    {47080, 3, "%s[0x%08x]", ""},
    {47081, 1, "invalid DWARF form for DWARF attribute", ""},
    {47082, 3, "%s[0x%08x] %s", ""},
    {47083, 1, "Corrupt DWARF 2, 3, 4 or 5 frame information", ""},
    {47084, 3, "%s[0x%08x]", ""},
    {47085, 1, "Root level symbol encountered", ""},
    {47086, 3, "%s[0x%08x]", ""},
    {47087, 1, "invalid DWARF 2, 3, 4 or 5 tag, children flag or combination in abbreviations", ""},
    {47088, 3, "%s[0x%08x] tag=0x%08x children=0x%02x", ""},
    {47089, 1, "unknown DWARF tag", ""},
    {47090, 3, "%s[0x%08x] tag = 0x%08x", ""},
    {47091, 1,
     "bad DWARF opcode base - there will be no debugging information available for this source "
     "file",
     ""},
    {47092, 3, "%s[0x%08x, %s] opcode_base=0x%02x", ""},
    {47093, 1, "DWARF address size is inconsistent with address size from ELF", ""},
    {47094, 3, "%s[0x%08x] %s", ""},
    {47095, 2, "64 bit support is only permitted for MIPS cpu's", ""},
    {47096, 2, "The ELF address size is incompatible with the target address size.", ""},
    {47097, 2, "ObjFile already loaded", ""},
    {47098, 2, "Shared Object or Kernel Module must have non-zero base address.", ""},
    {47099, 2, "The base address is already in use.", ""},
    {47100, 2, "invalid length or version in DWARF unit header", ""},
    {47101, 3, "%s[0x%08x] DW_sf_hdr: length=0x%08x version=%d", ""},
    {47102, 2, "invalid DWARF5 unit based base offset", ""},
    {47103, 3, "%s[0x%08x] %s from base offset 0x%08x referenced from unit at .debug_info[0x%08x]",
     ""},
    {47104, 2, "invalid index, offset table or offset in DWARF5 address based table", ""},
    {47105, 3, "%s[0x%08x][%d] %s in unit at .debug_info[0x%08x]", ""},
    {47106, 2, "unexpected end of address range or location list range", ""},
    {47107, 3, "%s[0x%08x] %s in unit at .debug_info[0x%08x]", ""},
    {47108, 2, "run off end of list address ranges", ""},
    {47109, 2,
     "DWARF 2, 3, 4 or 5 section name is inconsistent with the DWARF version in the .debug_info "
     "section",
     ""},
    {47600, 1, "debug section addresses non-zero - check linker script", ""},
    {47601, 0, "DWARF1 & DWARF2 present - using DWARF2", ""},
    {47602, 1,
     "source address cannot be scoped - further warnings for this source file will be suppressed",
     ""},
    {47603, 1, "invalid address in function or lexical block - scope ignored", ""},
    {47604, 1, "address conflict - overlayed/not overlayed - scope ignored", ""},
    {47605, 1, "source info compiler error - all further warnings will be suppressed", ""},
    {47606, 3, "%s[0x%08x] %s: Bad file index %d - source entry ignored", ""},
    {47607, 3, "%s[0x%08x]: start address=%s end address=%s in %s", ""},
    {47608, 3, "%s %s[%d] source entry ignored", ""},
    {47610, 1, "linkage symbol at specified index has invalid name offset", ""},
    {47611, 1, "discarding source for this translation unit", ""},
    {47612, 3,
     "%s[0x%08x] nexpected program statement at 0x%08x - found prologue length program statement "
     "at 0x%08x with prologue length = 0x%08x",
     ""},
    {47613, 1, "source header length error.\nSource information may not be available.", ""},
    {47614, 1,
     "one or more source file units in the debug information section have\n                     a "
     "bad abbreviation offset.\n                     Recovering by sequentially matching units in "
     "the .debug_abbrev\n                     section with the corresponding unit in the "
     ".debug_info section.",
     ""},
    {47615, 3, ".debug_info[0x%08x] %s\n", ""},
    {47616, 3, ".debug_info[0x%08x]\n", ""},
    {47617, 1, "Due to a bad or missing relocation for a .debug_abbrev section from the toolkit",
     ""},
    {47618, 1,
     "two or more symbols in the abbreviations section within single compile unit have the same "
     "abbreviation id.\nThere will be no debugging information available.",
     ""},
    {47619, 3, ".debug_abbrev[0x%08x] compile unit=%d id=%d", ""},
    {47620, 0,
     "\"One definition rule\" two or more compile units have differing structures with the same "
     "name.\nFurther warnings for the first source file will be suppressed",
     ""},
    {47621, 3, "%s struct %s\n%s struct %s", ""},
    {47622, 0, "translation unit, function or lexical block has invalid start or end addresses",
     ""},
    {47623, 3, "%s[0x%08x, %s] in %s.", obj_suppression_note},
    {47624, 1,
     "Detected overlapping sections in the absence of supporting overlay handling information.",
     ""},
    {47625, 1, "the overlay id does not match any overlays found in the section table.",
     obj_overlay_causes},
    {47626, 3, "%s[0x%08x] %s id = %d", ""},
    {47627, 3, "%d", ""},
    {47628, 3, "%s[%s]", ""},
    {47631, 0, "relocations found in executable file - ignoring but continuing.", ""},
    {47632, 1, "overlapping code blocks due to either overlapping sections or bad relocations.",
     ""},
    {47633, 3,
     "symbol at 0x%08x with addresses [%s, %s) overlaps symbol at 0x%08x with addresses [%s, %s)",
     ""},
    {47634, 3, "%s with addresses [%s, %s) overlaps %s with addresses [%s, %s)", ""},
    {47635, 1, "anonymous member cannot be displayed", ""},
    {47636, 3, "%s[0x%08x] %s", ""},
    {47637, 1, "source file or overlay branch tag abbreviation not found", ""},
    {47638, 3, "%s[0x%08x] %s[0x%08x]", ""},
    {47639, 1, "bad abbreviations offset in DWARF compile unit header", ""},
    {47640, 3, "%s[0x%08x] %s[0x%08x]", ""},
    {47641, 0, "unhandled opcode in line information data", ""},
    {47642, 3, "%s[0x%08x, %s] DWARF%d %s", ""},
    {47643, 3, "%s[0x%08x, %s]", ""},
    {47644, 1,
     "bad DWARF version - there will be no debugging information available for this source file",
     ""},
    {47645, 3, "%s[0x%08x, %s] version=0x%04x", ""},
    {47646, 0, "unsupported(ignored) DWARF 2, 3, 4 or 5 attribute", ""},
    {47647, 0, "Bad location expression operation", ""},
    {47648, 3, "%s[0x%08x]: symbol name=\"%s\" op=%s", ""},
    {47649, 0, "unknown machine architecture in the ELF header", ""},
    {47650, 1,
     "split DWARF unit file not found - there will be no debugging information available for "
     "this source file",
     ""},
};

// Sorted by id, the first of equal ids kept: the lookups search the records by halving.
template <typename Record>
void ObjTableSortUnique(std::vector<Record>& records) {
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.id < b.id; });
    records.erase(std::unique(records.begin(), records.end(),
                              [](const Record& a, const Record& b) { return a.id == b.id; }),
                  records.end());
}

template <typename Record>
const Record* ObjTableFind(const std::vector<Record>& records, int id) {
    const auto at = std::lower_bound(records.begin(), records.end(), id,
                                     [](const Record& r, int n) { return r.id < n; });
    return at != records.end() && at->id == id ? &*at : nullptr;
}

struct ObjMessageTable {
    std::vector<ObjFileMessage> records;
    ObjMessageTable() {
        records.reserve(std::size(obj_message_sources));
        for (const ObjMessageSource& m : obj_message_sources) {
            const std::string explanation = m.explanation;
            records.push_back({m.id, m.message_class, m.text, explanation,
                               !explanation.empty() && explanation == obj_file_suppression_note});
        }
        ObjTableSortUnique(records);
    }
};

const ObjMessageTable& ObjMessages() {
    static const ObjMessageTable table;
    return table;
}

const ObjFileMessage* FindObjMessage(int number) {
    return ObjTableFind(ObjMessages().records, number);
}

const std::string& EmptyObjMessageText() {
    static const std::string empty;
    return empty;
}

const ProgressPhase obj_phase_sources[] = {
    {47400, "IDS_BRENMOOR_OBJFILE", "objfile", "Processing Object File"},
    {47401, "IDS_BRENMOOR_SECTIONS", "sections:   ", "Processing Section Information..."},
    {47402, "IDS_BRENMOOR_LOSYMS", "rawsyms:    ", "Processing Symbols: raw linkage symbols..."},
    {47403, "IDS_BRENMOOR_LABELS",
     "lolabels:   ", "Processing Symbols: linkage names and labels..."},
    {47404, "IDS_BRENMOOR_RELOCATIONS", "relocs:     ", "Processing Relocation Information..."},
    {47405, "IDS_BRENMOOR_DLOSYMS",
     "rawdsyms:   ", "Processing Symbols: raw dynamic linkage symbols..."},
    {47406, "IDS_BRENMOOR_DLABELS",
     "lodlabels:  ", "Processing Symbols: dynamic linkage names and labels..."},
    {47407, "IDS_BRENMOOR_DEBUG_ABBREVS",
     "debugabbrev:", "Processing Debug Symbol Abbreviations..."},
    {47408, "IDS_BRENMOOR_SYMBOLS", "hisymbols:  ", "Processing Debug Symbol Information..."},
    {47409, "IDS_BRENMOOR_FILES", "files:      ", "Processing Source File Information..."},
    {47410, "IDS_BRENMOOR_MACROS", "macros:     ", "Processing Macro Information..."},
    {47411, "IDS_BRENMOOR_SYMBOL_COORDINATES",
     "symcoords:  ", "Processing Debug Symbol Declaration Coordinates..."},
    {47412, "IDS_BRENMOOR_ANONYMOUS_MEMBS",
     "anonmembs:  ", "Processing Structures/Unions/Classes: anonymous members..."},
    {47413, "IDS_BRENMOOR_FUNCTION_ADDRESSES",
     "funcaddrs:  ", "Processing Functions: addresses..."},
    {47414, "IDS_BRENMOOR_FUNCTIONS", "functions:  ", "Processing Functions: specifications..."},
    {47415, "IDS_BRENMOOR_FUNCTION_NOISE1",
     "funcnoise1: ", "Processing Functions: removing redundant information pass 1..."},
    {47416, "IDS_BRENMOOR_FUNCTION_NOISE2",
     "funcnoise2: ", "Processing Functions: removing redundant information pass 2..."},
    {47417, "IDS_BRENMOOR_REFS_TO_SPECS",
     "fixuprefs:  ", "Processing Types: fixup definitions to declarations..."},
    {47418, "IDS_BRENMOOR_SUC_REFS_TO_SPECS",
     "fixupsucs:  ", "Processing Types: fixup SUC definitions to declarations..."},
    {47419, "IDS_BRENMOOR_EQUIVALENCE_CLASSES",
     "equivsc:    ", "Processing Types: equivalencing classes and structures..."},
    {47420, "IDS_BRENMOOR_NOISE_SYMBOLS",
     "noisesyms:  ", "Processing Symbols: removing other redundant information..."},
    {47421, "IDS_BRENMOOR_LINES_PHASE1AND2",
     "lines1and2: ", "Processing Source Information: building scope symbols and sorting..."},
    {47422, "IDS_BRENMOOR_LINES_PHASE2FLATTEN_SRC", "lines2flat1:",
     "Processing Source Information: building temporary source scope address map..."},
    {47423, "IDS_BRENMOOR_LINES_PHASE2FLATTEN",
     "lines2flat2:", "Processing Source Information: building final scope address map..."},
    {47424, "IDS_BRENMOOR_LINES_PHASE3",
     "lines3:     ", "Processing Source Information: scoping source addresses..."},
    {47425, "IDS_BRENMOOR_LINES_PHASE4",
     "lines4:     ", "Processing Source Information: scoping source addresses..."},
    {47426, "IDS_BRENMOOR_LINES_PHASE5",
     "lines5:     ", "Processing Source Information: building temporary file[line] map..."},
    {47427, "IDS_BRENMOOR_LINES_PHASE6", "lines6:     ",
     "Processing Source Information: building final non-overlayed source address map..."},
    {47428, "IDS_BRENMOOR_LINES_PHASE7",
     "lines7:     ", "Processing Source Information: building final overlayed file[line] map..."},
    {47429, "IDS_BRENMOOR_LINES_PHASE8", "lines8:     ",
     "Processing Source Information: building final overlayed source address map..."},
    {47430, "IDS_BRENMOOR_NAMES", "names:      ", "Processing Symbol Name Information..."},
    {47431, "", "", "Not required"},
};

struct ObjPhaseTable {
    std::vector<ProgressPhase> records{std::begin(obj_phase_sources), std::end(obj_phase_sources)};
    ObjPhaseTable() { ObjTableSortUnique(records); }
};

const ObjPhaseTable& ObjPhases() {
    static const ObjPhaseTable table;
    return table;
}

const ProgressPhase* FindObjPhase(std::int32_t id) {
    return ObjTableFind(ObjPhases().records, id);
}

// Built while the library loads, before any program file can be opened.
[[maybe_unused]] const bool obj_file_tables_built = (ObjMessages(), ObjPhases(), true);

} // namespace

ObjFileMessageRange ObjFileMessageTable() {
    const std::vector<ObjFileMessage>& records = ObjMessages().records;
    return {records.data(), records.data() + records.size()};
}

const std::string& ObjFileMessageText(int number) {
    const ObjFileMessage* m = FindObjMessage(number);
    return m != nullptr ? m->text : EmptyObjMessageText();
}

int ObjFileMessageClass(int number) {
    const ObjFileMessage* m = FindObjMessage(number);
    return m != nullptr ? m->message_class : obj_file_unknown_class;
}

const char* ObjFileMessagePrefix(int number) {
    return ObjFileMessageClass(number) == obj_file_error_class ? obj_file_error_prefix
                                                               : obj_file_warning_prefix;
}

const std::string& ObjFileWarningPrefix() {
    static const std::string prefix = obj_file_warning_prefix;
    return prefix;
}

const std::string& ObjFileMessageExplanation(int number) {
    const ObjFileMessage* m = FindObjMessage(number);
    return m != nullptr && !m->explanation_is_note ? m->explanation : EmptyObjMessageText();
}

ProgressPhaseRange ProgressPhaseTable() {
    const std::vector<ProgressPhase>& records = ObjPhases().records;
    return {records.data(), records.data() + records.size()};
}

const char* PhaseText(std::int32_t id) {
    const ProgressPhase* p = FindObjPhase(id);
    return p != nullptr ? p->text : obj_unknown_phase_text;
}

const char* PhaseLabel(std::int32_t id, int operating_mode) {
    const ProgressPhase* p = FindObjPhase(id);
    if (p == nullptr) {
        return obj_unknown_phase_label;
    }
    return operating_mode == 0 ? p->resource : p->tag;
}

std::int32_t PhaseIdForCount(std::int32_t n) {
    if (n == 0) {
        return progress_phase_load + 1;
    }
    if (n < 0) {
        return progress_phase_load;
    }
    return progress_phase_load + (n - 1) / progress_phase_units + 1;
}
