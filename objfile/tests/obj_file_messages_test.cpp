/*
 * Checks the object file message table and the progress phase table against copies transcribed
 * here as pipe-separated text. Rows and Cells split that text into strings, Unescaped turns its
 * escapes into real characters, and Explanations maps the letter in a message row's last cell to a
 * full text. The two transcription tests walk the real table and the parsed rows in step, then ask
 * the lookup functions for the same number, so order, stored fields and lookups are checked
 * together. The other tests cover gaps in the numbering, unknown numbers, the lifetime of returned
 * texts and the step from a running count to a phase. A change to a message or phase needs the
 * same change in the transcription, and an added or removed row also changes the counts that the
 * tests state.
 */
#include "objfile/obj_file_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "objfile/raw_reporter.h"

namespace {

// The message and phase tables as the loader's documentation gives them, one row a line, with
// \n, \t and \" standing for a line feed, a tab and a double quote.
const char* const transcribed_messages = R"rows(
| 47000 | 3 | "unrecognised format" |  |
| 47001 | 2 | "non-existent file" |  |
| 47002 | 2 | "empty file" |  |
| 47003 | 2 | "unable to read header" |  |
| 47004 | 2 | "not an ELF" |  |
| 47005 | 2 | "invalid ELF version/type/machine/class" |  |
| 47006 | 2 | "unable to determine swappedness" |  |
| 47007 | 2 | "ELF: machine type not supported" |  |
| 47008 | 2 | "Unix core files not supported" |  |
| 47009 | 2 | "raw section table entry size conflict" |  |
| 47010 | 2 | "section table offset invalid" |  |
| 47011 | 2 | "Section offset and size exceed file size" |  |
| 47012 | 2 | "section names section index invalid" |  |
| 47013 | 2 | "section names section not a string table section" |  |
| 47014 | 2 | "section names section name not '.shstrtab'" |  |
| 47015 | 2 | "invalid section table index" |  |
| 47016 | 2 | "raw program table entry size conflict" |  |
| 47017 | 2 | "program header table larger than file" |  |
| 47018 | 2 | "symbol table entry size conflict" |  |
| 47019 | 2 | "relocation with explict addend entry size conflict" |  |
| 47020 | 2 | "relocation entry size conflict" |  |
| 47021 | 2 | "non-zero entries in UNDEFINED section" |  |
| 47022 | 2 | "section offset invalid" |  |
| 47023 | 2 | "section name offset invlid" |  |
| 47024 | 2 | "section type/attributes consistency failure" |  |
| 47025 | 2 | "second part of special section name not recognised" |  |
| 47026 | 2 | "first part of special section name not recognised" |  |
| 47027 | 2 | "owner/owned section non-zero" |  |
| 47028 | 2 | "symbol table has no associated string section" |  |
| 47029 | 2 | "relocation section owner name conflict" |  |
| 47030 | 2 | "dynamic section has non-string table string section" |  |
| 47031 | 2 | "hash section has non-symbol table section" |  |
| 47032 | 2 | "unable to setup overlay map" |  |
| 47033 | 2 | "string table size larger than file" |  |
| 47034 | 2 | "string table entry size conflict" |  |
| 47035 | 2 | "unable to read raw symbol table" |  |
| 47036 | 2 | "symbol table has no section symbols" |  |
| 47037 | 1 | "linkage symbol name offset invalid" |  |
| 47038 | 2 | "GNU source info section count conflict" |  |
| 47039 | 2 | "raw debug endianess conflict" |  |
| 47040 | 2 | "DIE: first attribute not AT_sibling" |  |
| 47041 | 2 | "DIE: sibling offset exceeds debug info section length" |  |
| 47042 | 2 | "bad statement list offset" |  |
| 47043 | 3 | "%s[0x%08x] in %s statment list offset 0x%08x" |  |
| 47044 | 2 | "DIE: bad padding size" |  |
| 47045 | 2 | "DIE: child lies beyond sibling" |  |
| 47046 | 2 | "DIE: unknown modifier in modified fundamental type" |  |
| 47047 | 2 | "DIE: unknown modifier in modified user defined type" |  |
| 47048 | 2 | "DIE: non-constant array bounds not supported" |  |
| 47049 | 2 | "location list offset larger than section length" |  |
| 47050 | 2 | "debug section size exceeds 2GB limit" |  |
| 47051 | 2 | "premature sibling chain termination" |  |
| 47052 | 2 | "bad offset from compile unit AT_stmt_list or bad value in l_length field in line info header" |  |
| 47053 | 2 | "invalid file offset for section data" |  |
| 47054 | 2 | "invalid DWARF2, 3, 4 or 5 unit header" |  |
| 47055 | 3 | "%s[0x%08x]" |  |
| 47056 | 2 | "invalid DWARF1 source file header" |  |
| 47057 | 2 | "cannot analyse overlay in non-overlayed object file" |  |
| 47058 | 2 | "the overlay id of the first overlay branch is non-zero" |  |
| 47059 | 2 | "Overlay inconsistency: an overlay area has been allocated an invalid handle" |  |
| 47060 | 2 | "Overlay inconsistency: an overlay has been allocated an invalid handle" |  |
| 47061 | 2 | "Bad offset in DWARF debug info" |  |
| 47062 | 3 | "%s[0x%08x] referencing bad offset 0x%08x" |  |
| 47063 | 3 | "%s[0x%08x] abbreviations 0x%08x" |  |
| 47064 | 2 | "Corrupt DIE in DWARF debug info" |  |
| 47065 | 2 | "%s[0x%08x] analysing sibling at %s[0x%08x] in: %s at %s[0x%08x]\n%s" |  |
| 47066 | 2 | "Cannot load the debug info: the debugging information contains bad symbol offsets." | A |
| 47067 | 2 | "corrupt source info" |  |
| 47068 | 3 | "%s[0x%08x] in \"%s\" invalid directory index %d %s" |  |
| 47069 | 2 | "Cannot load the debug info: the source information appears to be corrupt." | A |
| 47070 | 3 | "%s[0x%08x] DW_FORM_ref 0x%08x" |  |
| 47071 | 1 | "Cannot load the debug information - inconsistent translation units and corresponding abbreviations units" | B |
| 47072 | 1 | "bad attribute form." |  |
| 47073 | 3 | "%s[0x%08x] %s(0x%08x)" |  |
| 47074 | 1 | "unknown DWARF 2, 3, 4 or 5 attribute" |  |
| 47075 | 1 | "\tInconsistent overlay information found in the section table\n\t - overlay support may be limited or misleading" | C |
| 47076 | 1 | "mismatching debug_info and debug_abbrev ids" |  |
| 47077 | 1 | "Internal processing error" | A |
| 47078 | 1 | "DWARF block length exceeds section length" |  |
| 47079 | 1 | "Root level symbol must be compile unit or overlay branch" |  |
| 47080 | 3 | "%s[0x%08x]" |  |
| 47081 | 1 | "invalid DWARF form for DWARF attribute" |  |
| 47082 | 3 | "%s[0x%08x] %s" |  |
| 47083 | 1 | "Corrupt DWARF 2, 3, 4 or 5 frame information" |  |
| 47084 | 3 | "%s[0x%08x]" |  |
| 47085 | 1 | "Root level symbol encountered" |  |
| 47086 | 3 | "%s[0x%08x]" |  |
| 47087 | 1 | "invalid DWARF 2, 3, 4 or 5 tag, children flag or combination in abbreviations" |  |
| 47088 | 3 | "%s[0x%08x] tag=0x%08x children=0x%02x" |  |
| 47089 | 1 | "unknown DWARF tag" |  |
| 47090 | 3 | "%s[0x%08x] tag = 0x%08x" |  |
| 47091 | 1 | "bad DWARF opcode base - there will be no debugging information available for this source file" |  |
| 47092 | 3 | "%s[0x%08x, %s] opcode_base=0x%02x" |  |
| 47093 | 1 | "DWARF address size is inconsistent with address size from ELF" |  |
| 47094 | 3 | "%s[0x%08x] %s" |  |
| 47095 | 2 | "64 bit support is only permitted for MIPS cpu's" |  |
| 47096 | 2 | "The ELF address size is incompatible with the target address size." |  |
| 47097 | 2 | "ObjFile already loaded" |  |
| 47098 | 2 | "Shared Object or Kernel Module must have non-zero base address." |  |
| 47099 | 2 | "The base address is already in use." |  |
| 47100 | 2 | "invalid length or version in DWARF unit header" |  |
| 47101 | 3 | "%s[0x%08x] DW_sf_hdr: length=0x%08x version=%d" |  |
| 47102 | 2 | "invalid DWARF5 unit based base offset" |  |
| 47103 | 3 | "%s[0x%08x] %s from base offset 0x%08x referenced from unit at .debug_info[0x%08x]" |  |
| 47104 | 2 | "invalid index, offset table or offset in DWARF5 address based table" |  |
| 47105 | 3 | "%s[0x%08x][%d] %s in unit at .debug_info[0x%08x]" |  |
| 47106 | 2 | "unexpected end of address range or location list range" |  |
| 47107 | 3 | "%s[0x%08x] %s in unit at .debug_info[0x%08x]" |  |
| 47108 | 2 | "run off end of list address ranges" |  |
| 47109 | 2 | "DWARF 2, 3, 4 or 5 section name is inconsistent with the DWARF version in the .debug_info section" |  |
| 47600 | 1 | "debug section addresses non-zero - check linker script" |  |
| 47601 | 0 | "DWARF1 & DWARF2 present - using DWARF2" |  |
| 47602 | 1 | "source address cannot be scoped - further warnings for this source file will be suppressed" |  |
| 47603 | 1 | "invalid address in function or lexical block - scope ignored" |  |
| 47604 | 1 | "address conflict - overlayed/not overlayed - scope ignored" |  |
| 47605 | 1 | "source info compiler error - all further warnings will be suppressed" |  |
| 47606 | 3 | "%s[0x%08x] %s: Bad file index %d - source entry ignored" |  |
| 47607 | 3 | "%s[0x%08x]: start address=%s end address=%s in %s" |  |
| 47608 | 3 | "%s %s[%d] source entry ignored" |  |
| 47610 | 1 | "linkage symbol at specified index has invalid name offset" |  |
| 47611 | 1 | "discarding source for this translation unit" |  |
| 47612 | 3 | "%s[0x%08x] nexpected program statement at 0x%08x - found prologue length program statement at 0x%08x with prologue length = 0x%08x" |  |
| 47613 | 1 | "source header length error.\nSource information may not be available." |  |
| 47614 | 1 | "one or more source file units in the debug information section have\n                     a bad abbreviation offset.\n                     Recovering by sequentially matching units in the .debug_abbrev\n                     section with the corresponding unit in the .debug_info section." |  |
| 47615 | 3 | ".debug_info[0x%08x] %s\n" |  |
| 47616 | 3 | ".debug_info[0x%08x]\n" |  |
| 47617 | 1 | "Due to a bad or missing relocation for a .debug_abbrev section from the toolkit" |  |
| 47618 | 1 | "two or more symbols in the abbreviations section within single compile unit have the same abbreviation id.\nThere will be no debugging information available." |  |
| 47619 | 3 | ".debug_abbrev[0x%08x] compile unit=%d id=%d" |  |
| 47620 | 0 | "\"One definition rule\" two or more compile units have differing structures with the same name.\nFurther warnings for the first source file will be suppressed" |  |
| 47621 | 3 | "%s struct %s\n%s struct %s" |  |
| 47622 | 0 | "translation unit, function or lexical block has invalid start or end addresses" |  |
| 47623 | 3 | "%s[0x%08x, %s] in %s." | D |
| 47624 | 1 | "Detected overlapping sections in the absence of supporting overlay handling information." |  |
| 47625 | 1 | "the overlay id does not match any overlays found in the section table." | C |
| 47626 | 3 | "%s[0x%08x] %s id = %d" |  |
| 47627 | 3 | "%d" |  |
| 47628 | 3 | "%s[%s]" |  |
| 47631 | 0 | "relocations found in executable file - ignoring but continuing." |  |
| 47632 | 1 | "overlapping code blocks due to either overlapping sections or bad relocations." |  |
| 47633 | 3 | "symbol at 0x%08x with addresses [%s, %s) overlaps symbol at 0x%08x with addresses [%s, %s)" |  |
| 47634 | 3 | "%s with addresses [%s, %s) overlaps %s with addresses [%s, %s)" |  |
| 47635 | 1 | "anonymous member cannot be displayed" |  |
| 47636 | 3 | "%s[0x%08x] %s" |  |
| 47637 | 1 | "source file or overlay branch tag abbreviation not found" |  |
| 47638 | 3 | "%s[0x%08x] %s[0x%08x]" |  |
| 47639 | 1 | "bad abbreviations offset in DWARF compile unit header" |  |
| 47640 | 3 | "%s[0x%08x] %s[0x%08x]" |  |
| 47641 | 0 | "unhandled opcode in line information data" |  |
| 47642 | 3 | "%s[0x%08x, %s] DWARF%d %s" |  |
| 47643 | 3 | "%s[0x%08x, %s]" |  |
| 47644 | 1 | "bad DWARF version - there will be no debugging information available for this source file" |  |
| 47645 | 3 | "%s[0x%08x, %s] version=0x%04x" |  |
| 47646 | 0 | "unsupported(ignored) DWARF 2, 3, 4 or 5 attribute" |  |
| 47647 | 0 | "Bad location expression operation" |  |
| 47648 | 3 | "%s[0x%08x]: symbol name=\"%s\" op=%s" |  |
| 47649 | 0 | "unknown machine architecture in the ELF header" |  |
| 47650 | 1 | "split DWARF unit file not found - there will be no debugging information available for this source file" |  |
)rows";

