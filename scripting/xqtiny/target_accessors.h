#pragma once

// How XQtiny reaches target memory and registers through the probe. comms_target_accessor gives
// a target description read access to one target of one connection; tiny_accessor moves one
// memory request per call, checks that every element moved, names the transfer in any failure
// and applies the target's memory views, which present a kind of target memory to scripts in
// another layout.

#include "foundation/numbers/integer_variant.h"
#include "foundation/numbers/target_address.h"
#include "protocol/client/device.h"
#include "protocol/messages/target_selector.h"
#include "targets/cpu_info.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace Scripting {

// One memory view: script memory of one type from scriptBase is carried, stride bytes per unit,
// in the unitSize-byte units of the probe's memory type targetType from targetBase, up to limit
// (a target address, excluded). Every 32-bit word of target data goes through mask and shift.
struct MemoryViewTranslation {
    TargetAddress scriptBase;
    std::uint32_t stride = 0;
    TargetAddress targetBase;
    TargetAddress limit;
    std::uint32_t unitSize = 0;
    std::int32_t targetType = 0;
    std::uint32_t mask = 0xFFFFFFFFu;
    std::uint32_t shift = 0;
    std::int32_t reserved = 0;
};

using MemoryViews = std::map<std::int32_t, MemoryViewTranslation>;

// Turns a script's memory request into the target's and moves the data between the two
// layouts. Without a view for the request's memory type the request passes unchanged.
//
// A request that starts below the view's scriptBase, or whose units reach past the view's limit
// or past the top of the address space, is refused with the probe error of an unmapped address
// before anything is sent: it is never wrapped onto other memory.
class memory_access_translator {
public:
    memory_access_translator(const MemoryViews& views, std::int32_t type,
                             const TargetAddress& address, std::uint32_t count,
                             std::uint32_t elementSize);
    virtual ~memory_access_translator();

    std::int32_t TranslatedType() const { return translatedType; }
    const TargetAddress& TranslatedAddress() const { return translatedAddress; }
    std::uint32_t TranslatedCount() const { return translatedCount; }
    std::uint32_t TranslatedElementSize() const { return translatedElementSize; }
    // Offset of the request's first byte inside its first target unit.
    std::uint64_t StartRemainder() const { return startRemainder; }
    // True when the first or last target unit holds bytes outside the request.
    bool PartialUnits() const { return partialUnits; }

    // The data in the target's layout.
    std::vector<std::uint8_t> buffer;

protected:
    // Request bytes to and from the units of buffer.
    void PlaceRequest(const std::uint8_t* source);
    void TakeRequest(std::uint8_t* destination) const;
    // The view's word transform on the way to and from the target.
    void TransformToTarget();
    void TransformFromTarget();

    MemoryViews views;
    std::int32_t type;
    TargetAddress address;
    std::uint32_t count;
    std::uint32_t elementSize;
    std::uint64_t startRemainder = 0;

private:
    std::uint64_t RequestBytes() const;
    // Offset in buffer of request byte i.
    std::uint64_t UnitOffset(std::uint64_t i) const;
    bool Transforms() const;

    const MemoryViewTranslation* view = nullptr;
    std::int32_t translatedType;
    TargetAddress translatedAddress;
    std::uint32_t translatedCount;
    std::uint32_t translatedElementSize;
    bool partialUnits = false;
};

class memory_access_read_translator : public memory_access_translator {
public:
    memory_access_read_translator(const MemoryViews& views, std::int32_t type,
                                  const TargetAddress& address, std::uint32_t count,
                                  std::uint32_t elementSize, std::uint8_t* destination);
    ~memory_access_read_translator() override;
    // Moves the data read into buffer to the caller's buffer.
    void Finish();

private:
    std::uint8_t* destination;
};

class memory_access_write_translator : public memory_access_translator {
public:
    // Fills buffer from the caller's data unless the request only partly covers its first or
    // last unit; then MergeRead places it over the target's current contents.
    memory_access_write_translator(const MemoryViews& views, std::int32_t type,
                                   const TargetAddress& address, std::uint32_t count,
                                   std::uint32_t elementSize, const std::uint8_t* source);
    ~memory_access_write_translator() override;
    // With buffer holding the units as read from the target: the caller's data is placed over
    // them. Only a view without word transform can be merged so (a transform may drop bits of
    // the bytes that must stay); otherwise std::runtime_error.
    void MergeRead();

private:
    const std::uint8_t* source;
};

// One memory request per call to the probe.
class base_accessor {
public:
    virtual void Write(std::int32_t memoryType, const TargetAddress& address, std::uint32_t count,
                       const void* source, std::uint32_t elementSize,
                       std::optional<std::int32_t> asid) = 0;
    virtual void Read(std::int32_t memoryType, const TargetAddress& address, std::uint32_t count,
                      void* destination, std::uint32_t elementSize,
                      std::optional<std::int32_t> asid) = 0;

protected:
    ~base_accessor() = default;
};

// The accessor of one operation, built on the stack. It converts no byte order: the probe's
// data is in target memory order, and the typed transfers convert.
class tiny_accessor : public base_accessor {
public:
    tiny_accessor(std::int32_t targetByteOrder, Nail::IDevice& device,
                  const Nail::TargetSelector& selector, MemoryViews views = MemoryViews());

    // A probe that moves a different number of elements than asked raises the CON error of an
    // unmapped address, "No elements read." or "Only <n> elements written.", with the transfer
    // as its context; a probe error gets the transfer as its context and passes on. A write
    // that covers only part of a view's first or last unit reads those units first, so that the
    // bytes beside the request keep their contents.
    void Write(std::int32_t memoryType, const TargetAddress& address, std::uint32_t count,
               const void* source, std::uint32_t elementSize,
               std::optional<std::int32_t> asid) override;
    void Read(std::int32_t memoryType, const TargetAddress& address, std::uint32_t count,
              void* destination, std::uint32_t elementSize,
              std::optional<std::int32_t> asid) override;

    // 0 little-endian, non-zero big-endian.
    std::int32_t targetByteOrder;
    // The caller's data order: always little-endian.
    std::int32_t bufferByteOrder = 0;

private:
    enum class direction { read, write };
    void Transfer(direction way, const memory_access_translator& request, void* buffer,
                  std::optional<std::int32_t> asid);

    Nail::IDevice* device;
    Nail::TargetSelector selector;
    MemoryViews views;
};

// Register and memory access to one target of a connection for the target descriptions.
class comms_target_accessor : public targets::accessor {
public:
    comms_target_accessor(std::shared_ptr<Nail::IDevice> device,
                          const Nail::TargetSelector& selector, std::uint32_t abi);
    ~comms_target_accessor() override;

    // One word exactly as the probe returns it: no byte-order conversion.
    std::uint32_t read_word(const TargetAddress& address, std::uint32_t access) override;
    std::vector<integer_variant> read_registers(const std::vector<std::uint32_t>& indexes) override;
    void write_registers(const std::vector<std::uint32_t>& indexes,
                         const std::vector<integer_variant>& values) override;
    // The description model's writability test, through this accessor.
    bool has_register(std::uint32_t index) override;

private:
    std::shared_ptr<Nail::IDevice> device;
    Nail::TargetSelector selector;
    std::uint32_t abi;
};

// "address=<address>, count=<n>, element=<size>, type=0x<type>" of a transfer.
std::string TransferContext(const TargetAddress& address, std::uint32_t count,
                            std::uint32_t elementSize, std::int32_t memoryType);

} // namespace Scripting
