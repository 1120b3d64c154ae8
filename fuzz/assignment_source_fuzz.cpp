// Assignment source texts: each input is a destination byte, a display-flags byte and texts cut
// at zero bytes. The destination is one of the expression fixture's globals (every integer
// width and signedness, bool, float, double, enumerations, a pointer, a structure, an array) or
// a basic kind without debug information; each text is rewritten for it by
// ExpressionType::AssignmentSourceText and read back from a display text by
// LiteralFromDisplayText under the display flags.
//
// For every text: the rewrite either answers the text it leaves in place or fails with a text of
// its own (never another exception, a crash or a change of the target); an integer destination's
// literal is a "0x" number that evaluates, and the same rewrite of it answers it again; a bool's
// is "true" or "false"; a literal cut from a display text is never longer than the display text
// and its suffix.

#include "fuzz/expression_fuzz_thread.h"
#include "fuzz/fuzz_input.h"

#include "expr/context/expression_context.h"
#include "expr/literals/literal_reading.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#if !defined(XQ_ASSIGNMENT_FUZZ_PROGRAM)
#error "XQ_ASSIGNMENT_FUZZ_PROGRAM names the fixture program whose globals are the destinations"
#endif

namespace {

expression_fuzz::fuzz_thread& assignment_thread() {
    static expression_fuzz::fuzz_thread* made = [] {
        const std::vector<std::uint8_t> program =
            expression_fuzz::file_bytes(XQ_ASSIGNMENT_FUZZ_PROGRAM);
        const expression_fuzz::elf_fields elf(program);
        auto* thread =
            new expression_fuzz::fuzz_thread(XQ_ASSIGNMENT_FUZZ_PROGRAM, elf.big_endian());
        if (!thread->loaded)
            fuzz::fail("the fixture program does not load");
        thread->Load(expression_fuzz::loadable_segments(program));
        thread->comms->changes = 0;
        return thread;
    }();
    return *made;
}

const char* const kDestinations[] = {
    "g_char",   "g_schar", "g_uchar",   "g_short",  "g_ushort", "g_int",    "g_uint",
    "g_long",   "g_ulong", "g_llong",   "g_ullong", "g_float",  "g_double", "g_bool",
    "g_colour", "g_sign",  "g_pointer", "g_string", "g_pair",   "g_array",  "g_pair.second",
};
constexpr std::size_t kDestinationCount = sizeof kDestinations / sizeof kDestinations[0];
// The longest suffix a literal cut from a display text gains, and the apostrophes of a char.
constexpr std::size_t kLiteralGrowth = 3;

ExpressionType destination_type(expression_fuzz::fuzz_thread& on, std::uint8_t choice) {
    if (choice < kDestinationCount) {
        const ValueOrError value =
            EvaluateExpression(&on.thread, kDestinations[choice], ExpressionOptions());
        if (!value.HasValue())
            fuzz::fail(std::string("a fixture global does not evaluate: ") + kDestinations[choice]);
        return value.Get().type;
    }
    // A basic kind as it stands without debug information.
    return ExpressionType(&on.thread, static_cast<int>(choice % 48));
}

bool integral_literal_kind(int kind) {
    switch (kind) {
    case base_kind::kChar:
    case base_kind::kSignedChar:
    case base_kind::kUnsignedChar:
    case base_kind::kShort:
    case base_kind::kUnsignedShort:
    case base_kind::kInt:
    case base_kind::kUnsignedInt:
    case base_kind::kLong:
    case base_kind::kUnsignedLong:
    case base_kind::kLongLong:
    case base_kind::kUnsignedLongLong:
    case base_kind::kPointer:
    case base_kind::kEnum:
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader input(data, size);
    const std::uint8_t choice = input.byte();
    const std::uint8_t flags = input.byte();
    const std::string rest = input.rest();
    expression_fuzz::fuzz_thread& on = assignment_thread();
    const ExpressionType type = destination_type(on, choice);
    const int kind = type.ResolvedKind();
    for (const std::string& text :
         fuzz::split_at_zero(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size())) {
        const std::uint64_t changes = on.comms->changes;
        const std::string literal = LiteralFromDisplayText(text, kind, flags);
        fuzz::check(literal.size() <= text.size() + kLiteralGrowth,
                    "a literal longer than its display text: " + text);

        std::string source = text;
        try {
            const std::string answered = type.AssignmentSourceText(source);
            fuzz::check(answered == source, "the answer is not the text left in place: " + text);
            if (integral_literal_kind(kind)) {
                fuzz::check(source.compare(0, 2, "0x") == 0,
                            "an integer destination's literal is not hexadecimal: " + source);
                fuzz::check(EvaluateExpression(&on.thread, source, ExpressionOptions()).HasValue(),
                            "an integer literal does not evaluate: " + source);
                std::string again = source;
                type.AssignmentSourceText(again);
                fuzz::check(again == source, "the literal rewrites to another: " + source);
            } else if (kind == base_kind::kBool) {
                fuzz::check(source == "true" || source == "false",
                            "a bool destination's literal: " + source);
            }
        } catch (const std::runtime_error& failure) {
            fuzz::check(failure.what()[0] != '\0', "a refusal without a text: " + text);
        }
        fuzz::check(on.comms->changes == changes, "a source check changed the target: " + text);
    }
    return 0;
}
