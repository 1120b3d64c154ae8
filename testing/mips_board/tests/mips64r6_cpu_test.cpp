/*
 * Runs short pieces of assembled MIPS64 release 6 code on a simulated core and compares the stop
 * reason, registers, memory, CP0 and cache contents with known values. Most tests build a machine,
 * place code and data in its physical memory, set registers and the PC, then call run or step
 * until an SDBBP, an exception or the instruction budget ends the run. Large case tables are
 * assembled as one image with a fixed slot per case, so a case's position in its table decides its
 * address. Tests parameterised on byte order run once big-endian and once little-endian. The last
 * parts test physical memory without a core, and debug steps in which the test hands the core one
 * instruction word at a time and a fake handler answers for the debug segment.
 */
#include "mips64r6_cpu.h"
#include "testing/mips_board/tests/mips64r6_assembler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

// Instruction words come from the GNU assembler for MIPS64 release 6, run at test time
// (tests/mips64r6_assembler.h).

namespace xq_testing::mips64 {
namespace {

using register_values = std::vector<std::pair<unsigned, std::uint64_t>>;

// Tests that clear ERL start at kseg1 + code_base or kseg0 + code_base instead, because the low
// addresses then go through the TLB. Tests with identity_mapping set can still start at the plain
// address.
constexpr std::uint64_t code_base = 0x10000;   // physical == virtual (Status.ERL after reset)
// 0x100 bytes hold 64 instruction words, the same figure as the budget the table tests pass to
// run. Between code_base and data there is room for 0x80000 / 0x100 = 2048 slots.
constexpr std::uint64_t case_stride = 0x100;   // each case's code slot
// The low bits are zero so that the buffer falls in set 0 of the L1 caches and its address can be
// compared directly with a cache tag. Moving it off a 16 KiB boundary breaks the cache test.
constexpr std::uint64_t data = 0x90000;        // the data buffer cases load and store at
// RAM ends at 0xFFFFF. The fault tests rely on 0x40000000 lying outside this region and the boot
// region.
constexpr std::uint64_t ram_size = 0x100000;   // RAM at physical 0
constexpr std::uint64_t boot_ram = 0x1FC00000; // RAM under the reset and exception vectors
// Unmapped, uncached window onto low physical memory: adding a physical address gives its virtual
// address, so code at 0x10000 is fetched from 0xFFFFFFFFA0010000 without any TLB entry.
constexpr std::uint64_t kseg1 = 0xFFFFFFFFA0000000ull;
constexpr std::uint64_t kseg0 = 0xFFFFFFFF80000000ull;
// Works out to 0xFFFFFFFFBFC00380. A handler for it is placed at physical boot_ram + 0x380, which
// is the same memory seen through kseg1.
constexpr std::uint64_t general_vector = kseg1 + boot_ram + 0x380; // BEV set
// The data buffer's contents before every case.
constexpr std::uint8_t data_pattern[16] = {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88,
                                           0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x05};

// A core with 1 MiB of RAM at physical 0 and 64 KiB under the boot vectors.
struct machine {
    // The comma expression maps both RAM regions before the profile and the memory pointer reach
    // the core's constructor, so the core never starts on an empty memory. The features default to
    // a plain core; tests for optional units pass their own.
    explicit machine(bool big_endian, const core_features& features = {})
        : memory(std::make_shared<physical_memory>(big_endian)),
          core((memory->map_ram(0, ram_size), memory->map_ram(boot_ram, 0x10000),
                i6400_profile(big_endian, features)),
               memory) {}

    // An ASSERT returns from this function alone, not from the test that called it. That is why
    // callers wrap the call in ASSERT_NO_FATAL_FAILURE; without the wrapper a test would go on to
    // run code that was never written.
    void place(std::uint64_t physical, const std::vector<std::uint8_t>& bytes) {
        // Source that assembles to nothing is reported here, before it could pass as a successful
        // write of zero bytes.
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(memory->write(physical, bytes.data(), bytes.size()));
    }
    // The load address goes to the assembler along with the byte order, since j and jal encode
    // part of an absolute target and so depend on where the code will sit.
    void place(std::uint64_t physical, const std::string& source) {
        place(physical, assemble(source, memory->big_endian(), physical));
    }
    // Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failed
    // read the test is marked failed but carries on with whatever the buffer holds, which starts
    // as zeros.
    std::vector<std::uint8_t> bytes(std::uint64_t physical, std::size_t size) const {
        std::vector<std::uint8_t> out(size);
        EXPECT_TRUE(memory->read(physical, out.data(), size));
        return out;
    }

