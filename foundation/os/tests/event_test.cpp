#include "foundation/os/event.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <string>
#include <thread>

namespace {

const std::string from_descriptor_text =
    "Cannot construct an event from another event if the event was constructed from a handle";

TEST(EventTest, EachSetIsConsumedByOneWait) {
    ipc::event e;
    EXPECT_FALSE(e.is_set());
    e.set();
    EXPECT_TRUE(e.is_set());
    EXPECT_TRUE(e.wait(0));
    EXPECT_FALSE(e.is_set());
    e.set();
    e.set();
    EXPECT_TRUE(e.wait(0));
    EXPECT_TRUE(e.is_set());
    EXPECT_TRUE(e.wait(0));
    EXPECT_FALSE(e.wait(0));
}

TEST(EventTest, AWaitThatTimesOutWaitsAtLeastItsTime) {
    ipc::event e;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(e.wait(100000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    // The event stays usable after a time-out.
    e.set();
    EXPECT_TRUE(e.wait(100000));
}

TEST(EventTest, TheLongestWaitStillSeesASet) {
    ipc::event e;
    e.set();
    EXPECT_TRUE(e.wait(std::numeric_limits<std::int64_t>::max()));
}

TEST(EventTest, CopiesShareTheSignal) {
    ipc::event e;
    ipc::event copy(e);
    copy.set();
    EXPECT_TRUE(e.is_set());
    EXPECT_TRUE(e.wait(0));
    EXPECT_FALSE(copy.is_set());
    EXPECT_EQ(copy.read_handle(), e.read_handle());
    EXPECT_EQ(copy.write_handle(), e.write_handle());
}

TEST(EventTest, AWaitingThreadWakesOnSet) {
    ipc::event e;
    bool woke = false;
    std::thread waiter([e, &woke]() mutable { woke = e.wait(-1); });
    e.set();
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_FALSE(e.is_set());
}

// The other process gets a copy of one descriptor and wraps the end that it uses.
TEST(EventTest, EndsWrappedFromDescriptorsTalkToTheOriginal) {
    ipc::event original;
    ipc::event setter(::dup(original.write_handle()), false);
    ipc::event waiter(::dup(original.read_handle()), true);

    setter.set();
    EXPECT_TRUE(original.is_set());
    EXPECT_TRUE(original.wait(0));

    original.set();
    EXPECT_TRUE(waiter.is_set());
    EXPECT_TRUE(waiter.wait(1000));
    EXPECT_FALSE(waiter.wait(0));
}

TEST(EventTest, AnEventWrappedFromADescriptorKeepsItsDescriptorToItself) {
    ipc::event original;
    const ipc::event wrapped(::dup(original.read_handle()), true);
    auto expect_refusal = [](auto action) {
        try {
            action();
            ADD_FAILURE() << "no error";
        } catch (const ipc::event_exception& e) {
            EXPECT_EQ(e.what(), from_descriptor_text);
        }
    };
    expect_refusal([&] { ipc::event copy(wrapped); });
    expect_refusal([&] {
        ipc::event target;
        target = wrapped;
    });
    expect_refusal([&] { return wrapped.read_handle(); });
    expect_refusal([&] { return wrapped.write_handle(); });
}

TEST(EventTest, TheWrappedDescriptorClosesWithTheEvent) {
    ipc::event original;
    const int fd = ::dup(original.read_handle());
    {
        ipc::event wrapped(fd, true);
        ipc::event moved(std::move(wrapped));
        EXPECT_NE(::fcntl(fd, F_GETFD), -1);
    }
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

} // namespace
