/*
 * Answers symbol table queries from records kept in maps keyed by handle index. A test adds a
 * record, gets a handle back and may go on changing the record through Record, so types and scopes
 * can refer to one another in a circle. Queries on a type of another owner go to the base class or
 * get a neutral answer, while symbols, scopes and source lines of another owner are bad handles. A
 * list handle reuses the index of its type or scope and keeps a cursor in the low byte, which is
 * why new indices step by 256.
 */
#pragma once

// A small high-level table for the declaration and dump tests: basic types, pointers and
// references come from the run-time type store, and the table adds its own qualified types,
// arrays, functions, structures and enumerations, symbols, scopes and source lines, all held
// in plain records a test fills in. Every table takes its own stretch of handle indices, so the
// process-wide sets of dumped elements never mix the tables of two tests.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "symbols/default_hi_symbol_table.h"
#include "symbols/elf_location.h"

namespace symbols_test {

class DeclarationTable : public symbols::CDefaultHiSymbolTable {
public:
    // Marks the handles made here. It is the same for every table, so only the index tells the
    // records of two tables apart.
    static constexpr std::uint32_t kOwner = 7;
    using Base = symbols::CDefaultHiSymbolTable;
    using Base::AddressSpacePtrRef;
    using Base::ElementCount;
    using Base::ElementHandle;
    using Base::EnclosingScope;
    using Base::IsABadHandle;
    using Base::IsUnion;
    using Base::Kind;
    using Base::Location;
    using Base::Modifiers;
    using Base::Name;
    using Base::Parameters;
    using Base::PointedToHandle;
    using Base::ReferencedHandle;
    using Base::ReturnTypeHandle;
    using Base::ScopeHandle;
    using Base::Size;
    using Base::TagName;
    using Base::Type;
    using Base::TypeHandle;

    // One record serves all kinds of type; a field that does not fit the kind keeps its default
    // and is still answered as it stands.
    struct TypeRecord {
        BasicType kind = bt_int;
        int modifiers = 0;
        std::string tag;
        // Tells an empty tag from no tag: without it TagName answers null.
        bool has_tag = false;
        TypeH inner; // pointee, referee, element or return type
        int count = 0;
        int size = 0;
        int space = 0;
        bool is_union = false;
        // Has to be set before the members can be read as a list. Set with no members it gives an
        // empty list, unset it gives a null list handle. EnumMembers reads the members without
        // looking at it.
        bool has_members = false;
        std::vector<TypeH> parameters;
        std::vector<SymH> members;
    };
    struct SymRecord {
        SymbolKind kind = sk_var;
        std::string name;
        // False makes Name answer null unless there is a shared name; true with an empty name
        // answers an empty text.
        bool has_name = true;
        TypeH type;
        SymDeque parameters;
        ScopeH scope;
        ScopeH enclosing;
        bool is_namespace = false;
        ObjFileExprPtr value;
        int size = 4;
        // A name text the symbol shares with others, as names read from one string section
        // share their text; when null the symbol's own name text is answered.
        const char* shared_name = nullptr;
        // A member's location and whether it needs a location list.
        ObjFileExprPtr location;
        bool location_needs_list = false;
    };
    struct ScopeRecord {
        ScopeKind kind = sc_block;
        ScopeH outer;
        std::uint64_t start = 0, end = 0;
        SymH symbol;
        TypeH type;
        std::vector<ScopeH> children;
        std::vector<SymH> symbols;
        std::string file;
    };
    struct SourceRecord {
        std::string file;
        int line = 0;
        // The end is exclusive, but a record whose start equals its end still matches that one
        // address.
        std::uint64_t start = 0, end = 0;
    };

    explicit DeclarationTable(CObjFile* file) : Base(file), base_(NextBase()) {}

