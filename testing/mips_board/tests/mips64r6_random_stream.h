#pragma once

// Random straight-line MIPS64 release 6 programs for differential tests: assembly text for a
// static Linux program that loads every general register from a table of edge values, runs a
// stream of unprivileged instructions of every class over them (branches only forward, so
// the stream never loops), writes its scratch buffer to descriptor 3 and exits. The same seed
// gives the same program.
//
// Register 29 points at the scratch buffer for the whole stream (no instruction writes it), so
// every load and store stays inside the buffer.

#include <array>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace xq_testing::mips64_trace {

struct stream_options {
    unsigned instructions = 300;
    // Instructions that may end the program early on a signal: ADD/SUB/DADD/DSUB (overflow)
    // and the conditional traps.
    bool trapping = false;
    // Loads and stores at addresses not aligned to their size (release 6 lets an implementation
    // do them in hardware; QEMU does).
    bool unaligned = false;
};

class random_stream {
public:
    static constexpr unsigned scratch_size = 256;
    static constexpr unsigned base_register = 29;

    random_stream(std::uint64_t seed, const stream_options& options)
        : random_(seed), options_(options) {}

    // The whole program as assembly text (once per object: it draws from the seeded generator).
    std::string program() {
        text_.clear();
        emit_header();
        count_ = options_.instructions;
        emitted_ = 0;
        targeted_.assign(count_ + 1, false);
        while (emitted_ < count_)
            emit_unit();
        line(label(count_) + ":");
        emit_footer();
        return text_;
    }

    // The values the program loads into $1..$31 ($29 then points at the scratch buffer).
    const std::array<std::uint64_t, 32>& seeds() const { return seeds_; }

private:
    // Edge values for the seed registers; the rest are random.
    static constexpr std::uint64_t edge_values[] = {
        0,
        1,
        ~0ull,
        0x7fffffffull,
        0xffffffff80000000ull,
        0x80000000ull, // not a sign-extended 32-bit value
        0xffffffffull,
        0x7fffffffffffffffull,
        0x8000000000000000ull,
        0x100000000ull,
        0xfffffffffffffffeull,
        0x8000ull,
        0xffffffffffff8000ull,
        0x00000000ffff0000ull,
        0x0123456789abcdefull,
        31,
        63,
        32,
    };

    std::uint64_t below(std::uint64_t n) { return random_() % n; }
    bool chance(unsigned percent) { return below(100) < percent; }

    std::uint64_t seed_value() {
        switch (below(4)) {
        case 0:
        case 1:
            return edge_values[below(std::size(edge_values))];
        case 2: // a sign-extended 32-bit value
            return static_cast<std::uint64_t>(static_cast<std::int64_t>(
                static_cast<std::int32_t>(static_cast<std::uint32_t>(random_()))));
        default:
            return random_();
        }
    }

    void line(const std::string& text) {
        text_ += text;
        text_ += '\n';
    }
    // One instruction of the stream, labelled with its index.
    void insn(const std::string& text) { line(label(emitted_++) + ":" + text); }
    unsigned left() const { return count_ - emitted_; }
    static std::string r(unsigned index) { return "$" + std::to_string(index); }
    static std::string label(unsigned index) { return "L" + std::to_string(index); }

    // Any register but the scratch pointer; now and then $0.
    unsigned destination() {
        if (chance(3))
            return 0;
        for (;;) {
            const unsigned index = 1 + static_cast<unsigned>(below(31));
            if (index != base_register)
                return index;
        }
    }
    unsigned source() { return static_cast<unsigned>(below(32)); }
    unsigned nonzero_source() { return 1 + static_cast<unsigned>(below(31)); }
    std::string reg_d() { return r(destination()); }
    std::string reg_s() { return r(source()); }
    std::string imm16() { return std::to_string(below(0x10000)); }
    std::string simm16() {
        return std::to_string(static_cast<std::int64_t>(below(0x10000)) - 0x8000);
    }
    std::string small_simm16() {
        static constexpr int values[] = {0, 1, -1, 0x7fff, -0x8000, 2, -2, 0x1000};
        return chance(50) ? std::to_string(values[below(std::size(values))]) : simm16();
    }

