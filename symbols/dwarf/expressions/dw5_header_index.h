#pragma once

// Which header of a DWARF 5 table section (.debug_str_offsets, .debug_addr, .debug_rnglists,
// .debug_loclists) belongs to which unit. A unit names its contribution by a base attribute on
// its root entry that points just past the contribution's header; the index checks the header
// there once, when the unit registers, and later finds it for any offset inside the unit.

#include <cstdint>
#include <map>

class CRawReporter;

namespace symbols {

class DW5HeaderIndex {
public:
    // The kinds of header, with the size of the part that comes before what the base points to.
    enum Kind { string_offsets, addresses, range_lists, location_lists };

    struct Entry {
        std::uint32_t offset;
        const std::uint8_t* header;
    };

    // data and size are the section's (null or 0 when it is missing); addressSize is the size the
    // headers of address and list kinds must state (8 or 4).
    DW5HeaderIndex(CRawReporter& reporter, Kind kind, const std::uint8_t* data, std::uint32_t size,
                   std::uint8_t addressSize, bool bigEndian);

    // Checks and keeps the header that base points past for the unit whose root entry lies at
    // unitKey. A base of all ones registers nothing. A header that is refused is reported (47102)
    // and leaves the unit without a table: its lookups answer none, never a neighbour's header.
    // The first registration of a key wins; a later refused header is still reported.
    void Register(std::uint32_t unitKey, std::uint32_t base);
    // The header of the unit holding the .debug_info offset: the greatest key at or below it, or
    // the smallest key when all are above; null when none or when that unit's header was refused.
    const Entry* Find(std::uint32_t offsetInUnit) const;

    const char* SectionName() const;
    const char* HeaderKind() const;
    // The header's size up to what the base points to: 8 or 12.
    std::uint32_t HeaderSize() const;
    bool BigEndian() const { return big_endian_; }

private:
    // The header at h lies in the section, in 32-bit format, of version 5, with the expected
    // address and segment selector sizes, and holds at least one entry.
    bool Acceptable(std::uint32_t h) const;

    CRawReporter& reporter_;
    Kind kind_;
    const std::uint8_t* data_;
    std::uint32_t size_;
    std::uint8_t address_size_;
    bool big_endian_;
    // A refused unit holds a null header.
    std::map<std::uint32_t, Entry> headers_;
};

} // namespace symbols