    // Types of the store and of the table.
    TypeH Basic(BasicType kind) { return MakeBasicTypeHandle(kind, -1, -1, -1); }
    TypeH Pointer(const TypeH& to, int space = 0) { return MakePtrHandleFrom(to, space); }
    TypeH Reference(const TypeH& to, int space = 0) { return MakeRefHandleFrom(to, space); }
    // Stores a copy, so later changes go through Record and not through the argument. References
    // from Record stay valid as more records are added, since a map does not move its nodes.
    TypeH AddType(const TypeRecord& record) {
        const TypeH type(kOwner, NextIndex());
        types_[type.Index()] = record;
        return type;
    }
    // Looks at the index alone and throws std::out_of_range when it has no record, so pass it only
    // handles that AddType made.
    TypeRecord& Record(const TypeH& type) { return types_.at(type.Index()); }
    TypeH Qualified(BasicType kind, int modifiers) {
        TypeRecord r;
        r.kind = kind;
        r.modifiers = modifiers;
        r.size = Base::Size(static_cast<int>(kind));
        return AddType(r);
    }
    // Made as a record of this table, unlike Pointer, because Modifiers answers 0 for a type of
    // another owner.
    TypeH QualifiedPointer(const TypeH& to, int modifiers, int space = 0) {
        TypeRecord r;
        r.kind = bt_ptr;
        r.modifiers = modifiers;
        r.inner = to;
        r.space = space;
        r.size = 4;
        return AddType(r);
    }
    TypeH Array(const TypeH& of, int count) {
        TypeRecord r;
        r.kind = bt_array;
        r.inner = of;
        r.count = count;
        // Multiplied in 64 bits so that the product cannot overflow before the check. 10 elements
        // of size 4 give 40; 0x10000 elements of size 0x10000 give 0x100000000, which does not fit
        // an int and is stored as 0. A negative product is stored as 0 too.
        const std::int64_t size = std::int64_t{count} * Size(of);
        r.size = size < 0 || size > 0x7fffffff ? 0 : static_cast<int>(size);
        return AddType(r);
    }
    TypeH Function(const TypeH& returning, std::vector<TypeH> parameters) {
        TypeRecord r;
        r.kind = bt_func;
        r.inner = returning;
        r.parameters = std::move(parameters);
        return AddType(r);
    }
    // The new type has no members yet. Setting them and has_members through Record afterwards lets
    // a member refer to the type itself.
    TypeH Tagged(BasicType kind, const std::string& tag, int size, bool is_union = false) {
        TypeRecord r;
        r.kind = kind;
        r.tag = tag;
        r.has_tag = true;
        r.size = size;
        r.is_union = is_union;
        return AddType(r);
    }

    SymH AddSymbol(const SymRecord& record) {
        const SymH symbol(kOwner, NextIndex());
        symbols_[symbol.Index()] = record;
        return symbol;
    }
    SymH Symbol(SymbolKind kind, const char* name, const TypeH& type) {
        return AddSymbol(SymbolRecord(kind, name, type));
    }
    // Only builds the record, so a caller can set further fields before passing it to AddSymbol. A
    // null name is noted in has_name, because a std::string cannot be made from a null pointer.
    static SymRecord SymbolRecord(SymbolKind kind, const char* name, const TypeH& type) {
        SymRecord r;
        r.kind = kind;
        r.has_name = name != nullptr;
        r.name = name == nullptr ? "" : name;
        r.type = type;
        return r;
    }
    SymRecord& Record(const SymH& symbol) { return symbols_.at(symbol.Index()); }
    ScopeH AddScope(const ScopeRecord& record) {
        const ScopeH scope(kOwner, NextIndex());
        scopes_[scope.Index()] = record;
        return scope;
    }
    ScopeH AddScope(ScopeKind kind, std::uint64_t start, std::uint64_t end) {
        ScopeRecord r;
        r.kind = kind;
        r.start = start;
        r.end = end;
        return AddScope(r);
    }
    ScopeRecord& Record(const ScopeH& scope) { return scopes_.at(scope.Index()); }
    SrcH AddSource(const SourceRecord& record) {
        const SrcH source(kOwner, NextIndex());
        sources_[source.Index()] = record;
        return source;
    }
    static ObjFileExprPtr Literal(int kind, std::uint64_t value) {
        auto e = std::make_shared<symbols::CELFLocation>();
        e->Append(CObjFileExpr::Operand(kind, value, 0));
        return e;
    }

    // What the register samples asked, in order.
    std::vector<std::uint64_t> register_queries;
    // The answers of RegistersWithLocations: none for an address the map does not hold.
    std::map<std::uint64_t, std::vector<int>> registers;
    // What the source listing asked, in order.
    std::vector<std::uint64_t> source_queries;