    void emit_header() {
        line("\t.set noreorder");
        line("\t.set noat");
        line("\t.text");
        line("\t.globl __start");
        line("__start:");
        line("\tlapc $29, seeds");
        for (unsigned i = 1; i < 32; ++i) {
            seeds_[i] = seed_value();
            if (i != base_register)
                line("\tld " + r(i) + ", " + std::to_string(8 * i) + "($29)");
        }
        line("\tlapc $29, scratch");
    }

    void emit_footer() {
        line("\tli $4, 3");
        line("\tlapc $5, scratch");
        line("\tli $6, " + std::to_string(scratch_size));
        line("\tli $2, 5001");
        line("\tsyscall");
        line("\tli $4, 0");
        line("\tli $2, 5058");
        line("\tsyscall");
        line("\t.align 3");
        line("seeds:");
        for (std::uint64_t value : seeds_)
            line("\t.dword " + std::to_string(value));
        line("\t.data");
        line("\t.align 4");
        line("scratch:");
        for (unsigned i = 0; i < scratch_size; ++i)
            line("\t.byte " + std::to_string(static_cast<std::uint8_t>(random_())));
    }

    // An instruction that is neither a branch nor PC-relative: fit for a delay or forbidden
    // slot.
    void emit_plain() {
        static const char* const three[] = {
            "addu", "subu",  "and",   "or",    "xor",   "nor",   "slt",   "sltu",   "sllv",
            "srlv", "srav",  "rotrv", "daddu", "dsubu", "dsllv", "dsrlv", "dsrav",  "drotrv",
            "mul",  "muh",   "mulu",  "muhu",  "div",   "mod",   "divu",  "modu",   "dmul",
            "dmuh", "dmulu", "dmuhu", "ddiv",  "dmod",  "ddivu", "dmodu", "seleqz", "selnez",
        };
        static const char* const immediate[] = {"addiu", "daddiu", "slti", "sltiu"};
        static const char* const logical[] = {"andi", "ori", "xori"};
        static const char* const shift[] = {"sll",    "srl",    "sra",    "rotr",
                                            "dsll",   "dsrl",   "dsra",   "drotr",
                                            "dsll32", "dsrl32", "dsra32", "drotr32"};
        static const char* const unary[] = {"bitswap", "dbitswap", "clz",  "clo",  "dclz", "dclo",
                                            "seb",     "seh",      "wsbh", "dsbh", "dshd"};
        switch (below(14)) {
        case 0:
        case 1:
        case 2:
        case 3: {
            const char* name = three[below(std::size(three))];
            // Divisions by $0 now and then: release 6 divides by zero without a trap.
            insn(std::string("\t") + name + " " + reg_d() + ", " + reg_s() + ", " + reg_s());
            return;
        }
        case 4:
            insn(std::string("\t") + immediate[below(std::size(immediate))] + " " + reg_d() + ", " +
                 reg_s() + ", " + small_simm16());
            return;
        case 5:
            insn(std::string("\t") + logical[below(std::size(logical))] + " " + reg_d() + ", " +
                 reg_s() + ", " + imm16());
            return;
        case 6:
            insn(std::string("\t") + shift[below(std::size(shift))] + " " + reg_d() + ", " +
                 reg_s() + ", " + std::to_string(below(32)));
            return;
        case 7:
            insn(std::string("\t") + unary[below(std::size(unary))] + " " + reg_d() + ", " +
                 reg_s());
            return;
        case 8:
            emit_upper_immediate();
            return;
        case 9:
            if (chance(50))
                insn("\tlsa " + reg_d() + ", " + reg_s() + ", " + reg_s() + ", " +
                     std::to_string(1 + below(4)));
            else
                insn("\tdlsa " + reg_d() + ", " + reg_s() + ", " + reg_s() + ", " +
                     std::to_string(1 + below(4)));
            return;
        case 10:
            if (chance(50))
                insn("\talign " + reg_d() + ", " + reg_s() + ", " + reg_s() + ", " +
                     std::to_string(below(4)));
            else
                insn("\tdalign " + reg_d() + ", " + reg_s() + ", " + reg_s() + ", " +
                     std::to_string(below(8)));
            return;
        case 11:
            emit_bit_field();
            return;
        case 12:
        case 13:
            emit_memory();
            return;
        }
    }

