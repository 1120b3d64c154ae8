#pragma once

// The assembler of the short code sequences a MIPS core runs in debug mode. Each operation
// appends one machine instruction (or a short fixed sequence) to an array of 32-bit words; the
// three concrete buffers write the same sequence in the MIPS32, microMIPS and nanoMIPS
// encodings, so the code that builds a sequence is written once against this interface.
//
// A 32-bit microMIPS or nanoMIPS instruction is kept with its first halfword (the one with the
// major opcode) in bits 31..16. Branch offsets are counted in entries relative to the entry
// after the branch, in every encoding.

#include <cstdint>
#include <memory>
#include <vector>

enum class debug_isa { mips32, micromips, nanomips };

class Mips32InstructionBuffer {
public:
    explicit Mips32InstructionBuffer(bool release6);
    virtual ~Mips32InstructionBuffer();
    Mips32InstructionBuffer(const Mips32InstructionBuffer&) = delete;
    Mips32InstructionBuffer& operator=(const Mips32InstructionBuffer&) = delete;

    // Writes word at the position (overwriting the entry there, or appending), advances the
    // position and returns the position written.
    std::int32_t emit(std::uint32_t word);
    std::int32_t position() const noexcept { return position_; }
    const std::vector<std::uint32_t>& words() const noexcept { return words_; }
    bool release6() const noexcept { return release6_; }

    virtual debug_isa isa() const noexcept = 0;