// Keyed by the letter in the last cell of a message row, so one text serves several messages: A is
// used by 47066, 47069 and 47077. The named raw string delimiter matters for the message table,
// where a text such as 47633 ends in a round bracket followed by a quote, which would close a raw
// string that had no delimiter name.
const char* const transcribed_explanations = R"rows(
- A: "\n\nPossible causes could include:\n\tbad or badly ordered relocations for the debug info\n\nThis may be the result of the toolkit used to build the application,\nbut can also be the result of user error when specifying how files and sections are laid out in the application.\n\nPlease ensure the latest available versions of MarlStone and toolkit are being used, in particular any post-linker, where appropriate."
- B: "\n\nPossible causes could include:\n\tbadly specified section for symbol\n\nThis may be the result of errors in the toolkit used to build the application,\nbut can also be the result of user error when specifying how files, symbols and sections are laid out in the application.\n\nPlease ensure the latest available versions of MarlStone and toolkit are being used, in particular the correct directives in the source file and linker script, where appropriate."
- C: "\n\nPossible causes could include:\n\tbadly ordered overlay sections\n\tnon-overlay sections overlapping other sections\n\tnon-overlay sections found among a group of related overlay sections\n\nThis may be the result of errors in the toolkit used to build the application,\nbut can also be the result of user error when specifying how files and sections are laid out in the application.\n\nPlease ensure the latest available versions of MarlStone and toolkit are being used, in particular the ZOMP post-linker, where appropriate.\nLater versions of ZOMP apply more rigorous consistency checks to the layout specification."
)rows";

