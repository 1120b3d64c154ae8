/*
 * Routes debug-probe memory requests for a 64-bit MIPS core to the code that can carry them out.
 * The constructor fills an address map with one entry per region of each memory type, and read and
 * write check the access, set up the ASID and hand the request to that map. The map calls back
 * into the handlers here, which check address translation, use the fast monitor's buffer, or go on
 * to the target comms. Guest regions rely on the translation object, which is replaced by a
 * refusing one when none is given. Single physical words and the GCR accesses take a separate path
 * that bypasses the map.
 */
#include "cores/mips/model/memory_mips64r6.h"

#include "cores/framework/memory/range_operations.h"
#include "cores/mips/model/flash/flash_texts.h"
#include "cores/mips/model/scoped_setup_asid.h"
#include "foundation/log/server_log.h"
#include "foundation/text/strings.h"
#include "probe_server/server_exception.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

using mips_memory::bound_accessor;
namespace reg = mips_memory::reg;
namespace space = mips_memory::space;

namespace {

// When this Config3 bit is set, access32_phys64 reaches physical memory by reprogramming Segment
// Control instead of using kseg1 or the MMU.
constexpr std::uint32_t mips64r6_config3_sc = 1u << 25;
// The compatibility segments are the 32-bit segment addresses sign-extended to 64 bits, so
// 0x80000000 becomes 0xFFFFFFFF80000000. A zero-extended 0x80000000 is a different address, which
// falls in Xuseg.
constexpr std::uint64_t compat_kseg0 = 0xFFFFFFFF80000000u;
constexpr std::uint64_t compat_kseg1 = 0xFFFFFFFFA0000000u;
constexpr std::uint64_t compat_kseg2 = 0xFFFFFFFFC0000000u;
constexpr std::uint64_t xkphys = 0x8000000000000000u;
// Each window is 2^59 bytes. Eight of them starting at xkphys end at 0xC000000000000000, exactly
// where Xkseg begins.
constexpr std::uint64_t xkphys_window = 0x0800000000000000u;
// Address bits 59 to 63 select the xkphys window; below them lies the physical address.
constexpr std::uint64_t xkphys_offset_mask = xkphys_window - 1;
constexpr std::uint64_t monitor_span = 0x40;
constexpr std::uint32_t mips64r6_gcr_base_offset = 8;
// The bits in which the GCR block's own base register must agree with CMGCRBase.
constexpr std::uint32_t gcr_base_bits = 0xFFFF0000u;

const char* const gcr_map_failed_for_writing = "Failed to map GCR for writing\n";
const char* const mips64r6_physical_failed = "Failed to read physical address 0x%08llx (%s)";
const char* const unmapped_in_mmu = "Address Range Unmapped in MMU\n";

// Being noreturn lets functions that must produce a value or fill outputs end in this call without
// a dummy result.
[[noreturn]] void mips64r6_not_mapped() {
    throw exceptions::mmu_address_not_mapped(mips_memory::text::not_mapped_in_mmu);
}

// [start, end) of the kind; start and end 0 make the whole space.
zel::address_range range_of(std::uint64_t start, std::uint64_t end, std::uint32_t kind) {
    zel::address_range range = zel::make_range(start, end, kind);
    // Both bounds must be 0 for the flag to be set. A range such as kseg2 to 0 also ends with 0,
    // but there it stands for the top of the space, and the flag stays 0.
    range.flag = start == 0 && end == 0 ? 1 : 0;
    return range;
}

zel::address_range range64(std::uint64_t start, std::uint64_t end) {
    return range_of(start, end, TargetAddress::kind_64);
}

// The bytes of an access: the address as the host gave it, 32 or 64 bits wide; a run past the
// top of its space is cut there.
zel::address_range access_range(const mips_address& address, std::uint32_t element_size,
                                std::uint32_t count) {
    // Any kind other than 32-bit is treated as 64-bit, so later code has just two cases to tell
    // apart.
    const std::uint32_t kind =
        address.kind == TargetAddress::kind_32 ? TargetAddress::kind_32 : TargetAddress::kind_64;
    // The element size is widened before multiplying. In 32 bits, 8 bytes times 0x20000000
    // elements would wrap to 0.
    return zel::clipped_range(TargetAddress(address.address, kind),
                              std::uint64_t{element_size} * count);
}

// The same request over another range: the map and the target comms see only the new one.
memory::request moved(const memory::request& r, std::uint64_t start, std::uint64_t end) {
    memory::request copy = r;
    // The address kind is carried over from the old range, and everything outside the range stays
    // as it was in r.
    copy.range = range_of(start, end, r.range.kind);
    return copy;
}

// Without an address translation nothing mapped can be reached.
class no_translation : public mips64r6_translation {
public:
    // The false returned here becomes a not-mapped exception in require_mapped, so reads and
    // writes of mapped root addresses fail before any transfer starts.
    bool address_range_mapped(std::uint32_t, const zel::address_range&, std::uint32_t, bool, int,
                              std::vector<mips_memory::tlb_entry>&) override {
        return false;
    }
    void guest_mapped_access(const memory::request&, bool, const access_function&) override {
        mips64r6_not_mapped();
    }
    void guest_physical_access(const memory::request&, bool, const access_function&) override {
        mips64r6_not_mapped();
    }
    // This throws instead of leaving the two outputs at false, because guest_eva_base would take
    // two false values for an unmapped, uncached segment.
    void check_eva_kernel_segments(std::uint32_t, unsigned, bool&, bool&, bool) override {
        mips64r6_not_mapped();
    }
    // False makes access32_phys64 report a refused access, so a physical word that needs the MMU
    // fails without an exception.
    bool access_via_mmu(std::uint32_t, std::uint64_t, std::uint32_t&, bool) override {
        return false;
    }
};

// Segment Control set so that the six 32-bit segments are unmapped and uncached with virtual
// = physical, and put back as it was when the scope ends. The whole 64-bit registers are saved:
// Segment Control 2 also holds the xkphys controls.
class identity_segments {
public:
    // The constructor only reads. If one of these reads throws, the object was never completed and
    // its destructor does not run, which is right because no register has been changed yet.
    identity_segments(mips_memory::core_view& core, std::uint32_t thread)
        : core_(core), thread_(thread) {
        for (int i = 0; i < 3; ++i) {
            saved_[i] = core.read_register64(thread, registers[i]);
        }
    }
    // From the first write on, the saved values go back whatever happens.
    void program() {
        // This is set before the loop, not after it. If the second write throws, the first
        // register has already changed and the destructor must still put it back.
        changed_ = true;
        for (int i = 0; i < 3; ++i) {
            core_.write_register(thread_, registers[i], identity[i]);
        }
    }
    void restore() {
        if (!changed_) {
            return;
        }
        // Clearing this first makes a second call do nothing, so an explicit restore followed by
        // the destructor writes the registers once.
        changed_ = false;
        for (int i = 0; i < 3; ++i) {
            core_.write_register64(thread_, registers[i], saved_[i]);
        }
    }
    // A failing access leaves through here: the access's failure is the one reported.
    ~identity_segments() {
        // Destructors are noexcept by default, and this one may run while another exception is
        // unwinding. Letting a second exception out would terminate the process.
        try {
            restore();
        } catch (const std::exception&) {
        }
    }

private:
    static constexpr std::uint32_t registers[3] = {reg::seg_ctl0, reg::seg_ctl1, reg::seg_ctl2};
    // Each value belongs to the register at the same index in registers, so the two arrays must
    // keep the same order. Three registers describe the six segments, two in each.
    static constexpr std::uint32_t identity[3] = {0x0C0A0E0Au, 0x080A0A0Au, 0x000A040Au};
    mips_memory::core_view& core_;
    std::uint32_t thread_;
    std::uint64_t saved_[3] = {0, 0, 0};
    bool changed_ = false;
};

// A 32-bit physical address as the compatibility segments address it: sign-extended.
std::uint64_t compat_address(std::uint64_t physical) {
    // The order of the casts matters: cut to 32 bits, reinterpret as signed, then widen. So
    // 0x80001000 becomes 0xFFFFFFFF80001000, while 0x1FC00000 stays as it is. Upper bits of the
    // input are dropped, so the caller must rule out addresses above 4 GB first.
    return static_cast<std::uint64_t>(
        static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(physical))));
}

} // namespace

