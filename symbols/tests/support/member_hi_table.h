/*
 * Answers questions about symbols, scopes, lines and labels from three vectors that a test appends
 * to, where a handle is the owner id plus an index derived from a record's position. Records are
 * not removed, so the handles that the Add methods return stay good while the table lives. The
 * overrides check a handle's owner and range before they read a record, so a handle of another
 * member gets the same empty answer as a null one. Methods that keep track of questions call Note
 * before they work out the answer, and a test reads the notes back through Asked and Last.
 */
#pragma once

// A small high-level table that stands for one member file of a multiplexer: symbols, scopes,
// source lines and labels held in plain records a test fills in, every handle stamped with the
// owner id the test gives (the member's id in its multiplexer). Addresses are the member's own.
// It notes the questions that reach it, so tests see which member was asked and with what.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "objfile/obj_file_mux.h"
#include "symbols/default_hi_symbol_table.h"
#include "symbols/elf_location.h"

namespace symbols_test {

// The index in a handle differs by sort: symbols and lines use the vector position, scopes the
// position plus one, class types 0x1000 plus the scope's index. The scope at position 1 thus has
// scope index 2 and type index 0x1002. The using-declarations keep the base's other overloads
// visible, since overriding one overload of a name hides the rest.
class MemberHiTable : public symbols::CDefaultHiSymbolTable {
public:
    using Base = symbols::CDefaultHiSymbolTable;
    using Base::EnclosingScope;
    using Base::FileScope;
    using Base::IsABadHandle;
    using Base::Kind;
    using Base::LabelsImpl;
    using Base::LocationImpl;
    using Base::Size;
    using Base::TypeHandle;
    // The low three bits of a list handle's index: its kind; a global scope's list has 4.
    static constexpr std::uint64_t kGlobalList = 4;
    // The kind takes no part in choosing members; ListMembers goes by the slot above bit 32 alone.
    // It must fit in three bits, because the cursor starts at bit 3.
    static constexpr std::uint64_t kScopeList = 1;

    // A symbol is known by its position, so records may share a name or an address. Look-ups by
    // name then report each match, in the order added within one scope.
    struct SymRecord {
        std::string name;
        std::uint64_t address = 0;
        bool label = false;
        // The scope that declares the symbol: -1 for the global scope.
        int scope = -1;
        // The location and value of the symbol: one address operation at `address`, made once.
        ObjFileExprPtr location;
    };
    struct ScopeRecord {
        ScopeKind kind = sc_func;
        // A position in scopes_, not a handle index: the scope whose handle has index 3 is written
        // here as 2.
        int outer = -1;
        std::uint64_t start = 0, end = 0;
        // What Size answers for the scope's class type. AddScope leaves it 0, so a test sets it
        // through Record.
        int type_size = 0;
    };
    struct SourceRecord {
        int line = 0;
        std::uint64_t start = 0, end = 0;
    };
    // One question as it reached the table: its name, the handle index or address, a further
    // number (mode, kind, address space), and how many operations of the file's multiplexer
    // were open.
    struct Question {
        std::string name;
        std::uint64_t value;
        std::int64_t detail;
        // -1 when the table has no file, or its file belongs to no multiplexer.
        std::int64_t depth;
    };

    MemberHiTable(CObjFile* file, std::uint32_t owner) : Base(file), owner_(owner) {}

    std::uint32_t Owner() const { return owner_; }
    // The location is built from the address here and then shared by later answers. Changing the
    // address through Record afterwards moves what LabelAddrImpl and the label searches see, but
    // not Location or Value.
    SymH AddSymbol(const std::string& name, std::uint64_t address, int scope = -1,
                   bool label = false) {
        SymRecord r;
        r.name = name;
        r.address = address;
        r.scope = scope;
        r.label = label;
        auto location = std::make_shared<symbols::CELFLocation>();
        location->Append(
            CObjFileExpr::Operand(CObjFileExpr::ok_abs_address, address, std::int32_t{1}));
        r.location = location;
        symbols_.push_back(r);
        return SymH(owner_, symbols_.size() - 1);
    }
    // Add an outer scope before the scopes inside it: ScopeHandleImpl takes the last added scope
    // that holds an address. The outer position is stored unchecked.
    ScopeH AddScope(ScopeKind kind, std::uint64_t start, std::uint64_t end, int outer = -1) {
        ScopeRecord r;
        r.kind = kind;
        r.start = start;
        r.end = end;
        r.outer = outer;
        scopes_.push_back(r);
        return ScopeOf(static_cast<int>(scopes_.size() - 1));
    }
    SrcH AddSource(int line, std::uint64_t start, std::uint64_t end) {
        sources_.push_back(SourceRecord{line, start, end});
        return SrcH(owner_, sources_.size() - 1);
    }
    // Only the index is checked, by at(), which throws std::out_of_range; the owner is not
    // compared. The reference holds until the next AddSymbol, which may move the records.
    SymRecord& Record(const SymH& s) { return symbols_.at(s.Index()); }
    // An index of 0 wraps to the largest number when one is taken off, so at() throws for it as
    // well.
    ScopeRecord& Record(const ScopeH& s) { return scopes_.at(s.Index() - 1); }
    ScopeH ScopeOf(int i) const { return ScopeH(owner_, static_cast<std::uint64_t>(i) + 1); }
    TypeH ClassType(const ScopeH& s) const { return TypeH(owner_, 0x1000 + s.Index()); }

