#include "symbols/default_hi_symbol_table.h"

#include "objfile/obj_file.h"
#include "symbols/elf_location.h"

namespace symbols {

namespace {

// Types of the default table belong to no file.
class CDefaultTableHandle : public CHiExtendedTypeTable::CTableHandle {
public:
    std::uint32_t OwnerID() override { return CDefaultHiSymbolTable::kTypeOwner; }
    bool IsValid(const handles::HiTypeHandle&) override { return false; }
};

std::shared_ptr<CHiExtendedTypeTable> NewDefaultStore(std::int32_t next_id) {
    return std::make_shared<CHiExtendedTypeTable>(std::make_unique<CDefaultTableHandle>(), nullptr,
                                                  next_id);
}

bool IsFixedSizeKind(int kind) {
    return kind >= 0 && kind < CHiSymbolTable::kBasicTypeCount &&
           kind != CHiSymbolTableTypes::bt_invalid;
}

} // namespace

CDefaultHiSymbolTable::CDefaultHiSymbolTable(CObjFile* file)
    : CDefaultHiSymbolTable(file, NewDefaultStore) {}

CDefaultHiSymbolTable::CDefaultHiSymbolTable(CObjFile* file, StoreMaker make_store)
    : CHiSymbolTable(file), address_kind_(file == nullptr ? 0 : file->address_kind()),
      make_store_(std::move(make_store)), store_(make_store_(0)) {}

int CDefaultHiSymbolTable::KindField(const TypeH& type) {
    return static_cast<int>((static_cast<std::uint32_t>(type.Index()) >> 1) & 0x7f);
}

bool CDefaultHiSymbolTable::IsExtendedBasic(const TypeH& type) {
    return KindField(type) == bt_extended && is_extended_ptr_handle(type);
}

CHiSymbolTableTypes::BasicType CDefaultHiSymbolTable::Type(const TypeH& type) {
    return IsABadHandle(type) ? bt_invalid : store_->TypeKindOf(type);
}

int CDefaultHiSymbolTable::Size(const TypeH& type) {
    if (IsExtendedBasic(type))
        return store_->ByteSizeOf(type);
    return Size(static_cast<int>(Type(type)));
}

int CDefaultHiSymbolTable::Size(int kind) {
    return IsFixedSizeKind(kind) ? symbols::BaseTypeByteSize(kind, address_kind_)
                                 : CHiSymbolTableTypes::no_size;
}

int CDefaultHiSymbolTable::BitSize(int kind) {
    return IsFixedSizeKind(kind) ? symbols::FixedPointBitSize(kind) : CHiSymbolTableTypes::no_size;
}

int CDefaultHiSymbolTable::BitScale(int kind) {
    return IsFixedSizeKind(kind) ? symbols::FixedPointFractionBits(kind)
                                 : CHiSymbolTableTypes::no_size;
}

bool CDefaultHiSymbolTable::IsDSPType(const TypeH& type) {
    return !IsABadHandle(type) && is_extended_ptr_handle(type) && is_ext_handle_dsp_type(type);
}

int CDefaultHiSymbolTable::BitSize(const TypeH& type) {
    return IsExtendedBasic(type) ? bit_size_from_ext_handle(type) : BitSize(KindField(type));
}

int CDefaultHiSymbolTable::BitScale(const TypeH& type) {
    return IsExtendedBasic(type) ? scale_from_ext_handle(type) : BitScale(KindField(type));
}

CHiSymbolTable::TypeH CDefaultHiSymbolTable::ReferencedHandle(const TypeH& type) {
    return is_extended_ptr_handle(type) ? ext_derived_from(type, true)
                                        : handles::NullHiTypeHandle();
}

CHiSymbolTable::TypeH CDefaultHiSymbolTable::PointedToHandle(const TypeH& type) {
    return is_extended_ptr_handle(type) ? ext_derived_from(type, false)
                                        : handles::NullHiTypeHandle();
}

int CDefaultHiSymbolTable::AddressSpacePtrRef(const TypeH& type) {
    return is_extended_ptr_handle(type) ? address_space_ptrref(type) : 0;
}

CHiSymbolTable::TypeH CDefaultHiSymbolTable::MakeBasicTypeHandle(int kind, int byte_size,
                                                                 int bit_size, int scale) {
    return store_->MakeBasicTypeHandle(kind, byte_size, bit_size, scale);
}

CHiSymbolTable::TypeH CDefaultHiSymbolTable::MakePtrHandleFrom(const TypeH& type,
                                                               int address_space) {
    return IsABadHandle(type) ? type : store_->MakePointer(type, address_space);
}

CHiSymbolTable::TypeH CDefaultHiSymbolTable::MakeRefHandleFrom(const TypeH& type,
                                                               int address_space) {
    return IsABadHandle(type) ? type : store_->MakeReference(type, address_space);
}

// The new store goes on counting ids where the old one stopped: a handle kept from before reads
// as no type and never names one made after.
void CDefaultHiSymbolTable::DiscardExtendedTypes() {
    store_ = make_store_(store_->NextId());
}

CHiSymbolTableTypes::ScopeKind CDefaultHiSymbolTable::Kind(const ScopeH& scope) {
    return scope == handles::GlobalScopeHandle() ? sc_global : sc_unknown;
}

ObjFileExprPtr CDefaultHiSymbolTable::ConstantSizeExpression(std::int32_t value) {
    return std::make_shared<CELFLocation>(CObjFileExpr::ok_literal32s, value);
}

ObjFileExprPtr CDefaultHiSymbolTable::SizeExpressionImpl(const TypeH& type, std::uint64_t) {
    const int size = Size(static_cast<int>(Type(type)));
    if (size < 1)
        return {};
    return ConstantSizeExpression(size);
}

bool CDefaultHiSymbolTable::is_extended_ptr_handle(const TypeH& type) {
    return CHiExtendedTypeTable::IsExtended(type);
}
int CDefaultHiSymbolTable::address_space_ptrref(const TypeH& type) {
    return store_->AddressSpaceOf(type);
}
CHiSymbolTableTypes::BasicType
CDefaultHiSymbolTable::type_flags_from_ext_handle(const TypeH& type) {
    return store_->TypeKindOf(type);
}
int CDefaultHiSymbolTable::byte_size_from_ext_handle(const TypeH& type) {
    return store_->ByteSizeOf(type);
}
int CDefaultHiSymbolTable::bit_size_from_ext_handle(const TypeH& type) {
    return store_->BitSizeOf(type);
}
int CDefaultHiSymbolTable::scale_from_ext_handle(const TypeH& type) {
    return store_->ScaleOf(type);
}
bool CDefaultHiSymbolTable::is_ext_handle_dsp_type(const TypeH& type) {
    return store_->HasDescriptor(type);
}
CHiSymbolTable::TypeH CDefaultHiSymbolTable::ext_derived_from(const TypeH& type, bool reference) {
    return store_->DerivedFrom(type, reference);
}

} // namespace symbols