// Four cells a row: number, resource name in backquotes, short tag and displayed text. The spaces
// inside the quoted tags are part of the data, since they pad a tag to its column width. In the
// last row (empty) stands for an empty string, which keeps the row at four cells.
const char* const transcribed_phases = R"rows(
| 47400 | `IDS_BRENMOOR_OBJFILE` | "objfile" | "Processing Object File" |
| 47401 | `IDS_BRENMOOR_SECTIONS` | "sections:   " | "Processing Section Information..." |
| 47402 | `IDS_BRENMOOR_LOSYMS` | "rawsyms:    " | "Processing Symbols: raw linkage symbols..." |
| 47403 | `IDS_BRENMOOR_LABELS` | "lolabels:   " | "Processing Symbols: linkage names and labels..." |
| 47404 | `IDS_BRENMOOR_RELOCATIONS` | "relocs:     " | "Processing Relocation Information..." |
| 47405 | `IDS_BRENMOOR_DLOSYMS` | "rawdsyms:   " | "Processing Symbols: raw dynamic linkage symbols..." |
| 47406 | `IDS_BRENMOOR_DLABELS` | "lodlabels:  " | "Processing Symbols: dynamic linkage names and labels..." |
| 47407 | `IDS_BRENMOOR_DEBUG_ABBREVS` | "debugabbrev:" | "Processing Debug Symbol Abbreviations..." |
| 47408 | `IDS_BRENMOOR_SYMBOLS` | "hisymbols:  " | "Processing Debug Symbol Information..." |
| 47409 | `IDS_BRENMOOR_FILES` | "files:      " | "Processing Source File Information..." |
| 47410 | `IDS_BRENMOOR_MACROS` | "macros:     " | "Processing Macro Information..." |
| 47411 | `IDS_BRENMOOR_SYMBOL_COORDINATES` | "symcoords:  " | "Processing Debug Symbol Declaration Coordinates..." |
| 47412 | `IDS_BRENMOOR_ANONYMOUS_MEMBS` | "anonmembs:  " | "Processing Structures/Unions/Classes: anonymous members..." |
| 47413 | `IDS_BRENMOOR_FUNCTION_ADDRESSES` | "funcaddrs:  " | "Processing Functions: addresses..." |
| 47414 | `IDS_BRENMOOR_FUNCTIONS` | "functions:  " | "Processing Functions: specifications..." |
| 47415 | `IDS_BRENMOOR_FUNCTION_NOISE1` | "funcnoise1: " | "Processing Functions: removing redundant information pass 1..." |
| 47416 | `IDS_BRENMOOR_FUNCTION_NOISE2` | "funcnoise2: " | "Processing Functions: removing redundant information pass 2..." |
| 47417 | `IDS_BRENMOOR_REFS_TO_SPECS` | "fixuprefs:  " | "Processing Types: fixup definitions to declarations..." |
| 47418 | `IDS_BRENMOOR_SUC_REFS_TO_SPECS` | "fixupsucs:  " | "Processing Types: fixup SUC definitions to declarations..." |
| 47419 | `IDS_BRENMOOR_EQUIVALENCE_CLASSES` | "equivsc:    " | "Processing Types: equivalencing classes and structures..." |
| 47420 | `IDS_BRENMOOR_NOISE_SYMBOLS` | "noisesyms:  " | "Processing Symbols: removing other redundant information..." |
| 47421 | `IDS_BRENMOOR_LINES_PHASE1AND2` | "lines1and2: " | "Processing Source Information: building scope symbols and sorting..." |
| 47422 | `IDS_BRENMOOR_LINES_PHASE2FLATTEN_SRC` | "lines2flat1:" | "Processing Source Information: building temporary source scope address map..." |
| 47423 | `IDS_BRENMOOR_LINES_PHASE2FLATTEN` | "lines2flat2:" | "Processing Source Information: building final scope address map..." |
| 47424 | `IDS_BRENMOOR_LINES_PHASE3` | "lines3:     " | "Processing Source Information: scoping source addresses..." |
| 47425 | `IDS_BRENMOOR_LINES_PHASE4` | "lines4:     " | "Processing Source Information: scoping source addresses..." |
| 47426 | `IDS_BRENMOOR_LINES_PHASE5` | "lines5:     " | "Processing Source Information: building temporary file[line] map..." |
| 47427 | `IDS_BRENMOOR_LINES_PHASE6` | "lines6:     " | "Processing Source Information: building final non-overlayed source address map..." |
| 47428 | `IDS_BRENMOOR_LINES_PHASE7` | "lines7:     " | "Processing Source Information: building final overlayed file[line] map..." |
| 47429 | `IDS_BRENMOOR_LINES_PHASE8` | "lines8:     " | "Processing Source Information: building final overlayed source address map..." |
| 47430 | `IDS_BRENMOOR_NAMES` | "names:      " | "Processing Symbol Name Information..." |
| 47431 | (empty) | (empty) | "Not required" |
)rows";

