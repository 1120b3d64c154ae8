// Number texts read into wide integers of several widths, both readings. A value read must be
// read back unchanged from each text form the type writes.

#include "fuzz/fuzz_input.h"

#include "foundation/numbers/large_int.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

template <typename Int>
void round_trip(const Int& value, const std::string& text, const char* form) {
    const Int again = Int::from_string(text);
    if (again != value) {
        fuzz::fail(std::string("the ") + form + " text '" + text + "' reads back as " +
                   again.to_string() + " instead of " + value.to_string());
    }
}

template <typename Int>
void read(const std::string& text) {
    Int value;
    try {
        value = Int::from_string(text);
    } catch (const zel::large_int_bad_string_conversion_error&) {
        return;
    }
    round_trip(value, value.to_string(), "decimal");
    round_trip(value, "0x" + value.to_hex_string(), "hexadecimal");
    round_trip(value, "0X" + value.to_short_hex_string(), "short hexadecimal");
    value.to_double();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    read<zel::large_int<64, false>>(text);
    read<zel::large_int<64, true>>(text);
    read<zel::large_int<96, true>>(text);
    read<zel::uint128>(text);
    read<zel::int128>(text);
    read<zel::large_int<256, false>>(text);
    read<zel::large_int<256, true>>(text);
    return 0;
}
