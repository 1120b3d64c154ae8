// Expression texts through the whole evaluator: the tokenizer, the grammar, the extraction and the
// evaluation, over the symbols of the expression fixture program whose loadable segments are the
// memory of a thread on the demonstration comms (fuzz/expression_fuzz_thread.h), with a MIPS
// core's registers in its blocks. The input is cut at zero bytes; an input that starts with a
// byte below 16 takes its options from it (1 handle literals, 2 function calls, 4 radix 10, 8 the
// little-endian program built with -O1 and DWARF 5 instead of the big-endian one built with -O0
// and DWARF 4), the others allow handle literals.
//
// For every text: the parse ends as a sequence or an error within the nesting and length bounds
// (never a crash, an exhausted stack or an exception), with the nesting counts back at zero; the
// sequence evaluates to the same answer twice, and the entry answers what the parse and the
// evaluation did; an error has a text; a value lives at an address or in a register, not both,
// and its texts are made; the text in parentheses has the same value when it has one; no evaluation
// writes the target or runs it (calls are refused on this thread before they start); and mode 1
// answers its message without a request to the target.

#include "fuzz/expression_fuzz_checks.h"
#include "fuzz/expression_fuzz_thread.h"
#include "fuzz/fuzz_input.h"

#include "expr/context/expression_context.h"
#include "library/message_catalogue.h"

#include <cstddef>
#include <cstdint>
#include <string>

#if !defined(XQ_EXPRESSION_FUZZ_PROGRAM) || !defined(XQ_EXPRESSION_FUZZ_LITTLE_PROGRAM)
#error "XQ_EXPRESSION_FUZZ_PROGRAM and _LITTLE_PROGRAM name the fixture programs evaluated over"
#endif

namespace {

// A fixture program on a thread, its segments loaded, a stop's registers set.
expression_fuzz::fuzz_thread* make_evaluation_thread(const char* path) {
    const std::vector<std::uint8_t> program = expression_fuzz::file_bytes(path);
    const expression_fuzz::elf_fields elf(program);
    auto* made = new expression_fuzz::fuzz_thread(path, elf.big_endian());
    if (!made->loaded)
        fuzz::fail(std::string("the fixture program does not load: ") + path);
    const std::vector<expression_fuzz::elf_segment> segments =
        expression_fuzz::loadable_segments(program);
    made->Load(segments);
    const std::uint32_t entry = static_cast<std::uint32_t>(elf.word(24, 24));
    const std::uint32_t data =
        segments.empty() ? 0x1000u : static_cast<std::uint32_t>(segments.back().address);
    made->SetRegisters({{"v0", 0x7fffffff},
                        {"v1", 0xfffffff0},
                        {"a0", 7},
                        {"a1", data},
                        {"a2", 0x80000000},
                        {"a3", 0xffffffff},
                        {"t0", 3},
                        {"s0", data + 4},
                        {"gp", data + 0x7ff0},
                        {"sp", data + 0x2000},
                        {"fp", data + 0x2000},
                        {"ra", entry + 8},
                        {"pc", entry},
                        {"hi", 1},
                        {"lo", 0x3fc00000},
                        {"f0", 0x3fc00000},
                        {"c0", 0x8001},
                        {"w0", 0x80}});
    made->comms->requests = 0;
    made->comms->changes = 0;
    return made;
}

// The big-endian program without optimisation, or the little-endian one with.
expression_fuzz::fuzz_thread& evaluation_thread(bool little) {
    static expression_fuzz::fuzz_thread* big = make_evaluation_thread(XQ_EXPRESSION_FUZZ_PROGRAM);
    static expression_fuzz::fuzz_thread* small =
        make_evaluation_thread(XQ_EXPRESSION_FUZZ_LITTLE_PROGRAM);
    return little ? *small : *big;
}

std::string answer_text(const ValueOrError& outcome) {
    if (!outcome.HasValue())
        return "error " + outcome.ErrorText();
    const ExpressionValue& value = outcome.Get();
    if (value.HasAddress() && value.RegisterReference().number != ExpressionValue::kNoRegister)
        fuzz::fail("a value both at an address and in a register");
    bool truncated = false;
    const std::string texts = value.CharLiteralText() + value.EnumText() +
                              value.FloatBitsText(true) + value.PointedStringText(truncated);
    std::string text = std::to_string(value.type.kind) + " " + std::to_string(value.value.kind()) +
                       " " + std::to_string(value.value.to_uint64()) + " " + value.TypeNameText(0);
    if (value.HasAddress())
        text += " @" + std::to_string(value.Address());
    return text + " " + LocationText(value) + " " + texts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ExpressionOptions options;
    options.allowHandleReferences = true;
    bool little = false;
    if (size != 0 && data[0] < 16) {
        options.allowHandleReferences = (data[0] & 1) != 0;
        options.allowFunctionCalls = (data[0] & 2) != 0;
        options.radix = (data[0] & 4) != 0 ? 10 : 16;
        little = (data[0] & 8) != 0;
        ++data;
        --size;
    }
    expression_fuzz::fuzz_thread& on = evaluation_thread(little);
    for (const std::string& text : fuzz::split_at_zero(data, size)) {
        const std::uint64_t changes = on.comms->changes;
        std::string parsed;
        {
            CExpressionContext context(&on.thread, options);
            const std::string error = context.ParseOnly(text);
            fuzz::check_parsed(context, error, text);
            if (error.empty()) {
                parsed = answer_text(context.EvaluateParsed());
                fuzz::check(parsed != "error ", "an error without a text: " + text);
                fuzz::check(answer_text(context.EvaluateParsed()) == parsed,
                            "the same sequence evaluated twice answers differently: " + text);
            } else {
                parsed = "error " + error;
            }
        }
        fuzz::check(answer_text(EvaluateExpression(&on.thread, text, options)) == parsed,
                    "the entry answers other than its parse and evaluation: " + text);
        fuzz::check(on.comms->changes == changes, "an evaluation changed the target: " + text);
        // A value in parentheses is the same value.
        if (parsed.compare(0, 6, "error ") != 0) {
            const std::string enclosed =
                answer_text(EvaluateExpression(&on.thread, "(" + text + ")", options));
            fuzz::check(enclosed.compare(0, 6, "error ") == 0 || enclosed == parsed,
                        "a value in parentheses differs: " + text);
        }

        ExpressionOptions idle = options;
        idle.mode = 1;
        const std::uint64_t requests = on.comms->requests;
        const ValueOrError refused = EvaluateExpression(&on.thread, text, idle);
        fuzz::check(!refused.HasValue() &&
                        refused.ErrorText() == Messages[msg::kInvalidEvaluatorMode].str(),
                    "mode 1 evaluated: " + text);
        fuzz::check(on.comms->requests == requests, "mode 1 asked the target: " + text);
    }
    return 0;
}
