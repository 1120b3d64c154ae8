/*
 * Simulates a core's MCM port as a small state machine: a control write stores a unit and an
 * address in the core's port_state, and the data accesses after it go through current_word, which
 * finds the word and steps the address. A state is created the first time a core's port register
 * is touched, with unit 0 and address 0. The table of unit sizes is shared by all cores.
 */
#include "testing/fake_xqtiny/fake_xqtiny_memories.h"

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <tuple>

namespace fake_xqtiny {

namespace {

struct port_registers {
    std::uint64_t control;
    std::uint64_t data;
    std::uint64_t final_data;
    std::uint64_t status;
};

// The Korva cores' port, and the Pyrn 2 cores'.
constexpr port_registers ports[] = {{0x04830310, 0x04830300, 0x04830308, 0x04830318},
                                    {0x04800108, 0x04800100, 0x04800104, 0x0480010C}};
constexpr std::uint32_t address_bits = 0xffffc;
constexpr unsigned unit_shift = 20;
constexpr std::uint32_t idle = 1;

// One state serves both sets of port addresses, so a transfer set up through one can go on through
// the other.
struct port_state {
    std::uint32_t unit = 0;
    std::uint32_t address = 0;
    std::map<std::tuple<std::uint32_t, std::uint32_t>, std::uint32_t> words;
};

std::map<std::uint32_t, std::uint32_t> parse_units(const char* text) {
    std::map<std::uint32_t, std::uint32_t> sizes;
    std::istringstream in(text != nullptr ? text : "");
    std::string item;
    while (std::getline(in, item, ',')) {
        const auto equals = item.find('=');
        if (equals == std::string::npos)
            continue;
        const auto unit = std::strtoul(item.substr(0, equals).c_str(), nullptr, 0);
        const auto size = std::strtoul(item.substr(equals + 1).c_str(), nullptr, 0);
        // Size 0, which strtoul also gives for text that is no number, adds no entry, since
        // current_word takes the address modulo the size. When a unit is named twice, the later
        // nonzero size wins.
        if (size != 0)
            sizes[static_cast<std::uint32_t>(unit)] = static_cast<std::uint32_t>(size);
    }
    return sizes;
}

const std::map<std::uint32_t, std::uint32_t>& unit_sizes() {
    static const std::map<std::uint32_t, std::uint32_t> sizes =
        parse_units(std::getenv("FAKE_XQTINY_MCM_UNITS"));
    return sizes;
}

std::map<const void*, port_state>& states() {
    static std::map<const void*, port_state> all;
    return all;
}

const port_registers* port_of(std::uint64_t address) {
    for (const port_registers& p : ports)
        if (address == p.control || address == p.data || address == p.final_data ||
            address == p.status)
            return &p;
    return nullptr;
}

// The word the transfer is at, or null for a unit without memory.
std::uint32_t* current_word(port_state& s) {
    const auto size = unit_sizes().find(s.unit);
    if (size == unit_sizes().end())
        return nullptr;
    // With a size of 0x1000, address 0x1004 lands on the word at 4. A missing word is added as 0,
    // so memory never written reads 0.
    std::uint32_t* word = &s.words[{s.unit, s.address % size->second}];
    s.address += 4;
    return word;
}

} // namespace

bool mcm_read(const void* core, std::uint64_t address, std::uint32_t& word) {
    const port_registers* p = port_of(address);
    if (p == nullptr)
        return false;
    port_state& s = states()[core];
    if (address == p->status) {
        word = idle;
    } else if (address == p->control) {
        word = s.address | (s.unit << unit_shift);
    } else {
        // Data and final-data reads both take the current word and step the address.
        const std::uint32_t* at = current_word(s);
        word = at != nullptr ? *at : 0;
    }
    return true;
}

bool mcm_write(const void* core, std::uint64_t address, std::uint32_t word) {
    const port_registers* p = port_of(address);
    if (p == nullptr)
        return false;
    port_state& s = states()[core];
    if (address == p->control) {
        // 0x00E00010 selects unit 14 at address 0x10. Bits 0, 1 and 28 up are dropped, so a
        // control read does not give them back.
        s.unit = (word >> unit_shift) & 0xFF;
        s.address = word & address_bits;
    } else if (address == p->data) {
        if (std::uint32_t* at = current_word(s))
            *at = word;
    }
    // Writes to the final-data and status registers also end here, with nothing changed.
    return true;
}

} // namespace fake_xqtiny