    // Must stay declared before core: members are initialised in declaration order, and core's
    // initialiser already dereferences this pointer.
    std::shared_ptr<physical_memory> memory;
    cpu core;
};

// The parameter is true for a big-endian core and false for a little-endian one.
class byte_orders : public ::testing::TestWithParam<bool> {};

// gtest puts this text into the test's name, so it may hold only letters, digits and underscores
// and must differ between the two parameters.
std::string order_name(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "big_endian" : "little_endian";
}

// ---------------------------------------------------------------------------------------------
// Instruction semantics: each case runs from its own slot to an SDBBP appended to it.

struct semantics_case {
    // Shown in the failure trace; the name has no influence on how a semantics case runs.
    const char* name;
    // Statements separated by ';'. $4 and $5 are the usual inputs, $2 the result.
    const char* code;
    // Written after the core's reset. Registers left out are relied on to be zero: beqc_taken
    // expects $2 to be 0 without ever setting it, and backward_loop counts $2 up from 0 to 6.
    register_values given;
    // Registers missing from this list are not compared, so an empty list checks just how the run
    // ended. In ll_sc_pair the bytes 00 00 00 05 load as 5 on the big-endian core and as
    // 0x05000000 on the little-endian one, so after adding 1 register $3 holds 6 or 0x05000001.
    register_values expected;
    // Expected values that differ on the little-endian core (loads).
    register_values expected_le = {};
    // Registers holding the case's own address plus this offset.
    std::vector<std::pair<unsigned, std::int64_t>> pc_relative = {};
    // The exception the case raises (the run stops on it); -1 for none.
    int exception = -1;
    // The data buffer's first 8 bytes afterwards (big-endian core / little-endian core).
    std::vector<std::uint8_t> data_be = {};
    // Each byte order looks at its own list, and an empty list skips the memory check. A store
    // case therefore needs both lists filled in, or one of the two cores goes unchecked.
    std::vector<std::uint8_t> data_le = {};
};

constexpr std::uint64_t m1 = ~0ull; // -1

// The source builder and the test both index this one table, so entry i is always the code in slot
// i. Adding a case moves the later ones, which is harmless where expected addresses are relative
// to the case's start. The aluipc result in pc_relative_addresses is the exception: (pc + 0x10000)
// with the low 16 bits cleared gives 0x20000 only while the slot lies below 0x20000, that is for
// an index under 256.
const std::vector<semantics_case>& semantics_cases() {
    static const std::vector<semantics_case> cases = {
        // 32-bit arithmetic wraps at 32 bits and sign-extends.
        {"addiu_wraps", "addiu $2,$4,-1", {{4, 0xFFFFFFFF80000000}}, {{2, 0x7FFFFFFF}}},
        {"daddiu", "daddiu $2,$4,-1", {{4, 0xFFFFFFFF80000000}}, {{2, 0xFFFFFFFF7FFFFFFF}}},
        {"addu", "addu $2,$4,$5", {{4, 0x7FFFFFFF}, {5, 1}}, {{2, 0xFFFFFFFF80000000}}},
        {"daddu", "daddu $2,$4,$5", {{4, 0x7FFFFFFF}, {5, 1}}, {{2, 0x80000000}}},
        {"subu", "subu $2,$4,$5", {{4, 0}, {5, 1}}, {{2, m1}}},
        {"dsubu", "dsubu $2,$4,$5", {{4, 0x100000000}, {5, 1}}, {{2, 0xFFFFFFFF}}},
        {"add", "add $2,$4,$5", {{4, 5}, {5, m1}}, {{2, 4}}},
        {"add_overflow",
         "add $2,$4,$5",
         {{2, 0x1234}, {4, 0x7FFFFFFF}, {5, 1}},
         {{2, 0x1234}},
         {},
         {},
         exc::overflow},
        {"sub_overflow",
         "sub $2,$4,$5",
         {{4, 0xFFFFFFFF80000000}, {5, 1}},
         {{2, 0}},
         {},
         {},
         exc::overflow},
        {"dadd_overflow",
         "dadd $2,$4,$5",
         {{4, 0x7FFFFFFFFFFFFFFF}, {5, 1}},
         {{2, 0}},
         {},
         {},
         exc::overflow},
        {"dsub_overflow",
         "dsub $2,$4,$5",
         {{4, 0x8000000000000000}, {5, 1}},
         {{2, 0}},
         {},
         {},
         exc::overflow},
        {"dadd", "dadd $2,$4,$5", {{4, 0x7FFFFFFF}, {5, 1}}, {{2, 0x80000000}}},
        // Shifts and rotates.
        {"sll", "sll $2,$4,4", {{4, 0x0F000001}}, {{2, 0xFFFFFFFFF0000010}}},
        {"srl", "srl $2,$4,4", {{4, 0xFFFFFFFF80000000}}, {{2, 0x08000000}}},
        {"srl_of_a_wide_value_sign_extends",
         "srl $2,$4,0",
         {{4, 0x80000000}},
         {{2, 0xFFFFFFFF80000000}}},
        // Where the architecture leaves 32-bit operations on wider values unpredictable, the core
        // gives what QEMU gives (values taken from qemu-mips64 -cpu I6400).
        {"sra_of_a_wide_value",
         "sra $2,$4,4; srav $3,$4,$0",
         {{4, 0x8000000000008123}},
         {{2, 0xF800000000000812}, {3, 0x8000000000008123}}},
        {"addu_with_zero_copies_the_whole_register",
         "addu $2,$4,$0; subu $3,$4,$0",
         {{4, 0x0123456789ABCDEF}},
         {{2, 0x0123456789ABCDEF}, {3, 0x0123456789ABCDEF}}},
        {"add_overflow_on_wide_values",
         "add $2,$4,$0",
         {{4, 0x12340000ABCD8765}},
         {},
         {},
         {},
         exc::overflow},
        {"sra", "sra $2,$4,4", {{4, 0xFFFFFFFF80000000}}, {{2, 0xFFFFFFFFF8000000}}},
        {"rotr", "rotr $2,$4,8", {{4, 0x12345678}}, {{2, 0x78123456}}},
        {"sllv", "sllv $2,$4,$5", {{4, 1}, {5, 33}}, {{2, 2}}},
        {"srav", "srav $2,$4,$5", {{4, 0xFFFFFFFF80000000}, {5, 36}}, {{2, 0xFFFFFFFFF8000000}}},
        {"rotrv", "rotrv $2,$4,$5", {{4, 0x12345678}, {5, 4}}, {{2, 0xFFFFFFFF81234567}}},
        {"dsll", "dsll $2,$4,8", {{4, 0x0123456789ABCDEF}}, {{2, 0x23456789ABCDEF00}}},
        {"dsll32", "dsll32 $2,$4,4", {{4, 0x0123456789ABCDEF}}, {{2, 0x9ABCDEF000000000}}},
        {"dsrl", "dsrl $2,$4,4", {{4, 0x8000000000000000}}, {{2, 0x0800000000000000}}},
        {"dsrl32", "dsrl32 $2,$4,0", {{4, 0x0123456789ABCDEF}}, {{2, 0x01234567}}},
        {"dsra", "dsra $2,$4,4", {{4, 0x8000000000000000}}, {{2, 0xF800000000000000}}},
        {"dsra32", "dsra32 $2,$4,4", {{4, 0x8000000000000000}}, {{2, 0xFFFFFFFFF8000000}}},
        {"drotr", "drotr $2,$4,4", {{4, 0x0123456789ABCDEF}}, {{2, 0xF0123456789ABCDE}}},
        {"drotr32", "drotr32 $2,$4,0", {{4, 0x0123456789ABCDEF}}, {{2, 0x89ABCDEF01234567}}},
        {"dsrlv", "dsrlv $2,$4,$5", {{4, 0x8000000000000000}, {5, 65}}, {{2, 0x4000000000000000}}},
        {"drotrv", "drotrv $2,$4,$5", {{4, 1}, {5, 1}}, {{2, 0x8000000000000000}}},
        {"lsa", "lsa $2,$4,$5,3", {{4, 3}, {5, 5}}, {{2, 29}}},
        {"lsa_wraps", "lsa $2,$4,$5,1", {{4, 0x40000000}, {5, 0}}, {{2, 0xFFFFFFFF80000000}}},
        {"dlsa", "dlsa $2,$4,$5,4", {{4, 0x10000000}, {5, 1}}, {{2, 0x100000001}}},
        // Logic, comparisons, immediates.
        {"and_or_xor_nor",
         "and $2,$4,$5; or $3,$4,$5; xor $6,$4,$5; nor $7,$4,$5",
         {{4, 0xFF00FF00FF00FF00}, {5, 0x0FF00FF00FF00FF0}},
         {{2, 0x0F000F000F000F00},
          {3, 0xFFF0FFF0FFF0FFF0},
          {6, 0xF0F0F0F0F0F0F0F0},
          {7, 0x000F000F000F000F}}},
        {"slt_sltu", "slt $2,$4,$5; sltu $3,$4,$5", {{4, m1}, {5, 1}}, {{2, 1}, {3, 0}}},
        {"slti_sltiu", "slti $2,$4,-2; sltiu $3,$5,-1", {{4, m1}, {5, 5}}, {{2, 0}, {3, 1}}},
        {"logic_immediates_zero_extend",
         "ori $2,$0,0x8000; andi $3,$4,0xFFFF; xori $6,$4,0xFFFF",
         {{4, m1}},
         {{2, 0x8000}, {3, 0xFFFF}, {6, 0xFFFFFFFFFFFF0000}}},
        {"lui", "lui $2,0x8000", {}, {{2, 0xFFFFFFFF80000000}}},
        {"aui", "aui $2,$4,1", {{4, 0x7FFFFFFF}}, {{2, 0xFFFFFFFF8000FFFF}}},
        {"daui", "daui $2,$4,0x8000", {{4, 0}}, {{2, 0xFFFFFFFF80000000}}},
        {"dahi", "dahi $4,$4,1", {{4, 5}}, {{4, 0x100000005}}},
        {"dahi_negative", "dahi $4,$4,0xFFFF", {{4, 0}}, {{4, 0xFFFFFFFF00000000}}},
        {"dati", "dati $4,$4,0x8000", {{4, 1}}, {{4, 0x8000000000000001}}},
        {"load_64bit_constant",
         "lui $2,0x0123; ori $2,$2,0x4567; dsll $2,$2,16; ori $2,$2,0x89AB; dsll $2,$2,16; "
         "ori $2,$2,0xCDEF",
         {},
         {{2, 0x0123456789ABCDEF}}},
        {"seleqz_selnez",
         "seleqz $2,$4,$0; selnez $3,$4,$0; seleqz $6,$4,$5; selnez $7,$4,$5",
         {{4, 7}, {5, 1}},
         {{2, 7}, {3, 0}, {6, 0}, {7, 7}}},
        {"clz_clo",
         "clz $2,$4; clo $3,$5; clz $6,$0",
         {{4, 0x00010000}, {5, 0xFFFFFFFFF0000000}},
         {{2, 15}, {3, 4}, {6, 32}}},
        {"dclz_dclo",
         "dclz $2,$4; dclo $3,$5; dclz $6,$0",
         {{4, 1}, {5, m1}},
         {{2, 63}, {3, 64}, {6, 64}}},
        // Multiply and divide.
        {"mul_muh",
         "mul $2,$4,$5; muh $3,$4,$5",
         {{4, static_cast<std::uint64_t>(-3)}, {5, 7}},
         {{2, static_cast<std::uint64_t>(-21)}, {3, m1}}},
        {"mulu_muhu",
         "mulu $2,$4,$5; muhu $3,$4,$5",
         {{4, m1}, {5, 2}},
         {{2, 0xFFFFFFFFFFFFFFFE}, {3, 1}}},
        {"dmul_dmulu",
         "dmul $2,$4,$4; dmulu $3,$4,$4",
         {{4, 0x100000001}},
         {{2, 0x200000001}, {3, 0x200000001}}},
        {"dmuh",
         "dmuh $2,$4,$5; dmuh $3,$5,$5",
         {{4, 0x8000000000000000}, {5, 2}},
         {{2, m1}, {3, 0}}},
        {"dmuhu", "dmuhu $2,$4,$4", {{4, m1}}, {{2, 0xFFFFFFFFFFFFFFFE}}},
        {"div_mod",
         "div $2,$4,$5; mod $3,$4,$5",
         {{4, static_cast<std::uint64_t>(-7)}, {5, 2}},
         {{2, static_cast<std::uint64_t>(-3)}, {3, m1}}},
        {"divu_modu", "divu $2,$4,$5; modu $3,$4,$5", {{4, m1}, {5, 2}}, {{2, 0x7FFFFFFF}, {3, 1}}},
        {"div_by_zero",
         "div $2,$4,$0; mod $3,$4,$0; divu $6,$5,$0; modu $7,$5,$0",
         {{4, 5}, {5, 0xFFFFFFFF80000000}},
         {{2, 5}, {3, 0}, {6, 0xFFFFFFFF80000000}, {7, 0}}},
        {"div_overflowing_quotient",
         "div $2,$4,$5; mod $3,$4,$5",
         {{4, 0xFFFFFFFF80000000}, {5, m1}},
         {{2, 0xFFFFFFFF80000000}, {3, 0}}},
        {"ddiv_dmod",
         "ddiv $2,$4,$5; dmod $3,$4,$5",
         {{4, static_cast<std::uint64_t>(-9)}, {5, 4}},
         {{2, static_cast<std::uint64_t>(-2)}, {3, m1}}},
        {"ddivu_dmodu",
         "ddivu $2,$4,$5; dmodu $3,$4,$5",
         {{4, m1}, {5, 2}},
         {{2, 0x7FFFFFFFFFFFFFFF}, {3, 1}}},
        {"ddiv_by_zero",
         "ddiv $2,$4,$0; dmod $3,$4,$0; ddivu $6,$4,$0; dmodu $7,$4,$0",
         {{4, 0x123456789}},
         {{2, 0x123456789}, {3, 0}, {6, 0x123456789}, {7, 0}}},
        {"ddiv_overflowing_quotient",
         "ddiv $2,$4,$5; dmod $3,$4,$5",
         {{4, 0x8000000000000000}, {5, m1}},
         {{2, 0x8000000000000000}, {3, 0}}},
        // Bit fields and byte shuffles.
        {"bitswap", "bitswap $2,$4", {{4, 0x01020380}}, {{2, 0xFFFFFFFF8040C001}}},
        {"dbitswap", "dbitswap $2,$4", {{4, 0x0100000000000001}}, {{2, 0x8000000000000080}}},
        {"wsbh", "wsbh $2,$4", {{4, 0x11223344}}, {{2, 0x22114433}}},
        {"dsbh", "dsbh $2,$4", {{4, 0x1122334455667788}}, {{2, 0x2211443366558877}}},
        {"dshd", "dshd $2,$4", {{4, 0x1122334455667788}}, {{2, 0x7788556633441122}}},
        {"seb_seh",
         "seb $2,$4; seh $3,$5",
         {{4, 0x80}, {5, 0x7FFF8000}},
         {{2, 0xFFFFFFFFFFFFFF80}, {3, 0xFFFFFFFFFFFF8000}}},
        {"align",
         "align $2,$4,$5,1; align $3,$4,$5,0",
         {{4, 0xAABBCCDD}, {5, 0x11223344}},
         {{2, 0x223344AA}, {3, 0x11223344}}},
        {"dalign",
         "dalign $2,$4,$5,3",
         {{4, 0x0102030405060708}, {5, 0x1112131415161718}},
         {{2, 0x1415161718010203}}},
        {"ext",
         "ext $2,$4,4,8; ext $3,$5,0,32",
         {{4, 0x12345678}, {5, 0x80000000}},
         {{2, 0x67}, {3, 0xFFFFFFFF80000000}}},
        {"dext_dextm_dextu",
         "dext $2,$4,8,16; dextm $3,$4,4,40; dextu $6,$4,32,16",
         {{4, 0x0123456789ABCDEF}},
         {{2, 0xABCD}, {3, 0x56789ABCDE}, {6, 0x4567}}},
        {"ins", "ins $2,$4,8,8", {{2, m1}, {4, 0x12}}, {{2, 0xFFFFFFFFFFFF12FF}}},
        {"dins_dinsm_dinsu",
         "dins $2,$4,16,8; dinsm $3,$5,24,16; dinsu $6,$4,40,8",
         {{4, 0xAB}, {5, 0xFFFF}},
         {{2, 0xAB0000}, {3, 0xFFFF000000}, {6, 0xAB0000000000}}},
        // PC-relative.
        {"pc_relative_addresses",
         "addiupc $2,16; auipc $3,1; aluipc $6,1",
         {},
         {{6, 0x20000}},
         {},
         {{2, 16}, {3, 4 + 0x10000}}},
        {"pc_relative_loads",
         "lwpc $2,1f; lwupc $3,1f; ldpc $6,2f; b 3f; nop; .balign 8; 1: .word 0x80000001; "
         ".word 0; 2: .dword 0x0102030405060708; 3:",
         {},
         {{2, 0xFFFFFFFF80000001}, {3, 0x80000001}, {6, 0x0102030405060708}}},
        // Loads and stores (the data buffer holds 81 82 83 84 85 86 87 88).
        {"loads_sign_and_zero_extend",
         "lb $2,0($4); lbu $3,0($4); lh $6,0($4); lhu $7,0($4); lw $8,0($4); lwu $9,0($4); "
         "ld $10,0($4)",
         {{4, data}},
         {{2, 0xFFFFFFFFFFFFFF81},
          {3, 0x81},
          {6, 0xFFFFFFFFFFFF8182},
          {7, 0x8182},
          {8, 0xFFFFFFFF81828384},
          {9, 0x81828384},
          {10, 0x8182838485868788}},
         {{2, 0xFFFFFFFFFFFFFF81},
          {3, 0x81},
          {6, 0xFFFFFFFFFFFF8281},
          {7, 0x8281},
          {8, 0xFFFFFFFF84838281},
          {9, 0x84838281},
          {10, 0x8887868584838281}}},
        {"misaligned_loads",
         "lw $2,1($4); lh $3,3($4)",
         {{4, data}},
         {{2, 0xFFFFFFFF82838485}, {3, 0xFFFFFFFFFFFF8485}},
         {{2, 0xFFFFFFFF85848382}, {3, 0xFFFFFFFFFFFF8584}}},
        {"stores",
         "sb $5,0($4); sh $5,2($4); sw $6,4($4)",
         {{4, data}, {5, 0x1122}, {6, 0xA1A2A3A4}},
         {},
         {},
         {},
         -1,
         {0x22, 0x82, 0x11, 0x22, 0xA1, 0xA2, 0xA3, 0xA4},
         {0x22, 0x82, 0x22, 0x11, 0xA4, 0xA3, 0xA2, 0xA1}},
        {"sd_misaligned",
         "sd $5,0($4); sd $6,1($4)",
         {{4, data}, {5, 0}, {6, 0x0102030405060708}},
         {},
         {},
         {},
         -1,
         {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07},
         {0x00, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02}},
        {"ll_sc_pair",
         "ll $2,8($4); addiu $2,$2,1; sc $2,8($4); lw $3,8($4)",
         {{4, data}},
         {{2, 1}, {3, 6}},
         {{2, 1}, {3, 0x05000001}}},
        {"lld_scd_pair",
         "lld $2,8($4); daddiu $2,$2,1; scd $2,8($4); ld $3,8($4)",
         {{4, data}},
         {{2, 1}, {3, 0x0000000500000006}},
         {{2, 1}, {3, 0x0500000005000001}}},
        {"sc_without_ll_fails",
         "sc $5,8($4); lw $3,8($4)",
         {{4, data}, {5, 9}},
         {{5, 0}, {3, 5}},
         {{5, 0}, {3, 0x05000000}}},
        {"sc_after_intervening_store_fails",
         "ll $2,8($4); sw $0,8($4); sc $5,8($4); lw $3,8($4)",
         {{4, data}, {5, 9}},
         {{5, 0}, {3, 0}}},
        {"ll_misaligned", "ll $2,2($4)", {{4, data}}, {}, {}, {}, exc::address_load},
        {"sc_misaligned", "ll $2,8($4); sc $2,2($4)", {{4, data}}, {}, {}, {}, exc::address_store},
        // Traps and system instructions.
        {"teq", "teq $4,$5", {{4, 3}, {5, 3}}, {}, {}, {}, exc::trap},
        {"teq_not_taken", "teq $4,$5", {{4, 3}, {5, 4}}, {}},
        {"tne", "tne $4,$5", {{4, 3}, {5, 4}}, {}, {}, {}, exc::trap},
        {"tge", "tge $4,$5", {{4, 3}, {5, m1}}, {}, {}, {}, exc::trap},
        {"tgeu_not_taken", "tgeu $4,$5", {{4, 3}, {5, m1}}, {}},
        {"tlt", "tlt $5,$4", {{4, 3}, {5, m1}}, {}, {}, {}, exc::trap},
        {"tltu", "tltu $4,$5", {{4, 3}, {5, m1}}, {}, {}, {}, exc::trap},
        {"syscall", "syscall", {}, {}, {}, {}, exc::syscall},
        {"break", "break", {}, {}, {}, {}, exc::breakpoint},
        {"sync_synci_pref_cache_ehb",
         "sync; synci 0($4); pref 0,0($4); cache 0x14,0($4); ehb; addiu $2,$0,1",
         {{4, data}},
         {{2, 1}}},
        {"removed_special2_is_reserved",
         ".word 0x70000000",
         {},
         {},
         {},
         {},
         exc::reserved_instruction},
        {"removed_lwl_is_reserved", ".word 0x88820000", {}, {}, {}, {}, exc::reserved_instruction},
        {"removed_jr_encoding_is_reserved",
         ".word 0x03e00008",
         {},
         {},
         {},
         {},
         exc::reserved_instruction},
        {"sigrie", "sigrie 0", {}, {}, {}, {}, exc::reserved_instruction},
        {"mfc0_mtc0",
         "mtc0 $4,$14,0; mfc0 $2,$14,0; dmtc0 $5,$14,0; dmfc0 $3,$14,0",
         {{4, 0x80001000}, {5, 0x123456789ABC}},
         {{2, 0xFFFFFFFF80001000}, {3, 0x123456789ABC}}},
        // The cache registers of the I6400 kind: DataHi of both L1 caches (29.1, 29.3), no
        // TagHi (29.0, 29.2) and, without a secondary cache, no L23 registers (28.4, 29.5).
        {"absent_cache_registers_read_zero",
         "mtc0 $4,$29,0; mtc0 $4,$29,1; mtc0 $4,$29,2; mtc0 $4,$29,3; mtc0 $4,$28,4; "
         "mtc0 $4,$29,5; mfc0 $2,$29,0; mfc0 $3,$29,1; mfc0 $5,$29,2; mfc0 $6,$29,3; "
         "mfc0 $7,$28,4; mfc0 $8,$29,5",
         {{4, 0x5A00A5C3}, {2, 9}, {5, 9}, {7, 9}, {8, 9}},
         {{2, 0}, {3, 0x5A00A5C3}, {5, 0}, {6, 0x5A00A5C3}, {7, 0}, {8, 0}}},
        {"rdpgpr_wrpgpr", "rdpgpr $2,$4; wrpgpr $3,$4", {{4, 7}}, {{2, 7}, {3, 7}}},
        // Release 6: registers the core does not implement read 0 and ignore writes.
        {"unimplemented_cp0_registers_read_zero",
         "dmtc0 $4,$16,7; mfc0 $2,$22,7; dmfc0 $3,$16,7; mfc0 $5,$16,6",
         {{2, 9}, {3, 9}, {4, m1}, {5, 9}},
         {{2, 0}, {3, 0}, {5, 0}}},
        // Debug and DEPC answer in debug mode only.
        {"debug_register_outside_debug_mode",
         "mfc0 $2,$23,0",
         {},
         {},
         {},
         {},
         exc::reserved_instruction},
        {"depc_outside_debug_mode", "dmtc0 $2,$24,0", {}, {}, {}, {}, exc::reserved_instruction},
        // Status after reset: BEV and ERL.
        {"di_ei", "ei $2; di $3; mfc0 $6,$12,0", {}, {{2, 0x400004}, {3, 0x400005}, {6, 0x400004}}},
        // Compact branches: taken skips both addius (0), not taken runs the forbidden slot (3).
        {"beqc_taken",
         "beqc $4,$5,1f; addiu $2,$2,1; addiu $2,$2,2; 1:",
         {{4, 7}, {5, 7}},
         {{2, 0}}},
        {"beqc_not_taken",
         "beqc $4,$5,1f; addiu $2,$2,1; addiu $2,$2,2; 1:",
         {{4, 7}, {5, 8}},
         {{2, 3}}},
        {"bnec", "bnec $4,$5,1f; addiu $2,$2,1; addiu $2,$2,2; 1:", {{4, 7}, {5, 8}}, {{2, 0}}},
        {"bltc_signed",
         "bltc $4,$5,1f; addiu $2,$2,1; addiu $2,$2,2; 1:",
         {{4, m1}, {5, 1}},
         {{2, 0}}},
        {"bltuc_unsigned",
         "bltuc $4,$5,1f; addiu $2,$2,1; addiu $2,$2,2; 1:",
         {{4, m1}, {5, 1}},
         {{2, 3}}},
        {"bgec", "bgec $4,$5,1f; addiu $2,$2,1; addiu $2,$2,2; 1:", {{4, 1}, {5, 1}}, {{2, 0}}},
        {"bgeuc", "bgeuc $4,$5,1f; addiu $2,$2,1; addiu $2,$2,2; 1:", {{4, m1}, {5, 1}}, {{2, 0}}},
        {"bovc_overflow",
         "bovc $4,$5,1f; addiu $2,$2,1; addiu $2,$2,2; 1:",
         {{4, 0x7FFFFFFF}, {5, 1}},
         {{2, 0}}},
        {"bovc_wide_input",
         "bovc $4,$5,1f; addiu $2,$2,1; addiu $2,$2,2; 1:",
         {{4, 0x100000000}, {5, 0}},
         {{2, 0}}},
        {"bnvc_overflow",
         "bnvc $4,$5,1f; addiu $2,$2,1; addiu $2,$2,2; 1:",
         {{4, 0x7FFFFFFF}, {5, 1}},
         {{2, 3}}},
        {"bnvc_no_overflow",
         "bnvc $4,$5,1f; addiu $2,$2,1; addiu $2,$2,2; 1:",
         {{4, 5}, {5, 1}},
         {{2, 0}}},
        {"blezc_bgtzc",
         "blezc $4,1f; addiu $2,$2,1; bgtzc $4,2f; addiu $2,$2,2; 1: addiu $2,$2,4; 2:",
         {{4, 1}},
         {{2, 1}}},
        {"bgezc_bltzc",
         "bltzc $4,1f; addiu $2,$2,1; bgezc $4,2f; addiu $2,$2,2; 1: addiu $2,$2,4; 2:",
         {{4, 0}},
         {{2, 1}}},
        {"beqzc_bnezc",
         "beqzc $4,1f; addiu $2,$2,1; bnezc $4,2f; addiu $2,$2,2; 1: addiu $2,$2,4; 2:",
         {{4, 9}},
         {{2, 1}}},
        {"bc", "bc 1f; addiu $2,$2,1; 1:", {}, {{2, 0}}},
        {"balc_links", "balc 1f; addiu $2,$2,1; 1:", {}, {{2, 0}}, {}, {{31, 4}}},
        {"branch_and_link_compact_links_untaken",
         "blezalc $4,1f; addiu $2,$2,1; 1:",
         {{4, 1}},
         {{2, 1}},
         {},
         {{31, 4}}},
        {"bgezalc_bltzalc_bgtzalc_beqzalc_bnezalc",
         "bgezalc $4,1f; nop; 1: bltzalc $4,2f; addiu $2,$2,1; 2: bgtzalc $4,3f; nop; 3: "
         "beqzalc $4,4f; addiu $2,$2,2; 4: bnezalc $4,5f; nop; 5:",
         {{4, 1}},
         {{2, 3}},
         {},
         {{31, 36}}},
        {"jic", "addiupc $4,12; jic $4,0; addiu $2,$2,1; addiu $2,$2,2", {}, {{2, 2}}},
        {"jialc",
         "addiupc $4,8; jialc $4,4; addiu $2,$2,1; addiu $2,$2,2",
         {},
         {{2, 2}},
         {},
         {{31, 8}}},
        // Legacy branches: the delay slot runs whether or not the branch is taken.
        {"beq_taken", "beq $4,$5,1f; addiu $2,$2,1; addiu $2,$2,2; 1:", {{4, 7}, {5, 7}}, {{2, 1}}},
        {"beq_not_taken",
         "beq $4,$5,1f; addiu $2,$2,1; addiu $2,$2,2; 1:",
         {{4, 7}, {5, 8}},
         {{2, 3}}},
        {"bne", "bne $4,$5,1f; addiu $2,$2,1; addiu $2,$2,2; 1:", {{4, 7}, {5, 8}}, {{2, 1}}},
        {"blez_bgtz",
         "blez $4,1f; addiu $2,$2,1; bgtz $4,1f; addiu $2,$2,2; addiu $2,$2,4; 1:",
         {{4, 1}},
         {{2, 3}}},
        {"bltz_bgez",
         "bltz $4,1f; addiu $2,$2,1; bgez $4,1f; addiu $2,$2,2; addiu $2,$2,4; 1:",
         {{4, 0}},
         {{2, 3}}},
        {"bal", "bal 1f; addiu $2,$2,1; addiu $2,$2,2; 1:", {}, {{2, 1}}, {}, {{31, 8}}},
        {"nal", "nal; addiu $2,$2,1; addiu $2,$2,2", {}, {{2, 3}}, {}, {{31, 8}}},
        {"j", "j 1f; addiu $2,$2,1; addiu $2,$2,2; 1:", {}, {{2, 1}}},
        {"jal", "jal 1f; addiu $2,$2,1; addiu $2,$2,2; 1:", {}, {{2, 1}}, {}, {{31, 8}}},
        {"jalr",
         "addiupc $4,16; jalr $4; addiu $2,$2,1; addiu $2,$2,2",
         {},
         {{2, 1}},
         {},
         {{31, 12}}},
        {"jr_hb", "addiupc $4,16; jr.hb $4; addiu $2,$2,1; addiu $2,$2,2", {}, {{2, 1}}},
        {"backward_loop",
         "addiu $4,$0,3; 1: addiu $2,$2,2; addiu $4,$4,-1; bnezc $4,1b",
         {},
         {{2, 6}, {4, 0}}},
        // Control transfers in delay and forbidden slots are reserved.
        {"branch_in_delay_slot",
         "beq $0,$0,1f; bc 1f; 1:",
         {},
         {},
         {},
         {},
         exc::reserved_instruction},
        {"branch_in_forbidden_slot",
         "bnezc $4,1f; bc 1f; 1:",
         {{4, 0}},
         {},
         {},
         {},
         exc::reserved_instruction},
        {"jump_in_forbidden_slot",
         "beqc $4,$5,1f; jalr $0; 1:",
         {{4, 1}},
         {},
         {},
         {},
         exc::reserved_instruction},
        {"taken_compact_branch_skips_forbidden_slot", "beqzc $4,1f; bc 1f; 1:", {{4, 0}}, {}},
    };
    return cases;
}

// Joins the cases into one source text. Labels such as 1: repeat from case to case, which works
// because 1f and 1b refer to the nearest such label ahead or behind.
std::string semantics_source() {
    std::string source;
    const auto& cases = semantics_cases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::ostringstream slot;
        // .org moves to the slot's offset, for example .org 0x300 for case 3, which then runs at
        // 0x10300. The assembler refuses to move .org backwards, so a case that outgrows its slot
        // fails to assemble instead of overlapping the next one. The appended sdbbp ends a case
        // that raises nothing.
        slot << ".org 0x" << std::hex << i * case_stride << "\n" << cases[i].code << "\nsdbbp\n";
        source += slot.str();
    }
    return source;
}

// One machine and one assembled image serve the whole table. State left by a case is removed by
// the reset and by rewriting the data buffer, so the cases don't depend on their order.
TEST_P(byte_orders, instruction_semantics) {
    const bool big = GetParam();
    machine m(big);
    ASSERT_NO_FATAL_FAILURE(m.place(code_base, semantics_source()));
    // Set once before the loop, so it has to survive core.reset(). Without it an exception would
    // enter the boot vector, where this test places no code.
    m.core.stop_on_exception = true;
    const auto& cases = semantics_cases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const semantics_case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::uint64_t start = code_base + i * case_stride;
        // Comes before the registers and the PC are set, since reset would discard them. It also
        // brings back the Status value the cases assume: di_ei expects BEV and ERL, and the low
        // addresses are unmapped only under ERL.
        m.core.reset();
        // Stores and SC change the buffer, so it is refilled for each case; otherwise ll_sc_pair
        // would leave 6 where later cases expect 5.
        m.place(data, std::vector<std::uint8_t>(std::begin(data_pattern), std::end(data_pattern)));
        for (const auto& [reg, value] : c.given)
            m.core.set_gpr(reg, value);
        m.core.set_pc(start);
        // The longest loop in the table needs far fewer than 64 instructions. A case that runs
        // away ends with the budget as its stop reason and fails the assertions below instead of
        // hanging.
        const run_result r = m.core.run(64);
        if (c.exception >= 0) {
            // A wrong stop reason ends the whole test, later cases included, because the registers
            // then say nothing useful. A wrong exception code is merely recorded.
            ASSERT_EQ(r.reason, stop::exception);
            EXPECT_EQ(r.exception_code, c.exception);
        } else {
            ASSERT_EQ(r.reason, stop::sdbbp)
                << "exception " << r.exception_code << " at " << std::hex << r.pc;
        }
        const register_values& expected =
            (!big && !c.expected_le.empty()) ? c.expected_le : c.expected;
        // Also runs after an expected exception. That is how add_overflow shows that an
        // overflowing ADD leaves its destination alone: $2 starts as 0x1234 and must still hold
        // it.
        for (const auto& [reg, value] : expected)
            EXPECT_EQ(m.core.gpr(reg), value) << "$" << reg;
        // Link registers depend on the slot, so they are given as offsets. In jalr the ADDIUPC is
        // at 0, the JALR at 4 and its delay slot at 8, so $31 must be start + 12; a compact branch
        // has no delay slot, and balc at 0 links to start + 4.
        for (const auto& [reg, offset] : c.pc_relative)
            EXPECT_EQ(m.core.gpr(reg), start + static_cast<std::uint64_t>(offset)) << "$" << reg;
        // For the stores case, SH of 0x1122 at offset 2 leaves 11 22 on the big-endian core and 22
        // 11 on the little-endian one, while byte 1 keeps its original 0x82.
        const std::vector<std::uint8_t>& after = big ? c.data_be : c.data_le;
        if (!after.empty()) {
            EXPECT_EQ(m.bytes(data, after.size()), after);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Exceptions through CP0, stepping, the decode cache.

TEST_P(byte_orders, exception_in_delay_slot_goes_to_the_vector_with_epc_at_the_branch) {
    // stop_on_exception stays off here, so the overflow really enters the vector. The ADD at
    // offset 4 is in the BEQ's delay slot and computes 0x7FFFFFFF + 1.
    machine m(GetParam());
    ASSERT_NO_FATAL_FAILURE(m.place(code_base, "beq $0,$0,1f; add $2,$4,$5; nop; 1: sdbbp"));
    // This SDBBP is the whole handler. Stopping at the vector's address, and not at the SDBBP at
    // code_base + 12, proves that the exception was taken before the branch target was reached.
    ASSERT_NO_FATAL_FAILURE(m.place(boot_ram + 0x380, "sdbbp"));
    m.core.set_gpr(4, 0x7FFFFFFF);
    m.core.set_gpr(5, 1);
    m.core.set_pc(code_base);
    const run_result r = m.core.run(16);
    ASSERT_EQ(r.reason, stop::sdbbp);
    EXPECT_EQ(r.pc, general_vector);
    EXPECT_EQ(r.instructions, 1u); // the branch; the ADD raised
    // EPC names the branch, not the ADD: returning to the slot alone would lose the branch. The BD
    // bit checked below tells a handler that the faulting instruction is at EPC + 4.
    EXPECT_EQ(m.core.cp0().read(cp0_reg::epc, 0), code_base);
    const std::uint64_t cause = m.core.cp0().read(cp0_reg::cause, 0).value();
    // ExcCode sits in bits 6 to 2 of Cause, so the masked value is shifted right by 2 before it is
    // compared.
    EXPECT_EQ((cause & cause_bit::exc_code_mask) >> 2, static_cast<unsigned>(exc::overflow));
    EXPECT_NE(cause & cause_bit::bd, 0u);
    EXPECT_EQ(m.core.gpr(2), 0u);
}

// Covers three faults in turn: a misaligned PC, a fetch with no memory behind it and a load with
// no memory behind it. The PC is set anew before each run.
TEST_P(byte_orders, fetch_faults_report_the_pc) {
    machine m(GetParam());
    m.core.stop_on_exception = true;
    // Nothing has been placed at code_base yet, and that doesn't matter: an address that is not a
    // multiple of 4 must be refused before memory is read.
    m.core.set_pc(code_base + 2);
    run_result r = m.core.run(4);
    EXPECT_EQ(r.reason, stop::exception);
    EXPECT_EQ(r.exception_code, exc::address_load);
    EXPECT_EQ(r.bad_address, code_base + 2);
    // With ERL still set this address is used as the physical address, so no TLB miss can occur
    // and the missing memory shows up as a bus error.
    m.core.set_pc(0x40000000); // unmapped, no RAM behind it
    r = m.core.run(4);
    EXPECT_EQ(r.reason, stop::exception);
    EXPECT_EQ(r.exception_code, exc::bus_error_fetch);
    // The same empty address, now reached by a load. The error must be the data kind, and r.pc
    // must name the LW and not the address it tried to read.
    ASSERT_NO_FATAL_FAILURE(m.place(code_base, "lw $2,0($4)"));
    m.core.set_gpr(4, 0x40000000);
    m.core.set_pc(code_base);
    r = m.core.run(4);
    EXPECT_EQ(r.reason, stop::exception);
    EXPECT_EQ(r.exception_code, exc::bus_error_data);
    EXPECT_EQ(r.pc, code_base);
}

// The code lies at these offsets: ADDIU 0, BAL 4, its delay slot 8, NOP 12, BEQ 16, and SDBBP 20
// in the BEQ's delay slot.
TEST_P(byte_orders, steps_visit_the_delay_slot_and_stops_in_it_restart_at_the_branch) {
    machine m(GetParam());
    ASSERT_NO_FATAL_FAILURE(
        m.place(code_base, "addiu $2,$0,1; bal 1f; addiu $2,$2,1; nop; 1: beq $0,$0,1b; sdbbp"));
    m.core.set_pc(code_base);
    // The PC after each of the four steps. Stepping the BAL stops at its delay slot (8), and
    // stepping the slot lands on the target (16), passing over the NOP at 12. The pending jump has
    // to be kept between two calls of step.
    const std::vector<std::uint64_t> expected_pcs = {code_base + 4, code_base + 8, code_base + 16,
                                                     code_base + 20};
    for (std::uint64_t expected : expected_pcs) {
        const run_result r = m.core.step();
        // A step is a run with a budget of one instruction, so a normal step reports the budget as
        // its stop reason.
        EXPECT_EQ(r.reason, stop::budget);
        EXPECT_EQ(r.instructions, 1u);
        EXPECT_EQ(m.core.pc(), expected);
    }
    // 1 from the first ADDIU plus 1 from the delay slot, which shows that the slot ran exactly
    // once.
    EXPECT_EQ(m.core.gpr(2), 2u);
    // The BAL is at offset 4 and links past its delay slot, so 4 + 8 = 12.
    EXPECT_EQ(m.core.gpr(31), code_base + 12);
    // The SDBBP sits in the delay slot of the BEQ at code_base + 16.
    const run_result r = m.core.run(8);
    EXPECT_EQ(r.reason, stop::sdbbp);
    // The result and the core give different addresses here: r.pc is the SDBBP itself, while
    // core.pc() is the BEQ. Resuming from core.pc() runs the branch again, so its target is not
    // lost.
    EXPECT_EQ(r.pc, code_base + 20);
    EXPECT_TRUE(r.in_delay_slot);
    EXPECT_EQ(m.core.pc(), code_base + 16);
}

// Guards against stale decoded instructions. In pass 1, $3 becomes 1 and $2 becomes 1, then the SW
// replaces the second instruction and $6 = -1 loops back. In pass 2, $3 becomes 2, the new
// instruction raises $2 to 17, and $6 = 0 ends the loop. A stale decode would leave $2 at 2.
TEST_P(byte_orders, code_written_after_it_ran_runs_anew) {
    machine m(GetParam());
    // The loop rewrites its own second instruction (addiu $2,$2,1 -> addiu $2,$2,16) once.
    ASSERT_NO_FATAL_FAILURE(m.place(code_base, "1: addiu $3,$3,1; addiu $2,$2,1; sw $5,4($4); "
                                               "addiu $6,$3,-2; bnezc $6,1b; sdbbp"));
    const std::vector<std::uint8_t> replacement = assemble("addiu $2,$2,16", GetParam(), code_base);
    ASSERT_GE(replacement.size(), 4u); // .text is padded
    // Packs the first four bytes with the first one highest, which is the value a big-endian SW
    // needs to put those same bytes back in memory.
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 4; ++i)
        word = (word << 8) | replacement[i];
    // A little-endian SW writes the lowest byte first, so the bytes are reversed. ADDIU $2,$2,16
    // is 0x24420010, stored as 10 00 42 24; packing gives 0x10004224 and the swap turns it back
    // into 0x24420010.
    if (!GetParam())
        word =
            ((word & 0xFF) << 24) | ((word & 0xFF00) << 8) | ((word >> 8) & 0xFF00) | (word >> 24);
    m.core.set_gpr(4, code_base);
    m.core.set_gpr(5, word);
    m.core.set_pc(code_base);
    run_result r = m.core.run(32);
    ASSERT_EQ(r.reason, stop::sdbbp);
    EXPECT_EQ(m.core.gpr(2), 17u);
    // A host write is seen too.
    ASSERT_NO_FATAL_FAILURE(m.place(code_base, "addiu $2,$0,7; sdbbp"));
    // The core is not reset before this run, so decoded instructions from the first run may still
    // be held for these addresses. The write made from outside the core has to displace them as
    // well.
    m.core.set_pc(code_base);
    r = m.core.run(32);
    ASSERT_EQ(r.reason, stop::sdbbp);
    EXPECT_EQ(m.core.gpr(2), 7u);
}

TEST(mips64r6_cpu, budget_and_stop_requests) {
    machine m(true);
    ASSERT_NO_FATAL_FAILURE(m.place(code_base, "1: addiu $2,$2,1; bc 1b"));
    m.core.set_pc(code_base);
    // Five instructions of the two-instruction loop are ADDIU, BC, ADDIU, BC, ADDIU. So $2 is 3
    // and the next instruction is the BC at offset 4.
    run_result r = m.core.run(5);
    EXPECT_EQ(r.reason, stop::budget);
    EXPECT_EQ(r.instructions, 5u);
    EXPECT_EQ(m.core.gpr(2), 3u);
    EXPECT_EQ(r.pc, code_base + 4);
    // The request is made while the core is idle and must be remembered until the next run, which
    // returns before executing anything. It is used up by that return: the run(1) that follows
    // executes normally.
    m.core.request_stop();
    r = m.core.run();
    EXPECT_EQ(r.reason, stop::requested);
    EXPECT_EQ(r.instructions, 0u);
    r = m.core.run(1);
    EXPECT_EQ(r.reason, stop::budget);
    // 5 + 0 + 1: the count runs on across calls and the stopped run adds nothing.
    EXPECT_EQ(m.core.instructions_retired(), 6u);
}

// The loop never ends by itself. The timer interrupt has to break it and lead to the SDBBP at the
// general vector.
TEST(mips64r6_cpu, timer_interrupt_is_taken_between_instructions) {
    machine m(true);
    ASSERT_NO_FATAL_FAILURE(m.place(code_base, "1: addiu $2,$2,1; bc 1b"));
    ASSERT_NO_FATAL_FAILURE(m.place(boot_ram + 0x380, "sdbbp"));
    // Writing Compare also clears a pending timer interrupt, so it is set before Status enables
    // interrupts.
    ASSERT_TRUE(m.core.cp0().write(cp0_reg::compare, 0, 10));
    // Interrupts on, timer (IP7) unmasked, ERL clear: the code runs unmapped from kseg1.
    ASSERT_TRUE(
        m.core.cp0().write(cp0_reg::status, 0, status_bit::bev | status_bit::ie | (0x80u << 8)));
    // ERL blocks interrupts and has just been cleared, which also makes low addresses mapped.
    // kseg1 reaches the same code without a TLB entry.
    m.core.set_pc(kseg1 + code_base);
    const run_result r = m.core.run(1000);
    ASSERT_EQ(r.reason, stop::sdbbp);
    EXPECT_EQ(r.pc, general_vector);
    const std::uint64_t cause = m.core.cp0().read(cp0_reg::cause, 0).value();
    // ExcCode 0 means interrupt; the TI bit checked next tells the timer apart from other
    // interrupt sources.
    EXPECT_EQ(cause & cause_bit::exc_code_mask, 0u);
    EXPECT_NE(cause & cause_bit::ti, 0u);
    // The interrupt may arrive before either instruction of the loop, so both addresses are
    // accepted. The test fixes where the loop can be interrupted, not the exact moment.
    const std::uint64_t epc = m.core.cp0().read(cp0_reg::epc, 0).value();
    EXPECT_TRUE(epc == kseg1 + code_base || epc == kseg1 + code_base + 4) << std::hex << epc;
    // The loop must have gone round several times first, so an interrupt that fires immediately,
    // before Count reaches Compare, fails here.
    EXPECT_GT(m.core.gpr(2), 5u);
}

// Writes one TLB entry, uses it, rewrites it and uses it again, then touches an address no entry
// covers. The LW that misses is the fifteenth instruction, hence the 14 * 4 in the EPC check.
TEST_P(byte_orders, mapped_accesses_follow_tlb_writes_and_miss_to_the_refill_vector) {
    machine m(GetParam());
    ASSERT_NO_FATAL_FAILURE(m.place(code_base, "mtc0 $4,$10; mtc0 $5,$2; mtc0 $6,$3; "
                                               "mtc0 $0,$5; mtc0 $0,$0; tlbwi; ehb; "
                                               "lw $2,0($4); mtc0 $8,$2; lw $10,0($4); tlbwi; "
                                               "ehb; lw $9,0($4); sw $7,4($4); lw $3,0x2000($4); "
                                               "sdbbp"));
    ASSERT_NO_FATAL_FAILURE(m.place(boot_ram + 0x200, "sdbbp")); // TLB refill, BEV set
    // Different words in the two frames show which mapping a load used.
    ASSERT_TRUE(m.memory->store(0x11000, 4, 0x11111111));
    ASSERT_TRUE(m.memory->store(0x12000, 4, 0x22222222));
    ASSERT_TRUE(m.core.cp0().write(cp0_reg::status, 0, status_bit::bev)); // ERL clear: mapped
    // In EntryLo the frame number starts at bit 6, the cache attribute is in bits 5 to 3, then
    // come D (4), V (2) and G (1). Frame 0x11 with attribute 3 and all three bits set is 0x440 +
    // 0x18 + 0x7 = 0x45F.
    const std::uint64_t cacheable_dirty_valid = (3u << 3) | 0x6;
    m.core.set_gpr(4, 0x400000);                                // EntryHi: VPN2, ASID 0
    m.core.set_gpr(5, (0x11 << 6) | cacheable_dirty_valid | 1); // even page -> 0x11000, G
    // An entry is global only if the G bits of both halves are set, so the invalid odd half
    // carries G too.
    m.core.set_gpr(6, 1);                                       // odd page: invalid, G
    m.core.set_gpr(8, (0x12 << 6) | cacheable_dirty_valid | 1); // even page -> 0x12000
    m.core.set_gpr(7, 0xCAFEF00D);
    m.core.set_pc(kseg1 + code_base);
    const run_result r = m.core.run(64);
    ASSERT_EQ(r.reason, stop::sdbbp);
    // A miss with no matching entry goes to the refill vector at offset 0x200. A matching but
    // invalid entry would go to the general vector at 0x380 instead.
    EXPECT_EQ(r.pc, kseg1 + boot_ram + 0x200);
    EXPECT_EQ(m.core.gpr(2), 0x11111111u);
    EXPECT_EQ(m.core.gpr(10), 0x11111111u); // the old mapping until TLBWI
    EXPECT_EQ(m.core.gpr(9), 0x22222222u);
    EXPECT_EQ(m.core.gpr(3), 0u);
    std::uint64_t stored = 0;
    // The SW to 0x400004 came after the second TLBWI, so it must land in the new frame at 0x12000
    // + 4.
    ASSERT_TRUE(m.memory->load(0x12004, 4, stored));
    EXPECT_EQ(stored, 0xCAFEF00Du);
    // The entry covers the 8 KiB pair from 0x400000 to 0x401FFF, so 0x402000 is the first address
    // past it.
    EXPECT_EQ(m.core.cp0().read(cp0_reg::bad_vaddr, 0), 0x402000u);
    EXPECT_EQ(m.core.cp0().read(cp0_reg::epc, 0), kseg1 + code_base + 14 * 4);
    const std::uint64_t cause = m.core.cp0().read(cp0_reg::cause, 0).value();
    EXPECT_EQ((cause & cause_bit::exc_code_mask) >> 2, static_cast<unsigned>(exc::tlb_load));
}

// The entry covers two 1 KiB pages: 0x400800 to 0x400BFF maps to frame 0x11400, and 0x400C00 to
// 0x400FFF maps to frame 0x13000. The frames are not adjacent, so an access that crosses the page
// boundary must be translated separately on each side.
TEST_P(byte_orders, one_kib_pages_map_each_access_to_its_own_frame) {
    const bool big = GetParam();
    // The features are given by position, so a field added or moved in core_features silently
    // changes what this line switches on.
    machine m(big, {false, false, true});
    // PageGrain is written first, followed by EHB, because it changes how EntryHi, EntryLo and
    // PageMask are read by the writes and the TLBWI after it.
    ASSERT_NO_FATAL_FAILURE(m.place(code_base, "mtc0 $9,$5,1; ehb; mtc0 $4,$10; dmtc0 $5,$2; "
                                               "dmtc0 $6,$3; mtc0 $0,$5; mtc0 $0,$0; tlbwi; ehb; "
                                               "lw $2,0($4); lw $3,0x400($4); ld $7,0x3FC($4); "
                                               "sw $8,0x404($4); lw $10,-4($4); sdbbp"));
    ASSERT_NO_FATAL_FAILURE(m.place(boot_ram + 0x200, "sdbbp")); // TLB refill, BEV set
    ASSERT_TRUE(m.memory->store(0x11400, 4, 0x11111111));
    ASSERT_TRUE(m.memory->store(0x117FC, 4, 0xAAAAAAAA));
    ASSERT_TRUE(m.memory->store(0x13000, 4, 0x22222222));
    ASSERT_TRUE(m.core.cp0().write(cp0_reg::status, 0, status_bit::bev)); // ERL clear: mapped
    const std::uint64_t cacheable_dirty_valid_global = (3u << 3) | 0x7;
    m.core.set_gpr(9, 0x10000000);                                            // PageGrain.ESP
    m.core.set_gpr(4, 0x400800);                                              // VPN2 with VPN2X
    // 0x11400 >> 10 is 0x45: with 1 KiB pages the frame number counts 1 KiB units, not 4 KiB ones.
    m.core.set_gpr(5, ((0x11400 >> 10) << 6) | cacheable_dirty_valid_global); // 1 KiB frames
    m.core.set_gpr(6, ((0x13000 >> 10) << 6) | cacheable_dirty_valid_global);
    m.core.set_gpr(8, 0xCAFEF00D);
    m.core.set_pc(kseg1 + code_base);
    const run_result r = m.core.run(64);
    ASSERT_EQ(r.reason, stop::sdbbp);
    EXPECT_EQ(r.pc, kseg1 + boot_ram + 0x200); // 0x4007FC is in no entry
    EXPECT_EQ(m.core.cp0().read(cp0_reg::bad_vaddr, 0), 0x4007FCu);
    EXPECT_EQ(m.core.gpr(2), 0x11111111u);
    EXPECT_EQ(m.core.gpr(3), 0x22222222u);
    // The LD at 0x400BFC takes four bytes from the end of the even page (0x117FC) and four from
    // the start of the odd one (0x13000). The lower address supplies the high half on the
    // big-endian core and the low half on the little-endian one.
    EXPECT_EQ(m.core.gpr(7), big ? 0xAAAAAAAA22222222ull : 0x22222222AAAAAAAAull);
    std::uint64_t stored = 0;
    ASSERT_TRUE(m.memory->load(0x13004, 4, stored));
    EXPECT_EQ(stored, 0xCAFEF00Du);
}

TEST_P(byte_orders, guest_cp0_guest_tlb_and_guest_ids_in_the_root_tlb) {
    // Starts from default features and turns on virtualization alone; the second machine, further
    // down, keeps the defaults to show the opposite behaviour.
    core_features features;
    features.virtualization = true;
    machine m(GetParam(), features);
    m.core.stop_on_exception = true;
    // Root entry 0 under GuestID 5, probed with RID 0 and 5; a guest entry at guest index 3
    // written, read back and probed through the guest registers.
    ASSERT_NO_FATAL_FAILURE(m.place(
        code_base,
        ".set virt\n"
        "mtc0 $4,$10,4; mtc0 $5,$10; dmtc0 $6,$2; dmtc0 $7,$3; mtc0 $0,$5; mtc0 $0,$0; tlbwi; "
        "mtc0 $0,$10,4; tlbp; mfc0 $2,$0; mtc0 $4,$10,4; tlbp; mfc0 $3,$0; mtc0 $0,$10,4; "
        "tlbr; mfc0 $14,$10,4; "
        "mtgc0 $5,$10; dmtgc0 $6,$2; dmtgc0 $7,$3; mtgc0 $0,$5; li $8,3; mtgc0 $8,$0; tlbgwi; "
        "mtgc0 $0,$10; dmtgc0 $0,$2; tlbgr; dmfgc0 $9,$10; dmfgc0 $15,$2; "
        "mtgc0 $0,$0; tlbgp; mfgc0 $10,$0; mfgc0 $11,$16,1; mfc0 $12,$12,6; lw $13,0($5)"));
    ASSERT_TRUE(m.core.cp0().write(cp0_reg::status, 0, status_bit::bev)); // mapped useg
    // Used for both halves of the root entry and the guest entry. G is set, so the entry ignores
    // the ASID, yet a lookup under another GuestID must still miss.
    const std::uint64_t lo0 = (0x11 << 6) | (3u << 3) | 0x7;
    m.core.set_gpr(4, 5u << 16); // GuestCtl1.RID = 5
    m.core.set_gpr(5, 0x400000);
    m.core.set_gpr(6, lo0);
    m.core.set_gpr(7, lo0);
    m.core.set_pc(kseg1 + code_base);
    const run_result r = m.core.run(64);
    // The final LW reads 0x400000, which the global root entry would map if GuestIDs were ignored.
    // The exception therefore confirms that they are compared.
    ASSERT_EQ(r.reason, stop::exception);
    EXPECT_EQ(r.exception_code, exc::tlb_load); // the root's own lookup skips GuestID 5
    EXPECT_EQ(r.bad_address, 0x400000u);
    // A failed TLBP sets bit 31 of Index, and MFC0 sign-extends the 32-bit value.
    EXPECT_EQ(m.core.gpr(2), 0xFFFFFFFF80000000ull); // no entry of GuestID 0
    EXPECT_EQ(m.core.gpr(3), 0u);                    // entry 0 under GuestID 5
    EXPECT_EQ(m.core.gpr(14), 5u << 16);             // TLBR brings the entry's GuestID back
    // The guest's EntryHi and EntryLo0 were zeroed just before TLBGR, so these two values can only
    // have come out of the guest TLB entry.
    EXPECT_EQ(m.core.gpr(9), 0x400000u);
    EXPECT_EQ(m.core.gpr(15), lo0);
    // The guest's Index was set to 0 before TLBGP, so 3 is the probe's own answer.
    EXPECT_EQ(m.core.gpr(10), 3u);
    EXPECT_EQ((m.core.gpr(11) >> 25) & 0x3F, 31u); // the guest TLB's 32 entries
    // Bits 22, 26 and 27 must be set and bit 9 clear; the remaining bits of the register are left
    // unchecked.
    EXPECT_EQ(m.core.gpr(12) & ((1u << 22) | (3u << 26) | (1u << 9)), (1u << 22) | (3u << 26));
    ASSERT_NE(m.core.cp0().guest(), nullptr);
    // Looks at both TLBs from outside the core: the guest entry must be at index 3 of the guest's
    // own TLB, and the GuestID must be stored with entry 0 of the root's.
    EXPECT_EQ(m.core.cp0().guest()->tlb(3).entry_hi, 0x400000u);
    EXPECT_EQ(m.core.cp0().tlb(0).guest_id, 5u);

    // Without the virtualization extension every guest instruction is reserved.
    machine plain(GetParam());
    plain.core.stop_on_exception = true;
    // The assembler needs .set virt to accept these mnemonics whatever the core supports. Each
    // snippet overwrites the previous one at code_base, so the loop also relies on rewritten code
    // being decoded again.
    for (const char* code : {"mfgc0 $2,$12,0", "dmtgc0 $2,$12,0", "tlbgp", "tlbgwi", "tlbginvf"}) {
        SCOPED_TRACE(code);
        ASSERT_NO_FATAL_FAILURE(plain.place(code_base, std::string(".set virt\n") + code));
        plain.core.set_pc(code_base);
        const run_result rr = plain.core.run(4);
        EXPECT_EQ(rr.reason, stop::exception);
        EXPECT_EQ(rr.exception_code, exc::reserved_instruction);
    }
}

// Covers two MMU kinds without a regular TLB. With block translation the TLB registers and TLBWI
// fill base and limit entries; with a fixed mapping the TLB instructions are reserved.
TEST_P(byte_orders, block_translation_from_code_and_no_tlb_with_a_fixed_mapping) {
    core_features features;
    features.mmu = mmu_kind::bat;
    machine m(GetParam(), features);
    m.core.stop_on_exception = true;
    // The useg block: base 0x20000 (entry 0), limit one page, valid (entry 1); then a load in
    // it and one past it.
    ASSERT_NO_FATAL_FAILURE(
        m.place(code_base, "mtc0 $0,$0; dmtc0 $5,$2; tlbwi; li $8,1; mtc0 $8,$0; mtc0 $0,$10; "
                           "dmtc0 $8,$2; tlbwi; lw $2,0x10($0); lw $3,0x1000($0)"));
    ASSERT_TRUE(m.memory->store(0x20010, 4, 0x5A5A5A5A));
    ASSERT_TRUE(m.core.cp0().write(cp0_reg::status, 0, status_bit::bev)); // ERL clear: mapped
    // Base frame 0x20 with cache attribute 3. Address 0x10 must then read physical 0x20010, where
    // the marker word was stored, while 0x1000 is the first byte past the one-page limit.
    m.core.set_gpr(5, (0x20 << 6) | (3u << 3));
    m.core.set_pc(kseg1 + code_base);
    run_result r = m.core.run(64);
    ASSERT_EQ(r.reason, stop::exception);
    EXPECT_EQ(r.exception_code, exc::tlb_load);
    EXPECT_EQ(r.bad_address, 0x1000u);
    EXPECT_EQ(m.core.gpr(2), 0x5A5A5A5Au);

    // The core takes its features when it is built, so a second machine is made. It runs straight
    // from code_base, since ERL stays set after its reset.
    features.mmu = mmu_kind::fixed;
    machine fixed(GetParam(), features);
    fixed.core.stop_on_exception = true;
    for (const char* code : {"tlbwi", "tlbr", "tlbp", "tlbwr", "tlbinvf"}) {
        SCOPED_TRACE(code);
        ASSERT_NO_FATAL_FAILURE(fixed.place(code_base, code));
        fixed.core.set_pc(code_base);
        r = fixed.core.run(4);
        EXPECT_EQ(r.reason, stop::exception);
        EXPECT_EQ(r.exception_code, exc::reserved_instruction);
    }
}

// With stop_on_syscall the run hands control back to the caller at the SYSCALL instead of raising
// the exception.
TEST(mips64r6_cpu, syscall_stop_and_resume) {
    machine m(false);
    ASSERT_NO_FATAL_FAILURE(m.place(code_base, "addiu $2,$0,1; syscall; addiu $2,$2,1; sdbbp"));
    m.core.stop_on_syscall = true;
    m.core.set_pc(code_base);
    run_result r = m.core.run(8);
    ASSERT_EQ(r.reason, stop::syscall);
    EXPECT_EQ(r.pc, code_base + 4);
    // The stop leaves the PC on the SYSCALL, so the caller steps over it. Resuming at r.pc itself
    // would stop at the same instruction again.
    m.core.set_pc(r.pc + 4);
    r = m.core.run(8);
    EXPECT_EQ(r.reason, stop::sdbbp);
    EXPECT_EQ(m.core.gpr(2), 2u);
}

// The same core runs three snippets under different Status values. DADDIU is reserved in user mode
// until UX is set, MFC0 is refused because CU0 is clear, and a 32-bit ADDIU works without either
// bit.
TEST(mips64r6_cpu, user_mode_needs_ux_for_wide_operations_and_cu0_for_cp0) {
    machine m(true);
    // User mode requires ERL to be clear, which would otherwise send these low addresses to the
    // empty TLB. Like stop_on_exception, the setting is made once and must survive the resets in
    // the loop.
    m.core.identity_mapping = true; // user code without TLB entries
    m.core.stop_on_exception = true;
    ASSERT_NO_FATAL_FAILURE(m.place(code_base, "daddiu $2,$0,1; sdbbp"));
    ASSERT_NO_FATAL_FAILURE(m.place(code_base + 0x100, "mfc0 $2,$12,0; sdbbp"));
    ASSERT_NO_FATAL_FAILURE(m.place(code_base + 0x200, "addiu $2,$0,1; sdbbp"));
    struct user_case {
        std::uint64_t pc;
        std::uint64_t status;
        stop reason;
        // Compared in every case, so a run that ends at the SDBBP must report -1, not a code left
        // over from an earlier case.
        int code;
    };
    const std::vector<user_case> cases = {
        {code_base, status_bit::ksu_user, stop::exception, exc::reserved_instruction},
        {code_base, status_bit::ksu_user | status_bit::ux, stop::sdbbp, -1},
        {code_base + 0x100, status_bit::ksu_user | status_bit::ux, stop::exception,
         exc::coprocessor_unusable},
        {code_base + 0x200, status_bit::ksu_user, stop::sdbbp, -1},
    };
    for (const user_case& c : cases) {
        m.core.reset();
        // Replaces the whole of Status, so the ERL bit set by reset goes too. With ERL still set
        // the core would stay in kernel mode whatever the KSU field says.
        ASSERT_TRUE(m.core.cp0().write(cp0_reg::status, 0, c.status));
        m.core.set_pc(c.pc);
        const run_result r = m.core.run(4);
        EXPECT_EQ(r.reason, c.reason);
        EXPECT_EQ(r.exception_code, c.code);
    }
}

// ---------------------------------------------------------------------------------------------
// The L1 cache arrays: CACHE, SYNCI and the tag and data registers, from real instructions.
// Cases run in order on one core (the arrays keep their lines across cases). $4 is the data
// buffer through ckseg0, $5 way 0 / index 0 of either cache (the buffer's set), $8 an xkphys
// address Status.KX leaves inaccessible.

struct cache_case {
    // Unlike in the semantics table, the name has an effect: a case whose name contains user_mode
    // runs in user mode with identity mapping. Renaming a case can change what it tests.
    const char* name;
    const char* code;
    register_values given;
    register_values expected;
    register_values expected_le = {};
    int exception = -1;
};

// Fills, invalidates and writes cache lines with instructions and reads them back through CP0,
// then compares the arrays directly. A case may depend on an earlier one: the second reads the
// line the first one filled, so reordering or inserting cases can break later ones.
TEST_P(byte_orders, cache_instructions_reach_the_arrays_through_tag_and_data_registers) {
    const bool big = GetParam();
    machine m(big);
    m.core.stop_on_exception = true;
    ASSERT_NE(m.core.caches(), nullptr);
    const std::uint64_t buffer = kseg0 + data; // set 0 of both caches (data % 16 KiB == 0)
    // The tag read back is the physical address above bit 11 plus the valid bit. Because data lies
    // on a 4 KiB boundary, the address part is 0x90000 itself.
    const std::uint64_t valid_tag = (data & ~0xFFFull) | cache_tag64::valid;
    // MFC0 sign-extends 32-bit values, so 0x85868788 arrives in the register as
    // 0xFFFFFFFF85868788.
    const auto sx = [](std::uint32_t v) { return static_cast<std::uint64_t>(std::int32_t(v)); };
    // In the first case the line is filled from the buffer, and an index load then puts a
    // doubleword into the data registers. On the big-endian core it is 0x8182838485868788:
    // register 28.1 gives the low half, 29.1 the high half, and DMFC0 of 28.1 the whole. On the
    // little-endian core the same bytes form 0x8887868584838281.
    const std::vector<cache_case> cases = {
        {"fill_i_then_index_load_tag_gives_tag_and_doubleword",
         "cache 0x14,0($4); cache 0x04,0($5); mfc0 $2,$28,0; mfc0 $3,$28,1; mfc0 $6,$29,1; "
         "dmfc0 $7,$28,1",
         {},
         {{2, valid_tag}, {3, sx(0x85868788)}, {6, sx(0x81828384)}, {7, 0x8182838485868788}},
         {{2, valid_tag}, {3, sx(0x84838281)}, {6, sx(0x88878685)}, {7, 0x8887868584838281}}},
        {"index_load_tag_of_the_second_doubleword",
         "cache 0x04,8($5); mfc0 $3,$28,1; mfc0 $6,$29,1",
         {},
         {{3, 5}, {6, 5}},
         {{3, 0x05000000}, {6, 0x05000000}}},
        {"hit_invalidate_i_clears_valid",
         "cache 0x10,0($4); cache 0x04,0($5); mfc0 $2,$28,0",
         {},
         {{2, valid_tag & ~std::uint64_t{cache_tag64::valid}}}},
        {"synci_invalidates_the_instruction_line",
         "cache 0x14,0($4); synci 0($4); cache 0x04,0($5); mfc0 $2,$28,0",
         {},
         {{2, valid_tag & ~std::uint64_t{cache_tag64::valid}}}},
        {"index_store_tag_d_and_load_it_back",
         "mtc0 $7,$28,2; cache 0x09,0($5); mtc0 $0,$28,2; cache 0x05,0($5); mfc0 $2,$28,2",
         {{7, 0x12345680}},
         {{2, 0x12345680}}},
        // The data cache moves the word at the address through DDataLo.
        {"index_store_data_needs_errctl_wst",
         "mtc0 $7,$28,3; cache 0x0D,16($5); cache 0x05,16($5); mfc0 $2,$28,3; "
         "lui $9,0x2000; mtc0 $9,$26,0; mtc0 $7,$28,3; cache 0x0D,16($5); "
         "mtc0 $6,$28,3; cache 0x0D,20($5); mtc0 $0,$26,0; "
         "cache 0x05,16($5); mfc0 $3,$28,3; cache 0x05,20($5); mfc0 $10,$28,3",
         {{7, 0x11112222}, {6, 0x33334444}},
         {{2, 0}, {3, 0x11112222}, {10, 0x33334444}}},
        // The I6400 kind has no TagHi: a write is dropped and the register reads 0.
        {"tag_hi_is_absent", "mtc0 $7,$29,2; mfc0 $2,$29,2", {{7, 0x55}, {2, 9}}, {{2, 0}}},
        // The instruction cache moves a whole doubleword through IDataLo.
        {"index_store_data_of_a_doubleword",
         "lui $9,0x2000; mtc0 $9,$26,0; dmtc0 $7,$28,1; cache 0x0C,24($5); mtc0 $0,$26,0; "
         "dmtc0 $0,$28,1; cache 0x04,24($5); dmfc0 $2,$28,1; mfc0 $3,$29,1",
         {{7, 0x1122334455667788}},
         {{2, 0x1122334455667788}, {3, 0x11223344}}},
        {"index_operations_do_not_translate",
         "cache 0x04,0($8); cache 0x05,0($8)",
         {{8, 0x9000000000000000ull}},
         {}},
        {"hit_operation_faults_as_a_load",
         "cache 0x15,0($8)",
         {{8, 0x9000000000000000ull}},
         {},
         {},
         exc::address_load},
        {"synci_faults_as_a_load",
         "synci 0($8)",
         {{8, 0x9000000000000000ull}},
         {},
         {},
         exc::address_load},
        {"synci_in_user_mode_needs_no_cp0", "synci 0($4)", {{4, code_base}}, {}},
        {"cache_in_user_mode_needs_cp0",
         "cache 0x10,0($4)",
         {{4, code_base}},
         {},
         {},
         exc::coprocessor_unusable},
    };
    std::string source;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::ostringstream slot;
        // Same slot layout as the semantics table, ending in an SDBBP.
        slot << ".org 0x" << std::hex << i * case_stride << "\n" << cases[i].code << "\nsdbbp\n";
        source += slot.str();
    }
    ASSERT_NO_FATAL_FAILURE(m.place(code_base, source));
    // Written once, not per case: no case contains a store, and the cached copies are meant to
    // live on from one case to the next.
    m.place(data, std::vector<std::uint8_t>(std::begin(data_pattern), std::end(data_pattern)));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const cache_case& c = cases[i];
        SCOPED_TRACE(c.name);
        const bool user = std::string(c.name).find("user_mode") != std::string::npos;
        // Resets registers and CP0 but must keep the cache arrays, or the second case would find
        // nothing to read.
        m.core.reset();
        // User code can't reach ckseg0, so these cases run from the low address. The setting
        // outlives a reset and is therefore assigned for every case, not just switched on.
        m.core.identity_mapping = user;
        if (user)
            ASSERT_TRUE(m.core.cp0().write(cp0_reg::status, 0, status_bit::ksu_user));
        m.core.set_gpr(4, buffer);
        // Index operations take the way and set from the address bits and don't look at the tag;
        // the base of ckseg0 selects way 0, set 0.
        m.core.set_gpr(5, kseg0);
        // Applied after the default $4 and $5, so a case can replace them. The user mode cases do
        // this, as they can't use a ckseg0 address in $4.
        for (const auto& [reg, value] : c.given)
            m.core.set_gpr(reg, value);
        // Kernel cases run through ckseg0, the cached window. Case 2 starts at kseg0 + 0x10200, or
        // at plain 0x10200 if it were a user mode case.
        m.core.set_pc((user ? 0 : kseg0) + code_base + i * case_stride);
        const run_result r = m.core.run(64);
        if (c.exception >= 0) {
            ASSERT_EQ(r.reason, stop::exception);
            EXPECT_EQ(r.exception_code, c.exception);
            // Expected registers are not compared for a case that must raise an exception, so
            // listing them there has no effect.
            continue;
        }
        ASSERT_EQ(r.reason, stop::sdbbp) << "exception " << r.exception_code;
        for (const auto& [reg, value] :
             (!big && !c.expected_le.empty()) ? c.expected_le : c.expected)
            EXPECT_EQ(m.core.gpr(reg), value) << "$" << reg;
    }
    // The last case in the table is a user mode one and leaves this switched on.
    m.core.identity_mapping = false;
    // What debug code read through the registers is what the arrays hold.
    EXPECT_EQ(m.core.caches()->tag(cache_kind::data, 0, 0), 0x12345680u);
    // The last argument counts 32-bit words within the line: the stores at byte offsets 16 and 20
    // are words 4 and 5.
    EXPECT_EQ(m.core.caches()->data(cache_kind::data, 0, 0, 4), 0x11112222u);
    EXPECT_EQ(m.core.caches()->data(cache_kind::data, 0, 0, 5), 0x33334444u);
    // The doubleword stored at offset 24 fills words 6 and 7. Its high half, 0x11223344, is at the
    // lower address on the big-endian core (word 6) and at the higher one on the little-endian
    // core (word 7).
    EXPECT_EQ(m.core.caches()->data(cache_kind::instruction, 0, 0, big ? 6 : 7), 0x11223344u);
}

