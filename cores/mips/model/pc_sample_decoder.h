#pragma once

// Turns the raw bits of an EJTAG PC-sample register read into profiler channel records.
// A sample layout says where each field of one kind of sample lies in the bits read; a read of
// several samples lays them end to end, each one total-width bits after the previous one.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc_sampling {

// Record kinds (the layout word's base) and the flags of a sample record.
constexpr std::uint16_t pc_sample_kind = 0x1000;
constexpr std::uint16_t data_address_sample_kind = 0x2000;
constexpr std::uint16_t root_mode_flag = 0x100;
constexpr std::uint16_t guest_mode_flag = 0x200;

// Field kinds; each is also the flag a record carries for the field.
constexpr std::uint32_t field_valid = 0x4000;
constexpr std::uint32_t field_pc32 = 1;
constexpr std::uint32_t field_pc64 = 2;
constexpr std::uint32_t field_asid = 4;
constexpr std::uint32_t field_thread_context = 8;
constexpr std::uint32_t field_guest_id = 16;
constexpr std::uint32_t field_guest_mode = 32;

// The first byte of a sample record.
constexpr std::uint8_t sample_record_tag = 67; // 'C'

struct sample_field {
    std::uint32_t kind = 0;
    std::uint16_t width = 0;  // bits
    std::uint16_t offset = 0; // bit offset within the sample
    std::int8_t shift = 0;    // positive shifts right, negative shifts left
};

struct sample_layout {
    std::uint32_t word = 0; // record kind ORed with the kinds of all fields
    std::vector<sample_field> fields;
};

// Bytes a field adds to a record.
std::uint32_t field_record_bytes(std::uint32_t kind) noexcept;
// 4 header bytes plus the record bytes of every field of every layout.
std::uint32_t record_size_estimate(const std::vector<sample_layout>& layouts) noexcept;
// Bits one sample takes in the register read: the widths of all fields of all layouts.
std::uint32_t total_width(const std::vector<sample_layout>& layouts) noexcept;

// True for an address in the EJTAG debug segment (0xFF200000 up to 0xFF300000, sign-extended).
bool in_debug_segment(std::uint64_t pc) noexcept;

// Counts of samples dropped while decoding.
struct decode_stats {
    std::uint32_t old_data = 0;   // valid bit clear
    std::uint32_t debug_stub = 0; // PC in the debug segment
};

// Decodes count samples from buffer (size bytes, little-endian 32-bit words, bit 0 the least
// significant bit of the first word) into sample records appended to out. Sample k starts at
// bit k * total_width; samples that do not lie wholly inside the buffer are not decoded.
void decode_samples(const std::vector<sample_layout>& layouts, const std::uint8_t* buffer,
                    std::size_t size, std::uint32_t count, std::vector<std::uint8_t>& out,
                    decode_stats* stats = nullptr);

// Little-endian appenders shared by the record builders.
void append_le(std::vector<std::uint8_t>& out, std::uint64_t value, unsigned bytes);

} // namespace pc_sampling