    // What reached the table, in order; Asked counts one question's name.
    std::vector<Question> questions;
    int Asked(const std::string& name) const {
        return static_cast<int>(std::count_if(questions.begin(), questions.end(),
                                              [&](const Question& q) { return q.name == name; }));
    }
    // Searches from the newest question back and answers null when the name was never noted. The
    // pointer leads into the vector, so read it before asking the table anything that is noted.
    const Question* Last(const std::string& name) const {
        for (auto q = questions.rbegin(); q != questions.rend(); ++q)
            if (q->name == name)
                return &*q;
        return nullptr;
    }
    bool has_dsp_types = false;
    bool lines = false;
    int lines_of_kind = 0;
    // What SourceInfo of a file name answers.
    SrcH named_source;
    // Leaves the null list handle when its global list ends, instead of one of kind 4.
    bool drops_list_at_end = false;

    std::int32_t Elements() override { return static_cast<std::int32_t>(symbols_.size()); }
    SymH first_symbol() override { return symbols_.empty() ? SymH() : SymH(owner_, 0); }
    SymH iterate(SymH& cursor) override {
        // The copy is taken first because the next line overwrites the cursor, and the answer is
        // the symbol it stood on. With two symbols the calls answer 0, then 1 (leaving a null
        // cursor), then null.
        const SymH was = cursor.Copy();
        cursor = cursor.Index() + 1 < symbols_.size() ? SymH(owner_, cursor.Index() + 1) : SymH();
        return IsABadHandle(was) ? SymH() : was;
    }
    const char* Name(const SymH& s) override {
        // The handle is tested before the record is read, so a bad handle answers an empty name
        // and cannot throw. A good answer points into the record's own string and lasts only while
        // that record is neither renamed nor moved.
        if (!IsABadHandle(s) && symbols_[s.Index()].name == kThrowingName)
            throw std::runtime_error(kThrowingName);
        return IsABadHandle(s) ? "" : symbols_[s.Index()].name.c_str();
    }
    // Asking the name of a symbol of this name throws.
    static constexpr const char* kThrowingName = "<throws>";
    const char* MangledName(const SymH& s) override { return Name(s); }
    int NameListSize() override { return static_cast<int>(symbols_.size()); }
    // Reads the records directly rather than through Name, so a symbol with the throwing name is
    // listed here without an exception.
    std::vector<const char*> AllNames() override {
        std::vector<const char*> names;
        for (const SymRecord& r : symbols_)
            names.push_back(r.name.c_str());
        return names;
    }
    bool IsABadHandle(const SymH& s) override {
        return s.Owner() != owner_ || s.Index() >= symbols_.size();
    }
    bool IsABadHandle(const ScopeH& s) override {
        // Good indexes run from 1 to the number of scopes, because ScopeOf adds one to the
        // position.
        return s.Owner() != owner_ || s.Index() == 0 || s.Index() > scopes_.size();
    }
    bool IsABadHandle(const SrcH& s) override {
        return s.Owner() != owner_ || s.Index() >= sources_.size();
    }
    bool IsABadHandle(const TypeH& t) override {
        // Under this owner only the class types of existing scopes are good; the base class judges
        // types with any other owner.
        return t.Owner() == owner_ ? !OwnClassType(t) : Base::IsABadHandle(t);
    }
    int Size(const TypeH& t) override {
        // 0x1001 takes off both the type offset and the one added to scope positions: type index
        // 0x1003 reads scopes_[2].
        return OwnClassType(t) ? scopes_[t.Index() - 0x1001].type_size : Base::Size(t);
    }
    ScopeH ScopeHandle(const SymH& s) override {
        return IsABadHandle(s) ? ScopeH() : ScopeOrGlobal(symbols_[s.Index()].scope);
    }
    // The flag pointer is not written, so a caller's flag keeps the value it had.
    ObjFileExprPtr Location(const SymH& s, bool*, bool) override {
        return IsABadHandle(s) ? nullptr : symbols_[s.Index()].location;
    }
    ObjFileExprPtr Value(const SymH& s) override { return Location(s, nullptr, false); }
    ObjFileExprPtr LocationImpl(const SymH& s, std::uint64_t address) override {
        Note("LocationImpl", address, 0);
        return Location(s, nullptr, false);
    }
    std::uint64_t LabelAddrImpl(const SymH& s) override {
        // Any good symbol answers its address, label or not. All ones means failure, because 0 can
        // be a real address.
        return IsABadHandle(s) ? ~std::uint64_t(0) : symbols_[s.Index()].address;
    }
    SymH SymHandleFromIndex(std::uint64_t i) override {
        return i < symbols_.size() ? SymH(owner_, i) : SymH();
    }
    bool HasDSPTypes() override {
        Note("HasDSPTypes", 0, 0);
        return has_dsp_types;
    }
    int HasLines(int which) override {
        Note("HasLines", 0, which);
        return lines_of_kind;
    }
    using Base::SourceInfo;
    // The file name has no effect: whatever is asked, the answer is the handle the test put in
    // named_source, and only the line number is noted.
    SrcH SourceInfo(const char*, int line, int, bool) override {
        Note("SourceInfo", 0, line);
        return named_source;
    }
    bool InitLines() override {
        Note("InitLines", 0, 0);
        return lines;
    }
    bool EquivalentFromAnalysedDebugInfo(const TypeH& a, const TypeH& b) override {
        Note("EquivalentFromAnalysedDebugInfo", a.Index(), static_cast<std::int64_t>(b.Index()));
        return a == b;
    }

