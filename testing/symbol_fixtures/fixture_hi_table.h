#pragma once

// A high-level table for the tests, filled from the text table that dwarf_to_table.py writes
// from a fixture program's DWARF at build time: functions, variables, parameters, structure
// members, enumerators and tags with their scopes (file, function and block scopes with their
// address ranges), the types they have, and the line rows. It answers what the symbol lookups
// ask of a table built from debug information; everything else answers as the empty table does.
// Every handle it makes carries the owner number of the file it belongs to in that file's
// multiplexer, so the multiplexer routes questions about them back to it. Addresses are the
// file's own.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "symbols/default_hi_symbol_table.h"
#include "symbols/file_table.h"

namespace symbols_fixture {

class FixtureHiTable : public symbols::CDefaultHiSymbolTable {
public:
    using Base = symbols::CDefaultHiSymbolTable;

    struct SymRecord {
        std::string name;
        SymbolKind kind = sk_invalid;
        // -1: the global scope.
        int scope = -1;
        int type = -1;
        bool has_address = false;
        std::uint64_t address = 0;
        bool external = false;
        int file = -1;
        int line = 0;
        // An enumerator's value, a member's offset.
        std::int64_t value = 0;
        // The structure of a member, the enumeration of an enumerator, the function of a
        // parameter.
        int parent = -1;
        ObjFileExprPtr location;
    };
    struct ScopeRecord {
        ScopeKind kind = sc_unknown;
        int outer = -1;
        int file = -1;
        int symbol = -1;
        int start_line = 0;
        int end_line = 0;
        AddressPairs ranges;
        int type = -1;
        int depth = 0;
    };
    struct TypeRecord {
        BasicType kind = bt_invalid;
        int size = 0;
        int target = -1;
        int members = -1;
        int count = 0;
        bool is_union = false;
        std::string name;
    };
    // One line row with the end of its code: the next row's address in its sequence.
    struct Row {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        int file = -1;
        int line = 0;
    };

    // Reads the text table at `path`; throws std::runtime_error when it cannot. The owner is
    // the file's number in its multiplexer, asked when first needed; a table of a file that no
    // multiplexer holds takes `owner`.
    FixtureHiTable(CObjFile* file, const std::string& path, std::uint32_t owner = 1);

    std::uint32_t Owner();
    const std::vector<SymRecord>& Symbols() const { return syms_; }
    const std::vector<Row>& Rows() const { return rows_; }
    const std::vector<std::string>& Files() const { return files_; }

    using Base::AddressRangesImpl;
    using Base::EnclosingScope;
    using Base::FileIndex;
    using Base::FileName;
    using Base::FileScope;
    using Base::IsABadHandle;
    using Base::Kind;
    using Base::LabelsImpl;
    using Base::Location;
    using Base::LookUp;
    using Base::ReturnTypeHandle;
    using Base::ScopeHandle;
    using Base::Size;
    using Base::SizeExpressionImpl;
    using Base::SourceInfo;
    using Base::Type;
    using Base::TypeHandle;

    std::int32_t Elements() override { return static_cast<std::int32_t>(syms_.size()); }
    SymH first_symbol() override;
    SymH iterate(SymH& cursor) override;
    const char* ObjfileSimpleName() override { return simple_name_.c_str(); }
    const char* Name(const SymH& symbol) override;
    const char* MangledName(const SymH& symbol) override { return Name(symbol); }
    int NameListSize() override { return static_cast<int>(names_.size()); }
    std::vector<const char*> AllNames() override;
    bool IsABadHandle(const SymH& symbol) override;
    bool IsABadHandle(const ListH& list) override;
    bool IsABadHandle(const TypeH& type) override;
    bool IsABadHandle(const ScopeH& scope) override;
    bool IsABadHandle(const SrcH& source) override;
    SymbolKind Kind(const SymH& symbol) override;
    BasicType Type(const SymH& symbol) override;
    TypeH TypeHandle(const SymH& symbol) override;
    int Size(const SymH& symbol) override;
    ObjFileExprPtr Location(const SymH& symbol, bool* needs_list, bool list_flag) override;
    ObjFileExprPtr LocationImpl(const SymH& symbol, std::uint64_t address) override;
    ScopeH ScopeHandle(const SymH& symbol) override;
    SymDeque Parameters(const SymH& function) override;
    TypeH ReturnTypeHandle(const SymH& symbol) override;
    ObjFileExprPtr Value(const SymH& symbol) override;
    std::pair<FileH, int> DeclarationCoordinates(const SymH& symbol) override;

