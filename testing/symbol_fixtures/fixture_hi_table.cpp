/*
 * Answers symbol, type, scope, source line and label queries out of a tab-separated text table
 * read once at construction. The constructor loads the records into vectors, then indexes them,
 * which must come second because it turns raw line rows into address ranges, checks ids and builds
 * the name and label lookups. After that a handle is an owner number plus a position in one of
 * those vectors, and queries turn it back into a record through a check of both parts. Ids in the
 * records are positions too, with -1 for none or for the global scope. The file table at the end
 * keeps no list of its own and answers from the same files and owner number.
 */
#include "fixture_hi_table.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"
#include "objfile/raw_file.h"
#include "symbols/elf_location.h"

namespace symbols_fixture {

namespace {

// Splits on tabs and keeps empty fields. getline yields nothing after a final tab, so the last
// empty field is added by hand: "a\tb\t" gives "a", "b" and "". Without it a record whose last
// field is an empty name would come out one field short and Load would refuse it. An empty line
// gives no fields at all.
std::vector<std::string> fixture_table_fields(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    if (!line.empty() && line.back() == '\t')
        fields.emplace_back();
    return fields;
}

// Decimal only. std::stol throws when the text holds no number, so an empty or non-numeric field
// ends the load with an exception instead of reading as zero.
int fixture_int(const std::string& text) {
    return static_cast<int>(std::stol(text, nullptr, 10));
}

// Base 16 whether or not the text has a 0x prefix, which std::stoull accepts. Text with no digits
// throws.
std::uint64_t fixture_hex(const std::string& text) {
    return std::stoull(text, nullptr, 16);
}

// The table stores the numeric value of the enumerator, and the cast does not check it, so the
// numbers in a table have to follow the enum.
CHiSymbolTableTypes::BasicType fixture_kind(const std::string& text) {
    return static_cast<CHiSymbolTableTypes::BasicType>(fixture_int(text));
}

// "start-end" pairs in hexadecimal separated by commas; "-" for none.
symbols::CHiSymbolTable::AddressPairs fixture_ranges(const std::string& text) {
    symbols::CHiSymbolTable::AddressPairs ranges;
    if (text == "-")
        return ranges;
    std::istringstream in(text);
    std::string pair;
    // "1000-1010,2000-2008" gives the pairs {0x1000, 0x1010} and {0x2000, 0x2008}. The second
    // number is the first address past the range, as ScopeHandleImpl tests it with a strict
    // less-than. A pair without a dash ends the load.
    while (std::getline(in, pair, ',')) {
        const auto dash = pair.find('-');
        if (dash == std::string::npos)
            throw std::runtime_error("fixture table: bad range " + pair);
        ranges.emplace_back(fixture_hex(pair.substr(0, dash)), fixture_hex(pair.substr(dash + 1)));
    }
    return ranges;
}

// The leaf of a path: what follows its last separator.
std::string fixture_leaf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// All bits set, so that address zero stays usable. It is also the largest 64-bit value, which lets
// StartAddrImpl use it as the start of a search for the minimum.
constexpr std::uint64_t kNoAddress = ~std::uint64_t(0);

} // namespace

// The owner given here is only what Owner() falls back on while no mux has a number for the file.
// An exception from Load or Index leaves no table behind, so a constructed table has passed the
// checks in both.
FixtureHiTable::FixtureHiTable(CObjFile* file, const std::string& path, std::uint32_t owner)
    : Base(file), fallback_owner_(owner) {
    Load(path);
    Index();
    if (file != nullptr && file->RawFile())
        simple_name_ = fixture_leaf(file->RawFile()->Name());
}

// One record per line, its kind in the first field. For file, scope, type and sym records the
// second field is not read: the id by which other records refer to one is its position among the
// records of its kind, so reordering those lines changes what the ids mean. Extra fields are
// ignored, while too few fall through to the error at the end, the same as an unknown kind.
void FixtureHiTable::Load(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("fixture table: cannot read " + path);
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = fixture_table_fields(line);
        if (f.empty())
            continue;
        const std::string& what = f[0];
        if (what == "arch" && f.size() >= 3) {
            address_bytes_ = fixture_int(f[1]);
        } else if (what == "file" && f.size() >= 3) {
            files_.push_back(f[2]);
        } else if (what == "scope" && f.size() >= 10) {
            ScopeRecord s;
            s.kind = static_cast<ScopeKind>(fixture_int(f[2]));
            s.outer = fixture_int(f[3]);
            s.file = fixture_int(f[4]);
            s.symbol = fixture_int(f[5]);
            s.start_line = fixture_int(f[6]);
            s.end_line = fixture_int(f[7]);
            s.ranges = fixture_ranges(f[8]);
            s.type = fixture_int(f[9]);
            scopes_.push_back(s);
        } else if (what == "type" && f.size() >= 9) {
            // What target and members refer to depends on the kind. The target is the type pointed
            // to, the array element or the function's return type; members is a scope id for a
            // bt_SUC type and a symbol id for a function type.
            TypeRecord t;
            t.kind = fixture_kind(f[2]);
            t.size = fixture_int(f[3]);
            t.target = fixture_int(f[4]);
            t.members = fixture_int(f[5]);
            t.count = fixture_int(f[6]);
            t.is_union = f[7] == "1";
            t.name = f[8];
            types_.push_back(t);
        } else if (what == "sym" && f.size() >= 13) {
            SymRecord s;
            s.kind = static_cast<SymbolKind>(fixture_int(f[2]));
            s.scope = fixture_int(f[3]);
            s.type = fixture_int(f[4]);
            // Flags are true for exactly "1"; any other text counts as false. The address field is
            // parsed even when this flag is false, so it must still hold a hexadecimal number.
            s.has_address = f[5] == "1";
            s.address = fixture_hex(f[6]);
            s.external = f[7] == "1";
            s.file = fixture_int(f[8]);
            s.line = fixture_int(f[9]);
            s.value = std::stoll(f[10]);
            s.parent = fixture_int(f[11]);
            s.name = f[12];
            syms_.push_back(s);
        } else if (what == "line" && f.size() >= 5) {
            // The fields are address, file, line and end mark, which is not the order of Row's
            // members. The second member carries the mark as 1 or 0 until Index replaces it with a
            // real end address.
            rows_.push_back(Row{fixture_hex(f[1]), fixture_int(f[4]) != 0 ? 1u : 0u,
                                fixture_int(f[2]), fixture_int(f[3])});
        } else {
            throw std::runtime_error("fixture table: bad record in " + path + ": " + line);
        }
    }
}