// ---------------------------------------------------------------------------------------------
// Physical memory

TEST(mips64r6_physical_memory, regions_byte_order_and_mmio) {
    // Tests the memory without a core: region setup, byte order, bounds and handler calls.
    physical_memory memory(true);
    memory.map_ram(0x1000, 0x1000);
    // 0x1800 to 0x27FF overlaps the existing 0x1000 to 0x1FFF. Overlaps and empty regions are
    // refused with an exception, so the mappings that the later checks use stay as they were.
    EXPECT_THROW(memory.map_ram(0x1800, 0x1000), std::invalid_argument);
    EXPECT_THROW(memory.map_ram(0x3000, 0), std::invalid_argument);
    std::vector<std::pair<std::uint64_t, unsigned>> reads;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> writes;
    memory.map_mmio(
        0x8000, 0x100,
        [&](std::uint64_t offset, unsigned size) {
            reads.emplace_back(offset, size);
            return 0xFFFFFFFFFFFF1234ull;
        },
        [&](std::uint64_t offset, unsigned, std::uint64_t value) {
            writes.emplace_back(offset, value);
        });

    ASSERT_TRUE(memory.store(0x1000, 4, 0x11223344));
    const std::uint8_t expected_be[] = {0x11, 0x22, 0x33, 0x44};
    std::uint8_t bytes[4] = {};
    ASSERT_TRUE(memory.read(0x1000, bytes, 4));
    EXPECT_TRUE(std::equal(std::begin(bytes), std::end(bytes), std::begin(expected_be)));
    std::uint64_t value = 0;
    // The value starts at the second byte, so 0x22 and 0x33 form 0x2233 in big-endian order.
    ASSERT_TRUE(memory.load(0x1001, 2, value)); // any alignment in RAM
    EXPECT_EQ(value, 0x2233u);
    // These check the edges of the region 0x1000 to 0x1FFF: four bytes from 0x1FFE would end at
    // 0x2001, 0x0FFF starts one byte too early, and 0x2000 is the first byte after the end.
    EXPECT_FALSE(memory.load(0x1FFE, 4, value)); // runs off the region
    EXPECT_FALSE(memory.read(0x0FFF, bytes, 2));
    EXPECT_FALSE(memory.write(0x2000, bytes, 1));
    // The address is fine here; the access fails because of its size of 3.
    EXPECT_FALSE(memory.load(0x1000, 3, value));

    ASSERT_TRUE(memory.load(0x8010, 2, value));
    EXPECT_EQ(value, 0x1234u);                   // cut to the access size
    EXPECT_FALSE(memory.load(0x8011, 2, value)); // MMIO wants natural alignment
    ASSERT_TRUE(memory.store(0x8020, 8, 0x0102030405060708));
    // Handlers receive the offset within their region, 0x8010 - 0x8000 = 0x10. The single entry
    // also shows that the misaligned load was refused without calling the handler, which matters
    // for devices where a read has side effects.
    EXPECT_EQ(reads, (std::vector<std::pair<std::uint64_t, unsigned>>{{0x10, 2}}));
    EXPECT_EQ(writes,
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0x20, 0x0102030405060708}}));
    // Direct pointers exist for RAM alone. Callers must expect null for MMIO and go through load
    // and store there; the check after it takes the last four bytes of the RAM region.
    EXPECT_EQ(memory.ram_pointer(0x8000, 4), nullptr);
    EXPECT_NE(memory.ram_pointer(0x1FFC, 4), nullptr);

    physical_memory little(false);
    little.map_ram(0, 0x100);
    ASSERT_TRUE(little.store(0, 4, 0x11223344));
    ASSERT_TRUE(little.read(0, bytes, 4));
    const std::uint8_t expected_le[] = {0x44, 0x33, 0x22, 0x11};
    EXPECT_TRUE(std::equal(std::begin(bytes), std::end(bytes), std::begin(expected_le)));
}

