#pragma once

// The table of everything a program's debug information describes: symbols, types, scopes,
// source lines and files, macros, labels and overlays. Every debug-information table derives
// from it; it fixes the operations, gives the answers of the optional ones, keeps the sizes of
// the basic types and wraps the address operations in TargetAddress values.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/numbers/address_range.h"
#include "foundation/numbers/target_address.h"
#include "objfile/handles.h"
#include "objfile/hi_symbol_table_types.h"
#include "objfile/obj_file_expr.h"
#include "objfile/table_base.h"

namespace symbols {

// The built-in sizes of a basic kind given as a number, as the tables keep them.
inline std::int32_t BaseTypeByteSize(int kind, int address_kind) {
    return CHiSymbolTableTypes::BaseTypeByteSize(static_cast<CHiSymbolTableTypes::BasicType>(kind),
                                                 address_kind);
}
inline std::int32_t FixedPointBitSize(int kind) {
    return CHiSymbolTableTypes::FixedPointBitSize(
        static_cast<CHiSymbolTableTypes::BasicType>(kind));
}
inline std::int32_t FixedPointFractionBits(int kind) {
    return CHiSymbolTableTypes::FixedPointFractionBits(
        static_cast<CHiSymbolTableTypes::BasicType>(kind));
}

// One row of the basic-type table: sizes in bytes and bits and the fraction bits of a
// fixed-point kind; 0x80000000 where a kind has none.
struct BasicTypeSize {
    std::int32_t kind = 0;
    std::int32_t byte_size = 0;
    std::int32_t bit_size = 0;
    std::int32_t scale = 0;
};
using BasicTypeSizes = std::vector<BasicTypeSize>;

// The default sizes of every basic kind for an address-size kind.
BasicTypeSizes DefaultBasicTypeSizes(int address_kind);

class CHiSymbolTable : public TCTable<handles::HiSymHandle, false>, public CHiSymbolTableTypes {
public:
    using SymH = handles::HiSymHandle;
    using ListH = handles::HiSymListHandle;
    using TypeH = handles::HiTypeHandle;
    using ScopeH = handles::HiScopeHandle;
    using SrcH = handles::HiSourceHandle;
    using FileH = handles::FileHandle;
    using OvlH = handles::OverlayHandle;
    using SymDeque = std::deque<SymH>;
    using AddressPairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    // The labels of an address range: each label's address and its symbol.
    using LabelEntries = std::vector<std::pair<TargetAddress, SymH>>;
    // The kinds 0 to 44 of the basic-type table.
    static constexpr int kBasicTypeCount = 45;

    // How sizes and element counts are evaluated: against the table alone, or bound to a
    // thread.
    class CSizeContext {
    public:
        virtual ~CSizeContext() = default;
        virtual int SymbolSize(const SymH& symbol) = 0;
        virtual int ElementCount(const TypeH& type) = 0;
        virtual int TypeSize(const TypeH& type) = 0;
        // The context that evaluates only constant expressions of the table.
        static std::shared_ptr<CSizeContext> Create(CHiSymbolTable& table);
    };

    explicit CHiSymbolTable(CObjFile* file);

