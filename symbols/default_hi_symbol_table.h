/*
 * Gives symbol, scope, source and line queries a fixed answer that means "nothing here", so code
 * written for a full table can run against this one and find no items. Absence shows as a null
 * handle, an empty container, a zero count, -1 for a size or line number, or all ones for an
 * address. Types are the exception: their queries take real work, and a type handle counts as bad
 * or good by what the table's store says of it. A derived table can supply another kind of store
 * through the protected constructor.
 */
#pragma once

// The high-level table of an object file without debug information: no symbols, scopes,
// sources or lines, the built-in sizes of the basic types for the file's address size, and a
// store of the types made at run time.

#include <cstdint>
#include <functional>
#include <memory>

#include "symbols/extended_type_table.h"
#include "symbols/hi_symbol_table.h"

namespace symbols {

// Declaring one overload of a name in this class hides the base's other overloads of that name, so
// the using declarations bring them back into view. An override with the same parameters still
// wins over the base function brought in. When a new override shares its name with other base
// overloads, add a using declaration for it too.
class CDefaultHiSymbolTable : public CHiSymbolTable {
public:
    // The owner id of the types the table makes: no file of a multiplexer carries it.
    static constexpr std::uint32_t kTypeOwner = 0xFFFFFFFDu;

    explicit CDefaultHiSymbolTable(CObjFile* file);

    using CHiSymbolTable::AddressRangesImpl;
    using CHiSymbolTable::BitScale;
    using CHiSymbolTable::BitSize;
    using CHiSymbolTable::EnclosingScope;
    using CHiSymbolTable::FileIndex;
    using CHiSymbolTable::FileName;
    using CHiSymbolTable::FileScope;
    using CHiSymbolTable::IsABadHandle;
    using CHiSymbolTable::Kind;
    using CHiSymbolTable::LabelsImpl;
    using CHiSymbolTable::LookUp;
    using CHiSymbolTable::ReturnTypeHandle;
    using CHiSymbolTable::ScopeHandle;
    using CHiSymbolTable::Size;
    using CHiSymbolTable::SizeExpressionImpl;
    using CHiSymbolTable::SourceInfo;
    using CHiSymbolTable::Type;
    using CHiSymbolTable::TypeHandle;

    std::int32_t Elements() override { return 0; }
    SymH first_symbol() override { return handles::NullHiSymHandle(); }
    // The argument is left as it was, so a loop has to end on the returned null handle; one that
    // watches its own handle for a change would not stop.
    SymH iterate(SymH&) override { return handles::NullHiSymHandle(); }
    // Names come back as an empty string and not as null, so a caller may print or compare them
    // directly. The string is a literal, so the pointer outlives the table.
    const char* ObjfileSimpleName() override { return kEmpty; }
    const char* Name(const SymH&) override { return kEmpty; }
    const char* MangledName(const SymH&) override { return kEmpty; }
    int NameListSize() override { return 0; }
    SymbolKind Kind(const SymH&) override { return sk_invalid; }
    TypeH TypeHandle(const SymH&) override { return handles::NullHiTypeHandle(); }
    // -1 sets an unknown size apart from 0, which a symbol could really have.
    int Size(const SymH&) override { return -1; }
    ScopeH ScopeHandle(const SymH&) override { return handles::NullHiScopeHandle(); }
    SymDeque Parameters(const SymH&) override { return {}; }

