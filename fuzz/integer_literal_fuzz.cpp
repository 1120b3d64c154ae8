// Integer literals and expression texts: any bytes, cut at zero bytes, read as texts. The
// literal reader agrees with the compiler's 128-bit arithmetic on every text (value, end and
// overflow), the 128-bit division agrees with the compiler's for the numbers read, and the
// tokenizer reads each text to its end or to an error without reading past it.

#include "fuzz/fuzz_input.h"

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "expr/context/expression_context.h"
#include "expr/literals/literal_reading.h"
#include "expr/literals/tests/native_uint128.h"

#include <boost/make_shared.hpp>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using native128 = literal_testing::u128;
using literal_testing::Large;
using literal_testing::Native;

// The reference reading: the same bases and digits, overflow as the compiler sees it.
struct reference_literal {
    native128 value = 0;
    bool overflow = false;
    std::size_t length = 0;
};

reference_literal read_reference(const std::string& text) {
    reference_literal read;
    std::size_t p = 0;
    unsigned base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B')) {
        base = 2;
        p = 2;
    } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        p = 2;
    } else if (!text.empty() && text[0] == '0') {
        base = 8;
    }
    for (; p < text.size(); ++p) {
        const int c = std::tolower(static_cast<unsigned char>(text[p]));
        unsigned digit = 16;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        if (digit >= base)
            break;
        native128 next = 0;
        if (__builtin_mul_overflow(read.value, native128{base}, &next) ||
            __builtin_add_overflow(next, native128{digit}, &next))
            read.overflow = true;
        read.value = next;
    }
    read.length = p;
    if (read.overflow)
        read.value = native128{1} << 127;
    return read;
}

xq_test::model_thread& fuzz_thread() {
    static xq_test::model_thread thread(boost::make_shared<xq_test::model_comms>());
    return thread;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<native128> numbers;
    for (const std::string& text : fuzz::split_at_zero(data, size)) {
        const reference_literal expected = read_reference(text);
        errno = 0;
        const char* end = nullptr;
        const zel::uint128 value = ReadIntegerLiteral(text.c_str(), &end);
        const bool overflow = errno == ERANGE;
        if (Native(value) != expected.value)
            fuzz::fail("literal value differs from the 128-bit reference: " + text);
        if (overflow != expected.overflow)
            fuzz::fail("literal overflow differs from the 128-bit reference: " + text);
        if (end != text.c_str() + expected.length)
            fuzz::fail("literal ends elsewhere than the reference: " + text);
        numbers.push_back(expected.value);

        // The tokenizer takes the whole text, a token at a time, and stops inside it.
        CExpressionContext context(&fuzz_thread(), ExpressionOptions());
        context.expressionText = text;
        context.position = 0;
        std::uint32_t last = 0;
        std::size_t tokens = 0;
        for (TypedValueRecord* token = context.NextToken(nullptr); token != nullptr;
             token = context.NextToken(nullptr)) {
            if (token->textPosition < last || token->textPosition >= text.size())
                fuzz::fail("token outside the text or before the one before it: " + text);
            if (context.position > text.size() || context.position <= token->textPosition)
                fuzz::fail("the position does not move past the token: " + text);
            last = token->textPosition;
            if (++tokens > text.size())
                fuzz::fail("more tokens than characters: " + text);
        }
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i + 1] == 0)
            continue;
        zel::uint128 quotient, remainder;
        LargeIntDivide(Large(numbers[i]), Large(numbers[i + 1]), quotient, remainder);
        if (Native(quotient) != numbers[i] / numbers[i + 1] ||
            Native(remainder) != numbers[i] % numbers[i + 1])
            fuzz::fail("128-bit division differs from the compiler's");
    }
    return 0;
}
