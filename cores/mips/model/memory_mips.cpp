/*
 * Carries out the memory accesses of a MIPS core that need no address map, and turns elements of
 * various widths into the 32-bit words the target transfers. Requests go to the target comms, with
 * a block transfer tried first where size and settings permit. The word lane methods never reach
 * the target themselves: they gather or scatter bytes in a local run of words and leave the
 * transfer to functions their caller passes in. Byte order, settings and registers come through a
 * core view, which keeps the model independent of the concrete core. Element sizes have to be
 * checked before the lane methods run, since these treat every size other than 1 and 2 as whole
 * words.
 */
#include "cores/mips/model/memory_mips.h"

#include "cores/framework/memory/range_operations.h"
#include "cores/mips/model/context.h"
#include "cores/mips/model/mips_core.h"
#include "foundation/base/exceptions.h"

#include <cstring>
#include <stdexcept>
#include <vector>

namespace mips_memory {

namespace {

class mips_core_view : public core_view {
public:
    mips_core_view(mips_core& core, context& registers) : core_(core), registers_(registers) {}

    int soc_number() const override { return static_cast<int>(core_.soc_number()); }
    int core_number() const override { return core_.core_number(); }
    std::uint32_t config(unsigned n) const override { return core_.config(n); }
    std::uint32_t prid() const override { return core_.prid(); }
    core_part& settings() override { return core_.settings(); }
    bool mt_present() const override { return core_.mt_present(); }
    int bound_tc(std::uint32_t thread) const override { return core_.bound_tc(thread); }
    // GuestIDs tag the root TLB's entries where the core has VZ and GuestCtl0.RAD is clear.
    bool uses_guest_id(std::uint32_t thread) override {
        return core_.root_asid_dealias_off(thread);
    }
    bool is_big_endian() override { return core_.read_core_config() == 1; }
    std::uint32_t read_register(std::uint32_t thread, std::uint32_t index) override {
        return registers_.read_register(thread, 0, -1, index).to_uint32();
    }
    void write_register(std::uint32_t thread, std::uint32_t index, std::uint32_t value) override {
        registers_.write_register(thread, 0, -1, index, integer_variant(value));
    }
    std::uint64_t read_register64(std::uint32_t thread, std::uint32_t index) override {
        return registers_.read_register(thread, 0, -1, index).to_uint64();
    }
    // Replaces the base version, which refuses values above 32 bits; here the full 64 bits go on
    // to the register context.
    void write_register64(std::uint32_t thread, std::uint32_t index, std::uint64_t value) override {
        registers_.write_register(thread, 0, -1, index, integer_variant(value));
    }

private:
    // Both references are borrowed, so the core and its register context must outlive the view.
    mips_core& core_;
    context& registers_;
};

} // namespace

// Fallback for views that have only 32-bit registers. 0xFFFFFFFF is still written, while
// 0x100000000 throws before any register is touched, so a value is never silently truncated.
void core_view::write_register64(std::uint32_t thread, std::uint32_t index, std::uint64_t value) {
    if (value > 0xFFFFFFFFu) {
        throw std::out_of_range("register value wider than 32 bits");
    }
    write_register(thread, index, static_cast<std::uint32_t>(value));
}

// The functions run at access time, not here, so whatever they capture must stay valid for as long
// as the region can be reached through the map.
void add_bound_region(memory::map& map, std::uint8_t type, const zel::address_range& range,
                      const std::string& name, bound_accessor::read_function read,
                      bound_accessor::write_function write) {
    auto accessor = std::make_shared<bound_accessor>(std::move(read), std::move(write));
    map.add_descriptor(type, memory::descriptor(range, accessor, name, true));
}

std::unique_ptr<core_view> make_core_view(mips_core& core, context& registers) {
    return std::make_unique<mips_core_view>(core, registers);
}

} // namespace mips_memory

// Takes sole ownership of the view and shares the comms. Neither may be null, because core() and
// comms() dereference them without a check.
memory_mips::memory_mips(std::unique_ptr<mips_memory::core_view> core,
                         std::shared_ptr<target_comms> comms)
    : core_(std::move(core)), comms_(std::move(comms)) {}

memory_mips::~memory_mips() = default;

void memory_mips::read_unmapped(memory::request& r, bool fast_allowed) {
    const std::uint64_t words = zel::size(r.range) / 4;
    // The size is counted in whole words, so 64 to 67 bytes still count as 16 and are read
    // plainly; 68 bytes is the first size that qualifies. Setting values other than 1 and 2 leave
    // the fast path off.
    if (fast_allowed && words > 16) {
        const std::uint32_t mode = core().settings().ejtag.fast_reads;
        bool fast = mode == 1;
        if (mode == 2) {
            // In mode 2 a large read justifies the block transfer by itself, and a smaller one
            // only if the monitor is already loaded. At 1025 words the target isn't asked at all;
            // at 1024 it is.
            fast =
                words > 1024 || comms().simple_action(r.thread, comms_action::fast_monitor_loaded);
        }
        // A false result from the fast read falls through to the plain one, which repeats the
        // whole request. An exception isn't caught here and ends the access.
        if (fast && comms().read(r, true)) {
            return;
        }
    }
    comms().read(r, false);
}