// The text behind the letter D, which has no line of its own among the transcribed explanations.
// Only message 47623 uses it, and the table marks it as a note instead of an explanation.
const char* const suppression_note_text =
    "Further warnings for this translation unit will be suppressed";

// Copies the text and replaces each backslash pair with one character: n gives a line feed, t a
// tab, and anything else stands for itself, which covers the escaped quotes around the name in
// 47068. A backslash at the very end has no partner and is copied as it is.
std::string Unescaped(const std::string& quoted) {
    std::string text;
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        // The bound leaves a final backslash to the plain copy below, so the read of the next
        // character stays inside the string.
        if (quoted[i] == '\\' && i + 1 < quoted.size()) {
            // Advancing i here consumes the escaped character too; without that it would be copied
            // a second time on the next pass.
            const char next = quoted[++i];
            text += next == 'n' ? '\n' : next == 't' ? '\t' : next;
        } else {
            text += quoted[i];
        }
    }
    return text;
}

// The cells of a "| a | b | c |" line, trimmed; a quoted cell loses its quotes and escapes.
std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    // Starts just past the leading bar, so no empty cell appears before the first one. For the row
    // of 47002 the position goes 1, 9, 13, 28 and then 31, the length of the line, which ends the
    // loop with four cells.
    std::size_t at = line.find('|') + 1;
    while (at < line.size()) {
        // Looks ahead past the blanks only to see whether the cell opens with a quote. The
        // position itself stays put, because an unquoted cell is cut from there and trimmed
        // afterwards.
        std::size_t start = line.find_first_not_of(' ', at);
        std::size_t end;
        if (start != std::string::npos && line[start] == '"') {
            // A quoted cell ends at the last quote before the next cell separator.
            end = line.find("\" |", start + 1);
            // Only the outer quotes go. Blanks inside them are kept, so the tag of phase 47401
            // keeps its three trailing spaces and its length of 12, which the column check relies
            // on. Escapes are resolved after the cell is cut out, so an escaped quote is still two
            // characters during the search for the end.
            cells.push_back(Unescaped(line.substr(start + 1, end - start - 1)));
            // The search starts at the closing quote, so the bar found is the separator after this
            // cell, and the next cell begins one past it.
            at = line.find('|', end) + 1;
            continue;
        }
        // An unquoted cell runs up to the next bar. If there is none, what remains is text after
        // the last separator and does not count as a cell.
        end = line.find('|', at);
        if (end == std::string::npos)
            break;
        std::string cell = line.substr(at, end - at);
        // For a cell of blanks only, such as the last one of most message rows, the search finds
        // nothing and the erase clears the whole string. The line below then adds one to npos,
        // which wraps to 0, and erasing from 0 in an empty string is valid. The cell is still
        // stored, so the row keeps its four cells.
        cell.erase(0, cell.find_first_not_of(' '));
        cell.erase(cell.find_last_not_of(' ') + 1);
        cells.push_back(cell);
        at = end + 1;
    }
    return cells;
}