    // The load/store offsets that fit the encoding's widest offset field are
    // -limit..limit-1. Writes nothing.
    virtual std::int32_t signed_offset_limit() = 0;
    virtual std::int32_t nop() = 0;
    virtual std::int32_t ehb() = 0;
    virtual std::int32_t sll(unsigned rd, unsigned rt, unsigned sa) = 0;
    virtual std::int32_t srl(unsigned rd, unsigned rt, unsigned sa) = 0;
    virtual std::int32_t sra(unsigned rd, unsigned rt, unsigned sa) = 0;
    virtual std::int32_t sllv(unsigned rd, unsigned rt, unsigned rs) = 0;
    virtual std::int32_t srlv(unsigned rd, unsigned rt, unsigned rs) = 0;
    virtual std::int32_t srav(unsigned rd, unsigned rt, unsigned rs) = 0;
    virtual std::int32_t jr(unsigned rs) = 0;
    virtual std::int32_t jr_hb(unsigned rs) = 0;
    virtual std::int32_t jalr(unsigned rs) = 0;
    virtual std::int32_t jalr(unsigned rd, unsigned rs) = 0;
    virtual std::int32_t jalr_hb(unsigned rd, unsigned rs) = 0;
    virtual std::int32_t movz(unsigned rd, unsigned rs, unsigned rt) = 0;
    virtual std::int32_t movn(unsigned rd, unsigned rs, unsigned rt) = 0;
    virtual std::int32_t syscall(std::uint32_t code) = 0;
    virtual std::int32_t brk(std::uint32_t code) = 0;
    virtual std::int32_t sync() = 0;
    // HI/LO of DSP accumulator ac. The nanoMIPS buffer writes nothing and returns 0.
    virtual std::int32_t mfhi(unsigned ac, unsigned rd) = 0;
    virtual std::int32_t mthi(unsigned ac, unsigned rs) = 0;
    virtual std::int32_t mflo(unsigned ac, unsigned rd) = 0;
    virtual std::int32_t mtlo(unsigned ac, unsigned rs) = 0;
    virtual std::int32_t mult(unsigned rs, unsigned rt) = 0;
    virtual std::int32_t multu(unsigned rs, unsigned rt) = 0;
    // MIPS32 and microMIPS branches have a delay slot; the nanoMIPS compact ones do not.
    virtual std::int32_t beq(unsigned rs, unsigned rt, std::int32_t offset) = 0;
    virtual std::int32_t ori(unsigned rt, unsigned rs, std::uint32_t imm) = 0;
    // On nanoMIPS imm is 20 bits and lands in bits 31..12 of the register.
    virtual std::int32_t lui(unsigned rt, std::uint32_t imm) = 0;
    virtual std::int32_t addiu(unsigned rt, unsigned rs, std::uint32_t imm) = 0;
    virtual std::int32_t xori(unsigned rt, unsigned rs, std::uint32_t imm) = 0;
    // On nanoMIPS the memory operations (sw, lw, swe, lwe, cache, cachee, synci) reach an offset
    // beyond their field in a few instructions (see NanomipsInstructionBuffer) and return the
    // position of the first; an offset they cannot reach raises a category-2 error.
    virtual std::int32_t sw(unsigned rt, std::int32_t offset, unsigned base) = 0;
    virtual std::int32_t mfc0(unsigned rt, unsigned rd, unsigned sel) = 0;
    virtual std::int32_t mtc0(unsigned rt, unsigned rd, unsigned sel) = 0;
    virtual std::int32_t and_(unsigned rd, unsigned rs, unsigned rt) = 0;
    virtual std::int32_t or_(unsigned rd, unsigned rs, unsigned rt) = 0;
    virtual void ins(unsigned rt, unsigned rs, unsigned pos, unsigned size) = 0;
    virtual std::int32_t lw(unsigned rt, std::int32_t offset, unsigned base) = 0;
    // uh holds u in bit 1 and h in bit 0.
    virtual std::int32_t mftr(unsigned rd, unsigned rt, unsigned uh, unsigned sel) = 0;
    virtual std::int32_t mttr(unsigned rt, unsigned rd, unsigned uh, unsigned sel) = 0;
    virtual std::int32_t mfc1(unsigned rt, unsigned fs) = 0;
    virtual std::int32_t mtc1(unsigned rt, unsigned fs) = 0;
    virtual std::int32_t mfhc1(unsigned rt, unsigned fs) = 0;
    virtual std::int32_t copy_u_w(unsigned rd, unsigned ws, unsigned n) = 0;
    virtual std::int32_t insert_w(unsigned wd, unsigned n, unsigned rs) = 0;
    virtual std::int32_t ctcmsa(unsigned cd, unsigned rs) = 0;
    virtual std::int32_t rddsp(unsigned rd) = 0;
    virtual std::int32_t wrdsp(unsigned rs) = 0;
    virtual std::int32_t mtgc0(unsigned rt, unsigned rd, unsigned sel) = 0;
    virtual std::int32_t mthc0(unsigned rt, unsigned rd, unsigned sel) = 0;
    virtual std::int32_t cache(std::uint32_t op, std::int32_t offset, unsigned base) = 0;
    virtual std::int32_t cachee(std::uint32_t op, std::int32_t offset, unsigned base) = 0;
    virtual std::int32_t mthc1(unsigned rt, unsigned fs) = 0;
    virtual std::int32_t cfcmsa(unsigned rd, unsigned cs) = 0;
    virtual std::int32_t cfc1(unsigned rt, unsigned fs) = 0;
    virtual std::int32_t ctc1(unsigned rt, unsigned fs) = 0;
    virtual std::int32_t mfgc0(unsigned rt, unsigned rd, unsigned sel) = 0;
    virtual std::int32_t mfhc0(unsigned rt, unsigned rd, unsigned sel) = 0;
    virtual std::int32_t deret() = 0;
    virtual std::int32_t synci(unsigned base, std::int32_t offset) = 0;
    virtual std::int32_t lwe(unsigned rt, std::int32_t offset, unsigned base) = 0;
    virtual std::int32_t bne(unsigned rs, unsigned rt, std::int32_t offset) = 0;
    virtual std::int32_t swe(unsigned rt, std::int32_t offset, unsigned base) = 0;
    virtual std::int32_t tlbwi() = 0;
    virtual std::int32_t tlbgwi() = 0;
    virtual std::int32_t tlbgr() = 0;
    virtual std::int32_t tlbp() = 0;
    virtual std::int32_t tlbr() = 0;
    virtual std::int32_t tlbgp() = 0;
    virtual std::int32_t addu(unsigned rd, unsigned rs, unsigned rt) = 0;
    virtual std::int32_t sltu(unsigned rd, unsigned rs, unsigned rt) = 0;
    virtual std::int32_t rdpgpr(unsigned rd, unsigned rt) = 0;
    virtual std::int32_t wrpgpr(unsigned rd, unsigned rt) = 0;
    virtual std::int32_t sd(unsigned rt, std::int32_t offset, unsigned base) = 0;
    virtual std::int32_t ld(unsigned rt, std::int32_t offset, unsigned base) = 0;
    virtual std::int32_t dmfc0(unsigned rt, unsigned rd, unsigned sel) = 0;
    virtual std::int32_t dmtc0(unsigned rt, unsigned rd, unsigned sel) = 0;
    virtual std::int32_t dsll(unsigned rd, unsigned rt, unsigned sa) = 0;
    virtual std::int32_t dmfgc0(unsigned rt, unsigned rd, unsigned sel) = 0;
    virtual std::int32_t dmtgc0(unsigned rt, unsigned rd, unsigned sel) = 0;
    // A NOP with the release-6 flag, SYNC otherwise.
    virtual std::int32_t delay_slot_sync();
    // Loads value into reg with the shortest sequence. holds_previous says reg already holds
    // previous (low 32 bits). Without wide the low 32 bits are loaded sign-extended.
    virtual void load_immediate(unsigned reg, std::uint64_t value, bool holds_previous = false,
                                std::uint64_t previous = 0, bool wide = false) = 0;

private:
    std::vector<std::uint32_t> words_;
    std::int32_t position_ = 0;
    bool release6_;
};