    // The current store alone decides, so the answer for one handle can change when the store is
    // replaced.
    bool IsABadHandle(const TypeH& type) override { return store_->IsBad(type); }
    BasicType Type(const TypeH& type) override;
    int Size(const TypeH& type) override;
    // The three overloads on an int take a basic type's kind and need no handle; those on a TypeH
    // ask about one particular type.
    int Size(int kind) override;
    int BitSize(int kind) override;
    int BitScale(int kind) override;
    bool IsDSPType(const TypeH& type) override;
    int BitSize(const TypeH& type) override;
    int BitScale(const TypeH& type) override;
    ScopeH ScopeHandle(const TypeH&) override { return handles::NullHiScopeHandle(); }
    const char* TagName(const TypeH&) override { return kEmpty; }
    SymDeque EnumMembers(const TypeH&) override { return {}; }
    SymH EnumElement(const TypeH&, std::uint64_t) override { return handles::NullHiSymHandle(); }
    TypeH ReferencedHandle(const TypeH& type) override;
    TypeH PointedToHandle(const TypeH& type) override;
    int AddressSpacePtrRef(const TypeH& type) override;
    TypeH ClassFromHandle(const TypeH&) override { return handles::NullHiTypeHandle(); }
    TypeH PointedMembHandle(const TypeH&) override { return handles::NullHiTypeHandle(); }
    int ElementCount(const TypeH&) override { return 0; }
    TypeH ElementHandle(const TypeH&) override { return handles::NullHiTypeHandle(); }
    bool IsUnion(const TypeH&) override { return false; }
    ListH SUCMembersHandle(const TypeH&) override { return handles::NullHiSymListHandle(); }
    std::vector<const char*> AllTypes() override { return {}; }
    TypeH ReturnTypeHandle(const TypeH&) override { return handles::NullHiTypeHandle(); }
    std::vector<TypeH> ParameterTypes(const TypeH&) override { return {}; }

    // The list handle is not advanced. Callers stop at the null symbol, as with iterate.
    SymH NextSymHandle(ListH&) override { return handles::NullHiSymHandle(); }
    int Count(const ListH&) override { return 0; }

    TypeH MakeBasicTypeHandle(int kind, int byte_size, int bit_size, int scale) override;
    TypeH MakePtrHandleFrom(const TypeH& type, int address_space) override;
    TypeH MakeRefHandleFrom(const TypeH& type, int address_space) override;
    void DiscardExtendedTypes() override;

    ScopeKind Kind(const ScopeH& scope) override;
    // A walk outwards through the enclosing scopes ends at its first step.
    ScopeH EnclosingScope(const ScopeH&, bool) override { return handles::NullHiScopeHandle(); }
    ScopeH EnclosingScope(const SymH&) override { return handles::NullHiScopeHandle(); }
    // The vector is neither filled nor cleared: if it held 3 scopes before the call it still holds
    // 3, and only the returned 0 tells that none were found. The LookUp overloads, ObjectInstances
    // and LabelsImpl treat their output containers the same way.
    int EnclosedScopes(const ScopeH&, std::vector<ScopeH>&) override { return 0; }
    ListH ScopeSymsHandle(const ScopeH&) override { return handles::NullHiSymListHandle(); }
    TypeH TypeHandle(const ScopeH&) override { return handles::NullHiTypeHandle(); }
    SymH SymHandle(const ScopeH&) override { return handles::NullHiSymHandle(); }
    int StartLine(const ScopeH&) override { return -1; }
    int EndLine(const ScopeH&) override { return -1; }
    FileH FileIndex(const ScopeH&) override { return handles::NullFileHandle(); }
    const char* FileName(const ScopeH&) override { return kEmpty; }
    ScopeH FileScope(const ScopeH&) override { return handles::NullHiScopeHandle(); }
    ScopeH FuncScope(const ScopeH&) override { return handles::NullHiScopeHandle(); }
    int LookUp(const ScopeH&, const char*, std::vector<SymH>&, int) override { return 0; }
    int LookUp(const ScopeH&, const ScopeH&, const char*, std::vector<SymH>&, int) override {
        return 0;
    }
    ScopeH FileScope(const char*) override { return handles::NullHiScopeHandle(); }
    ScopeH FileScope(const FileH&) override { return handles::NullHiScopeHandle(); }
    int HasLines(int) override { return 0; }
    bool InitLines() override { return false; }

    FileH FileIndex(const SrcH&) override { return handles::NullFileHandle(); }
    const char* FileName(const SrcH&) override { return kEmpty; }
    int LineNo(const SrcH&) override { return -1; }
    ScopeH SourceScope(const SrcH&) override { return handles::NullHiScopeHandle(); }
    bool IsInActiveOverlay(const SrcH&) override { return false; }
    bool IsOneOfMany(const SrcH&) override { return false; }
    int ObjectInstances(const SrcH&, std::vector<SrcH>&) override { return 0; }
    SrcH SourceInfo(const FileH&, int, int, bool) override { return handles::NullHiSourceHandle(); }
    SrcH SourceInfo(const char*, int, int, bool) override { return handles::NullHiSourceHandle(); }

