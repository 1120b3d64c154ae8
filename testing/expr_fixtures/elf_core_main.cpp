// expr_core_writer: the ELF core writer as a program, for the script tests and the benchmark,
// which read the board's state through XQ and hand it over in files.
//
//   expr_core_writer PROGRAM CORE REGISTERS [ADDRESS FILE]...
//
// PROGRAM is the stopped program's ELF (its byte order and e_flags go into the core), CORE the
// file written, REGISTERS a text file of "NAME VALUE" lines (r1 to r31, lo, hi, pc, badvaddr,
// status, cause; values in C notation, 0x for hexadecimal; names left out are 0), and each
// ADDRESS FILE pair a block of memory: the file's bytes at that address.

#include "testing/expr_fixtures/elf_core_writer.h"

#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

std::uint32_t number_of(const std::string& text) {
    std::size_t used = 0;
    const unsigned long long value = std::stoull(text, &used, 0);
    if (used != text.size() || value > 0xffffffffull)
        throw std::invalid_argument("not a 32-bit number: " + text);
    return static_cast<std::uint32_t>(value);
}

elf_core::o32_registers registers_of(const std::string& path) {
    std::ifstream file(path);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    elf_core::o32_registers registers;
    const std::map<std::string, std::uint32_t*> named = {
        {"lo", &registers.lo},         {"hi", &registers.hi},
        {"pc", &registers.pc},         {"badvaddr", &registers.badvaddr},
        {"status", &registers.status}, {"cause", &registers.cause}};
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string name;
        std::string value;
        if (!(fields >> name))
            continue;
        if (!(fields >> value))
            throw std::invalid_argument("no value for " + name);
        const auto found = named.find(name);
        if (found != named.end()) {
            *found->second = number_of(value);
        } else if (name.size() > 1 && name[0] == 'r' &&
                   name.find_first_not_of("0123456789", 1) == std::string::npos &&
                   std::stoul(name.substr(1)) < 32) {
            registers.gpr[std::stoul(name.substr(1))] = number_of(value);
        } else {
            throw std::invalid_argument("no such register: " + name);
        }
    }
    return registers;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || (argc - 4) % 2 != 0) {
        std::cerr << "usage: expr_core_writer PROGRAM CORE REGISTERS [ADDRESS FILE]...\n";
        return 2;
    }
    try {
        const elf_core::program_header_facts facts = elf_core::read_program_facts(argv[1]);
        std::vector<elf_core::memory_block> blocks;
        for (int i = 4; i + 1 < argc; i += 2) {
            std::ifstream file(argv[i + 1], std::ios::binary);
            if (!file)
                throw std::runtime_error(std::string("cannot read ") + argv[i + 1]);
            elf_core::memory_block block;
            block.address = number_of(argv[i]);
            block.bytes.assign(std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>());
            blocks.push_back(std::move(block));
        }
        elf_core::write_o32_core(argv[2], facts.bigEndian, facts.flags, registers_of(argv[3]),
                                 blocks);
    } catch (const std::exception& error) {
        std::cerr << "expr_core_writer: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