// ---------------------------------------------------------------------------------------------
// Debug steps

constexpr std::uint64_t dmseg = 0xFFFFFFFFFF200000ull;

// The board's side: dmseg words, and Debug/DESAVE kept here.
struct fake_debug_unit : debug_handler {
    // Covers the 2 MiB from 0xFFFFFFFFFF200000 up to but not including 0xFFFFFFFFFF400000.
    bool claims(std::uint64_t address) override {
        return address >= dmseg && address < dmseg + 0x200000;
    }
    // An empty result means the data isn't ready; the core must report a stall and the same
    // instruction is stepped again. The attempt is logged either way. An address never written
    // reads as 0, because the map creates the entry.
    std::optional<std::uint64_t> load(std::uint64_t address, unsigned size) override {
        loads.emplace_back(address, size);
        if (hold_loads > 0) {
            --hold_loads;
            return std::nullopt;
        }
        return words[address];
    }
    // Keeps the whole value under its exact address and uses the size just for the log. A later
    // load finds it only at that same address, not at an address inside the stored doubleword.
    bool store(std::uint64_t address, unsigned size, std::uint64_t value) override {
        stores.emplace_back(address, size);
        words[address] = value;
        return true;
    }
    // Answers for registers 23 and 31 with select 0 and returns nothing for the rest. The write
    // function accepts the same two and returns false for others, so the pair must be changed
    // together.
    std::optional<std::uint64_t> read_cp0(unsigned reg, unsigned sel) override {
        if ((reg == 23 || reg == 31) && sel == 0)
            return registers[reg];
        return std::nullopt;
    }
    bool write_cp0(unsigned reg, unsigned sel, std::uint64_t value) override {
        if ((reg == 23 || reg == 31) && sel == 0) {
            registers[reg] = value;
            return true;
        }
        return false;
    }
    std::map<std::uint64_t, std::uint64_t> words;
    std::map<unsigned, std::uint64_t> registers;
    std::vector<std::pair<std::uint64_t, unsigned>> loads;
    std::vector<std::pair<std::uint64_t, unsigned>> stores;
    // Number of coming loads to answer with "not ready". It counts down to 0, after which loads
    // succeed.
    int hold_loads = 0;
};

