#pragma once

// The debug information of all member files of a multiplexer as one high-level table. It keeps
// nothing of its own: a question about a handle goes to the table of the member whose owner id
// the handle carries (an id that no member carries reaches the empty table), questions about
// the whole table ask the members in the multiplexer's order and combine their answers, and a
// question about an address goes to the member that holds it, asked in its own addresses, with
// the addresses of the answer moved back. Types made at run time live in the extended file's
// table. Every question that reaches a member runs in an operation of the multiplexer named
// after it.

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "symbols/default_hi_symbol_table.h"
#include "symbols/hi_tables_of_mux.h"

class CObjFile;
class CObjFileMux;

namespace symbols {

class CHiSymbolTableMux : public CHiSymbolTable {
public:
    CHiSymbolTableMux(CObjFileMux& mux, HiTablesOfMux tables);

    // The table of the member registered under the owner id as the multiplexer serves it; the
    // empty table for an id that no member carries and for a member without a table.
    CHiSymbolTable* MemberTableOf(std::uint32_t owner);
    // The table the multiplexer serves for a member; null when it has none.
    CHiSymbolTable* HiTableOfFile(CObjFile* file);
    // A member's own table, whether served or not; null when it has none.
    CHiSymbolTable* OwnTableOf(CObjFile* file);
    CHiSymbolTable* ExtendedHiSymbolTable();
    CHiSymbolTable* EmptyTable() { return &empty_; }
    // A member's location or value expression in the multiplexer's addresses: a copy whose
    // single address operation is moved by the offset; any other expression is rewound and
    // answered as it is.
    ObjFileExprPtr RelocateExpression(const ObjFileExprPtr& expression, std::uint64_t offset);

    using CHiSymbolTable::BitScale;
    using CHiSymbolTable::BitSize;
    using CHiSymbolTable::FileScope;
    using CHiSymbolTable::LabelsImpl;
    using CHiSymbolTable::Location;
    using CHiSymbolTable::LocationImpl;
    using CHiSymbolTable::Size;
    using CHiSymbolTable::SizeExpression;
    using CHiSymbolTable::SourceInfo;

    std::int32_t Elements() override;
    SymH first_symbol() override;
    SymH iterate(SymH& cursor) override;

    std::ostream& Print(std::ostream& out, const SymH& symbol, std::uint64_t address,
                        std::uint64_t fallback) override;
    const char* ObjfileSimpleName() override;
    const char* ObjfileName(const SymH& symbol) override;
    const char* Name(const SymH& symbol) override;
    const char* MangledName(const SymH& symbol) override;
    int NameListSize() override;
    std::vector<const char*> AllNames() override;
    bool IsABadHandle(const SymH& symbol) override;
    bool IsABadHandle(const ListH& list) override;
    bool IsABadHandle(const TypeH& type) override;
    bool IsABadHandle(const ScopeH& scope) override;
    bool IsABadHandle(const SrcH& source) override;
    int AddressSpace(const SymH& symbol) override;
    SymbolKind Kind(const SymH& symbol) override;
    BasicType Type(const SymH& symbol) override;
    TypeH TypeHandle(const SymH& symbol) override;
    int Size(const SymH& symbol) override;
    ObjFileExprPtr Location(const SymH& symbol, bool* needs_list, bool list_flag) override;
    ScopeH ScopeHandle(const SymH& symbol) override;
    OvlH Overlay(const SymH& symbol) override;
    bool IsNamespace(const SymH& symbol) override;
    bool IsInlined(const SymH& symbol) override;
    ListH NamespaceSymsHandle(const SymH& symbol) override;
    SymDeque Parameters(const SymH& function) override;
    TypeH ReturnTypeHandle(const SymH& symbol) override;
    ObjFileExprPtr Value(const SymH& symbol) override;
    std::pair<FileH, int> DeclarationCoordinates(const SymH& symbol) override;