void memory_mips::write_unmapped(const memory::request& r, bool code, bool fast_allowed) {
    // The limit of 67 bytes matches the one for reads: 68 bytes, or 17 words, is the smallest
    // whole-word write that can go fast.
    if (zel::size(r.range) > 67 && fast_allowed && core().settings().ejtag.fast_writes) {
        if (comms().write(r, code, true)) {
            return;
        }
    }
    comms().write(r, code, false);
}

void memory_mips::write_cached(const memory::request& r, bool fast_allowed) {
    write_unmapped(r, icache_coherency_mode_ == 0, fast_allowed);
    if (icache_coherency_mode_ == 1) {
        // Recorded only after the write has returned, so a write that throws leaves no range
        // behind for the later flush.
        pending_code_writes_.add(r);
    }
}

namespace {

// The byte at offset k (0 to 3) of a word as the core sees it.
unsigned lane_shift(std::uint64_t address, bool big_endian) {
    // For an address ending in 1 the byte sits at bits 16 to 23 of a big-endian word and at bits 8
    // to 15 of a little-endian one.
    const unsigned k = static_cast<unsigned>(address & 3u);
    return big_endian ? 8 * (3 - k) : 8 * k;
}

// The whole words around `size` bytes from `start`.
struct word_run {
    std::uint64_t first;
    std::uint64_t last;
    std::vector<std::uint32_t> words;

    // The start is rounded down and the end up: 3 bytes from 0x1002 give first 0x1000 and last
    // 0x1008, hence two words. The member order matters, as the size of the vector is computed
    // from first and last.
    word_run(std::uint64_t start, std::uint64_t size)
        : first(start & ~std::uint64_t{3}), last((start + size + 3) & ~std::uint64_t{3}),
          words(static_cast<std::size_t>((last - first) / 4)) {}
    // The address must lie in [first, last); there is no bounds check.
    std::uint32_t& word_of(std::uint64_t address) { return words[(address - first) / 4]; }
};

// Where the 32-bit part at offset k of an element sits in the element's host-order value: the
// high word of a big-endian doubleword is the one at the lower address.
std::uint32_t part_offset(std::uint32_t k, std::uint32_t element_size, bool big) {
    // In a big-endian doubleword, part 0 goes to offset 4 and part 4 to offset 0. Elements of 16
    // bytes keep their words in address order.
    return big && element_size == 8 ? 4 - k : k;
}

} // namespace

// Only the listed memory spaces qualify; a type not named in the switch, such as the coprocessor
// registers, keeps its halves as they are.
bool memory_mips::swaps_doubleword_halves(std::uint8_t memory_type, std::uint32_t element_size) {
    if (element_size != 8 || !core().is_big_endian()) {
        return false;
    }
    switch (memory_type) {
    case mips_memory::space::virtual_memory:
    case mips_memory::space::drseg:
    case mips_memory::space::eva_user:
    case mips_memory::space::eva_kernel:
    case mips_memory::space::guest_virtual:
    case mips_memory::space::guest_eva_kernel:
    case mips_memory::space::ispram:
    case mips_memory::space::flash:
        return true;
    default:
        return false;
    }
}

// Works in place and by byte copies, so the buffer needs no alignment. Bytes 0 1 2 3 4 5 6 7
// become 4 5 6 7 0 1 2 3, and a second call restores them.
void memory_mips::swap_doubleword_halves(void* buffer, std::uint32_t count) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    for (std::uint32_t e = 0; e < count; ++e) {
        std::uint8_t* element = bytes + std::uint64_t{e} * 8;
        std::uint8_t low[4];
        std::memcpy(low, element, 4);
        std::memmove(element, element + 4, 4);
        std::memcpy(element + 4, low, 4);
    }
}

void memory_mips::check_element_size(std::uint32_t element_size) {
    // Elements of a whole number of words (16 bytes: a vector register's width) move word by
    // word; 1 and 2 bytes move by byte lanes. Any other size has no lane layout: a 3-byte
    // element would be taken as a word and run past the caller's buffer.
    if (element_size != 1 && element_size != 2 && element_size != 4 && element_size != 8 &&
        element_size != 16) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         "memory element size not supported");
    }
}

bool memory_mips::needs_word_lanes(std::uint64_t start, std::uint64_t size,
                                   std::uint32_t element_size) {
    // Three 4-byte elements at 0x1000 can move directly, while one at 0x1002 touches the words at
    // 0x1000 and 0x1004 and needs lanes.
    return element_size < 4 || (start & 3u) != 0 || (size & 3u) != 0;
}