    // Types.
    bool IsABadHandle(const TypeH& type) override {
        return Own(type) ? types_.count(type.Index()) == 0 : Base::IsABadHandle(type);
    }
    BasicType Type(const TypeH& type) override {
        return Own(type) ? Find(type).kind : Base::Type(type);
    }
    int Modifiers(const TypeH& type) override { return Own(type) ? Find(type).modifiers : 0; }
    const char* TagName(const TypeH& type) override {
        if (!Own(type))
            return Base::TagName(type);
        const TypeRecord& r = Find(type);
        return r.has_tag ? r.tag.c_str() : nullptr;
    }
    int Size(const TypeH& type) override { return Own(type) ? Find(type).size : Base::Size(type); }
    TypeH PointedToHandle(const TypeH& type) override {
        // One inner field answers for pointee, referee, element and return type without a look at
        // the kind, so the caller has to check the kind first.
        return Own(type) ? Find(type).inner : Base::PointedToHandle(type);
    }
    TypeH ReferencedHandle(const TypeH& type) override {
        return Own(type) ? Find(type).inner : Base::ReferencedHandle(type);
    }
    int AddressSpacePtrRef(const TypeH& type) override {
        return Own(type) ? Find(type).space : Base::AddressSpacePtrRef(type);
    }
    int ElementCount(const TypeH& type) override { return Own(type) ? Find(type).count : 0; }
    TypeH ElementHandle(const TypeH& type) override {
        return Own(type) ? Find(type).inner : handles::NullHiTypeHandle();
    }
    ObjFileExprPtr ElementCountExpressionImpl(const TypeH& type, std::uint64_t) override {
        return Own(type) ? Literal(CObjFileExpr::ok_literal32u, Find(type).count) : nullptr;
    }
    TypeH ReturnTypeHandle(const TypeH& type) override {
        return Own(type) ? Find(type).inner : handles::NullHiTypeHandle();
    }
    std::vector<TypeH> ParameterTypes(const TypeH& type) override {
        return Own(type) ? Find(type).parameters : std::vector<TypeH>{};
    }
    bool IsUnion(const TypeH& type) override { return Own(type) && Find(type).is_union; }
    ListH SUCMembersHandle(const TypeH& type) override {
        if (!Own(type) || !Find(type).has_members)
            return handles::NullHiSymListHandle();
        // The index of the type itself, with the cursor at 0; ListOf finds the record from it
        // again.
        return ListH(kOwner, type.Index());
    }
    SymDeque EnumMembers(const TypeH& type) override {
        if (!Own(type))
            return {};
        const auto& m = Find(type).members;
        return SymDeque(m.begin(), m.end());
    }

    // Symbols.
    bool IsABadHandle(const SymH& s) override {
        return s.Owner() != kOwner || symbols_.count(s.Index()) == 0;
    }
    const char* Name(const SymH& s) override {
        if (IsABadHandle(s))
            return nullptr;
        // The text belongs to the record, so the pointer lasts only until the name changes or the
        // table is destroyed. A shared name wins even when has_name is false.
        const SymRecord& r = symbols_.at(s.Index());
        if (r.shared_name != nullptr)
            return r.shared_name;
        return r.has_name ? r.name.c_str() : nullptr;
    }
    ObjFileExprPtr Location(const SymH& s, bool* needs_list, bool) override {
        const bool known = !IsABadHandle(s);
        // The flag is optional, and a bad handle sets it to false, so no stale value is left in
        // it.
        if (needs_list != nullptr)
            *needs_list = known && symbols_.at(s.Index()).location_needs_list;
        return known ? symbols_.at(s.Index()).location : nullptr;
    }
    const char* MangledName(const SymH& s) override { return Name(s); }
    SymbolKind Kind(const SymH& s) override {
        return IsABadHandle(s) ? sk_invalid : symbols_.at(s.Index()).kind;
    }
    TypeH TypeHandle(const SymH& s) override {
        return IsABadHandle(s) ? handles::NullHiTypeHandle() : symbols_.at(s.Index()).type;
    }
    int Size(const SymH& s) override { return IsABadHandle(s) ? -1 : symbols_.at(s.Index()).size; }
    SymDeque Parameters(const SymH& s) override {
        return IsABadHandle(s) ? SymDeque{} : symbols_.at(s.Index()).parameters;
    }
    TypeH ReturnTypeHandle(const SymH& s) override { return ReturnTypeHandle(TypeHandle(s)); }
    ScopeH ScopeHandle(const SymH& s) override {
        return IsABadHandle(s) ? handles::NullHiScopeHandle() : symbols_.at(s.Index()).scope;
    }
    ScopeH EnclosingScope(const SymH& s) override {
        return IsABadHandle(s) ? handles::NullHiScopeHandle() : symbols_.at(s.Index()).enclosing;
    }
    bool IsNamespace(const SymH& s) override {
        return !IsABadHandle(s) && symbols_.at(s.Index()).is_namespace;
    }
    ObjFileExprPtr Value(const SymH& s) override {
        return IsABadHandle(s) ? nullptr : symbols_.at(s.Index()).value;
    }