// Rows become ranges: each row's code runs to the next row of its sequence, and a row whose
// range is empty (another row follows at its address) is dropped. The raw rows hold the end of
// sequence mark in `end` until here.
void FixtureHiTable::Index() {
    std::vector<Row> ranges;
    // The last raw row never opens a range, since there is no next row to end it; a sequence
    // therefore needs its end mark row. Rows at 0x10, 0x10 and 0x18 with an end mark at 0x20
    // become 0x10-0x18 and 0x18-0x20: the first is dropped because the second starts at the same
    // address. Writing the test as i + 1 also keeps an empty table from wrapping below zero.
    for (std::size_t i = 0; i + 1 < rows_.size(); ++i) {
        if (rows_[i].end != 0)
            continue;
        const Row& next = rows_[i + 1];
        if (next.start > rows_[i].start)
            ranges.push_back(Row{rows_[i].start, next.start, rows_[i].file, rows_[i].line});
    }
    rows_ = std::move(ranges);
    // SourceInfoImpl does a binary search by start address, so the order matters. Source handles
    // are positions in this sorted vector, which is why the sort has to be over before any handle
    // is given out.
    std::sort(rows_.begin(), rows_.end(),
              [](const Row& a, const Row& b) { return a.start < b.start; });

    // -1 is allowed and stands for none, or for the global scope where the id is a scope. Other
    // ids have to lie within the vector, because later code indexes with them directly, as Type
    // does with a symbol's type.
    const auto check = [](int id, std::size_t size) {
        if (id < -1 || id >= static_cast<int>(size))
            throw std::runtime_error("fixture table: id out of range");
    };
    for (SymRecord& s : syms_) {
        check(s.scope, scopes_.size());
        check(s.type, types_.size());
        if (s.has_address) {
            // Built here and not in Load because the operand depends on the address size, and the
            // arch record may stand anywhere in the file. Location relies on each symbol with an
            // address having its expression set by this step.
            auto location = std::make_shared<symbols::CELFLocation>();
            location->Append(CObjFileExpr::Operand(CObjFileExpr::ok_abs_address, s.address,
                                                   std::int32_t{address_bytes_ == 8 ? 2 : 1}));
            s.location = location;
        } else if (s.kind == sk_enum_memb) {
            // An enumerator has no address, so its expression is its constant, which Value hands
            // out. Other symbols without an address keep an empty location.
            auto value = std::make_shared<symbols::CELFLocation>();
            value->Append(CObjFileExpr::Operand(CObjFileExpr::ok_literal32s,
                                                static_cast<std::int32_t>(s.value)));
            s.location = value;
        }
    }
    for (std::size_t i = 0; i < scopes_.size(); ++i) {
        ScopeRecord& s = scopes_[i];
        check(s.outer, scopes_.size());
        // An outer scope has to come earlier in the table. That way its depth is already known
        // when the inner one is reached, and no chain of outer scopes can form a loop.
        if (s.outer >= static_cast<int>(i))
            throw std::runtime_error("fixture table: a scope must follow its outer scope");
        // A scope directly under the global one has depth 0, a scope inside it 1, and so on.
        // ScopeHandleImpl compares these depths to find the innermost scope.
        s.depth = s.outer < 0 ? 0 : scopes_[s.outer].depth + 1;
    }
    // The set removes repeats and sorts, and names_ keeps that order. Name depends on the sorting
    // for its binary search, and AllNames lists each spelling once for the same reason.
    std::set<std::string> names;
    for (std::size_t i = 0; i < syms_.size(); ++i) {
        const SymRecord& s = syms_[i];
        // A symbol without a name is left out of the name lookup and of the label maps, even if it
        // has an address.
        if (s.name.empty())
            continue;
        names.insert(s.name);
        by_name_.emplace(s.name, static_cast<int>(i));
        if (s.has_address)
            labels_.emplace(s.address, static_cast<int>(i));
    }
    names_.assign(names.begin(), names.end());
    // Keeps the symbols in address order, so FirstLabel and NextLabel walk the labels from the
    // lowest address up.
    for (const auto& label : labels_)
        label_order_.push_back(label.second);
}

// The number is asked for on use, as the file may not have a mux yet when the table is built. Zero
// means not settled. With no mux, or an answer of -3, the fallback is returned but not stored, so
// the next call asks again. Handles keep the owner they were made with and are compared with the
// current one, so those made under a different fallback number stop matching once the mux's number
// is stored.
std::uint32_t FixtureHiTable::Owner() {
    if (owner_ == 0) {
        CObjFileMux* mux = ObjFile() == nullptr ? nullptr : ObjFile()->OwningMux();
        const int number = mux == nullptr ? -3 : mux->FileIndexOf(ObjFile());
        if (number == -3)
            return fallback_owner_;
        owner_ = static_cast<std::uint32_t>(number);
    }
    return owner_;
}

