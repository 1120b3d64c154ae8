#pragma once

// The symbol tables of a target's program files, as the script operations ask them: symbols and
// types by handle, the members and bases of classes, and the line tables of the source files. A
// program-file container that has read debug information implements this beside
// ProgramFileContainer; a container that does not answers no symbols.

#include "debug/download/source_file_entry.h"
#include "objfile/handles.h"

#include <cstdint>
#include <string>
#include <vector>

// The tables name their symbols, types and files by the tables' own handles; the handles of the
// processor object (the register symbols of the board description) are those of owner
// handles::io_owner.

// How a handle read from a script is bound to the tables: debug information or the processor
// object.
enum class TableKind : int { DebugInformation = 1, ProcessorObject = 3 };

// The first line with code at or after a line of a file.
struct LineCode {
    std::uint64_t line = 0;
    bool inActiveOverlay = false;
    // The start address of each instance of the line's code, in the table's order.
    std::vector<std::uint64_t> addresses;
};

class ProgramSymbolTables {
public:
    virtual ~ProgramSymbolTables() = default;

    // Symbols: kind (0 tag, 1 constant, 2 parameter, 3 variable, 4 member, 5 enumerator,
    // 6 function, 7 typedef, 8 invalid), name (empty when none) and type (invalid when none).
    virtual bool ValidSymbol(const handles::HiSymHandle& symbol) = 0;
    virtual int SymbolKind(const handles::HiSymHandle& symbol) = 0;
    virtual std::string SymbolName(const handles::HiSymHandle& symbol) = 0;
    virtual bool SymbolType(const handles::HiSymHandle& symbol, handles::HiTypeHandle& type) = 0;
    // The value of an enumerator as the table computes it.
    virtual std::uint32_t EnumeratorValue(const handles::HiSymHandle& symbol) = 0;
    // Where the table itself says the symbol lives, as the register table writes it ("$cp0.12.0",
    // "@ 0x…", a field's bit range); empty for tables that locate symbols only by evaluation.
    virtual std::string SymbolLocationText(const handles::HiSymHandle&) { return std::string(); }

    // Types, bound to the table kind they were read for.
    virtual bool ValidType(const handles::HiTypeHandle& type, TableKind kind) = 0;
    virtual int TypeKind(const handles::HiTypeHandle& type) = 0;
    virtual std::uint32_t TypeSize(const handles::HiTypeHandle& type) = 0;
    // The referenced type of a reference, the pointed-to type of a pointer, the element type of
    // an array; false when the type has none.
    virtual bool TargetType(const handles::HiTypeHandle& type, handles::HiTypeHandle& target) = 0;
    // 0 when the table knows no element count.
    virtual std::uint64_t ElementCount(const handles::HiTypeHandle& type) = 0;
    // The C declaration of the type, a typedef written by its name.
    virtual std::string TypeDeclaration(const handles::HiTypeHandle& type) = 0;
    virtual std::vector<handles::HiSymHandle> Members(const handles::HiTypeHandle& type) = 0;
    virtual std::vector<handles::HiSymHandle> BaseClasses(const handles::HiTypeHandle& type) = 0;
    virtual std::vector<handles::HiSymHandle> Enumerators(const handles::HiTypeHandle& type) = 0;
    // A number that names these tables' answers for as long as they stay the same, unique
    // among all tables; 0 when answers must not be kept.
    virtual std::uint64_t KeptAnswersGeneration() { return 0; }

    // The type of the processor object's own entry "{{processor_object}}" in its global scope;
    // false unless exactly one entry has that name.
    virtual bool ProcessorObjectType(handles::HiTypeHandle& type) = 0;

    // The symbols of the scope holding the address and of each scope enclosing it, innermost
    // first; false when no scope holds the address.
    virtual bool ScopesAt(std::uint64_t address,
                          std::vector<std::vector<handles::HiSymHandle>>& scopes) = 0;

    // The global scope's symbols followed by those of each file scope, in the table's order.
    virtual std::vector<handles::HiSymHandle> GlobalSymbols() = 0;

    // Source files, in the table's order, as the source-file listing describes them.
    virtual SourceFileEntryList SourceFiles() = 0;
    // The listing's entry of one file; false for a handle that names no file.
    virtual bool FileRecord(const handles::FileHandle& file, SourceFileEntry& record) = 0;
    // Negative for a handle that names no file.
    virtual std::int64_t FileLineCount(const handles::FileHandle& file) = 0;
    // False when no line at or after the given one has code.
    virtual bool FirstLineWithCode(const handles::FileHandle& file, std::uint64_t line,
                                   LineCode& code) = 0;
    // The file and line of the code at the address, searched in the mode of the debug
    // information's address-to-line search (0 at or before, 1 at or before within the function,
    // 2 exactly, 3 at or after); false without line information.
    virtual bool SourceAt(std::uint64_t address, int mode, handles::FileHandle& file,
                          std::uint64_t& line) = 0;
    // A file by the name the program knows it by; false when it knows none.
    virtual bool FindFile(const std::string& name, handles::FileHandle& file) = 0;
    // The macro's value and parameter texts at the file and line; false when it is not defined.
    virtual bool MacroValue(const handles::FileHandle& file, std::uint64_t line,
                            const std::string& name, std::string& value,
                            std::string& parameters) = 0;
};