// MIPS32 and MIPS64.
class Mips32InstructionBufferMips32Encoding : public Mips32InstructionBuffer {
public:
    explicit Mips32InstructionBufferMips32Encoding(bool release6);

    debug_isa isa() const noexcept override { return debug_isa::mips32; }
#include "cores/mips/code/instruction_buffer_overrides.inc"
};

// microMIPS32; every instruction is written in its 32-bit form.
class Mips32InstructionBufferMicromipsEncoding : public Mips32InstructionBuffer {
public:
    explicit Mips32InstructionBufferMicromipsEncoding(bool release6);

    debug_isa isa() const noexcept override { return debug_isa::micromips; }
#include "cores/mips/code/instruction_buffer_overrides.inc"
};

// nanoMIPS; every instruction is written in its 32-bit form. Lacks HI/LO, MSA, 64-bit
// loads/stores and the wide load-immediate (see each operation).
//
// Memory offsets: LW/SW take -256..4095, the others -256..255. An offset outside that is
// reached by moving the address register with ADDIU[32] (up to +0xFFFF) or ADDIU[NEG] (steps of
// up to 0xFFF): a load whose rt is neither its base nor register 0 builds the address in rt;
// anything else moves the base, runs the instruction and moves the base back. Refused (category
// 2, bad parameter): a load into its own base, a store of its own base, base register 0, and
// moves beyond 0xFFFF.
class NanomipsInstructionBuffer : public Mips32InstructionBuffer {
public:
    explicit NanomipsInstructionBuffer(bool release6);

    debug_isa isa() const noexcept override { return debug_isa::nanomips; }
#include "cores/mips/code/instruction_buffer_overrides.inc"

private:
    // The memory instructions with an offset; kind indexes the .cpp's table of their forms.
    std::int32_t memory_access(std::uint32_t kind, unsigned rt, std::int32_t offset, unsigned base);
};

// The buffer of the encoding a core runs debug code in.
std::unique_ptr<Mips32InstructionBuffer> new_instruction_buffer(debug_isa isa, bool release6);