// Gives null for a handle of another owner or past the end, and the queries below turn that null
// into their own empty answer. The owner test comes first because an index means nothing in
// another table. The pointer goes into the vector, which does not grow after construction.
const FixtureHiTable::SymRecord* FixtureHiTable::SymOf(const SymH& symbol) {
    return symbol.Owner() == Owner() && symbol.Index() < syms_.size() ? &syms_[symbol.Index()]
                                                                      : nullptr;
}

const FixtureHiTable::ScopeRecord* FixtureHiTable::ScopeOf(const ScopeH& scope) {
    return scope.Owner() == Owner() && scope.Index() < scopes_.size() ? &scopes_[scope.Index()]
                                                                      : nullptr;
}

const FixtureHiTable::TypeRecord* FixtureHiTable::TypeOf(const TypeH& type) {
    return type.Owner() == Owner() && type.Index() < types_.size() ? &types_[type.Index()]
                                                                   : nullptr;
}

// The index counts the sorted ranges left by Index, not the line records of the file.
const FixtureHiTable::Row* FixtureHiTable::RowOf(const SrcH& source) {
    return source.Owner() == Owner() && source.Index() < rows_.size() ? &rows_[source.Index()]
                                                                      : nullptr;
}

// A negative id gives the global scope, not an invalid handle. Callers for whom a negative id
// means no scope at all must test for it first, as SUCMembersHandle does.
FixtureHiTable::ScopeH FixtureHiTable::ScopeAt(int id) {
    return id < 0 ? handles::GlobalScopeHandle() : ScopeH(Owner(), static_cast<std::uint64_t>(id));
}

// A record without a type gives the null type handle.
FixtureHiTable::TypeH FixtureHiTable::TypeAt(int id) {
    return id < 0 ? handles::NullHiTypeHandle() : TypeH(Owner(), static_cast<std::uint64_t>(id));
}

// -1 for the global scope, -2 for a scope that is not the table's.
int FixtureHiTable::ScopeId(const ScopeH& scope) {
    // The value returned can be compared directly with the scope and outer fields of the records,
    // where -1 is the global scope as well.
    if (scope == handles::GlobalScopeHandle())
        return -1;
    return ScopeOf(scope) == nullptr ? -2 : static_cast<int>(scope.Index());
}

// ---- Symbols. ----

FixtureHiTable::SymH FixtureHiTable::first_symbol() {
    return syms_.empty() ? SymH() : SymAt(0);
}

// Returns the symbol the cursor stood on and moves the cursor to the next. With two symbols, a
// cursor on 0 returns 0 and moves to 1, and the next call returns 1 and resets the cursor to
// SymH(). The old position has to be copied before the cursor is overwritten.
FixtureHiTable::SymH FixtureHiTable::iterate(SymH& cursor) {
    if (SymOf(cursor) == nullptr) {
        cursor = SymH();
        return SymH();
    }
    const SymH was = cursor.Copy();
    cursor =
        cursor.Index() + 1 < syms_.size() ? SymAt(static_cast<int>(cursor.Index() + 1)) : SymH();
    return was;
}

const char* FixtureHiTable::Name(const SymH& symbol) {
    const SymRecord* s = SymOf(symbol);
    if (s == nullptr)
        return "";
    // One text per spelling, as names read from one string section share theirs.
    const auto shared = std::lower_bound(names_.begin(), names_.end(), s->name);
    // An empty name is not in names_, so it falls back to the record's own text. Either way the
    // pointer refers to storage the table owns and is good only as long as the table.
    return shared != names_.end() && *shared == s->name ? shared->c_str() : s->name.c_str();
}

std::vector<const char*> FixtureHiTable::AllNames() {
    std::vector<const char*> names;
    for (const std::string& name : names_)
        names.push_back(name.c_str());
    return names;
}

bool FixtureHiTable::IsABadHandle(const SymH& symbol) {
    return SymOf(symbol) == nullptr;
}

bool FixtureHiTable::IsABadHandle(const ListH& list) {
    // The upper 32 bits hold the scope id plus one, so zero is the global scope and scopes_.size()
    // is the last scope. With three scopes the values 0 to 3 are good, hence the test for greater
    // and not for greater or equal.
    return list.Owner() != Owner() || (list.Index() >> 32) > scopes_.size();
}

bool FixtureHiTable::IsABadHandle(const TypeH& type) {
    // Only types with this table's owner are judged here; a handle with another owner is left to
    // the base class, as Type, Size and PointedToHandle do with types they do not find.
    return type.Owner() == Owner() ? TypeOf(type) == nullptr : Base::IsABadHandle(type);
}

bool FixtureHiTable::IsABadHandle(const ScopeH& scope) {
    return ScopeOf(scope) == nullptr;
}

bool FixtureHiTable::IsABadHandle(const SrcH& source) {
    return RowOf(source) == nullptr;
}

CHiSymbolTableTypes::SymbolKind FixtureHiTable::Kind(const SymH& symbol) {
    const SymRecord* s = SymOf(symbol);
    return s == nullptr ? sk_invalid : s->kind;
}

CHiSymbolTableTypes::BasicType FixtureHiTable::Type(const SymH& symbol) {
    const SymRecord* s = SymOf(symbol);
    if (s == nullptr)
        return bt_invalid;
    // A symbol without a type reads as a label if it is a constant and as void otherwise. The
    // index into types_ needs no test because Index has checked it.
    return s->type < 0 ? (s->kind == sk_const ? bt_label : bt_void) : types_[s->type].kind;
}

