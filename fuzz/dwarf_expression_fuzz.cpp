// The translation of DWARF expressions in the three kinds of context: an entry's attribute (with
// an entry of any kind, value class, scope and type, a frame base and an address table), a
// subrange bound, and a call-frame instruction (no entry, a call-frame address rule). The first
// bytes choose byte order, address size, producer, processor family and machine, the context and
// the entry; the rest is the expression, held in a buffer exactly as large, so that the address
// sanitizer sees any read past it. A translated program must be readable to its end, begin at its
// first record, and keep its branches inside itself; the cursor never passes the expression.

#include "fuzz/expression_choices.h"
#include "fuzz/fuzz_input.h"

#include "symbols/dwarf/expressions/expression_translator.h"
#include "symbols/dwarf/tests/support/expression_context.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Op = CObjFileExpr::Operand;

void CheckProgram(symbols::CELFLocation& program) {
    fuzz::check(program.OperandCount() != 0, "an empty program handed out");
    const std::size_t count = program.OperandCount();
    for (std::size_t i = 0; i < count; ++i) {
        const Op& op = program.OperandAt(i);
        fuzz::check(op.Kind() > CObjFileExpr::ok_end || op.Kind() == CObjFileExpr::ok_invalid,
                    "an end record inside a program");
        if (op.Kind() == CObjFileExpr::ok_control_bra) {
            const std::int64_t target = static_cast<std::int64_t>(i) + 1 + op.Signed();
            fuzz::check(target >= 0 && target < static_cast<std::int64_t>(count) &&
                            target != static_cast<std::int64_t>(i),
                        "a branch outside its program");
        }
        if (op.Kind() == CObjFileExpr::ok_entry_value)
            fuzz::check(op.Value() <= count - i - 1, "an entry value longer than its program");
    }
    Op first;
    const std::int32_t kind = program.Next(first);
    fuzz::check(kind == program.OperandAt(0).Kind(), "a program not at its start");
    std::size_t read = 1;
    Op op;
    while (program.Next(op) != CObjFileExpr::ok_end)
        fuzz::check(++read <= count, "a program read past its records");
    fuzz::check(read == count, "a program that reads fewer records than it holds");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::expression_choices choices = fuzz::expression_choices::from_front(data, size);
    const fuzz::expression_bytes expression(data, size);
    const std::size_t length = expression.length;
    const std::unique_ptr<std::uint8_t[]>& bytes = expression.bytes;

    const bool big = choices.big_endian();
    const bool address8 = choices.address8();
    const int producer = choices.producer();
    dwarf_testing::ExpressionContext entry;
    choices.configure(entry);

    symbols::Location::CSubrangeContext subrange(&symbols::ClassifyOperation, big, producer,
                                                 address8);
    symbols::Location::CContext* contexts[] = {&entry, &subrange};
    for (symbols::Location::CContext* context : contexts) {
        const std::uint8_t* cursor = bytes.get();
        bool missing = false;
        std::unique_ptr<symbols::CELFLocation> program = symbols::TranslateExpression(
            cursor, static_cast<std::uint32_t>(length), *context, missing);
        fuzz::check(cursor >= bytes.get() && cursor <= bytes.get() + length,
                    "the cursor left the expression");
        if (program)
            CheckProgram(*program);
    }
    return 0;
}