void memory_mips::read_in_word_lanes(std::uint64_t start, std::uint32_t element_size,
                                     std::uint32_t count, const word_transfer& read_words,
                                     void* buffer) {
    word_run run(start, std::uint64_t{element_size} * count);
    read_words(run.first, run.last, run.words.data());
    const bool big = core().is_big_endian();
    auto byte_at = [&](std::uint64_t a) {
        return static_cast<std::uint8_t>(run.word_of(a) >> lane_shift(a, big));
    };
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::uint32_t e = 0; e < count; ++e) {
        const std::uint64_t a = start + std::uint64_t{e} * element_size;
        if (element_size == 2) {
            // The two bytes may come from different words: on a little-endian core, a halfword at
            // 0x1003 takes its low byte from the top of the first word and its high byte from the
            // bottom of the second.
            const std::uint16_t value =
                big ? static_cast<std::uint16_t>(byte_at(a) << 8 | byte_at(a + 1))
                    : static_cast<std::uint16_t>(byte_at(a + 1) << 8 | byte_at(a));
            std::memcpy(out + 2 * e, &value, 2);
        } else if (element_size == 1) {
            out[e] = byte_at(a);
        } else {
            for (std::uint32_t k = 0; k < element_size; k += 4) {
                std::uint32_t value = 0;
                for (unsigned b = 0; b < 4; ++b) {
                    const std::uint8_t byte = byte_at(a + k + b);
                    value |=
                        big ? std::uint32_t{byte} << (8 * (3 - b)) : std::uint32_t{byte} << (8 * b);
                }
                // Doubleword halves are already put in value order here, so exchanging them again
                // afterwards would undo it.
                std::memcpy(out + std::uint64_t{e} * element_size +
                                part_offset(k, element_size, big),
                            &value, 4);
            }
        }
    }
}

void memory_mips::write_in_word_lanes(std::uint64_t start, std::uint32_t element_size,
                                      std::uint32_t count, const word_transfer& read_words,
                                      const word_transfer& write_words, const void* buffer) {
    // The words around the bytes are read first, so that only the bytes written change.
    word_run run(start, std::uint64_t{element_size} * count);
    read_words(run.first, run.last, run.words.data());
    const bool big = core().is_big_endian();
    auto set_byte = [&](std::uint64_t a, std::uint8_t value) {
        std::uint32_t& word = run.word_of(a);
        const unsigned shift = lane_shift(a, big);
        // Clears the byte's lane before filling it. Storing 0xAB at 0x1001 on a big-endian core
        // uses shift 16 and turns 0x11223344 into 0x11AB3344.
        word = (word & ~(std::uint32_t{0xFF} << shift)) | (std::uint32_t{value} << shift);
    };
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    for (std::uint32_t e = 0; e < count; ++e) {
        const std::uint64_t a = start + std::uint64_t{e} * element_size;
        if (element_size == 2) {
            std::uint16_t value = 0;
            std::memcpy(&value, in + 2 * e, 2);
            // The lower address gets the high byte on a big-endian core: 0x1234 is stored as 0x12,
            // then 0x34.
            set_byte(a, static_cast<std::uint8_t>(big ? value >> 8 : value));
            set_byte(a + 1, static_cast<std::uint8_t>(big ? value : value >> 8));
        } else if (element_size == 1) {
            set_byte(a, in[e]);
        } else {
            for (std::uint32_t k = 0; k < element_size; k += 4) {
                std::uint32_t value = 0;
                std::memcpy(
                    &value,
                    in + std::uint64_t{e} * element_size + part_offset(k, element_size, big), 4);
                for (unsigned b = 0; b < 4; ++b) {
                    set_byte(a + k + b, static_cast<std::uint8_t>(big ? value >> (8 * (3 - b))
                                                                      : value >> (8 * b)));
                }
            }
        }
    }
    write_words(run.first, run.last, run.words.data());
}

void memory_mips::read_dmseg(memory::request& r) {
    const std::uint32_t pattern = 0xDEADDEADu;
    const std::uint64_t length = zel::size(r.range);
    for (std::uint64_t i = 0; i < length; i += 4) {
        // The last copy is cut to what remains, so a 6-byte request gets 4 bytes and then 2, never
        // running past the buffer.
        std::memcpy(r.buffer + i, &pattern, length - i < 4 ? length - i : 4);
    }
}

void memory_mips::read_tc_snapshot(target_comms& comms, std::uint32_t thread, tc_snapshot& list,
                                   std::uint32_t tc_count, std::uint32_t first_register,
                                   std::uint32_t second_register) {
    list.entries = {{first_register, 4}, {second_register, 4}};
    // Two values per TC, zeroed first. With no TCs the list stays empty, the target isn't
    // contacted, and every later lookup reports false.
    list.values.assign(static_cast<std::size_t>(tc_count) * 2, 0);
    if (tc_count == 0) {
        return;
    }
    comms::register_list registers(list.entries, list.values);
    comms.read_tc_register_list(thread, 0, registers, tc_count);
}

bool memory_mips::tc_snapshot_values(const tc_snapshot& list, std::uint32_t tc,
                                     std::uint32_t& first, std::uint32_t& second) {
    const std::size_t at = static_cast<std::size_t>(tc) * 2;
    // With 4 TCs there are 8 values: TC 3 uses slots 6 and 7, while TC 4 would need 8 and 9 and is
    // refused, leaving both outputs unchanged.
    if (at + 1 >= list.values.size()) {
        return false;
    }
    first = list.values[at];
    second = list.values[at + 1];
    return true;
}
