// Command-list source as a script passes it: any text either assembles or is refused with a
// syntax error (or, for an element count, the conversion error), and assembling is a function
// of the text alone. Registers r0 to r31 exist.

#include "fuzz/fuzz_input.h"

#include "debug/comms/dcl/assembler.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

int lookup_register(const std::string& name) {
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'r' &&
        name.find_first_not_of("0123456789", 1) == std::string::npos) {
        const int number = std::stoi(name.substr(1));
        if (number < 32) {
            return number;
        }
    }
    throw dcl::assembler::invalid_register();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string source(reinterpret_cast<const char*>(data), size);
    std::vector<std::uint32_t> words;
    try {
        words = dcl::assembler::assemble(source, &lookup_register);
    } catch (const dcl::assembler::syntax_error& e) {
        fuzz::check(std::string(e.what()).rfind("DCL Syntax Error : ", 0) == 0,
                    "a syntax error without its heading");
        fuzz::check(e.line() >= 0, "a syntax error without its line");
        return 0;
    } catch (const dcl::assembler::cast_error&) {
        return 0;
    }
    fuzz::check(dcl::assembler::assemble(source, &lookup_register) == words,
                "the same source assembled into other words");
    return 0;
}