FixtureHiTable::TypeH FixtureHiTable::TypeHandle(const SymH& symbol) {
    const SymRecord* s = SymOf(symbol);
    return s == nullptr ? TypeH() : TypeAt(s->type);
}

int FixtureHiTable::Size(const SymH& symbol) {
    const SymRecord* s = SymOf(symbol);
    return s == nullptr || s->type < 0 ? -1 : Size(TypeAt(s->type));
}

// Only symbols with an address have a location here; an enumerator's constant comes from Value
// instead. The same expression object is handed out on each call and is rewound first, so callers
// that hold it at the same time share its state.
ObjFileExprPtr FixtureHiTable::Location(const SymH& symbol, bool* needs_list, bool) {
    if (needs_list != nullptr)
        *needs_list = false;
    const SymRecord* s = SymOf(symbol);
    if (s == nullptr || !s->has_address)
        return {};
    s->location->Rewind();
    return s->location;
}

ObjFileExprPtr FixtureHiTable::LocationImpl(const SymH& symbol, std::uint64_t) {
    return Location(symbol, nullptr, false);
}

FixtureHiTable::ScopeH FixtureHiTable::ScopeHandle(const SymH& symbol) {
    const SymRecord* s = SymOf(symbol);
    return s == nullptr ? ScopeH() : ScopeAt(s->scope);
}

// The parent is a symbol index for parameters and a type index for enumerators, so the kind has to
// be matched along with the number. A parent of -1 becomes the largest 64-bit value in the cast
// and matches no real index. The children come out in table order, which makes the order of sym
// records the order of parameters.
FixtureHiTable::SymDeque FixtureHiTable::Children(SymbolKind kind, std::uint64_t parent) {
    SymDeque children;
    for (std::size_t i = 0; i < syms_.size(); ++i)
        if (syms_[i].kind == kind && static_cast<std::uint64_t>(syms_[i].parent) == parent)
            children.push_back(SymAt(static_cast<int>(i)));
    return children;
}

FixtureHiTable::SymDeque FixtureHiTable::Parameters(const SymH& function) {
    const SymRecord* f = SymOf(function);
    return f == nullptr || f->kind != sk_func ? SymDeque() : Children(sk_parm, function.Index());
}

FixtureHiTable::TypeH FixtureHiTable::ReturnTypeHandle(const SymH& symbol) {
    const SymRecord* s = SymOf(symbol);
    // The symbol itself holds no return type: it names its function type, and the return type is
    // that type's target.
    return s == nullptr || s->kind != sk_func ? TypeH() : ReturnTypeHandle(TypeAt(s->type));
}

ObjFileExprPtr FixtureHiTable::Value(const SymH& symbol) {
    const SymRecord* s = SymOf(symbol);
    if (s == nullptr || !s->location)
        return {};
    s->location->Rewind();
    return s->location;
}

std::pair<FixtureHiTable::FileH, int> FixtureHiTable::DeclarationCoordinates(const SymH& symbol) {
    const SymRecord* s = SymOf(symbol);
    if (s == nullptr || s->file < 0)
        return {handles::NullFileHandle(), 0};
    return {FileAt(s->file), s->line};
}

// ---- Types. ----

CHiSymbolTableTypes::BasicType FixtureHiTable::Type(const TypeH& type) {
    const TypeRecord* t = TypeOf(type);
    return t != nullptr ? t->kind : Base::Type(type);
}

int FixtureHiTable::Size(const TypeH& type) {
    const TypeRecord* t = TypeOf(type);
    if (t == nullptr)
        return Base::Size(type);
    // A pointer's size comes from the arch record, whatever size its own type record gives.
    if (t->kind == bt_ptr)
        return address_bytes_;
    return t->kind == bt_func ? no_size : t->size;
}

FixtureHiTable::ScopeH FixtureHiTable::ScopeHandle(const TypeH& type) {
    const TypeRecord* t = TypeOf(type);
    return t != nullptr && t->kind == bt_SUC ? ScopeAt(t->members) : ScopeH();
}

const char* FixtureHiTable::TagName(const TypeH& type) {
    const TypeRecord* t = TypeOf(type);
    return t == nullptr ? "" : t->name.c_str();
}

FixtureHiTable::SymDeque FixtureHiTable::EnumMembers(const TypeH& type) {
    const TypeRecord* t = TypeOf(type);
    return t == nullptr || t->kind != bt_enum ? SymDeque() : Children(sk_enum_memb, type.Index());
}

// When several enumerators share a value, the first in the table wins. The comparison is made on
// 64 unsigned bits, so an enumerator of -1 is found by 0xffffffffffffffff and not by 0xffffffff.
FixtureHiTable::SymH FixtureHiTable::EnumElement(const TypeH& type, std::uint64_t value) {
    for (const SymH& member : EnumMembers(type))
        if (static_cast<std::uint64_t>(syms_[member.Index()].value) == value)
            return member;
    return SymH();
}

FixtureHiTable::TypeH FixtureHiTable::PointedToHandle(const TypeH& type) {
    const TypeRecord* t = TypeOf(type);
    if (t == nullptr)
        return Base::PointedToHandle(type);
    return t->kind == bt_ptr ? TypeAt(t->target) : TypeH();
}

int FixtureHiTable::ElementCount(const TypeH& type) {
    const TypeRecord* t = TypeOf(type);
    return t != nullptr && t->kind == bt_array ? t->count : 0;
}