    // Scopes.
    ScopeKind Kind(const ScopeH& s) override {
        return IsABadHandle(s) ? sc_unknown : scopes_[s.Index() - 1].kind;
    }
    ScopeH EnclosingScope(const ScopeH& s, bool) override {
        return IsABadHandle(s) ? ScopeH() : ScopeOrGlobal(scopes_[s.Index() - 1].outer);
    }
    TypeH TypeHandle(const ScopeH& s) override { return IsABadHandle(s) ? TypeH() : ClassType(s); }
    int EnclosedScopes(const ScopeH& s, std::vector<ScopeH>& out) override {
        // -1 already means the global scope, so a bad handle needs a value of its own; -2 keeps
        // the loop from running and no top-level scope is reported.
        const int outer = s == handles::GlobalScopeHandle() ? -1
                          : IsABadHandle(s)                 ? -2
                                                            : static_cast<int>(s.Index() - 1);
        int n = 0;
        for (std::size_t i = 0; i < scopes_.size() && outer != -2; ++i)
            if (scopes_[i].outer == outer) {
                out.push_back(ScopeOf(static_cast<int>(i)));
                ++n;
            }
        return n;
    }
    // A file handle names the file scope of the same index.
    ScopeH FileScope(const FileH& f) override {
        const ScopeH scope(owner_, f.Index() + 1);
        // Kind answers sc_unknown for an index past the end, so this one comparison checks both
        // range and kind. File index 0 leads to scopes_[0].
        return f.Owner() == owner_ && Kind(scope) == sc_file ? scope : ScopeH();
    }
    std::uint64_t StartAddrImpl(const ScopeH& s) override {
        return IsABadHandle(s) ? ~std::uint64_t(0) : scopes_[s.Index() - 1].start;
    }
    std::uint64_t EndAddrImpl(const ScopeH& s) override {
        return IsABadHandle(s) ? ~std::uint64_t(0) : scopes_[s.Index() - 1].end;
    }
    AddressPairs AddressRangesImpl(const ScopeH& s) override {
        if (IsABadHandle(s))
            return {};
        const ScopeRecord& r = scopes_[s.Index() - 1];
        // Two ranges with a gap of four bytes, so a test can tell them from the plain start and
        // end: 0x100 to 0x110 gives 0x100-0x104 and 0x108-0x110.
        return {{r.start, r.start + 4}, {r.start + 8, r.end}};
    }
    ObjFileExprPtr FrameBaseImpl(std::uint64_t address) override {
        Note("FrameBaseImpl", address, 0);
        return nullptr;
    }
    ScopeH ScopeHandleImpl(std::uint64_t address) override {
        Note("ScopeHandleImpl", address, 0);
        // Goes from the last scope to the first, so an inner scope added after its outer one wins.
        // The end address itself lies outside the scope.
        for (std::size_t i = scopes_.size(); i-- > 0;)
            if (scopes_[i].start <= address && address < scopes_[i].end)
                return ScopeOf(static_cast<int>(i));
        return ScopeH();
    }

