#pragma once

// The program files of a thread's context as the script operations ask them: the container of
// the loaded program and its tables. The source files and lines come from the context's lookups;
// what no lookup of the context answers yet (types, symbols by handle, scopes, the name lists)
// answers that there is none.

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

    // ProgramSymbolTables
    bool ValidSymbol(const handles::HiSymHandle&) override { return false; }
    int SymbolKind(const handles::HiSymHandle&) override { return kInvalidSymbolKind; }
    std::string SymbolName(const handles::HiSymHandle&) override { return std::string(); }
    bool SymbolType(const handles::HiSymHandle&, handles::HiTypeHandle&) override { return false; }
    std::uint32_t EnumeratorValue(const handles::HiSymHandle&) override { return 0; }
    bool ValidType(const handles::HiTypeHandle&, TableKind) override { return false; }
    int TypeKind(const handles::HiTypeHandle&) override { return 0; }
    std::uint32_t TypeSize(const handles::HiTypeHandle&) override { return 0; }
    bool TargetType(const handles::HiTypeHandle&, handles::HiTypeHandle&) override { return false; }
    std::uint64_t ElementCount(const handles::HiTypeHandle&) override { return 0; }
    std::string TypeDeclaration(const handles::HiTypeHandle&) override { return std::string(); }
    std::vector<handles::HiSymHandle> Members(const handles::HiTypeHandle&) override { return {}; }
    std::vector<handles::HiSymHandle> BaseClasses(const handles::HiTypeHandle&) override {
        return {};
    }
    std::vector<handles::HiSymHandle> Enumerators(const handles::HiTypeHandle&) override {
        return {};
    }
    bool ProcessorObjectType(handles::HiTypeHandle&) override { return false; }
    bool ScopesAt(std::uint64_t, std::vector<std::vector<handles::HiSymHandle>>&) override {
        return false;
    }
    std::vector<handles::HiSymHandle> GlobalSymbols() override { return {}; }
    // The files of the program's file table, in its order.
    std::vector<SourceFileRecord> SourceFiles() override;
    bool FileRecord(const handles::FileHandle& file, SourceFileRecord& record) override;
    std::int64_t FileLineCount(const handles::FileHandle& file) override;
    bool FirstLineWithCode(const handles::FileHandle&, std::uint64_t, LineCode&) override {
        return false;
    }
    // The context's source line at the address.
    bool SourceAt(std::uint64_t address, handles::FileHandle& file, std::uint64_t& line) override;
    bool FindFile(const std::string& name, handles::FileHandle& file) override;
    // The high-level table's macro store at the file and line.
    bool MacroValue(const handles::FileHandle& file, std::uint64_t line, const std::string& name,
                    std::string& value, std::string& parameters) override;

private:
    static constexpr int kInvalidSymbolKind = 8;
    ProgramFileContext& context_;
};
