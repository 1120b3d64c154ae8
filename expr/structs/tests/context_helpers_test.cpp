// The expression context's adoption of a replacement context and its reason for an unreadable
// read, over a model thread that classifies the accesses of each byte as the test gives them.

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "expr/context/expression_context.h"
#include "library/message_catalogue.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A thread whose access classes are the test's.
class ClassifyingThread : public xq_test::model_thread {
public:
    using xq_test::model_thread::model_thread;
    bool CanClassifyAccess(bool& canClassify, std::uint32_t space) override {
        asked.push_back("can " + std::to_string(space));
        canClassify = classifies;
        return answers;
    }
    bool ClassifyAccess(const TargetAddress& address, std::uint64_t count,
                        std::vector<std::uint8_t>& out, std::uint32_t space) override {
        asked.push_back("classify " + address.ToString() + " " + std::to_string(count) + " " +
                        std::to_string(space));
        for (std::size_t i = 0; i < out.size() && i < classes.size(); ++i)
            out[i] = classes[i];
        return classified;
    }
    bool answers = true;
    bool classifies = true;
    bool classified = true;
    std::vector<std::uint8_t> classes;
    std::vector<std::string> asked;
};

} // namespace

TEST(ContextHelpers, AnUnreadableReadGivesTheReasonTheAccessClassesTell) {
    struct Row {
        bool answers, classifies, classified;
        std::vector<std::uint8_t> classes;
        msg::Number message;
    };
    const Row rows[] = {
        {true, true, true, {1, 1, 2, 1}, msg::kWriteOnlyMemory},
        {true, true, true, {2}, msg::kWriteOnlyMemory},
        // The scan ends at the first 0.
        {true, true, true, {1, 0, 2, 2}, msg::kDataRetrieveFailure},
        {true, true, true, {1, 1, 1, 1}, msg::kDataRetrieveFailure},
        {true, false, true, {2, 2, 2, 2}, msg::kDataRetrieveFailure},
        {false, true, true, {2, 2, 2, 2}, msg::kDataRetrieveFailure},
        {true, true, false, {2, 2, 2, 2}, msg::kDataRetrieveFailure},
    };
    for (const std::uint32_t kind : {TargetAddress::kind_32, TargetAddress::kind_64}) {
        for (const Row& row : rows) {
            ClassifyingThread thread(boost::make_shared<xq_test::model_comms>(),
                                     xq_test::model_thread::DefaultId(), ProcessorEntry(), kind);
            thread.answers = row.answers;
            thread.classifies = row.classifies;
            thread.classified = row.classified;
            thread.classes = row.classes;
            CExpressionContext context(&thread, ExpressionOptions());
            context.CheckMemoryReadable(0x1000, 0x2, 4, 3);
            EXPECT_EQ(context.ErrorText(), Messages[row.message].str());
            ASSERT_FALSE(thread.asked.empty());
            EXPECT_EQ(thread.asked.front(), "can 3");
            if (row.answers && row.classifies) {
                ASSERT_EQ(thread.asked.size(), 2u);
                // The high word counts only for 64-bit addresses.
                EXPECT_EQ(thread.asked[1], kind == TargetAddress::kind_32
                                               ? "classify 0x00001000 4 3"
                                               : "classify 0x0000000200001000 4 3");
            } else {
                EXPECT_EQ(thread.asked.size(), 1u);
            }
        }
    }
}

// The adopting context takes the replacement's text, sequence, counters, error and result, and
// keeps its own recursion depth.
TEST(ContextHelpers, AdoptingAReplacementTakesOverItsParse) {
    xq_test::model_thread thread(boost::make_shared<xq_test::model_comms>());
    ExpressionOptions options;
    options.radix = 10;
    auto replacement = std::make_unique<CExpressionContext>(&thread, options);
    ASSERT_EQ(replacement->ParseOnly("(1 + 2) * 3"), "");
    const std::uint32_t count = replacement->count;
    ASSERT_GT(count, 0u);
    CExpressionContext context(&thread, ExpressionOptions());
    context.recursionDepth = 3;
    context.AdoptReplacement(std::move(replacement));
    EXPECT_EQ(context.expressionText, "(1 + 2) * 3");
    EXPECT_EQ(context.count, count);
    EXPECT_EQ(context.options.radix, 10);
    EXPECT_EQ(context.recursionDepth, 3);
    // The adopted sequence is the one evaluated.
    context.recursionDepth = 0;
    const ValueOrError value = context.EvaluateParsed();
    ASSERT_TRUE(value.HasValue()) << value.ErrorText();
    EXPECT_EQ(value.Get().ToLargeInt().to_int64(), 9);
}
