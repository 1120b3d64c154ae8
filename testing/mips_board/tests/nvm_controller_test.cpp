#include "testing/mips_board/nvm_controller.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace xq_testing {
namespace {

constexpr std::uint32_t ram_bytes = 0x10000;
constexpr std::uint32_t program_flash = 0x1D000000u;
constexpr std::uint32_t boot_flash = 0x1FC00000u;
constexpr std::uint32_t erased = 0xFFFFFFFFu;

// A part on its own: the controller over plain arrays, driven as a program would drive it.
struct part {
    explicit part(pic32_family family, const nvm_options& options = {})
        : memory(nvm_geometry::of(family), ram_bytes), nvm(family, memory, options),
          r(nvm.registers()) {}

    std::uint32_t word(std::uint32_t physical) {
        std::uint32_t value = 0;
        EXPECT_TRUE(memory.read(physical, &value, 4)) << std::hex << physical;
        return value;
    }
    void put(std::uint32_t physical, std::uint32_t value) {
        ASSERT_TRUE(memory.write(physical, &value, 4));
    }
    void unlock() {
        nvm.write(r.nvmkey, 0);
        nvm.write(r.nvmkey, nvm_keys::first);
        nvm.write(r.nvmkey, nvm_keys::second);
    }
    // A write that needs the unlock sequence right before it.
    void write_unlocked(std::uint32_t physical, std::uint32_t value) {
        unlock();
        nvm.write(physical, value);
    }
    // Starts an operation and waits for WR to clear; answers NVMCON then.
    std::uint32_t run(nvm_operation op) {
        nvm.write(r.nvmcon, nvmcon_bits::wren | static_cast<std::uint32_t>(op));
        write_unlocked(r.nvmcon + 8, nvmcon_bits::wr);
        std::uint32_t nvmcon = nvm.read(r.nvmcon);
        for (int i = 0; i < 100 && (nvmcon & nvmcon_bits::wr) != 0; ++i) {
            nvmcon = nvm.read(r.nvmcon);
        }
        nvm.write(r.nvmcon + 4, nvmcon_bits::wren);
        return nvmcon;
    }
    std::uint32_t program_word(std::uint32_t physical, std::uint32_t value) {
        nvm.write(r.nvmaddr, physical);
        nvm.write(r.nvmdata0, value);
        return run(nvm_operation::word_program);
    }
    std::uint32_t program_quad(std::uint32_t physical, const std::vector<std::uint32_t>& quad) {
        nvm.write(r.nvmaddr, physical);
        const std::uint32_t data[] = {r.nvmdata0, r.nvmdata1, r.nvmdata2, r.nvmdata3};
        for (unsigned i = 0; i < 4; ++i) {
            nvm.write(data[i], quad[i]);
        }
        return run(nvm_operation::quad_word_program);
    }
    std::uint32_t erase_page(std::uint32_t physical) {
        nvm.write(r.nvmaddr, physical);
        return run(nvm_operation::page_erase);
    }
    std::uint32_t errors() {
        return nvm.read(r.nvmcon) & (nvmcon_bits::wrerr | nvmcon_bits::lvderr);
    }