FixtureHiTable::TypeH FixtureHiTable::ElementHandle(const TypeH& type) {
    const TypeRecord* t = TypeOf(type);
    return t != nullptr && t->kind == bt_array ? TypeAt(t->target) : TypeH();
}

bool FixtureHiTable::IsUnion(const TypeH& type) {
    const TypeRecord* t = TypeOf(type);
    return t != nullptr && t->is_union;
}

FixtureHiTable::ListH FixtureHiTable::SUCMembersHandle(const TypeH& type) {
    const TypeRecord* t = TypeOf(type);
    // The test for negative members is needed because ScopeAt would turn -1 into the global scope,
    // and a structure without members would then list the global symbols.
    if (t == nullptr || t->kind != bt_SUC || t->members < 0)
        return ListH();
    return ScopeSymsHandle(ScopeAt(t->members));
}

std::vector<const char*> FixtureHiTable::AllTypes() {
    std::vector<const char*> names;
    for (const TypeRecord& t : types_)
        if (!t.name.empty())
            names.push_back(t.name.c_str());
    return names;
}

FixtureHiTable::TypeH FixtureHiTable::ReturnTypeHandle(const TypeH& type) {
    const TypeRecord* t = TypeOf(type);
    return t != nullptr && t->kind == bt_func ? TypeAt(t->target) : TypeH();
}

// A function type's members field names the function whose parameters give its types.
std::vector<FixtureHiTable::TypeH> FixtureHiTable::ParameterTypes(const TypeH& type) {
    std::vector<TypeH> types;
    const TypeRecord* t = TypeOf(type);
    if (t == nullptr || t->kind != bt_func || t->members < 0)
        return types;
    // Parameters checks the kind of the symbol, so a members id that names something other than a
    // function gives an empty list.
    for (const SymH& parameter : Parameters(SymAt(t->members)))
        types.push_back(TypeHandle(parameter));
    return types;
}

// ---- Symbol lists. ----

std::vector<int> FixtureHiTable::ListMembers(const ListH& list) {
    std::vector<int> members;
    if (IsABadHandle(list))
        return members;
    // Undoes the packing of ScopeSymsHandle: an upper half of 3 is scope 2, and an upper half of 0
    // is -1, the global scope.
    const int scope = static_cast<int>(list.Index() >> 32) - 1;
    for (std::size_t i = 0; i < syms_.size(); ++i)
        if (syms_[i].scope == scope)
            members.push_back(static_cast<int>(i));
    return members;
}

// The list handle is its own cursor. The low three bits of the index hold the list kind and the
// bits above them, up to bit 31, the position, so adding 8 moves on by one symbol and leaves the
// kind alone; the kind constants must therefore stay below 8. A low half of 0x12 is position 2
// with kind bits 2. At the end, or for a bad list, SymH() is returned and the handle stays as it
// was. The members are gathered afresh on each call.
FixtureHiTable::SymH FixtureHiTable::NextSymHandle(ListH& list) {
    const std::vector<int> members = ListMembers(list);
    const std::uint64_t position = (list.Index() & 0xffffffffu) >> 3;
    if (position >= members.size())
        return SymH();
    list = ListH(list.Owner(), list.Index() + 8);
    return SymAt(members[position]);
}

// Counts the whole scope wherever the list's position stands, so stepping through with
// NextSymHandle does not change the result.
int FixtureHiTable::Count(const ListH& list) {
    return static_cast<int>(ListMembers(list).size());
}

// ---- Scopes. ----

CHiSymbolTableTypes::ScopeKind FixtureHiTable::Kind(const ScopeH& scope) {
    if (scope == handles::GlobalScopeHandle())
        return sc_global;
    const ScopeRecord* s = ScopeOf(scope);
    return s == nullptr ? sc_unknown : s->kind;
}

FixtureHiTable::ScopeH FixtureHiTable::EnclosingScope(const SymH& symbol) {
    const SymRecord* s = SymOf(symbol);
    if (s == nullptr)
        return ScopeH();
    // A global symbol that names a file is placed in that file's outermost file scope if there is
    // one, and in the global scope otherwise. ScopeHandle gives the recorded scope without this
    // step, so the two can differ.
    if (s->scope == -1 && s->file >= 0)
        for (std::size_t i = 0; i < scopes_.size(); ++i)
            if (scopes_[i].kind == sc_file && scopes_[i].outer == -1 && scopes_[i].file == s->file)
                return ScopeAt(static_cast<int>(i));
    return ScopeAt(s->scope);
}

FixtureHiTable::ScopeH FixtureHiTable::EnclosingScope(const ScopeH& scope, bool) {
    const ScopeRecord* s = ScopeOf(scope);
    return s == nullptr ? ScopeH() : ScopeAt(s->outer);
}

// Direct children only. They are appended to what the vector already holds, and the result counts
// just the ones added. The global scope gives the outermost scopes.
int FixtureHiTable::EnclosedScopes(const ScopeH& scope, std::vector<ScopeH>& out) {
    const int outer = ScopeId(scope);
    if (outer == -2)
        return 0;
    int n = 0;
    for (std::size_t i = 0; i < scopes_.size(); ++i)
        if (scopes_[i].outer == outer) {
            out.push_back(ScopeAt(static_cast<int>(i)));
            ++n;
        }
    return n;
}

FixtureHiTable::ListH FixtureHiTable::ScopeSymsHandle(const ScopeH& scope) {
    const int id = ScopeId(scope);
    if (id == -2)
        return ListH();
    // Adding one moves the global scope's -1 to 0, so it fits the unsigned upper half: scope 2 is
    // stored as 3 there. The position bits start at zero.
    return ListH(Owner(), (static_cast<std::uint64_t>(id + 1) << 32) |
                              (id < 0 ? kGlobalListKind : kScopeListKind));
}