// After construction translation_ is not null, since a missing one is replaced by no_translation.
// The handlers rely on this and call through it without a check.
memory_mips64r6::memory_mips64r6(std::unique_ptr<mips_memory::core_view> core,
                                 std::shared_ptr<target_comms> comms,
                                 std::unique_ptr<mips64r6_translation> translation)
    : memory_mips(std::move(core), std::move(comms)),
      translation_(translation ? std::move(translation) : std::make_unique<no_translation>()) {
    // This needs the base class to hold the comms already, because building the map asks them
    // whether a monitor buffer exists.
    build_map();
}

memory_mips64r6::~memory_mips64r6() = default;

// Regions added here have 64-bit ranges. The trace regions are 32-bit and therefore go to the map
// by another route.
void memory_mips64r6::add_region(std::uint8_t type, std::uint64_t start, std::uint64_t end,
                                 const std::string& name, bound_accessor::read_function read,
                                 bound_accessor::write_function write) {
    mips_memory::add_bound_region(map_, type, range64(start, end), name, std::move(read),
                                  std::move(write));
}

// Regions overlap on purpose and are registered from broad to narrow: useg spans the whole space,
// and the segments, then the monitor and DMSEG areas, follow it. Keep a new region after the one
// it refines. The handlers capture this object's address, so it must stay in place as long as the
// map is used.
void memory_mips64r6::build_map() {
    auto mapped_read = [this](memory::request& r) { read_mapped(r); };
    auto mapped_write = [this](const memory::request& r) { write_mapped(r); };
    auto cached_read = [this](memory::request& r) { read_cached(r); };
    auto monitor_read = [this](memory::request& r) { read_monitor(r); };
    auto monitor_write = [this](const memory::request& r) { write_monitor(r); };
    auto plain_read = [this](memory::request& r) { comms().read(r, false); };
    auto plain_write = [this](const memory::request& r) { comms().write(r, true, false); };
    auto guest_mapped_read = [this](memory::request& r) { read_guest_mapped(r); };
    auto guest_mapped_write = [this](const memory::request& r) { write_guest_mapped(r); };
    // Asked at each region that depends on it.
    auto has_monitor = [this] { return comms().get_fast_monitor_buff(0) != nullptr; };

    // The segments of the 64-bit space that a root view and a guest view share in shape.
    struct segment {
        std::uint64_t start;
        std::uint64_t end;
        const char* name;
    };
    // Xuseg starts at 2 GB, since the addresses below that are left to useg, or to EVA segments 5
    // and 4 in the guest EVA map.
    const segment xuseg{0x80000000u, 0x4000000000000000u, "Xuseg"};
    const segment xsseg{0x4000000000000000u, 0x8000000000000000u, "Xsseg"};
    const segment xkseg{0xC000000000000000u, compat_kseg0, "Xkseg"};
    // For example, window(3) is 0x9800000000000000, and window(8) equals the start of Xkseg, so
    // the last window can use it as its end.
    auto window = [](unsigned n) { return xkphys + n * xkphys_window; };

    add_region(space::virtual_memory, 0, 0, "useg", mapped_read, mapped_write);
    for (const segment& s : {xuseg, xsseg}) {
        add_region(space::virtual_memory, s.start, s.end, s.name, mapped_read, mapped_write);
    }
    // The handlers capture n by value because they run long after this loop has ended. It tells
    // read_xkphys and write_xkphys which cache attribute the address carries.
    for (unsigned n = 0; n < 8; ++n) {
        add_region(
            space::virtual_memory, window(n), window(n + 1), "Xkphys CCA " + std::to_string(n),
            [this, n](memory::request& r) { read_xkphys(r, n); },
            [this, n](const memory::request& r) { write_xkphys(r, n); });
    }
    add_region(space::virtual_memory, xkseg.start, xkseg.end, xkseg.name, mapped_read,
               mapped_write);
    // kseg0 writes stream through the monitor too: its stores synchronise the instruction
    // cache word by word, as a code write needs.
    add_region(space::virtual_memory, compat_kseg0, compat_kseg1, "kseg0 (32bit Compat)",
               cached_read,
               [this](const memory::request& r) { write_cached(r, fast_possible(r)); });
    // Whether a fast transfer is possible is asked inside the handler, so the answer belongs to
    // each write and not to the moment the map is built.
    add_region(space::virtual_memory, compat_kseg1, compat_kseg2, "kseg1 (32bit Compat)",
               cached_read,
               [this](const memory::request& r) { write_unmapped(r, false, fast_possible(r)); });
    // An end of 0 means up to the top of the space, as the true end, 2^64, does not fit in 64
    // bits.
    add_region(space::virtual_memory, compat_kseg2, 0, "kseg2+3 (32bit Compat)", mapped_read,
               mapped_write);
    // The check uses the buffer of thread 0 and happens once, while the map is built. A buffer
    // that appears later adds no region, whereas one that disappears is handled by monitor_bytes
    // at each access.
    if (has_monitor()) {
        add_region(space::virtual_memory, compat_kseg0, compat_kseg0 + monitor_span,
                   "kseg0 monitor region", monitor_read, monitor_write);
    }
    if (has_monitor()) {
        add_region(space::virtual_memory, compat_kseg1, compat_kseg1 + monitor_span,
                   "kseg1 monitor region", monitor_read, monitor_write);
    }
    // Writes to this region are accepted and dropped: the empty handler reports no error and sends
    // nothing to the target.
    add_region(
        space::virtual_memory, 0xFFFFFFFFFF200000u, 0xFFFFFFFFFF280000u, "DMSEG code region",
        [this](memory::request& r) { read_dmseg(r); }, [](const memory::request&) {});
    if (has_monitor()) {
        add_region(space::drseg, 0xFFFFFFFFFF300000u, 0xFFFFFFFFFF400000u, "DRSEG", plain_read,
                   plain_write);
    }

    // A select takes 0x100 bytes, which is 32 registers of 8 bytes. Register 12 of select 2 is
    // therefore at 0x200 + 12 * 8 = 0x260.
    for (unsigned s = 0; s < 8; ++s) {
        add_region(
            space::guest_cp0, 0x100u * s, 0x100u * (s + 1),
            "CP0 Guest Regs Select" + std::to_string(s),
            [this, s](memory::request& r) { read_guest_registers(r, s); },
            [this, s](const memory::request& r) { write_guest_registers(r, s); });
    }
    add_region(space::guest_virtual, 0, 0, "Guest useg", guest_mapped_read, guest_mapped_write);
    struct eva_segment {
        unsigned number;
        std::uint64_t start;
        std::uint64_t end;
        const char* span;
    };
    // The lambda copies the segment number into the handlers, because the segment description
    // passed in is a temporary that is gone once the call returns.
    auto add_guest_eva = [this](const eva_segment& s) {
        const unsigned n = s.number;
        add_region(
            space::guest_eva_kernel, s.start, s.end,
            "Guest EVA Kernel Mode Segment " + std::to_string(n) + ", " + s.span,
            [this, n](memory::request& r) { read_guest_eva(r, n); },
            [this, n](const memory::request& r) { write_guest_eva(r, n); });
    };
    // Segment numbers fall as addresses rise: 5 and 4 cover the low 2 GB, and 3 down to 0 cover
    // the compatibility area at the top of the 64-bit space.
    add_guest_eva({5, 0, 0x40000000u, "0 to 1.0GB"});
    add_guest_eva({4, 0x40000000u, 0x80000000u, "1.0GB to 2.0GB"});
    // The area between the low 2 GB and the compatibility segments is the same for both guest
    // types, so it is registered once for each of them.
    for (const std::uint8_t type : {space::guest_virtual, space::guest_eva_kernel}) {
        for (const segment& s : {xuseg, xsseg}) {
            add_region(type, s.start, s.end, std::string("Guest ") + s.name, guest_mapped_read,
                       guest_mapped_write);
        }
        // Unlike the root windows, the guest windows share one behaviour. The cache attribute
        // appears in the region's name but does not affect the access, and the mask removes it
        // from the address.
        for (unsigned n = 0; n < 8; ++n) {
            add_region(
                type, window(n), window(n + 1), "Guest Xkphys CCA " + std::to_string(n),
                [this](memory::request& r) { read_guest_physical(r, 0, xkphys_offset_mask); },
                [this](const memory::request& r) {
                    write_guest_physical(r, 0, xkphys_offset_mask);
                });
        }
        add_region(type, xkseg.start, xkseg.end, std::string("Guest ") + xkseg.name,
                   guest_mapped_read, guest_mapped_write);
    }
    add_guest_eva({3, compat_kseg0, compat_kseg1, "2.0GB to 2.5GB"});
    add_guest_eva({2, compat_kseg1, compat_kseg2, "2.5GB to 3.0GB"});
    add_guest_eva({1, compat_kseg2, 0xFFFFFFFFE0000000u, "3.0GB to 3.5GB"});
    add_guest_eva({0, 0xFFFFFFFFE0000000u, 0, "3.5GB to 4.0GB"});
    // Here the base is subtracted to get the guest physical address, and the all-ones mask keeps
    // every bit of the difference.
    add_region(
        space::guest_virtual, compat_kseg0, compat_kseg1, "Guest kseg0 (32bit Compat)",
        [this](memory::request& r) { read_guest_physical(r, compat_kseg0, ~0ull); },
        [this](const memory::request& r) { write_guest_physical(r, compat_kseg0, ~0ull); });
    add_region(
        space::guest_virtual, compat_kseg1, compat_kseg2, "Guest kseg1 (32bit Compat)",
        [this](memory::request& r) { read_guest_physical(r, compat_kseg1, ~0ull); },
        [this](const memory::request& r) { write_guest_physical(r, compat_kseg1, ~0ull); });
    add_region(space::guest_virtual, compat_kseg2, 0, "Guest kseg2+3 (32bit Compat)",
               guest_mapped_read, guest_mapped_write);

    // These ranges cover the whole 32-bit space, so they cannot go through add_region, which
    // builds 64-bit ones.
    auto add_trace_region = [this](std::uint8_t type, const char* name,
                                   bound_accessor::read_function read,
                                   bound_accessor::write_function write) {
        mips_memory::add_bound_region(map_, type, range_of(0, 0, TargetAddress::kind_32), name,
                                      std::move(read), std::move(write));
    };
    add_trace_region(space::trace_control, "Trace Control Block Registers", plain_read,
                     plain_write);
    // The trace_fast setting is looked up at each read, so a change takes effect without
    // rebuilding the map. Writing trace data raises an error instead of being ignored.
    add_trace_region(
        space::trace_data, "Trace Data",
        [this](memory::request& r) { comms().read(r, core().settings().mips.trace_fast); },
        [](const memory::request&) {
            exceptions::raise_category_error(exceptions::code::bad_parameter,
                                             mips_memory::text::trace_data_write);
        });
}

