#include "disasm/tests/support/objdump_engine.h"

#include "disasm/instruction_sizes.h"
#include "disasm/isa_mode_text.h"
#include "foundation/os/ipc_exception.h"
#include "foundation/os/process.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

namespace disasm_test {
namespace {

const char* const objdump = "/usr/bin/mips-linux-gnu-objdump";
const char* const assembler = "/usr/bin/mips-linux-gnu-as";
const char* const objcopy = "/usr/bin/mips-linux-gnu-objcopy";

// A scratch file that goes with its holder.
class scratch_file {
public:
    explicit scratch_file(const std::vector<std::uint8_t>& bytes, const char* suffix = "") {
        std::string pattern = std::string("/tmp/objdump_engine_XXXXXX") + suffix;
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int descriptor = ::mkstemps(name.data(), static_cast<int>(std::strlen(suffix)));
        if (descriptor < 0) {
            throw std::runtime_error("cannot make a scratch file");
        }
        ::close(descriptor);
        path = name.data();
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

// One instruction line of objdump's listing: "<address>:\t<hex> \t<mnemonic>\t<operands>".
struct objdump_line {
    std::string address; // as listed, without blanks
    std::string hex;
    std::string text; // "mnemonic\toperands"
};

std::vector<objdump_line> ListedInstructions(const std::string& output) {
    std::vector<objdump_line> listed;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t colon = line.find(":\t");
        if (colon == std::string::npos) {
            continue;
        }
        objdump_line instruction;
        instruction.address = Trim(line.substr(0, colon));
        std::istringstream fields(line.substr(colon + 2));
        std::getline(fields, instruction.hex, '\t');
        std::getline(fields, instruction.text);
        listed.push_back(instruction);
    }
    return listed;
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
    // The first instruction line, the one at address 0.
    for (const objdump_line& listed : ListedInstructions(output)) {
        if (listed.address != "0") {
            continue;
        }
        const std::string& hex = listed.hex;
        const std::string& text = listed.text;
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

std::vector<std::uint32_t> AssembleMipsWords(const std::vector<std::string>& options,
                                             const std::string& source) {
    const scratch_file input(std::vector<std::uint8_t>(source.begin(), source.end()), ".s");
    const scratch_file object({}, ".o");
    const scratch_file text({}, ".bin");
    // Without the padding to 16 bytes, the section holds the instructions alone.
    ipc::process::argument_list assemble{assembler, "-EB", "--no-pad-sections"};
    assemble.insert(assemble.end(), options.begin(), options.end());
    assemble.insert(assemble.end(), {"-o", object.path, input.path});
    try {
        ipc::check_output_and_error(assemble);
    } catch (const ipc::called_process_error& failure) {
        throw std::runtime_error(std::string(failure.what()) + ":\n" + failure.output());
    }
    ipc::check_output({objcopy, "-O", "binary", "-j", ".text", object.path, text.path});

    std::ifstream in(text.path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    std::vector<std::uint32_t> words;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        words.push_back(static_cast<std::uint32_t>(bytes[i]) << 24 |
                        static_cast<std::uint32_t>(bytes[i + 1]) << 16 |
                        static_cast<std::uint32_t>(bytes[i + 2]) << 8 | bytes[i + 3]);
    }
    return words;
}

std::vector<std::string> ObjdumpWordTexts(const std::vector<std::uint32_t>& words,
                                          const std::string& machine, std::uint64_t base,
                                          const std::string& options) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t word : words) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<std::uint8_t>(word >> shift));
        }
    }
    const scratch_file file(bytes, ".bin");
    char vma[32];
    std::snprintf(vma, sizeof vma, "--adjust-vma=0x%llx", static_cast<unsigned long long>(base));
    // -z: runs of zero words are instructions too.
    ipc::process::argument_list arguments{objdump, "-D",    "-z",  "-b", "binary",
                                          "-m",    machine, "-EB", vma};
    if (!options.empty()) {
        arguments.push_back("-M");
        arguments.push_back(options);
    }
    arguments.push_back(file.path);
    const std::string output = ipc::check_output(arguments);

    std::vector<std::string> texts;
    for (const objdump_line& listed : ListedInstructions(output)) {
        texts.push_back(Trim(listed.text));
    }
    if (texts.size() != words.size()) {
        throw std::runtime_error("objdump listed " + std::to_string(texts.size()) +
                                 " instructions for " + std::to_string(words.size()) + " words:\n" +
                                 output);
    }
    return texts;
}

} // namespace disasm_test
