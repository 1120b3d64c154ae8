#include "foundation/base/background_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace {

// A failure type of the test's own, which only a rethrow of the object itself keeps.
struct own_failure : std::logic_error {
    own_failure(const std::string& text, int code) : std::logic_error(text), code(code) {}
    int code;
};

// The type the join raised, by the most derived handler that caught it, and its text.
std::string failure_of(zel::background_thread& holder) {
    try {
        holder.join_and_get();
    } catch (const own_failure& e) {
        return "own_failure " + std::to_string(e.code) + ": " + e.what();
    } catch (const zel::thread_resource_error& e) {
        return std::string("thread_resource_error ") +
               (e.code() == std::errc::resource_deadlock_would_occur ? "deadlock" : "other") +
               ": " + e.what();
    } catch (const zel::future_uninitialized& e) {
        return std::string("future_uninitialized: ") + e.what();
    } catch (const std::bad_exception&) {
        return "bad_exception";
    } catch (const std::out_of_range& e) {
        return std::string("out_of_range: ") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error: ") + e.what();
    } catch (int value) {
        return "int " + std::to_string(value);
    } catch (...) {
        return "something else";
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
        {"standard exception", [] { throw std::runtime_error("lost"); }, "runtime_error: lost"},
        {"derived standard exception", [] { throw std::out_of_range("index 7"); },
         "out_of_range: index 7"},
        {"own exception type", [] { throw own_failure("worker gave up", 42); },
         "own_failure 42: worker gave up"},
        {"not an exception class", [] { throw 42; }, "int 42"},
    };
    for (const row& r : table) {
        zel::background_thread holder;
        holder.start(r.function);
        EXPECT_TRUE(holder.finished().wait_until(1, std::chrono::steady_clock::now() +
                                                        std::chrono::seconds(20)))
            << r.name;
        EXPECT_EQ(failure_of(holder), r.outcome) << r.name;
        EXPECT_FALSE(holder.joinable()) << r.name;
        EXPECT_EQ(failure_of(holder), r.outcome) << r.name << ", asked again";
    }
}

TEST(BackgroundThread, RefusesToJoinItselfAndReportsANeverStartedFunction) {
    auto holder = std::make_unique<zel::background_thread>();
    std::string inside;
    bool on_worker = false;
    holder->start([&] {
        on_worker = holder->on_worker();
        inside = failure_of(*holder);
        // A quiet join from the thread itself does nothing.
        holder->join();
    });
    EXPECT_EQ(failure_of(*holder), "");
    EXPECT_EQ(inside, "thread_resource_error deadlock: boost thread: trying joining itself");
    EXPECT_TRUE(on_worker);
    EXPECT_FALSE(holder->on_worker());

    zel::background_thread idle;
    EXPECT_FALSE(idle.joinable());
    EXPECT_EQ(failure_of(idle),
              "future_uninitialized: wait called on a default constructed future");
}

TEST(BackgroundThread, AQuietJoinWaitsAndLeavesTheOutcomeForLater) {
    zel::background_thread holder;
    std::atomic<bool> done{false};
    holder.start([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        done = true;
        throw std::runtime_error("kept");
    });
    EXPECT_TRUE(holder.joinable());
    holder.join();
    EXPECT_TRUE(done);
    EXPECT_FALSE(holder.joinable());
    EXPECT_EQ(failure_of(holder), "runtime_error: kept");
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
