#include "symbols/file_table_mux.h"

#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"

namespace symbols {

CFileTableMux::CFileTableMux(CObjFileMux& mux, FileTableOfFile tables)
    : CFileTable(&mux), mux_(mux), tables_(std::move(tables)), none_(&mux) {}

CFileTable& CFileTableMux::OfOwner(const H& file) {
    CFileTable* table = tables_ ? tables_(mux_.FileOfOwner(file.Owner())) : nullptr;
    return table ? *table : none_;
}

CFileTable& CFileTableMux::Extended() {
    CFileTable* table = tables_ ? tables_(mux_.FileOfOwner(mux_.ExtendedFileOwner())) : nullptr;
    return table ? *table : none_;
}

std::int32_t CFileTableMux::Elements() {
    CObjFileMuxContext context(mux_, "Elements");
    return Extended().Elements();
}

CFileTableMux::H CFileTableMux::first_symbol() {
    CObjFileMuxContext context(mux_, "first_symbol");
    return Extended().first_symbol();
}

CFileTableMux::H CFileTableMux::iterate(H& file) {
    CObjFileMuxContext context(mux_, "iterate");
    return Extended().iterate(file);
}

bool CFileTableMux::IsABadHandle(const H& file) {
    CObjFileMuxContext context(mux_, "IsABadHandle");
    if (file == handles::NullFileHandle())
        return true;
    return OfOwner(file).IsABadHandle(file);
}

const char* CFileTableMux::ObjfileName(const H& file) {
    CObjFileMuxContext context(mux_, "ObjfileName");
    const H internal = OfOwner(file).InternalFileHandle(file);
    return mux_.FileOfOwner(internal.Owner())->SimpleName();
}

const char* CFileTableMux::operator[](const H& file) {
    CObjFileMuxContext context(mux_, "operator[]");
    return OfOwner(file)[file];
}

const char* CFileTableMux::RawFilename(const H& file) {
    CObjFileMuxContext context(mux_, "RawFilename");
    return OfOwner(file).RawFilename(file);
}

bool CFileTableMux::HasSource(const H& file) {
    CObjFileMuxContext context(mux_, "HasSource");
    return OfOwner(file).HasSource(file);
}

CFileTableMux::H CFileTableMux::Index(const char* name) {
    CObjFileMuxContext context(mux_, "Index");
    return Extended().Index(name);
}

std::string CFileTableMux::Extensions() {
    CObjFileMuxContext context(mux_, "Extensions");
    return Extended().Extensions();
}

CFileTableMux::H CFileTableMux::Lookup(const char* name, H& first, H& last, bool range_only) {
    CObjFileMuxContext context(mux_, "Lookup");
    return Extended().Lookup(name, first, last, range_only);
}

CFileTableMux::H CFileTableMux::GetFileTableIndexOf(const H& position) {
    CObjFileMuxContext context(mux_, "GetFileTableIndexOf");
    return OfOwner(position).GetFileTableIndexOf(position);
}

CFileTableMux::H CFileTableMux::Next(const H& position) {
    CObjFileMuxContext context(mux_, "Next");
    return OfOwner(position).Next(position);
}

CFileTable* CFileTableMux::AbbreviatedTable() {
    CObjFileMuxContext context(mux_, "AbbreviatedTable");
    return Extended().AbbreviatedTable();
}

CFileTableMux::H CFileTableMux::ExternalFileHandle(const H& internal) {
    CObjFileMuxContext context(mux_, "ExternalFileHandle");
    return Extended().ExternalFileHandle(internal);
}

CFileTableMux::H CFileTableMux::InternalFileHandle(const H& external) {
    CObjFileMuxContext context(mux_, "InternalFileHandle");
    return OfOwner(external).InternalFileHandle(external);
}

} // namespace symbols