    BasicType Type(const TypeH& type) override;
    int Size(const TypeH& type) override;
    int Size(int kind) override;
    int BitSize(int kind) override;
    int BitScale(int kind) override;
    int Size(std::uint32_t owner, int kind) override;
    int BitSize(std::uint32_t owner, int kind) override;
    int BitScale(std::uint32_t owner, int kind) override;
    void SetSize(int kind, int byte_size, int bit_size, int scale) override;
    int Modifiers(const TypeH& type) override;
    bool HasDSPTypes() override;
    bool IsDSPType(const TypeH& type) override;
    int BitSize(const TypeH& type) override;
    int BitScale(const TypeH& type) override;
    bool EquivalentFromAnalysedDebugInfo(const TypeH& first, const TypeH& second) override;
    ScopeH ScopeHandle(const TypeH& type) override;
    const char* TagName(const TypeH& type) override;
    const char* QualifiedTagName(const TypeH& type) override;
    const char* TypedefName(const TypeH& type) override;
    TypeH TypedefUnderQualifiers(const TypeH& type, bool element) override;
    bool IsVirtualMember(const SymH& symbol) override;
    SymDeque EnumMembers(const TypeH& type) override;
    SymH EnumElement(const TypeH& type, std::uint64_t value) override;
    TypeH ReferencedHandle(const TypeH& type) override;
    TypeH PointedToHandle(const TypeH& type) override;
    int AddressSpacePtrRef(const TypeH& type) override;
    TypeH ClassFromHandle(const TypeH& type) override;
    TypeH PointedMembHandle(const TypeH& type) override;
    int ElementCount(const TypeH& type) override;
    TypeH ElementHandle(const TypeH& type) override;
    bool IsUnion(const TypeH& type) override;
    ListH SUCMembersHandle(const TypeH& type) override;
    ListH SUCBaseMembersHandle(const TypeH& type) override;
    std::vector<const char*> AllTypes() override;
    TypeH ReturnTypeHandle(const TypeH& type) override;
    std::vector<TypeH> ParameterTypes(const TypeH& type) override;

    SymH NextSymHandle(ListH& list) override;
    int Count(const ListH& list) override;

    TypeH MakeBasicTypeHandle(int kind, int byte_size, int bit_size, int scale) override;
    // The null type for a bad type; otherwise a type of the extended file.
    TypeH MakePtrHandleFrom(const TypeH& type, int address_space) override;
    TypeH MakeRefHandleFrom(const TypeH& type, int address_space) override;
    void DiscardExtendedTypes() override;
    // The extended table takes the members' sizes of the basic kinds.
    void MergeBasicTypeSizes() override;

    ScopeKind Kind(const ScopeH& scope) override;
    bool IsNamespace(const ScopeH& scope) override;
    ScopeH EnclosingScope(const ScopeH& scope, bool flag) override;
    ScopeH EnclosingScope(const SymH& symbol) override;
    int EnclosedScopes(const ScopeH& scope, std::vector<ScopeH>& out) override;
    ListH ScopeSymsHandle(const ScopeH& scope) override;
    TypeH TypeHandle(const ScopeH& scope) override;
    SymH SymHandle(const ScopeH& scope) override;
    int StartLine(const ScopeH& scope) override;
    int EndLine(const ScopeH& scope) override;
    FileH FileIndex(const ScopeH& scope) override;
    const char* FileName(const ScopeH& scope) override;
    ScopeH FileScope(const ScopeH& scope) override;
    ScopeH FuncScope(const ScopeH& scope) override;
    OvlH Overlay(const ScopeH& scope) override;
    int LookUpAllScopes(const char* name, std::vector<SymH>& out, int address_space) override;
    int LookUp(const ScopeH& scope, const char* name, std::vector<SymH>& out,
               int address_space) override;
    int LookUp(const ScopeH& scope, const ScopeH& outer, const char* name, std::vector<SymH>& out,
               int address_space) override;
    SymDeque AllStaticGlobalVariables() override;
    ScopeH FileScope(const char* file_name) override;
    ScopeH FileScope(const FileH& file) override;
    int FileLineCount(const char* file_name) override;
    int FileLineCount(const FileH& file) override;
    std::vector<OvlH> Overlays(const FileH& file) override;
    int HasLines(int which) override;
    bool InitLines() override;

    FileH FileIndex(const SrcH& source) override;
    const char* FileName(const SrcH& source) override;
    int LineNo(const SrcH& source) override;
    ScopeH SourceScope(const SrcH& source) override;
    OvlH Overlay(const SrcH& source) override;
    bool IsInActiveOverlay(const SrcH& source) override;
    bool IsOneOfMany(const SrcH& source) override;
    int ObjectInstances(const SrcH& source, std::vector<SrcH>& out) override;
    int LineBreakAddresses(const SrcH& source, std::vector<std::uint64_t>& out,
                           AddressPairs* code = nullptr) override;
    bool LineHasStatements(const SrcH& source) override;
    SrcH SourceInfo(const FileH& file, int line, int mode, bool flag) override;
    SrcH SourceInfo(const char* file_name, int line, int mode, bool flag) override;
    const char* CompileDirectory(const char* file_name) override;
    const char* CompileDirectory(const FileH& file) override;
    int IncludeDirectories(const char* file_name, std::vector<const char*>& out) override;
    int IncludeDirectories(const FileH& file, std::vector<const char*>& out) override;

