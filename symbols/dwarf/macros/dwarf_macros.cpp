/*
 * Turns the macro opcodes of a unit into a sorted store of values per name and answers which value
 * holds at a file and line. A reader's ReadUnit calls BeginUnit, walks the opcodes with a
 * bounds-checked cursor and feeds StartFile, EndFile and the Record functions, which collect
 * records in a UnitContext; FinishUnit then merges these into the store shared by the units.
 * Names, parameters and values are bare pointers into the section copy or the string chunks, so
 * both must live as long as the store. Texts are cut up in place, which is why a text met twice
 * needs the table of texts already split. MacroValue searches the store and climbs from a file to
 * its first includer when the file has nothing earlier.
 */
#include "symbols/dwarf/macros/dwarf_macros.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <ostream>

#include "objfile/obj_file.h"
#include "objfile/support/debug_output.h"
#include "symbols/dwarf/dwarf2/dwarf2_sections.h"
#include "symbols/dwarf/dwarf_entry.h"
#include "symbols/dwarf/lines/dwarf2_strings.h"
#include "symbols/dwarf_file_table.h"

namespace symbols {

namespace {

// The one ordering of store entries, file index first and line second. Store inserts by it and
// MacroValue searches by it, so the two must keep using the same function.
bool MacroPositionBefore(std::uint64_t file_a, std::uint32_t line_a, std::uint64_t file_b,
                         std::uint32_t line_b) {
    return file_a != file_b ? file_a < file_b : line_a < line_b;
}

// Reads over a section copy that never pass its end.
struct MacroSectionCursor {
    const char* data;
    std::uint64_t size;
    std::uint64_t position;

