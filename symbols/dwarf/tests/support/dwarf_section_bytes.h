#pragma once

// Hand-made DWARF section bytes in one byte order, for the tests of the unit index and of the
// entry reader.

#include <cstdint>
#include <vector>

namespace dwarf_testing {

// Section bytes in one byte order.
struct SectionBytes {
    bool big_endian;
    std::vector<std::uint8_t> bytes;

    SectionBytes& u8(std::uint32_t v) {
        bytes.push_back(std::uint8_t(v));
        return *this;
    }
    SectionBytes& u16(std::uint32_t v) { return fixed(v, 2); }
    SectionBytes& u32(std::uint64_t v) { return fixed(v, 4); }
    SectionBytes& u64(std::uint64_t v) { return fixed(v, 8); }
    SectionBytes& uleb(std::uint64_t v) {
        do {
            std::uint8_t b = v & 0x7f;
            v >>= 7;
            bytes.push_back(std::uint8_t(b | (v != 0 ? 0x80 : 0)));
        } while (v != 0);
        return *this;
    }
    SectionBytes& raw(const std::vector<std::uint8_t>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    SectionBytes& fixed(std::uint64_t v, int size) {
        for (int i = 0; i < size; ++i) {
            const int shift = big_endian ? (size - 1 - i) * 8 : i * 8;
            bytes.push_back(std::uint8_t(v >> shift));
        }
        return *this;
    }
    // A DWARF 2 to 4 unit header of length field length.
    SectionBytes& header(std::uint32_t length, int version, std::uint32_t abbrev, int address) {
        return u32(length).u16(version).u32(abbrev).u8(address);
    }
    SectionBytes& header5(std::uint32_t length, int type, std::uint32_t abbrev, int address) {
        return u32(length).u16(5).u8(type).u8(address).u32(abbrev);
    }
    // A declaration without attributes.
    SectionBytes& declaration(std::uint64_t code, std::uint64_t tag, int children) {
        return uleb(code).uleb(tag).u8(children).u8(0).u8(0);
    }
    // A declaration with one attribute.
    SectionBytes& declaration1(std::uint64_t code, std::uint64_t tag, int children, int at,
                               int form) {
        return uleb(code).uleb(tag).u8(children).uleb(at).uleb(form).u8(0).u8(0);
    }
};

} // namespace dwarf_testing