    // Lists: the index of a list handle is its owner's index plus the cursor.
    SymH NextSymHandle(ListH& list) override {
        const std::vector<SymH>* symbols = ListOf(list);
        // The low byte is the cursor. It limits a list to 255 entries, since a step past position
        // 255 would carry into the index of the next record.
        const std::uint64_t position = list.Index() & 0xff;
        // At the end the list handle is not moved, so further calls go on answering null.
        if (symbols == nullptr || position >= symbols->size())
            return handles::NullHiSymHandle();
        list = ListH(kOwner, list.Index() + 1);
        return (*symbols)[position];
    }
    int Count(const ListH& list) override {
        // Gives the full size wherever the cursor stands, not the number of entries left.
        const std::vector<SymH>* symbols = ListOf(list);
        return symbols == nullptr ? 0 : static_cast<int>(symbols->size());
    }
    bool IsABadHandle(const ListH& list) override { return ListOf(list) == nullptr; }

    // Scopes.
    bool IsABadHandle(const ScopeH& s) override {
        return s.Owner() != kOwner || scopes_.count(s.Index()) == 0;
    }
    ScopeKind Kind(const ScopeH& s) override {
        return IsABadHandle(s) ? sc_unknown : scopes_.at(s.Index()).kind;
    }
    ScopeH EnclosingScope(const ScopeH& s, bool) override {
        return IsABadHandle(s) ? handles::NullHiScopeHandle() : scopes_.at(s.Index()).outer;
    }
    int EnclosedScopes(const ScopeH& s, std::vector<ScopeH>& out) override {
        // A bad scope leaves out untouched, while a good one replaces its contents instead of
        // appending.
        if (IsABadHandle(s))
            return 0;
        out = scopes_.at(s.Index()).children;
        return static_cast<int>(out.size());
    }
    ListH ScopeSymsHandle(const ScopeH& s) override {
        return IsABadHandle(s) ? handles::NullHiSymListHandle() : ListH(kOwner, s.Index());
    }
    TypeH TypeHandle(const ScopeH& s) override {
        return IsABadHandle(s) ? handles::NullHiTypeHandle() : scopes_.at(s.Index()).type;
    }
    SymH SymHandle(const ScopeH& s) override {
        return IsABadHandle(s) ? handles::NullHiSymHandle() : scopes_.at(s.Index()).symbol;
    }
    // Scopes have no line numbers in their records: any scope with a record starts at 10 and ends
    // at 20.
    int StartLine(const ScopeH& s) override { return IsABadHandle(s) ? -1 : 10; }
    int EndLine(const ScopeH& s) override { return IsABadHandle(s) ? -1 : 20; }
    const char* FileName(const ScopeH& s) override {
        return IsABadHandle(s) ? "" : scopes_.at(s.Index()).file.c_str();
    }
    // Names CHiSymbolTable outright, so the call goes to that class and not to whatever
    // CDefaultHiSymbolTable would answer. FuncScope does the same.
    ScopeH FileScope(const ScopeH& s) override { return CHiSymbolTable::FileScope(s); }
    ScopeH FuncScope(const ScopeH& s) override { return CHiSymbolTable::FuncScope(s); }
    std::uint64_t StartAddrImpl(const ScopeH& s) override {
        return IsABadHandle(s) ? ~std::uint64_t(0) : scopes_.at(s.Index()).start;
    }
    std::uint64_t EndAddrImpl(const ScopeH& s) override {
        return IsABadHandle(s) ? ~std::uint64_t(0) : scopes_.at(s.Index()).end;
    }
    std::vector<int> RegistersWithLocationsImpl(std::uint64_t address, bool& found) override {
        // Noted before the lookup, so misses are recorded as well.
        register_queries.push_back(address);
        const auto r = registers.find(address);
        // An address held with an empty vector counts as found; only a missing key does not.
        found = r != registers.end();
        return found ? r->second : std::vector<int>{};
    }