    bool MacroValue(const FileH& file, const char* name, int line, const char*& value,
                    const char** parameters = nullptr) override;
    bool InitMacroNameList() override;
    int MacroNameListSize() override;
    std::vector<const char*> AllMacroNames() override;
    bool InitLabelMap() override;
    bool IsAValidLabelSymbol(const SymH& symbol) override;
    SymH FirstLabel() override;
    SymH NextLabel(const SymH& label) override;
    ListH OverlayedSymbols(const OvlH& overlay) override;

    ObjFileExprPtr SizeExpressionImpl(const SymH& symbol, std::uint64_t address) override;
    ObjFileExprPtr ElementCountExpressionImpl(const TypeH& type, std::uint64_t address) override;
    ObjFileExprPtr SizeExpressionImpl(const TypeH& type, std::uint64_t address) override;
    std::uint64_t StartAddrImpl(const ScopeH& scope) override;
    std::uint64_t EndAddrImpl(const ScopeH& scope) override;
    AddressPairs AddressRangesImpl(const ScopeH& scope) override;
    std::uint64_t LineStartAddrImpl(const SrcH& source) override;
    std::uint64_t LineEndAddrImpl(const SrcH& source) override;
    std::uint64_t LabelAddrImpl(const SymH& symbol) override;
    ObjFileExprPtr LocationImpl(const SymH& symbol, std::uint64_t address) override;
    ObjFileExprPtr LocationImpl(int register_number, std::uint64_t address) override;
    std::vector<int> RegistersWithLocationsImpl(std::uint64_t address, bool& found) override;
    ObjFileExprPtr CallFrameAddressImpl(std::uint64_t address) override;
    ObjFileExprPtr ReturnAddressLocationImpl(std::uint64_t address) override;
    ObjFileExprPtr FrameBaseImpl(std::uint64_t address) override;
    ScopeH ScopeHandleImpl(std::uint64_t address) override;
    SrcH SourceInfoImpl(std::uint64_t address, int mode, std::uint64_t second) override;
    int AddressKindImpl(std::uint64_t address) override;
    int LabelsImpl(std::uint64_t address, int kind, SymDeque& out, int address_space) override;
    int LabelsImpl(std::uint64_t from, std::uint64_t to, LabelEntries& out,
                   int address_space) override;

    bool is_extended_ptr_handle(const TypeH& type) override;
    int address_space_ptrref(const TypeH& type) override;
    BasicType type_flags_from_ext_handle(const TypeH& type) override;
    int byte_size_from_ext_handle(const TypeH& type) override;
    int bit_size_from_ext_handle(const TypeH& type) override;
    int scale_from_ext_handle(const TypeH& type) override;
    bool is_ext_handle_dsp_type(const TypeH& type) override;
    TypeH ext_derived_from(const TypeH& type, bool reference) override;

    int AllElements() override;
    int RawElements() override;
    std::vector<std::shared_ptr<address_hole>> AddressHoleList() override;
    bool ShowsSize(const SymH&) override { return false; }
    SymH SymHandleFromIndex(std::uint64_t index) override;
    ScopeH ScopeHandleFromIndex(std::uint64_t index, bool flag) override;
    void SetPrintSymbolFull(bool on) override;
    void SetPrintScopeSource(bool on) override;

    // The kind of a symbol list, which its index's low three bits hold; kGlobalListKind marks
    // the list of a member's global scope, which goes on into the members after it.
    static int ListKind(const ListH& list) { return static_cast<int>(list.Index() & 7); }
    static constexpr int kGlobalListKind = 4;

private:
    // One step of the table-wide walk; `hand_on` lets a member that has run out hand on to the
    // next member's first symbol.
    SymH Step(SymH& cursor, bool hand_on);
    // A member's address in the multiplexer's addresses, and as a TargetAddress.
    std::uint64_t Placed(std::uint64_t value, std::uint64_t offset);
    TargetAddress PlacedAddress(std::uint64_t value);
    std::uint64_t OffsetOfOwner(std::uint32_t owner);
    CHiSymbolTable* MainTable();
    // The member holding a multiplexer address and its offset; the empty table and all ones
    // when none holds it, null for a member without a table.
    CHiSymbolTable* TableAtAddress(std::uint64_t address, std::uint64_t& offset);
    CHiSymbolTable* TableOfFileHandle(const FileH& file, FileH& internal);
    // Calls `each` with the served table of every member in order that has one.
    void ForEachMember(const std::function<void(CObjFile*, CHiSymbolTable&)>& each);
    int SumOverMembers(int (CHiSymbolTable::*operation)(), const char* name);

    CObjFileMux& mux_;
    HiTablesOfMux tables_;
    CDefaultHiSymbolTable empty_;
};

} // namespace symbols