// Keeps the lines that begin with a bar and splits each into cells, in the order of the text. The
// raw strings open with a line feed, so their first line is empty; the test for an empty line
// drops it before its first character is looked at.
std::vector<std::vector<std::string>> Rows(const char* text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty() && line[0] == '|')
            rows.push_back(Cells(line));
    return rows;
}

// Builds the map from letter to full text. D is put in first from its own constant and the lines
// A, B and C are added from the transcription, which gives the four entries the message test
// expects.
std::map<std::string, std::string> Explanations() {
    std::map<std::string, std::string> explanations{{"D", suppression_note_text}};
    std::istringstream lines(transcribed_explanations);
    std::string line;
    while (std::getline(lines, line)) {
        // In a line such as the one for A, the dash is at index 0, the letter at 2 and the opening
        // quote at 5, so a length above 5 means that all three positions exist.
        if (line.size() > 5 && line[0] == '-') {
            const std::size_t open = line.find('"');
            // The text lies between the first and the last quote of the line. Taking the last one
            // with rfind allows for escaped quotes within the text.
            explanations[line.substr(2, 1)] =
                Unescaped(line.substr(open + 1, line.rfind('"') - open - 1));
        }
    }
    return explanations;
}

// Each row is checked twice: against the record at the same place in the table, and through the
// lookup functions by number. The first shows that the stored data and its order are right, the
// second that a search by number reaches that record. Texts are compared exactly, so spelling,
// spaces and line feeds all count.
TEST(ObjFileMessages, EveryMessageAnswersAsTranscribed) {
    const auto rows = Rows(transcribed_messages);
    const auto explanations = Explanations();
    // 110 numbers from 47000 to 47109 plus 48 from 47600 to 47650, which is 51 less three gaps.
    // These are ASSERT checks because the loop advances a pointer once for each row: with equal
    // sizes it cannot run past the end of the table.
    ASSERT_EQ(rows.size(), 158u);
    ASSERT_EQ(explanations.size(), 4u);
    const ObjFileMessageRange table = ObjFileMessageTable();
    ASSERT_EQ(table.last - table.first, 158);
    const ObjFileMessage* record = table.first;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 4u) << row[0];
        const int id = std::stoi(row[0]);
        const int message_class = std::stoi(row[1]);
        const std::string& text = row[2];
        // An empty last cell means no explanation. A letter that is not in the map makes at()
        // throw, so a mistyped letter fails the test instead of passing as an empty text.
        const std::string explanation = row[3].empty() ? "" : explanations.at(row[3]);
        // Adds the message number to any failure reported in the rest of this pass, since the
        // checks below do not print it themselves.
        SCOPED_TRACE(id);
        // The table holds the rows in the same ascending order.
        EXPECT_EQ(record->id, id);
        EXPECT_EQ(record->message_class, message_class);
        EXPECT_EQ(record->text, text);
        EXPECT_EQ(record->explanation, explanation);
        // The record keeps the note in the same field as a real explanation, and this flag is what
        // tells them apart. For 47623 the field holds the note and the flag is set, yet the lookup
        // by number must return an empty string.
        EXPECT_EQ(record->explanation_is_note, row[3] == "D");
        ++record;

        EXPECT_EQ(ObjFileMessageText(id), text);
        EXPECT_EQ(CRawReporter::MessageText(id), text);
        EXPECT_EQ(ObjFileMessageClass(id), message_class);
        // Class 2 alone has the plain prefix. Classes 0, 1 and 3 share the warning prefix, so the
        // class cannot be worked out from the prefix.
        EXPECT_STREQ(ObjFileMessagePrefix(id),
                     message_class == 2 ? "Object file: " : "Warning: Object file: ");
        // The suppression note is never shown as an explanation.
        EXPECT_EQ(ObjFileMessageExplanation(id), row[3] == "D" ? "" : explanation);
    }
}

