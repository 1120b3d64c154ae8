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
    static constexpr std::uint32_t kOwner = 1;

    // Types and symbols; each answers its handle. Kinds are those of the symbol tables.
    handles::HiTypeHandle AddType(int kind, std::uint32_t size, const std::string& declaration);
    // A pointer, reference or array of the target type.
    handles::HiTypeHandle AddDerivedType(int kind, const handles::HiTypeHandle& target,
                                         std::uint32_t size, std::uint64_t elements,
                                         const std::string& declaration);
    handles::HiSymHandle AddSymbol(int kind, const std::string& name,
                                   const handles::HiTypeHandle& type);
    void AddMember(const handles::HiTypeHandle& type, const handles::HiSymHandle& member);
    // The base is named by a symbol of the base class's type, as a base-class list holds it.
    void AddBase(const handles::HiTypeHandle& type, const handles::HiTypeHandle& baseClass);

    // A source file with line count; code lines with their addresses.
    handles::FileHandle AddFile(const std::string& directory, const std::string& name,
                                std::int64_t lineCount);
    void AddCode(const handles::FileHandle& file, std::uint64_t line,
                 const std::vector<std::uint64_t>& addresses);

    // How often the class members of each type were asked for.
    std::map<handles::HiTypeHandle, int> memberQuestions;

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
    bool ValidSymbol(const handles::HiSymHandle& symbol) override;
    int SymbolKind(const handles::HiSymHandle& symbol) override;
    std::string SymbolName(const handles::HiSymHandle& symbol) override;
    bool SymbolType(const handles::HiSymHandle& symbol, handles::HiTypeHandle& type) override;
    std::uint32_t EnumeratorValue(const handles::HiSymHandle& symbol) override;
    bool ValidType(const handles::HiTypeHandle& type, TableKind kind) override;
    int TypeKind(const handles::HiTypeHandle& type) override;
    std::uint32_t TypeSize(const handles::HiTypeHandle& type) override;
    bool TargetType(const handles::HiTypeHandle& type, handles::HiTypeHandle& target) override;
    std::uint64_t ElementCount(const handles::HiTypeHandle& type) override;
    std::string TypeDeclaration(const handles::HiTypeHandle& type) override;
    std::vector<handles::HiSymHandle> Members(const handles::HiTypeHandle& type) override;
    std::vector<handles::HiSymHandle> BaseClasses(const handles::HiTypeHandle& type) override;
    std::vector<handles::HiSymHandle> Enumerators(const handles::HiTypeHandle& type) override;
    bool ProcessorObjectType(handles::HiTypeHandle&) override { return false; }
    // The scopes of the code from start up to end, innermost first.
    void AddScopes(std::uint64_t start, std::uint64_t end,
                   const std::vector<std::vector<handles::HiSymHandle>>& scopes);
    bool ScopesAt(std::uint64_t address,
                  std::vector<std::vector<handles::HiSymHandle>>& scopes) override;
    std::vector<handles::HiSymHandle> GlobalSymbols() override;
    SourceFileEntryList SourceFiles() override;
    bool FileRecord(const handles::FileHandle& file, SourceFileEntry& record) override;
    std::int64_t FileLineCount(const handles::FileHandle& file) override;
    bool FirstLineWithCode(const handles::FileHandle& file, std::uint64_t line,
                           LineCode& code) override;
    bool SourceAt(std::uint64_t address, int mode, handles::FileHandle& file,
                  std::uint64_t& line) override;
    bool FindFile(const std::string& name, handles::FileHandle& file) override;
    bool MacroValue(const handles::FileHandle&, std::uint64_t, const std::string&, std::string&,
                    std::string&) override {
        return false;
    }

private:
    struct Type {
        int kind = 0;
        std::uint32_t size = 0;
        std::string declaration;
        bool hasTarget = false;
        handles::HiTypeHandle target;
        std::uint64_t elements = 0;
        std::vector<handles::HiSymHandle> members;
        std::vector<handles::HiSymHandle> bases;
    };
    struct Symbol {
        int kind = 0;
        std::string name;
        handles::HiTypeHandle type;
    };
    struct File {
        SourceFileEntry record;
        std::string recordedName;
        std::int64_t lineCount = 0;
        std::map<std::uint64_t, std::vector<std::uint64_t>> code;
    };

    // The handle of the next element, of any kind: one index space serves them all.
    template <class H>
    H Next() {
        return H(kOwner, next_++);
    }
    const Type* FindType(const handles::HiTypeHandle& type) const;

    struct CodeScopes {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::vector<std::vector<handles::HiSymHandle>> scopes;
    };

    std::uint64_t next_ = 1;
    std::vector<CodeScopes> codeScopes_;
    std::map<std::uint64_t, Type> types_;
    std::map<std::uint64_t, Symbol> symbols_;
    std::map<std::uint64_t, File> files_;
};

} // namespace operations_test