    // Symbol lists: the scope's slot above bit 32 (0 for the global scope), the cursor from bit
    // 3 up, the kind in the low three bits.
    ListH ScopeSymsHandle(const ScopeH& s) override {
        if (s == handles::GlobalScopeHandle())
            return ListH(owner_, kGlobalList);
        // Scope index 2 gives 0x200000001: slot 2, cursor 0, kind 1.
        return IsABadHandle(s) ? ListH() : ListH(owner_, (s.Index() << 32) | kScopeList);
    }
    SymH NextSymHandle(ListH& list) override {
        // Noted before the cursor moves, so the question shows the list as the caller passed it,
        // even when it belongs to another member.
        Note("NextSymHandle", list.Index(), 0);
        if (list.Owner() != owner_)
            return SymH();
        // Collected anew on each call, so a symbol added to the scope during a walk is still
        // reached.
        const std::vector<SymH> members = ListMembers(list);
        const std::uint64_t position = (list.Index() & 0xffffffffu) >> 3;
        if (position >= members.size()) {
            if (drops_list_at_end)
                list = ListH();
            return SymH();
        }
        // Adding 8 moves the cursor by one and leaves the slot and kind alone: 0x200000001 becomes
        // 0x200000009, whose position is 9 >> 3 = 1.
        list = ListH(owner_, list.Index() + 8);
        return members[position];
    }
    int Count(const ListH& list) override {
        Note("Count", list.Index(), 0);
        // Counts the whole list wherever its cursor stands.
        return list.Owner() == owner_ ? static_cast<int>(ListMembers(list).size()) : 0;
    }
    bool IsABadHandle(const ListH& list) override { return list.Owner() != owner_; }

    // Look-ups by name: a scope and the scopes around it, up to and including `outer`.
    int LookUp(const ScopeH& scope, const char* name, std::vector<SymH>& out,
               int address_space) override {
        Note("LookUp", scope.Index(), address_space);
        if (scope == handles::AllScopesHandle()) {
            int n = 0;
            for (std::size_t i = 0; i < symbols_.size(); ++i)
                n += Match(static_cast<int>(i), name, out);
            return n;
        }
        // ScopeIndex turns a bad handle into -1, so such a look-up searches the global scope
        // instead of failing.
        return Search(ScopeIndex(scope), -1, name, out);
    }
    int LookUp(const ScopeH& scope, const ScopeH& outer, const char* name, std::vector<SymH>& out,
               int address_space) override {
        // A name of its own lets Asked tell this overload from the one without an outer scope.
        Note("LookUp2", scope.Index(), address_space);
        if (IsABadHandle(scope))
            return 0;
        const int stop = outer == handles::GlobalScopeHandle() ? -1 : ScopeIndex(outer);
        return Search(ScopeIndex(scope), stop, name, out);
    }

    // Source lines: the line that holds the address; mode 3 the first line at or above it.
    SrcH SourceInfoImpl(std::uint64_t address, int mode, std::uint64_t second) override {
        Note("SourceInfoImpl", address, mode);
        last_second = second;
        // The first record that fits wins, not the nearest. For mode 3 to find the next line,
        // lines must be added in rising address order.
        for (std::size_t i = 0; i < sources_.size(); ++i) {
            const SourceRecord& r = sources_[i];
            if ((r.start <= address && address < r.end) || (mode == 3 && r.start >= address))
                return SrcH(owner_, i);
        }
        return SrcH();
    }
    int LineNo(const SrcH& s) override { return IsABadHandle(s) ? -1 : sources_[s.Index()].line; }
    std::uint64_t LineStartAddrImpl(const SrcH& s) override {
        return IsABadHandle(s) ? ~std::uint64_t(0) : sources_[s.Index()].start;
    }
    std::uint64_t LineEndAddrImpl(const SrcH& s) override {
        return IsABadHandle(s) ? ~std::uint64_t(0) : sources_[s.Index()].end;
    }
    // Kept apart from the questions, since a Question has room for only one address.
    std::uint64_t last_second = 0;