    // Symbols and the walk over them.
    virtual std::ostream& Print(std::ostream& out, const SymH& symbol, std::uint64_t address,
                                std::uint64_t fallback);
    TableRange<SymH> end() override { return TableRange<SymH>{this, SymH(), SymH()}; }
    bool at_end(const SymH& symbol) override { return IsABadHandle(symbol); }
    virtual const char* ObjfileSimpleName() = 0;
    virtual const char* ObjfileName(const SymH& symbol);
    virtual const char* Name(const SymH& symbol) = 0;
    virtual const char* MangledName(const SymH& symbol) = 0;
    virtual int NameListSize() { return -1; }
    virtual std::vector<const char*> AllNames() { return {}; }
    virtual bool IsABadHandle(const SymH&) { return true; }
    virtual bool IsABadHandle(const ListH&) { return true; }
    virtual bool IsABadHandle(const TypeH&) { return true; }
    virtual bool IsABadHandle(const ScopeH&) { return true; }
    virtual bool IsABadHandle(const SrcH&) { return true; }
    virtual int AddressSpace(const SymH&) { return 0; }
    virtual SymbolKind Kind(const SymH& symbol) = 0;
    virtual BasicType Type(const SymH& symbol);
    virtual TypeH TypeHandle(const SymH& symbol) = 0;
    virtual int Size(const SymH& symbol);
    virtual int Size(const SymH& symbol, CSizeContext& context);
    // The symbol's constant size in bytes, the whole unsigned 64-bit number (Size answers only
    // what an int holds); 0 when the size is not constant.
    std::uint64_t ByteSize(const SymH& symbol);
    virtual ObjFileExprPtr Location(const SymH& symbol, bool* needs_list, bool list_flag);

    // The questions about memory-mapped I/O registers, which only their table answers.
    virtual int IOAccessKind(const SymH&) { return 2; }
    virtual bool IOCheckValue(const SymH&) { return false; }
    virtual std::uint64_t IOComposeWrite(const SymH&, std::uint64_t, std::uint64_t value) {
        return value;
    }
    virtual bool IOCheckField(const SymH&) { return false; }
    virtual std::uint64_t IOExtractValue(const SymH&, std::uint64_t raw) { return raw; }
    virtual const char* IODescription(const SymH&) { return nullptr; }
    virtual std::string IOValueText(const SymH&, std::uint64_t) { return std::string(); }
    virtual int IODisplayRadix(const SymH&) { return 0; }

    virtual ScopeH ScopeHandle(const SymH& symbol) = 0;
    virtual OvlH Overlay(const SymH&) { return handles::NullOverlayHandle(); }
    virtual bool ReservedQuery(const SymH&) { return false; }
    virtual bool IsNamespace(const SymH&) { return false; }
    virtual bool IsInlined(const SymH&) { return false; }
    virtual ListH NamespaceSymsHandle(const SymH&) { return handles::NullHiSymListHandle(); }
    virtual SymDeque Parameters(const SymH& function) = 0;
    virtual TypeH ReturnTypeHandle(const SymH& symbol);
    // -1 when the symbol has no such value.
    virtual std::int32_t IntegerValue(const SymH& symbol);
    // All ones when the symbol has no such value.
    virtual std::uint64_t IntegerValue64(const SymH& symbol);
    virtual ObjFileExprPtr Value(const SymH&) { return {}; }
    virtual std::pair<FileH, int> DeclarationCoordinates(const SymH&) {
        return {handles::NullFileHandle(), 0};
    }

