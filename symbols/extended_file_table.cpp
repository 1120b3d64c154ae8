/*
 * Merges the source files of a multiplexer's members into one list of names that are distinct
 * apart from letter case. SetupTable records every member's names and handles, then works out
 * which files have source, and last builds the sorted and abbreviated lists. Two numberings must
 * be kept apart: an external handle indexes info_->files, whereas a position from Lookup indexes
 * the sorted list. GetFileTableIndexOf turns such a position into an external handle.
 */
#include "symbols/extended_file_table.h"

#include <strings.h>

#include <algorithm>
#include <iomanip>
#include <iostream>

#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"

namespace symbols {

namespace {

// Positions and file indexes are the low 32 bits of a handle's index.
std::uint32_t UnionIndexOf(const handles::FileHandle& file) {
    return static_cast<std::uint32_t>(file.Index());
}

bool EqualNoCase(const char* a, const char* b) {
    return strcasecmp(a, b) == 0;
}

} // namespace

// Orders the keys of by_name, so names that differ only in letter case are one key: with "Main.c"
// stored, a search for "main.c" finds it.
bool CExtendedFileTable::NoCase::operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

// Lookup relies on this order: files of one base name are adjacent for its binary search, and
// equal full names are adjacent within that run.
bool CExtendedFileTable::SortedFileRecord::Less(const SortedFileRecord& a,
                                                const SortedFileRecord& b) {
    const int base = strcasecmp(a.BaseName(), b.BaseName());
    return base != 0 ? base < 0 : strcasecmp(a.full.c_str(), b.full.c_str()) < 0;
}

CExtendedFileTable::CExtendedFileTable(CObjFile* file, FileTableOfFile tables)
    : CFileTable(file), info_(std::make_shared<info_s>()), abbreviated_(*this), sorted_(*this) {
    info_->tables = std::move(tables);
}

// The shared info_ carries its merged flag along, so the two tables together merge the members at
// most once. The sorted list is copied but bound to the new table, which it calls for handles and
// source.
CExtendedFileTable::CExtendedFileTable(CObjFile* file, const CExtendedFileTable& other)
    : CFileTable(file), info_(other.info_), abbreviated_(*this, other.abbreviated_),
      sorted_(*this, other.sorted_) {}

const char* CExtendedFileTable::operator[](const H& file) {
    if (IsABadHandle(file))
        return "";
    // Read as signed, an index with the top bit set turns negative and fails the range check.
    const auto index = static_cast<std::int32_t>(UnionIndexOf(file));
    if (index < 0 || index >= Elements())
        return "";
    return info_->files[static_cast<std::size_t>(index)].name.c_str();
}

const char* CExtendedFileTable::RawFilename(const H& file) {
    if (IsABadHandle(file) || static_cast<std::int32_t>(UnionIndexOf(file)) < 0)
        return "";
    const FileRecord& record = info_->files[UnionIndexOf(file)];
    return record.raw ? record.raw->c_str() : record.name.c_str();
}

bool CExtendedFileTable::HasSource(const H& file) {
    if (IsABadHandle(file))
        return false;
    return info_->has_source[UnionIndexOf(file)];
}

// Answers an external handle, not a sorted position as Lookup does.
CExtendedFileTable::H CExtendedFileTable::Index(const char* name) {
    if (name == nullptr)
        return handles::NullFileHandle();
    const auto found = info_->by_name.find(name);
    return found == info_->by_name.end() ? handles::NullFileHandle() : found->second;
}

CExtendedFileTable::H CExtendedFileTable::Lookup(const char* name, H& first, H& last,
                                                 bool range_only) {
    return sorted_.Lookup(name, first, last, range_only);
}

CExtendedFileTable::H CExtendedFileTable::GetFileTableIndexOf(const H& position) {
    return sorted_.FileAt(position);
}

CExtendedFileTable::H CExtendedFileTable::Next(const H& position) {
    return SortedFileList::NextPosition(position);
}

CObjFile* CExtendedFileTable::SetupTable() {
    if (info_->merged)
        return nullptr;
    info_->merged = true;
    return MergeMembers();
}

CExtendedFileTable::H CExtendedFileTable::HandleAt(int index) {
    // The union's own handles are the external ones.
    return InternalHandleAt(index);
}

CExtendedFileTable::H CExtendedFileTable::ExternalFileHandle(const H& internal) {
    const auto found = info_->internal_to_external.find(internal);
    return found == info_->internal_to_external.end() ? handles::NullFileHandle() : found->second;
}

// Several internal handles can map to one external handle. If two members both list a.c, the range
// has two entries and the result is null.
CExtendedFileTable::H CExtendedFileTable::InternalFileHandle(const H& external) {
    const auto range = info_->external_to_internal.equal_range(external);
    if (range.first == range.second || std::next(range.first) != range.second)
        return handles::NullFileHandle();
    return range.first->second;
}

CFileTable* CExtendedFileTable::TableOfOwner(std::uint32_t owner) {
    return info_->tables ? info_->tables(ObjFile()->ObjFileMux().FileOfOwner(owner)) : nullptr;
}

// An aborted member does not stop the merge; the first one is remembered and the rest are still
// added. The source flags need the complete handle map, and the sorted list needs all names
// because it is built only once.
CObjFile* CExtendedFileTable::MergeMembers() {
    CObjFileMux& mux = ObjFile()->ObjFileMux();
    CObjFile* aborted = nullptr;
    for (CObjFile* member = mux.FirstFile(); member != mux.EndFile();
         member = mux.NextFile(member)) {
        CObjFile* result = AddMemberFile(mux, member);
        if (aborted == nullptr)
            aborted = result;
    }
    ComputeHasSource();
    sorted_.Build();
    abbreviated_.Build();
    return aborted;
}

CObjFile* CExtendedFileTable::AddMemberFile(CObjFileMux&, CObjFile* member) {
    if (member == ObjFile() || !info_->tables)
        return nullptr;
    CFileTable* table = info_->tables(member);
    if (table == nullptr)
        return nullptr;
    if (member->IsFailed())
        return member;
    for (TableRange<H> r = table->begin(); r != table->end(); r.current = table->iterate(r.next)) {
        const H& internal = r.current;
        const char* given = (*table)[internal];
        const std::string name = given ? given : "";
        auto entry = info_->by_name.find(name);
        // The first member to list a name decides its spelling and raw name; later ones only add
        // handle mappings. The new record is the last one, so with three files present the fourth
        // gets index 3.
        if (entry == info_->by_name.end()) {
            const char* raw = table->RawFilename(internal);
            info_->files.push_back(
                FileRecord{name, raw ? std::optional<std::string>(raw) : std::nullopt});
            entry = info_->by_name.emplace(name, HandleAt(Elements() - 1)).first;
        }
        const H external = entry->second;
        info_->internal_to_external.emplace(internal.Copy(), external);
        info_->external_to_internal.emplace(external, internal.Copy());
        AddExtensions(table->Extensions(), info_->extensions);
    }
    return nullptr;
}

// Starts every file at false and sets it once some member's copy has source. A file already true
// is skipped, which saves asking further member tables.
void CExtendedFileTable::ComputeHasSource() {
    for (std::uint32_t index = 0; index < info_->files.size(); ++index)
        info_->has_source.emplace(index, false);
    for (const auto& mapping : info_->internal_to_external) {
        bool& has = info_->has_source[UnionIndexOf(mapping.second)];
        if (has)
            continue;
        CFileTable* member = TableOfOwner(mapping.first.Owner());
        has = member != nullptr && member->HasSource(mapping.first);
    }
}

// A count of -1 marks a list not yet built; an empty table leaves 0 and still counts as built.
void CExtendedFileTable::SortedFileList::Build() {
    if (count_ != -1)
        return;
    count_ = table_.Elements();
    for (TableRange<H> r = table_.begin(); r != table_.end(); r.current = table_.iterate(r.next)) {
        SortedFileRecord record;
        record.full = table_[r.current];
        // Kept as an offset because the record is moved into the vector and again by the sort,
        // which can relocate the text and leave a pointer dangling.
        record.base =
            static_cast<std::size_t>(symbols::BaseName(record.full.c_str()) - record.full.c_str());
        record.file = r.current.Copy();
        records_.push_back(std::move(record));
    }
    std::stable_sort(records_.begin(), records_.end(), SortedFileRecord::Less);
    Dump();
}

// Finds one record of the base name by binary search, widens the hit to the whole run, then scans
// it for the full name. Ranges are half-open. With a/x.c, b/x.c and c/y.c at positions 0 to 2,
// b/x.c first gives the range 0 to 2, narrowed to 1 to 2 with 1 as the answer; d/x.c keeps 0 to 2
// and answers the no-match handle. A null name or unknown base name leaves both ends null.
CExtendedFileTable::H CExtendedFileTable::SortedFileList::Lookup(const char* name, H& first,
                                                                 H& last, bool range_only) {
    Build();
    first = handles::NullFileHandle();
    last = handles::NullFileHandle();
    if (name == nullptr)
        return handles::NullFileHandle();
    const char* base = symbols::BaseName(name);
    std::size_t lo = 0;
    std::size_t hi = records_.size();
    std::size_t hit = hi;
    while (lo < hi) {
        const std::size_t middle = lo + (hi - lo) / 2;
        const int order = strcasecmp(records_[middle].BaseName(), base);
        if (order == 0) {
            hit = middle;
            break;
        }
        if (order < 0)
            lo = middle + 1;
        else
            hi = middle;
    }
    if (hit == records_.size())
        return handles::NullFileHandle();
    lo = hit;
    while (lo > 0 && EqualNoCase(records_[lo - 1].BaseName(), base))
        --lo;
    hi = hit + 1;
    while (hi < records_.size() && EqualNoCase(records_[hi].BaseName(), base))
        ++hi;
    first = table_.HandleAt(static_cast<int>(lo));
    last = table_.HandleAt(static_cast<int>(hi));
    if (range_only)
        return handles::NoMatchFileHandle();
    bool seen = false;
    std::optional<std::size_t> preferred;
    for (std::size_t p = lo; p < hi; ++p) {
        if (!EqualNoCase(records_[p].full.c_str(), name)) {
            if (seen)
                break;
            continue;
        }
        if (!seen)
            first = table_.HandleAt(static_cast<int>(p));
        seen = true;
        last = table_.HandleAt(static_cast<int>(p + 1));
        // HasSource takes the external handle kept in the record, not the position p.
        if (!preferred && table_.HasSource(records_[p].file))
            preferred = p;
    }
    if (!seen)
        return handles::NoMatchFileHandle();
    return preferred ? table_.HandleAt(static_cast<int>(*preferred)) : first.Copy();
}

// The unsigned comparison also rejects negative indexes. The end of a range that reaches the last
// record gives null.
CExtendedFileTable::H CExtendedFileTable::SortedFileList::FileAt(const H& position) const {
    if (count_ == -1 || UnionIndexOf(position) >= static_cast<std::uint32_t>(count_) ||
        UnionIndexOf(position) >= records_.size())
        return handles::NullFileHandle();
    return records_[UnionIndexOf(position)].file.Copy();
}

// Does not check the end of the list; a position past it makes FileAt answer null.
CExtendedFileTable::H CExtendedFileTable::SortedFileList::NextPosition(const H& position) {
    if (position.Owner() == 0)
        return handles::NullFileHandle();
    return H(position.Owner(), position.Index() + 1);
}

void CExtendedFileTable::SortedFileList::Dump() {
    CObjFile* file = table_.ObjFile();
    if (file->OperatingMode() != 1 || !file->DisplayFileMap())
        return;
    // The object-file layer's debug output.
    std::ostream& out = std::clog;
    out << std::endl << "FileFile Table" << std::endl;
    for (std::size_t p = 0; p < records_.size(); ++p) {
        out << std::setw(4) << std::setfill(' ') << p << ":"
            << "h=" << records_[p].file << " sn=" << records_[p].BaseName()
            << " fn=" << records_[p].full << std::endl;
    }
}

} // namespace symbols