    BasicType Type(const TypeH& type) override;
    int Size(const TypeH& type) override;
    ScopeH ScopeHandle(const TypeH& type) override;
    const char* TagName(const TypeH& type) override;
    SymDeque EnumMembers(const TypeH& type) override;
    SymH EnumElement(const TypeH& type, std::uint64_t value) override;
    TypeH PointedToHandle(const TypeH& type) override;
    int ElementCount(const TypeH& type) override;
    TypeH ElementHandle(const TypeH& type) override;
    bool IsUnion(const TypeH& type) override;
    ListH SUCMembersHandle(const TypeH& type) override;
    std::vector<const char*> AllTypes() override;
    TypeH ReturnTypeHandle(const TypeH& type) override;
    std::vector<TypeH> ParameterTypes(const TypeH& type) override;

    SymH NextSymHandle(ListH& list) override;
    int Count(const ListH& list) override;

    ScopeKind Kind(const ScopeH& scope) override;
    ScopeH EnclosingScope(const ScopeH& scope, bool flag) override;
    // Where the symbol's entry sits in the debug information: its scope, or for a symbol of the
    // global scope the unit (file scope) of its file that defines it.
    ScopeH EnclosingScope(const SymH& symbol) override;
    int EnclosedScopes(const ScopeH& scope, std::vector<ScopeH>& out) override;
    ListH ScopeSymsHandle(const ScopeH& scope) override;
    TypeH TypeHandle(const ScopeH& scope) override;
    SymH SymHandle(const ScopeH& scope) override;
    int StartLine(const ScopeH& scope) override;
    int EndLine(const ScopeH& scope) override;
    FileH FileIndex(const ScopeH& scope) override;
    const char* FileName(const ScopeH& scope) override;
    ScopeH FileScope(const ScopeH& scope) override { return CHiSymbolTable::FileScope(scope); }
    ScopeH FuncScope(const ScopeH& scope) override { return CHiSymbolTable::FuncScope(scope); }
    int LookUp(const ScopeH& scope, const char* name, std::vector<SymH>& out,
               int address_space) override;
    int LookUp(const ScopeH& scope, const ScopeH& outer, const char* name, std::vector<SymH>& out,
               int address_space) override;
    SymDeque AllStaticGlobalVariables() override;
    ScopeH FileScope(const char* file_name) override;
    ScopeH FileScope(const FileH& file) override;
    int HasLines(int) override { return 2; }
    bool InitLines() override { return true; }

    FileH FileIndex(const SrcH& source) override;
    const char* FileName(const SrcH& source) override;
    int LineNo(const SrcH& source) override;
    ScopeH SourceScope(const SrcH& source) override;
    bool IsInActiveOverlay(const SrcH& source) override { return !IsABadHandle(source); }
    SrcH SourceInfo(const FileH& file, int line, int mode, bool flag) override;
    SrcH SourceInfo(const char* file_name, int line, int mode, bool flag) override;

    bool InitLabelMap() override { return true; }
    bool IsAValidLabelSymbol(const SymH& symbol) override;
    SymH FirstLabel() override;
    SymH NextLabel(const SymH& label) override;