namespace {

// Whether the whole words around an access lie below the top of its space; an access whose
// words would reach the top goes as it is.
bool words_fit(const zel::address_range& range, std::uint64_t size) {
    // At least 3 bytes must remain between the end of the access and the top, so that rounding up
    // to a whole word cannot wrap. With 32-bit addresses, 4 bytes at 0xFFFFFFF8 leave 7 - 4 = 3
    // and fit, while 4 bytes at 0xFFFFFFF9 leave 2 and do not. The first two tests keep the
    // subtractions from going below zero.
    const std::uint64_t top = range.kind == TargetAddress::kind_32 ? 0xFFFFFFFFull : ~0ull;
    return range.start <= top && size <= top - range.start && top - range.start - size >= 3;
}

} // namespace

void memory_mips64r6::read_range(std::uint32_t thread, std::uint8_t memory_type, std::uint32_t asid,
                                 const zel::address_range& range, std::uint8_t* buffer) {
    // The scope needs a name so that it lives until the map has finished. An unnamed temporary
    // would end before the access starts.
    scoped_setup_asid asid_scope(thread, memory_type, asid, core());
    memory::request r(thread, range, buffer, memory_type, nullptr, asid);
    map_.read(r);
}

void memory_mips64r6::write_range(std::uint32_t thread, std::uint8_t memory_type,
                                  std::uint32_t asid, const zel::address_range& range,
                                  const std::uint8_t* buffer) {
    scoped_setup_asid asid_scope(thread, memory_type, asid, core());
    const memory::request r(thread, range, buffer, memory_type, nullptr, asid);
    map_.write(r);
}