FixtureHiTable::TypeH FixtureHiTable::TypeHandle(const ScopeH& scope) {
    const ScopeRecord* s = ScopeOf(scope);
    return s == nullptr ? TypeH() : TypeAt(s->type);
}

FixtureHiTable::SymH FixtureHiTable::SymHandle(const ScopeH& scope) {
    const ScopeRecord* s = ScopeOf(scope);
    return s == nullptr || s->symbol < 0 ? SymH() : SymAt(s->symbol);
}

int FixtureHiTable::StartLine(const ScopeH& scope) {
    const ScopeRecord* s = ScopeOf(scope);
    return s == nullptr ? -1 : s->start_line;
}

int FixtureHiTable::EndLine(const ScopeH& scope) {
    const ScopeRecord* s = ScopeOf(scope);
    return s == nullptr ? -1 : s->end_line;
}

FixtureHiTable::FileH FixtureHiTable::FileAt(int file) {
    return file < 0 ? handles::NullFileHandle() : FileH(Owner(), static_cast<std::uint64_t>(file));
}

// The id must be negative or a valid position in files_; negative gives an empty text and not
// null.
const char* FixtureHiTable::FileText(int file) const {
    return file < 0 ? "" : files_[file].c_str();
}

FixtureHiTable::FileH FixtureHiTable::FileIndex(const ScopeH& scope) {
    const ScopeRecord* s = ScopeOf(scope);
    return FileAt(s == nullptr ? -1 : s->file);
}

const char* FixtureHiTable::FileName(const ScopeH& scope) {
    const ScopeRecord* s = ScopeOf(scope);
    return FileText(s == nullptr ? -1 : s->file);
}

// A scope of -3 takes matches from any scope, while -1 takes those of the global scope alone.
// Matches are appended, not replaced. The name must not be null, which both LookUp methods check
// beforehand.
int FixtureHiTable::Match(int scope, const char* name, std::vector<SymH>& out) {
    int n = 0;
    const auto found = by_name_.equal_range(name);
    for (auto at = found.first; at != found.second; ++at)
        if (scope == -3 || syms_[at->second].scope == scope) {
            out.push_back(SymAt(at->second));
            ++n;
        }
    return n;
}

// Climbs from the scope outwards and collects matches at each level, without stopping at the first
// hit, so inner symbols come before the outer ones they hide. The stop scope is still searched.
// From scope 2 inside scope 1, a stop of 1 searches 2 and 1, while a stop of -1 goes on to the
// global scope. The step limit allows for one pass through each scope plus the global one.
int FixtureHiTable::Search(int scope, int stop, const char* name, std::vector<SymH>& out) {
    int n = 0;
    for (std::size_t step = 0; step <= scopes_.size(); ++step) {
        n += Match(scope, name, out);
        if (scope < 0 || scope == stop)
            break;
        scope = scopes_[scope].outer;
    }
    return n;
}

int FixtureHiTable::LookUp(const ScopeH& scope, const char* name, std::vector<SymH>& out,
                           int address_space) {
    if (name == nullptr || address_space == -1)
        return 0;
    // This search goes over the symbols of all scopes at once, so there is no climb.
    if (scope == handles::AllScopesHandle())
        return Match(-3, name, out);
    const int id = ScopeId(scope);
    return id == -2 ? 0 : Search(id, -1, name, out);
}

int FixtureHiTable::LookUp(const ScopeH& scope, const ScopeH& outer, const char* name,
                           std::vector<SymH>& out, int address_space) {
    if (name == nullptr || address_space == -1)
        return 0;
    const int id = ScopeId(scope);
    const int stop = ScopeId(outer);
    // An outer scope that is global or not the table's makes the search run up to the global
    // scope. The same happens when the outer scope is a real one that does not enclose the first,
    // because the climb never meets it.
    return id == -2 ? 0 : Search(id, stop < 0 ? -1 : stop, name, out);
}

// The scope is not considered, so a variable inside a function is included as long as it has an
// address.
FixtureHiTable::SymDeque FixtureHiTable::AllStaticGlobalVariables() {
    SymDeque variables;
    for (std::size_t i = 0; i < syms_.size(); ++i)
        if (syms_[i].kind == sk_var && syms_[i].has_address)
            variables.push_back(SymAt(static_cast<int>(i)));
    return variables;
}

// A name matches a file by its whole path or by its leaf.
bool FixtureHiTable::FileMatches(int file, const char* name) const {
    if (file < 0 || name == nullptr)
        return false;
    const std::string& path = files_[file];
    return path == name || fixture_leaf(path) == name;
}

// When two files have the same leaf, the file scope that comes first in the table is taken; a
// whole path tells them apart.
FixtureHiTable::ScopeH FixtureHiTable::FileScope(const char* file_name) {
    for (std::size_t i = 0; i < scopes_.size(); ++i)
        if (scopes_[i].kind == sc_file && FileMatches(scopes_[i].file, file_name))
            return ScopeAt(static_cast<int>(i));
    return ScopeH();
}

FixtureHiTable::ScopeH FixtureHiTable::FileScope(const FileH& file) {
    if (file.Owner() != Owner())
        return ScopeH();
    for (std::size_t i = 0; i < scopes_.size(); ++i)
        if (scopes_[i].kind == sc_file &&
            static_cast<std::uint64_t>(scopes_[i].file) == file.Index())
            return ScopeAt(static_cast<int>(i));
    return ScopeH();
}

// ---- Source lines. ----

