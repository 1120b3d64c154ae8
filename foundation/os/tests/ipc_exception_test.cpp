#include "foundation/os/ipc_exception.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <string>

namespace {

struct text_case {
    const char* message;
    int error_number;
    std::string expected;
};

TEST(IpcExceptionTest, FoldsTheErrorNumberIntoTheText) {
    const text_case cases[] = {
        {"pipe error", 9, std::string("pipe error: (9) ") + ::strerror(9)},
        {"Could not create pipe", EMFILE,
         "Could not create pipe: (" + std::to_string(EMFILE) + ") " + ::strerror(EMFILE)},
        {"fork error", 0, "fork error"},
        {"", ENOENT, ": (" + std::to_string(ENOENT) + ") " + ::strerror(ENOENT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(ipc::exception(c.message, c.error_number).what(), c.expected);
        EXPECT_EQ(ipc::pipe_exception(c.message, c.error_number).what(), c.expected);
        EXPECT_EQ(ipc::shared_exception(c.message, c.error_number).what(), c.expected);
    }
}

TEST(IpcExceptionTest, SubclassesAreCaughtAsTheBase) {
    auto catches = [](auto thrower) {
        try {
            thrower();
        } catch (const ipc::exception&) {
            return true;
        }
        return false;
    };
    EXPECT_TRUE(catches([] { throw ipc::pipe_exception("p"); }));
    EXPECT_TRUE(catches([] { throw ipc::event_exception("e"); }));
    EXPECT_TRUE(catches([] { throw ipc::process_exception("p", EINTR); }));
    EXPECT_TRUE(catches([] { throw ipc::shared_exception("s"); }));
    EXPECT_TRUE(catches([] { throw ipc::called_process_error("c", 1, ""); }));
}

TEST(IpcExceptionTest, CalledProcessErrorKeepsStatusAndOutput) {
    const ipc::called_process_error error("failed", 3, "some\noutput");
    EXPECT_STREQ(error.what(), "failed");
    EXPECT_EQ(error.status(), 3);
    EXPECT_EQ(error.output(), "some\noutput");
}

} // namespace
