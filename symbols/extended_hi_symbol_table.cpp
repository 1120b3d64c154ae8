/*
 * Answers for the types made at run time out of the type store, and reaches the member files'
 * tables through the multiplexer for everything that belongs to them. The store reads its default
 * sizes from basic_sizes_ through a pointer, so the sizes in force when a fixed-point type is made
 * are the ones it gets. Without a multiplexer the lookups answer null.
 */
#include "symbols/extended_hi_symbol_table.h"

#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"

namespace symbols {

namespace {

// The types of the extended file carry its owner id; one is valid when the table of the member
// it names takes it.
class CExtendedTableHandle : public CHiExtendedTypeTable::CTableHandle {
public:
    explicit CExtendedTableHandle(CExtendedHiSymbolTable& table) : table_(table) {}
    std::uint32_t OwnerID() override { return table_.FileID(); }
    bool IsValid(const handles::HiTypeHandle& type) override {
        CHiSymbolTable* owner = table_.TableOfOwner(type.Owner());
        return owner != nullptr && !owner->IsABadHandle(type);
    }

private:
    CExtendedHiSymbolTable& table_;
};

} // namespace

// The count must match the list: fewer entries would still compile and leave null pointers for
// AllNames to hand out.
const char* const CExtendedHiSymbolTable::kKeywords[kKeywordCount] = {
    "void",  "char",   "short",    "signed",  "unsigned", "int",    "long",  "bool", "_Bool",
    "float", "double", "_Complex", "complex", "_Fract",   "_Accum", "false", "true"};

CExtendedHiSymbolTable::CExtendedHiSymbolTable(CObjFile* file, std::uint32_t file_id,
                                               HiTablesOfMux tables)
    : CDefaultHiSymbolTable(file,
                            [this](std::int32_t next_id) {
                                // The store gets only references into this object. file_id_ is set
                                // after the base class is constructed, which works because the
                                // owner id is read through the table at each call, not copied
                                // here.
                                return std::make_shared<CHiExtendedTypeTable>(
                                    std::make_unique<CExtendedTableHandle>(*this), &basic_sizes_,
                                    next_id);
                            }),
      file_id_(file_id), tables_(std::move(tables)) {}

CExtendedHiSymbolTable::CExtendedHiSymbolTable(CObjFile* file, std::uint32_t file_id,
                                               HiTablesOfMux tables, const CHiSymbolTable& earlier)
    : CExtendedHiSymbolTable(file, file_id, std::move(tables)) {
    basic_sizes_ = earlier.BasicSizes();
}

CObjFileMux* CExtendedHiSymbolTable::Mux() {
    CObjFile* file = ObjFile();
    return file == nullptr ? nullptr : file->OwningMux();
}

CHiSymbolTable* CExtendedHiSymbolTable::TableOfOwner(std::uint32_t owner) {
    CObjFileMux* mux = Mux();
    return mux == nullptr ? nullptr : tables_.Served(mux->FileOfOwner(owner));
}

std::vector<const char*> CExtendedHiSymbolTable::AllNames() {
    return std::vector<const char*>(kKeywords, kKeywords + kKeywordCount);
}

// A fixed-point handle carries bt_extended in its kind field, so its real kind has to come from
// the store's descriptor.
CHiSymbolTableTypes::BasicType CExtendedHiSymbolTable::Type(const TypeH& type) {
    if (Store().IsBad(type))
        return bt_invalid;
    if (IsExtendedBasic(type))
        return Store().TypeKindOf(type);
    return static_cast<BasicType>(KindField(type));
}

// Two fixed-point types of one kind can differ in size, so theirs is kept per type; other types
// take the size of their kind.
int CExtendedHiSymbolTable::Size(const TypeH& type) {
    return IsExtendedBasic(type) ? Store().ByteSizeOf(type) : Size(KindField(type));
}

int CExtendedHiSymbolTable::AddressSpacePtrRef(const TypeH& type) {
    return Store().AddressSpaceOf(type);
}

CHiSymbolTable::TypeH CExtendedHiSymbolTable::MakePtrHandleFrom(const TypeH& type,
                                                                int address_space) {
    return Store().MakePointer(type, address_space);
}

CHiSymbolTable::TypeH CExtendedHiSymbolTable::MakeRefHandleFrom(const TypeH& type,
                                                                int address_space) {
    return Store().MakeReference(type, address_space);
}

// The multiplexer's table is asked with the member's own handle, so an external one is translated
// first. When several members have the file, that translation gives the null handle, which is then
// passed on.
CHiSymbolTable::ScopeH CExtendedHiSymbolTable::FileScope(const FileH& file) {
    CObjFileMux* mux = Mux();
    if (mux == nullptr)
        return handles::NullHiScopeHandle();
    CFileTable* files = tables_.Files(mux->FileOfOwner(file.Owner()));
    CHiSymbolTable* whole = tables_.Own(mux);
    if (files == nullptr || whole == nullptr)
        return handles::NullHiScopeHandle();
    return whole->FileScope(files->InternalFileHandle(file));
}

void CExtendedHiSymbolTable::MergeBasicTypeSizes() {
    if (sizes_merged_)
        return;
    // Set before the multiplexer is looked up, so the first call uses up the merge even without
    // one; the members have to be registered by then.
    sizes_merged_ = true;
    CObjFileMux* mux = Mux();
    if (mux == nullptr)
        return;
    for (CObjFile* m = mux->FirstFile(); m != mux->EndFile(); m = mux->NextFile(m)) {
        if (m == ObjFile())
            continue;
        CHiSymbolTable* table = tables_.Served(m);
        if (table == nullptr)
            continue;
        for (int kind = 0; kind < kBasicTypeCount; ++kind)
            SetSize(kind, table->Size(kind), table->BitSize(kind), table->BitScale(kind));
    }
}

} // namespace symbols