    // Takes seven bits from each byte, lowest group first, until a byte without the top bit. The
    // bytes E5 8E 26 give 0x65 + (0x0E << 7) + (0x26 << 14) = 624485. False means the section
    // ended inside the number; the position is then at the end.
    bool ReadULEB(std::uint64_t& value) {
        value = 0;
        unsigned shift = 0;
        while (position < size) {
            const auto byte = static_cast<std::uint8_t>(data[position++]);
            // Shifting a 64-bit value by 64 or more is undefined, so the bits of an overlong
            // number are dropped, while its bytes are still consumed to keep the cursor in step.
            if (shift < 64)
                value |= std::uint64_t(byte & 0x7f) << shift;
            shift += 7;
            if ((byte & 0x80) == 0)
                return true;
        }
        return false;
    }
    // A signed number has the same byte layout as an unsigned one; only its sign extension
    // differs, which does not matter when the value is thrown away.
    bool ReadSLEBSkip() {
        std::uint64_t ignored = 0;
        return ReadULEB(ignored);
    }
    bool ReadFixed(unsigned width, bool big_endian, std::uint64_t& value) {
        // Clamping the position to the size keeps the subtraction from wrapping. On failure
        // neither the position nor the value has changed.
        if (width > size - std::min(size, position) || position >= size)
            return false;
        value = 0;
        for (unsigned i = 0; i < width; ++i) {
            const auto byte = static_cast<std::uint8_t>(data[position + i]);
            if (big_endian)
                value = (value << 8) | byte;
            else
                value |= std::uint64_t(byte) << (8 * i);
        }
        position += width;
        return true;
    }
    // Compares with the bytes that remain instead of adding first, so a huge count read from the
    // section cannot wrap the position. Skipping exactly to the end is allowed.
    bool Skip(std::uint64_t count) {
        if (position > size || count > size - position)
            return false;
        position += count;
        return true;
    }
    // The NUL-terminated text at the position; null when its NUL is not inside the section.
    char* ReadText() {
        if (position >= size)
            return nullptr;
        const void* nul = std::memchr(data + position, 0, size - position);
        if (nul == nullptr)
            return nullptr;
        // The const is cast away because Split later writes NULs into the text; the cursor must
        // therefore run over a writable copy of the section.
        char* text = const_cast<char*>(data + position);
        position = static_cast<const char*>(nul) - data + 1;
        return text;
    }
    // Has no bounds check of its own: callers test position < size first.
    std::uint8_t Byte() const { return static_cast<std::uint8_t>(data[position]); }
};

// The opcodes 1 to 4, the same in both sections: definitions and undefinitions with an inline
// text, file starts and ends. False for any other opcode.
// With `again`, the texts may be met once more (in units imported again) and are split once.
bool MacroCommonOpcode(CDWARFMacrosImpl& macros, CDWARFMacrosImpl::UnitContext& u,
                       MacroSectionCursor& c, std::uint8_t opcode, bool again) {
    // The caller has already moved the cursor past the opcode byte, so the operands start at the
    // position. A truncated operand marks the unit as failed but still returns true, since the
    // opcode itself was recognised.
    std::uint64_t line = 0;
    std::uint64_t number = 0;
    switch (opcode) {
    // Definitions and undefinitions share a branch, because the text itself tells them apart once
    // it is split.
    case 1:
    case 2: {
        char* text = nullptr;
        if (!c.ReadULEB(line) || (text = c.ReadText()) == nullptr)
            u.failed = true;
        else if (again)
            c.position =
                macros.RecordSectionText(u, text, static_cast<std::uint32_t>(line)) - c.data;
        else
            macros.RecordText(u, text, static_cast<std::uint32_t>(line));
        return true;
    }
    case 3:
        if (!c.ReadULEB(line) || !c.ReadULEB(number))
            u.failed = true;
        else
            macros.StartFile(u, static_cast<std::uint32_t>(line),
                             static_cast<std::uint32_t>(number));
        return true;
    case 4:
        macros.EndFile(u);
        return true;
    default:
        return false;
    }
}

std::vector<char> CopyMacroSection(const std::uint8_t* data, std::uint32_t size) {
    if (data == nullptr || size == 0)
        return {};
    return std::vector<char>(reinterpret_cast<const char*>(data),
                             reinterpret_cast<const char*>(data) + size);
}

} // namespace

// --- The store.

const char* CDWARFMacrosImpl::MacroValue(std::uint64_t file, std::uint32_t line, const char* name,
                                         const char*& parameters) const {
    // Cleared first, so that each return without a value also leaves no parameters behind.
    parameters = nullptr;
    if (name == nullptr)
        return nullptr;
    std::size_t length = 0;
    const std::uint64_t hash = MacroNameMap<int>::Hash(name, length);
    const std::vector<coord_val_s>* found = store_.Find(std::string_view(name, length), hash);
    // A known name can have no entries: an undefinition of a name without records still creates
    // the name in the unit, and the merge carries it over.
    if (found == nullptr || found->empty())
        return nullptr;
    const std::vector<coord_val_s>& entries = *found;
    // The last entry of the file at or before the line; before the file's first one, what was in
    // force where the file was first included, just before the directive.
    for (std::size_t depth = 0; depth <= kMaxIncludeDepth; ++depth) {
        auto after =
            std::upper_bound(entries.begin(), entries.end(), coord_val_s{file, line},
                             [](const coord_val_s& a, const coord_val_s& b) {
                                 return MacroPositionBefore(a.file, a.line, b.file, b.line);
                             });
        // An end marker found here is an answer too: its null value is returned and the includers
        // are not asked.
        if (after != entries.begin() && (after - 1)->file == file) {
            parameters = (after - 1)->parameters;
            return (after - 1)->value;
        }
        const auto includer = included_from_.find(file);
        if (includer == included_from_.end() || includer->second.line == 0)
            return nullptr;
        file = includer->second.file;
        line = includer->second.line - 1;
    }
    return nullptr;
}

std::vector<const char*> CDWARFMacrosImpl::AllMacroNames() const {
    std::vector<const char*> names;
    names.reserve(store_.size());
    for (const auto& entry : store_)
        names.push_back(entry.name.data());
    std::sort(names.begin(), names.end(), MacroNameLess());
    return names;
}

const std::vector<CDWARFMacrosImpl::coord_val_s>*
CDWARFMacrosImpl::EntriesOf(const char* name) const {
    return store_.Find(std::string_view(name));
}

// --- The unit operations.

void CDWARFMacrosImpl::BeginUnit(UnitContext& u, CDWARFEntry& unit, const MacroFileNumbers& files) {
    // A fresh context drops the records, includes and failure state of any earlier use. The unit
    // and the file-number map are kept by pointer, so they must outlive the reading of the unit.
    u = UnitContext();
    // Units of one program tend to hold as many names as the one before.
    u.names.reserve(last_unit_names_);
    u.unit = &unit;
    u.files = &files;
    const int index =
        files_ != nullptr && unit.name != nullptr ? files_->IndexOfName(unit.name) : -1;
    // An unknown unit name gets 0xFFFFFFFF, a file index that serves as "no known file"; its
    // entries still sort and merge like others.
    u.current_file = index < 0 ? 0xFFFFFFFFu : std::uint64_t(index);
}

bool CDWARFMacrosImpl::StartFile(UnitContext& u, std::uint32_t line, std::uint32_t number) {
    if (u.includes.size() >= kMaxIncludeDepth) {
        u.failed = true;
        return false;
    }
    // Taken before the current file changes: the directive belongs to the including file, and
    // EndFile uses it to go back there.
    const sfef_coord_s directive{u.current_file, line};
    // The innermost include is at the front and the unit's first file start at the back; EndFile
    // and Define both depend on this order.
    u.includes.push_front(directive);
    if (u.files != nullptr) {
        // A number without a mapping leaves the current file as it is, but the include has been
        // pushed already, so the matching EndFile still balances.
        const auto mapped = u.files->find(number);
        if (mapped != u.files->end())
            u.current_file = static_cast<std::uint32_t>(mapped->second);
    }
    // A file is not recorded as its own includer, which would send MacroValue back to the same
    // file. Since emplace does not overwrite, the first inclusion stays the one on record for
    // later units too.
    if (u.current_file != directive.file)
        included_from_.emplace(u.current_file, directive);
    return true;
}

void CDWARFMacrosImpl::EndFile(UnitContext& u) {
    // An end without a start is ignored and does not fail the unit.
    if (u.includes.empty())
        return;
    u.current_file = u.includes.front().file;
    u.includes.pop_front();
}

// Cuts a text into name, parameters and value by writing NULs over the separators. "N 10" gives
// value "10", "N " gives an empty value, and "N" gives a null one, which marks an undefinition.
// The returned pointers all lie inside the text, and a text must be split only once: afterwards
// its blank may be gone from view and it would read as an undefinition.
CDWARFMacrosImpl::SplitText CDWARFMacrosImpl::Split(char* text) {
    SplitText split;
    split.name = text;
    char* blank = std::strchr(text, ' ');
    if (blank == nullptr) {
        split.hash = MacroNameMap<int>::Hash(text, split.length);
        return split;
    }
    char* open = std::strchr(text, '(');
    // A parenthesis behind the first blank belongs to the value: "N (1+2)" is an object-like macro
    // with value "(1+2)".
    if (open == nullptr || open > blank) {
        *blank = '\0';
        split.value = blank + 1;
        split.hash = MacroNameMap<int>::Hash(text, split.length);
        return split;
    }
    // A parameter list without its ")" runs to the text's end; without the blank after it the
    // value is empty: the text's own terminator.
    char* close = std::strchr(open + 1, ')');
    char* end = open + std::strlen(open);
    // The blank is looked for behind the closing parenthesis, because the list may hold blanks.
    // "MAX(a, b) x" has its first blank inside the list, yet gives name "MAX", parameters "a, b"
    // and value "x".
    char* after = close == nullptr ? nullptr : std::strchr(close + 1, ' ');
    *open = '\0';
    if (close != nullptr)
        *close = '\0';
    split.parameters = open + 1;
    split.value = end;
    if (after != nullptr) {
        *after = '\0';
        split.value = after + 1;
    }
    split.hash = MacroNameMap<int>::Hash(text, split.length);
    return split;
}

void CDWARFMacrosImpl::RecordSplit(UnitContext& u, const SplitText& split, std::uint32_t line) {
    // Only a null value means undefinition; an empty string is a definition with nothing in it.
    if (split.value == nullptr)
        Undefine(u, split, line);
    else
        Define(u, split, line);
    // Kept for PrintUnitMacroMap, which takes the width of its name column from it.
    u.longest = std::max(u.longest, split.length);
}

void CDWARFMacrosImpl::RecordText(UnitContext& u, char* text, std::uint32_t line) {
    RecordSplit(u, Split(text), line);
}

const char* CDWARFMacrosImpl::RecordSectionText(UnitContext& u, char* text, std::uint32_t line) {
    // The key is the text's address, not its characters: equal texts at two places are two
    // entries, each split once.
    const auto [at, fresh] = section_texts_.try_emplace(text);
    if (fresh) {
        // The end must be measured before Split, whose NULs would make strlen stop at the name.
        const char* end = text + std::strlen(text) + 1;
        at->second.first = Split(text);
        at->second.second = end;
    }
    RecordSplit(u, at->second.first, line);
    return at->second.second;
}

// Ends the name's open record at this line, then appends a new record that also remembers the
// include directives leading to the current file.
void CDWARFMacrosImpl::Define(UnitContext& u, const SplitText& split, std::uint32_t line) {
    UnitRecords& records = u.names.Get(std::string_view(split.name, split.length), split.hash);
    // A record that an undefinition already ended keeps that end.
    if (!records.empty() && records.back().end_line == 0)
        records.back().end_line = line;
    coordr_val_s record;
    record.file = u.current_file;
    record.line = line;
    record.parameters = split.parameters;
    record.value = split.value;
    if (u.includes.size() > 1)
        for (auto at = u.includes.rbegin() + 1; at != u.includes.rend(); ++at)
            record.chain.push_back(*at);
    records.push_back(std::move(record));
}

void CDWARFMacrosImpl::Undefine(UnitContext& u, const SplitText& split, std::uint32_t line) {
    // Get creates the name when it is absent, so an undefinition of an unknown name leaves an
    // entry with an empty record list. Readers of the list have to allow for that.
    UnitRecords& records = u.names.Get(std::string_view(split.name, split.length), split.hash);
    if (records.empty())
        return;
    // In the file of the last record, the end line of that record is enough. In another file the
    // undefinition needs a record of its own, without value, parameters or chain, which becomes an
    // end marker in the merge.
    if (records.back().file == u.current_file) {
        records.back().end_line = line;
        return;
    }
    coordr_val_s record;
    record.file = u.current_file;
    record.line = line;
    records.push_back(std::move(record));
}

// Keeps the entries sorted with at most one per position, as the binary search in MacroValue
// requires. At an occupied position the earlier entry stays, so a header read through many units
// is stored once per position.
void CDWARFMacrosImpl::Store(std::vector<coord_val_s>& entries, const coord_val_s& entry) {
    auto at = std::lower_bound(entries.begin(), entries.end(), entry,
                               [](const coord_val_s& a, const coord_val_s& b) {
                                   return MacroPositionBefore(a.file, a.line, b.file, b.line);
                               });
    if (at != entries.end() && at->file == entry.file && at->line == entry.line) {
        if (at->value == nullptr && entry.value != nullptr)
            *at = entry;
        return;
    }
    entries.insert(at, entry);
}

void CDWARFMacrosImpl::MergeUnit(UnitContext& u, bool last) {
    // Remembered for the next BeginUnit, which reserves room for that many names.
    last_unit_names_ = u.names.size();
    store_.reserve(store_.size() + u.names.size());
    for (const auto& item : u.names) {
        // The hash computed when the text was split is reused, and the key's text is not copied:
        // the store refers to the same characters as the unit did.
        std::vector<coord_val_s>& entries = store_.Get(item.name, item.hash);
        for (const coordr_val_s& r : item.value) {
            Store(entries, coord_val_s{r.file, r.line, r.parameters, r.value});
            if (r.end_line != 0)
                Store(entries, coord_val_s{r.file, r.end_line, nullptr, nullptr});
            // Each enclosing directive's line receives the definition, so a lookup further down in
            // an including file finds it without searching the header.
            for (const sfef_coord_s& e : r.chain)
                Store(entries, coord_val_s{e.file, e.line, r.parameters, r.value});
        }
    }
    if (last && (dump_always_ || (file_ != nullptr && file_->DisplayMacroMap())))
        PrintMacroMap(last);
}

// Also runs for a unit that failed midway: the records read before the failure are merged like
// those of a complete unit.
void CDWARFMacrosImpl::FinishUnit(UnitContext& u, bool last) {
    if (dump_always_ || (file_ != nullptr && file_->DisplayTempMacroMap()))
        PrintUnitMacroMap(u);
    MergeUnit(u, last);
}

// --- Dumps.

const char* CDWARFMacrosImpl::LeafName(std::uint64_t file) const {
    // Covers the 0xFFFFFFFF index of an unknown file as well, which lies past the table's end.
    if (files_ == nullptr || file >= std::uint64_t(files_->Elements()))
        return "";
    const char* name = files_->NameOf(static_cast<int>(file));
    if (name == nullptr)
        return "";
    const char* slash = std::strrchr(name, '/');
    return slash == nullptr ? name : slash + 1;
}

void CDWARFMacrosImpl::PrintUnitMacroMap(const UnitContext& u) const {
    std::ostream& out = ObjFileDebug::DebugStream();
    out << '\n';
    ObjFileDebug::WriteIndent(out, 0) << "intermediate macro map\n";
    ObjFileDebug::WriteIndent(out, 0);
    if (u.unit != nullptr)
        out << "unit <0x" << std::hex << u.unit->offset << std::dec << "> '"
            << (u.unit->name != nullptr ? u.unit->name : "") << "'";
    out << '\n';
    // Two more than the longest name, for the quotes around it.
    const std::size_t width = u.longest + 2;
    std::vector<const char*> names;
    for (const auto& entry : u.names)
        names.push_back(entry.name.data());
    std::sort(names.begin(), names.end(), MacroNameLess());
    for (const char* name : names) {
        // The pointer cannot be null, since the names were just taken from the same map.
        const UnitRecords& records = *u.names.Find(std::string_view(name));
        ObjFileDebug::WriteIndent(out, 0)
            << ObjFileDebug::PadRight(std::string("'") + name + "'", width, ' ');
        // A name that was only undefined may have no records; then just the name is printed.
        for (std::size_t i = 0; i < records.size(); ++i) {
            const coordr_val_s& r = records[i];
            for (const sfef_coord_s& e : r.chain)
                out << std::setw(3) << LeafName(e.file) << '[' << std::setw(4) << e.line << "] ";
            out << std::setw(3) << LeafName(r.file) << '[' << std::setw(4) << r.line << ':';
            if (r.end_line != 0)
                out << std::setw(4) << r.end_line;
            out << ']';
            if (r.parameters != nullptr)
                out << " (" << r.parameters << ')';
            if (r.value != nullptr)
                out << " '" << r.value << '\'';
            if (i + 1 < records.size()) {
                out << '\n';
                // Further records of a name start under the first one, past the name column.
                ObjFileDebug::WriteIndent(out, 0) << std::string(width, ' ');
            }
        }
        out << '\n';
    }
}

void CDWARFMacrosImpl::PrintMacroMap(bool) const {
    std::ostream& out = ObjFileDebug::DebugStream();
    for (const char* name : AllMacroNames()) {
        // Dereferenced without a check because AllMacroNames lists only names that are in the
        // store.
        const std::vector<coord_val_s>& entries = *store_.Find(std::string_view(name));
        ObjFileDebug::WriteIndent(out, 0) << name << '\n';
        for (const coord_val_s& e : entries) {
            ObjFileDebug::WriteIndent(out, 0)
                << std::setw(3) << LeafName(e.file) << '[' << std::setw(4) << e.line << ']';
            if (e.parameters != nullptr)
                out << '(' << e.parameters << ')';
            if (e.value != nullptr)
                out << " '" << e.value << '\'';
            out << '\n';
        }
    }
    out << '\n';
}

// --- .debug_macinfo.

CDWARF2MacInfo::CDWARF2MacInfo(CObjFile* file, CDWARFFileTable* files, const std::uint8_t* data,
                               std::uint32_t size)
    : CDWARFMacrosImpl(file, files), contents_(CopyMacroSection(data, size)) {}

void CDWARF2MacInfo::ReadUnit(CDWARFEntry& unit, const MacroFileNumbers& files,
                              std::uint32_t offset, bool last) {
    // Its texts were split in place when the unit was read: a unit offset read again adds
    // nothing.
    if (contents_.empty() || offset >= contents_.size() || !read_units_.insert(offset).second)
        return;
    UnitContext u;
    BeginUnit(u, unit, files);
    MacroSectionCursor c{contents_.data(), contents_.size(), offset};
    // A zero byte ends the unit; running into the section's end without one ends it too, without
    // marking it as failed.
    while (!u.failed && c.position < c.size && c.Byte() != 0) {
        const std::uint8_t opcode = c.Byte();
        ++c.position;
        // The plain split without the table of known texts will do here, because read_units_ keeps
        // an offset from being read twice.
        if (MacroCommonOpcode(*this, u, c, opcode, false))
            continue;
        std::uint64_t number = 0;
        switch (opcode) {
        // An extension entry holds a number and a text. Both are read only to move past them, and
        // nothing is recorded.
        case 255:
            if (!c.ReadULEB(number) || c.ReadText() == nullptr)
                u.failed = true;
            break;
        default:
            break;
        }
    }
    FinishUnit(u, last);
}

// --- The string store.

char* CMacroStringChunks::Add(const char* text) {
    const std::size_t n = std::strlen(text) + 1;
    if (n > kTextSpace) {
        large_.emplace_back(new char[n]);
        std::memcpy(large_.back().get(), text, n);
        return large_.back().get();
    }
    // Also true for the first text, as free_ starts at 0. The rest of the previous chunk stays
    // unused.
    if (n > free_) {
        chunks_.emplace_back(new char[kTextSpace]);
        write_ = chunks_.back().get() + kTextSpace;
        free_ = kTextSpace;
    }
    // write_ and free_ fall together, so write_ is always free_ bytes above the chunk's start. In
    // a new chunk an 11-byte text goes to offset 65512 - 11 = 65501, and 65501 bytes remain.
    free_ -= n;
    write_ -= n;
    std::memcpy(write_, text, n);
    return write_;
}

// --- .debug_macro.

struct CDWARF5Macros::read_state_s {
    UnitContext u;
    // Offsets of the unit headers being read, the unit's own first.
    std::vector<std::uint32_t> headers;
    // The imports on the current chain: importing one of them again would be a cycle.
    std::set<std::uint32_t> chain;
    // Operand forms per opcode, from the table in the unit's own header; SkipOperands uses them to
    // step over opcodes that ReadOps does not handle itself.
    std::map<std::uint32_t, std::vector<std::uint8_t>> operands;

