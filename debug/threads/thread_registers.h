#pragma once

// A thread's register list and the operations on raw register values: the type codes the probe
// comms send with each register request, the byte-order codec of a register context buffer, and
// the bit-field and sub-register arithmetic on 64-bit values.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One register of a thread.
struct ThreadRegisterEntry {
    static constexpr std::uint32_t kNoNumber = 0xffff;
    static constexpr std::uint8_t kNoBit = 255;
    static constexpr std::uint32_t kReadOnlyFlag = 0x8;
    static constexpr std::uint32_t kSignedBitField = 2;

    std::uint32_t number = kNoNumber;
    // The register this one aliases or pairs with.
    std::uint32_t aliasNumber = kNoNumber;
    std::uint32_t contextOffset = 0;
    std::uint32_t size = 0;
    // 0 whole value, 2 signed bit field, anything else an unsigned bit field.
    std::uint32_t bitFieldKind = 0;
    std::uint8_t firstBit = kNoBit;
    std::uint8_t lastBit = kNoBit;
    // 2 and 4 are floating point.
    std::uint32_t valueKind = 0;
    std::uint32_t flags = 0;
    std::string name;
    // 0: not held in a context, read and written through the comms by number.
    std::uint32_t contextClass = 0;

    bool IsReadOnly() const { return (flags & kReadOnlyFlag) != 0; }
    bool IsFloating() const { return valueKind == 2 || valueKind == 4; }
    bool HasBitField() const {
        return bitFieldKind != 0 && firstBit != kNoBit && lastBit != kNoBit;
    }
};

// The name key of a register: upper case, trimmed of leading and trailing blanks.
std::string RegisterNameKey(const std::string& name);

class CThreadRegisterList {
public:
    // Resets out to the defaults, then copies the entry of that number into it.
    bool FindByNumber(std::uint32_t number, ThreadRegisterEntry& out) const;
    // Looks up entry.number; overwrites entry only when found.
    bool FindByEntryNumber(ThreadRegisterEntry& entry) const;
    bool FindByName(const std::string& name, ThreadRegisterEntry& out) const;
    // Lets name find the register of that number as well, when the number is known.
    void AddNameAlias(std::uint32_t number, const std::string& name);
    void Add(const ThreadRegisterEntry& entry);
    void Clear();

    const std::vector<ThreadRegisterEntry>& Entries() const { return entries_; }

private:
    std::vector<ThreadRegisterEntry> entries_;
    std::map<std::uint32_t, std::size_t> byNumber_;
    std::map<std::string, std::size_t> byName_;
};

// The register class index of a probe register-type code; std::runtime_error for unknown codes.
int RegisterClassOfType(std::uint32_t code);
// The type code of a register class index; 0 when none.
std::uint32_t RegisterTypeOfClass(int registerClass);

// Reverses a value of size bytes in place when swap is set: 1 stays, 2, 4, 8 and 16 are
// reversed as one value, 12 as three 32-bit words in their own order; 3 and 6 are kept only when
// no swap is asked. False for a size it cannot convert.
bool ConvertValueByteOrder(void* bytes, std::uint32_t size, bool swap);

// Moves size bytes between a context buffer and a host-order value, swapping when asked.
bool DecodeFromContext(std::uint32_t size, const void* context, void* value, bool swap);
bool EncodeToContext(std::uint32_t size, void* context, const void* value, bool swap);

// Arithmetic on register values held in 64 bits.
namespace register_bits {
// Sign- or zero-extends a value of 1, 2, 4 or 8 bytes; other sizes pass unchanged.
std::uint64_t Widen(std::uint64_t value, std::uint32_t size, bool isSigned);
// Shifts left, then right (arithmetic when isSigned); a count of 64 or more clears the value
// (or, shifting right a negative signed value, leaves all ones).
std::uint64_t ShiftValue(std::uint64_t value, std::uint32_t left, std::uint32_t right,
                         bool isSigned);
// Bits first..end-1 of value, moved down to bit 0 (sign-extended when isSigned).
std::uint64_t ExtractBits(std::uint64_t value, std::uint32_t first, std::uint32_t end,
                          bool isSigned);
// The low end-first bits of value placed at bits first..end-1 of an otherwise empty value.
std::uint64_t InsertBits(std::uint64_t value, std::uint32_t first, std::uint32_t end);
// count bytes of value starting offset bytes up.
std::uint64_t ExtractBytes(std::uint64_t value, std::uint32_t offset, std::uint32_t count);
} // namespace register_bits