    // Types.
    virtual BasicType Type(const TypeH& type) = 0;
    virtual int Size(const TypeH& type);
    virtual int Size(const TypeH& type, CSizeContext& context);
    virtual ObjFileExprPtr SizeExpression(const TypeH& type, const TargetAddress& at);
    // The basic-type table; 0x80000000 for a kind outside it.
    virtual int Size(int kind);
    virtual int BitSize(int kind);
    virtual int BitScale(int kind);
    // The same asked of a member of the table's multiplexer.
    virtual int Size(std::uint32_t, int) { return -1; }
    virtual int BitSize(std::uint32_t, int) { return -1; }
    virtual int BitScale(std::uint32_t, int) { return -1; }
    virtual void SetSize(int kind, int byte_size, int bit_size, int scale);
    virtual int Modifiers(const TypeH&) { return 0; }
    virtual bool HasDSPTypes() { return false; }
    virtual bool IsDSPType(const TypeH& type);
    virtual int BitSize(const TypeH& type);
    virtual int BitScale(const TypeH& type);
    virtual bool EquivalentFromAnalysedDebugInfo(const TypeH&, const TypeH&) { return false; }
    virtual ScopeH ScopeHandle(const TypeH& type) = 0;
    virtual const char* TagName(const TypeH& type) = 0;
    // The tag as the declaration texts write it: qualified by the scopes that enclose the
    // type's declaration where the table knows them, the bare tag otherwise.
    virtual const char* QualifiedTagName(const TypeH& type) { return TagName(type); }
    // The name of the typedef that the type is (a typedef name's own type, or the declared type
    // of a symbol written with one); null for any other type.
    virtual const char* TypedefName(const TypeH&) { return nullptr; }
    // The typedef that the type's declaration names under its qualifiers ("volatile counter_t"),
    // or with `element` that an array type's elements are declared with, when it stands for
    // that type; the null handle otherwise. Its qualifiers are part of its name.
    virtual TypeH TypedefUnderQualifiers(const TypeH&, bool) { return handles::NullHiTypeHandle(); }
    // Whether the symbol is a virtual member function (called through its object's table of
    // functions, not at an address of its own).
    virtual bool IsVirtualMember(const SymH&) { return false; }
    virtual SymDeque EnumMembers(const TypeH& type) = 0;
    virtual SymH EnumElement(const TypeH& type, std::uint64_t value) = 0;
    virtual TypeH ReferencedHandle(const TypeH& type) = 0;
    virtual TypeH PointedToHandle(const TypeH& type) = 0;
    virtual int AddressSpacePtrRef(const TypeH&) { return 0; }
    virtual TypeH ClassFromHandle(const TypeH& type) = 0;
    virtual TypeH PointedMembHandle(const TypeH& type) = 0;
    virtual int ElementCount(const TypeH& type) = 0;
    virtual TypeH ElementHandle(const TypeH& type) = 0;
    virtual bool IsUnion(const TypeH& type) = 0;
    virtual ListH SUCMembersHandle(const TypeH& type) = 0;
    virtual ListH SUCBaseMembersHandle(const TypeH&) { return handles::NullHiSymListHandle(); }
    virtual std::vector<const char*> AllTypes() = 0;
    virtual TypeH ReturnTypeHandle(const TypeH& type) = 0;
    virtual std::vector<TypeH> ParameterTypes(const TypeH& type) = 0;

    // Symbol lists.
    virtual SymH NextSymHandle(ListH& list) = 0;
    virtual int Count(const ListH& list) = 0;

    // Types made at run time.
    virtual TypeH MakeBasicTypeHandle(int kind, int byte_size, int bit_size, int scale) = 0;
    virtual TypeH MakePtrHandleFrom(const TypeH& type, int address_space) = 0;
    virtual TypeH MakeRefHandleFrom(const TypeH& type, int address_space) = 0;
    virtual void DiscardExtendedTypes() {}

    // Scopes.
    virtual ScopeKind Kind(const ScopeH& scope) = 0;
    virtual bool IsNamespace(const ScopeH&) { return false; }
    virtual ScopeH EnclosingScope(const ScopeH& scope, bool flag) = 0;
    virtual ScopeH EnclosingScope(const SymH& symbol) = 0;
    virtual int EnclosedScopes(const ScopeH& scope, std::vector<ScopeH>& out) = 0;
    virtual ListH ScopeSymsHandle(const ScopeH& scope) = 0;
    virtual TypeH TypeHandle(const ScopeH& scope) = 0;
    virtual SymH SymHandle(const ScopeH& scope) = 0;
    virtual int StartLine(const ScopeH& scope) = 0;
    virtual int EndLine(const ScopeH& scope) = 0;
    virtual FileH FileIndex(const ScopeH& scope) = 0;
    virtual const char* FileName(const ScopeH& scope) = 0;
    // The file scope and the function scope around a scope, by the bounded outward walk.
    virtual ScopeH FileScope(const ScopeH& scope);
    virtual ScopeH FuncScope(const ScopeH& scope);
    virtual OvlH Overlay(const ScopeH&) { return handles::NullOverlayHandle(); }
    virtual int LookUpAllScopes(const char* name, std::vector<SymH>& out, int address_space);
    virtual int LookUp(const ScopeH& scope, const char* name, std::vector<SymH>& out,
                       int address_space) = 0;
    virtual int LookUp(const ScopeH& scope, const ScopeH& second, const char* name,
                       std::vector<SymH>& out, int address_space) = 0;
    virtual SymDeque AllStaticGlobalVariables() { return {}; }
    virtual ScopeH FileScope(const char* file_name) = 0;
    virtual ScopeH FileScope(const FileH& file) = 0;
    virtual int FileLineCount(const char* file_name);
    virtual int FileLineCount(const FileH& file);
    virtual std::vector<OvlH> Overlays(const FileH&) { return {}; }
    virtual int HasLines(int) = 0;
    virtual bool InitLines() = 0;