    bool Failed() const { return u.failed; }
    void Fail() { u.failed = true; }
};

CDWARF5Macros::CDWARF5Macros(CObjFile* file, CDWARFFileTable* files, bool big_endian,
                             const std::uint8_t* data, std::uint32_t size,
                             std::shared_ptr<CDWARF2Strings> strings)
    : CDWARFMacrosImpl(file, files), big_endian_(big_endian),
      contents_(CopyMacroSection(data, size)), strings_(std::move(strings)) {}

void CDWARF5Macros::ReadUnit(CDWARFEntry& unit, const MacroFileNumbers& files, std::uint32_t offset,
                             bool last) {
    // Offsets are not remembered here: a unit read again records its texts again, and
    // RecordSectionText keeps them from being split twice.
    if (contents_.empty() || offset >= contents_.size())
        return;
    read_state_s s;
    BeginUnit(s.u, unit, files);
    s.headers.push_back(offset);
    std::uint64_t first_op = 0;
    // With an unreadable header no opcode is read, but the unit is still finished, so the merge
    // and the dumps take place.
    if (ReadOperandTable(s, offset, first_op))
        ReadOps(s, first_op);
    FinishUnit(s.u, last);
}

bool CDWARF5Macros::ReadOperandTable(read_state_s& s, std::uint32_t header,
                                     std::uint64_t& first_op) {
    MacroSectionCursor c{contents_.data(), contents_.size(), header};
    std::uint64_t flags = 0;
    // Two version bytes are passed over, then the flags byte is read. Flag 1 means 8-byte offsets
    // instead of 4, flag 2 a line-table offset, flag 4 an operand table. With flags 2 the opcodes
    // start 2 + 1 + 4 = 7 bytes after the header's start, with flags 3 after 11.
    if (!c.Skip(2) || !c.ReadFixed(1, false, flags))
        return false;
    if ((flags & 2) != 0 && !c.Skip((flags & 1) != 0 ? 8 : 4))
        return false;
    if ((flags & 4) == 0) {
        first_op = c.position;
        return true;
    }
    std::uint64_t count = 0;
    if (!c.ReadFixed(1, false, count))
        return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t opcode = 0;
        std::uint64_t forms = 0;
        if (!c.ReadFixed(1, false, opcode) || !c.ReadULEB(forms))
            return false;
        std::vector<std::uint8_t>& list = s.operands[static_cast<std::uint32_t>(opcode)];
        // The form count comes from the section and may be far too large; the loop then stops at
        // the first read past the end.
        for (std::uint32_t f = 0; f < static_cast<std::uint32_t>(forms); ++f) {
            std::uint64_t form = 0;
            if (!c.ReadFixed(1, false, form))
                return false;
            list.push_back(static_cast<std::uint8_t>(form));
        }
    }
    first_op = c.position;
    return true;
}

