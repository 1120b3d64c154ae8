/*
 * Makes type handles whose index encodes the type, and decodes them again. Plain basic kinds get a
 * fixed id, the negated kind, while fixed-point types, pointers and references draw falling ids
 * from one counter that starts at -21. What the index cannot hold, such as targets, address spaces
 * and sizes, sits in maps keyed by the handle. TypeKindOf checks a handle against both the counter
 * and those maps, so a new kind of type has to be entered in them as it is made.
 */
#include "symbols/extended_type_table.h"

#include <tuple>

namespace symbols {

namespace {

using Flags = CHiSymbolTableTypes::BasicType;

// Decoding looks at the low 32 bits alone, so it gives the same result for basic types, stored
// sign-extended, and for pointers and references, stored with a zero upper half.
std::int32_t IndexWord(const handles::HiTypeHandle& type) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(type.Index()));
}

std::uint64_t SignExtended(std::int32_t word) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(word));
}

std::int32_t DefaultOf(const BasicTypeSizes* sizes, int kind, std::int32_t BasicTypeSize::*field,
                       std::int32_t fallback) {
    if (sizes == nullptr)
        return fallback;
    // The table has one row per basic kind; any other kind has no size rather than a row.
    if (kind < 0 || kind >= CHiSymbolTable::kBasicTypeCount ||
        kind >= static_cast<int>(sizes->size()) || kind == Flags::bt_invalid)
        return CHiSymbolTableTypes::no_size;
    return (*sizes)[kind].*field;
}

} // namespace

// Defaults are filled in before the descriptor serves as a map key. If the table's byte size for a
// kind is 2, asking with -1 or with 2 gives equal descriptors and so the same type, other sizes
// being equal.
ExtendedBasicDescriptor::ExtendedBasicDescriptor(int kind, int byte_size, int bit_size, int scale,
                                                 const BasicTypeSizes* sizes)
    : kind(kind), byte_size(byte_size), bit_size(bit_size), scale(scale) {
    if (byte_size < 0)
        this->byte_size = DefaultOf(sizes, kind, &BasicTypeSize::byte_size,
                                    BaseTypeByteSize(kind, TargetAddress::kind_32));
    if (bit_size < 0)
        this->bit_size = DefaultOf(sizes, kind, &BasicTypeSize::bit_size, FixedPointBitSize(kind));
    if (scale < 0)
        this->scale = DefaultOf(sizes, kind, &BasicTypeSize::scale, FixedPointFractionBits(kind));
}

bool operator<(const ExtendedBasicDescriptor& a, const ExtendedBasicDescriptor& b) {
    return std::tie(a.kind, a.byte_size, a.bit_size, a.scale) <
           std::tie(b.kind, b.byte_size, b.bit_size, b.scale);
}

CHiExtendedTypeTable::CHiExtendedTypeTable(std::unique_ptr<CTableHandle> owner,
                                           const BasicTypeSizes* sizes)
    : table_handle_(std::move(owner)), basic_sizes_(sizes) {}

CHiExtendedTypeTable::CHiExtendedTypeTable(std::unique_ptr<CTableHandle> owner,
                                           const BasicTypeSizes* sizes, std::int32_t next_id)
    : table_handle_(std::move(owner)), basic_sizes_(sizes), next_id_(next_id) {}

CHiExtendedTypeTable::TypeH CHiExtendedTypeTable::MakeTypeHandle(std::uint64_t index) {
    const std::uint32_t owner = table_handle_->OwnerID();
    if (owner == 0)
        return TypeH();
    return TypeH(owner, index);
}

// A counter of 0 means that no id has been taken: the first call gives -21 and leaves -22. After
// the last id, -8388608, the counter rests at -8388609 and each later call fails without changing
// it.
bool CHiExtendedTypeTable::TakeId(std::int32_t& id) {
    const std::int32_t next = next_id_ == 0 ? kFirstId : next_id_;
    // The counter stands one below the lowest id once every id has been handed out.
    if (next < kLowestId)
        return false;
    id = next;
    next_id_ = next - 1;
    return true;
}

CHiExtendedTypeTable::TypeH CHiExtendedTypeTable::MakeBasicTypeHandle(int kind, int byte_size,
                                                                      int bit_size, int scale) {
    // As unsigned, a negative kind becomes a huge number and is refused by the upper limit.
    const auto k = static_cast<std::uint32_t>(kind);
    if ((k >= 20 && k <= 30) || k > 44)
        return handles::NullHiTypeHandle();
    // These kinds need no counter id and ignore the sizes passed in. Kind 5 gives -5 * 256 + 10 =
    // -1270, which decodes to id -5, kind 5 and a clear bit 0.
    if (k <= 19 || k >= 43)
        return MakeTypeHandle(SignExtended(-kind * 256 + 2 * kind));
    const ExtendedBasicDescriptor descriptor(kind, byte_size, bit_size, scale, basic_sizes_);
    // Searched before an id is taken, so repeating a request returns the earlier handle and uses
    // up nothing.
    const auto found = extended_basics_.find(descriptor);
    if (found != extended_basics_.end())
        return found->second;
    std::int32_t id = 0;
    if (!TakeId(id))
        return handles::NullHiTypeHandle();
    const TypeH type = MakeTypeHandle(SignExtended(static_cast<std::int32_t>(
        static_cast<std::uint32_t>(id) * 256u + 2u * Flags::bt_extended)));
    // One map finds the handle for given sizes, the other the sizes for a handle. Without the
    // second entry TypeKindOf would call the new type invalid.
    extended_basics_.emplace(descriptor, type);
    descriptor_of_.emplace(type, descriptor);
    return type;
}