    // Source lines.
    virtual FileH FileIndex(const SrcH& source) = 0;
    virtual const char* FileName(const SrcH& source) = 0;
    virtual int LineNo(const SrcH& source) = 0;
    virtual ScopeH SourceScope(const SrcH& source) = 0;
    virtual OvlH Overlay(const SrcH&) { return handles::NullOverlayHandle(); }
    virtual bool IsInActiveOverlay(const SrcH& source) = 0;
    virtual bool IsOneOfMany(const SrcH& source) = 0;
    virtual int ObjectInstances(const SrcH& source, std::vector<SrcH>& out) = 0;
    // The addresses a breakpoint on the source's line goes to, lowest first, appended to out;
    // the count appended. A table that knows no more of its lines gives the start of each
    // instance of the line. With code given, the code range that holds each address is
    // appended to it in step: the range of the line-table rows that named the address where
    // the table knows it ([start, end), by which several sections at one address are told
    // apart), else (all ones, 0).
    virtual int LineBreakAddresses(const SrcH& source, std::vector<std::uint64_t>& out,
                                   AddressPairs* code = nullptr);
    // Whether a breakpoint by file and line may stop at the source's line: false where the
    // table knows the line's rows and none of them is a statement (gdb's "break file:line" has
    // no place there either). A table that knows no more of its lines says true.
    virtual bool LineHasStatements(const SrcH& /*source*/) { return true; }
    virtual SrcH SourceInfo(const FileH& file, int line, int mode, bool flag) = 0;
    virtual SrcH SourceInfo(const char* file_name, int line, int mode, bool flag) = 0;
    virtual const char* CompileDirectory(const char*) { return nullptr; }
    virtual const char* CompileDirectory(const FileH&) { return nullptr; }
    virtual int IncludeDirectories(const char*, std::vector<const char*>&) { return 0; }
    virtual int IncludeDirectories(const FileH&, std::vector<const char*>&) { return 0; }

    // Macros and labels.
    // The value in force at the line of the file; `parameters`, when given, receives the
    // parameter text of a function-like macro (else null).
    virtual bool MacroValue(const FileH&, const char*, int, const char*& value,
                            const char** parameters = nullptr) {
        value = nullptr;
        if (parameters != nullptr)
            *parameters = nullptr;
        return false;
    }
    virtual bool InitMacroNameList() { return true; }
    virtual int MacroNameListSize() { return 0; }
    virtual std::vector<const char*> AllMacroNames() { return {}; }
    virtual bool InitLabelMap() = 0;
    virtual bool IsAValidLabelSymbol(const SymH& symbol) = 0;
    virtual SymH FirstLabel() { return handles::NullHiSymHandle(); }
    virtual SymH NextLabel(const SymH&) { return handles::NullHiSymHandle(); }
    virtual ListH OverlayedSymbols(const OvlH&) { return handles::NullHiSymListHandle(); }
    virtual void ResetCaches() {}

