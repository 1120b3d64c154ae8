// The decoder against qemu's nanoMIPS model: every slot of every pool, with a few random fillings
// of the bits the slot leaves open, must decode to the instruction whose mnemonic qemu logs for
// the word, or fail where qemu decodes nothing, but for the stated differences; and where the
// instruction's formatter is built, its text must be the text qemu logs, but for the stated
// corrections of qemu's text.

#include "disasm/nanomips/nanomips_decoder.h"

#include "cores/mips/code/tests/gnu_tools.h"
#include "disasm/nanomips/tests/nanomips_catalogue_rows.h"
#include "disasm/nanomips/tests/nanomips_qemu_text_fixes.h"
#include "disasm/nanomips/tests/nanomips_qemu_texts_fixed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <set>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace disasm;
using nanomips_test::catalogue_rows;

const std::string cross = "/usr/bin/mips-linux-gnu-";
const std::string qemu = "/usr/bin/qemu-mips";
// Where the programs' code is linked: the address of each run's first word.
const std::uint32_t qemu_run_address = 0x500000;

struct word {
    std::uint64_t value;
    int size; // in bits
};

// The mnemonic an entry prints without the size-variant flag: its name up to a bracket.
std::string plain_mnemonic(int id) {
    const std::string name = catalogue_rows[id - 1].name;
    return name.substr(0, name.find('['));
}

// The texts qemu prints for one of our instructions under another mnemonic: aliases that one
// formatter also prints (chosen from the operands), which qemu names the same way.
const std::multimap<std::string, std::string>& aliases() {
    static const std::multimap<std::string, std::string> table{
        {"ROTX", "BITREVB"},  {"ROTX", "BITREVH"}, {"ROTX", "BITREVW"}, {"ROTX", "BYTEREVH"},
        {"ROTX", "BYTEREVW"}, {"MFTR", "MFTGPR"},  {"MFTR", "MFTLO"},   {"MFTR", "MFTHI"},
        {"MFTR", "MFTACX"},   {"MFTR", "MFTDSP"},  {"MFTR", "MFTC1"},   {"MFTR", "MFTHC1"},
        {"MFTR", "CFTC1"},    {"MFTR", "MFTC0"},   {"MFTR", "MFHTR"},   {"MTTR", "MTTGPR"},
        {"MTTR", "MTTLO"},    {"MTTR", "MTTHI"},   {"MTTR", "MTTACX"},  {"MTTR", "MTTDSP"},
        {"MTTR", "MTTC1"},    {"MTTR", "MTTHC1"},  {"MTTR", "CTTC1"},   {"MTTR", "MTTC0"},
        {"MTTR", "MTHTR"},
    };
    return table;
}

// Words where our tables and qemu's model differ by design: qemu's mnemonic (empty: qemu decodes
// nothing) and ours (empty: we decode nothing), by (mask, value) of the words.
struct difference {
    std::uint64_t mask;
    std::uint64_t value;
    int size;
    const char* qemu;
    const char* ours;
};
const std::vector<difference>& differences() {
    static const std::vector<difference> table{
#include "disasm/nanomips/tests/nanomips_qemu_differences.inc"
    };
    return table;
}

// Instructions whose text qemu prints otherwise than the catalogue prescribes: the reason, and
// the correction that turns qemu's text of a word into the catalogue's. A row may name several
// instructions, separated by blanks.
struct text_difference {
    const char* names;
    const char* reason;
    std::string (*correct)(const std::string& qemu_text, std::uint64_t value);
};
const std::vector<text_difference>& text_differences() {
    static const std::vector<text_difference> table{
#include "disasm/nanomips/tests/nanomips_qemu_texts_fixed.inc"
#include "disasm/nanomips/tests/nanomips_qemu_texts_size_variant.inc"
#include "disasm/nanomips/tests/nanomips_qemu_texts_three_operand.inc"
#include "disasm/nanomips/tests/nanomips_qemu_texts_two_operand.inc"
    };
    return table;
}

bool names_instruction(const char* names, const std::string& name) {
    const std::string list = std::string(" ") + names + " ";
    return list.find(" " + name + " ") != std::string::npos;
}

// qemu's text with our names for the general registers that qemu names otherwise (2 and 3 "v0"
// and "v1", 12 to 15 and 24, 25 by number): a register operand compares by its number.
std::string in_our_register_names(const std::string& text) {
    static const std::map<std::string, std::string> ours{
        {"v0", "t4"},  {"v1", "t5"},  {"r12", "t0"}, {"r13", "t1"},
        {"r14", "t2"}, {"r15", "t3"}, {"r24", "t8"}, {"r25", "t9"},
    };
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = at;
        while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) {
            ++end;
        }
        if (end == at) {
            out += text[at++];
            continue;
        }
        const std::string token = text.substr(at, end - at);
        const auto it = ours.find(token);
        out += it == ours.end() ? token : it->second;
        at = end;
    }
    return out;
}

// Our text of a word is qemu's, or qemu's as the table corrects it for our instruction; both
// with our register names.
bool text_accepted(const word& w, int id, const std::string& qemu_text, const std::string& ours) {
    const std::string theirs = in_our_register_names(qemu_text);
    if (theirs == ours) {
        return true;
    }
    for (const auto& d : text_differences()) {
        if (names_instruction(d.names, catalogue_rows[id - 1].name) &&
            d.correct(theirs, w.value) == ours) {
            return true;
        }
    }
    return false;
}