// Runs the opcodes from the position to a zero byte, the section's end or a failure, calling
// itself for imports. The failure flag is shared through the state, so a failure in an imported
// unit ends the importing ones too.
void CDWARF5Macros::ReadOps(read_state_s& s, std::uint64_t position) {
    MacroSectionCursor c{contents_.data(), contents_.size(), position};
    while (!s.Failed() && c.position < c.size && c.Byte() != 0) {
        const std::uint8_t opcode = c.Byte();
        ++c.position;
        // The offset size follows the innermost header, which is an imported unit's own while that
        // unit is read. The flags byte is known to exist: ReadOperandTable has read it for the
        // unit, and an import is followed only with at least 3 bytes left.
        const unsigned width =
            (static_cast<std::uint8_t>(contents_[s.headers.back() + 2]) & 1) != 0 ? 8 : 4;
        if (MacroCommonOpcode(*this, s.u, c, opcode, true))
            continue;
        std::uint64_t line = 0;
        std::uint64_t number = 0;
        switch (opcode) {
        case 5:
        case 6:
            if (!c.ReadULEB(line) || !c.ReadFixed(width, big_endian_, number)) {
                s.Fail();
            } else {
                // StringAtOffset takes 32 bits, so a larger offset counts as having no text;
                // casting it would pick an unrelated string.
                const char* text = number <= 0xFFFFFFFFu && strings_ != nullptr
                                       ? strings_->StringAtOffset(std::uint32_t(number))
                                       : nullptr;
                RecordStoredText(s, text, static_cast<std::uint32_t>(line));
            }
            break;
        case 11:
        case 12:
            if (!c.ReadULEB(line) || !c.ReadULEB(number)) {
                s.Fail();
            } else {
                // The index alone does not identify a string; the lookup also gets the offset of
                // the unit being read.
                const char* text = strings_ != nullptr
                                       ? strings_->StringAtIndex(static_cast<std::uint32_t>(number),
                                                                 s.u.unit->offset)
                                       : nullptr;
                RecordStoredText(s, text, static_cast<std::uint32_t>(line));
            }
            break;
        case 7: {
            if (!c.ReadFixed(width, big_endian_, number)) {
                s.Fail();
                break;
            }
            // Importing a unit again is how a header included twice reads; only an import of a
            // unit being imported is a cycle.
            if (number < contents_.size() &&
                s.chain.count(static_cast<std::uint32_t>(number)) != 0) {
                s.Fail();
                break;
            }
            // An import that points outside the section, or leaves no room for a 3-byte header, is
            // passed over and reading goes on with the next opcode.
            if (number >= contents_.size() || contents_.size() - number < 3)
                break;
            // The list also holds the unit's own header, so 64 nested imports make a size of 65
            // and the next one fails.
            if (s.headers.size() > kMaxImportDepth) {
                s.Fail();
                break;
            }
            const auto imported = static_cast<std::uint32_t>(number);
            s.headers.push_back(imported);
            s.chain.insert(imported);
            // Reading starts right behind the two version bytes and the flags byte. The imported
            // opcodes work on the same context, so their definitions get the current file and
            // include chain.
            ReadOps(s, std::uint64_t(imported) + 3);
            // Taking the import off the chain lets a later import of the same unit succeed, and
            // removing its header gives the importing unit its offset size back.
            s.chain.erase(imported);
            s.headers.pop_back();
            break;
        }
        default:
            // Without a description of the operands there is no telling where the next opcode
            // starts, so the unit cannot be read further.
            if (!SkipOperands(s, opcode, c.position))
                s.Fail();
            break;
        }
    }
}

