// Expression texts through the grammar and the extraction: any bytes, cut at zero bytes, each part
// parsed on a thread with two registers. Every text ends as a sequence or an error, never as a
// crash or an exhausted stack (the nesting and length bounds), with the nesting counts back at
// zero, the token list emptied, and a sequence only without an error.

#include "fuzz/expression_fuzz_checks.h"
#include "fuzz/fuzz_input.h"

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "expr/context/expression_context.h"

#include <boost/make_shared.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

xq_test::model_thread& parse_fuzz_thread() {
    static xq_test::model_thread thread(boost::make_shared<xq_test::model_comms>());
    static const bool registers = [] {
        for (std::uint32_t number : {29u, 31u}) {
            ThreadRegisterEntry entry;
            entry.number = number;
            entry.name = number == 29 ? "sp" : "ra";
            entry.size = 4;
            entry.valueKind = 1;
            thread.registerList().Add(entry);
        }
        return true;
    }();
    (void)registers;
    return thread;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const std::string& text : fuzz::split_at_zero(data, size)) {
        CExpressionContext context(&parse_fuzz_thread(), ExpressionOptions());
        const std::string error = context.ParseOnly(text);
        fuzz::check_parsed(context, error, text);
    }
    return 0;
}
