#include "simulators/target/memory_writer.h"

#include "cores/framework/memory/accessor.h"
#include "foundation/log/logger.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// An accessor whose writes can be held at a gate: a held write reports that it has begun and
// waits until the test opens the gate. Writes to address 0xBAD fail.
class gated_memory : public memory::accessor {
public:
    void read(memory::request&) override {}
    void write(const memory::request& r) override {
        std::unique_lock<std::mutex> guard(lock_);
        ++begun_;
        changed_.notify_all();
        changed_.wait(guard, [this] { return open_; });
        if (r.range.start == 0xBAD) {
            throw std::runtime_error("bad address");
        }
        const std::uint8_t* data = r.buffer;
        written.emplace_back(data, data + (r.range.end - r.range.start));
    }
    bool is_mapped(std::uint8_t, const zel::address_range&) override { return true; }
    std::string describe_map() override { return std::string(); }
    std::uint32_t read_alignment(std::uint8_t) override { return 1; }
    std::uint32_t write_alignment(std::uint8_t) override { return 1; }
    void set_logger(zel::logger*) override {}

    void close_gate() {
        std::lock_guard<std::mutex> guard(lock_);
        open_ = false;
    }
    void open_gate() {
        std::lock_guard<std::mutex> guard(lock_);
        open_ = true;
        changed_.notify_all();
    }
    void wait_for_begun(unsigned count) {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [this, count] { return begun_ >= count; });
    }

    std::vector<std::vector<std::uint8_t>> written;

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = true;
    unsigned begun_ = 0;
};

class recording_log : public zel::logger {
public:
    std::vector<std::pair<int, std::string>> lines;

protected:
    void do_log(int level, const std::string&, const std::string& text) override {
        lines.emplace_back(level, text);
    }
};

zel::address_range range_at(std::uint32_t address, std::uint32_t length) {
    return zel::make_range32(address, length);
}

TEST(MemoryWriterTest, QueuedWritesAreCarriedOutInOrderAndAwaited) {
    gated_memory target;
    recording_log log;
    simulator::memory_writer writer("test Memory Writer", target, log);
    const std::uint8_t first[] = {1, 2, 3, 4};
    const std::uint8_t second[] = {5, 6};
    writer.post(0, range_at(0x100, 4), 0, first, sizeof first);
    writer.post(0, range_at(0x200, 2), 0, second, sizeof second);
    writer.wait_idle();
    EXPECT_EQ(target.written, (std::vector<std::vector<std::uint8_t>>{{1, 2, 3, 4}, {5, 6}}));
    EXPECT_TRUE(log.lines.empty());
}

TEST(MemoryWriterTest, AFailedWriteIsLoggedAndTheWriterGoesOn) {
    gated_memory target;
    recording_log log;
    simulator::memory_writer writer("test Memory Writer", target, log);
    const std::uint8_t data[] = {9, 9};
    writer.post(0, range_at(0xBAD, 2), 0, data, sizeof data);
    writer.post(0, range_at(0x300, 2), 0, data, sizeof data);
    writer.wait_idle();
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, 40);
    EXPECT_EQ(log.lines[0].second, "Queued memory write failed: bad address");
    EXPECT_EQ(target.written.size(), 1u);
}

// A stop that arrives while a write is being carried out is not lost: the write finishes and
// the writer ends, so stop (and destruction) returns.
TEST(MemoryWriterTest, AStopDuringAWriteEndsTheWriter) {
    gated_memory target;
    recording_log log;
    const std::uint8_t data[] = {7};
    {
        simulator::memory_writer writer("test Memory Writer", target, log);
        target.close_gate();
        writer.post(0, range_at(0x400, 1), 0, data, sizeof data);
        target.wait_for_begun(1);
        std::thread opener([&target] { target.open_gate(); });
        writer.stop();
        opener.join();
        writer.stop();
    }
    EXPECT_EQ(target.written.size(), 1u);
    {
        // Destruction with a write queued and held.
        gated_memory held;
        simulator::memory_writer writer("test Memory Writer", held, log);
        held.close_gate();
        writer.post(0, range_at(0x500, 1), 0, data, sizeof data);
        held.wait_for_begun(1);
        std::thread opener([&held] { held.open_gate(); });
        opener.join();
    }
}

} // namespace