// Lists the numbers independently of the transcription and compares whole sequences, so a missing,
// extra, repeated or misplaced record fails. The numbers 47609, 47629 and 47630 are not in use.
TEST(ObjFileMessages, TheNumberRangesHaveTheirGaps) {
    std::vector<int> expected;
    for (int id = 47000; id <= 47109; ++id)
        expected.push_back(id);
    for (int id = 47600; id <= 47650; ++id)
        if (id != 47609 && id != 47629 && id != 47630)
            expected.push_back(id);
    std::vector<int> held;
    for (const ObjFileMessage* m = ObjFileMessageTable().first; m != ObjFileMessageTable().last;
         ++m)
        held.push_back(m->id);
    EXPECT_EQ(held, expected);
}

// The numbers sit at the edges where a search could go wrong: one before and one after each block,
// the three gaps, zero and a negative value. 47400 is a phase number and must not be taken for a
// message. The result is class 1 with empty texts, so the class alone does not tell an unknown
// number from a known warning.
TEST(ObjFileMessages, UnknownNumbersAreWarningsWithoutText) {
    for (const int id : {0, -1, 46999, 47110, 47400, 47599, 47609, 47629, 47630, 47651}) {
        EXPECT_EQ(ObjFileMessageText(id), "") << id;
        EXPECT_EQ(ObjFileMessageClass(id), 1) << id;
        EXPECT_STREQ(ObjFileMessagePrefix(id), "Warning: Object file: ") << id;
        EXPECT_EQ(ObjFileMessageExplanation(id), "") << id;
    }
    EXPECT_EQ(ObjFileWarningPrefix(), "Warning: Object file: ");
}