// The result is true on every normal return, and failures reach the caller as exceptions. The
// second and third parameters play no part in the access.
bool memory_mips64r6::read(std::uint32_t thread, std::uint32_t, std::uint32_t,
                           std::uint8_t memory_type, std::uint32_t asid, std::uint32_t element_size,
                           std::uint32_t count, const mips_address& address, void* buffer) {
    check_element_size(element_size);
    const std::uint64_t size = std::uint64_t{element_size} * count;
    // An empty access stops here, after the element size was checked, and does not touch the
    // target.
    if (size == 0) {
        return true;
    }
    const zel::address_range range = access_range(address, element_size, count);
    if (!words_fit(range, size) || !needs_word_lanes(range.start, size, element_size)) {
        read_range(thread, memory_type, asid, range, static_cast<std::uint8_t*>(buffer));
        // The halves are swapped after the transfer, in place in the caller's buffer. The word
        // lane path below does not come through here.
        if (swaps_doubleword_halves(memory_type, element_size)) {
            swap_doubleword_halves(buffer, count);
        }
        return true;
    }
    // The helper asks for whole-word ranges through the callback. Each one goes through
    // read_range, so it gets its own ASID scope and its own map lookup, with the address kind of
    // the original access.
    read_in_word_lanes(
        range.start, element_size, count,
        [&](std::uint64_t first, std::uint64_t last, std::uint32_t* data) {
            read_range(thread, memory_type, asid, range_of(first, last, range.kind),
                       reinterpret_cast<std::uint8_t*>(data));
        },
        buffer);
    return true;
}

