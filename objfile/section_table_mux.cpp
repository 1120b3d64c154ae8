#include "objfile/section_table_mux.h"

#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"

CSectionTableMux::CSectionTableMux(CObjFileMux& mux) : CSectionTable(&mux), mux_(mux) {}

CSectionTable* CSectionTableMux::table_of(const H& h) {
    return mux_.FileOfOwner(h.Owner())->SectionTable();
}

CSectionTable* CSectionTableMux::first_table() {
    return mux_.FirstFile()->SectionTable();
}

std::int32_t CSectionTableMux::Elements() {
    CObjFileMuxContext context(mux_, "Elements");
    std::int32_t count = 0;
    for (CObjFile* m = mux_.FirstFile(); m != mux_.EndFile(); m = mux_.NextFile(m))
        count += m->SectionTable()->Elements();
    return count;
}

CSectionTable::H CSectionTableMux::first_from(CObjFile* m) {
    for (; m != mux_.EndFile(); m = mux_.NextFile(m)) {
        CSectionTable* table = m->SectionTable();
        H h = table->FirstHandleForOwner(static_cast<std::uint32_t>(mux_.FileIndexOf(m)));
        if (!table->IsABadHandle(h))
            return h;
    }
    return handles::NullSectionHandle();
}

CSectionTable::H CSectionTableMux::first_symbol() {
    CObjFileMuxContext context(mux_, "first_symbol");
    return first_from(mux_.FirstFile());
}

// Iteration takes no context of its own: the member's table advances the handle, and only the
// step into the next member asks this table whether the handle has run out.
CSectionTable::H CSectionTableMux::iterate(H& h) {
    const std::uint32_t owner = h.Owner();
    CObjFile* file = mux_.FileOfOwner(owner);
    CSectionTable* own = file->SectionTable();
    const H result = own->iterate(h);
    // The default file's table, which the extended file shares, calls every owned handle good
    // and leaves it where it is; a walk that reached it would never end.
    const bool empty = file == mux_.EndFile() || own == mux_.EndFile()->SectionTable();
    if (!empty && !IsABadHandle(h))
        return result;
    if (empty) {
        h = handles::NullSectionHandle();
        return result;
    }
    for (CObjFile* m = mux_.NextFile(file); m != mux_.EndFile(); m = mux_.NextFile(m)) {
        CSectionTable* table = m->SectionTable();
        if (table == mux_.EndFile()->SectionTable())
            continue;
        h = table->FirstHandleForOwner(static_cast<std::uint32_t>(mux_.FileIndexOf(m)));
        if (!IsABadHandle(h))
            break;
    }
    return result;
}

bool CSectionTableMux::IsABadHandle(const H& h) {
    if (h == handles::NullSectionHandle())
        return true;
    CObjFileMuxContext context(mux_, "IsABadHandle");
    // The default file's table calls every owned handle good, having no sections to check it
    // against; a handle that no member claims (one of a file since unloaded) names no section.
    CObjFile* owner = mux_.FileOfOwner(h.Owner());
    return owner == mux_.EndFile() || owner->SectionTable()->IsABadHandle(h);
}

bool CSectionTableMux::IsASpecialSectionHandle(const H& h) {
    CObjFileMuxContext context(mux_, "IsASpecialSectionHandle");
    return h.Owner() == handles::special_owner ? first_table()->IsASpecialSectionHandle(h)
                                               : table_of(h)->IsASpecialSectionHandle(h);
}

// Per-handle questions run in a context of the question's name and go to the handle's owner.
#define XQ_ROUTE(name, ...)                                                                        \
    CObjFileMuxContext context(mux_, #name);                                                       \
    return table_of(h)->name(__VA_ARGS__)

bool CSectionTableMux::IsALoadableSection(const H& h) {
    XQ_ROUTE(IsALoadableSection, h);
}
const char* CSectionTableMux::Name(const H& h) {
    XQ_ROUTE(Name, h);
}
std::uint8_t CSectionTableMux::Type(const H& h) {
    XQ_ROUTE(Type, h);
}
std::uint8_t CSectionTableMux::Attributes(const H& h) {
    XQ_ROUTE(Attributes, h);
}
std::int32_t CSectionTableMux::AddressSpace(const H& h) {
    XQ_ROUTE(AddressSpace, h);
}
std::int64_t CSectionTableMux::Size(const H& h) {
    XQ_ROUTE(Size, h);
}
std::uint64_t CSectionTableMux::MemorySize(const H& h) {
    XQ_ROUTE(MemorySize, h);
}
std::uint64_t CSectionTableMux::Alignment(const H& h) {
    XQ_ROUTE(Alignment, h);
}
std::int32_t CSectionTableMux::WordSize(const H& h) {
    XQ_ROUTE(WordSize, h);
}
std::uint64_t CSectionTableMux::DataOffset(const H& h) {
    XQ_ROUTE(DataOffset, h);
}
std::int64_t CSectionTableMux::GetContents(const H& h, std::uint32_t offset, void* destination,
                                           std::uint64_t length) {
    XQ_ROUTE(GetContents, h, offset, destination, length);
}
const std::uint8_t* CSectionTableMux::GetContentsPtr(const H& h) {
    XQ_ROUTE(GetContentsPtr, h);
}
bool CSectionTableMux::HasRelocations(const H& h) {
    XQ_ROUTE(HasRelocations, h);
}
std::ostream& CSectionTableMux::Print(std::ostream& out, const H& h, std::uint64_t detail,
                                      std::uint64_t extra) {
    XQ_ROUTE(Print, out, h, detail, extra);
}

#undef XQ_ROUTE

const char* CSectionTableMux::FileName() {
    CObjFileMuxContext context(mux_, "FileName");
    return first_table()->FileName();
}

bool CSectionTableMux::HasRelocations() {
    CObjFileMuxContext context(mux_, "HasRelocations");
    return first_table()->HasRelocations();
}

bool CSectionTableMux::HasSegments() {
    CObjFileMuxContext context(mux_, "HasSegments");
    return first_table()->HasSegments();
}

// A member's addresses are its own; the multiplexer places them at the member's offset.
std::uint64_t CSectionTableMux::AddrImpl(const H& h) {
    CObjFileMuxContext context(mux_, "AddrImpl");
    CObjFile* file = mux_.FileOfOwner(h.Owner());
    return mux_.ExtendAddress(file->SectionTable()->AddrImpl(h) + mux_.BaseAddressOf(file));
}

std::uint64_t CSectionTableMux::LoadAddrImpl(const H& h) {
    CObjFileMuxContext context(mux_, "LoadAddrImpl");
    CObjFile* file = mux_.FileOfOwner(h.Owner());
    return mux_.ExtendAddress(file->SectionTable()->LoadAddrImpl(h) + mux_.BaseAddressOf(file));
}

// The members' address ranges lie apart, so the union has no lowest section or end of its own.
std::uint64_t CSectionTableMux::LowestAddress() {
    return ~std::uint64_t(0);
}

std::uint64_t CSectionTableMux::EndAddress() {
    return 0;
}

CSectionTable::H CSectionTableMux::Handle(const std::string& name) {
    CObjFileMuxContext context(mux_, "Handle");
    for (CObjFile* m = mux_.FirstFile(); m != mux_.EndFile(); m = mux_.NextFile(m)) {
        CSectionTable* table = m->SectionTable();
        H h = table->HandleForOwner(static_cast<std::uint32_t>(mux_.FileIndexOf(m)), name);
        if (!table->IsABadHandle(h))
            return h;
    }
    return handles::NullSectionHandle();
}
