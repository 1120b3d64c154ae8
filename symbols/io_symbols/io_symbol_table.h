#pragma once

// The memory-mapped I/O registers of a board description as a high-level symbol table: register
// blocks, registers and bit fields are variables, named field values enumeration constants, so
// that lookups and expressions name them as they name program symbols. Every handle has the
// I/O owner and, whatever its kind, the position of its board object in the table's index.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "symbols/hi_symbol_table.h"
#include "targets/abi.h"

namespace bsp {
class Object;
}

// Holds the object file so that it is made before the symbol-table part that is built over it.
class EmptyObjFileContainer {
public:
    explicit EmptyObjFileContainer(std::shared_ptr<CObjFile> file) : file_(std::move(file)) {}
    const std::shared_ptr<CObjFile>& ObjectFile() const { return file_; }

private:
    std::shared_ptr<CObjFile> file_;
};

class CIOSymbolTable : public EmptyObjFileContainer, public symbols::CHiSymbolTable {
public:
    // A position in the children of one object, for the walk of a member list.
    struct CSymbolListDesc {
        const bsp::Object* object;
        std::size_t position;
    };
    // A pointer type made at run time, to the type of a board object.
    struct PointerTypeHandle {
        const bsp::Object* object;
    };

    // `root` is the processor object of the description (null for an empty table) and `tree`
    // owns the description it lies in: the table keeps it, so that what the table answers never
    // outlives the objects it points into. Throws zel::type_not_found for an object of a class
    // the table does not know.
    CIOSymbolTable(targets::abi::type abi, std::shared_ptr<CObjFile> file, const bsp::Object* root,
                   std::vector<boost::shared_ptr<const void>> tree = {});
    ~CIOSymbolTable() override;

    targets::abi::type Abi() const { return abi_; }
    const bsp::Object* Root() const { return root_; }
    // The name paths, outermost block first, of every module, register, field and value with
    // that name.
    void MatchingItemPaths(const std::string& name,
                           std::vector<std::vector<std::string>>& paths) const;

    using CHiSymbolTable::EnclosingScope;
    using CHiSymbolTable::FileIndex;
    using CHiSymbolTable::FileName;
    using CHiSymbolTable::FileScope;
    using CHiSymbolTable::IsABadHandle;
    using CHiSymbolTable::Kind;
    using CHiSymbolTable::LabelsImpl;
    using CHiSymbolTable::Location;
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
    SymH iterate(SymH&) override { return handles::NullHiSymHandle(); }
    const char* ObjfileSimpleName() override { return nullptr; }
    const char* Name(const SymH& symbol) override;
    const char* MangledName(const SymH& symbol) override { return Name(symbol); }
    std::vector<const char*> AllNames() override;
    bool IsABadHandle(const SymH& symbol) override;
    bool IsABadHandle(const ListH& list) override;
    bool IsABadHandle(const TypeH& type) override;
    bool IsABadHandle(const ScopeH& scope) override;
    int AddressSpace(const SymH& symbol) override;
    SymbolKind Kind(const SymH& symbol) override;
    TypeH TypeHandle(const SymH& symbol) override;
    int Size(const SymH& symbol) override;
    int Size(const SymH& symbol, CSizeContext&) override { return Size(symbol); }
    ObjFileExprPtr Location(const SymH& symbol, bool* needs_list, bool list_flag) override;

    // Access mode, write and read conversions, description, location text and radix.
    int IOAccessKind(const SymH& symbol) override;
    bool IOCheckValue(const SymH& symbol) override;
    std::uint64_t IOComposeWrite(const SymH& symbol, std::uint64_t current,
                                 std::uint64_t value) override;
    bool IOCheckField(const SymH& symbol) override;
    std::uint64_t IOExtractValue(const SymH& symbol, std::uint64_t raw) override;
    const char* IODescription(const SymH& symbol) override;
    std::string IOValueText(const SymH& symbol, std::uint64_t value) override;
    int IODisplayRadix(const SymH& symbol) override;

    ScopeH ScopeHandle(const SymH&) override { return handles::NullHiScopeHandle(); }
    SymDeque Parameters(const SymH&) override { return {}; }
    std::int32_t IntegerValue(const SymH& symbol) override;
    std::uint64_t IntegerValue64(const SymH& symbol) override;

    BasicType Type(const TypeH& type) override;
    int Size(const TypeH& type) override;
    int Size(int) override { return 0; }
    ScopeH ScopeHandle(const TypeH& type) override;
    const char* TagName(const TypeH& type) override;
    SymDeque EnumMembers(const TypeH& type) override;
    SymH EnumElement(const TypeH& type, std::uint64_t value) override;
    TypeH ReferencedHandle(const TypeH&) override { return handles::NullHiTypeHandle(); }
    TypeH PointedToHandle(const TypeH& type) override;
    TypeH ClassFromHandle(const TypeH&) override { return handles::NullHiTypeHandle(); }
    TypeH PointedMembHandle(const TypeH&) override { return handles::NullHiTypeHandle(); }
    int ElementCount(const TypeH&) override { return -1; }
    TypeH ElementHandle(const TypeH&) override { return handles::NullHiTypeHandle(); }
    bool IsUnion(const TypeH&) override { return false; }
    ListH SUCMembersHandle(const TypeH& type) override;
    ListH SUCBaseMembersHandle(const TypeH& type) override;
    std::vector<const char*> AllTypes() override { return {}; }
    TypeH ReturnTypeHandle(const TypeH&) override { return handles::NullHiTypeHandle(); }
    std::vector<TypeH> ParameterTypes(const TypeH&) override { return {}; }