bool memory_mips64r6::write(std::uint32_t thread, std::uint32_t, std::uint32_t,
                            std::uint8_t memory_type, std::uint32_t asid,
                            std::uint32_t element_size, std::uint32_t count,
                            const mips_address& address, const void* buffer) {
    check_element_size(element_size);
    const std::uint64_t size = std::uint64_t{element_size} * count;
    if (size == 0) {
        return true;
    }
    const zel::address_range range = access_range(address, element_size, count);
    if (!words_fit(range, size) || !needs_word_lanes(range.start, size, element_size)) {
        if (swaps_doubleword_halves(memory_type, element_size)) {
            // The caller's data is const, so the swap is done on a copy, and it has to happen
            // before the bytes are sent.
            std::vector<std::uint8_t> words(static_cast<const std::uint8_t*>(buffer),
                                            static_cast<const std::uint8_t*>(buffer) + size);
            swap_doubleword_halves(words.data(), count);
            write_range(thread, memory_type, asid, range, words.data());
        } else {
            write_range(thread, memory_type, asid, range, static_cast<const std::uint8_t*>(buffer));
        }
        return true;
    }
    // The helper gets a reader besides the writer, so that words covered only in part can be
    // completed with bytes already in memory. A small write can thus read the target too, which
    // matters at addresses where reading has side effects.
    write_in_word_lanes(
        range.start, element_size, count,
        [&](std::uint64_t first, std::uint64_t last, std::uint32_t* data) {
            read_range(thread, memory_type, asid, range_of(first, last, range.kind),
                       reinterpret_cast<std::uint8_t*>(data));
        },
        [&](std::uint64_t first, std::uint64_t last, std::uint32_t* data) {
            write_range(thread, memory_type, asid, range_of(first, last, range.kind),
                        reinterpret_cast<const std::uint8_t*>(data));
        },
        buffer);
    return true;
}

void memory_mips64r6::flush_region(const mips_memory::write_record& record, bool use_cache_ops) {
    log_message(core().soc_number(), core().core_number(), server_log_level::info, "flush_region",
                "Flushing range %016llx -> %016llx\n",
                static_cast<unsigned long long>(record.range.start),
                static_cast<unsigned long long>(record.range.end));
    // The range kind is passed with the bounds because 32-bit and 64-bit addresses of equal value
    // are not interchangeable.
    comms().sync_code_writes(record.thread, record.range.start, record.range.end, record.range.kind,
                             0, use_cache_ops);
}

void memory_mips64r6::flush_pending_code_writes() {
    // The list is kept merged as writes arrive: each record is one area to flush.
    for (const mips_memory::write_record& record : pending_code_writes_.take()) {
        flush_region(record, false);
    }
}

void memory_mips64r6::get_bev_overlay(std::int64_t& base, std::int64_t& size,
                                      std::int64_t& physical) const {
    // These are positive 64-bit values of 4294967295, not -1, so a caller testing for a negative
    // number will not recognise them.
    base = 0xFFFFFFFF;
    size = 0xFFFFFFFF;
    physical = 0xFFFFFFFF;
}

// Attributes 3, 4 and 5 count as cached. Attribute 2 is uncached without comment, while 0, 1, 6
// and 7 are also handled as uncached but leave a warning. The source text names the calling
// operation in that log line.
bool memory_mips64r6::xkphys_cached(unsigned attribute, const char* source) {
    if (attribute >= 3 && attribute <= 5) {
        return true;
    }
    if (attribute != 2) {
        log_message(core().soc_number(), core().core_number(), server_log_level::warning, source,
                    "Unknown Cache Attribute %d doing uncached access\n",
                    static_cast<int>(attribute));
    }
    return false;
}

// The request goes on with its full xkphys address. The window bits are not removed, unlike in the
// guest windows.
void memory_mips64r6::read_xkphys(memory::request& r, unsigned attribute) {
    if (xkphys_cached(attribute, "read_xkphys_memory")) {
        read_cached(r);
    } else {
        read_unmapped(r, false);
    }
}

// Neither branch asks for the fast transfer that the kseg0 and kseg1 writes may use.
void memory_mips64r6::write_xkphys(const memory::request& r, unsigned attribute) {
    if (xkphys_cached(attribute, "write_xkphys_memory")) {
        write_cached(r, false);
    } else {
        write_unmapped(r, false, false);
    }
}