    // Addresses local to the table's object file.
    virtual ObjFileExprPtr SizeExpressionImpl(const SymH& symbol, std::uint64_t address) = 0;
    virtual ObjFileExprPtr ElementCountExpressionImpl(const TypeH& type, std::uint64_t address) = 0;
    virtual ObjFileExprPtr SizeExpressionImpl(const TypeH& type, std::uint64_t address) = 0;
    virtual std::uint64_t StartAddrImpl(const ScopeH& scope) = 0;
    virtual std::uint64_t EndAddrImpl(const ScopeH& scope) = 0;
    virtual AddressPairs AddressRangesImpl(const ScopeH& scope) = 0;
    virtual std::uint64_t LineStartAddrImpl(const SrcH& source) = 0;
    virtual std::uint64_t LineEndAddrImpl(const SrcH& source) = 0;
    virtual std::uint64_t LabelAddrImpl(const SymH& symbol) = 0;
    virtual ObjFileExprPtr LocationImpl(const SymH& symbol, std::uint64_t address);
    virtual ObjFileExprPtr LocationImpl(int, std::uint64_t) { return {}; }
    virtual std::vector<int> RegistersWithLocationsImpl(std::uint64_t, bool& found) {
        found = false;
        return {};
    }
    virtual ObjFileExprPtr FrameBaseImpl(std::uint64_t) { return {}; }
    // The call-frame tables' CFA rule and the rule of their return-address column at the
    // address; null where the tables have none.
    virtual ObjFileExprPtr CallFrameAddressImpl(std::uint64_t) { return {}; }
    virtual ObjFileExprPtr ReturnAddressLocationImpl(std::uint64_t) { return {}; }
    virtual ScopeH ScopeHandleImpl(std::uint64_t) { return handles::NullHiScopeHandle(); }
    virtual SrcH SourceInfoImpl(std::uint64_t address, int mode, std::uint64_t second) = 0;
    virtual int AddressKindImpl(std::uint64_t) { return 0; }
    virtual int LabelsImpl(std::uint64_t address, int kind, SymDeque& out, int address_space) = 0;
    virtual int LabelsImpl(std::uint64_t, std::uint64_t, LabelEntries&, int) { return 0; }

    // Run-time types of the multiplexer's type store.
    virtual bool is_extended_ptr_handle(const TypeH& type);
    virtual int address_space_ptrref(const TypeH&) { return 0; }
    virtual BasicType type_flags_from_ext_handle(const TypeH&) { return bt_invalid; }
    virtual int byte_size_from_ext_handle(const TypeH&) { return -1; }
    virtual int bit_size_from_ext_handle(const TypeH&) { return -1; }
    virtual int scale_from_ext_handle(const TypeH&) { return -1; }
    virtual bool is_ext_handle_dsp_type(const TypeH&) { return false; }
    virtual TypeH ext_derived_from(const TypeH&, bool) { return handles::NullHiTypeHandle(); }
    virtual void MergeBasicTypeSizes() {}

    virtual void PrintHandleDetail(std::ostream&, const SymH&) {}
    virtual void PrintHandleDetail(std::ostream&, const TypeH&) {}
    virtual void PrintHandleDetail(std::ostream&, const ScopeH&) {}
    virtual void PrintHandleDetail(std::ostream&, const SrcH&) {}
    virtual void PrintHandleDetail(std::ostream&, const ListH&) {}
    virtual int AllElements() { return 0; }
    virtual int RawElements() { return 0; }
    virtual std::vector<std::shared_ptr<address_hole>> AddressHoleList() { return {}; }
    virtual bool ShowsSize(const SymH&) { return false; }
    virtual SymH SymHandleFromIndex(std::uint64_t) { return handles::NullHiSymHandle(); }
    virtual ScopeH ScopeHandleFromIndex(std::uint64_t, bool) {
        return handles::NullHiScopeHandle();
    }
    virtual std::ostream& PrintHandle(std::ostream& out, const SymH& h);
    virtual std::ostream& PrintHandle(std::ostream& out, const TypeH& h);
    virtual std::ostream& PrintHandle(std::ostream& out, const ScopeH& h);
    virtual std::ostream& PrintHandle(std::ostream& out, const SrcH& h);
    virtual std::ostream& PrintHandle(std::ostream& out, const ListH& h);
    virtual void SetPrintSymbolFull(bool) {}
    virtual void SetPrintScopeSource(bool on) { print_scope_source_ = on; }

