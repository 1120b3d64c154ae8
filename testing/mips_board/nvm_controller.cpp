/*
 * Models the flash controller of PIC32 parts: register writes program, erase and swap the program
 * and boot flash held in an nvm_memory. read() and write() split a physical address into a
 * register and its CLR, SET or INV companion. Two keys written in turn to NVMKEY unlock one
 * following write, and an unlocked write to NVMCON with WR and WREN starts the operation NVMOP
 * names. Register accesses are also the clock: those after the start count the operation down, and
 * at zero finish_operation() changes the flash and reports errors in NVMCON. Address, data and
 * source registers are read at that point, not when WR is set.
 */
#include "testing/mips_board/nvm_controller.h"

#include <algorithm>
#include <cstring>

namespace xq_testing {

namespace {

constexpr std::uint32_t ram_physical = 0;
// CLR, SET and INV companions follow each register.
constexpr std::uint32_t companion_mask = 0xCu;
// Offsets from a register's own address: a write to 0x1F80F408 is split into the base 0x1F80F400
// (NVMCON of the MX) and companion 0x8, which sets bits.
constexpr std::uint32_t companion_clear = 0x4u;
constexpr std::uint32_t companion_set = 0x8u;
constexpr std::uint32_t companion_invert = 0xCu;

constexpr std::uint32_t nvmpwp_unlock = 0x80000000u;
// The boundary moves in steps of 16 KiB, as the low 14 bits are dropped: 0x12345 becomes 0x10000.
constexpr std::uint32_t nvmpwp_boundary = 0x00FFC000u;
constexpr std::uint32_t nvmbwp_lower_unlock = 0x8000u;
constexpr std::uint32_t nvmbwp_lower_pages = 0x1F00u;
constexpr std::uint32_t nvmbwp_upper_unlock = 0x0080u;
constexpr std::uint32_t nvmbwp_upper_pages = 0x001Fu;
constexpr std::uint32_t boot_upper_alias = 0x1FC20000u;
constexpr unsigned boot_alias_pages = 5;
// Five pages of 0x4000 bytes, so a boot swap moves just the pages that have a protection bit.
constexpr std::uint32_t boot_alias_bytes = 0x14000u;
constexpr std::uint32_t cfgcon_ecccon = 0x30u;

// PIC32 cores are little-endian.
void put_word(std::uint8_t* bytes, std::uint32_t value) {
    // Lowest byte first: 0x11223344 is stored as 44 33 22 11.
    for (unsigned i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Gives the register's new value for a write at a companion offset. With old value 0x0C and
// written value 0x0A: CLR gives 0x04, SET 0x0E, INV 0x06, and a plain write 0x0A.
std::uint32_t combine(std::uint32_t old_value, std::uint32_t value, std::uint32_t companion) {
    switch (companion) {
    case companion_clear:
        return old_value & ~value;
    case companion_set:
        return old_value | value;
    case companion_invert:
        return old_value ^ value;
    default:
        return value;
    }
}

} // namespace

// Page and row sizes must stay powers of two: perform() rounds addresses down with ~(size - 1).
nvm_geometry nvm_geometry::of(pic32_family family) {
    nvm_geometry g;
    if (family == pic32_family::mx) {
        g.program_bytes = 0x80000u;
        g.boot_bytes = 0x3000u;
        g.page_bytes = 0x1000u;
        g.row_bytes = 0x200u;
    } else {
        g.program_bytes = 0x200000u;
        g.boot_bytes = 0x74000u;
        g.page_bytes = 0x4000u;
        g.row_bytes = 0x800u;
    }
    return g;
}

// Registers that only the MZ branch assigns keep the struct's defaults on an MX; register_at()
// skips an address of 0.
nvm_registers nvm_registers::of(pic32_family family) {
    nvm_registers r;
    if (family == pic32_family::mx) {
        r.nvmcon = 0x1F80F400u;
        r.nvmkey = 0x1F80F410u;
        r.nvmaddr = 0x1F80F420u;
        r.nvmdata0 = 0x1F80F430u;
        r.nvmsrcaddr = 0x1F80F440u;
        r.window_physical = 0x1F80F000u;
        r.fault = 0x1F80FFF0u;
    } else {
        r.nvmcon = 0x1F800600u;
        r.nvmkey = 0x1F800610u;
        r.nvmaddr = 0x1F800620u;
        r.nvmdata0 = 0x1F800630u;
        r.nvmdata1 = 0x1F800640u;
        r.nvmdata2 = 0x1F800650u;
        r.nvmdata3 = 0x1F800660u;
        r.nvmsrcaddr = 0x1F800670u;
        r.nvmpwp = 0x1F800680u;
        r.nvmbwp = 0x1F800690u;
        r.cfgcon = 0x1F800000u;
        r.window_physical = 0x1F800000u;
        r.fault = 0x1F800FF0u;
    }
    return r;
}

nvm_memory::~nvm_memory() = default;

// RAM starts as zeros and both flash areas as 0xFF, the erased state from which program() can
// clear bits.
nvm_array_memory::nvm_array_memory(const nvm_geometry& geometry, std::uint32_t ram_bytes)
    : areas_{
          area{ram_physical, std::vector<std::uint8_t>(ram_bytes, 0)},
          area{geometry.program_physical, std::vector<std::uint8_t>(geometry.program_bytes, 0xFF)},
          area{geometry.boot_physical, std::vector<std::uint8_t>(geometry.boot_bytes, 0xFF)}} {}

// Finds the one area that holds the whole range, or null. Comparing against the bytes left, not
// against physical + size, avoids wraparound near the top of the address space. With 0x10000 bytes
// of RAM, 4 bytes at 0xFFFE fail because only 2 are left.
nvm_array_memory::area* nvm_array_memory::find(std::uint32_t physical, std::size_t size) {
    for (area& a : areas_) {
        if (physical >= a.physical && physical - a.physical <= a.bytes.size() &&
            size <= a.bytes.size() - (physical - a.physical)) {
            return &a;
        }
    }
    return nullptr;
}

bool nvm_array_memory::read(std::uint32_t physical, void* data, std::size_t size) {
    area* a = find(physical, size);
    if (a == nullptr) {
        return false;
    }
    std::memcpy(data, a->bytes.data() + (physical - a->physical), size);
    return true;
}

bool nvm_array_memory::write(std::uint32_t physical, const void* data, std::size_t size) {
    area* a = find(physical, size);
    if (a == nullptr) {
        return false;
    }
    std::memcpy(a->bytes.data() + (physical - a->physical), data, size);
    return true;
}

nvm_controller::nvm_controller(pic32_family family, nvm_memory& memory, const nvm_options& options)
    : family_(family), memory_(memory), options_(options), geometry_(nvm_geometry::of(family)),
      registers_(nvm_registers::of(family)) {
    // Set here and not in reset(), so CFGCON, and with it the ECC setting, keeps its value over a
    // reset.
    cfgcon_ = options_.cfgcon_reset;
    reset();
}

void nvm_controller::reset() {
    // The panel order is the arrays' state, not the register's: it survives the reset.
    nvmcon_ &= nvmcon_bits::pfswap | nvmcon_bits::bfswap;
    nvmaddr_ = 0;
    nvmdata_ = {};
    nvmsrcaddr_ = 0;
    nvmpwp_ = options_.nvmpwp_reset;
    nvmbwp_ = options_.nvmbwp_reset;
    key_state_ = 0;
    // An operation still counting down is dropped: perform() does not run for it and the flash
    // stays as it was. A pending fault is kept for the next operation that finishes.
    busy_left_ = 0;
}

// Expects an address with the companion bits already masked off.
nvm_controller::reg nvm_controller::register_at(std::uint32_t base) const noexcept {
    const std::pair<std::uint32_t, reg> table[] = {
        {registers_.nvmcon, reg::nvmcon},     {registers_.nvmkey, reg::nvmkey},
        {registers_.nvmaddr, reg::nvmaddr},   {registers_.nvmdata0, reg::nvmdata0},
        {registers_.nvmdata1, reg::nvmdata1}, {registers_.nvmdata2, reg::nvmdata2},
        {registers_.nvmdata3, reg::nvmdata3}, {registers_.nvmsrcaddr, reg::nvmsrcaddr},
        {registers_.nvmpwp, reg::nvmpwp},     {registers_.nvmbwp, reg::nvmbwp},
        {registers_.cfgcon, reg::cfgcon},     {registers_.fault, reg::fault},
    };
    for (const auto& [address, r] : table) {
        // Without the test for 0, an access to physical 0 could match a register the family does
        // not have.
        if (address != 0 && address == base) {
            return r;
        }
    }
    return reg::none;
}

std::uint32_t& nvm_controller::value_of(reg r) noexcept {
    switch (r) {
    case reg::nvmcon:
        return nvmcon_;
    case reg::nvmaddr:
        return nvmaddr_;
    case reg::nvmdata0:
    case reg::nvmdata1:
    case reg::nvmdata2:
    case reg::nvmdata3:
        // Relies on nvmdata0 to nvmdata3 being consecutive in the enum.
        return nvmdata_[static_cast<unsigned>(r) - static_cast<unsigned>(reg::nvmdata0)];
    case reg::nvmsrcaddr:
        return nvmsrcaddr_;
    case reg::nvmpwp:
        return nvmpwp_;
    case reg::nvmbwp:
        return nvmbwp_;
    case reg::cfgcon:
        return cfgcon_;
    case reg::none:
    case reg::nvmkey:
    case reg::fault:
        break;
    }
    // Callers get a reference they may write through, so the dummy is zeroed each time and no
    // earlier write shows up in it.
    ignored_ = 0;
    return ignored_;
}

// Only bits 3..2 are masked, so the four word offsets of a register match but an address inside a
// word, such as 0x1F80F401, does not.
bool nvm_controller::claims(std::uint32_t physical) const noexcept {
    return register_at(physical & ~companion_mask) != reg::none;
}

// Companions and NVMKEY read as 0. The value is taken before the access is counted, so the read
// that ends an operation still shows WR set: with busy_accesses 2, the first two reads show WR and
// the third shows it clear.
std::uint32_t nvm_controller::read(std::uint32_t physical) {
    const reg r = register_at(physical & ~companion_mask);
    ++statistics_.accesses;
    std::uint32_t value = 0;
    if (r == reg::fault) {
        value = static_cast<std::uint32_t>(pending_fault_);
    } else if (r != reg::none && r != reg::nvmkey && (physical & companion_mask) == 0) {
        value = value_of(r);
    }
    count_busy_access();
    return value;
}

void nvm_controller::write(std::uint32_t physical, std::uint32_t value) {
    const reg r = register_at(physical & ~companion_mask);
    const std::uint32_t companion = physical & companion_mask;
    ++statistics_.accesses;
    // The write that sets WR does not count toward its own operation's end.
    const bool was_busy = busy_left_ > 0;
    if (r == reg::fault) {
        // The range check keeps the cast within the enum's values. The fault waits for the next
        // operation to reach finish_operation().
        if (companion == 0 && value <= static_cast<std::uint32_t>(nvm_fault::low_voltage)) {
            pending_fault_ = static_cast<nvm_fault>(value);
        }
    } else if (r == reg::nvmkey) {
        // NVMKEY has no companions.
        if (companion == 0) {
            write_nvmkey(value);
        }
    } else {
        // The unlock is used up by this write whatever register it goes to, so the second key must
        // come directly before the write it is meant for. Reads, and writes to the fault register,
        // leave the key state alone.
        const bool unlocked = key_state_ == 2;
        key_state_ = 0;
        if (r == reg::nvmcon) {
            write_nvmcon(combine(nvmcon_, value, companion), unlocked);
        } else if (r == reg::nvmpwp || r == reg::nvmbwp) {
            if (unlocked) {
                write_protection(r, combine(value_of(r), value, companion));
            }
        } else if (r != reg::none) {
            // These registers need no key, and a write during a running operation takes effect,
            // since perform() reads them at its end.
            std::uint32_t& target = value_of(r);
            target = combine(target, value, companion);
        }
    }
    if (was_busy) {
        count_busy_access();
    }
}

// Steps from 0 to 1 on the first key and from 1 to 2 on the second. The first key always restarts
// at 1; the second key twice, or another value, goes back to 0.
void nvm_controller::write_nvmkey(std::uint32_t value) {
    if (value == nvm_keys::first) {
        key_state_ = 1;
    } else if (value == nvm_keys::second && key_state_ == 1) {
        key_state_ = 2;
    } else {
        key_state_ = 0;
    }
}

// Takes the value after combine(), so setting WR through the SET companion also carries the WREN
// and NVMOP bits already in the register. While an operation runs the whole write is dropped,
// which keeps NVMOP stable until perform() uses it.
void nvm_controller::write_nvmcon(std::uint32_t value, bool unlocked) {
    if (busy()) {
        return;
    }
    const std::uint32_t swaps =
        family_ == pic32_family::mz ? (nvmcon_bits::pfswap | nvmcon_bits::bfswap) : 0u;
    // The error bits are the controller's; the swap bits move only when unlocked.
    const std::uint32_t fixed = nvmcon_bits::wrerr | nvmcon_bits::lvderr | swaps;
    std::uint32_t next = (nvmcon_ & fixed) | (value & (nvmcon_bits::wren | nvmcon_bits::nvmop));
    // Zero on an MX, where swaps is 0, so that family never takes the swap path.
    const std::uint32_t swap_change = (value ^ nvmcon_) & swaps;
    if (swap_change != 0 && unlocked) {
        next = (next & ~swaps) | (value & swaps);
        if ((swap_change & nvmcon_bits::pfswap) != 0) {
            const std::uint32_t panel = geometry_.program_bytes / 2;
            // The swap exchanges the bytes themselves rather than remapping addresses, so changing
            // the bit back restores the old order.
            swap_areas(geometry_.program_physical, geometry_.program_physical + panel, panel);
        }
        if ((swap_change & nvmcon_bits::bfswap) != 0) {
            swap_areas(geometry_.boot_physical, boot_upper_alias, boot_alias_bytes);
        }
        nvmcon_ = next;
        // A write that swaps starts no operation, even with WR set.
        return;
    }
    nvmcon_ = next;
    if ((value & nvmcon_bits::wr) != 0) {
        // A refused start leaves WR clear and sets no error bit, but the new WREN and NVMOP have
        // been stored.
        if (!unlocked || (value & nvmcon_bits::wren) == 0) {
            ++statistics_.refused_starts;
            return;
        }
        start_operation();
    }
}

void nvm_controller::write_protection(reg r, std::uint32_t value) {
    if (r == reg::nvmpwp) {
        // Once a write clears the unlock bit, later writes are ignored until reset. Writing
        // 0x00010000 sets the boundary to 64 KiB and locks it at the same time.
        if ((nvmpwp_ & nvmpwp_unlock) == 0) {
            return;
        }
        nvmpwp_ = value & (nvmpwp_unlock | nvmpwp_boundary);
        return;
    }
    // Each half of NVMBWP moves only while its own lock bit is open; a lock bit, once cleared,
    // stays clear until reset.
    std::uint32_t next = nvmbwp_;
    for (const auto& [unlock, pages] : {std::pair{nvmbwp_lower_unlock, nvmbwp_lower_pages},
                                        std::pair{nvmbwp_upper_unlock, nvmbwp_upper_pages}}) {
        // Tests the old register, so the halves do not affect each other. With NVMBWP at 0x8000,
        // writing 0x019F gives 0x0100: the lower half takes its page bit and locks, the upper half
        // was locked already and keeps 0.
        if ((nvmbwp_ & unlock) != 0) {
            next = (next & ~(unlock | pages)) | (value & (unlock | pages));
        }
    }
    nvmbwp_ = next;
}

void nvm_controller::start_operation() {
    nvmcon_ |= nvmcon_bits::wr;
    const auto op = static_cast<nvm_operation>(nvmcon_ & nvmcon_bits::nvmop);
    // The empty operation completes at once, without the countdown or a pending fault. Apart from
    // reset() it is what clears WRERR and LVDERR; a later success leaves them set.
    if (op == nvm_operation::none) {
        nvmcon_ &= ~(nvmcon_bits::wr | nvmcon_bits::wrerr | nvmcon_bits::lvderr);
        ++statistics_.completed[0];
        return;
    }
    busy_left_ = options_.busy_accesses;
    // With busy_accesses 0 the operation ends within the write that started it, since no countdown
    // would reach finish_operation().
    if (busy_left_ == 0) {
        finish_operation();
    }
}

void nvm_controller::count_busy_access() {
    // The first test keeps an idle counter from wrapping below 0; the second runs
    // finish_operation() once, on the step from 1 to 0.
    if (busy_left_ > 0 && --busy_left_ == 0) {
        finish_operation();
    }
}

void nvm_controller::finish_operation() {
    const auto op = static_cast<nvm_operation>(nvmcon_ & nvmcon_bits::nvmop);
    const nvm_fault fault = pending_fault_;
    // A fault is spent on one operation.
    pending_fault_ = nvm_fault::none;
    // A fault skips perform(), so the failed operation leaves the flash unchanged.
    if (fault == nvm_fault::none && perform(op)) {
        ++statistics_.completed[static_cast<unsigned>(op)];
    } else {
        nvmcon_ |= nvmcon_bits::wrerr;
        if (fault == nvm_fault::low_voltage) {
            nvmcon_ |= nvmcon_bits::lvderr;
        }
        ++statistics_.failed;
    }
    nvmcon_ &= ~nvmcon_bits::wr;
}

// Returns false for an operation the family lacks or the flash refuses, which finish_operation()
// reports as WRERR. NVMADDR is rounded down to the operation's unit and must be a physical
// address: 0x9D000000 is outside in_flash() and fails.
bool nvm_controller::perform(nvm_operation op) {
    const bool mz = family_ == pic32_family::mz;
    const std::uint32_t panel = geometry_.program_bytes / 2;
    std::array<std::uint8_t, 16> data{};
    switch (op) {
    case nvm_operation::word_program:
        if (ecc_on()) {
            return false;
        }
        put_word(data.data(), nvmdata_[0]);
        return program(nvmaddr_ & ~3u, data.data(), 4);
    case nvm_operation::quad_word_program:
        if (!mz) {
            return false;
        }
        for (unsigned i = 0; i < 4; ++i) {
            put_word(data.data() + 4 * i, nvmdata_[i]);
        }
        return program(nvmaddr_ & ~15u, data.data(), 16);
    case nvm_operation::row_program: {
        std::vector<std::uint8_t> row(geometry_.row_bytes);
        // Unlike NVMADDR, the source may be a kseg0 or kseg1 address: 0xA0001000 becomes 0x1000.
        const std::uint32_t source = nvmsrcaddr_ & 0x1FFFFFFFu;
        if (in_flash(source, geometry_.row_bytes) ||
            !memory_.read(source, row.data(), row.size())) {
            return false;
        }
        // On an MZ, with rows of 0x800 bytes, 0x1D000A10 programs the row at 0x1D000800.
        return program(nvmaddr_ & ~(geometry_.row_bytes - 1), row.data(), geometry_.row_bytes);
    }
    case nvm_operation::page_erase:
        return erase(nvmaddr_ & ~(geometry_.page_bytes - 1), geometry_.page_bytes);
    case nvm_operation::program_erase:
        // On an MZ this covers the lower panel only, 0x100000 bytes; on an MX it covers all
        // program flash.
        return erase(geometry_.program_physical, mz ? panel : geometry_.program_bytes);
    case nvm_operation::upper_program_erase:
        return mz && erase(geometry_.program_physical + panel, panel);
    case nvm_operation::all_program_erase:
        return mz && erase(geometry_.program_physical, geometry_.program_bytes);
    case nvm_operation::none:
        return true;
    }
    return false;
}

// Works on a copy of the cells and writes it back only when every byte has passed, so a refusal
// partway leaves the flash untouched.
bool nvm_controller::program(std::uint32_t physical, const std::uint8_t* data, std::uint32_t size) {
    if (!in_flash(physical, size) || any_protected(physical, size)) {
        return false;
    }
    std::vector<std::uint8_t> cells(size);
    if (!memory_.read(physical, cells.data(), size)) {
        return false;
    }
    for (std::uint32_t i = 0; i < size; ++i) {
        // Programming can only turn ones into zeros: a cell of 0xF0 given 0x3C becomes 0x30. With
        // ECC on, that same byte fails the operation.
        const auto result = static_cast<std::uint8_t>(cells[i] & data[i]);
        // With ECC the check bits are computed from the data asked for; cells that cannot
        // follow it would read back as corrupted.
        if (ecc_on() && result != data[i]) {
            return false;
        }
        cells[i] = result;
    }
    return memory_.write(physical, cells.data(), size);
}

// One protected page in the range refuses the whole erase, so a panel erase fails if the write
// protection covers any of it.
bool nvm_controller::erase(std::uint32_t physical, std::uint32_t size) {
    if (!in_flash(physical, size) || any_protected(physical, size)) {
        return false;
    }
    const std::vector<std::uint8_t> erased(size, 0xFF);
    return memory_.write(physical, erased.data(), size);
}

// The range must lie wholly within one of the two flash areas.
bool nvm_controller::in_flash(std::uint32_t physical, std::uint32_t size) const noexcept {
    const auto inside = [&](std::uint32_t start, std::uint32_t bytes) {
        return physical >= start && physical - start <= bytes && size <= bytes - (physical - start);
    };
    return inside(geometry_.program_physical, geometry_.program_bytes) ||
           inside(geometry_.boot_physical, geometry_.boot_bytes);
}

bool nvm_controller::protected_address(std::uint32_t physical) const noexcept {
    if (family_ != pic32_family::mz) {
        return false;
    }
    if (physical >= geometry_.program_physical &&
        physical - geometry_.program_physical < geometry_.program_bytes) {
        // The boundary is an offset from the start of program flash, and what lies below it is
        // protected: 0x10000 covers the first 64 KiB, and 0 covers nothing.
        return physical - geometry_.program_physical < (nvmpwp_ & nvmpwp_boundary);
    }
    if (physical < geometry_.boot_physical ||
        physical - geometry_.boot_physical >= geometry_.boot_bytes) {
        return false;
    }
    // Boot flash pages of the lower alias are bits 12..8, those of the upper alias bits 4..0;
    // pages past the fifth of an alias have no protection bit.
    const unsigned shift = geometry_.page_bytes == 0x4000u ? 14 : 12;
    // The mask keeps the offset within a 128 KiB alias: 0x1FC04000 is page 1 of the lower alias
    // and tests bit 9, while 0x1FC24000 is page 1 of the upper one and tests bit 1.
    const unsigned page = (physical & 0x1FFFFu) >> shift;
    if (page >= boot_alias_pages) {
        return false;
    }
    const unsigned bit = physical < boot_upper_alias ? page + 8 : page;
    return (nvmbwp_ & (1u << bit)) != 0;
}

bool nvm_controller::any_protected(std::uint32_t physical, std::uint32_t size) const noexcept {
    // The step is no larger than a page, so no protected page is skipped; the check after the loop
    // covers the last byte. The size must not be 0, or that check would look at the byte before
    // the range.
    const std::uint32_t step = std::min<std::uint32_t>(geometry_.page_bytes, 0x1000u);
    for (std::uint32_t offset = 0; offset < size; offset += step) {
        if (protected_address(physical + offset)) {
            return true;
        }
    }
    return protected_address(physical + size - 1);
}

bool nvm_controller::ecc_on() const noexcept {
    // ECC is on only while both ECCCON bits are 0, so a write to CFGCON that sets either one
    // permits single-word programming.
    return family_ == pic32_family::mz && (cfgcon_ & cfgcon_ecccon) == 0;
}

void nvm_controller::swap_areas(std::uint32_t first, std::uint32_t second, std::uint32_t size) {
    std::vector<std::uint8_t> a(size);
    std::vector<std::uint8_t> b(size);
    // Both areas are read before either is written, as the first write overwrites one of them. The
    // exchange goes straight to the memory, past the protection checks and the ones-to-zeros rule
    // of program().
    if (memory_.read(first, a.data(), size) && memory_.read(second, b.data(), size)) {
        memory_.write(first, b.data(), size);
        memory_.write(second, a.data(), size);
    }
}

} // namespace xq_testing