    // Labels: the label symbols in the order they were added.
    SymH FirstLabel() override { return NextLabelFrom(0); }
    SymH NextLabel(const SymH& s) override {
        return IsABadHandle(s) ? SymH() : NextLabelFrom(s.Index() + 1);
    }
    bool IsAValidLabelSymbol(const SymH& s) override {
        return !IsABadHandle(s) && symbols_[s.Index()].label;
    }
    // Kind 2 the labels at the address, 1 the nearest at or below it, 3 at or above.
    int LabelsImpl(std::uint64_t address, int kind, SymDeque& out, int address_space) override {
        Note("LabelsImpl", address, kind);
        (void)address_space;
        int best = -1;
        for (std::size_t i = 0; i < symbols_.size(); ++i) {
            const SymRecord& r = symbols_[i];
            if (!r.label)
                continue;
            const bool fits = kind == 2   ? r.address == address
                              : kind == 1 ? r.address <= address
                              : kind == 3 ? r.address >= address
                                          : false;
            if (!fits)
                continue;
            // The test of best comes first so that symbols_ is not read at -1. The comparisons are
            // strict, so of two labels at one address the first added stays.
            const bool nearer = best < 0 || (kind == 1 ? r.address > symbols_[best].address
                                                       : r.address < symbols_[best].address);
            if (kind == 2)
                out.push_back(SymH(owner_, i));
            else if (nearer)
                best = static_cast<int>(i);
        }
        if (best >= 0)
            out.push_back(SymH(owner_, static_cast<std::uint64_t>(best)));
        // With labels at 0x10 and 0x20 and address 0x18, kind 1 gives the first and kind 3 the
        // second, each answering 1. Kind 2 answers 0 even when it has added labels, so its caller
        // must look at the list.
        return kind == 2 ? 0 : best >= 0;
    }
    int LabelsImpl(std::uint64_t from, std::uint64_t to, LabelEntries& out, int) override {
        Note("LabelsRange", from, static_cast<std::int64_t>(to));
        int n = 0;
        for (std::size_t i = 0; i < symbols_.size(); ++i)
            if (symbols_[i].label && from <= symbols_[i].address && symbols_[i].address < to) {
                out.emplace_back(TargetAddress(symbols_[i].address, 2, 3, 1), SymH(owner_, i));
                ++n;
            }
        return n;
    }

private:
    void Note(const char* name, std::uint64_t value, std::int64_t detail) {
        CObjFileMux* mux = ObjFile() == nullptr ? nullptr : ObjFile()->OwningMux();
        questions.push_back(Question{name, value, detail, mux ? mux->ContextDepth() : -1});
    }
    ScopeH ScopeOrGlobal(int i) const { return i < 0 ? handles::GlobalScopeHandle() : ScopeOf(i); }
    int ScopeIndex(const ScopeH& s) {
        return IsABadHandle(s) ? -1 : static_cast<int>(s.Index() - 1);
    }
    bool OwnClassType(const TypeH& t) const {
        return t.Owner() == owner_ && t.Index() > 0x1000 && t.Index() <= 0x1000 + scopes_.size();
    }
    std::vector<SymH> ListMembers(const ListH& list) const {
        // Slot 0 becomes -1, which is how records mark the global scope; slot 2 becomes position
        // 1.
        const int scope = static_cast<int>(list.Index() >> 32) - 1;
        std::vector<SymH> members;
        for (std::size_t i = 0; i < symbols_.size(); ++i)
            if (symbols_[i].scope == scope)
                members.push_back(SymH(owner_, i));
        return members;
    }
    int Match(int i, const char* name, std::vector<SymH>& out) {
        if (symbols_[i].name != name)
            return 0;
        out.push_back(SymH(owner_, static_cast<std::uint64_t>(i)));
        return 1;
    }
    // The scope chain from `scope` outward, `stop` included; the global scope (-1) ends it.
    int Search(int scope, int stop, const char* name, std::vector<SymH>& out) {
        int n = 0;
        // The step count ends a chain of scopes that enclose one another. With two scopes it
        // allows three steps, enough for the inner, the outer and the global scope.
        for (int step = 0; step <= static_cast<int>(scopes_.size()); ++step) {
            for (std::size_t i = 0; i < symbols_.size(); ++i)
                if (symbols_[i].scope == scope)
                    n += Match(static_cast<int>(i), name, out);
            // Tested after the scope's symbols are matched, which is what makes the last scope
            // part of the search.
            if (scope == -1 || scope == stop)
                break;
            scope = scopes_[scope].outer;
        }
        return n;
    }
    SymH NextLabelFrom(std::uint64_t i) const {
        for (; i < symbols_.size(); ++i)
            if (symbols_[i].label)
                return SymH(owner_, i);
        return SymH();
    }

    std::uint32_t owner_;
    std::vector<SymRecord> symbols_;
    std::vector<ScopeRecord> scopes_;
    std::vector<SourceRecord> sources_;
};

} // namespace symbols_test
