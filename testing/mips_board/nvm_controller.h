#pragma once

// The NVM (flash) controller of a PIC32MX or PIC32MZ microcontroller, with the flash arrays it
// programs, as a small model with state: the register window a program or a debugger reaches
// with word loads and stores, and the memory it acts on behind a small interface (nvm_memory),
// so that it runs on the board's CPU (whose RAM holds the flash, where the CPU fetches from it)
// or on its own over plain arrays (nvm_array_memory) in unit tests.
//
// Registers, at physical addresses (kseg1 adds 0xA0000000), each 4 bytes with CLR, SET and INV
// companions at +4, +8 and +0xC where the family has them:
//
//   register     PIC32MX      PIC32MZ
//   NVMCON       0x1F80F400   0x1F800600   WR 0x8000, WREN 0x4000, WRERR 0x2000, LVDERR 0x1000,
//                                          (MZ) PFSWAP 0x80, BFSWAP 0x40, NVMOP bits 3..0
//   NVMKEY       0x1F80F410   0x1F800610   write only; reads 0
//   NVMADDR      0x1F80F420   0x1F800620   a physical flash address
//   NVMDATA0     0x1F80F430   0x1F800630   (MZ) NVMDATA1-3 at 0x1F800640, 650, 660
//   NVMSRCADDR   0x1F80F440   0x1F800670   the physical RAM address of a row program's data
//   NVMPWP       -            0x1F800680   PWPULOCK bit 31; bits 23..14: program flash below
//                                          0x1D000000 + (value & 0x00FFC000) is write protected
//   NVMBWP       -            0x1F800690   LBWPULOCK 15, LBWP 12..8 (pages of 0x1FC00000),
//                                          UBWPULOCK 7, UBWP 4..0 (pages of 0x1FC20000)
//   CFGCON       -            0x1F800000   ECCCON bits 5..4 (0: flash is programmed with ECC)
//
// Operations. Writing NVMKEY 0xAA996655 then 0x556699AA unlocks the controller for one write:
// setting WR (with WREN set), writing NVMPWP or NVMBWP, or changing PFSWAP or BFSWAP. Any other
// write in between, or a wrong key, locks it again. Setting WR starts the operation NVMCON's
// NVMOP names:
//   0 no operation: clears WRERR and LVDERR; done at once
//   1 word program: NVMDATA0 at NVMADDR (word aligned)
//   2 quad-word program (MZ): NVMDATA0-3 at NVMADDR (16-byte aligned)
//   3 row program: a row from RAM at NVMSRCADDR to NVMADDR (row aligned)
//   4 page erase: the page holding NVMADDR
//   5 program flash erase (MX: all of it; MZ: the lower panel), 6 (MZ) the upper panel,
//   7 (MZ) all of program flash
// A flash operation keeps WR set for options.busy_accesses further register accesses (time
// goes by in accesses, not on a clock), then acts and clears WR. Programming only clears bits
// (the result is old AND new) until the page is erased to all ones. An operation that cannot be
// done (an address outside the flash arrays, a write-protected page, a row whose source is not
// in RAM, an operation the family does not have, a word program while ECC is on, a program with
// ECC on that would need a cleared bit set again, so that the stored check bits would not match
// the data) changes nothing and sets WRERR; an injected fault (fail_next_operation) does the same
// with WRERR or with LVDERR and WRERR. NVMCON writes other than the one setting WR are ignored
// while the controller is busy; WRERR and LVDERR cannot be written.
//
// Panel swap (MZ): toggling PFSWAP exchanges the two program flash panels (0x1D000000 and
// 0x1D100000, 1 MiB each), toggling BFSWAP the two boot flash aliases (0x1FC00000 and 0x1FC20000,
// 0x14000 bytes each), as the addresses see them: the contents trade places in the memory.
//
// reset() is the device's reset: registers take their reset values and the protection locks
// open again; the flash contents, the panel order and CFGCON's ECC setting stay.
//
// Threads: one caller at a time (the board calls it with its core paused or from the program).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace xq_testing {