    // The address operations in TargetAddress values of the object file's address-size kind.
    TargetAddress StartAddr(const ScopeH& scope) { return Address(StartAddrImpl(scope)); }
    TargetAddress EndAddr(const ScopeH& scope) { return Address(EndAddrImpl(scope)); }
    TargetAddress LineStartAddr(const SrcH& s) { return Address(LineStartAddrImpl(s)); }
    // With code given, the code range of each place in step (LineBreakAddresses).
    std::vector<TargetAddress> LineBreakPlaces(const SrcH& s, AddressPairs* code = nullptr) {
        std::vector<std::uint64_t> raw;
        LineBreakAddresses(s, raw, code);
        std::vector<TargetAddress> places;
        for (const std::uint64_t value : raw)
            places.push_back(Address(value));
        return places;
    }
    TargetAddress LineEndAddr(const SrcH& s) { return Address(LineEndAddrImpl(s)); }
    TargetAddress LabelAddr(const SymH& symbol) { return Address(LabelAddrImpl(symbol)); }
    ObjFileExprPtr SizeExpression(const SymH& symbol, const TargetAddress& at);
    ObjFileExprPtr ElementCountExpression(const TypeH& type, const TargetAddress& at);
    ObjFileExprPtr Location(const SymH& symbol, const TargetAddress& at);
    ObjFileExprPtr Location(int register_number, const TargetAddress& at);
    std::vector<int> RegistersWithLocations(const TargetAddress& at, bool& found);
    ObjFileExprPtr CallFrameAddress(const TargetAddress& at) {
        return CallFrameAddressImpl(Narrow(at));
    }
    ObjFileExprPtr ReturnAddressLocation(const TargetAddress& at) {
        return ReturnAddressLocationImpl(Narrow(at));
    }
    // The one wrapper that passes the address as it stands.
    ObjFileExprPtr FrameBase(const TargetAddress& at) { return FrameBaseImpl(at.value); }
    ScopeH ScopeHandle(const TargetAddress& at);
    SrcH SourceInfo(const TargetAddress& at, int mode, const TargetAddress& second);
    SrcH SourceInfo(const TargetAddress& at, int mode);
    int AddressKind(const TargetAddress& at);
    int Labels(const TargetAddress& at, int kind, SymDeque& out, int address_space);
    int Labels(const TargetAddress& from, const TargetAddress& to, LabelEntries& out,
               int address_space);
    // Throws zel::invalid_range_error for a range whose end lies below its start.
    std::vector<zel::address_range> AddressRanges(const ScopeH& scope);
    static const char* BaseTypeName(int kind);
    static const char* UnnamedText() { return "<unnamed>"; }
    // Writes "IDX_" and the index in decimal.
    static std::function<std::ostream&(std::ostream&)> IndexText(std::uint64_t index);