FixtureHiTable::FileH FixtureHiTable::FileIndex(const SrcH& source) {
    const Row* r = RowOf(source);
    return FileAt(r == nullptr ? -1 : r->file);
}

const char* FixtureHiTable::FileName(const SrcH& source) {
    const Row* r = RowOf(source);
    return FileText(r == nullptr ? -1 : r->file);
}

int FixtureHiTable::LineNo(const SrcH& source) {
    const Row* r = RowOf(source);
    return r == nullptr ? -1 : r->line;
}

FixtureHiTable::ScopeH FixtureHiTable::SourceScope(const SrcH& source) {
    const Row* r = RowOf(source);
    // A line's scope is the innermost scope that holds the first address of its row.
    return r == nullptr ? ScopeH() : ScopeHandleImpl(r->start);
}

// Mode 1 takes the nearest line at or below `line` that has code, mode 3 the nearest at or
// above, any other mode the line itself; of the rows of the line chosen, the one of the lowest
// address.
FixtureHiTable::SrcH FixtureHiTable::RowOfLine(int file, int line, int mode) {
    int best = -1;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& r = rows_[i];
        if (r.file != file)
            continue;
        const bool fits = mode == 1 ? r.line <= line : mode == 3 ? r.line >= line : r.line == line;
        if (!fits)
            continue;
        if (best < 0) {
            best = static_cast<int>(i);
            continue;
        }
        const Row& b = rows_[best];
        const bool nearer = mode == 1 ? r.line > b.line : mode == 3 ? r.line < b.line : false;
        if (nearer || (r.line == b.line && r.start < b.start))
            best = static_cast<int>(i);
    }
    return best < 0 ? SrcH() : SrcH(Owner(), static_cast<std::uint64_t>(best));
}

FixtureHiTable::SrcH FixtureHiTable::SourceInfo(const FileH& file, int line, int mode, bool) {
    // RowOfLine compares plain file numbers and cannot tell whose they are, so a handle from
    // another table has to be turned away here.
    if (file.Owner() != Owner() || file.Index() >= files_.size())
        return SrcH();
    return RowOfLine(static_cast<int>(file.Index()), line, mode);
}

FixtureHiTable::SrcH FixtureHiTable::SourceInfo(const char* file_name, int line, int mode, bool) {
    // Only the first file that matches is searched. With a/x.c and b/x.c in that order, "x.c"
    // means a/x.c, even if that file has no row for the line.
    for (std::size_t i = 0; i < files_.size(); ++i)
        if (FileMatches(static_cast<int>(i), file_name))
            return RowOfLine(static_cast<int>(i), line, mode);
    return SrcH();
}

// ---- Labels. ----

bool FixtureHiTable::IsAValidLabelSymbol(const SymH& symbol) {
    const SymRecord* s = SymOf(symbol);
    return s != nullptr && s->has_address;
}

FixtureHiTable::SymH FixtureHiTable::FirstLabel() {
    return label_order_.empty() ? SymH() : SymAt(label_order_.front());
}

FixtureHiTable::SymH FixtureHiTable::NextLabel(const SymH& label) {
    if (SymOf(label) == nullptr)
        return SymH();
    // The search is by symbol and not by address, so labels that share an address are each visited
    // once. A symbol that is not in the order, such as an unnamed one, has no next label.
    const auto at =
        std::find(label_order_.begin(), label_order_.end(), static_cast<int>(label.Index()));
    if (at == label_order_.end() || at + 1 == label_order_.end())
        return SymH();
    return SymAt(*(at + 1));
}

// ---- Addresses. ----

ObjFileExprPtr FixtureHiTable::SizeExpressionImpl(const TypeH& type, std::uint64_t address) {
    if (TypeOf(type) == nullptr)
        return Base::SizeExpressionImpl(type, address);
    const int size = Size(type);
    // A size below one gives no expression, so a caller must be ready for an empty pointer.
    if (size < 1)
        return {};
    auto expression = std::make_shared<symbols::CELFLocation>();
    expression->Append(CObjFileExpr::Operand(CObjFileExpr::ok_literal32s, size));
    return expression;
}

std::uint64_t FixtureHiTable::StartAddrImpl(const ScopeH& scope) {
    const ScopeRecord* s = ScopeOf(scope);
    if (s == nullptr || s->ranges.empty())
        return kNoAddress;
    // The ranges need not be sorted or touch, so the lowest start is searched for. Ranges
    // 0x1000-0x1010 and 0x2000-0x2008 start at 0x1000 and end at 0x2008 although 0x1800 is not in
    // the scope; AddressRangesImpl keeps such gaps visible.
    std::uint64_t start = kNoAddress;
    for (const auto& r : s->ranges)
        start = std::min(start, r.first);
    return start;
}

std::uint64_t FixtureHiTable::EndAddrImpl(const ScopeH& scope) {
    const ScopeRecord* s = ScopeOf(scope);
    if (s == nullptr || s->ranges.empty())
        return kNoAddress;
    // Zero is a fit starting value only because a scope without ranges has already returned. The
    // result is the first address past the scope.
    std::uint64_t end = 0;
    for (const auto& r : s->ranges)
        end = std::max(end, r.second);
    return end;
}

FixtureHiTable::AddressPairs FixtureHiTable::AddressRangesImpl(const ScopeH& scope) {
    const ScopeRecord* s = ScopeOf(scope);
    return s == nullptr ? AddressPairs() : s->ranges;
}

std::uint64_t FixtureHiTable::LineStartAddrImpl(const SrcH& source) {
    const Row* r = RowOf(source);
    return r == nullptr ? kNoAddress : r->start;
}

