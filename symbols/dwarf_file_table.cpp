/*
 * Puts file handles in front of the name store and adds what is learned from the line records.
 * Names are registered first through AddFile or AddFileAutoKey; Initialise then collects their
 * extensions and marks which files have line records. It does this work once, after the reader has
 * read its lines, and from then on Index gives out a different kind of handle.
 */
#include "symbols/dwarf_file_table.h"

#include <cctype>
#include <ostream>

#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"
#include "objfile/support/debug_output.h"

namespace symbols {

CDWARFFileTable::CDWARFFileTable(CObjFile* file, CDWARFLineRecords* reader)
    : CFileTable(file), reader_(reader), abbreviated_(std::make_unique<CDefaultFileTable>(file)) {}

CDWARFFileTable::~CDWARFFileTable() = default;

const char* CDWARFFileTable::operator[](const H& file) {
    // A negative index wraps to a large unsigned value, -1 to 4294967295, which the store treats
    // as out of range and answers with "".
    return store_.NameAt(static_cast<std::uint32_t>(file.Index()));
}

const char* CDWARFFileTable::RawFilename(const H& file) {
    return store_.RawNameAt(static_cast<std::uint32_t>(file.Index()));
}

bool CDWARFFileTable::HasSource(const H& file) {
    const auto index = static_cast<std::int64_t>(file.Index());
    if (index < 0 || index >= static_cast<std::int64_t>(store_.Count()))
        return false;
    // emplace returns the answer already stored, or stores false for an index not seen before;
    // Initialise can still overwrite that false.
    return has_source_.emplace(static_cast<std::uint32_t>(index), false).first->second;
}

CFileTable::H CDWARFFileTable::Index(const char* name) {
    const int index = store_.IndexOfName(name);
    if (index < 0)
        return handles::NullFileHandle();
    return set_up_ ? HandleAt(index) : InternalHandleAt(index);
}

int CDWARFFileTable::AddFile(const char* name, std::uint32_t key, void* data, const char* raw) {
    return store_.AddFile(name, key, data, raw);
}

int CDWARFFileTable::AddFileAutoKey(const char* name, void* data, const char* raw) {
    return AddFile(name, next_auto_key_++, data, raw);
}

const CDWARFFileStore::Record* CDWARFFileTable::FindFile(const char* name,
                                                         std::uint32_t key) const {
    const CDWARFFileStore::Record* found = store_.Find(name, key);
    // The store marks a miss by the address of its not-found record, so comparing pointers is
    // enough. A walk starts with the all-ones key and passes each record's key until null comes
    // back.
    return found == store_.NotFound() ? nullptr : found;
}

const char* CDWARFFileTable::NameOf(int index) const {
    return store_.NameAt(static_cast<std::uint32_t>(index));
}

void CDWARFFileTable::Initialise() {
    // Returning here leaves set_up_ false, so a call made too early can be repeated once names and
    // lines are there.
    if (store_.Count() == 0 || set_up_ || reader_ == nullptr || !reader_->LinesRead())
        return;
    const std::uint32_t count = store_.Count();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string path = CObjFileMux::ConvertPathSeparators(store_.NameAt(i), '/');
        const std::string leaf = BaseName(path.c_str());
        const std::size_t dot = leaf.rfind('.');
        if (dot == std::string::npos)
            continue;
        std::string extension = leaf.substr(dot + 1);
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values other than EOF. "Main.CPP" yields "cpp".
        for (char& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        AddExtensions(extension, extensions_);
    }
    for (std::uint32_t i = 0; i < count; ++i)
        has_source_.emplace(i, false);
    const std::uint64_t records = reader_->SourceLineRecordCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t record = reader_->FindSourceLineRecord(i, 1, 3, 0);
        // The record found may belong to another file, so its own file index must equal i: a
        // record of file 3 found for file 2 leaves file 2 false.
        if (record < records)
            has_source_[static_cast<std::uint32_t>(i)] =
                reader_->SourceLineRecordFile(record) == static_cast<std::int64_t>(i);
    }
    Dump();
    set_up_ = true;
}

void CDWARFFileTable::Dump() {
    CObjFile* file = ObjFile();
    if (file == nullptr || file->OperatingMode() != 1 || !file->DisplayFileMap())
        return;
    std::ostream& out = ObjFileDebug::DebugStream();
    store_.Print(out) << '\n';
    out.flush();
}

} // namespace symbols
