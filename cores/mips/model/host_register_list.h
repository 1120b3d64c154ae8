#pragma once

// The register list of a host register command, decoded for a register context: 8-byte entries
// of register number and value size (little-endian words), and the values as 32-bit words in
// command order. Every core model that serves register commands through a context decodes and
// answers them the same way, so that a short request or reply is refused alike (code 3) rather
// than read or written past its end.

#include "cores/access/target_comms.h"
#include "probe_server/target.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct host_register_list {
    std::vector<comms::register_entry> entries;
    std::vector<std::uint32_t> values;
    std::vector<std::uint32_t> indexes;

    std::size_t value_bytes() const { return values.size() * 4; }
};

// The entries of the request, with zeroed values; refuses a size that is not 1, 2, 4, 8 or 16.
host_register_list decode_register_entries(const request_bytes& entries);
// The values sent with a write; refuses data shorter than the list's values.
void load_register_values(host_register_list& list, const request_bytes& values);
// Refuses a reply area that cannot hold the list's values.
void check_register_room(const host_register_list& list, const reply_area& area);
// Stores the values into the reply area, after checking its room.
void store_register_values(const host_register_list& list, const reply_area& area);
// The flags of context::read_mod_write_registers for the host's operation word.
std::uint32_t context_rmw_flags(const rmw_operation& operation);

// The two lists of a register read-modify-write (both of the old values' entries), each checked
// against its reply area when the operation fills it.
struct host_rmw_lists {
    host_register_list old_list;
    host_register_list new_list;
};
host_rmw_lists decode_rmw_lists(const rmw_operation& operation, const register_list_out& old_values,
                                const register_list_out& new_values);
// The values the operation asks back, into their reply areas.
void store_rmw_values(const host_rmw_lists& lists, const rmw_operation& operation,
                      const register_list_out& old_values, const register_list_out& new_values);

// The context's TC for the host's: "no TC" is -1 in 16 or 32 bits.
int context_tc(std::uint32_t tc_id);
