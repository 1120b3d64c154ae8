// Print requests of a target program: the bytes up to the first zero byte are the format, the
// bytes after it the argument words (four bytes each, little-endian). Target memory below
// 1 MiB holds the input over and over from address 0, where the format starts; reads above
// fail as target memory faults do.

#include "fuzz/fuzz_input.h"

#include "foundation/numbers/address_range.h"
#include "foundation/numbers/basic_accessor.h"
#include "foundation/text/target_printf.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t memory_size = 1u << 20;
constexpr std::size_t max_words = 64;
constexpr std::size_t max_output = 16383;

struct memory_fault : std::runtime_error {
    memory_fault() : std::runtime_error("target memory fault") {}
};

class input_memory : public memory::basic_accessor {
public:
    input_memory(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    void read(memory::request& r) override {
        if (r.range.end < r.range.start && r.range.end != 0) {
            fuzz::fail("a read request with its end below its start");
        }
        if (r.range.end == 0 || r.range.end > memory_size) {
            throw memory_fault();
        }
        for (std::uint64_t a = r.range.start; a < r.range.end; ++a) {
            r.buffer[a - r.range.start] = size_ == 0 ? 0 : data_[a % size_];
        }
    }
    void write(const memory::request&) override { fuzz::fail("printing wrote target memory"); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t format_end = 0;
    while (format_end < size && data[format_end] != 0) {
        ++format_end;
    }
    std::vector<std::uint32_t> words = {0};
    if (format_end < size) {
        fuzz::byte_reader arguments(data + format_end + 1, size - format_end - 1);
        while (!arguments.empty() && words.size() < max_words) {
            words.push_back(arguments.word());
        }
    }
    input_memory target(data, size);
    try {
        const std::string text = zel::format_target_printf(0, words, target);
        fuzz::check(text.size() <= max_output, "a printed text is longer than allowed");
    } catch (const memory_fault&) {
    } catch (const zel::invalid_range_error&) {
        // A text that would run past the top of the address space.
    }
    return 0;
}