    // Source lines: the listing finds the line whose range holds the address, or the first
    // line that starts there.
    bool IsABadHandle(const SrcH& s) override {
        return s.Owner() != kOwner || sources_.count(s.Index()) == 0;
    }
    const char* FileName(const SrcH& s) override {
        return IsABadHandle(s) ? "" : sources_.at(s.Index()).file.c_str();
    }
    int LineNo(const SrcH& s) override {
        return IsABadHandle(s) ? -1 : sources_.at(s.Index()).line;
    }
    std::uint64_t LineStartAddrImpl(const SrcH& s) override {
        return IsABadHandle(s) ? ~std::uint64_t(0) : sources_.at(s.Index()).start;
    }
    std::uint64_t LineEndAddrImpl(const SrcH& s) override {
        return IsABadHandle(s) ? ~std::uint64_t(0) : sources_.at(s.Index()).end;
    }
    SrcH SourceInfoImpl(std::uint64_t address, int, std::uint64_t) override {
        source_queries.push_back(address);
        // The map runs in index order, which is the order of adding, so the first added of several
        // overlapping lines wins. The test for an equal start lets an empty range match: with
        // start and end both 0x10, 0x10 < 0x10 fails but 0x10 == 0x10 holds.
        for (const auto& [index, r] : sources_)
            if (r.start == address || (r.start <= address && address < r.end))
                return SrcH(kOwner, index);
        return handles::NullHiSourceHandle();
    }

private:
    // The counter is shared by all tables of the process: the first takes 0x100000000 and the
    // second 0x200000000, so 32 bits of index lie between them.
    static std::uint64_t NextBase() {
        static std::uint64_t next = 1;
        return (next++) << 32;
    }
    // The first index of the first table is 0x100000100 and the next 0x100000200. The low eight
    // bits stay free for the list cursor, and 0xffffff records fit before an index would reach the
    // stretch of the next table.
    std::uint64_t NextIndex() { return base_ + ((++count_) << 8); }
    bool Own(const TypeH& type) const { return type.Owner() == kOwner; }
    const TypeRecord& Find(const TypeH& type) const {
        // Answered for an own handle that has no record, so the type queries get bt_invalid and
        // default fields and need no test of their own.
        static const TypeRecord none = [] {
            TypeRecord r;
            r.kind = bt_invalid;
            return r;
        }();
        const auto r = types_.find(type.Index());
        return r == types_.end() ? none : r->second;
    }
    const std::vector<SymH>* ListOf(const ListH& list) const {
        if (list.Owner() != kOwner)
            return nullptr;
        // Clears the cursor to get back the index of the owning record. The index of a symbol or
        // source line is in neither map searched below, so it gives null.
        const std::uint64_t index = list.Index() & ~std::uint64_t(0xff);
        const auto t = types_.find(index);
        if (t != types_.end())
            return t->second.has_members ? &t->second.members : nullptr;
        const auto s = scopes_.find(index);
        // A scope has a list even when it holds no symbols, unlike a type, which needs
        // has_members.
        return s == scopes_.end() ? nullptr : &s->second.symbols;
    }

    std::uint64_t base_;
    // Counts the records of all four maps together, so an index is used in just one of them and a
    // list handle cannot mean both a type and a scope.
    std::uint64_t count_ = 0;
    std::map<std::uint64_t, TypeRecord> types_;
    std::map<std::uint64_t, SymRecord> symbols_;
    std::map<std::uint64_t, ScopeRecord> scopes_;
    std::map<std::uint64_t, SourceRecord> sources_;
};

} // namespace symbols_test
