#include "foundation/base/background_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

std::string failure_of(zel::background_thread& holder) {
    try {
        holder.join_and_get();
    } catch (const std::bad_exception&) {
        return "bad_exception";
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(BackgroundThread, PassesOnHowTheFunctionEnded) {
    struct row {
        const char* name;
        std::function<void()> function;
        const char* outcome;
    };
    const row table[] = {
        {"normal end", [] {}, ""},
        {"standard exception", [] { throw std::runtime_error("lost"); }, "bad_exception"},
        {"other exception", [] { throw 42; }, "bad_exception"},
    };
    for (const row& r : table) {
        zel::background_thread holder;
        holder.start(r.function);
        EXPECT_TRUE(holder.finished().wait_until(1, std::chrono::steady_clock::now() +
                                                        std::chrono::seconds(20)))
            << r.name;
        EXPECT_EQ(failure_of(holder), r.outcome) << r.name;
    }
}

TEST(BackgroundThread, RefusesToJoinItselfAndReportsANeverStartedFunction) {
    auto holder = std::make_unique<zel::background_thread>();
    std::string inside;
    holder->start([&] { inside = failure_of(*holder); });
    EXPECT_EQ(failure_of(*holder), "");
    EXPECT_EQ(inside, "boost thread: trying joining itself");

    zel::background_thread idle;
    EXPECT_EQ(failure_of(idle), "wait called on a default constructed future");
}

TEST(BackgroundThread, DestructionJoinsARunningThread) {
    std::atomic<bool> done{false};
    {
        zel::background_thread holder;
        holder.start([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            done = true;
        });
    }
    EXPECT_TRUE(done);
}

} // namespace
