#pragma once

// C semantics as a cross compiler computes them: a C source of initialised globals, compiled to
// an object file, and the bytes the compiler gave each global, read back with the binutils
// (objcopy for the data section, nm for the globals' places in it).

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "testing/test_main/test_file_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace expr_test {

// Every global of the source is placed in the data section (even one of value 0); the result
// maps its name to its bytes in the target's order.
inline std::map<std::string, std::vector<std::uint8_t>>
CompiledGlobals(const std::vector<std::string>& compiler, const std::string& source) {
    test_support::scratch_directory scratch;
    const std::string c = scratch.path() + "globals.c";
    const std::string object = scratch.path() + "globals.o";
    const std::string bytes = scratch.path() + "globals.bin";
    std::ofstream(c) << "#pragma GCC diagnostic ignored \"-Woverflow\"\n" << source;
    std::vector<std::string> compile = compiler;
    compile.insert(compile.end(), {"-w", "-fno-common", "-c", "-o", object, c});
    const test_support::program_result built = test_support::run_program(compile);
    EXPECT_TRUE(built.succeeded()) << source;
    const test_support::program_result copied = test_support::run_program(
        {xq_test_path("XQ_MIPS_OBJCOPY"), "-O", "binary", "--only-section=.data", object, bytes});
    EXPECT_TRUE(copied.succeeded());
    std::ifstream in(bytes, std::ios::binary);
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    const test_support::program_result listed =
        test_support::run_program({xq_test_path("XQ_MIPS_NM"), "-S", object});
    std::map<std::string, std::vector<std::uint8_t>> globals;
    for (const std::string& line : test_support::output_lines(listed.output)) {
        std::istringstream fields(line);
        std::string address, size, kind, name;
        if (!(fields >> address >> size >> kind >> name) || kind != "D")
            continue;
        const std::uint64_t at = std::stoull(address, nullptr, 16);
        const std::uint64_t count = std::stoull(size, nullptr, 16);
        if (at + count <= data.size())
            globals[name].assign(data.begin() + at, data.begin() + at + count);
    }
    return globals;
}

// The bytes of a big-endian global as an unsigned number.
inline std::uint64_t BigEndianValue(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t value = 0;
    for (std::uint8_t byte : bytes)
        value = (value << 8) | byte;
    return value;
}

} // namespace expr_test