    void emit_upper_immediate() {
        switch (below(5)) {
        case 0:
            insn("\tlui " + reg_d() + ", " + imm16());
            return;
        case 1:
            insn("\taui " + reg_d() + ", " + reg_s() + ", " + imm16());
            return;
        case 2:
            // DAUI with rs 0 is a different instruction.
            insn("\tdaui " + reg_d() + ", " + r(nonzero_source()) + ", " + imm16());
            return;
        case 3:
        case 4: {
            const std::string target = reg_d();
            insn(std::string(below(2) == 0 ? "\tdahi " : "\tdati ") + target + ", " + target +
                 ", " + imm16());
            return;
        }
        }
    }

    void emit_bit_field() {
        switch (below(4)) {
        case 0: { // EXT: pos + size <= 32
            const unsigned position = static_cast<unsigned>(below(32));
            const unsigned size = 1 + static_cast<unsigned>(below(32 - position));
            insn("\text " + reg_d() + ", " + reg_s() + ", " + std::to_string(position) + ", " +
                 std::to_string(size));
            return;
        }
        case 1: { // INS
            const unsigned position = static_cast<unsigned>(below(32));
            const unsigned size = 1 + static_cast<unsigned>(below(32 - position));
            insn("\tins " + reg_d() + ", " + reg_s() + ", " + std::to_string(position) + ", " +
                 std::to_string(size));
            return;
        }
        case 2: { // DEXT / DEXTM / DEXTU: the assembler picks the encoding
            const unsigned position = static_cast<unsigned>(below(64));
            const unsigned size = 1 + static_cast<unsigned>(below(64 - position));
            insn("\tdext " + reg_d() + ", " + reg_s() + ", " + std::to_string(position) + ", " +
                 std::to_string(size));
            return;
        }
        default: { // DINS / DINSM / DINSU
            const unsigned position = static_cast<unsigned>(below(64));
            const unsigned size = 1 + static_cast<unsigned>(below(64 - position));
            insn("\tdins " + reg_d() + ", " + reg_s() + ", " + std::to_string(position) + ", " +
                 std::to_string(size));
            return;
        }
        }
    }

    // An offset inside the scratch buffer for an access of `size` bytes.
    std::string scratch_offset(unsigned size, unsigned limit = scratch_size) {
        unsigned offset = static_cast<unsigned>(below(limit - size + 1));
        if (!options_.unaligned || chance(70))
            offset &= ~(size - 1);
        return std::to_string(offset);
    }

    void emit_memory() {
        struct access {
            const char* name;
            unsigned size;
        };
        static constexpr access loads[] = {{"lb", 1}, {"lbu", 1}, {"lh", 2}, {"lhu", 2},
                                           {"lw", 4}, {"lwu", 4}, {"ld", 8}};
        static constexpr access stores[] = {{"sb", 1}, {"sh", 2}, {"sw", 4}, {"sd", 8}};
        if (chance(50)) {
            const access& load = loads[below(std::size(loads))];
            insn(std::string("\t") + load.name + " " + reg_d() + ", " + scratch_offset(load.size) +
                 "($29)");
        } else {
            const access& store = stores[below(std::size(stores))];
            insn(std::string("\t") + store.name + " " + reg_s() + ", " +
                 scratch_offset(store.size) + "($29)");
        }
    }

