#include "foundation/os/pipe.h"

#include "foundation/tests/support/descriptors.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using ipc::pipe;
using ipc::read_pipe;
using ipc::write_pipe;
using test_support::is_close_on_exec;
using test_support::is_open;

void put(write_pipe& out, const std::string& text) {
    ASSERT_EQ(out.write(text.data(), 1, text.size()), text.size());
}

// A read pipe and a write pipe on one host pipe, as a reader and a writer would hold them.
struct pipe_pair {
    read_pipe in;
    write_pipe out{in};

    // Drops every share of the write end, so that the reader sees the end of the data.
    void close_writers() {
        in.close_other();
        out.close();
    }
};

TEST(PipeTest, BytesWrittenAreReadInOrder) {
    pipe_pair p;
    put(p.out, "hello");
    EXPECT_EQ(p.in.available(), 5u);
    char buffer[5];
    ASSERT_TRUE(p.in.read(buffer, 1, 5));
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(p.in.available(), 0u);
}

TEST(PipeTest, ReadCountsSizeTimesCount) {
    pipe_pair p;
    const std::uint32_t words[3] = {1, 2, 0xDEADBEEF};
    ASSERT_EQ(p.out.write(words, sizeof words[0], 3), sizeof words);
    std::uint32_t back[3] = {};
    p.in.set_timeout(0);
    ASSERT_TRUE(p.in.read(back, sizeof back[0], 3));
    EXPECT_EQ(back[2], 0xDEADBEEF);
}

