#pragma once

// The types that a high-level table makes at run time rather than reads from debug
// information: basic types by kind, fixed-point types with explicit sizes, and pointers and
// references to any type in an address space. Everything about a type is encoded in the low 32
// bits of its handle's index: bit 0 marks pointers and references, bits 1-7 hold the type kind
// and bits 8-31 a signed id.

#include <cstdint>
#include <map>
#include <memory>

#include "objfile/handles.h"
#include "symbols/hi_symbol_table.h"

namespace symbols {

// The sizes of a fixed-point type: kind, byte size, bit size, scale, ordered field by field.
struct ExtendedBasicDescriptor {
    // A negative size takes its default: the size table's entry of the kind when there is a
    // table, else the built-in size for 32-bit addresses.
    ExtendedBasicDescriptor(int kind, int byte_size, int bit_size, int scale,
                            const BasicTypeSizes* sizes);

    std::int32_t kind;
    std::int32_t byte_size;
    std::int32_t bit_size;
    std::int32_t scale;
};
bool operator<(const ExtendedBasicDescriptor& a, const ExtendedBasicDescriptor& b);

class CHiExtendedTypeTable {
public:
    using TypeH = handles::HiTypeHandle;

    // Which owner id the table's handles carry.
    class CTableHandle {
    public:
        virtual ~CTableHandle() = default;
        virtual std::uint32_t OwnerID() = 0;
        virtual bool IsValid(const TypeH& type) = 0;
    };

    // The lowest id the 24-bit field holds; once the counter has passed it, no further type is
    // made.
    static constexpr std::int32_t kLowestId = -(1 << 23);
    static constexpr std::int32_t kFirstId = -21;

    // `sizes` (not owned) supplies the default sizes of fixed-point types; without it the
    // built-in sizes for 32-bit addresses serve.
    CHiExtendedTypeTable(std::unique_ptr<CTableHandle> owner, const BasicTypeSizes* sizes);
    // A store whose id counter starts at `next_id` (0 for a fresh counter): one that replaces an
    // earlier store goes on from that store's NextId, so that a handle of the earlier store
    // never names a type of this one.
    CHiExtendedTypeTable(std::unique_ptr<CTableHandle> owner, const BasicTypeSizes* sizes,
                         std::int32_t next_id);

    // A handle with the owner id and the index; the null form when the owner id is 0.
    TypeH MakeTypeHandle(std::uint64_t index);
    // The null type handle for a kind that is no basic kind, and once the ids are used up.
    TypeH MakeBasicTypeHandle(int kind, int byte_size, int bit_size, int scale);
    // A new type at every call; the null type handle once the ids are used up.
    TypeH MakePointer(const TypeH& target, int address_space);
    TypeH MakeReference(const TypeH& target, int address_space);

    TypeH DerivedFrom(const TypeH& type, bool reference);
    int AddressSpaceOf(const TypeH& type);
    CHiSymbolTableTypes::BasicType TypeKindOf(const TypeH& type);
    bool IsBad(const TypeH& type);
    int ByteSizeOf(const TypeH& type);
    int BitSizeOf(const TypeH& type);
    int ScaleOf(const TypeH& type);
    bool HasDescriptor(const TypeH& type);
    static bool IsExtended(const TypeH& type);

    CTableHandle& TableHandle() { return *table_handle_; }
    std::int32_t NextId() const { return next_id_; }

private:
    // The next id of the counter, false once the 24-bit field is used up.
    bool TakeId(std::int32_t& id);
    TypeH MakeDerived(const TypeH& target, int address_space, int kind);
    const ExtendedBasicDescriptor* DescriptorOf(const TypeH& type);

    std::unique_ptr<CTableHandle> table_handle_;
    const BasicTypeSizes* basic_sizes_;
    std::int32_t next_id_ = 0;
    std::map<std::int32_t, std::map<TypeH, TypeH>> pointer_types_;
    std::map<std::int32_t, std::map<TypeH, TypeH>> reference_types_;
    std::map<TypeH, std::int32_t> derived_space_;
    std::map<ExtendedBasicDescriptor, TypeH> extended_basics_;
    std::map<TypeH, ExtendedBasicDescriptor> descriptor_of_;
};

} // namespace symbols