// Callers may hold on to a returned reference while they look up other messages. The first text
// must survive the second lookup and the two must be separate objects, which rules out one buffer
// shared between calls. Asking again for 47001 must give the same object, not an equal copy.
TEST(ObjFileMessages, TextsAreStableAcrossLookups) {
    const std::string& first = ObjFileMessageText(47001);
    const std::string& second = ObjFileMessageText(47002);
    EXPECT_EQ(first, "non-existent file");
    EXPECT_EQ(second, "empty file");
    EXPECT_NE(&first, &second);
    EXPECT_EQ(&ObjFileMessageText(47001), &first);
}

TEST(ProgressPhases, EveryPhaseAnswersAsTranscribed) {
    const auto rows = Rows(transcribed_phases);
    // 47400 to 47431 without gaps. As with the messages, matching counts keep the record pointer
    // within the table during the loop.
    ASSERT_EQ(rows.size(), 32u);
    const ProgressPhaseRange table = ProgressPhaseTable();
    ASSERT_EQ(table.last - table.first, 32);
    const ProgressPhase* record = table.first;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 4u) << row[0];
        const int id = std::stoi(row[0]);
        // "`IDS_...`" or "(empty)" in the transcription.
        const std::string resource = row[1] == "(empty)" ? "" : row[1].substr(1, row[1].size() - 2);
        const std::string tag = row[2] == "(empty)" ? "" : row[2];
        const std::string& text = row[3];
        SCOPED_TRACE(id);
        EXPECT_EQ(record->id, id);
        EXPECT_STREQ(record->resource, resource.c_str());
        EXPECT_STREQ(record->tag, tag.c_str());
        EXPECT_STREQ(record->text, text.c_str());
        // The pointer moves on before the lookups, which is why the column check further down
        // reads the current record as record[-1].
        ++record;

        EXPECT_STREQ(PhaseText(id), text.c_str());
        // Position 0 gives the resource name, while 1 and 2 both give the tag.
        EXPECT_STREQ(PhaseLabel(id, 0), resource.c_str());
        EXPECT_STREQ(PhaseLabel(id, 1), tag.c_str());
        EXPECT_STREQ(PhaseLabel(id, 2), tag.c_str());
        // The counted phases line up in columns.
        if (id > progress_phase_load && id < progress_phase_not_required)
            EXPECT_EQ(std::strlen(record[-1].tag), 12u);
    }
    // Ties the count constant to the phase numbers: it covers the phases strictly between the two
    // ends. Adding a phase in between means changing the count as well.
    EXPECT_EQ(progress_phase_not_required - progress_phase_load - 1, progress_phase_count);
}