// The words of a piece of debug code, in the core's byte order as the board would fetch them.
std::vector<std::uint32_t> words_of(const std::string& source, bool big_endian) {
    // The address given to the assembler differs from where the words later run. That works
    // because the snippets use PC-relative branches and no absolute jumps.
    const std::vector<std::uint8_t> bytes = assemble(source, big_endian, 0x1000);
    std::vector<std::uint32_t> words;
    // Bytes left over after the last full word are dropped. The section may be padded, so callers
    // check for at least the number of words they need, not an exact count.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        std::uint32_t w = 0;
        for (unsigned k = 0; k < 4; ++k) {
            // Takes the most significant byte first: byte 0 on the big-endian core, byte 3 on the
            // little-endian one. Both byte orders thus give the same instruction value.
            const std::uint8_t b = bytes[i + (big_endian ? k : 3 - k)];
            w = (w << 8) | b;
        }
        words.push_back(w);
    }
    return words;
}

TEST_P(byte_orders, debug_step_sequence) {
    const bool big = GetParam();
    machine m(big);
    fake_debug_unit unit;
    unit.words[dmseg + 0x18] = 0x1122334455667788;
    unit.registers[23] = 0x40000000;
    // Makes the LD at index 3 stall once, so the step table lists index 3 twice.
    unit.hold_loads = 1;
    // The debug code saves this value to register 31, uses $1 as its pointer and restores it at
    // the end. LUI of 0xFF20 sign-extends to 0xFFFFFFFFFF200000, the start of dmseg.
    m.core.set_gpr(1, 0x77);
    m.core.set_gpr(2, 0x0102030405060708);
    m.core.set_gpr(5, kseg0 + data);
    // The words a debug engine hands over one at a time, as if fetched from dmseg.
    const std::vector<std::uint32_t> w = words_of("mtc0 $1,$31,0; lui $1,0xff20; sd $2,0x10($1); "
                                                  "ld $3,0x18($1); sw $2,0($5); mfc0 $1,$31,0; "
                                                  "mfc0 $6,$23,0; beq $0,$0,1f; ori $7,$0,9; "
                                                  "sdbbp; 1: bnezc $7,2f; nop; 2: beqzc $7,3f; "
                                                  "bc 3f; 3: deret; sdbbp",
                                                  big);
    ASSERT_GE(w.size(), 16u);
    const std::uint64_t base = dmseg + 0x200;
    struct expected_step {
        // Position of the instruction in w, which also gives its address, base + 4 * index.
        unsigned index;
        debug_status status;
        // Where the core says to go next, as an index. For a stall, an exception, DERET and SDBBP
        // it equals the current index, so the result points at the instruction itself.
        unsigned next_index;
        bool in_delay_slot;
    };
    // The table supplies each PC itself and doesn't follow the returned one, so it can go on to
    // DERET after the exception at index 13. The core must remember the branch between calls: the
    // ORI at index 8 goes on at 10 because the BEQ at index 7 was taken, and the BC at 13 is
    // refused because it follows an untaken compact branch.
    const std::vector<expected_step> steps = {
        {0, debug_status::done, 1, false},
        {1, debug_status::done, 2, false},
        {2, debug_status::done, 3, false},
        {3, debug_status::stalled, 3, false}, // the handler's data is not ready yet
        {3, debug_status::done, 4, false},
        {4, debug_status::done, 5, false},
        {5, debug_status::done, 6, false},
        {6, debug_status::done, 7, false},
        {7, debug_status::done, 8, false},
        {8, debug_status::done, 10, true},        // the delay slot goes on at the target
        {10, debug_status::done, 12, false},      // taken compact branch: no slot
        {12, debug_status::done, 13, false},      // not taken: its forbidden slot comes next
        {13, debug_status::exception, 13, false}, // a branch in the forbidden slot
        {14, debug_status::deret, 14, false},
        {15, debug_status::sdbbp, 15, false},
    };
    for (const expected_step& e : steps) {
        SCOPED_TRACE(e.index);
        const std::uint64_t pc = base + 4 * e.index;
        const debug_step_result r = m.core.step_debug(pc, w[e.index], unit);
        EXPECT_EQ(r.status, e.status);
        EXPECT_EQ(r.next_pc, base + 4 * e.next_index);
        EXPECT_EQ(r.in_delay_slot, e.in_delay_slot);
        if (e.status == debug_status::exception) {
            EXPECT_EQ(r.exception_code, exc::reserved_instruction);
        }
    }
    EXPECT_EQ(unit.registers[31], 0x77u);
    EXPECT_EQ(m.core.gpr(1), 0x77u);
    EXPECT_EQ(unit.words[dmseg + 0x10], 0x0102030405060708u);
    // The SW to ckseg0 does not appear in this log: addresses the handler doesn't claim go to
    // normal memory.
    EXPECT_EQ(unit.stores, (std::vector<std::pair<std::uint64_t, unsigned>>{{dmseg + 0x10, 8}}));
    EXPECT_EQ(m.core.gpr(3), 0x1122334455667788u);
    EXPECT_EQ(m.core.gpr(6), 0x40000000u);
    EXPECT_EQ(m.core.gpr(7), 9u);
    // SW writes the low word of $2, 0x05060708, in the core's byte order.
    const std::vector<std::uint8_t> stored =
        big ? std::vector<std::uint8_t>{5, 6, 7, 8} : std::vector<std::uint8_t>{8, 7, 6, 5};
    EXPECT_EQ(m.bytes(data, 4), stored);
    // Misaligned handler accesses are address errors.
    const std::vector<std::uint32_t> odd = words_of("lw $3,2($1)", big);
    ASSERT_GE(odd.size(), 1u);
    m.core.set_gpr(1, dmseg);
    const debug_step_result r = m.core.step_debug(base, odd[0], unit);
    EXPECT_EQ(r.status, debug_status::exception);
    EXPECT_EQ(r.exception_code, exc::address_load);
}