CHiExtendedTypeTable::TypeH CHiExtendedTypeTable::MakeDerived(const TypeH& target,
                                                              int address_space, int kind) {
    std::int32_t id = 0;
    if (!TakeId(id))
        return handles::NullHiTypeHandle();
    auto& spaces = kind == Flags::bt_ptr ? pointer_types_ : reference_types_;
    std::map<TypeH, TypeH>& inner = spaces[address_space];
    // The kind and the low bit stay below 256, so they never spill into the id. Id -21 contributes
    // -5376, or 0xFFFFEB00.
    const std::uint32_t word =
        static_cast<std::uint32_t>(id) * 256u + 2u * static_cast<std::uint32_t>(kind) + 1u;
    const TypeH type = MakeTypeHandle(word);
    inner[type] = target;
    derived_space_[type] = address_space;
    return type;
}

CHiExtendedTypeTable::TypeH CHiExtendedTypeTable::MakePointer(const TypeH& target,
                                                              int address_space) {
    return MakeDerived(target, address_space, Flags::bt_ptr);
}

CHiExtendedTypeTable::TypeH CHiExtendedTypeTable::MakeReference(const TypeH& target,
                                                                int address_space) {
    return MakeDerived(target, address_space, Flags::bt_ref);
}

// Gives the type that a pointer or reference was made to. The address space is found first because
// the maps are grouped by it. An unknown type falls to space 0, is not found there and gives null,
// as does a pointer asked for as a reference.
CHiExtendedTypeTable::TypeH CHiExtendedTypeTable::DerivedFrom(const TypeH& type, bool reference) {
    const int space = AddressSpaceOf(type);
    auto& spaces = reference ? reference_types_ : pointer_types_;
    const auto inner = spaces.find(space);
    if (inner == spaces.end())
        return handles::NullHiTypeHandle();
    const auto target = inner->second.find(type);
    return target == inner->second.end() ? handles::NullHiTypeHandle() : target->second;
}

// An answer of 0 means either address space 0 or a type that is no pointer or reference of this
// store.
int CHiExtendedTypeTable::AddressSpaceOf(const TypeH& type) {
    const auto found = derived_space_.find(type);
    return found == derived_space_.end() ? 0 : found->second;
}

CHiSymbolTableTypes::BasicType CHiExtendedTypeTable::TypeKindOf(const TypeH& type) {
    if (type.Owner() != table_handle_->OwnerID())
        return Flags::bt_invalid;
    const std::int32_t word = IndexWord(type);
    const std::int32_t id = word >> 8;
    const std::int32_t kind = (word >> 1) & 0x7f;
    const bool derived = (word & 1) != 0;
    if (id >= -19 && id <= 0)
        return kind == -id && !derived ? static_cast<Flags>(kind) : Flags::bt_invalid;
    // The counter stands one below the last id taken, so this covers the ids handed out so far. In
    // a store that goes on from an earlier one, the earlier ids pass this test too, and only the
    // map lookups below turn them away.
    if (next_id_ < id && id <= kFirstId) {
        if (kind == Flags::bt_extended) {
            const ExtendedBasicDescriptor* descriptor = DescriptorOf(type);
            return descriptor == nullptr ? Flags::bt_invalid : static_cast<Flags>(descriptor->kind);
        }
        if (kind == Flags::bt_ref || kind == Flags::bt_ptr)
            return derived_space_.count(type) != 0 ? static_cast<Flags>(kind) : Flags::bt_invalid;
    }
    // The fixed ids of kinds 43 and 44 lie within the counter's range, so they are tested after
    // the counter's own types.
    if (id == -43 || id == -44)
        return static_cast<Flags>(kind);
    return Flags::bt_invalid;
}

bool CHiExtendedTypeTable::IsBad(const TypeH& type) {
    return type == handles::NullHiTypeHandle() || TypeKindOf(type) == Flags::bt_invalid;
}

const ExtendedBasicDescriptor* CHiExtendedTypeTable::DescriptorOf(const TypeH& type) {
    const auto found = descriptor_of_.find(type);
    return found == descriptor_of_.end() ? nullptr : &found->second;
}

int CHiExtendedTypeTable::ByteSizeOf(const TypeH& type) {
    const ExtendedBasicDescriptor* d = DescriptorOf(type);
    return d == nullptr ? -1 : d->byte_size;
}

int CHiExtendedTypeTable::BitSizeOf(const TypeH& type) {
    const ExtendedBasicDescriptor* d = DescriptorOf(type);
    return d == nullptr ? -1 : d->bit_size;
}

int CHiExtendedTypeTable::ScaleOf(const TypeH& type) {
    const ExtendedBasicDescriptor* d = DescriptorOf(type);
    return d == nullptr ? -1 : d->scale;
}

bool CHiExtendedTypeTable::HasDescriptor(const TypeH& type) {
    return DescriptorOf(type) != nullptr;
}

// The bound is -20 * 256: the highest word with id -21 is -5121, so ids from -21 down pass. That
// includes the plain basic kinds 43 and 44, so a true answer does not imply a descriptor.
bool CHiExtendedTypeTable::IsExtended(const TypeH& type) {
    return type.HasRecord() && IndexWord(type) < -5120;
}

} // namespace symbols