enum class pic32_family : std::uint8_t { mx, mz };

// Where a family's flash lies and how it is divided.
struct nvm_geometry {
    std::uint32_t program_physical = 0x1D000000u;
    std::uint32_t program_bytes = 0;
    std::uint32_t boot_physical = 0x1FC00000u;
    std::uint32_t boot_bytes = 0;
    // The erase block.
    std::uint32_t page_bytes = 0;
    std::uint32_t row_bytes = 0;

    // MX: 512 KiB program flash, 12 KiB boot flash, 4 KiB pages, 512-byte rows.
    // MZ: 2 MiB program flash (two panels), 0x74000 bytes of boot flash, 16 KiB pages,
    // 2 KiB rows.
    static nvm_geometry of(pic32_family family);
};

// Register addresses (physical) of the two families.
struct nvm_registers {
    std::uint32_t nvmcon = 0;
    std::uint32_t nvmkey = 0;
    std::uint32_t nvmaddr = 0;
    std::uint32_t nvmdata0 = 0;
    // 0 where the family has none (MX: NVMDATA1-3, NVMPWP, NVMBWP, CFGCON).
    std::uint32_t nvmdata1 = 0;
    std::uint32_t nvmdata2 = 0;
    std::uint32_t nvmdata3 = 0;
    std::uint32_t nvmsrcaddr = 0;
    std::uint32_t nvmpwp = 0;
    std::uint32_t nvmbwp = 0;
    std::uint32_t cfgcon = 0;
    // The board's own register for tests, not the part's: writing 1 makes the next flash
    // operation fail with a write error, 2 with a low-voltage error, 0 withdraws it; it reads
    // what is armed.
    std::uint32_t fault = 0;
    // The 4 KiB page that holds them all, to map as one I/O window.
    std::uint32_t window_physical = 0;

    static nvm_registers of(pic32_family family);
};

namespace nvmcon_bits {
constexpr std::uint32_t wr = 0x8000u;
constexpr std::uint32_t wren = 0x4000u;
constexpr std::uint32_t wrerr = 0x2000u;
constexpr std::uint32_t lvderr = 0x1000u;
constexpr std::uint32_t pfswap = 0x80u;
constexpr std::uint32_t bfswap = 0x40u;
constexpr std::uint32_t nvmop = 0xFu;
} // namespace nvmcon_bits

namespace nvm_keys {
constexpr std::uint32_t first = 0xAA996655u;
constexpr std::uint32_t second = 0x556699AAu;
} // namespace nvm_keys

enum class nvm_operation : std::uint8_t {
    none = 0,
    word_program = 1,
    quad_word_program = 2,
    row_program = 3,
    page_erase = 4,
    program_erase = 5,
    upper_program_erase = 6,
    all_program_erase = 7,
};

enum class nvm_fault : std::uint8_t { none, write_error, low_voltage };

// What the controller is made with; the defaults suit a debugger programming a fresh part.
struct nvm_options {
    // Register accesses a flash operation stays busy (WR set) for after WR was set.
    unsigned busy_accesses = 1;
    // Reset values: both open and nothing protected; CFGCON with ECC off (ECCCON 3).
    std::uint32_t nvmpwp_reset = 0x80000000u;
    std::uint32_t nvmbwp_reset = 0x00008080u;
    std::uint32_t cfgcon_reset = 0x00000030u;
};

// The memory behind the controller, by physical address: the flash arrays it programs and the
// RAM a row program reads from.
class nvm_memory {
public:
    virtual ~nvm_memory();
    // False (and nothing read or written) when any byte lies outside the memory.
    virtual bool read(std::uint32_t physical, void* data, std::size_t size) = 0;
    virtual bool write(std::uint32_t physical, const void* data, std::size_t size) = 0;
};

// Plain arrays: RAM from physical 0 and the family's flash arrays (erased, all ones).
class nvm_array_memory : public nvm_memory {
public:
    nvm_array_memory(const nvm_geometry& geometry, std::uint32_t ram_bytes);

