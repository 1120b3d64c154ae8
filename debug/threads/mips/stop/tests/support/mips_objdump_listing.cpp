/*
 * Runs the MIPS cross tools in a scratch directory and reads back what they made. One path
 * compiles and links a program, extracts its .text with objcopy and parses objdump's printed lines
 * into addresses, mnemonics, operands and targets. The other stops at an assembled object and
 * returns its .text unlinked. Both write the source and extract the bytes through the same
 * helpers.
 */
#include "debug/threads/mips/stop/tests/support/mips_objdump_listing.h"

#include "foundation/os/process.h"
#include "foundation/tests/support/scratch_directory.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace mips_stop_test {
namespace {

const char* const kMipsGcc = "/usr/bin/mips-linux-gnu-gcc";
const char* const kMipsObjdump = "/usr/bin/mips-linux-gnu-objdump";
const char* const kMipsObjcopy = "/usr/bin/mips-linux-gnu-objcopy";

// The one check after writing also catches a failed open, since output to an unopened stream
// leaves it failed.
void ListingWriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// objcopy writes the section raw, without ELF headers, so element 0 is the first byte of .text.
// scratch is joined directly to the file name and must end in a separator.
std::vector<std::uint8_t> ListingTextBytes(const std::string& object, const std::string& scratch) {
    const std::string binary = scratch + "text.bin";
    ipc::check_output({kMipsObjcopy, "-O", "binary", "-j", ".text", object, binary});
    const std::string bytes = test_support::file_contents(binary);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::string ListingTrim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    // For "  400130" first is 2 and the last non-blank is 7, so 7 - 2 + 1 = 6 characters remain.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

mips_listing BuildMipsListing(const std::string& sourceName, const std::string& source,
                              const std::vector<std::string>& flags) {
    const test_support::scratch_directory scratch;
    const std::string input = scratch.path() + sourceName;
    const std::string program = scratch.path() + "program.elf";
    ListingWriteFile(input, source);
    const bool assembler =
        sourceName.size() > 2 && sourceName.substr(sourceName.size() - 2) == ".s";
    std::vector<std::string> command{kMipsGcc};
    command.insert(command.end(), flags.begin(), flags.end());
    for (const char* option : {"-mno-abicalls", "-fno-pic", "-nostdlib", "-static"}) {
        command.push_back(option);
    }
    command.push_back(assembler ? "-Wl,-e,start" : "-Wl,-e,f");
    command.push_back(input);
    command.push_back("-o");
    command.push_back(program);
    ipc::check_output(command);

    mips_listing listing;
    listing.text = ListingTextBytes(program, scratch.path());
    std::istringstream lines(ipc::check_output({kMipsObjdump, "-d", "-j", ".text", program}));
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        // "  400130:\t03e00008 \tjr\tra"
        const std::size_t colon = line.find(":\t");
        // Headings and label lines such as "00400130 <f>:" have no colon followed by a tab, so
        // they are skipped.
        if (colon == std::string::npos || line.compare(0, 2, "  ") != 0) {
            continue;
        }
        std::istringstream fields(line.substr(colon + 2));
        std::string hex;
        std::string mnemonic;
        std::string operands;
        std::getline(fields, hex, '\t');
        std::getline(fields, mnemonic, '\t');
        // An instruction without operands, such as nop, leaves this string empty.
        std::getline(fields, operands);
        objdump_line entry;
        entry.address =
            static_cast<std::uint32_t>(std::stoul(ListingTrim(line.substr(0, colon)), nullptr, 16));
        entry.mnemonic = ListingTrim(mnemonic);
        entry.operands = ListingTrim(operands);
        // In "v0,v1,400150 <f+0x20>" the symbol starts at 12 and the last comma is at 5, so the 6
        // characters from 6 are the target. With no separator the digits start at 0. The operands
        // are trimmed, so symbol is at least 1 and symbol - 1 cannot wrap.
        const std::size_t symbol = entry.operands.find(" <");
        if (symbol != std::string::npos) {
            const std::size_t start = entry.operands.find_last_of(", ", symbol - 1);
            const std::string digits =
                entry.operands.substr(start == std::string::npos ? 0 : start + 1,
                                      symbol - (start == std::string::npos ? 0 : start + 1));
            entry.target = static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
        }
        if (first) {
            listing.base = entry.address;
            first = false;
        }
        // objdump prints "..." for a run of zero words, which adds no entry, so find an entry's
        // bytes by its address minus base, not by its index.
        listing.lines.push_back(entry);
    }
    return listing;
}

std::vector<std::uint8_t> AssembleMipsText(const std::string& assembler,
                                           const std::vector<std::string>& flags,
                                           const std::string& source) {
    const test_support::scratch_directory scratch;
    const std::string input = scratch.path() + "source.s";
    const std::string object = scratch.path() + "source.o";
    ListingWriteFile(input, source + "\n");
    std::vector<std::string> command{assembler};
    command.insert(command.end(), flags.begin(), flags.end());
    command.push_back(input);
    command.push_back("-o");
    command.push_back(object);
    ipc::check_output(command);
    return ListingTextBytes(object, scratch.path());
}

} // namespace mips_stop_test