// Numbers just outside the table get fixed fallback texts, not empty ones. The second half checks
// how a running count maps to a phase number.
TEST(ProgressPhases, UnknownPhasesAndPositions) {
    for (const int id : {47399, 47432, 0, -1}) {
        EXPECT_STREQ(PhaseText(id), "Processing unknown phase...") << id;
        EXPECT_STREQ(PhaseLabel(id, 0), "unknown") << id;
        EXPECT_STREQ(PhaseLabel(id, 1), "unknown") << id;
    }
    struct Case {
        std::int32_t count;
        std::int32_t phase;
    };
    // Zero and negative counts stay at 47400. Above that, each hundred counts is one phase,
    // rounded up: 100 gives 47401, 101 gives 47402, and 3000 is the last count in 47430. The
    // result is not capped, so 3001 gives 47431 and larger counts go beyond the table. The largest
    // 32-bit count is included because rounding up by adding 99 before the division would overflow
    // there.
    const Case cases[] = {
        {0, 47401},    {-1, 47400},   {-100000, 47400}, {1, 47401},
        {100, 47401},  {101, 47402},  {200, 47402},     {201, 47403},
        {2999, 47430}, {3000, 47430}, {3001, 47431},    {2147483647, 47400 + 21474837},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhaseIdForCount(c.count), c.phase) << c.count;
    // Every position of a whole load lies in a counted phase.
    for (std::int32_t n = 1; n <= progress_phase_count * progress_phase_units; ++n) {
        const std::int32_t phase = PhaseIdForCount(n);
        ASSERT_GT(phase, progress_phase_load) << n;
        ASSERT_LT(phase, progress_phase_not_required) << n;
    }
}

} // namespace