    // LL/SC (or LLD/SCD) on one aligned word with plain register work between them (no
    // memory access, no branch). No second SC after it: QEMU lets one succeed whenever memory
    // still holds the value LL read, where the architecture has the LL bit cleared by then.
    void emit_linked() {
        const bool wide = chance(50);
        const unsigned size = wide ? 8 : 4;
        // The release 6 forms have a 9-bit signed offset.
        const std::string offset = std::to_string(below(scratch_size / size) * size);
        // A branch landing between LL and SC would pair the SC with an older LL.
        unsigned between = static_cast<unsigned>(below(4));
        if (between + 2 > left())
            between = left() - 2;
        for (unsigned i = 1; i <= between + 1 && emitted_ + i <= count_; ++i) {
            if (targeted_[emitted_ + i]) {
                emit_register_only();
                return;
            }
        }
        insn(std::string(wide ? "\tlld " : "\tll ") + reg_d() + ", " + offset + "($29)");
        for (unsigned i = 0; i < between; ++i)
            emit_register_only();
        insn(std::string(wide ? "\tscd " : "\tsc ") + reg_d() + ", " + offset + "($29)");
    }

    void emit_register_only() { insn("\tdaddu " + reg_d() + ", " + reg_s() + ", " + reg_s()); }

    void emit_pc_relative() {
        switch (below(6)) {
        case 0:
            insn("\taddiupc " + reg_d() + ", " +
                 std::to_string(4 * (static_cast<int>(below(512)) - 256)));
            return;
        case 1:
            insn("\tauipc " + reg_d() + ", " + imm16());
            return;
        case 2:
            insn("\taluipc " + reg_d() + ", " + imm16());
            return;
        case 3:
        case 4: // a word of the code itself (any instruction of the stream) or of the table
            if (chance(70))
                insn(std::string(chance(50) ? "\tlwpc " : "\tlwupc ") + reg_d() + ", " +
                     label(static_cast<unsigned>(below(count_ + 1))));
            else
                insn(std::string(chance(50) ? "\tlwpc " : "\tlwupc ") + reg_d() + ", seeds+" +
                     std::to_string(4 * below(64)));
            return;
        default:
            insn("\tldpc " + reg_d() + ", seeds+" + std::to_string(8 * below(32)));
            return;
        }
    }

    // A forward target: up to three instructions after the first one that may be reached.
    std::string forward(unsigned first) {
        unsigned target = first + static_cast<unsigned>(below(4));
        if (target > count_)
            target = count_;
        targeted_[target] = true;
        return label(target);
    }