    // C declaration texts. Each answer points into one of the table's three text buffers and
    // stays valid until the next call that writes the same buffer (nested calls of
    // TypeDeclaration reuse its buffer); the fixed error texts are static. A pointer or typedef
    // chain that leads back to itself ends in kTooDeepText. With typedef names, a type that is a
    // typedef (TypedefName) is written by that name, at every level, as C source names it;
    // without, every type is written out to its basic, tag or derived form.
    const char* TypeDeclaration(const TypeH& type, const std::shared_ptr<CSizeContext>& context,
                                const char* declarator, bool declarator_only,
                                bool typedef_names = false);
    const char* SymbolDeclaration(const SymH& symbol, const std::shared_ptr<CSizeContext>& context,
                                  bool declarator_only, bool from_type);
    const char* BasicTypeDeclaration(int kind, const char* name);
    static constexpr const char* kTooDeepText = "<<type nested too deep>>";
    // How deep one rendering or dump goes through types and symbols before it stops, and how
    // many types in all one declaration text or outermost type dump passes through: a
    // function type that takes itself as its parameters would otherwise double the work at
    // every level.
    static constexpr int kMaxTypeDepth = 64;
    static constexpr int kMaxTypeSteps = 1 << 12;

    // Diagnostic dumps of symbols, scopes, types and source lines; V and W are addresses used
    // to find locations (all ones for none), and V selects the parts of a scope dump.
    std::ostream& PrintSymbol(std::ostream& out, const SymH& symbol, std::uint64_t v,
                              std::uint64_t w);
    std::ostream& PrintScope(std::ostream& out, const ScopeH& scope, std::uint64_t v,
                             std::uint64_t w, bool address_given);
    std::ostream& PrintScopeHeader(std::ostream& out, const ScopeH& scope, const char* indent,
                                   bool& out_range, bool locals);
    std::ostream& PrintType(std::ostream& out, const TypeH& type, bool detail, std::uint64_t value);
    std::ostream& PrintSource(std::ostream& out, const SrcH& source, std::uint64_t address);
    // Written to a stream, runs PrintType of its table: out << table.TypeDump(type, true, v).
    struct TypeDumpText {
        CHiSymbolTable* table;
        TypeH type;
        bool detail;
        std::uint64_t value;
        friend std::ostream& operator<<(std::ostream& out, const TypeDumpText& text) {
            return text.table->PrintType(out, text.type, text.detail, text.value);
        }
    };
    TypeDumpText TypeDump(const TypeH& type, bool detail, std::uint64_t value) {
        return TypeDumpText{this, type, detail, value};
    }

    // ---- Type equivalence. ----
    // The flag bits of TypesEquivalent. The qualifier bits and kTypeDeclarationMatches concern
    // one level only: the parts of a type are compared without them (kTypeLevelFlags cleared)
    // unless a step adds them again.
    // Basic types of one class match when their byte sizes are equal, or whatever their sizes.
    static constexpr std::int32_t kTypeSameClassSameSize = 0x001;
    static constexpr std::int32_t kTypeSameClassAnySize = 0x010;
    // Whether a value of the second type may stand where the first is expected: references
    // looked through, pointers and arrays converted, qualifiers kept.
    static constexpr std::int32_t kTypeCompatible = 0x002;
    // Enumerations and structures compared by their member counts only.
    static constexpr std::int32_t kTypeMemberCounts = 0x004;
    // A structure that is only declared matches any structure of its tag.
    static constexpr std::int32_t kTypeDeclarationMatches = 0x008;
    // In compatibility mode the first type carries at least the second's const and volatile.
    static constexpr std::int32_t kTypeKeepsQualifiers = 0x100;
    // The second type is taken as const, as volatile, in addition to its own modifiers.
    static constexpr std::int32_t kTypeSecondConst = 0x200;
    static constexpr std::int32_t kTypeSecondVolatile = 0x400;
    // Modifiers that differ only in const and volatile are accepted.
    static constexpr std::int32_t kTypeQualifiersDiffer = 0x800;
    static constexpr std::int32_t kTypeLevelFlags = 0xF08;
    // How deep one comparison goes through distinct pairs of types, and how many members or
    // bases of one structure it walks, before it gives up with false: damaged debug information
    // can make chains without end.
    static constexpr int kMaxEquivalenceDepth = 512;
    static constexpr int kMaxEquivalenceMembers = 1 << 16;

