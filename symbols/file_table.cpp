#include "symbols/file_table.h"

#include <cstring>

#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/split_string.h"

namespace symbols {

namespace {

// Only the low 32 bits of an index take part in position tests, as a signed value.
std::int32_t PositionOf(const handles::FileHandle& file) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(file.Index()));
}

} // namespace

CFileTable::H CFileTable::first_symbol() {
    return Elements() < 1 ? handles::NullFileHandle() : HandleAt(0);
}

CFileTable::H CFileTable::iterate(H& file) {
    const H previous = file;
    if (file == handles::NullFileHandle())
        return previous;
    const std::int32_t next = PositionOf(file) + 1;
    file = next < Elements() ? HandleAt(next) : handles::NullFileHandle();
    return previous;
}

bool CFileTable::IsABadHandle(const H& file) {
    return file == handles::NullFileHandle() || PositionOf(file) >= Elements();
}

bool CFileTable::HasSource(const H& file) {
    if (IsABadHandle(file))
        return false;
    CHiSymbolTable* table = HighLevelTable();
    if (table == nullptr)
        return false;
    const handles::HiSourceHandle source = table->SourceInfo(file, 0, 3, false);
    if (table->IsABadHandle(source))
        return false;
    return table->FileIndex(source) == file;
}

CFileTable::H CFileTable::HandleAt(int index) {
    // Once the multiplexer's union table has merged this file, its handle is the one the
    // multiplexer's operations route back to this file. The union table is asked directly, as
    // the multiplexer's own table would ask it, without opening an operation of the
    // multiplexer: this runs while the multiplexer sets its tables up, too.
    const H internal = InternalHandleAt(index);
    CObjFileMux& mux = ObjFile()->ObjFileMux();
    CObjFile* extended = mux.FileOfOwner(mux.ExtendedFileOwner());
    if (extended == mux.EndFile() || extended == nullptr ||
        extended->AsExtendedObjFile() == nullptr)
        return internal;
    CFileTable* files = extended->FileTable();
    if (files == nullptr || files == this)
        return internal;
    const H external = files->ExternalFileHandle(internal);
    return external == handles::NullFileHandle() ? internal : external;
}

CFileTable::H CFileTable::InternalHandleAt(int index) {
    const int owner = ObjFile()->ObjFileMux().FileIndexOf(ObjFile());
    if (owner == 0)
        return handles::NullFileHandle();
    return H(static_cast<std::uint32_t>(owner),
             static_cast<std::uint64_t>(static_cast<std::int64_t>(index)));
}

const char* BaseName(const char* path) {
    const char* leaf = path;
    if (const char* backslash = std::strrchr(leaf, '\\'))
        leaf = backslash + 1;
    if (const char* slash = std::strrchr(leaf, '/'))
        leaf = slash + 1;
    return leaf;
}

void AddExtensions(const std::string& list, std::string& extensions) {
    if (list.empty())
        return;
    for (const std::string& piece : SplitString(list, "|")) {
        if (extensions.find(piece) != std::string::npos)
            continue;
        if (!extensions.empty())
            extensions += '|';
        extensions += piece;
    }
}

} // namespace symbols