    bool InitLabelMap() override { return false; }
    bool IsAValidLabelSymbol(const SymH&) override { return false; }

    // An empty pointer means there is no expression to evaluate, so test it before use. Of the
    // expression queries here, only the size of a type has a definition that does more.
    ObjFileExprPtr SizeExpressionImpl(const SymH&, std::uint64_t) override { return {}; }
    ObjFileExprPtr ElementCountExpressionImpl(const TypeH&, std::uint64_t) override { return {}; }
    ObjFileExprPtr SizeExpressionImpl(const TypeH& type, std::uint64_t) override;
    // All ones marks a missing address because 0 can be a real one. Start and end are equal, so
    // end minus start gives 0 and looks like an empty range; compare with the marker before doing
    // arithmetic, as adding 1 to it wraps to 0.
    std::uint64_t StartAddrImpl(const ScopeH&) override { return ~std::uint64_t(0); }
    std::uint64_t EndAddrImpl(const ScopeH&) override { return ~std::uint64_t(0); }
    AddressPairs AddressRangesImpl(const ScopeH&) override { return {}; }
    std::uint64_t LineStartAddrImpl(const SrcH&) override { return ~std::uint64_t(0); }
    std::uint64_t LineEndAddrImpl(const SrcH&) override { return ~std::uint64_t(0); }
    std::uint64_t LabelAddrImpl(const SymH&) override { return ~std::uint64_t(0); }
    SrcH SourceInfoImpl(std::uint64_t, int, std::uint64_t) override {
        return handles::NullHiSourceHandle();
    }
    int LabelsImpl(std::uint64_t, int, SymDeque&, int) override { return 0; }

    bool is_extended_ptr_handle(const TypeH& type) override;
    int address_space_ptrref(const TypeH& type) override;
    BasicType type_flags_from_ext_handle(const TypeH& type) override;
    int byte_size_from_ext_handle(const TypeH& type) override;
    int bit_size_from_ext_handle(const TypeH& type) override;
    int scale_from_ext_handle(const TypeH& type) override;
    bool is_ext_handle_dsp_type(const TypeH& type) override;
    TypeH ext_derived_from(const TypeH& type, bool reference) override;

    // The value as it was given.
    virtual std::int32_t Identity(std::int32_t value) { return value; }
    // A size of one signed 32-bit constant.
    static ObjFileExprPtr ConstantSizeExpression(std::int32_t value);

    // The reference is to the store held at this moment. Don't keep it across a replacement of the
    // store: the table's shared pointer may be the last owner, and the reference would then
    // dangle.
    CHiExtendedTypeTable& Store() { return *store_; }

protected:
    // Makes the table's type stores: the first with a counter of 0, each that replaces one with
    // the counter of the store it replaces.
    using StoreMaker = std::function<std::shared_ptr<CHiExtendedTypeTable>(std::int32_t next_id)>;
    // The maker comes in as an argument because a virtual call from this constructor would not
    // reach the derived class, whose part of the object doesn't exist yet. Whatever the maker
    // captures must live as long as the table, which can call it again for a later store.
    CDefaultHiSymbolTable(CObjFile* file, StoreMaker make_store);
    // The kind field of a handle's index word.
    static int KindField(const TypeH& type);
    bool IsExtendedBasic(const TypeH& type);

private:
    static constexpr const char* kEmpty = "";

    int address_kind_;
    // Stands before store_ because members are initialised in the order of their declaration: an
    // initialiser of store_ can call the maker only if it has already been constructed.
    StoreMaker make_store_;
    // Must not be null: IsABadHandle and Store dereference it without a test.
    std::shared_ptr<CHiExtendedTypeTable> store_;
};

} // namespace symbols