// Moves the position past the operands by their listed forms. It works on a cursor of its own and
// changes the caller's position only when all forms were passed.
bool CDWARF5Macros::SkipOperands(read_state_s& s, std::uint8_t opcode, std::uint64_t& position) {
    const auto found = s.operands.find(opcode);
    if (found == s.operands.end())
        return false;
    MacroSectionCursor c{contents_.data(), contents_.size(), position};
    const bool wide = (static_cast<std::uint8_t>(contents_[s.headers.back() + 2]) & 1) != 0;
    for (const std::uint8_t form : found->second) {
        std::uint64_t length = 0;
        bool ok = true;
        switch (form) {
        case 0x03: // block2
            // A block is its length followed by that many bytes, and both must lie inside the
            // section.
            ok = c.ReadFixed(2, big_endian_, length) && c.Skip(length);
            break;
        case 0x04: // block4
            ok = c.ReadFixed(4, big_endian_, length) && c.Skip(length);
            break;
        case 0x05: // data2
            ok = c.Skip(2);
            break;
        case 0x06: // data4
            ok = c.Skip(4);
            break;
        case 0x07: // data8
            ok = c.Skip(8);
            break;
        case 0x08: // string
            ok = c.ReadText() != nullptr;
            break;
        case 0x09: // block
            ok = c.ReadULEB(length) && c.Skip(length);
            break;
        case 0x0a: // block1
            ok = c.ReadFixed(1, false, length) && c.Skip(length);
            break;
        case 0x0b: // data1
        case 0x0c: // flag
            ok = c.Skip(1);
            break;
        case 0x0d: // sdata
            ok = c.ReadSLEBSkip();
            break;
        case 0x0f: // udata
        case 0x1a: // strx
            ok = c.ReadULEB(length);
            break;
        case 0x0e: // strp
        case 0x17: // sec_offset
            ok = c.Skip(wide ? 8 : 4);
            break;
        // The size of an unknown form cannot be worked out, so the opcode cannot be skipped.
        default:
            ok = false;
            break;
        }
        if (!ok)
            return false;
    }
    position = c.position;
    return true;
}

