// Display texts of values of any kind under any display format: each input is a kind byte, an
// option byte, the radix word, the flags word and the value's 16 bytes. A text is always made
// (the sanitizers watch every shift of the Q formats a radix word can ask for), it is bounded,
// the same value shows the same text twice, and a base set's preferred text is one of its texts.

#include "fuzz/fuzz_input.h"

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "expr/values/display_text.h"
#include "expr/values/expression_value.h"

#include <boost/make_shared.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

xq_test::model_thread& display_fuzz_thread() {
    static xq_test::model_thread thread(boost::make_shared<xq_test::model_comms>());
    return thread;
}

// The longest text a scalar can have: 128 binary digits and a string of 100 escaped bytes,
// each with its alternate, with room to spare.
constexpr std::size_t kLongestDisplayText = 2048;

variant display_fuzz_number(std::uint8_t storage, std::uint64_t low, std::uint64_t high) {
    switch (storage % 7) {
    case 0:
        return variant(static_cast<std::int64_t>(low));
    case 1:
        return variant(low);
    case 2: {
        double number = 0;
        std::memcpy(&number, &low, sizeof number);
        return variant(number);
    }
    case 3:
        return variant::from_raw_single(static_cast<std::uint32_t>(low));
    case 4: {
        zel::uint128 wide;
        wide.set_word(0, static_cast<std::uint32_t>(high >> 32));
        wide.set_word(1, static_cast<std::uint32_t>(high));
        wide.set_word(2, static_cast<std::uint32_t>(low >> 32));
        wide.set_word(3, static_cast<std::uint32_t>(low));
        return variant(wide);
    }
    case 5:
        return variant(static_cast<std::int32_t>(low));
    default:
        return variant(static_cast<std::uint8_t>(low));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader input(data, size);
    CGenericThread* thread = &display_fuzz_thread();
    const int kind = input.byte() % (base_kind::kUInt128 + 1);
    const std::uint8_t options = input.byte();
    const auto radix = static_cast<std::int32_t>(input.word());
    const std::uint32_t flags = input.word();
    const std::uint64_t low = input.word() | (std::uint64_t{input.word()} << 32);
    const std::uint64_t high = input.word() | (std::uint64_t{input.word()} << 32);

    ExpressionType type(thread, kind);
    type.SetBasicKind(kind, false);
    if ((options & 0x80) != 0)
        type.PointerTo(0);
    ExpressionValue value(thread);
    value.SetValue(display_fuzz_number(options & 0x7, low, high), type);
    value.valueIsAddress = (options & 0x08) != 0;
    value.implicitPointer = (options & 0x40) != 0;
    ValueFormat format;
    format.Set(radix, flags, (options & 0x10) != 0, (options & 0x20) != 0, (options & 0x08) != 0);

    std::string preferred = "unset";
    const std::string text = value.ToDisplayString(format, 1, "fuzzed", "", &preferred);
    if (text.size() > kLongestDisplayText)
        fuzz::fail("a display text beyond any scalar's length");
    if (value.ToDisplayString(format, 1, "fuzzed", "", nullptr) != text)
        fuzz::fail("the same value displayed twice gives different texts");
    if (IsBaseSetRadix(format.radix)) {
        if (preferred == "unset")
            fuzz::fail("a base set left the preferred text unwritten");
        const std::string joined = " = " + text + " = ";
        if (!preferred.empty() && text.find(" = ") != std::string::npos &&
            joined.find(" = " + preferred + " = ") == std::string::npos)
            fuzz::fail("a base set's preferred text is none of its texts");
    } else if (preferred != "unset") {
        fuzz::fail("a preferred text written for a single radix");
    }
    return 0;
}
