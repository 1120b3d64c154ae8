// The diagnostic dumps of symbols, scopes, types and source lines. The dump level and the sets
// of what has been dumped are process-wide: a dump that meets an element again writes
// " visited" unless the object file is interactive.

#include <iomanip>
#include <set>
#include <sstream>

#include "objfile/elf/elf_obj.h"
#include "objfile/obj_file.h"
#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_mux.h"
#include "objfile/section_table.h"
#include "symbols/hi_symbol_table.h"

namespace symbols {

namespace {

// All ones stands for "no address". Zero cannot serve for that: the dumps of members and local
// symbols pass 0 as `v`, which asks for the location at address 0.
constexpr std::uint64_t kNone = ~std::uint64_t(0);

// One state serves all tables, because the dumps call each other and share one nesting level.
// Symbols, scopes and types raise `level`; the inner type of a pointer, reference or array stays
// on the same level and counts in `chain` instead.
struct DumpState {
    int level = 0;
    // How many same-level type dumps are open.
    int chain = 0;
    // How many type dumps are open, and how many types the outermost one has passed through.
    int open_types = 0;
    int type_steps = 0;
    // Scopes, symbols, types and structures are keyed by the handle's index without its low eight
    // bits, sources by the whole index. `structures` is apart from `types` because it is tested
    // without regard to Interactive.
    std::set<std::uint64_t> scopes, symbols, types, sources, structures;
};

DumpState& State() {
    // Built at first use, so a dump made during static initialisation finds it ready.
    static DumpState state;
    return state;
}

// Raises the dump level for the life of one dump.
class LevelRaise {
public:
    LevelRaise() { ++State().level; }
    ~LevelRaise() { --State().level; }
    // A copy would lower the level a second time when it is destroyed.
    LevelRaise(const LevelRaise&) = delete;
    LevelRaise& operator=(const LevelRaise&) = delete;
};

std::string Indent() {
    // Three spaces for each open dump, so level 2 gives six. The test for a positive level keeps a
    // negative product from turning into a huge unsigned length.
    const int level = State().level;
    return std::string(level > 0 ? static_cast<std::size_t>(3 * level) : 0, ' ');
}

// Marks `key` dumped; true when it was already and the file does not ask for full dumps again.
bool SeenBefore(std::set<std::uint64_t>& set, std::uint64_t key, CObjFile* file) {
    // The key is entered even when the file is interactive. For such a file the answer is false
    // each time, so recursion there has to end by the depth and step bounds and by the scope path,
    // not by this set.
    const bool known = !set.insert(key).second;
    return known && !(file != nullptr && file->Interactive());
}

// The width is a minimum: 0x1a at width 4 gives "001a", while 0x12345 at width 4 gives "12345"
// uncut. The text is built in a stream of its own, so the hex base and the zero fill do not leak
// into the caller's stream.
std::string Hex(std::uint64_t value, int width) {
    std::ostringstream text;
    text << std::hex << std::nouppercase << std::setfill('0') << std::setw(width) << value;
    return text.str();
}

const char* OrEmpty(const char* text) {
    return text == nullptr ? "" : text;
}

// Reads the first operand of an expression. The rewind before makes the answer independent of
// earlier reads, the one after leaves the expression at its start for whoever reads it next. With
// a null expression `piece` stays untouched.
std::int32_t FirstPiece(const ObjFileExprPtr& expression, CObjFileExpr::Operand& piece) {
    if (!expression)
        return CObjFileExpr::ok_invalid;
    expression->Rewind();
    const std::int32_t kind = expression->Next(piece);
    expression->Rewind();
    return kind;
}

// "enumval=" and the value of an enumerator, when its expression holds a literal.
bool EnumValueText(std::ostream& out, const std::string& indent, const ObjFileExprPtr& value,
                   std::uint64_t* read) {
    CObjFileExpr::Operand piece;
    const std::int32_t kind = FirstPiece(value, piece);
    // The 32-bit literals are cut to their low 32 bits: all ones there is written as "ffffffff",
    // and `read` receives 0x00000000ffffffff, without sign extension.
    if (kind == CObjFileExpr::ok_literal32s || kind == CObjFileExpr::ok_literal32u) {
        const auto v = static_cast<std::uint32_t>(piece.Unsigned());
        out << indent << "enumval=" << Hex(v, 8);
        if (read != nullptr)
            *read = v;
        return true;
    }
    if (kind == CObjFileExpr::ok_literal64s || kind == CObjFileExpr::ok_literal64u) {
        out << indent << "enumval=" << Hex(piece.Value(), 16);
        if (read != nullptr)
            *read = piece.Value();
        return true;
    }
    // Any other expression, or none, writes nothing and leaves `read` as it was, so callers may
    // use that value only after a true answer.
    return false;
}

std::string AddressText(std::uint64_t value, int address_kind) {
    return "0x" + Hex(value, address_kind == 1 ? 8 : 16);
}

} // namespace

// Register and operation names depend on the machine, so Print is given one. A multiplexer is
// first replaced by its primary file, and the ELF test is made on that; a file that is not ELF, or
// none at all, gives 42.
void CHiSymbolTable::LocationText(std::ostream& out, const ObjFileExprPtr& expression) {
    CObjFile* file = ObjFile();
    if (file != nullptr && dynamic_cast<CObjFileMux*>(file) != nullptr)
        file = file->PrimaryFile();
    const int machine =
        file != nullptr && dynamic_cast<CELFObj*>(file) != nullptr ? file->Machine() : 42;
    expression->Print(out, machine);
}

// Writes the symbol's head, then the part its kind calls for (scope and return type of a function,
// enclosing scopes of a namespace, type of anything else), then its location and its C
// declaration. Types and scopes call back into it for their own symbols.
std::ostream& CHiSymbolTable::PrintSymbol(std::ostream& out, const SymH& symbol, std::uint64_t v,
                                          std::uint64_t w) {
    LevelRaise raise;
    const std::string indent = Indent();
    if (IsABadHandle(symbol))
        return out << indent << "bad symbol";
    out << "(" << symbol << ")";
    // The symbol is marked before its parts are dumped, so a type or scope that leads back to it
    // ends here.
    if (SeenBefore(State().symbols, symbol.Index() >> 8, ObjFile()))
        return out << " visited";
    // This is what ends a cycle of symbols and types in an interactive file, where SeenBefore
    // answers false.
    if (State().level > kMaxTypeDepth)
        return out << " " << kTooDeepText;
    const SymbolKind kind = Kind(symbol);
    const char* name = OrEmpty(Name(symbol));
    bool needs_list = false;
    ObjFileExprPtr location;
    // `v` goes before `w`. Only when both are absent is the table asked without an address, and
    // only that call can set `needs_list`; the "<needs list>" text below therefore belongs to
    // dumps without addresses.
    if (v != kNone)
        location = LocationImpl(symbol, v);
    else if (w == kNone)
        location = Location(symbol, &needs_list, false);
    else
        location = LocationImpl(symbol, w);
    const std::string space = AddressSpaceQualifier(AddressSpace(symbol));
    const bool is_function = kind == sk_func;
    if (kind == sk_var || kind == sk_SUC_memb || is_function) {
        out << indent << name;
        if (kind != sk_SUC_memb)
            out << "(" << OrEmpty(MangledName(symbol)) << ")";
        if (!space.empty())
            out << "[" << space << "]";
        if (is_function || ShowsSize(symbol)) {
            const int size = Size(symbol);
            // A negative size is written in decimal, since -1 in hex would read ffffffff; other
            // sizes are hex with at least four digits, so 12 appears as "000c".
            out << " <sz:";
            if (size < 0)
                out << std::dec << size;
            else
                out << Hex(static_cast<std::uint32_t>(size), 4);
            out << "> ";
        } else {
            out << " ";
        }
    } else {
        out << indent << name;
        if (!space.empty())
            out << "[" << space << "]";
    }
    const bool is_namespace = IsNamespace(symbol);
    if (!is_namespace)
        out << " " << kind << " ";
    if (is_function) {
        // The location found above is replaced by the one at the function's start address. That
        // start also goes to PrintScope as its `w`, while `address_given` tells it whether `v` is
        // a real address.
        const ScopeH scope = ScopeHandle(symbol);
        const std::uint64_t start = StartAddrImpl(scope);
        location = LocationImpl(symbol, start);
        out << "(No:" << std::dec << Parameters(symbol).size() << " start:" << Hex(start, 8)
            << " end:" << Hex(EndAddrImpl(scope), 8) << ") returning ";
        PrintType(out, ReturnTypeHandle(symbol), true, kNone);
        out << "\n";
        PrintScope(out, scope, v, start, v != kNone);
        out << "\n";
    } else {
        if (kind == sk_enum_memb)
            out << " ";
        if (is_namespace) {
            out << "namespace\n";
            // The outward walk is the shared bounded one, so a scope chain that loops ends;
            // the indent stops deepening at the dump depth bound.
            std::string deeper = indent;
            // The callback is run for its output and its result is false on both paths, so it does
            // not end the walk itself. Scopes are written from the innermost outward, each
            // indented further than the one before.
            WalkScopesOutward(*this, EnclosingScope(symbol), [&](const ScopeH& scope) {
                if (IsABadHandle(scope) || scope == handles::GlobalScopeHandle())
                    return false;
                out << deeper;
                const ScopeKind scope_kind = Kind(scope);
                if (scope_kind == sc_file)
                    out << OrEmpty(FileName(scope));
                else if (scope_kind == sc_block)
                    out << "block";
                else
                    out << OrEmpty(Name(SymHandle(scope)));
                out << "\n";
                // The indent stops growing once it reaches 3 * 64 = 192 characters; the walk
                // itself may go on for thousands of steps.
                if (deeper.size() < static_cast<std::size_t>(3 * kMaxTypeDepth))
                    deeper += "   ";
                return false;
            });
        } else {
            // The type dump needs some address to work with: `v` if given, else `w`, else the
            // start of the function around the symbol.
            std::uint64_t value = v != kNone ? v : w;
            if (value == kNone)
                value = StartAddrImpl(FuncScope(EnclosingScope(symbol)));
            PrintType(out, TypeHandle(symbol), true, value);
        }
    }
    // The value itself is already in the text, so no place to read it back is passed.
    if (kind == sk_enum_memb)
        EnumValueText(out, indent, Value(symbol), nullptr);
    if (location) {
        out << " ";
        LocationText(out, location);
    } else if (needs_list) {
        out << " <needs list>";
    }
    // The answer points into the table's symbol buffer, which the next declaration overwrites, so
    // it goes to the stream at once. The context evaluates constant expressions only.
    return out << " <" << SymbolDeclaration(symbol, CSizeContext::Create(*this), false, true)
               << ">";
}

// Writes the one-line head of a scope and tells the caller through `out_range` whether the scope
// covers code, which holds for functions and blocks. PrintScope lists lines and registers by that
// answer.
std::ostream& CHiSymbolTable::PrintScopeHeader(std::ostream& out, const ScopeH& scope,
                                               const char* indent, bool& out_range, bool locals) {
    const char* in = OrEmpty(indent);
    out << in << "Scope: ";
    if (IsNamespace(scope))
        out << "namespace";
    else
        out << Kind(scope);
    // Cleared before the switch, so the early return for a class also leaves a defined answer.
    out_range = false;
    const int digits = FileAddressKind() == 1 ? 8 : 16;
    switch (Kind(scope)) {
    case sc_file:
        out << OrEmpty(FileName(scope));
        break;
    case sc_class: {
        const SymH owner = SymHandle(scope);
        // A class scope may belong to a namespace symbol; it then gets the name alone, without a
        // size.
        if (IsNamespace(owner)) {
            out << OrEmpty(Name(owner));
            break;
        }
        // For a class the end address is written as its size. The return skips the range and the
        // local symbols, whatever `locals` says.
        out << OrEmpty(TagName(TypeHandle(scope)))
            << "\tsize: " << AddressText(EndAddrImpl(scope), FileAddressKind());
        return out;
    }
    case sc_func:
        out << OrEmpty(Name(SymHandle(scope))) << "\t";
        out_range = true;
        break;
    case sc_block:
        out_range = true;
        break;
    default:
        break;
    }
    if (out_range)
        out << "start: 0x" << Hex(StartAddrImpl(scope), digits) << "\tend: 0x"
            << Hex(EndAddrImpl(scope), digits);
    // The symbols listed are the ones Parameters gives for the scope's symbol, each dumped with
    // its location at address 0.
    if (locals) {
        const SymDeque symbols = Parameters(SymHandle(scope));
        out << "\n" << in << "\tlocal syms:" << std::dec << symbols.size() << "\n";
        for (const SymH& symbol : symbols) {
            PrintSymbol(out, symbol, 0, kNone);
            out << "\n";
        }
    }
    return out;
}

void CHiSymbolTable::RegisterSamples(std::ostream& out, const std::string& indent,
                                     std::uint64_t start, std::uint64_t end) {
    // Samples the range at quarter steps of at least 1. From 0x100 to 0x140 the step is 0x10 and
    // the samples are 0x100, 0x110, 0x120 and 0x130. Rounding down can add a few: a range of 7
    // bytes has step 1 and seven samples. An empty or reversed range has none.
    const std::uint64_t step = end > start && (end - start) / 4 > 0 ? (end - start) / 4 : 1;
    for (std::uint64_t at = start; at < end; at += step) {
        // The try stands inside the loop, so a location that cannot be worked out costs one
        // sample: its error text is written and the next address is tried.
        try {
            out << "\n" << indent << "\tRegistersWithLocations@ " << Address(at).ToString();
            bool found = false;
            const std::vector<int> registers = RegistersWithLocations(Address(at), found);
            if (!found) {
                out << " no info\n";
            } else {
                out << "\n";
                for (const int r : registers) {
                    out << indent << "\t" << std::dec << std::setw(2) << std::setfill(' ') << r
                        << std::setw(0) << " ";
                    const ObjFileExprPtr location = LocationImpl(r, at);
                    if (location)
                        LocationText(out, location);
                    out << "\n";
                }
            }
        } catch (const ObjFile::implementation_error& error) {
            out << error.what() << "\n";
        }
        // Near the top of the address space the sum would wrap to a low address, still below
        // `end`, and the loop would start over.
        if (at + step < at)
            break;
    }
}

std::ostream& CHiSymbolTable::PrintScope(std::ostream& out, const ScopeH& scope, std::uint64_t v,
                                         std::uint64_t w, bool address_given) {
    LevelRaise raise;
    // Asked before IsABadHandle, so this special handle gets its own text whatever the table says
    // of it.
    if (scope == handles::AllScopesHandle())
        return out << "<all scopes>";
    if (IsABadHandle(scope))
        return out << "<bad scope>";
    out << "scope(" << scope << ")";
    const std::uint64_t key = scope.Index() >> 8;
    if (SeenBefore(State().scopes, key, ObjFile()))
        return out << " visited";
    // A scope already on the current path is not entered again, whatever the Interactive
    // setting: enclosing scopes of the symbols would lead back to it for ever.
    for (const std::uint64_t open : scope_path_)
        if (open == key)
            return out << " visited";
    if (static_cast<int>(scope_path_.size()) >= kMaxScopeSteps)
        return out << " " << kTooDeepText;
    // The path holds the scopes that are open now, unlike the set of scopes dumped at any time.
    // `pop` takes the entry off on each way out, exceptions included, so a sibling scope sees the
    // right path.
    scope_path_.push_back(key);
    struct PathPop {
        std::vector<std::uint64_t>& path;
        ~PathPop() { path.pop_back(); }
    } pop{scope_path_};

    const std::string indent = Indent();
    bool ranged = false;
    PrintScopeHeader(out, scope, nullptr, ranged, false);
    const ScopeKind kind = Kind(scope);
    CObjFile* file = ObjFile();
    const bool interactive = file != nullptr && file->Interactive();
    if (ranged) {
        const std::uint64_t start = StartAddrImpl(scope);
        const std::uint64_t end = EndAddrImpl(scope);
        if (kind != sc_class && file != nullptr) {
            // The function's overlay is made the active one at the start address before lines and
            // registers are looked up there. The dump thus changes state in the object file.
            const OvlH overlay = Overlay(SymHandle(FuncScope(scope)));
            file->SetOverlay(file->OverlayArea(Address(start)), overlay);
        }
        bool listed = false;
        if (!interactive) {
            out << "\tstartline: " << std::dec << StartLine(scope)
                << "\tendline: " << EndLine(scope);
            if (PrintScopeSource()) {
                listed = true;
                out << "\n";
                // Goes from line to line by each line's end: a line covering 0x100 to 0x108 is
                // followed by a lookup at 0x108. An address without a source is stepped over by 4.
                std::uint64_t at = start;
                while (at < end) {
                    const SrcH source = SourceInfoImpl(at, 2, kNone);
                    const std::uint64_t line_end =
                        IsABadHandle(source) ? at : LineEndAddrImpl(source);
                    if (IsABadHandle(source)) {
                        out << indent << "\t<bad source>";
                    } else {
                        out << indent << "\t" << Hex(at, 8) << " ";
                        // Address 0 asks for no frame base. A source dumped before writes nothing
                        // here, so its row shows the bare address.
                        PrintSource(out, source, 0);
                        out << "\n";
                    }
                    // The listing always moves on: a line that ends at or below the address
                    // is stepped over as a bad source is.
                    const std::uint64_t next = line_end > at ? line_end : at + 4;
                    // The sum with 4 may wrap at the top of the address space, which would restart
                    // the listing.
                    if (next < at)
                        break;
                    at = next;
                }
            }
        }
        // The function's type is dumped for its start address, followed by the registers that hold
        // symbols at points across its range.
        if (kind == sc_func) {
            PrintType(out, TypeHandle(scope), true, start);
            RegisterSamples(out, indent, start, end);
        }
        if (listed)
            out << indent;
    }
    out << ")";
    // The low 32 bits of `v` select the parts: any of bits 16 to 31 gives the symbol count, any of
    // bits 24 to 31 the symbols too, any of bits 0 to 15 the enclosed scopes. So 0x00010000 writes
    // the count alone and 0x01000000 count and symbols. With `v` absent all bits are set and
    // everything is written.
    const auto low = static_cast<std::uint32_t>(v);
    if (address_given || (low >> 16) != 0) {
        ListH list = ScopeSymsHandle(scope);
        if (!IsABadHandle(list)) {
            out << "\n" << indent << "Symbols: " << std::dec << Count(list);
            for (SymH symbol = NextSymHandle(list); !IsABadHandle(symbol);
                 symbol = NextSymHandle(list)) {
                // The walk still has to advance through the list, so the symbols are passed over
                // one by one.
                if ((low >> 24) == 0)
                    continue;
                out << "\n" << indent << OrEmpty(Name(symbol));
                if (IsNamespace(symbol))
                    out << " namespace";
                PrintSymbol(out, symbol, v, w);
                // The enclosing scope is normally the one being dumped; the visited test and the
                // open path stop it there.
                if (!address_given)
                    PrintScope(out, EnclosingScope(symbol), v, w, false);
            }
            out << "\n";
        }
        // With an address given the dump stays with this scope and does not go down to the
        // enclosed ones.
        if (address_given)
            return out;
    }
    if ((low & 0xffffu) != 0) {
        std::vector<ScopeH> children;
        EnclosedScopes(scope, children);
        out << "\n";
        for (const ScopeH& child : children)
            PrintScope(out, child, v, w, false);
    }
    return out;
}

// The entry for a type on a level of its own. It raises the level, keeps count of the open type
// dumps and leaves the text to TypeDumpAt, which also calls itself for types that stay on the same
// level.
std::ostream& CHiSymbolTable::PrintType(std::ostream& out, const TypeH& type, bool detail,
                                        std::uint64_t value) {
    LevelRaise raise;
    DumpState& state = State();
    // Only the outermost dump finds zero here and resets the count. Dumps reached through members,
    // parameters or symbols share its budget of 4096 types, so a type that branches into itself
    // cannot multiply the output without limit.
    if (state.open_types++ == 0)
        state.type_steps = 0;
    struct Close {
        DumpState& state;
        ~Close() { --state.open_types; }
    } close{state};
    return TypeDumpAt(out, type, detail, value);
}

std::ostream& CHiSymbolTable::TypeDumpAt(std::ostream& out, const TypeH& type, bool detail,
                                         std::uint64_t value) {
    const std::string indent = Indent();
    if (IsABadHandle(type))
        return out << indent << "<bad type>";
    out << "type(" << type << ")";
    // Marked before its parts are dumped, so a structure that holds a pointer to itself ends in "
    // visited" on the way back.
    if (SeenBefore(State().types, type.Index() >> 8, ObjFile()))
        return out << " visited";
    if (State().level > kMaxTypeDepth || ++State().type_steps > kMaxTypeSteps)
        return out << " " << kTooDeepText;
    const char* tag = TagName(type);
    if (tag != nullptr)
        out << "(" << tag << ") ";
    const int modifiers = Modifiers(type);
    // The words follow the modifier bits from bit 0 up: modifiers of 3 write const and volatile, 8
    // writes circular.
    static const char* const words[] = {" const ", " volatile ", " saturated ", " circular "};
    for (int bit = 0; bit < 4; ++bit)
        if ((modifiers & (1 << bit)) != 0)
            out << words[bit];
    const auto size = [&] {
        if (detail)
            out << " <sz:" << std::dec << Size(type) << ">";
    };
    // The same-level dump of an inner type: the level stays, but the chain is still bounded.
    const auto inner = [&](const TypeH& next, bool inner_detail, std::uint64_t inner_value) {
        // A chain of pointers, references or arrays does not raise the level, so the level test
        // cannot stop one that loops; this count does, at 64.
        if (State().chain >= kMaxTypeDepth) {
            out << kTooDeepText;
            return;
        }
        ++State().chain;
        TypeDumpAt(out, next, inner_detail, inner_value);
        --State().chain;
    };
    const BasicType kind = Type(type);
    switch (kind) {
    case bt_ellipsis:
        return out << "...";
    case bt_enum: {
        out << "enum " << OrEmpty(tag);
        if (!detail)
            return out;
        size();
        const SymDeque members = EnumMembers(type);
        out << " \n" << indent << "{No:" << std::dec << members.size() << "\n";
        for (const SymH& member : members) {
            out << indent;
            PrintSymbol(out, member, 0, kNone);
            out << "\n";
            std::uint64_t read = 0;
            // The value read is looked up again through EnumElement, which shows what the table
            // finds for it. When that is the same enumerator, the second dump says " visited"
            // unless the file is interactive. Where two enumerators share a value, the table
            // decides which one appears.
            if (EnumValueText(out, indent, Value(member), &read)) {
                out << " ";
                PrintSymbol(out, EnumElement(type, read), 0, kNone);
            }
            out << "\n";
        }
        return out << indent << "}";
    }
    case bt_ref:
    case bt_rvref:
    case bt_ptr:
        out << (kind == bt_ref     ? "ref["
                : kind == bt_rvref ? "rvref["
                                   : "ptr[")
            << static_cast<::AddressSpace>(AddressSpacePtrRef(type)) << "]";
        size();
        out << " to ";
        // Pointers and references have separate accessors, so the choice must follow the kind
        // tested above.
        inner(kind == bt_ptr ? PointedToHandle(type) : ReferencedHandle(type), detail, value);
        return out;
    case bt_ptrmemb:
        out << "ptrmemb";
        if (detail) {
            size();
            out << "\n class:";
            // The class is dumped without detail, so its members are not written out from inside a
            // pointer to one of them.
            PrintType(out, ClassFromHandle(type), false, value);
            out << "\n member:";
            PrintType(out, PointedMembHandle(type), true, value);
            out << "\n";
        }
        return out;
    case bt_array:
        out << "array";
        if (detail)
            out << " <sz:" << std::dec << Size(type) << "> [" << ElementCount(type) << "]";
        out << " of ";
        inner(ElementHandle(type), detail, value);
        return out;
    case bt_SUC: {
        // Without detail a structure is left at the handle, tag and modifiers already written.
        if (!detail)
            return out;
        const bool is_union = IsUnion(type);
        ListH members = SUCMembersHandle(type);
        ListH bases = SUCBaseMembersHandle(type);
        // Neither a member list nor a base list means that the type is only declared.
        if (IsABadHandle(members) && IsABadHandle(bases))
            return out << indent << (is_union ? "undefined union" : "undefined struct");
        out << indent << (is_union ? "union " : "struct ") << OrEmpty(tag);
        // The body of a structure is written once, for interactive files too; later dumps stop
        // after its head. This keeps structures that refer to each other from being unfolded again
        // at every mention.
        if (!State().structures.insert(type.Index() >> 8).second)
            return out;
        size();
        // The handle is taken by reference because NextSymHandle moves it along. Count is asked
        // first, while the list still stands at its beginning.
        const auto list = [&](const char* title, ListH& handle) {
            out << indent << title << std::dec << Count(handle) << "\n";
            for (SymH s = NextSymHandle(handle); !IsABadHandle(s); s = NextSymHandle(handle)) {
                PrintSymbol(out, s, 0, kNone);
                out << " " << SymbolDeclaration(s, CSizeContext::Create(*this), false, true)
                    << "\n";
            }
        };
        out << " \n";
        list("{Bases:", bases);
        out << indent << "}\n";
        list("{Membs:", members);
        return out << indent << "}";
    }
    case bt_func: {
        out << "func(";
        const std::vector<TypeH> parameters = ParameterTypes(type);
        // An empty parameter list is written as "?", with no claim that the function takes none.
        if (parameters.empty()) {
            out << "?" << indent;
        } else {
            if (detail)
                out << "No:" << std::dec << parameters.size();
            for (std::size_t i = 0; i < parameters.size(); ++i) {
                if (i != 0)
                    out << ", ";
                // Parameters and the return type go through PrintType and so raise the level. A
                // function type that takes itself several times is held by the shared step budget,
                // as depth alone would allow far too many branches.
                PrintType(out, parameters[i], detail, value);
            }
            if (!detail)
                out << indent;
            else if (parameters.size() >= 2)
                out << "\n";
        }
        out << ") : ";
        return PrintType(out, ReturnTypeHandle(type), detail, value);
    }
    case bt_invalid:
        return out << "invalid " << type;
    default:
        break;
    }
    // Leans on the order of the basic kinds: the plain ones run up to bt_ullong, while the 128-bit
    // integers lie outside that run and are named singly.
    if (kind <= bt_ullong || kind == bt_int128 || kind == bt_uint128) {
        out << kind;
        size();
    } else if (kind >= bt_sfract && kind <= bt_ulaccum) {
        // Indexed by the distance from bt_sfract, so the names must stay in the order of the kinds
        // up to bt_ulaccum.
        static const char* const fixed_names[] = {"shfixed", "ushfixed", "fixed",   "ufixed",
                                                  "lfixed",  "ulfixed",  "shaccum", "ushaccum",
                                                  "accum",   "uaccum",   "laccum",  "ulaccum"};
        out << fixed_names[kind - bt_sfract];
        if (detail) {
            // The byte size comes from the table of basic kinds, while the bits and the scale come
            // from the type itself. A DSP type of 2 bytes, 16 bits and scale 15 is written "
            // <sz:2:16.15>".
            out << " <sz:" << std::dec << Size(static_cast<int>(kind));
            if (IsDSPType(type))
                out << ":" << BitSize(type) << "." << BitScale(type);
            out << ">";
        }
    } else {
        out << "type(" << std::dec << static_cast<int>(kind) << ")";
        size();
    }
    return out;
}

std::ostream& CHiSymbolTable::PrintSource(std::ostream& out, const SrcH& source,
                                          std::uint64_t address) {
    if (source == handles::OverlayedSourceHandle())
        return out << "<Overlayed Source Handle>";
    if (IsABadHandle(source))
        return out << "<Bad Source Handle>";
    // Unlike the other dumps, a source met again writes nothing at all.
    if (SeenBefore(State().sources, source.Index(), ObjFile()))
        return out;
    const int kind = FileAddressKind();
    out << OrEmpty(FileName(source)) << "[" << std::dec << LineNo(source) << ", "
        << AddressText(LineStartAddrImpl(source), kind) << "]";
    // A line with several instances lists the range of each one as [start, end), separated by
    // commas; otherwise the single start and end are written.
    if (IsOneOfMany(source)) {
        out << " (oom)start-end:";
        std::vector<SrcH> instances;
        ObjectInstances(source, instances);
        for (std::size_t i = 0; i < instances.size(); ++i) {
            if (i != 0)
                out << ", ";
            out << "[" << AddressText(LineStartAddrImpl(instances[i]), kind) << ", "
                << AddressText(LineEndAddrImpl(instances[i]), kind) << ")";
        }
    } else {
        out << " start:" << AddressText(LineStartAddrImpl(source), kind)
            << " end:" << AddressText(LineEndAddrImpl(source), kind);
    }
    // Zero means that no address was given. With one, the frame base found there is added if the
    // table has any.
    if (address != 0) {
        const ObjFileExprPtr frame = FrameBaseImpl(address);
        if (frame) {
            out << " ";
            LocationText(out, frame);
        }
    }
    return out;
}

} // namespace symbols