// Returns normally only when the translation reports the whole range as mapped for this kind of
// access; otherwise it logs and throws. The entries found are not needed here and are discarded.
void memory_mips64r6::require_mapped(const memory::request& r, bool write) {
    std::vector<mips_memory::tlb_entry> entries;
    if (!translation_->address_range_mapped(r.thread, r.range, r.spare, write, 0, entries)) {
        log_message(core().soc_number(), core().core_number(), server_log_level::error,
                    write ? "write_mapped_cached_memory" : "read_mapped_cached_memory", "%s",
                    unmapped_in_mmu);
        mips64r6_not_mapped();
    }
}

void memory_mips64r6::read_mapped(memory::request& r) {
    // The check comes first, so a range that is not mapped throws before the transfer is tried.
    require_mapped(r, false);
    read_unmapped(r, false);
}

void memory_mips64r6::write_mapped(const memory::request& r) {
    require_mapped(r, true);
    write_cached(r, false);
}

// A null result tells the caller to use target memory. A non-null result with length 0 means the
// request is dealt with and there is nothing to copy, so the two cases must be kept apart.
std::uint8_t* memory_mips64r6::monitor_bytes(const memory::request& r, std::uint64_t& length) {
    // A monitor locked in the cache rules the buffer out before the target comms are asked whether
    // it is loaded.
    if (core().settings().ejtag.lock_monitor_in_cache ||
        !comms().simple_action(r.thread, comms_action::fast_monitor_loaded)) {
        return nullptr;
    }
    auto* buffer = reinterpret_cast<std::uint8_t*>(comms().get_fast_monitor_buff(r.thread));
    if (buffer == nullptr) {
        return nullptr;
    }
    // The region is the monitor's sixteen words: what lies past them is not copied.
    const std::uint64_t offset = (r.range.start & 0xFFFFFFu) & ~std::uint64_t{3};
    const std::uint64_t size = zel::size(r.range);
    // For 0x40 bytes starting at offset 0x10, this gives min(0x40, 0x30) = 0x30. From offset 0x40
    // on the length is 0, which also avoids an unsigned subtraction below zero.
    length = offset >= monitor_span ? 0 : std::min(size, monitor_span - offset);
    // The offset is capped as well, so the pointer goes no further than the end of the sixteen
    // words.
    return buffer + std::min(offset, monitor_span);
}

void memory_mips64r6::read_monitor(memory::request& r) {
    std::uint64_t length = 0;
    if (std::uint8_t* bytes = monitor_bytes(r, length)) {
        std::memcpy(r.buffer, bytes, length);
        return;
    }
    read_cached(r);
}

// When the buffer is available, the write changes only that buffer and nothing is sent to the
// target from here. Otherwise it becomes an ordinary cached write.
void memory_mips64r6::write_monitor(const memory::request& r) {
    std::uint64_t length = 0;
    if (std::uint8_t* bytes = monitor_bytes(r, length)) {
        std::memcpy(bytes, r.buffer, length);
        return;
    }
    write_cached(r, false);
}

namespace {

// The 64-bit guest CP0 registers that a request of the guest register type covers: each 8
// bytes of the address are one register of the select.
struct mips64r6_register_run {
    std::uint64_t first; // address of the first register's first byte
    std::uint64_t skip;  // bytes of the first register before the request
    std::uint64_t size;  // bytes of the request
    std::vector<comms::register_entry> entries;
    std::vector<std::uint32_t> values;

    mips64r6_register_run(const memory::request& r, unsigned select)
        : first(r.range.start & ~std::uint64_t{7}), skip(r.range.start & 7u),
          size(zel::size(r.range)) {
        // Rounds up to whole registers, counting the skipped bytes. A 4-byte request at 0x14 has
        // first 0x10 and skip 4, so the count is (4 + 4 + 7) / 8 = 1, and the register is number
        // 2.
        const std::uint64_t count = (skip + size + 7) / 8;
        for (std::uint64_t i = 0; i < count; ++i) {
            // The remainder removes the select from the address, as 0x260 / 8 = 76 gives 12. It
            // also means that a run going past register 31 continues at register 0 of the same
            // select.
            const std::uint32_t number = static_cast<std::uint32_t>((first / 8 + i) % 32);
            entries.push_back({reg::guest_cp0_base + 32 * select + number, 8});
        }
        // Each 8-byte register takes two 32-bit words, so the buffer holds the skipped bytes and
        // the whole request.
        values.assign(2 * entries.size(), 0);
    }
    // Whether the request covers its registers only in part.
    bool partial() const { return skip != 0 || (size & 7u) != 0; }
    // Points at the first byte the request asked for, not at the start of the first register. The
    // pointer is valid as long as values is not resized.
    std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(values.data()) + skip; }
};

} // namespace

void memory_mips64r6::read_guest_registers(memory::request& r, unsigned select) {
    mips64r6_register_run run(r, select);
    // The list works on the run's own vectors: the result is taken from run after the read, so run
    // must outlive the list.
    comms::register_list list(run.entries, run.values);
    comms().read_register_list(r.thread, list);
    std::memcpy(r.buffer, run.bytes(), run.size);
}

void memory_mips64r6::write_guest_registers(const memory::request& r, unsigned select) {
    mips64r6_register_run run(r, select);
    comms::register_list list(run.entries, run.values);
    // Bytes of a register that the request does not cover keep their value.
    if (run.partial()) {
        comms().read_register_list(r.thread, list);
    }
    // The new bytes must go in after the read above, which would otherwise overwrite them with the
    // old register contents.
    std::memcpy(run.bytes(), r.buffer, run.size);
    comms().write_register_list(r.thread, list);
}