// A read that gets fewer bytes than it asked for reports failure, but the bytes stay available
// to the next read: nothing is lost.
TEST(PipeTest, AnIncompleteReadLosesNothing) {
    struct read_case {
        const char* name;
        std::int64_t timeout;
        bool close_writers; // a blocking read needs the end of the data to give up
    };
    const read_case cases[] = {
        {"time-out of 1 ms", 1000, false},
        {"time-out of 0", 0, false},
        {"no time-out, end of data", read_pipe::no_timeout, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pipe_pair p;
        put(p.out, "ab");
        if (c.close_writers) {
            p.close_writers();
        }
        p.in.set_timeout(c.timeout);
        char buffer[4] = {};
        EXPECT_FALSE(p.in.read(buffer, 1, 4));
        EXPECT_EQ(p.in.available(), 2u);
        if (!c.close_writers) {
            put(p.out, "cd");
            ASSERT_TRUE(p.in.read(buffer, 1, 4));
            EXPECT_EQ(std::string(buffer, 4), "abcd");
        } else {
            EXPECT_EQ(p.in.read_text(10), "ab");
        }
    }
}

// More than a pipe holds at once: the reader must gather it from many host reads.
TEST(PipeTest, ALargeReadGathersEveryPart) {
    for (const std::int64_t timeout : {read_pipe::no_timeout, std::int64_t{60000000}}) {
        SCOPED_TRACE(timeout);
        pipe_pair p;
        std::string payload(1 << 20, '\0');
        for (std::size_t i = 0; i < payload.size(); ++i) {
            payload[i] = static_cast<char>(i * 7 + i / 251);
        }
        std::thread writer([&] {
            std::size_t done = 0;
            while (done < payload.size()) {
                done += p.out.write(payload.data() + done, 1, payload.size() - done);
            }
        });
        std::string back(payload.size(), '\0');
        p.in.set_timeout(timeout);
        const bool complete = p.in.read(&back[0], 1, back.size());
        writer.join();
        ASSERT_TRUE(complete);
        EXPECT_TRUE(back == payload);
    }
}

TEST(PipeTest, ReadSomeTakesWhatIsThere) {
    pipe_pair p;
    p.in.set_timeout(0);
    EXPECT_EQ(p.in.read_text(16), ""); // nothing yet: a time-out, not an error
    put(p.out, "xyz");
    EXPECT_EQ(p.in.read_text(2), "xy");
    EXPECT_EQ(p.in.read_text(16), "z");
}

TEST(PipeTest, ReadSomeWithoutTimeOutSeesTheEndOfData) {
    pipe_pair p;
    put(p.out, "last");
    p.close_writers();
    EXPECT_EQ(p.in.read_text(16), "last");
    char c;
    EXPECT_EQ(p.in.read_some(&c, 1), 0u);
}

TEST(PipeTest, AReaderThreadWakesWhenDataArrives) {
    pipe_pair p;
    std::string got;
    std::thread reader([in = p.in, &got]() mutable {
        char buffer[3];
        if (in.read(buffer, 1, 3)) {
            got.assign(buffer, 3);
        }
    });
    put(p.out, "w");
    put(p.out, "ak");
    reader.join();
    EXPECT_EQ(got, "wak");
}

TEST(PipeTest, DescriptorsCloseWithTheLastShare) {
    read_pipe first;
    read_pipe second(first);
    const int fd = first.handle();
    EXPECT_EQ(second.handle(), fd);
    first.close();
    EXPECT_EQ(first.handle(), -1);
    EXPECT_TRUE(is_open(fd));
    second.close();
    EXPECT_FALSE(is_open(fd));
}

TEST(PipeTest, DuplicationModes) {
    read_pipe original;
    const read_pipe shared(original, pipe::duplicate_mode::share);
    const read_pipe own(original, pipe::duplicate_mode::own_end);
    const read_pipe other(original, pipe::duplicate_mode::other_end);

    EXPECT_EQ(shared.handle(), original.handle());
    EXPECT_EQ(shared.other_handle(), original.other_handle());

    EXPECT_NE(own.handle(), original.handle());
    EXPECT_EQ(own.other_handle(), original.other_handle());
    EXPECT_TRUE(is_close_on_exec(own.handle()));

    EXPECT_EQ(other.handle(), original.handle());
    EXPECT_NE(other.other_handle(), original.other_handle());
    EXPECT_TRUE(is_close_on_exec(other.other_handle()));
}

TEST(PipeTest, APrivateWriteDescriptorKeepsThePipeOpen) {
    read_pipe in;
    read_pipe copy(in, pipe::duplicate_mode::other_end);
    in.close_other(); // the original write descriptor goes
    write_pipe out(copy);
    copy.close();
    copy.close_other();
    put(out, "still open");
    EXPECT_EQ(in.read_text(32), "still open");
    out.close(); // the last write descriptor: now the data ends
    char c;
    EXPECT_EQ(in.read_some(&c, 1), 0u);
}

TEST(PipeTest, TimeOutIsCopiedOrReset) {
    read_pipe in;
    in.set_timeout(250);
    EXPECT_EQ(read_pipe(in).timeout(), 250);
    EXPECT_EQ(read_pipe(in, pipe::duplicate_mode::own_end).timeout(), 250);
    const pipe& base = in;
    EXPECT_EQ(read_pipe(base).timeout(), read_pipe::no_timeout);
    EXPECT_EQ(read_pipe(write_pipe(in)).timeout(), read_pipe::no_timeout);
}

TEST(PipeTest, SwapExchangesThePipes) {
    pipe_pair a;
    pipe_pair b;
    put(a.out, "a");
    put(b.out, "b");
    a.in.swap(b.in);
    EXPECT_EQ(a.in.read_text(1), "b");
    EXPECT_EQ(b.in.read_text(1), "a");
}

TEST(PipeTest, EveryDescriptorIsCloseOnExec) {
    read_pipe in;
    EXPECT_TRUE(is_close_on_exec(in.handle()));
    EXPECT_TRUE(is_close_on_exec(in.other_handle()));
    // A descriptor taken over from elsewhere is marked too.
    const int raw = ::dup(in.handle());
    ASSERT_GE(raw, 0);
    ASSERT_FALSE(is_close_on_exec(raw));
    const read_pipe adopted(raw, pipe::end::read);
    EXPECT_TRUE(is_close_on_exec(raw));
}

TEST(PipeTest, ADescriptorTakenOverHoldsOnlyItsEnd) {
    read_pipe source;
    const write_pipe out(::dup(source.other_handle()), pipe::end::write);
    EXPECT_GE(out.handle(), 0);
    EXPECT_EQ(out.other_handle(), -1);
    const read_pipe none(-1, pipe::end::read);
    EXPECT_EQ(none.handle(), -1);
    EXPECT_EQ(none.other_handle(), -1);
}

// Standard input's descriptor number is as good as any other.
TEST(PipeTest, DescriptorZeroIsADescriptor) {
    const int saved_stdin = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    pipe_pair p;
    ASSERT_EQ(::dup2(p.in.handle(), 0), 0);
    {
        read_pipe zero(0, pipe::end::read);
        EXPECT_EQ(zero.handle(), 0);
        put(p.out, "via 0");
        EXPECT_EQ(zero.read_text(16), "via 0");
    }
    const bool closed_with_last_share = !is_open(0);
    if (saved_stdin >= 0) {
        ::dup2(saved_stdin, 0);
        ::close(saved_stdin);
    }
    EXPECT_TRUE(closed_with_last_share);
}

TEST(PipeTest, FailuresCarryTheSystemError) {
    read_pipe in;
    in.close();
    try {
        in.available();
        FAIL() << "no error";
    } catch (const ipc::pipe_exception& e) {
        EXPECT_EQ(std::string(e.what()), std::string("pipe error: (9) ") + ::strerror(9));
    }
    char c;
    EXPECT_THROW(in.read_some(&c, 1), ipc::pipe_exception);
    in.set_timeout(1000);
    EXPECT_THROW(in.read(&c, 1, 1), ipc::pipe_exception);
}

// A time-out too long to add to the clock means waiting for as long as it takes.
TEST(PipeTest, TheLongestTimeOutStillReads) {
    for (const std::int64_t timeout :
         {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max() / 2}) {
        read_pipe in;
        write_pipe out(in);
        in.set_timeout(timeout);
        ASSERT_EQ(out.write("ab", 1, 2), 2u);
        char buffer[2] = {};
        EXPECT_TRUE(in.read(buffer, 1, 1)) << timeout;
        EXPECT_EQ(in.read_some(buffer + 1, 1), 1u) << timeout;
        EXPECT_EQ(std::string(buffer, 2), "ab");
    }
}

// Writing after every reader has gone is an error for the caller, not a signal that ends it.
TEST(PipeTest, WritingWithoutAReaderIsAnError) {
    write_pipe out;
    out.close_other();
    try {
        out.write("x", 1, 1);
        FAIL() << "no error";
    } catch (const ipc::pipe_exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "pipe error: (" + std::to_string(EPIPE) + ") " + ::strerror(EPIPE));
    }
}

} // namespace