bool accepted(const word& w, const std::string& qemu_mnemonic, const std::string& ours) {
    if (qemu_mnemonic == ours) {
        return true;
    }
    const auto range = aliases().equal_range(ours);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == qemu_mnemonic) {
            return true;
        }
    }
    for (const auto& d : differences()) {
        if (d.size == w.size && (w.value & d.mask) == d.value && qemu_mnemonic == d.qemu &&
            ours == d.ours) {
            return true;
        }
    }
    return false;
}

// Our mnemonic for a word at a (32-bit) address, empty when the lookup finds no instruction; with
// the id and, where the formatter is built, the text.
std::string our_mnemonic(const word& w, std::uint32_t address, int& size, int* id_out = nullptr,
                         std::string* text_out = nullptr) {
    std::uint16_t h[3] = {0, 0, 0};
    const int count = w.size / 16;
    for (int i = 0; i < count; ++i) {
        h[i] = static_cast<std::uint16_t>(w.value >> (16 * (count - 1 - i)));
    }
    NanoMipsDecodeContext context;
    context.address = TargetAddress(address, TargetAddress::kind_32);
    std::string text;
    std::int32_t kind = 0;
    std::int32_t id = 0;
    const std::int32_t result = NanoMipsDisassemble(context, h, text, kind, id);
    if (id == 0 || (result < 0 && result != NanoMipsBadEntry)) {
        size = 0;
        return "";
    }
    size = catalogue_rows[id - 1].size;
    if (id_out != nullptr) {
        *id_out = id;
    }
    if (text_out != nullptr) {
        *text_out = result > 0 ? text : std::string();
    }
    return plain_mnemonic(id);
}

// The words [from, to) as a program, ended by a word that ends qemu's translation block.
std::string directives(const std::vector<word>& words, std::size_t from, std::size_t to) {
    std::string text = " .text\n .globl __start\n__start:\n";
    char line[48];
    for (std::size_t i = from; i < to; ++i) {
        for (int k = words[i].size / 16 - 1; k >= 0; --k) {
            std::snprintf(line, sizeof line, " .hword 0x%04x\n",
                          static_cast<unsigned>((words[i].value >> (16 * k)) & 0xffff));
            text += line;
        }
    }
    return text + " .hword 0x0008, 0x0000\n";
}

TEST(NanoMipsDecoderQemu, every_pool_slot_decodes_as_qemu_decodes_it) {
    ASSERT_TRUE(mips_code_test::tool_present(qemu)) << "needs qemu-user (qemu-mips)";
    ASSERT_TRUE(mips_code_test::tool_present(cross + "as")) << "needs binutils-mips-linux-gnu";
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);

    // Every slot that is not a pool, three fillings each.
    std::vector<word> words;
    std::mt19937_64 rng(134);
    std::vector<std::pair<const NanoMipsPoolEntry*, int>> pools{{NanoMipsTopPool, 2}};
    for (std::size_t k = 0; k < pools.size(); ++k) {
        for (int i = 0; i < pools[k].second; ++i) {
            const auto& e = pools[k].first[i];
            if (e.kind == Pool) {
                pools.emplace_back(e.sub_pool, e.sub_pool_count);
                continue;
            }
            const std::uint64_t width = e.size_bits == 48   ? 0xffffffffffffu
                                        : e.size_bits == 32 ? 0xffffffffu
                                                            : 0xffffu;
            for (int n = 0; n < 3; ++n) {
                words.push_back({(e.value | (rng() & ~e.mask)) & width, e.size_bits});
            }
        }
    }
    ASSERT_GT(words.size(), 4000u);

    // Runs of words through qemu: its first translation block covers the words up to the first
    // that ends a block (a branch, a trap, a reserved or privileged word). A run's program holds
    // no more words than a block can (qemu ends a block after 512 instructions): each run then
    // assembles and loads a program of its own size, not the whole rest of the list.
    std::size_t from = 0;
    int failures = 0;
    while (from < words.size()) {
        const std::size_t to = std::min(words.size(), from + 512);
        const auto lines = mips_code_test::qemu_logged_instructions(
            cross, qemu, "I7200", directives(words, from, to), qemu_run_address, 30);
        std::uint32_t address = qemu_run_address;
        std::size_t covered = 0;
        for (const auto& line : lines) {
            if (line.block != 0 || from + covered >= to || line.address != address) {
                break;
            }
            const word& w = words[from + covered];
            int our_size = 0;
            int id = 0;
            std::string our_text;
            const std::string ours = our_mnemonic(w, address, our_size, &id, &our_text);
            const std::string theirs = line.text.substr(0, line.text.find(' '));
            if (!accepted(w, theirs, ours)) {
                ++failures;
                ADD_FAILURE() << std::hex << "word 0x" << w.value << " (" << std::dec << w.size
                              << " bits): qemu \"" << line.text << "\", ours \"" << ours << "\"";
            } else if (theirs == ours && !our_text.empty() &&
                       !text_accepted(w, id, line.text, our_text)) {
                ++failures;
                ADD_FAILURE() << std::hex << "word 0x" << w.value << " (" << std::dec << w.size
                              << " bits, " << catalogue_rows[id - 1].name << "): qemu \""
                              << line.text << "\", ours \"" << our_text << "\"";
            }
            address += w.size / 8;
            ++covered;
        }
        if (covered == 0) {
            // qemu stops before it logs a word it cannot translate (its CACHEE aborts): that
            // counts as decoding nothing.
            int our_size = 0;
            const word& w = words[from];
            if (accepted(w, "", our_mnemonic(w, qemu_run_address, our_size))) {
                ++from;
                continue;
            }
        }
        ASSERT_GT(covered, 0u) << std::hex << "qemu logged no line for word 0x" << words[from].value
                               << std::dec << " of " << words[from].size << " bits";
        ASSERT_LT(failures, 50) << "stopping";
        from += covered;
    }
}

} // namespace
