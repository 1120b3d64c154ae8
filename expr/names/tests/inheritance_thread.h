#pragma once

// The C++ inheritance fixture on a model thread of its byte order whose memory holds the
// program's initialised globals as gdb-multiarch reads them from the program file, surrounded by a
// fill pattern so that a read from a wrong address is not zero.

#include "debug/tests/support/model_thread.h"
#include "expr/values/tests/support_fixture.h"
#include "foundation/tests/support/gdb_batch.h"
#include "testing/test_main/test_file_paths.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace expr_test {

inline constexpr const char* kBaseMemberVariants[] = {"be_dwarf4", "el_dwarf2"};

inline std::string BaseMemberProgram(const std::string& variant) {
    return std::string(XQ_EXPR_CPP_FIXTURES) + variant + ".elf";
}

inline std::string BaseMemberAnswer(const std::string& answer) {
    const std::size_t at = answer.find(" = ");
    return at == std::string::npos ? std::string() : answer.substr(at + 3);
}

inline std::uint64_t BaseMemberNumber(const std::string& answer) {
    // An address answer reads "(type *) 0x... <symbol+n>".
    const std::size_t hex = answer.find("0x");
    return std::strtoull(answer.c_str() + (hex == std::string::npos ? 0 : hex), nullptr, 0);
}

// The variant's thread, loaded once for the test program.
inline FixtureThread& BaseMemberThread(const std::string& variant) {
    static std::map<std::string, std::unique_ptr<expr_test::FixtureThread>> threads;
    std::unique_ptr<expr_test::FixtureThread>& on = threads[variant];
    if (on != nullptr)
        return *on;
    const std::string program = BaseMemberProgram(variant);
    on = std::make_unique<expr_test::FixtureThread>(
        program, TargetAddress::kind_32,
        variant.rfind("be", 0) == 0 ? xq_test::BigEndianCore() : ProcessorEntry());
    const char* globals[] = {"deeper", "deeperPointer", "derived", "both", "vectors"};
    std::vector<std::string> commands;
    for (const char* name : globals) {
        commands.push_back(std::string("print/x &") + name);
        commands.push_back(std::string("print sizeof(") + name + ")");
    }
    const std::vector<std::string> placed =
        test_support::gdb_batch_answers(xq_test_path("XQ_GDB"), program, commands);
    std::vector<std::string> reads;
    for (std::size_t i = 0; i + 1 < placed.size(); i += 2) {
        const std::uint64_t address = BaseMemberNumber(BaseMemberAnswer(placed[i]));
        on->comms->PutBytes(address - 64, std::vector<std::uint8_t>(256, 0xa5));
        reads.push_back("print/x *(unsigned char (*)[" + BaseMemberAnswer(placed[i + 1]) + "])" +
                        std::to_string(address));
    }
    const std::vector<std::string> bytes =
        test_support::gdb_batch_answers(xq_test_path("XQ_GDB"), program, reads);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::string words = BaseMemberAnswer(bytes[i]);
        for (char& c : words)
            if (c == '{' || c == '}' || c == ',')
                c = ' ';
        std::istringstream in(words);
        std::vector<std::uint8_t> image;
        for (std::string word; in >> word;)
            image.push_back(static_cast<std::uint8_t>(std::strtoul(word.c_str(), nullptr, 16)));
        on->comms->PutBytes(BaseMemberNumber(BaseMemberAnswer(placed[2 * i])), image);
    }
    return *on;
}

} // namespace expr_test
