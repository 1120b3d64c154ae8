/*
 * Translates register lists between the byte layout used by requests and replies and the form used
 * inside the model. A list is decoded first, which sizes its value store. Values are then loaded
 * from the request or filled in elsewhere, and finally stored in the reply area. Sizes are checked
 * before bytes are copied, and a bad list or a short buffer raises a bad-parameter error. The last
 * functions do the same for read-modify-write requests and convert their flags and thread context
 * number.
 */
#include "cores/mips/model/host_register_list.h"

#include "foundation/base/exceptions.h"

namespace {

// Building the value byte by byte makes it independent of host byte order and alignment. The casts
// come before the shifts because a byte of 0x80 or more shifted by 24 would not fit a signed int.
std::uint32_t little32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void put_little32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

[[noreturn]] void refuse_host_list(const char* text) {
    exceptions::raise_category_error(exceptions::code::bad_parameter, text);
}

} // namespace

host_register_list decode_register_entries(const request_bytes& entries) {
    host_register_list list;
    // An entry is eight bytes, index then size. Null data gives an empty list, and a remainder
    // under eight bytes is ignored: 20 bytes hold two entries.
    const std::size_t count = entries.data == nullptr ? 0 : entries.size / 8;
    std::size_t words = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = entries.data + 8 * i;
        comms::register_entry e;
        e.index = little32(p);
        e.size = little32(p + 4);
        const std::uint32_t w = comms::value_words(e.size);
        if (w == 0) {
            refuse_host_list("Bad register size in register list");
        }
        words += w;
        list.entries.push_back(e);
        list.indexes.push_back(e.index);
    }
    // All values share one zeroed array in entry order, so a register of several words takes that
    // many neighbouring places.
    list.values.assign(words, 0);
    return list;
}

void load_register_values(host_register_list& list, const request_bytes& values) {
    // Null data passes only if the list needs no bytes. Surplus bytes are accepted and ignored.
    if (values.data == nullptr ? list.value_bytes() != 0 : values.size < list.value_bytes()) {
        refuse_host_list("Register values exceed the data sent");
    }
    for (std::size_t i = 0; i < list.values.size(); ++i) {
        list.values[i] = little32(values.data + 4 * i);
    }
}

void check_register_room(const host_register_list& list, const reply_area& area) {
    // An empty list needs no room, so a null area is fine for it.
    if (list.value_bytes() != 0 && (area.data == nullptr || area.capacity < list.value_bytes())) {
        refuse_host_list("Register values do not fit the reply");
    }
}

void store_register_values(const host_register_list& list, const reply_area& area) {
    // Checking again before the first byte means a reply that is too small is left untouched.
    check_register_room(list, area);
    for (std::size_t i = 0; i < list.values.size(); ++i) {
        put_little32(area.data + 4 * i, list.values[i]);
    }
}

std::uint32_t context_rmw_flags(const rmw_operation& operation) {
    // The operation goes in from bit 24, the wish for new values in bit 8 and restore in bit 0.
    // Any non-zero field counts as 1, so operation 2 with new values and no restore gives
    // 0x02000100.
    return static_cast<std::uint32_t>(operation.op) << 24 |
           (operation.new_values != 0 ? 1u : 0u) << 8 | (operation.restore != 0 ? 1u : 0u);
}

host_rmw_lists decode_rmw_lists(const rmw_operation& operation, const register_list_out& old_values,
                                const register_list_out& new_values) {
    host_rmw_lists lists{decode_register_entries(old_values.entries),
                         decode_register_entries(old_values.entries)};
    // Room is checked only for lists the request wants back, and already at decoding, so a short
    // reply is refused before there are values to store.
    if (operation.old_values != 0) {
        check_register_room(lists.old_list, old_values.values);
    }
    if (operation.new_values != 0) {
        check_register_room(lists.new_list, new_values.values);
    }
    return lists;
}

void store_rmw_values(const host_rmw_lists& lists, const rmw_operation& operation,
                      const register_list_out& old_values, const register_list_out& new_values) {
    // The old values are written before the room for the new ones is looked at again, so the
    // earlier check of both lists in decode_rmw_lists is what prevents a half-filled reply.
    if (operation.old_values != 0) {
        store_register_values(lists.old_list, old_values.values);
    }
    if (operation.new_values != 0) {
        store_register_values(lists.new_list, new_values.values);
    }
}

int context_tc(std::uint32_t tc_id) {
    // All ones in 16 or in 32 bits both stand for no particular context and become -1. Other
    // numbers pass through unchecked.
    return (tc_id == 0xFFFFu || tc_id == 0xFFFFFFFFu) ? -1 : static_cast<int>(tc_id);
}
