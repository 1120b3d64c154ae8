#pragma once

// Program files with symbol tables for the tests: a small model of types, symbols, source files
// and their line tables that the tests build up, kept as state and answered from it. The model is
// also the thread's view of its program files, so a thread of the tests can carry it.

#include "debug/threads/program_file_context.h"
#include "debug/threads/program_symbol_tables.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace operations_test {

class model_program_symbols : public ProgramFileContainer,
                              public ProgramSymbolTables,
                              public ProgramFileContext {
public:
    static constexpr std::int32_t kOwner = 1;

    // Types and symbols; each answers its handle. Kinds are those of the symbol tables.
    ProgramTableHandle AddType(int kind, std::uint32_t size, const std::string& declaration);
    // A pointer, reference or array of the target type.
    ProgramTableHandle AddDerivedType(int kind, const ProgramTableHandle& target,
                                      std::uint32_t size, std::uint64_t elements,
                                      const std::string& declaration);
    ProgramTableHandle AddSymbol(int kind, const std::string& name, const ProgramTableHandle& type);
    void AddMember(const ProgramTableHandle& type, const ProgramTableHandle& member);
    // The base is named by a symbol of the base class's type, as a base-class list holds it.
    void AddBase(const ProgramTableHandle& type, const ProgramTableHandle& baseClass);

    // A source file with line count; code lines with their addresses.
    ProgramTableHandle AddFile(const std::string& directory, const std::string& name,
                               std::int64_t lineCount);
    void AddCode(const ProgramTableHandle& file, std::uint64_t line,
                 const std::vector<std::uint64_t>& addresses);

    // How often the class members of each type were asked for.
    std::map<ProgramTableHandle, int> memberQuestions;

    // ProgramFileContainer
    handles::OverlayAreaHandle OverlayAreaOf(const TargetAddress&) override {
        return handles::NullOverlayAreaHandle();
    }
    handles::OverlayHandle LoadedOverlayIn(const handles::OverlayAreaHandle&) override {
        return handles::NullOverlayHandle();
    }

    // ProgramFileContext
    ProgramFileContainer* programFile() override { return this; }
    bool UsesOverlays() override { return false; }
    void ClearSyncAddresses() override {}
    void ShareFrom(ProgramFileContext&, std::uint32_t) override {}

    // ProgramSymbolTables
    bool ValidSymbol(const ProgramTableHandle& symbol) override;
    int SymbolKind(const ProgramTableHandle& symbol) override;
    std::string SymbolName(const ProgramTableHandle& symbol) override;
    bool SymbolType(const ProgramTableHandle& symbol, ProgramTableHandle& type) override;
    std::uint32_t EnumeratorValue(const ProgramTableHandle& symbol) override;
    bool ValidType(const ProgramTableHandle& type, TableKind kind) override;
    int TypeKind(const ProgramTableHandle& type) override;
    std::uint32_t TypeSize(const ProgramTableHandle& type) override;
    bool TargetType(const ProgramTableHandle& type, ProgramTableHandle& target) override;
    std::uint64_t ElementCount(const ProgramTableHandle& type) override;
    std::string TypeDeclaration(const ProgramTableHandle& type) override;
    std::vector<ProgramTableHandle> Members(const ProgramTableHandle& type) override;
    std::vector<ProgramTableHandle> BaseClasses(const ProgramTableHandle& type) override;
    std::vector<ProgramTableHandle> Enumerators(const ProgramTableHandle& type) override;
    bool ProcessorObjectType(ProgramTableHandle&) override { return false; }
    // The scopes of the code from start up to end, innermost first.
    void AddScopes(std::uint64_t start, std::uint64_t end,
                   const std::vector<std::vector<ProgramTableHandle>>& scopes);
    bool ScopesAt(std::uint64_t address,
                  std::vector<std::vector<ProgramTableHandle>>& scopes) override;
    std::vector<ProgramTableHandle> GlobalSymbols() override;
    std::vector<SourceFileRecord> SourceFiles() override;
    bool FileRecord(const ProgramTableHandle& file, SourceFileRecord& record) override;
    std::int64_t FileLineCount(const ProgramTableHandle& file) override;
    bool FirstLineWithCode(const ProgramTableHandle& file, std::uint64_t line,
                           LineCode& code) override;
    bool SourceAt(std::uint64_t address, ProgramTableHandle& file, std::uint64_t& line) override;
    bool FindFile(const std::string& name, ProgramTableHandle& file) override;
    bool MacroValue(const ProgramTableHandle&, std::uint64_t, const std::string&, std::string&,
                    std::string&) override {
        return false;
    }

private:
    struct Type {
        int kind = 0;
        std::uint32_t size = 0;
        std::string declaration;
        bool hasTarget = false;
        ProgramTableHandle target;
        std::uint64_t elements = 0;
        std::vector<ProgramTableHandle> members;
        std::vector<ProgramTableHandle> bases;
    };
    struct Symbol {
        int kind = 0;
        std::string name;
        ProgramTableHandle type;
    };
    struct File {
        SourceFileRecord record;
        std::int64_t lineCount = 0;
        std::map<std::uint64_t, std::vector<std::uint64_t>> code;
    };

    ProgramTableHandle Next();
    const Type* FindType(const ProgramTableHandle& type) const;

    struct CodeScopes {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::vector<std::vector<ProgramTableHandle>> scopes;
    };

    std::uint64_t next_ = 1;
    std::vector<CodeScopes> codeScopes_;
    std::map<std::uint64_t, Type> types_;
    std::map<std::uint64_t, Symbol> symbols_;
    std::map<std::uint64_t, File> files_;
};

} // namespace operations_test
