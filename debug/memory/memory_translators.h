#pragma once

// Memories that scripts, symbols and program files see at other addresses or in another layout
// than the target's comms read and write them. A translator converts one access between the
// view and the physical memory: the address, length, access size and memory selector before the
// access, the data on its way in or out, and the results back into the view's terms. It also
// says where inside a range the translation changes, so that a translated reader cuts an access
// there and translates each part on its own.

#include "debug/interfaces/memory_access.h"
#include "debug/threads/memory_view.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>

class MemoryTranslator {
public:
    virtual void TranslateWrite(TargetAddress& address, std::uint64_t& length, std::uint8_t* data,
                                std::uint32_t& accessSize, MemoryAccessDescriptor& selector);
    virtual void TranslateWriteResults(const TargetAddress& address, std::uint64_t length,
                                       MemoryAccessResults& results,
                                       const MemoryAccessDescriptor& selector);
    virtual void TranslateRead(TargetAddress& address, std::uint64_t& length,
                               std::uint32_t& accessSize, MemoryAccessDescriptor& selector);
    virtual void TranslateReadResults(const TargetAddress& address, std::uint64_t length,
                                      std::uint8_t* buffer, MemoryAccessResults& results,
                                      const MemoryAccessDescriptor& selector);
    // The first address inside the range at which the translation changes; a zero address (of
    // the address's size kind) when the whole range is translated alike.
    virtual TargetAddress NextBoundary(const TargetAddress& address, std::uint64_t length,
                                       const MemoryAccessDescriptor& selector);
    virtual ~MemoryTranslator() = default;
};

// The address an access at this address reaches after translation.
TargetAddress TranslateAddress(MemoryTranslator& translator, const TargetAddress& address,
                               const MemoryAccessDescriptor& selector);

// Reads a view through its translator as if it were plain memory. Owns neither.
class TranslatedMemoryReader : public virtual MemoryReader {
public:
    TranslatedMemoryReader(MemoryTranslator& translator, MemoryReader& reader)
        : translator_(&translator), reader_(&reader) {}

    MemoryAccessResults Read(const MemoryAccessDescriptor& selector, const TargetAddress& address,
                             std::uint64_t length, void* buffer, std::uint32_t accessMode,
                             std::uint32_t progress, std::uint32_t accessSize) override;

protected:
    MemoryTranslator* translator_;
    MemoryReader* reader_;
};

// Writes go through the translator too; the caller's data is never changed.
class TranslatedMemoryReaderWriter : public TranslatedMemoryReader,
                                     public virtual MemoryReaderWriter {
public:
    TranslatedMemoryReaderWriter(MemoryTranslator& translator, MemoryReaderWriter& memory)
        : TranslatedMemoryReader(translator, memory), writer_(&memory) {}

    MemoryAccessResults Write(const MemoryAccessDescriptor& selector, const TargetAddress& address,
                              std::uint64_t length, const void* data, std::uint32_t accessMode,
                              std::uint32_t progress, std::uint32_t accessSize) override;

private:
    MemoryReaderWriter* writer_;
};

// The Jov DSP's "Complex" memory types: views of other memory types of the DSP, most of them
// packing each 24-bit word as two 12-bit (or, for one type, 8-bit) halves of a 32-bit word.
class JovMemoryTranslator : public MemoryTranslator {
public:
    explicit JovMemoryTranslator(bool eightBit) : eightBit_(eightBit) {}

    void TranslateWrite(TargetAddress& address, std::uint64_t& length, std::uint8_t* data,
                        std::uint32_t& accessSize, MemoryAccessDescriptor& selector) override;
    void TranslateRead(TargetAddress& address, std::uint64_t& length, std::uint32_t& accessSize,
                       MemoryAccessDescriptor& selector) override;
    void TranslateReadResults(const TargetAddress& address, std::uint64_t length,
                              std::uint8_t* buffer, MemoryAccessResults& results,
                              const MemoryAccessDescriptor& selector) override;

private:
    bool eightBit_;
};

// The Vantle windows of a Korva core's address space: 0 outside them, 1 in a 1 MiB window (bits
// 20 and 23 set), 2 in an 8 MiB window (bit 23 clear), both from 0x08000000 up.
int VantleRegionKind(std::uint32_t address);
// The physical address of the halfword that a view address shows.
std::uint32_t TranslateVantleAddress(std::uint32_t address);
// The window start inside the range at which the region kind changes; 0 when it stays the same.
std::uint32_t FindVantleBoundary(std::uint32_t address, std::uint64_t length);

// The Korva cores' Vantle code view: every 16-bit halfword of physical memory shows as a 32-bit
// word (the halfword, then two 0xFF bytes) at twice its offset inside a window.
class VantleMemoryTranslator : public MemoryTranslator {
public:
    void TranslateWrite(TargetAddress& address, std::uint64_t& length, std::uint8_t* data,
                        std::uint32_t& accessSize, MemoryAccessDescriptor& selector) override;
    void TranslateWriteResults(const TargetAddress& address, std::uint64_t length,
                               MemoryAccessResults& results,
                               const MemoryAccessDescriptor& selector) override;
    void TranslateRead(TargetAddress& address, std::uint64_t& length, std::uint32_t& accessSize,
                       MemoryAccessDescriptor& selector) override;
    void TranslateReadResults(const TargetAddress& address, std::uint64_t length,
                              std::uint8_t* buffer, MemoryAccessResults& results,
                              const MemoryAccessDescriptor& selector) override;
    TargetAddress NextBoundary(const TargetAddress& address, std::uint64_t length,
                               const MemoryAccessDescriptor& selector) override;
};