std::uint64_t FixtureHiTable::LineEndAddrImpl(const SrcH& source) {
    const Row* r = RowOf(source);
    return r == nullptr ? kNoAddress : r->end;
}

std::uint64_t FixtureHiTable::LabelAddrImpl(const SymH& symbol) {
    const SymRecord* s = SymOf(symbol);
    return s == nullptr || !s->has_address ? kNoAddress : s->address;
}

// The deepest scope whose ranges hold the address; structure scopes have none.
FixtureHiTable::ScopeH FixtureHiTable::ScopeHandleImpl(std::uint64_t address) {
    int best = -1;
    for (std::size_t i = 0; i < scopes_.size(); ++i) {
        const ScopeRecord& s = scopes_[i];
        const bool holds = std::any_of(s.ranges.begin(), s.ranges.end(), [&](const auto& r) {
            return r.first <= address && address < r.second;
        });
        // Between scopes of equal depth the earlier one in the table stays, as only a greater
        // depth replaces it.
        if (holds && (best < 0 || s.depth > scopes_[best].depth))
            best = static_cast<int>(i);
    }
    return best < 0 ? ScopeH() : ScopeAt(best);
}

FixtureHiTable::SrcH FixtureHiTable::SourceInfoImpl(std::uint64_t address, int mode,
                                                    std::uint64_t) {
    // Finds the first row that starts beyond the address, so the row before it is the one that may
    // hold it. With rows 0x10-0x18 and 0x20-0x28, address 0x14 gives the first row. Address 0x1c
    // falls in the gap: mode 3 gives the second row and any other mode gives none.
    const auto after = std::upper_bound(rows_.begin(), rows_.end(), address,
                                        [](std::uint64_t a, const Row& r) { return a < r.start; });
    if (after != rows_.begin()) {
        const auto row = after - 1;
        if (row->start <= address && address < row->end)
            return SrcH(Owner(), static_cast<std::uint64_t>(row - rows_.begin()));
    }
    if (mode == 3 && after != rows_.end())
        return SrcH(Owner(), static_cast<std::uint64_t>(after - rows_.begin()));
    return SrcH();
}

// Kind 1 settles on the nearest label address at or below the one given, kind 3 on the nearest at
// or above, and kind 2 on the address itself; then the labels at that address are appended. With
// two labels at 0x100 and one at 0x140, address 0x120 gives both at 0x100 for kind 1, the one at
// 0x140 for kind 3 and none for kind 2.
int FixtureHiTable::LabelsImpl(std::uint64_t address, int kind, SymDeque& out, int address_space) {
    if (address_space == -1 || labels_.empty())
        return 0;
    std::uint64_t at = address;
    if (kind == 1) {
        auto above = labels_.upper_bound(address);
        // If the first label already lies above the address there is nothing below it, and
        // stepping back from the beginning would not be valid.
        if (above == labels_.begin())
            return 0;
        at = std::prev(above)->first;
    } else if (kind == 3) {
        auto from = labels_.lower_bound(address);
        if (from == labels_.end())
            return 0;
        at = from->first;
    } else if (kind != 2) {
        return 0;
    }
    int n = 0;
    const auto found = labels_.equal_range(at);
    for (auto label = found.first; label != found.second; ++label) {
        out.push_back(SymAt(label->second));
        ++n;
    }
    return n;
}

// Takes labels from the first address up to but not including the second, in address order, so
// neighbouring ranges do not report a label twice.
int FixtureHiTable::LabelsImpl(std::uint64_t from, std::uint64_t to, LabelEntries& out,
                               int address_space) {
    if (address_space == -1)
        return 0;
    int n = 0;
    for (auto label = labels_.lower_bound(from); label != labels_.end() && label->first < to;
         ++label) {
        out.emplace_back(Address(label->first), SymAt(label->second));
        ++n;
    }
    return n;
}

// ---- The source files. ----

FixtureFileTable::FixtureFileTable(CObjFile* file, FixtureHiTable& table)
    : CFileTable(file), table_(table) {}

std::int32_t FixtureFileTable::Elements() {
    return static_cast<std::int32_t>(table_.Files().size());
}

bool FixtureFileTable::IsABadHandle(const H& file) {
    // The owner number is the symbol table's, so file handles made by FixtureHiTable::FileAt are
    // accepted here as well.
    return file.Owner() != table_.Owner() || file.Index() >= table_.Files().size();
}

const char* FixtureFileTable::operator[](const H& file) {
    // A bad handle gives null here, whereas the symbol table's FileName gives an empty text for a
    // scope or line it does not know.
    return IsABadHandle(file) ? nullptr : table_.Files()[file.Index()].c_str();
}

// A name matches a file by its whole path or by its leaf.
FixtureFileTable::H FixtureFileTable::Index(const char* name) {
    if (name == nullptr)
        return H();
    const std::vector<std::string>& files = table_.Files();
    // The first match in table order wins, which is the choice FixtureHiTable::SourceInfo makes
    // for a file name too.
    for (std::size_t i = 0; i < files.size(); ++i)
        if (files[i] == name || fixture_leaf(files[i]) == name)
            return H(table_.Owner(), i);
    return H();
}

FixtureFileTable::H FixtureFileTable::HandleAt(int index) {
    return index < 0 || index >= Elements() ? H()
                                            : H(table_.Owner(), static_cast<std::uint64_t>(index));
}

// Gives the handle back unchanged if it is one of this table's files, and an empty handle
// otherwise.
FixtureFileTable::H FixtureFileTable::Own(const H& file) {
    return IsABadHandle(file) ? H() : file;
}

} // namespace symbols_fixture
