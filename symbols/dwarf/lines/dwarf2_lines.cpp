/*
 * Serves line data in two passes over records kept in one shared state. In pass 0 the caller hands
 * ProcessUnit a unit's offset, then steps through its source files, whose names are turned into
 * full paths as they are asked for. In pass 1 MoreLECs walks the address map across units, making
 * each entry's record and collection current, and NextLine steps through the rows. The accessors
 * read whatever is current and return a fallback value when nothing is. Units naming the same
 * offset share one record, and with it the cursors and resolved names.
 */
#include "symbols/dwarf/lines/dwarf2_lines.h"

#include <iomanip>

#include <boost/make_shared.hpp>

#include "objfile/obj_file_errors.h"
#include "objfile/support/debug_output.h"
#include "symbols/dwarf/dwarf_entry.h"
#include "symbols/dwarf/dwarf_format.h"
#include "symbols/path_components.h"

#include <strings.h>

namespace symbols {

// The state keeps pointers to raw_, address8_ and producer_, so a producer set later by BeginLines
// is visible through it. Those members must keep their addresses for as long as the state is used.
CDWARF2Lines::CDWARF2Lines(CDWARF2LineSite& site, int family, const std::uint8_t* data,
                           std::uint64_t size, bool big_endian, bool address8,
                           std::shared_ptr<CDWARF2Strings> line_str)
    : raw_(nullptr, data, size, big_endian, address8), address8_(address8), family_(family),
      state_(std::make_unique<impl_s>()) {
    state_->raw = &raw_;
    state_->site = &site;
    state_->line_str = std::move(line_str);
    state_->family = family;
    // Starting at the end makes MoreLECs return false in a pass 1 that BeginLines did not rewind
    // because the section has no data.
    state_->lec_iterator = state_->address_map.end();
    state_->address8 = &address8_;
    state_->producer = &producer_;
}

CDWARF2Lines::~CDWARF2Lines() = default;

void CDWARF2Lines::BeginLines(int producer, int pass) {
    producer_ = producer;
    pass_ = pass;
    // Pass 1 returns stored names without resolving them, so it does not need the compilation
    // directory. The walk restarts at the lowest key of the address map.
    if (raw_.HasData() && pass == 1) {
        compilation_directory_.clear();
        state_->lec_iterator = state_->address_map.begin();
    }
}

void CDWARF2Lines::SetCompilationDirectory(const char* directory) {
    if (directory == nullptr)
        compilation_directory_.clear();
    else
        compilation_directory_ = directory;
}

std::size_t CDWARF2Lines::AddressEntryCount() const {
    return state_->address_map.size();
}

std::uint64_t CDWARF2Lines::LineCount() const {
    if (!state_->has_line_information)
        return 0;
    std::uint64_t count = 0;
    // A record shared by several units is counted once.
    std::set<const source_info_s*> counted;
    for (const auto& unit : state_->units)
        if (unit.second && counted.insert(unit.second.get()).second)
            for (const lec_type& c : unit.second->collections)
                count += c.rows.size();
    return count;
}

// Each offset is read once; a later call with another key only points that key at the existing
// record. If units 0x10 and 0x90 both name offset 0x200, units holds two entries and processed
// one. A bad header or table gives one warning, a false return and no current record.
bool CDWARF2Lines::ProcessUnit(std::uint32_t offset, std::uint32_t key, const char* name,
                               std::uint64_t section_key) {
    if (name == nullptr)
        name = kUnknownSource;
    impl_s& s = *state_;
    // The record this call makes, which a fault takes back out of the maps.
    std::shared_ptr<source_info_s> made;
    try {
        last_unit_offset_ = offset;
        last_unit_header_ = raw_.UnitAt(offset);
        const auto read = s.processed.find(offset);
        if (read == s.processed.end()) {
            source_info_s built(s, offset, key, name, section_key, last_unit_header_);
            made = std::make_shared<source_info_s>(std::move(built));
            // The record enters both maps and becomes current before ReadTables runs, so a fault
            // there has to undo all three. A fault in the constructor leaves made null, with
            // nothing stored under the offset.
            s.units[key] = made;
            s.processed[offset] = made;
            s.current = made;
            made->ReadTables();
            s.site->NoteUnitFiles(key, made->version, made->files.size());
            return true;
        }
        // Another unit read this program already: the units share its record.
        s.units[key] = read->second;
        s.current = read->second;
        s.site->NoteUnitFiles(key, read->second->version, read->second->files.size());
        // A shared record still has its file cursor where the previous unit left it; -1 lets
        // MoreSourceFiles start again at the first file.
        if (pass_ == 0) {
            s.current->sf_idx = -1;
            s.current->lec_idx = -1;
        } else {
            s.lec_iterator = s.address_map.begin();
            if (s.lec_iterator != s.address_map.end())
                for (lec_type& c : s.lec_iterator->second.first->collections)
                    c.cursor = -1;
        }
        return true;
    } catch (const DWARF2Defs::bad_line_info& fault) {
        s.units.erase(key);
        if (made) {
            // With the offset forgotten, a later unit that names it reads the program again
            // instead of sharing a half-built record.
            s.processed.erase(offset);
            // Collections a failed unit registered before its fault go with it.
            for (auto at = s.address_map.begin(); at != s.address_map.end();)
                at = at->second.first == made ? s.address_map.erase(at) : std::next(at);
            // The iterator may have stood on an entry just erased, so it cannot be kept.
            s.lec_iterator = s.address_map.end();
        }
        s.current.reset();
        // For key 0x1a2 and name main.c the detail gains " referenced from .debug_info[0x000001a2]
        // main.c".
        s.site->ReportWarning(fault.Number(),
                              fault.Detail() + FormatString(" referenced from %s[0x%08x] %s",
                                                            ".debug_info", key, name));
        return false;
    }
}

std::uint32_t CDWARF2Lines::IncludeDirectoryCount() const {
    return state_->current ? static_cast<std::uint32_t>(state_->current->include_directories.size())
                           : 0;
}

const char* CDWARF2Lines::IncludeDirectory(std::uint32_t index) const {
    if (!state_->current || index >= state_->current->include_directories.size())
        return EmptyText();
    return state_->current->include_directories[index];
}

// Must be called before the first CurrentFileName of a unit, since the cursor starts at -1. With
// two files it moves to 0, 1 and 2, returning true, true and false; further calls stay at 2.
bool CDWARF2Lines::MoreSourceFiles() {
    source_info_s* r = state_->current.get();
    if (r == nullptr)
        return false;
    if (r->sf_idx < 0 || static_cast<std::size_t>(r->sf_idx) < r->files.size())
        ++r->sf_idx;
    return static_cast<std::size_t>(r->sf_idx) < r->files.size();
}

const char* CDWARF2Lines::CurrentFileName() {
    source_info_s* r = state_->current.get();
    if (r == nullptr)
        return EmptyText();
    if (pass_ == 0) {
        if (r->sf_idx < 0 || static_cast<std::size_t>(r->sf_idx) >= r->files.size())
            return EmptyText();
        return ResolveFileName(&r->files[static_cast<std::size_t>(r->sf_idx)]);
    }
    // Outside pass 0 the file is the one the current collection belongs to. Its stored name is
    // returned as it stands, which is the full path only if pass 0 resolved it.
    const lec_type* c = CurrentCollection();
    if (c == nullptr || c->file_index < 0 ||
        static_cast<std::size_t>(c->file_index) >= r->files.size())
        return EmptyText();
    const char* name = r->files[static_cast<std::size_t>(c->file_index)].name;
    return name == nullptr ? EmptyText() : name;
}

// Builds the path once and writes it back into the entry; the resolved flag keeps a second call
// from prefixing the directories again. A record shared by several units therefore keeps the path
// made with the compilation directory set at its first resolution.
const char* CDWARF2Lines::ResolveFileName(file_s* entry) {
    if (entry == nullptr || entry->name == nullptr)
        return EmptyText();
    if (pass_ == 1 || entry->resolved)
        return entry->name;
    // These names stand for no file on disk. The entry is left unresolved, so pass 1 still returns
    // the raw name.
    if (strcasecmp(entry->name, "<internal>") == 0 || strcasecmp(entry->name, "<built-in>") == 0)
        return EmptyText();
    const source_info_s& r = *state_->current;
    path_buffer_.clear();
    // An index of -1 or one past the table adds no directory, and the name is then taken relative
    // to the compilation directory.
    if (entry->directory >= 0 &&
        static_cast<std::size_t>(entry->directory) < r.include_directories.size()) {
        const char* directory = r.include_directories[static_cast<std::size_t>(entry->directory)];
        path_buffer_ += directory;
        // Either kind of separator at the end counts, so none is doubled: "src" and "a\b.c" give
        // "src/a\b.c", which the replacement below turns into "src/a/b.c".
        if (!path_buffer_.empty() && path_buffer_.back() != '/' && path_buffer_.back() != '\\')
            path_buffer_ += '/';
    }
    path_buffer_ += entry->name;
    std::replace(path_buffer_.begin(), path_buffer_.end(), '\\', '/');
    path_buffer_ = NormalisePath(path_buffer_, '/');
    if (!compilation_directory_.empty())
        path_buffer_ = NormalisePath(JoinPath(compilation_directory_, path_buffer_, '/'), '/');
    // path_buffer_ is overwritten by the next resolution, so the entry must hold the pooled
    // pointer and not one into the buffer.
    const char* pooled = state_->pool.Intern(path_buffer_.c_str());
    entry->name = pooled;
    entry->resolved = true;
    return pooled;
}

std::uint32_t CDWARF2Lines::UnitKey() const {
    return state_->current ? state_->current->unit_key : 0;
}

// Makes the next address map entry current. Consecutive entries can belong to different units, so
// the current record may change with each call, and UnitKey tells whose collection it is. Calling
// it outside pass 1 throws.
bool CDWARF2Lines::MoreLECs() {
    if (pass_ != 1)
        throw ObjFile::internal_processing_error("MoreLECs");
    impl_s& s = *state_;
    if (s.lec_iterator == s.address_map.end())
        return false;
    s.current = s.lec_iterator->second.first;
    s.current->lec_idx = s.lec_iterator->second.second;
    // The cursor is put before the first row, so NextLine has to be called before any row is read.
    if (static_cast<std::size_t>(s.current->lec_idx) < s.current->collections.size())
        s.current->collections[static_cast<std::size_t>(s.current->lec_idx)].cursor = -1;
    ++s.lec_iterator;
    return true;
}

const CDWARF2Lines::lec_type* CDWARF2Lines::CurrentCollection() const {
    const source_info_s* r = state_->current.get();
    if (r == nullptr || r->lec_idx < 0 ||
        static_cast<std::size_t>(r->lec_idx) >= r->collections.size())
        return nullptr;
    return &r->collections[static_cast<std::size_t>(r->lec_idx)];
}

// Null both before the first NextLine and after the last row; the row accessors below rely on this
// for their fallback values.
const CDWARF2Lines::lec_type::row_s* CDWARF2Lines::CurrentRow() const {
    const lec_type* c = CurrentCollection();
    if (c == nullptr || c->cursor < 0 || static_cast<std::size_t>(c->cursor) >= c->rows.size())
        return nullptr;
    return &c->rows[static_cast<std::size_t>(c->cursor)];
}

// The cursor stops at rows.size() and never goes beyond it, so repeated calls at the end keep
// returning false. With two rows it takes the values 0, 1 and 2.
bool CDWARF2Lines::NextLine() {
    lec_type* c = const_cast<lec_type*>(CurrentCollection());
    if (c == nullptr)
        return false;
    if (static_cast<std::size_t>(c->cursor + 1) <= c->rows.size())
        ++c->cursor;
    return static_cast<std::size_t>(c->cursor) < c->rows.size();
}

// more tells whether another row follows: with three rows it is true at cursor 1 and false at
// cursor 2. c is only dereferenced once row is known to be non-null, which implies a collection.
const CDWARF2Lines::lec_type::row_s* CDWARF2Lines::CurrentLine(bool& more) const {
    const lec_type* c = CurrentCollection();
    const lec_type::row_s* row = CurrentRow();
    more = row != nullptr && static_cast<std::size_t>(c->cursor) + 1 < c->rows.size();
    return row;
}

// Without a collection the start lies above the end, so the range contains no address.
std::pair<std::uint64_t, std::uint64_t> CDWARF2Lines::CurrentCodeRange() const {
    const lec_type* c = CurrentCollection();
    return c == nullptr ? std::make_pair(~std::uint64_t(0), std::uint64_t(0))
                        : std::make_pair(c->code_start, c->code_end);
}

std::uint32_t CDWARF2Lines::LineNumber() const {
    const lec_type::row_s* row = CurrentRow();
    return row == nullptr ? 0 : row->line;
}

// All ones means no row, matching the default address of row_s; 0 could be a real address.
std::uint64_t CDWARF2Lines::LineAddress() const {
    const lec_type::row_s* row = CurrentRow();
    return row == nullptr ? ~std::uint64_t(0) : row->address;
}

bool CDWARF2Lines::LinePrologueEnd() const {
    const lec_type::row_s* row = CurrentRow();
    return row != nullptr && row->prologue_end;
}

bool CDWARF2Lines::LineEpilogueBegin() const {
    const lec_type::row_s* row = CurrentRow();
    return row != nullptr && row->epilogue_begin;
}

std::uint32_t CDWARF2Lines::NextLineNumber() const {
    bool more = false;
    const lec_type::row_s* row = CurrentLine(more);
    // row points into the collection's vector, so row[1] exists only when more is true.
    return row != nullptr && more ? row[1].line : 0;
}

std::uint64_t CDWARF2Lines::UnitMinAddress() const {
    return state_->current ? state_->current->min_addr : ~std::uint64_t(0);
}

std::uint64_t CDWARF2Lines::UnitMaxAddress() const {
    return state_->current ? state_->current->max_addr : 0;
}

std::uint32_t CDWARF2Lines::CollectionCount() const {
    return state_->current ? static_cast<std::uint32_t>(state_->current->collections.size()) : 0;
}

// Looks the record up by key and not through current, so the answer does not depend on where
// either pass stands. The name is the full path once resolved, and the raw table name until then.
const char* CDWARF2Lines::UnitFileName(std::uint32_t key, std::uint32_t index) const {
    const auto found = state_->units.find(key);
    if (found == state_->units.end() || !found->second || index >= found->second->files.size())
        return nullptr;
    return found->second->files[index].name;
}

std::int64_t CDWARF2Lines::UnitFilePosition(std::uint32_t key, std::uint32_t number) const {
    const auto found = state_->units.find(key);
    if (found == state_->units.end() || !found->second)
        return -1;
    return CDWARF2UnitFiles::Position(found->second->version, found->second->files.size(), number);
}

// Noting a key again replaces its earlier version and count.
void CDWARF2UnitFiles::Note(std::uint32_t key, std::uint32_t version, std::size_t count) {
    units_[key] = {version, count};
}

std::int64_t CDWARF2UnitFiles::Position(std::uint32_t key, std::uint32_t number) const {
    const auto found = units_.find(key);
    return found == units_.end() ? -1 : Position(found->second.first, found->second.second, number);
}

// With three files, number 3 is position 2 in version 4 but -1 in version 5, where the valid
// numbers are 0 to 2.
std::int64_t CDWARF2UnitFiles::Position(std::uint32_t version, std::size_t count,
                                        std::uint32_t number) {
    const std::uint32_t first = version >= 5 ? 0 : 1;
    // Testing number < first beforehand keeps the unsigned subtraction from wrapping when number
    // is 0 and counting starts at 1.
    if (number < first || number - first >= count)
        return -1;
    return static_cast<std::int64_t>(number - first);
}

std::ostream& CDWARF2Lines::PrintUnitHeader(std::ostream& out, std::uint32_t offset, bool verbose,
                                            int indent) {
    const auto found = raw_.Units().find(offset);
    if (found == raw_.Units().end())
        return out;
    auto info = boost::make_shared<DWARF2Defs::disp_info_s>();
    // The unit length does not count its own four-byte field, so a stored length of 0x30 gives a
    // unit size of 0x34.
    info->unit_size =
        DWARF2Defs::DW_line_hdr_common(found->second).UnitLength(raw_.NeedsByteSwap()) + 4;
    info->swap = raw_.NeedsByteSwap();
    info->unit_offset = offset;
    info->family = family_;
    info->no_indent = no_indent_;
    info->address8 = address8_;
    return DWARF2Defs::DW_line_hdr_common(found->second)
        .Print(out, verbose, info, std::string(indent > 0 ? std::size_t(indent) : 0, ' '));
}

std::ostream& CDWARF2Lines::PrintSourceInfo(std::ostream& out, bool verbose) const {
    if (state_->current)
        state_->current->PrintSourceInfo(out, verbose);
    return out;
}

std::ostream& CDWARF2Lines::source_info_s::PrintSourceInfo(std::ostream& out, bool verbose) const {
    // Puts the stream back to decimal before each item, because the address line switches it to
    // hex and that setting would otherwise carry over to the counts after it.
    const auto indent = [&out]() -> std::ostream& { return out << std::dec; };
    indent() << "source_info" << '\n';
    indent() << "nopcodes=" << opcode_lengths.size() << '\n';
    indent() << "sf_idx=" << sf_idx << '\n';
    indent() << "ninclude_dirs=" << include_directories.size() << '\n';
    if (verbose)
        for (std::size_t i = 0; i < include_directories.size(); ++i)
            indent() << std::setw(3) << std::setfill(' ') << i << ": " << include_directories[i]
                     << '\n';
    indent() << "nsource_files=" << files.size() << '\n';
    if (verbose)
        for (std::size_t i = 0; i < files.size(); ++i)
            indent() << std::setw(3) << std::setfill(' ') << i + 1 << ": " << std::setw(3)
                     << files[i].directory << " " << (files[i].name ? files[i].name : "") << '\n';
    indent() << "min_addr=" << std::hex << std::setw(8) << std::setfill('0') << min_addr
             << " max_addr=" << std::setw(8) << max_addr << '\n';
    indent() << "lec_idx=" << lec_idx << '\n';
    if (verbose) {
        out << '\n';
        indent() << "nlecs=" << collections.size() << '\n';
        for (const lec_type& c : collections)
            c.Print(out, true);
    } else if (lec_idx >= 0 && static_cast<std::size_t>(lec_idx) < collections.size()) {
        // Without verbose only the current collection is printed, but still in its verbose form;
        // before any MoreLECs call lec_idx may be -1 and nothing is printed here.
        collections[static_cast<std::size_t>(lec_idx)].Print(out, true);
    }
    return out;
}

} // namespace symbols