// The first two instructions aim at the debug segment, which needs no TLB entry, and the last two
// at the data buffer. None of them may raise an exception, in contrast to the inaccessible xkphys
// address in the cache test.
TEST_P(byte_orders, debug_code_syncs_and_caches_its_own_segment_without_faults) {
    machine m(GetParam());
    fake_debug_unit unit;
    // SYNCI and a Hit operation on the debug segment (which no TLB maps), then on ckseg0.
    const std::vector<std::uint32_t> w =
        words_of("synci 0x80($1); cache 0x15,0x80($1); synci 0($5); cache 0x10,0($5)", GetParam());
    ASSERT_GE(w.size(), 4u);
    m.core.set_gpr(1, dmseg);
    m.core.set_gpr(5, kseg0 + data);
    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const debug_step_result r = m.core.step_debug(dmseg + 0x200 + 4 * i, w[i], unit);
        EXPECT_EQ(r.status, debug_status::done) << r.exception_code;
    }
    // Cache maintenance must not turn into reads of the debug segment: the handler would see
    // accesses that the debug code never asked for.
    EXPECT_TRUE(unit.loads.empty());
}

// Runs every TEST_P above once per byte order. Tests written with plain TEST are not affected and
// choose their own byte order.
INSTANTIATE_TEST_SUITE_P(mips64r6_cpu, byte_orders, ::testing::Values(true, false), order_name);

} // namespace
} // namespace xq_testing::mips64