void CDWARF5Macros::RecordStoredText(read_state_s& s, const char* text, std::uint32_t line) {
    // The text is copied because Split writes into it, while the string section is read-only here.
    // Each use gets a fresh copy, so no table of split texts is needed. A string that was not
    // found drops the one entry and does not fail the unit.
    if (text != nullptr)
        RecordText(s.u, chunks_.Add(text), line);
}

// --- The choice.

std::unique_ptr<CDWARFMacrosImpl> MakeMacroReader(CObjFile* file, CDWARFFileTable* files,
                                                  std::shared_ptr<CDWARF2Strings> strings) {
    // The caller gets a reader in each case: the dummy one reads nothing, and its lookups find no
    // name.
    if (file == nullptr || !file->LoadMacros())
        return std::make_unique<CDWARFMacrosDummyImpl>(file, files);
    const DebugSectionInfo macinfo = DescribeDebugSection(*file, ".debug_macinfo", false);
    if (!macinfo.Empty() && macinfo.size > 0)
        return std::make_unique<CDWARF2MacInfo>(file, files, macinfo.data, macinfo.size);
    const DebugSectionInfo macro = DescribeDebugSection(*file, ".debug_macro", false);
    if (!macro.Empty() && macro.size > 0)
        return std::make_unique<CDWARF5Macros>(file, files, macro.big_endian != 0, macro.data,
                                               macro.size, std::move(strings));
    return std::make_unique<CDWARFMacrosDummyImpl>(file, files);
}

} // namespace symbols