    nvm_array_memory memory;
    nvm_controller nvm;
    nvm_registers r;
};

constexpr std::uint32_t wrerr = nvmcon_bits::wrerr;
constexpr std::uint32_t lvderr = nvmcon_bits::lvderr;

// Registers sit where each family has them, with their CLR/SET/INV companions, and nowhere else.
TEST(nvm_controller, registers_and_companions_of_each_family) {
    struct row {
        pic32_family family;
        std::uint32_t physical;
        bool claimed;
    };
    const row rows[] = {
        {pic32_family::mx, 0x1F80F400u, true},  {pic32_family::mx, 0x1F80F40Cu, true},
        {pic32_family::mx, 0x1F80F440u, true},  {pic32_family::mx, 0x1F80F450u, false},
        {pic32_family::mx, 0x1F800600u, false}, {pic32_family::mz, 0x1F800600u, true},
        {pic32_family::mz, 0x1F800668u, true},  {pic32_family::mz, 0x1F800690u, true},
        {pic32_family::mz, 0x1F800000u, true},  {pic32_family::mz, 0x1F8006A0u, false},
        {pic32_family::mz, 0x1F80F400u, false},
    };
    for (const row& c : rows) {
        part p(c.family);
        EXPECT_EQ(p.nvm.claims(c.physical), c.claimed) << std::hex << c.physical;
    }
    // SET, CLR and INV act on the register; NVMKEY reads 0.
    part p(pic32_family::mx);
    p.nvm.write(p.r.nvmaddr, 0x1D000F00u);
    p.nvm.write(p.r.nvmaddr + 4, 0x00000F00u);
    p.nvm.write(p.r.nvmaddr + 8, 0x00000010u);
    p.nvm.write(p.r.nvmaddr + 0xC, 0x00000011u);
    EXPECT_EQ(p.nvm.read(p.r.nvmaddr), 0x1D000001u);
    p.nvm.write(p.r.nvmkey, nvm_keys::first);
    EXPECT_EQ(p.nvm.read(p.r.nvmkey), 0u);
}

// Programming only clears bits; an erase brings the page (and only it) back to ones.
TEST(nvm_controller, programs_clear_bits_until_the_page_is_erased) {
    for (const pic32_family family : {pic32_family::mx, pic32_family::mz}) {
        part p(family);
        const std::uint32_t page = p.nvm.geometry().page_bytes;
        const std::uint32_t a = program_flash + page;
        EXPECT_EQ(p.program_word(a, 0x12345678u) & wrerr, 0u);
        EXPECT_EQ(p.word(a), 0x12345678u);
        EXPECT_EQ(p.program_word(a, 0xFFFF00FFu) & wrerr, 0u);
        EXPECT_EQ(p.word(a), 0x12340078u);
        p.program_word(a + page, 0);
        p.program_word(a - 4, 0);
        EXPECT_EQ(p.erase_page(a + 8) & wrerr, 0u);
        EXPECT_EQ(p.word(a), erased);
        EXPECT_EQ(p.word(a + page - 4), erased);
        EXPECT_EQ(p.word(a - 4), 0u);
        EXPECT_EQ(p.word(a + page), 0u);
        EXPECT_EQ(p.nvm.statistics().completed[1], 4u);
        EXPECT_EQ(p.nvm.statistics().completed[4], 1u);
    }
}

// A row program takes its data from RAM at NVMSRCADDR, to the row holding NVMADDR.
TEST(nvm_controller, row_program_copies_a_row_from_ram) {
    for (const pic32_family family : {pic32_family::mx, pic32_family::mz}) {
        part p(family);
        const std::uint32_t row = p.nvm.geometry().row_bytes;
        for (std::uint32_t i = 0; i < row; i += 4) {
            p.put(0x1000 + i, 0xA5000000u + i);
        }
        p.nvm.write(p.r.nvmaddr, boot_flash + row + 12);
        p.nvm.write(p.r.nvmsrcaddr, 0x1000);
        EXPECT_EQ(p.run(nvm_operation::row_program) & wrerr, 0u);
        for (std::uint32_t i = 0; i < row; i += 4) {
            ASSERT_EQ(p.word(boot_flash + row + i), 0xA5000000u + i) << i;
        }
        EXPECT_EQ(p.word(boot_flash + row - 4), erased);
        EXPECT_EQ(p.word(boot_flash + 2 * row), erased);
    }
}

// The bulk erases each reach their own part of program flash.
TEST(nvm_controller, bulk_erases_reach_their_panels) {
    struct row {
        pic32_family family;
        nvm_operation op;
        bool lower_erased;
        bool upper_erased;
        bool fails;
    };
    const row rows[] = {
        {pic32_family::mx, nvm_operation::program_erase, true, true, false},
        {pic32_family::mx, nvm_operation::all_program_erase, false, false, true},
        {pic32_family::mz, nvm_operation::program_erase, true, false, false},
        {pic32_family::mz, nvm_operation::upper_program_erase, false, true, false},
        {pic32_family::mz, nvm_operation::all_program_erase, true, true, false},
    };
    for (const row& c : rows) {
        part p(c.family);
        const std::uint32_t last = program_flash + p.nvm.geometry().program_bytes - 4;
        p.program_word(program_flash, 0);
        p.program_word(last, 0);
        p.program_word(boot_flash, 0);
        EXPECT_EQ((p.run(c.op) & wrerr) != 0, c.fails);
        EXPECT_EQ(p.word(program_flash) == erased, c.lower_erased);
        EXPECT_EQ(p.word(last) == erased, c.upper_erased);
        EXPECT_EQ(p.word(boot_flash), 0u);
    }
}

// WR starts an operation only right after the unlock sequence and with WREN set.
TEST(nvm_controller, operations_start_only_when_unlocked) {
    struct row {
        std::string name;
        std::vector<std::uint32_t> keys;
        bool write_between;
        bool wren;
        bool starts;
    };
    const row rows[] = {
        {"the sequence", {0, nvm_keys::first, nvm_keys::second}, false, true, true},
        {"no keys", {}, false, true, false},
        {"keys swapped", {nvm_keys::second, nvm_keys::first}, false, true, false},
        {"a wrong key between", {nvm_keys::first, 0, nvm_keys::second}, false, true, false},
        {"a write between", {nvm_keys::first, nvm_keys::second}, true, true, false},
        {"WREN clear", {nvm_keys::first, nvm_keys::second}, false, false, false},
    };
    for (const row& c : rows) {
        part p(pic32_family::mx);
        p.nvm.write(p.r.nvmaddr, program_flash);
        p.nvm.write(p.r.nvmdata0, 0);
        p.nvm.write(p.r.nvmcon, (c.wren ? nvmcon_bits::wren : 0u) | 1u);
        for (const std::uint32_t key : c.keys) {
            p.nvm.write(p.r.nvmkey, key);
        }
        if (c.write_between) {
            p.nvm.write(p.r.nvmdata0, 0);
        }
        p.nvm.write(p.r.nvmcon + 8, nvmcon_bits::wr);
        while (p.nvm.busy()) {
            p.nvm.read(p.r.nvmcon);
        }
        EXPECT_EQ(p.word(program_flash) == 0u, c.starts) << c.name;
        EXPECT_EQ(p.nvm.statistics().refused_starts, c.starts ? 0u : 1u) << c.name;
        // An unlock serves one write only.
        p.nvm.write(p.r.nvmcon + 8, nvmcon_bits::wr);
        EXPECT_FALSE(p.nvm.busy()) << c.name;
    }
}

// WR stays set for the configured number of accesses; the flash changes when it clears, and
// NVMCON cannot be changed meanwhile.
TEST(nvm_controller, wr_clears_after_the_busy_accesses) {
    for (const unsigned busy : {0u, 1u, 5u}) {
        nvm_options options;
        options.busy_accesses = busy;
        part p(pic32_family::mx, options);
        p.nvm.write(p.r.nvmaddr, program_flash);
        p.nvm.write(p.r.nvmdata0, 0x11111111u);
        p.nvm.write(p.r.nvmcon, nvmcon_bits::wren | 1u);
        p.write_unlocked(p.r.nvmcon + 8, nvmcon_bits::wr);
        unsigned seen = 0;
        while (p.nvm.busy()) {
            EXPECT_EQ(p.word(program_flash), erased);
            // Ignored while busy: neither the operation nor WREN changes.
            p.nvm.write(p.r.nvmcon, 4u);
            ++seen;
        }
        EXPECT_EQ(seen, busy);
        EXPECT_EQ(p.word(program_flash), 0x11111111u);
        EXPECT_EQ(p.nvm.read(p.r.nvmcon), nvmcon_bits::wren | 1u);
    }
}

// Operations that cannot be done, and injected faults, set WRERR (LVDERR too for low voltage)
// and change nothing; a no-operation run clears both.
TEST(nvm_controller, failed_operations_set_the_error_bits_and_change_nothing) {
    struct row {
        std::string name;
        pic32_family family;
        nvm_operation op;
        std::uint32_t address;
        std::uint32_t source;
        nvm_fault fault;
        std::uint32_t errors;
        // Armed through the board's fault register instead of the call.
        bool by_register = false;
    };
    const row rows[] = {
        {"word below flash", pic32_family::mx, nvm_operation::word_program, 0x1CFFFFFCu, 0,
         nvm_fault::none, wrerr},
        {"word past program flash", pic32_family::mx, nvm_operation::word_program, 0x1D080000u, 0,
         nvm_fault::none, wrerr},
        {"row past boot flash", pic32_family::mx, nvm_operation::row_program, 0x1FC03000u, 0x1000,
         nvm_fault::none, wrerr},
        {"row from flash", pic32_family::mx, nvm_operation::row_program, program_flash, boot_flash,
         nvm_fault::none, wrerr},
        {"row from nowhere", pic32_family::mx, nvm_operation::row_program, program_flash,
         0x00F00000u, nvm_fault::none, wrerr},
        {"quad on MX", pic32_family::mx, nvm_operation::quad_word_program, program_flash, 0,
         nvm_fault::none, wrerr},
        {"write error", pic32_family::mz, nvm_operation::word_program, program_flash, 0,
         nvm_fault::write_error, wrerr},
        {"low voltage", pic32_family::mz, nvm_operation::page_erase, program_flash, 0,
         nvm_fault::low_voltage, wrerr | lvderr},
        {"write error by register", pic32_family::mx, nvm_operation::word_program, program_flash, 0,
         nvm_fault::write_error, wrerr, true},
        {"low voltage by register", pic32_family::mz, nvm_operation::row_program, program_flash,
         0x1000, nvm_fault::low_voltage, wrerr | lvderr, true},
    };
    for (const row& c : rows) {
        part p(c.family);
        p.program_word(program_flash + 4, 0x0000FFFFu);
        if (c.by_register) {
            p.nvm.write(p.r.fault, static_cast<std::uint32_t>(c.fault));
            EXPECT_EQ(p.nvm.read(p.r.fault), static_cast<std::uint32_t>(c.fault));
        } else {
            p.nvm.fail_next_operation(c.fault);
        }
        p.nvm.write(p.r.nvmaddr, c.address);
        p.nvm.write(p.r.nvmsrcaddr, c.source);
        p.nvm.write(p.r.nvmdata0, 0);
        EXPECT_EQ(p.run(c.op) & (wrerr | lvderr), c.errors) << c.name;
        EXPECT_EQ(p.word(program_flash), erased) << c.name;
        EXPECT_EQ(p.word(program_flash + 4), 0x0000FFFFu) << c.name;
        EXPECT_EQ(p.nvm.statistics().failed, 1u) << c.name;
        // The error bits cannot be written away, only cleared by a no-operation.
        p.nvm.write(p.r.nvmcon + 4, wrerr | lvderr);
        EXPECT_EQ(p.errors(), c.errors) << c.name;
        EXPECT_EQ(p.run(nvm_operation::none) & (wrerr | lvderr | nvmcon_bits::wr), 0u) << c.name;
        // The fault was for one operation.
        EXPECT_EQ(p.program_word(program_flash, 0) & wrerr, 0u) << c.name;
    }
}

// NVMPWP protects program flash below its boundary; it changes only when unlocked and while
// PWPULOCK is set, and a cleared PWPULOCK holds until reset.
TEST(nvm_controller, program_flash_protection) {
    part p(pic32_family::mz);
    p.nvm.write(p.r.nvmpwp, 0x80008000u);
    EXPECT_EQ(p.nvm.read(p.r.nvmpwp), 0x80000000u) << "written without the unlock";
    p.write_unlocked(p.r.nvmpwp, 0x80008FFFu);
    EXPECT_EQ(p.nvm.read(p.r.nvmpwp), 0x80008000u);
    EXPECT_TRUE(p.nvm.protected_address(program_flash + 0x7FFC));
    EXPECT_FALSE(p.nvm.protected_address(program_flash + 0x8000));
    EXPECT_NE(p.program_word(program_flash + 0x4000, 0) & wrerr, 0u);
    EXPECT_EQ(p.word(program_flash + 0x4000), erased);
    p.run(nvm_operation::none);
    EXPECT_EQ(p.program_word(program_flash + 0x8000, 0) & wrerr, 0u);
    EXPECT_NE(p.run(nvm_operation::all_program_erase) & wrerr, 0u);
    EXPECT_EQ(p.word(program_flash + 0x8000), 0u);
    p.run(nvm_operation::none);
    // Lock it: later writes are ignored until reset.
    p.write_unlocked(p.r.nvmpwp, 0x00004000u);
    p.write_unlocked(p.r.nvmpwp, 0x80000000u);
    EXPECT_EQ(p.nvm.read(p.r.nvmpwp), 0x00004000u);
    p.nvm.reset();
    EXPECT_EQ(p.nvm.read(p.r.nvmpwp), 0x80000000u);
    EXPECT_FALSE(p.nvm.protected_address(program_flash));
}

// NVMBWP protects boot flash pages: bits 12..8 those of 0x1FC00000, bits 4..0 those of
// 0x1FC20000; each half moves only while its own lock bit is set.
TEST(nvm_controller, boot_flash_protection) {
    struct row {
        std::uint32_t nvmbwp;
        std::uint32_t physical;
        bool is_protected;
    };
    const row rows[] = {
        {0x8180u, 0x1FC00000u, true},  {0x8180u, 0x1FC04000u, false}, {0x9080u, 0x1FC10000u, true},
        {0x9080u, 0x1FC30000u, false}, {0x8081u, 0x1FC20000u, true},  {0x8081u, 0x1FC00000u, false},
        {0x8090u, 0x1FC33FFCu, true},  {0x9F9Fu, 0x1FC40000u, true},  {0x9F9Fu, 0x1FC14000u, false},
    };
    for (const row& c : rows) {
        part p(pic32_family::mz);
        p.write_unlocked(p.r.nvmbwp, c.nvmbwp);
        ASSERT_EQ(p.nvm.read(p.r.nvmbwp), c.nvmbwp);
        EXPECT_EQ(p.nvm.protected_address(c.physical), c.is_protected) << std::hex << c.physical;
        EXPECT_EQ((p.program_word(c.physical, 0) & wrerr) != 0, c.is_protected);
    }
    // Clearing the lower lock freezes the lower pages but not the upper ones.
    part p(pic32_family::mz);
    p.write_unlocked(p.r.nvmbwp, 0x0180u);
    p.write_unlocked(p.r.nvmbwp, 0x8081u);
    EXPECT_EQ(p.nvm.read(p.r.nvmbwp), 0x0181u);
    p.nvm.reset();
    EXPECT_EQ(p.nvm.read(p.r.nvmbwp), 0x8080u);
}

// With ECC on (CFGCON.ECCCON 0) words cannot be programmed alone, and a quad must not ask for a
// cleared bit again: a quad merged with what the flash holds programs, one padded with ones fails.
TEST(nvm_controller, ecc_needs_whole_quads_that_the_cells_can_hold) {
    part p(pic32_family::mz);
    const std::uint32_t q = program_flash + 0x10;
    EXPECT_EQ(p.program_word(q + 8, 0x00000BBBu) & wrerr, 0u) << "ECC off by default";
    p.nvm.write(p.r.cfgcon + 4, 0x30u);
    EXPECT_NE(p.program_word(q + 12, 0x00000CCCu) & wrerr, 0u);
    p.run(nvm_operation::none);
    EXPECT_NE(p.program_quad(q, {1, 2, erased, erased}) & wrerr, 0u);
    EXPECT_EQ(p.word(q), erased);
    p.run(nvm_operation::none);
    EXPECT_EQ(p.program_quad(q, {1, 2, 0x00000BBBu, erased}) & wrerr, 0u);
    EXPECT_EQ(p.word(q), 1u);
    EXPECT_EQ(p.word(q + 4), 2u);
    EXPECT_EQ(p.word(q + 8), 0x00000BBBu);
    EXPECT_EQ(p.word(q + 12), erased);
}

// PFSWAP and BFSWAP change only after the unlock, and exchange the panels as addresses see them.
TEST(nvm_controller, panel_swap) {
    part p(pic32_family::mz);
    const std::uint32_t upper_panel = program_flash + 0x100000u;
    const std::uint32_t upper_boot = 0x1FC20000u;
    p.program_word(program_flash, 0x1111u);
    p.program_word(upper_panel, 0x2222u);
    p.program_word(boot_flash + 0x13FFC, 0x3333u);
    p.program_word(upper_boot, 0x4444u);
    p.nvm.write(p.r.nvmcon + 0xC, nvmcon_bits::pfswap);
    EXPECT_EQ(p.nvm.read(p.r.nvmcon) & nvmcon_bits::pfswap, 0u) << "changed without the unlock";
    EXPECT_EQ(p.word(program_flash), 0x1111u);
    for (const std::uint32_t bit : {nvmcon_bits::pfswap, nvmcon_bits::bfswap}) {
        p.nvm.write(p.r.nvmcon + 4, nvmcon_bits::wren);
        p.write_unlocked(p.r.nvmcon + 0xC, bit);
        EXPECT_EQ(p.nvm.read(p.r.nvmcon) & bit, bit);
    }
    EXPECT_EQ(p.word(program_flash), 0x2222u);
    EXPECT_EQ(p.word(upper_panel), 0x1111u);
    EXPECT_EQ(p.word(upper_boot + 0x13FFC), 0x3333u);
    EXPECT_EQ(p.word(boot_flash), 0x4444u);
    // Swapping back restores the order; the bits survive a reset as the arrays do.
    p.nvm.reset();
    EXPECT_EQ(p.nvm.read(p.r.nvmcon), nvmcon_bits::pfswap | nvmcon_bits::bfswap);
    p.write_unlocked(p.r.nvmcon + 0xC, nvmcon_bits::pfswap);
    EXPECT_EQ(p.word(program_flash), 0x1111u);
    // MX has no swap bits.
    part mx(pic32_family::mx);
    mx.write_unlocked(mx.r.nvmcon + 8, nvmcon_bits::pfswap);
    EXPECT_EQ(mx.nvm.read(mx.r.nvmcon), 0u);
}

// The plain arrays refuse accesses that leave them, at either end.
TEST(nvm_controller, array_memory_bounds) {
    nvm_array_memory memory(nvm_geometry::of(pic32_family::mx), ram_bytes);
    std::uint32_t value = 0;
    struct row {
        std::uint32_t physical;
        bool inside;
    };
    const row rows[] = {{0, true},
                        {ram_bytes - 4, true},
                        {ram_bytes - 2, false},
                        {0x1D07FFFCu, true},
                        {0x1D07FFFEu, false},
                        {0x1FC02FFCu, true},
                        {0x1FC03000u, false},
                        {0xFFFFFFFEu, false}};
    for (const row& c : rows) {
        EXPECT_EQ(memory.read(c.physical, &value, 4), c.inside) << std::hex << c.physical;
        EXPECT_EQ(memory.write(c.physical, &value, 4), c.inside) << std::hex << c.physical;
    }
    ASSERT_TRUE(memory.read(0x1D000000u, &value, 4));
    EXPECT_EQ(value, erased);
}

} // namespace
} // namespace xq_testing