void memory_mips64r6::read_guest_mapped(memory::request& r) {
    // The translation calls the lambda with a request of its own making, and that one, not r, is
    // what reaches the target.
    translation_->guest_mapped_access(r, false,
                                      [this](memory::request& copy) { comms().read(copy, false); });
}

void memory_mips64r6::write_guest_mapped(const memory::request& r) {
    // Guest writes go through write_cached, the same function that root mapped writes use, once
    // the translation has produced the request.
    translation_->guest_mapped_access(r, true,
                                      [this](memory::request& copy) { write_cached(copy, false); });
}

namespace {

// The guest physical range behind a guest address in a segment that starts at `base` (or, with
// base 0, in the physical window whose bits `mask` keeps); an address below the base has none.
memory::request guest_physical(const memory::request& r, std::uint64_t base, std::uint64_t mask) {
    const std::uint64_t start = r.range.start;
    // Without this check the unsigned subtraction would wrap and give a huge physical address
    // instead of an error.
    if (start < base) {
        mips64r6_not_mapped();
    }
    // With the kseg0 base, 0xFFFFFFFF80001000 becomes 0x1000. With base 0 and the window mask,
    // 0x9800000000002000 becomes 0x2000.
    const std::uint64_t physical = (start - base) & mask;
    return moved(r, physical, physical + zel::size(r.range));
}

} // namespace

void memory_mips64r6::read_guest_physical(memory::request& r, std::uint64_t base,
                                          std::uint64_t mask) {
    // The address computed here is still a guest physical one. The translation has to turn it into
    // an address the target comms can use before it calls the lambda.
    translation_->guest_physical_access(
        guest_physical(r, base, mask), false,
        [this](memory::request& copy) { comms().read(copy, false); });
}

void memory_mips64r6::write_guest_physical(const memory::request& r, std::uint64_t base,
                                           std::uint64_t mask) {
    translation_->guest_physical_access(
        guest_physical(r, base, mask), true,
        [this](memory::request& copy) { write_cached(copy, false); });
}

// Returns 0 for a mapped segment. This cannot be mistaken for a base, because the other two
// results are the nonzero kseg0 and kseg1 addresses.
std::uint64_t memory_mips64r6::guest_eva_base(std::uint32_t thread, unsigned segment,
                                              const char* source) {
    log_message(core().soc_number(), core().core_number(), server_log_level::debug, source, "\n");
    bool mapped = false;
    bool cached = false;
    translation_->check_eva_kernel_segments(thread, segment, mapped, cached, true);
    if (mapped) {
        return 0;
    }
    return cached ? compat_kseg0 : compat_kseg1;
}

// The segment state is asked for at every access, so a guest that changes its segment setup is
// followed without rebuilding the map.
void memory_mips64r6::read_guest_eva(memory::request& r, unsigned segment) {
    const std::uint64_t base = guest_eva_base(r.thread, segment, "read_eva_guest");
    if (base == 0) {
        read_guest_mapped(r);
    } else {
        read_guest_physical(r, base, ~0ull);
    }
}

void memory_mips64r6::write_guest_eva(const memory::request& r, unsigned segment) {
    const std::uint64_t base = guest_eva_base(r.thread, segment, "write_eva_guest");
    if (base == 0) {
        write_guest_mapped(r);
    } else {
        write_guest_physical(r, base, ~0ull);
    }
}

// Transfers one 32-bit word by one of three routes and returns false on failure, including any
// std::exception thrown on the way. Each failure is logged with its reason, so callers need not
// catch these themselves.
bool memory_mips64r6::access32_phys64(std::uint32_t thread, std::uint64_t physical,
                                      std::uint32_t& value, bool read) {
    const int soc = core().soc_number();
    const int core_no = core().core_number();
    auto failed = [&](const char* why) {
        log_message(soc, core_no, server_log_level::exception, "access32_phys64",
                    mips64r6_physical_failed, static_cast<unsigned long long>(physical), why);
        return false;
    };
    // One word through the target comms at a virtual address; false when it was refused.
    auto transfer = [&](std::uint64_t address) {
        // The request works directly on value: a read stores into it and a write takes its bytes
        // from it.
        memory::request r(thread, range64(address, address + 4),
                          reinterpret_cast<std::uint8_t*>(&value), space::virtual_memory);
        return read ? comms().read(r, false) : comms().write(r, false, false);
    };
    try {
        bool done = false;
        // Config3 is read inside the try block because that read can itself fail.
        if ((core().config(3) & mips64r6_config3_sc) != 0) {
            // The segments reach only the low 4 GB of the physical space.
            if (physical > 0xFFFFFFFFu) {
                return failed("beyond the 32-bit segments");
            }
            identity_segments segments(core(), thread);
            segments.program();
            done = transfer(compat_address(physical));
            // Restoring here and not just in the destructor lets a failed restore reach the catch
            // below and be reported. The destructor would swallow it.
            segments.restore();
        } else if (physical < 0x20000000u) {
            done = transfer(compat_kseg1 + physical);
        } else {
            // Addresses from 512 MB up lie outside kseg1 when there is no Segment Control, so the
            // translation has to supply a mapping.
            done = translation_->access_via_mmu(thread, physical, value, read);
        }
        return done ? true : failed("the access was refused");
    } catch (const std::exception& e) {
        return failed(e.what());
    }
}

