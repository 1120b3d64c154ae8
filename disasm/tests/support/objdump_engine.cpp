#include "disasm/tests/support/objdump_engine.h"

#include "disasm/instruction_sizes.h"
#include "disasm/isa_mode_text.h"
#include "foundation/os/process.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace disasm_test {
namespace {

const char* const objdump = "/usr/bin/mips-linux-gnu-objdump";

// A scratch file that goes with its holder.
class scratch_file {
public:
    explicit scratch_file(const std::vector<std::uint8_t>& bytes) {
        char name[] = "/tmp/objdump_engine_XXXXXX";
        const int descriptor = ::mkstemp(name);
        if (descriptor < 0) {
            throw std::runtime_error("cannot make a scratch file");
        }
        ::close(descriptor);
        path = name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    ~scratch_file() { std::remove(path.c_str()); }
    scratch_file(const scratch_file&) = delete;
    scratch_file& operator=(const scratch_file&) = delete;

    std::string path;
};

std::string Trim(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) {
        ++first;
    }
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) {
        --last;
    }
    return text.substr(first, last - first);
}

} // namespace

const char* ObjdumpMachine(std::uint32_t isaMode) {
    switch (isaMode & disasm::IsaMipsField) {
    case disasm::IsaMips32:
        return "mips:isa32r2";
    case disasm::IsaMips64:
        return "mips:isa64r2";
    case disasm::IsaMips32R6:
        return "mips:isa32r6";
    case disasm::IsaMips64R6:
        return "mips:isa64r6";
    case disasm::IsaMicroMips:
        return "mips:micromips";
    default:
        throw std::runtime_error("objdump_engine does not decode " + disasm::IsaModeName(isaMode));
    }
}

disasm::instruction objdump_engine::disassemble(disasm::model& memory, const TargetAddress& address,
                                                std::uint32_t) {
    requests.push_back(address);
    const std::uint32_t isa = memory.isa_mode(address);
    const char* machine = ObjdumpMachine(isa);
    const std::vector<std::uint32_t> sizes = disasm::InstructionSizes(isa);
    std::vector<std::uint8_t> bytes(sizes.back());
    const std::uint64_t got = memory.read_memory(address, bytes.size(), 1, bytes.data(), 0);
    if (got < sizes.front()) {
        throw std::runtime_error(memory.read_error_text());
    }
    bytes.resize(got);

    const scratch_file file(bytes);
    const std::string output =
        ipc::check_output({objdump, "-D", "-b", "binary", "-m", machine,
                           memory.big_endian() == 1 ? "-EB" : "-EL", file.path});
    // The first instruction line: "   0:\t<hex> \t<mnemonic>\t<operands>".
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t colon = line.find(":\t");
        if (colon == std::string::npos || Trim(line.substr(0, colon)) != "0") {
            continue;
        }
        std::istringstream fields(line.substr(colon + 2));
        std::string hex;
        std::string text;
        std::getline(fields, hex, '\t');
        std::getline(fields, text);
        std::string digits;
        for (char c : hex) {
            if (std::isxdigit(static_cast<unsigned char>(c))) {
                digits += c;
            }
        }
        const auto length = static_cast<std::uint32_t>(digits.size() / 2);
        if (length > got) {
            throw std::runtime_error(memory.read_error_text());
        }
        disasm::instruction decoded(address, length, 0, 0);
        decoded.bytes.assign(bytes.begin(), bytes.begin() + length);
        const std::size_t tab = text.find('\t');
        disasm::line piece(",");
        piece.mnemonic = Trim(text.substr(0, tab));
        if (tab != std::string::npos) {
            std::istringstream operands(text.substr(tab + 1));
            std::string operand;
            while (std::getline(operands, operand, ',')) {
                piece.operands.push_back(Trim(operand));
            }
        }
        decoded.lines.push_back(piece);
        return decoded;
    }
    throw std::runtime_error("objdump decoded nothing: " + output);
}

} // namespace disasm_test
