// Reverse-polish sequences of any records: each record is a kind byte, a type-kind byte, a flag
// byte and an 8-byte value; the flags may make the record an object held by value or give it a
// composite location of up to 23 bytes (some of whose bits came from a register), which the
// subscript and member steps take slices of. The evaluation answers a value or an error text for
// every sequence, never traps on the host (the sanitizers watch the arithmetic), and evaluating the
// same sequence twice gives the same answer.

#include "fuzz/fuzz_input.h"

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "expr/context/expression_context.h"
#include "expr/rpn/rpn_form.h"

#include <boost/make_shared.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

xq_test::model_thread& rpn_fuzz_thread() {
    static xq_test::model_thread thread(boost::make_shared<xq_test::model_comms>());
    return thread;
}

// The most records read from one input.
constexpr std::uint32_t kMostRecords = 64;

std::string answer_text(const ValueOrError& outcome) {
    if (!outcome.HasValue())
        return "error " + outcome.ErrorText();
    const ExpressionValue& value = outcome.Get();
    return std::to_string(value.type.kind) + " " + std::to_string(value.value.kind()) + " " +
           std::to_string(value.value.to_uint64());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader input(data, size);
    CGenericThread* thread = &rpn_fuzz_thread();
    CExpressionContext context(thread, ExpressionOptions());
    std::uint32_t count = 0;
    while (!input.empty() && count < kMostRecords) {
        TypedValueRecord record(thread);
        record.kind = input.byte() % (record_kind::kLast + 2);
        ExpressionType type(thread, input.byte() % (base_kind::kUInt128 + 1));
        type.SetBasicKind(type.kind, false);
        record.SetType(type);
        const std::uint8_t flags = input.byte();
        record.swapPair = (flags & 1) != 0;
        record.typeSpecifierBits = (flags & 2) != 0 ? 0x40000000u : 0;
        const std::uint64_t bits = input.word() | (std::uint64_t{input.word()} << 32);
        if ((flags & 4) != 0)
            record.value = variant(static_cast<double>(static_cast<std::int64_t>(bits)) / 7.0);
        else if ((flags & 8) != 0)
            record.value = variant(bits);
        else
            record.value = variant(static_cast<std::int64_t>(bits));
        record.heldByValue = (flags & 16) != 0;
        if ((flags & 32) != 0) {
            LocationPieces pieces;
            pieces.bytes.assign(static_cast<std::size_t>(bits % 24), flags);
            for (std::size_t bit = 0; bit < pieces.bytes.size() * 8; ++bit)
                pieces.origins.push_back(bit % 24 < 8
                                             ? CObjFileExpr::Operand(CObjFileExpr::ok_register, 3)
                                             : CObjFileExpr::Operand(CObjFileExpr::ok_piece));
            record.SetPieces(pieces);
        }
        context.StoreRpn(count++, record);
    }
    context.count = count;
    const std::string first = answer_text(context.EvaluateParsed());
    if (first == "error ")
        fuzz::fail("an error without a text");
    if (answer_text(context.EvaluateParsed()) != first)
        fuzz::fail("the same sequence evaluated twice answers differently");
    return 0;
}