    bool read(std::uint32_t physical, void* data, std::size_t size) override;
    bool write(std::uint32_t physical, const void* data, std::size_t size) override;

private:
    struct area {
        std::uint32_t physical;
        std::vector<std::uint8_t> bytes;
    };
    area* find(std::uint32_t physical, std::size_t size);

    std::array<area, 3> areas_;
};

// What the controller has done, for tests and benchmarks to look at.
struct nvm_statistics {
    // Operations completed successfully, indexed by NVMOP.
    std::array<std::uint64_t, 8> completed{};
    // Operations that ended with WRERR.
    std::uint64_t failed = 0;
    // WR settings refused because the controller was not unlocked or WREN was clear.
    std::uint64_t refused_starts = 0;
    // Register accesses.
    std::uint64_t accesses = 0;
};

class nvm_controller {
public:
    // The memory outlives the controller.
    nvm_controller(pic32_family family, nvm_memory& memory, const nvm_options& options = {});

    pic32_family family() const noexcept { return family_; }
    const nvm_geometry& geometry() const noexcept { return geometry_; }
    const nvm_registers& registers() const noexcept { return registers_; }

    // Whether the physical address is one of the controller's registers (or their CLR, SET,
    // INV companions).
    bool claims(std::uint32_t physical) const noexcept;
    // A word access of a register by physical address; other addresses read 0 and ignore
    // writes. Every access counts toward the end of a busy operation.
    std::uint32_t read(std::uint32_t physical);
    void write(std::uint32_t physical, std::uint32_t value);

    // The next flash operation (not a no-operation) fails with the fault, changing nothing.
    void fail_next_operation(nvm_fault fault) noexcept { pending_fault_ = fault; }
    // WR set: an operation is in progress.
    bool busy() const noexcept { return (nvmcon_ & nvmcon_bits::wr) != 0; }
    // Whether a program flash or boot flash address is write protected now.
    bool protected_address(std::uint32_t physical) const noexcept;
    const nvm_statistics& statistics() const noexcept { return statistics_; }

    void reset();

private:
    enum class reg : std::uint8_t {
        none,
        nvmcon,
        nvmkey,
        nvmaddr,
        nvmdata0,
        nvmdata1,
        nvmdata2,
        nvmdata3,
        nvmsrcaddr,
        nvmpwp,
        nvmbwp,
        cfgcon,
        fault,
    };
    reg register_at(std::uint32_t base) const noexcept;
    std::uint32_t& value_of(reg r) noexcept;
    void write_nvmcon(std::uint32_t value, bool unlocked);
    void write_nvmkey(std::uint32_t value);
    void write_protection(reg r, std::uint32_t value);
    void start_operation();
    void count_busy_access();
    void finish_operation();
    // Performs the operation NVMOP names; false when it cannot be done.
    bool perform(nvm_operation op);
    bool program(std::uint32_t physical, const std::uint8_t* data, std::uint32_t size);
    bool erase(std::uint32_t physical, std::uint32_t size);
    bool in_flash(std::uint32_t physical, std::uint32_t size) const noexcept;
    bool any_protected(std::uint32_t physical, std::uint32_t size) const noexcept;
    bool ecc_on() const noexcept;
    void swap_areas(std::uint32_t first, std::uint32_t second, std::uint32_t size);

    pic32_family family_;
    nvm_memory& memory_;
    nvm_options options_;
    nvm_geometry geometry_;
    nvm_registers registers_;

    std::uint32_t nvmcon_ = 0;
    std::uint32_t nvmaddr_ = 0;
    std::array<std::uint32_t, 4> nvmdata_{};
    std::uint32_t nvmsrcaddr_ = 0;
    std::uint32_t nvmpwp_ = 0;
    std::uint32_t nvmbwp_ = 0;
    std::uint32_t cfgcon_ = 0;
    std::uint32_t ignored_ = 0;
    // 0 locked, 1 after the first key, 2 unlocked for one write.
    unsigned key_state_ = 0;
    unsigned busy_left_ = 0;
    nvm_fault pending_fault_ = nvm_fault::none;
    nvm_statistics statistics_;
};

} // namespace xq_testing