    // A branch (at least two instructions left) and its slot.
    void emit_branch() {
        const unsigned at = emitted_;
        // The branch and the slot after it.
        if (chance(45)) {
            // Legacy branches with a delay slot (target beyond the slot).
            static const char* const two[] = {"beq", "bne"};
            static const char* const one[] = {"blez", "bgtz", "bltz", "bgez"};
            const std::string target = forward(at + 2);
            switch (below(5)) {
            case 0:
            case 1:
                insn(std::string("\t") + two[below(2)] + " " + reg_s() + ", " + reg_s() + ", " +
                     target);
                break;
            case 2:
                insn(std::string("\t") + one[below(4)] + " " + reg_s() + ", " + target);
                break;
            case 3:
                insn("\tbal " + target);
                break;
            default:
                insn("\tnal");
                break;
            }
            emit_plain();
            return;
        }
        // Compact branches; the next instruction is the forbidden slot.
        const std::string target = forward(at + 1);
        unsigned rs = nonzero_source();
        unsigned rt = nonzero_source();
        while (rt == rs)
            rt = nonzero_source();
        switch (below(8)) {
        case 0:
            insn(std::string(chance(50) ? "\tbc " : "\tbalc ") + target);
            break;
        case 1: {
            static const char* const names[] = {"beqc", "bnec", "bltc", "bgec", "bltuc", "bgeuc"};
            insn(std::string("\t") + names[below(std::size(names))] + " " + r(rs) + ", " + r(rt) +
                 ", " + target);
            break;
        }
        case 2: {
            // Not both $0: QEMU links (writes $31) for BOVC/BNVC $0, $0 as if it were
            // BEQZALC/BNEZALC, which the encoding is not.
            const unsigned first = source();
            insn(std::string(chance(50) ? "\tbovc " : "\tbnvc ") + r(first) + ", " +
                 r(first == 0 ? nonzero_source() : source()) + ", " + target);
            break;
        }
        case 3:
            insn(std::string(chance(50) ? "\tbeqzc " : "\tbnezc ") + r(rs) + ", " + target);
            break;
        case 4: {
            static const char* const names[] = {"blezc", "bgezc", "bgtzc", "bltzc"};
            insn(std::string("\t") + names[below(std::size(names))] + " " + r(rs) + ", " + target);
            break;
        }
        case 5: {
            // The linking forms; rt 31 is not allowed.
            static const char* const names[] = {"blezalc", "bgezalc", "bgtzalc",
                                                "bltzalc", "beqzalc", "bnezalc"};
            insn(std::string("\t") + names[below(std::size(names))] + " " + r(rs == 31 ? 30 : rs) +
                 ", " + target);
            break;
        }
        default: {
            // Through a register: its address from ADDIUPC, then JR/JALR (delay slot) or
            // JIC/JIALC (forbidden slot).
            if (left() < 3 || targeted_[at + 1]) {
                emit_plain();
                return;
            }
            unsigned address = destination();
            if (address == 0)
                address = 1;
            const bool compact = chance(50);
            const std::string jump_target = forward(at + 3);
            insn("\tlapc " + r(address) + ", " + jump_target);
            unsigned link = destination();
            if (link == address)
                link = 31 == address ? 1 : 31;
            switch (below(2) + (compact ? 2 : 0)) {
            case 0:
                insn("\tjr " + r(address));
                break;
            case 1:
                insn("\tjalr " + r(link) + ", " + r(address));
                break;
            case 2:
                insn("\tjic " + r(address) + ", 0");
                break;
            default:
                insn("\tjialc " + r(address) + ", 0");
                break;
            }
            emit_plain();
            return;
        }
        }
        emit_plain();
    }

    void emit_trapping() {
        static const char* const overflow[] = {"add", "sub", "dadd", "dsub"};
        static const char* const traps[] = {"teq", "tne", "tge", "tgeu", "tlt", "tltu"};
        if (chance(60))
            insn(std::string("\t") + overflow[below(std::size(overflow))] + " " + reg_d() + ", " +
                 reg_s() + ", " + reg_s());
        else
            insn(std::string("\t") + traps[below(std::size(traps))] + " " + reg_s() + ", " +
                 reg_s());
    }

    void emit_misc() {
        switch (below(3)) {
        case 0:
            insn("\tsync");
            return;
        case 1:
            insn("\tsynci " + scratch_offset(1) + "($29)");
            return;
        default:
            insn("\tpref 0, " + scratch_offset(1) + "($29)");
            return;
        }
    }

    // One instruction, or a group that belongs together (a branch and its slot, an LL/SC pair).
    void emit_unit() {
        const unsigned pick = static_cast<unsigned>(below(100));
        if (pick < 55)
            emit_plain();
        else if (pick < 70 && left() >= 2)
            emit_branch();
        else if (pick < 78)
            emit_pc_relative();
        else if (pick < 86 && left() >= 2)
            emit_linked();
        else if (pick < 88 && options_.trapping && chance(20))
            emit_trapping();
        else if (pick < 93)
            emit_misc();
        else
            emit_memory();
    }

    std::mt19937_64 random_;
    unsigned count_ = 0;
    // Instructions an earlier branch jumps to (later ones only jump further on).
    std::vector<bool> targeted_;
    unsigned emitted_ = 0;
    stream_options options_;
    std::string text_;
    std::array<std::uint64_t, 32> seeds_{};
};

} // namespace xq_testing::mips64_trace