    SymH NextSymHandle(ListH& list) override;
    int Count(const ListH& list) override;

    TypeH MakeBasicTypeHandle(int, int, int, int) override { return handles::NullHiTypeHandle(); }
    TypeH MakePtrHandleFrom(const TypeH& type, int address_space) override;
    TypeH MakeRefHandleFrom(const TypeH&, int) override { return handles::NullHiTypeHandle(); }
    void DiscardExtendedTypes() override { pointerTypes_.clear(); }

    ScopeKind Kind(const ScopeH&) override { return sc_global; }
    ScopeH EnclosingScope(const ScopeH&, bool) override { return handles::NullHiScopeHandle(); }
    ScopeH EnclosingScope(const SymH& symbol) override;
    int EnclosedScopes(const ScopeH&, std::vector<ScopeH>&) override { return -1; }
    ListH ScopeSymsHandle(const ScopeH&) override { return handles::NullHiSymListHandle(); }
    TypeH TypeHandle(const ScopeH&) override { return handles::NullHiTypeHandle(); }
    SymH SymHandle(const ScopeH& scope) override;
    int StartLine(const ScopeH&) override { return -1; }
    int EndLine(const ScopeH&) override { return -1; }
    FileH FileIndex(const ScopeH&) override { return handles::NullFileHandle(); }
    const char* FileName(const ScopeH&) override { return nullptr; }
    ScopeH FileScope(const ScopeH&) override { return handles::NullHiScopeHandle(); }
    ScopeH FuncScope(const ScopeH&) override { return handles::NullHiScopeHandle(); }
    int LookUp(const ScopeH& scope, const char* name, std::vector<SymH>& out, int) override;
    int LookUp(const ScopeH& from, const ScopeH& to, const char* name, std::vector<SymH>& out,
               int flags) override;
    ScopeH FileScope(const char*) override { return handles::NullHiScopeHandle(); }
    ScopeH FileScope(const FileH&) override { return handles::NullHiScopeHandle(); }
    int HasLines(int) override { return 0; }
    bool InitLines() override { return false; }

    FileH FileIndex(const SrcH&) override { return handles::NullFileHandle(); }
    const char* FileName(const SrcH&) override { return nullptr; }
    int LineNo(const SrcH&) override { return -1; }
    ScopeH SourceScope(const SrcH&) override { return handles::NullHiScopeHandle(); }
    bool IsInActiveOverlay(const SrcH&) override { return false; }
    bool IsOneOfMany(const SrcH&) override { return false; }
    int ObjectInstances(const SrcH&, std::vector<SrcH>&) override { return -1; }
    SrcH SourceInfo(const FileH&, int, int, bool) override { return handles::NullHiSourceHandle(); }
    SrcH SourceInfo(const char*, int, int, bool) override { return handles::NullHiSourceHandle(); }

    bool InitLabelMap() override { return false; }
    bool IsAValidLabelSymbol(const SymH&) override { return false; }

    ObjFileExprPtr SizeExpressionImpl(const SymH&, std::uint64_t) override { return {}; }
    ObjFileExprPtr ElementCountExpressionImpl(const TypeH&, std::uint64_t) override { return {}; }
    ObjFileExprPtr SizeExpressionImpl(const TypeH&, std::uint64_t) override { return {}; }
    std::uint64_t StartAddrImpl(const ScopeH&) override { return ~std::uint64_t(0); }
    std::uint64_t EndAddrImpl(const ScopeH&) override { return 0; }
    AddressPairs AddressRangesImpl(const ScopeH&) override { return {}; }
    std::uint64_t LineStartAddrImpl(const SrcH&) override { return ~std::uint64_t(0); }
    std::uint64_t LineEndAddrImpl(const SrcH&) override { return 0; }
    std::uint64_t LabelAddrImpl(const SymH&) override { return ~std::uint64_t(0); }
    SrcH SourceInfoImpl(std::uint64_t, int, std::uint64_t) override {
        return handles::NullHiSourceHandle();
    }
    int LabelsImpl(std::uint64_t, int, SymDeque&, int) override { return 0; }

    // The table's low-level symbol: there is none.
    virtual handles::LoSymHandle LoSymbol() const { return handles::NullLoSymHandle(); }

    // The name that looks up the processor object in any scope.
    static constexpr const char* kProcessorObjectName = "{{processor_object}}";
    // The size answered for an object that has none.
    static constexpr int kNoSize = 30;

private:
    // The object a handle of any kind names, or null.
    template <class Impl>
    const bsp::Object* ObjectOf(const handles::Handle<Impl>& h) const;
    // The position of an object in the index; the object count when it is not there.
    std::uint32_t IndexOf(const bsp::Object* object) const;
    void AddItem(const bsp::Object* object);
    ListH MakeList(const bsp::Object* object, bool atEnd);
    // The member list of a processor, module or register type.
    ListH MembersList(const TypeH& type, bool atEnd);
    std::string AddressText(const bsp::Object& object) const;
    std::uint32_t AddressWidth();

    targets::abi::type abi_;
    std::vector<boost::shared_ptr<const void>> tree_;
    bool objectsSorted_ = true;
    std::vector<const bsp::Object*> objects_;
    bool namesSorted_ = true;
    std::vector<std::pair<std::string, const bsp::Object*>> names_;
    std::map<std::string, std::int32_t> memoryTypes_;
    std::map<const bsp::Object*, std::shared_ptr<CSymbolListDesc>> cursors_;
    std::map<TypeH, std::shared_ptr<PointerTypeHandle>> pointerTypes_;
    const bsp::Object* root_ = nullptr;
};