    ObjFileExprPtr SizeExpressionImpl(const TypeH& type, std::uint64_t address) override;
    std::uint64_t StartAddrImpl(const ScopeH& scope) override;
    std::uint64_t EndAddrImpl(const ScopeH& scope) override;
    AddressPairs AddressRangesImpl(const ScopeH& scope) override;
    std::uint64_t LineStartAddrImpl(const SrcH& source) override;
    std::uint64_t LineEndAddrImpl(const SrcH& source) override;
    std::uint64_t LabelAddrImpl(const SymH& symbol) override;
    ScopeH ScopeHandleImpl(std::uint64_t address) override;
    // The row whose code holds the address; under mode 3, when none does, the first row at or
    // above it.
    SrcH SourceInfoImpl(std::uint64_t address, int mode, std::uint64_t second) override;
    // Kind 2 the labels at the address, 1 the nearest at or below it, 3 the nearest at or above.
    int LabelsImpl(std::uint64_t address, int kind, SymDeque& out, int address_space) override;
    int LabelsImpl(std::uint64_t from, std::uint64_t to, LabelEntries& out,
                   int address_space) override;

    // Symbol lists: the scope's id plus one above bit 32 (0 for the global scope), the cursor
    // from bit 3 up and the list kind in the low three bits (4 for the global scope's list).
    static constexpr std::uint64_t kScopeListKind = 1;
    static constexpr std::uint64_t kGlobalListKind = 4;

private:
    void Load(const std::string& path);
    void Index();
    const SymRecord* SymOf(const SymH& symbol);
    const ScopeRecord* ScopeOf(const ScopeH& scope);
    const TypeRecord* TypeOf(const TypeH& type);
    const Row* RowOf(const SrcH& source);
    SymH SymAt(int id) { return SymH(Owner(), static_cast<std::uint64_t>(id)); }
    ScopeH ScopeAt(int id);
    TypeH TypeAt(int id);
    int ScopeId(const ScopeH& scope);
    // The handle and the path of a file of the table; the null handle and "" for -1.
    FileH FileAt(int file);
    const char* FileText(int file) const;
    std::vector<int> ListMembers(const ListH& list);
    // The symbols of the kind whose parent is that id, in table order.
    SymDeque Children(SymbolKind kind, std::uint64_t parent);
    // Appends the symbols of the name declared in the scope (-1 the global scope).
    int Match(int scope, const char* name, std::vector<SymH>& out);
    // The scopes from `scope` outward to `stop` (included) or the global scope, bounded.
    int Search(int scope, int stop, const char* name, std::vector<SymH>& out);
    bool FileMatches(int file, const char* name) const;
    SrcH RowOfLine(int file, int line, int mode);

    std::uint32_t owner_ = 0;
    std::uint32_t fallback_owner_;
    int address_bytes_ = 4;
    std::string simple_name_;
    std::vector<std::string> files_;
    std::vector<ScopeRecord> scopes_;
    std::vector<TypeRecord> types_;
    std::vector<SymRecord> syms_;
    std::vector<Row> rows_;
    // The distinct names, and the symbols of each name.
    std::vector<std::string> names_;
    std::multimap<std::string, int> by_name_;
    // The symbols with an address, by address.
    std::multimap<std::uint64_t, int> labels_;
    std::vector<int> label_order_;
};

// The source files of a fixture table, in the table's order: each file handle is the one the
// table gives its rows and scopes, with the owner number of the table's file.
class FixtureFileTable : public symbols::CFileTable {
public:
    FixtureFileTable(CObjFile* file, FixtureHiTable& table);

    std::int32_t Elements() override;
    bool IsABadHandle(const H& file) override;
    const char* operator[](const H& file) override;
    H Index(const char* name) override;
    CFileTable* AbbreviatedTable() override { return this; }
    H HandleAt(int index) override;
    H ExternalFileHandle(const H& internal) override { return Own(internal); }
    H InternalFileHandle(const H& external) override { return Own(external); }
    symbols::CHiSymbolTable* HighLevelTable() override { return &table_; }

private:
    H Own(const H& file);

    FixtureHiTable& table_;
};

} // namespace symbols_fixture
