#pragma once

// The program files of a thread's context as the script operations ask them: the container of
// the loaded program and its tables. The source files and lines come from the context's lookups,
// symbols, types and the scopes at an address from the program's debug information (and the
// target's I/O registers).

#include "debug/threads/program_file_context.h"
#include "debug/threads/program_symbol_tables.h"

class ProgramFileTables : public ProgramFileContainer, public ProgramSymbolTables {
public:
    explicit ProgramFileTables(ProgramFileContext& context) : context_(context) {}

    // ProgramFileContainer
    handles::OverlayAreaHandle OverlayAreaOf(const TargetAddress& address) override;
    handles::OverlayHandle LoadedOverlayIn(const handles::OverlayAreaHandle& area) override;
    std::string ProgramFileName() override { return context_.ProgramFileName(); }
    std::int64_t ProgramFileTime() override { return context_.programFileTime; }
    // The context's overlay view; choosing an overlay by hand leaves the overlay selection no
    // longer current, so that the next frame refresh selects the active overlays again.
    std::int32_t OverlayAreaCount() override { return context_.OverlayAreaCount(); }
    std::int32_t OverlayCount(std::int32_t area) override { return context_.OverlayCount(area); }
    std::int32_t CurrentOverlay(std::int32_t area) override {
        return context_.CurrentOverlay(area);
    }
    void SetCurrentOverlay(std::int32_t area, std::int32_t overlay) override;
    std::int32_t ActiveOverlayIndex(std::int32_t area) override {
        return context_.ActiveOverlayIndex(area);
    }
    std::string OverlayAreaString(std::int32_t area) override {
        return context_.OverlayAreaString(area);
    }
    std::string OverlayString(std::int32_t area, std::int32_t overlay) override {
        return context_.OverlayString(area, overlay);
    }
    std::pair<std::int32_t, std::int32_t> OverlayOfAddress(const TargetAddress& address) override;

    // ProgramSymbolTables. Symbols and types are asked of the table their handle belongs to:
    // the target's I/O register table for the I/O owner, the program's debug information
    // otherwise.
    // Validity, kind, name or declaration, and the type behind each.
    bool ValidSymbol(const handles::HiSymHandle& symbol) override;
    bool ValidType(const handles::HiTypeHandle& type, TableKind kind) override;
    // The kinds are the table's own; a bad symbol is of the invalid kind.
    int SymbolKind(const handles::HiSymHandle& symbol) override;
    int TypeKind(const handles::HiTypeHandle& type) override;
    std::string SymbolName(const handles::HiSymHandle& symbol) override;
    // The table's C declaration of the type, without a declarator.
    std::string TypeDeclaration(const handles::HiTypeHandle& type) override;
    bool SymbolType(const handles::HiSymHandle& symbol, handles::HiTypeHandle& type) override;
    bool TargetType(const handles::HiTypeHandle& type, handles::HiTypeHandle& target) override;
    // Sizes, counts and values: 0 where the table knows none.
    std::uint32_t TypeSize(const handles::HiTypeHandle& type) override;
    std::uint64_t ElementCount(const handles::HiTypeHandle& type) override;
    std::uint32_t EnumeratorValue(const handles::HiSymHandle& symbol) override;
    // The register table's location text of its symbols; empty for the debug information's.
    std::string SymbolLocationText(const handles::HiSymHandle& symbol) override;
    // The lists in the table's order, each walk bounded.
    std::vector<handles::HiSymHandle> Members(const handles::HiTypeHandle& type) override;
    std::vector<handles::HiSymHandle> BaseClasses(const handles::HiTypeHandle& type) override;
    std::vector<handles::HiSymHandle> Enumerators(const handles::HiTypeHandle& type) override;
    // The context's tables generation; none with overlays, whose selection changes answers.
    std::uint64_t KeptAnswersGeneration() override {
        return context_.UsesOverlays() ? 0 : context_.TablesGeneration();
    }
    // The type of the register table's processor object, when the table has one.
    bool ProcessorObjectType(handles::HiTypeHandle& type) override;
    // The symbols of the debug information's innermost scope at the address (where the target
    // sees it) and of each scope enclosing it up to its function's, which ends the walk: the
    // file and global scopes around a function hold no frame's symbols.
    bool ScopesAt(std::uint64_t address,
                  std::vector<std::vector<handles::HiSymHandle>>& scopes) override;
    // The debug information's global scope, then each file scope it encloses.
    std::vector<handles::HiSymHandle> GlobalSymbols() override;
    // The files of the program's file table, in its order.
    SourceFileEntryList SourceFiles() override;
    bool FileRecord(const handles::FileHandle& file, SourceFileEntry& record) override;
    std::int64_t FileLineCount(const handles::FileHandle& file) override;
    // The context's line with code at or after the line (mode 3), with the start of each of its
    // instances moved to where the target sees it.
    bool FirstLineWithCode(const handles::FileHandle& file, std::uint64_t line,
                           LineCode& code) override;
    // The context's source line at the address in the mode.
    bool SourceAt(std::uint64_t address, int mode, handles::FileHandle& file,
                  std::uint64_t& line) override;
    bool FindFile(const std::string& name, handles::FileHandle& file) override;
    // The high-level table's macro store at the file and line.
    bool MacroValue(const handles::FileHandle& file, std::uint64_t line, const std::string& name,
                    std::string& value, std::string& parameters) override;

private:
    static constexpr int kInvalidSymbolKind = 8;
    // The table that answers for a handle of the owner; null when there is none.
    symbols::CHiSymbolTable* TableOfOwner(std::uint32_t owner) const;
    // The table's answer for a handle it holds, under the symbol-access lock; none when there is
    // no table or the table calls the handle bad.
    template <class H, class Answer, class Ask>
    Answer AskTableOf(const H& h, Answer none, Ask ask);
    ProgramFileContext& context_;
};