    // Whether the two types describe the same type, compared part by part (see the flags). A
    // pair already under comparison counts as equivalent, so recursive types end. Not for
    // concurrent use of one table.
    bool TypesEquivalent(const TypeH& first, const TypeH& second, std::int32_t flags);

    // Held around a series of comparisons, so that pairs found equivalent early in the series
    // answer at once later in it.
    class ComparisonScope {
    public:
        explicit ComparisonScope(CHiSymbolTable& table);
        ComparisonScope(const ComparisonScope&) = delete;
        ComparisonScope& operator=(const ComparisonScope&) = delete;
        ~ComparisonScope();

    private:
        CHiSymbolTable& table_;
    };

    const BasicTypeSizes& BasicSizes() const { return basic_sizes_; }
    bool IsOverridden(int kind) const;
    bool PrintScopeSource() const { return print_scope_source_; }

protected:
    // The raw address as the object file's TargetAddress.
    TargetAddress Address(std::uint64_t value);
    std::uint64_t Narrow(const TargetAddress& at);
    int FileAddressKind();

    // Read by the extended table's merge of the members' sizes, which runs once.
    bool sizes_merged_ = false;
    BasicTypeSizes basic_sizes_;
    std::vector<bool> overridden_;

private:
    std::string TypeText(const TypeH& type, CSizeContext& context, const char* declarator,
                         bool declarator_only, int depth);
    std::string SymbolText(const SymH& symbol, CSizeContext& context, bool declarator_only,
                           bool from_type, int depth);
    std::ostream& TypeDumpAt(std::ostream& out, const TypeH& type, bool detail,
                             std::uint64_t value);
    void LocationText(std::ostream& out, const ObjFileExprPtr& expression);
    void RegisterSamples(std::ostream& out, const std::string& indent, std::uint64_t start,
                         std::uint64_t end);

    bool print_scope_source_ = true;
    // The three text buffers of the declaration texts.
    std::string basic_text_;
    std::string type_text_;
    std::string symbol_text_;
    // The types and symbols the current declaration text has passed through.
    int text_steps_ = 0;
    // Whether the current declaration text writes typedefs by their names.
    bool typedef_names_ = false;
    // The scopes on the current path of the scope dump.
    std::vector<std::uint64_t> scope_path_;
    // The pairs of types under comparison and those found equivalent, while a comparison or a
    // comparison scope runs.
    struct TypeComparisonKey {
        TypeH first;
        TypeH second;
        std::int32_t flags;
        bool operator<(const TypeComparisonKey& other) const;
    };
    void EnterComparison();
    void LeaveComparison();
    bool CompareTypes(const TypeH& first, const TypeH& second, std::int32_t flags);
    bool CompareKinds(const TypeH& first, const TypeH& second, std::int32_t flags);
    bool EnumerationsEquivalent(const TypeH& first, const TypeH& second, std::int32_t flags);
    bool FunctionsEquivalent(const TypeH& first, const TypeH& second, std::int32_t flags);
    bool StructuresEquivalent(const TypeH& first, const TypeH& second, std::int32_t flags);
    bool MembersEquivalent(const SymH& first, const SymH& second, std::int32_t flags);
    // The members of a structure that count: false when the list has no end in sight.
    bool CountedMembers(ListH list, std::vector<SymH>& members);
    std::set<TypeComparisonKey> comparisons_;
    std::int32_t comparison_depth_ = 0;
};

// The bounded outward walk of scopes: from `scope`, each step asks `stop` of the current scope
// and answers it when `stop` holds; a bad scope, the global scope or more than kMaxScopeSteps
// steps end the walk with the null scope. Scope chains of damaged debug information can loop.
constexpr int kMaxScopeSteps = 4096;
handles::HiScopeHandle
WalkScopesOutward(CHiSymbolTable& table, const handles::HiScopeHandle& scope,
                  const std::function<bool(const handles::HiScopeHandle&)>& stop);

} // namespace symbols