// Gives the GCR base once the block itself has confirmed it, or -1 after logging why not. An
// accepted base is at most 0xFFFFFFFF, so it is not negative in 64 bits and -1 remains distinct.
std::int64_t memory_mips64r6::confirmed_gcr_base(std::uint32_t thread, const char* source,
                                                 const char* unreachable) {
    const int soc = core().soc_number();
    const int core_no = core().core_number();
    std::uint64_t base = 0;
    try {
        // The register holds the physical address shifted right by 4, so a value of 0x01FBF800
        // means base 0x1FBF8000.
        base = core().read_register64(thread, reg::cmgcr_base) << 4;
    } catch (const std::exception&) {
        log_message(soc, core_no, server_log_level::error, source, "%s", unreachable);
        return -1;
    }
    log_message(soc, core_no, server_log_level::info, source, "CMGCR Base = 0x%016llx\n",
                static_cast<unsigned long long>(base));
    std::uint32_t block_base = 0;
    if (!read_physical_word(thread, base + mips64r6_gcr_base_offset, block_base)) {
        log_message(soc, core_no, server_log_level::error, source, "%s", unreachable);
        return -1;
    }
    // The exclusive or leaves the differing bits, and the mask ignores the low 16. So 0x1FBF8000
    // and 0x1FBF8005 agree, while 0x1FBF8000 and 0x1FBE8000 do not. The block's word has only 32
    // bits and could not confirm a base above 4 GB.
    if (base > 0xFFFFFFFFu || ((base ^ block_base) & gcr_base_bits) != 0) {
        log_message(soc, core_no, server_log_level::error, source, "%s",
                    mips_memory::text::gcr_base_mismatch);
        return -1;
    }
    return static_cast<std::int64_t>(base);
}

// The base is confirmed again at each call, since software on the target may move the block. This
// costs an extra register read and an extra memory read.
std::int64_t memory_mips64r6::read_gcr(std::uint32_t thread, std::uint32_t block_offset,
                                       std::uint32_t register_offset) {
    const char* const failed = mips_memory::text::gcr_map_failed;
    const std::int64_t base = confirmed_gcr_base(thread, "read_gcr", failed);
    if (base < 0) {
        return -1;
    }
    std::uint32_t value = 0;
    const std::uint64_t address = static_cast<std::uint64_t>(base) + block_offset + register_offset;
    if (!read_physical_word(thread, address, value)) {
        log_message(core().soc_number(), core().core_number(), server_log_level::error, "read_gcr",
                    "%s", failed);
        return -1;
    }
    // The unsigned value is widened, so a register holding 0xFFFFFFFF returns 4294967295 and is
    // not confused with the -1 used for failure.
    return value;
}

// Unlike read_gcr, this has no return value to signal failure with, so a failure is logged and
// then thrown.
void memory_mips64r6::write_gcr(std::uint32_t thread, std::uint32_t block_offset,
                                std::uint32_t register_offset, std::uint32_t value) {
    const std::int64_t base = confirmed_gcr_base(thread, "write_gcr", gcr_map_failed_for_writing);
    bool written = false;
    // When the base could not be confirmed, the cause is already in the log. Execution falls
    // through to the throw below with written still false.
    if (base >= 0) {
        const std::uint64_t address =
            static_cast<std::uint64_t>(base) + block_offset + register_offset;
        written = write_physical_word(thread, address, value);
        if (!written) {
            log_message(core().soc_number(), core().core_number(), server_log_level::error,
                        "write_gcr", "%s", gcr_map_failed_for_writing);
        }
    }
    // A write that did not reach the register is an error for the caller, not a success.
    if (!written) {
        exceptions::raise_category_error(
            exceptions::code::command_fatal,
            zel::format_text(mips_memory::text::gcr_write_failed, block_offset + register_offset));
    }
}

// Flash devices are not supported for this core. Configuring one and sending it a command are
// refused as not available, while looking one up by name fails as not found, in line with the
// empty device list.
void memory_mips64r6::flash_device_configure(const flash::flash_device&) {
    exceptions::raise_category_error(exceptions::code::not_available,
                                     mips_memory::text::command_not_supported);
}

std::uint32_t memory_mips64r6::flash_device_list(std::vector<std::uint8_t>& entries) {
    // Old contents are cleared so that a reused vector agrees with the returned count of 0.
    entries.clear();
    return 0;
}

std::uint32_t memory_mips64r6::flash_device_settings(const std::string&, std::string& text) {
    // The text is cleared before the error is raised, so the caller does not keep the settings of
    // an earlier query. No value is returned after it because the raise does not come back.
    text.clear();
    exceptions::raise_category_error(exceptions::code::bad_parameter,
                                     flash::text::device_not_found);
}

void memory_mips64r6::flash_device_remove(const std::string&) {
    exceptions::raise_category_error(exceptions::code::bad_parameter,
                                     flash::text::device_not_found);
}

void memory_mips64r6::flash_device_command(std::uint32_t, std::uint32_t, std::uint64_t,
                                           std::uint64_t) {
    exceptions::raise_category_error(exceptions::code::not_available,
                                     mips_memory::text::command_not_supported);
}

mips_memory::locked_map memory_mips64r6::locked_accessor() {
    // The lock is taken here and held for as long as the returned object lives, so callers should
    // keep that object just for the duration of their map access. The mutex is recursive, so a
    // thread that already holds it can call this again.
    return mips_memory::locked_map{map_, std::unique_lock<std::recursive_mutex>(map_lock_)};
}
