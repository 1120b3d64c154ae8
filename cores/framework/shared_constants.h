#pragma once

// Names, values and message texts that many units of the server share, one definition each.
// They are built before main runs and never change. The comms kind names live with the rules
// that interpret them, in probe_server/comms_kind.h.

#include "foundation/numbers/address_range.h"
#include "foundation/numbers/target_address.h"

#include <array>
#include <cstdint>
#include <string>

// The reserved names of the command-list language, shared by the engine, its listing and the
// command-list assembler.
extern const std::array<const char*, 14> dcl_names;

extern const std::array<const char*, 4> cache_names;

// The code and data memories of a Korva core: the memory types of each are numbered upwards
// from its first type.
struct korva_core_memory {
    std::uint8_t first_type;
    const char* name;
    std::uint32_t base;
};
extern const std::array<korva_core_memory, 2> korva_core_memories;

// Fixed addresses and ranges of the Korva family (32-bit).
extern const zel::address_range korva_range_a;   // [0x08000000, 0x80000000)
extern const zel::address_range korva_range_b;   // [0x88000000, 0xffff0000)
extern const TargetAddress korva_address_p;      // 0x86000000
extern const TargetAddress korva_address_q;      // 0x86000000
extern const TargetAddress korva_address_r;      // 0x88000000
extern const zel::address_range korva_range_p_r; // [P, R)
extern const zel::address_range korva_range_p_q; // [P, Q), empty
extern const zel::address_range korva_range_q_r; // [Q, R)

// Regular expressions (Perl syntax) whose first group is the value written after "type:" or
// "pagesize:" in a description text.
extern const char* const memory_type_pattern;
extern const char* const page_size_pattern;
// The first group of the first match in text, or "unknown" when there is none.
std::string memory_type_of(const std::string& text);
std::string page_size_of(const std::string& text);

// Written by the profiler base to target channel 4 after its own start-up step.
inline constexpr std::array<std::uint8_t, 26> profiler_fixed_message = {
    0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3};

// Failure texts formatted out of line (printf forms).
extern const char* const rrb_failure_format;
extern const char* const mcm_read_failed_format;
extern const char* const debug_port_thread_failed_format;
extern const char* const erase_start_unaligned_format;
extern const char* const erase_end_unaligned_format;
// The log source of a failed ring-bus access.
extern const char* const rrb_failure_source;

// The name of a ring-bus destination: "Core <id>" for 0 to 5, the unit's name for the known
// ids, "Reserved" for every other one.
std::string rrb_destination_name(std::uint32_t destination);

// The text of a failed ring-bus access; size 64 for a 64-bit access, else 32.
std::string rrb_failure_text(const std::string& operation, std::uint32_t cluster,
                             std::uint32_t destination, std::uint32_t core, std::uint32_t vpe,
                             std::uint32_t address, bool is_64bit);
// Logs that text at the error level under rrb_failure_source for the caller's SoC and core.
void log_rrb_failure(int soc, int core_number, const std::string& operation, std::uint32_t cluster,
                     std::uint32_t destination, std::uint32_t core, std::uint32_t vpe,
                     std::uint32_t address, bool is_64bit);

std::string mcm_read_failed_text(std::uint32_t value);
std::string debug_port_thread_failed_text(std::uint32_t thread);
std::string erase_start_unaligned_text(std::uint32_t erase_block_size);
std::string erase_end_unaligned_text(std::uint32_t erase_block_size);
