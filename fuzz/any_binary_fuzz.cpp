// The binary form of script values: any bytes read as a sequence of values, each value written
// back and read again giving the same bytes, so that reading neither trusts a count it read nor
// loses what it accepted.

#include "fuzz/fuzz_input.h"

#include "scripting/values/any.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

std::string written(const Scripting::Any& value) {
    std::ostringstream stream;
    Scripting::write_binary(stream, value);
    return stream.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    // Every value takes at least five bytes, so this ends.
    while (stream.good()) {
        const Scripting::Any value = Scripting::read_binary(stream);
        if (value.empty()) {
            continue;
        }
        // The text of every value that was accepted can be made.
        (void)Scripting::to_text(value);
        const std::string bytes = written(value);
        std::istringstream again(bytes);
        const Scripting::Any back = Scripting::read_binary(again);
        if (back.type() != value.type() || written(back) != bytes) {
            fuzz::fail("a value read from the binary form did not survive writing it back");
        }
    }
    return 0;
}
