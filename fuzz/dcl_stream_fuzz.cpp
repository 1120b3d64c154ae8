// Command lists as a host sends them: any words decoded into a list and, when they decode, run
// on an in-memory target under a small time limit on a clock that advances one microsecond per
// reading. Decoding either refuses the words with a dcl::exception or gives a list that prints;
// a run ends with a result, a dcl::exception or a failure of the target itself, and never
// lasts beyond its limit. The first byte is the limit; the rest are the words, little-endian.

#include "fuzz/fuzz_input.h"

#include "cores/framework/dcl/engine.h"
#include "cores/framework/dcl/exception.h"
#include "cores/framework/dcl/tests/support/fake_binding.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

class printing_listener : public dcl::disassembler_listener {
public:
    void on_execute_instruction(const std::string& line) override {
        fuzz::check(line.rfind("0x", 0) == 0, "a listener line without its command index");
        ++lines;
    }
    std::uint64_t lines = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader input(data, size);
    const std::uint64_t limit = input.byte();
    std::vector<std::uint32_t> words;
    while (!input.empty()) {
        words.push_back(input.word());
    }

    dcl_test::fake_world world;
    world.clock_step = 1;
    dcl::attach_map attachments;
    const auto context = dcl_test::make_context(world, attachments, 1);

    std::shared_ptr<dcl::decoded_command_list> list;
    try {
        list = dcl::decode(context, words);
    } catch (const dcl::exception&) {
        return 0;
    }
    const std::string text = list->to_string();
    fuzz::check(dcl::decode(context, words)->to_string() == text,
                "the same words decoded into another list");

    printing_listener listener;
    const std::uint64_t start = world.now_us;
    try {
        dcl::run(*list, 1, 1, &listener, limit);
    } catch (const dcl::exception&) {
    } catch (const dcl_test::fake_error&) {
    }
    // The limit is checked after every command and every few hundred elements; the timer
    // operands of those elements move the clock on too.
    fuzz::check(listener.lines <= limit + 1, "the run went on past its limit");
    fuzz::check(world.now_us - start <= limit + 4096, "the run went on long past its limit");
    return 0;
}
