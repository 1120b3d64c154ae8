#include "simulators/session/session_utilities.h"

#include "cores/framework/memory/map.h"
#include "cores/framework/memory/range_operations.h"
#include "foundation/log/circular_log.h"
#include "probe_server/serve_loop.h"
#include "probe_server/target_settings.h"
#include "simulators/channels/store.h"
#include "simulators/tests/support/target_word_memory.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

// The probe server's logger: keeps every line, and those of its "simulator" channel apart.
class recording_logger : public zel::write_logger {
public:
    struct line {
        int level;
        std::string text;
    };
    std::vector<line> lines;
    std::unique_ptr<recording_logger> simulator_channel;

    zel::logger& channel(const std::string& name) override {
        if (name != "simulator") {
            return *this;
        }
        if (!simulator_channel) {
            simulator_channel = std::make_unique<recording_logger>();
        }
        return *simulator_channel;
    }
    void clear() override { lines.clear(); }

    std::vector<std::string> texts_at(int level) const {
        std::vector<std::string> texts;
        for (const line& l : lines) {
            if (l.level == level) {
                texts.push_back(l.text);
            }
        }
        return texts;
    }

protected:
    void do_log(int level, const std::string&, const std::string& text) override {
        lines.push_back(line{level, text});
    }
};

// A host call's frame as a Korva thread lays it out: the N argument words just below the stack
// pointer, word 0 lowest; the value goes to sp - 8, the status to sp - 4.
class stack_frame : public simulator::processor_callstack {
public:
    stack_frame(sim_test::target_word_memory& memory, std::uint32_t sp)
        : memory_(memory), sp_(sp) {}

    void place(const std::vector<std::uint32_t>& words) {
        for (std::size_t k = 0; k < words.size(); ++k) {
            memory_.set_word(base(static_cast<std::uint32_t>(words.size())) +
                                 4 * static_cast<std::uint32_t>(k),
                             words[k]);
        }
    }
    void read_arguments(std::uint32_t count, std::uint32_t* words) override {
        ++reads;
        for (std::uint32_t k = 0; k < count; ++k) {
            words[k] = memory_.word(base(count) + 4 * k);
        }
    }
    void set_result(std::uint32_t status, std::uint32_t value) override {
        memory_.set_word(sp_ - 8, value);
        memory_.set_word(sp_ - 4, status);
    }
    std::uint32_t status() const { return memory_.word(sp_ - 4); }
    std::uint32_t value() const { return memory_.word(sp_ - 8); }

    unsigned reads = 0;

private:
    std::uint32_t base(std::uint32_t count) const { return sp_ - 4 * count; }

    sim_test::target_word_memory& memory_;
    std::uint32_t sp_;
};

constexpr std::uint32_t stack_pointer = 0x8000;
constexpr std::uint32_t target_number = 2;

class SessionUtilitiesTest : public ::testing::Test {
protected:
    config::target_settings_impl settings{std::string(), "false", "false"};
    recording_logger server_logger;
    null_canceller canceller;
    std::shared_ptr<simulator::virtual_vrell_utilities> utilities =
        simulator::create_session_utilities(7, settings, server_logger, canceller);
    std::shared_ptr<sim_test::target_word_memory> memory =
        std::make_shared<sim_test::target_word_memory>();
    stack_frame frame{*memory, stack_pointer};

    void SetUp() override {
        memory::registrar& r = utilities->memory_registrar();
        r.set_alignment(0, 1);
        r.add_descriptor(0,
                         memory::descriptor(memory::full_range(0, 0x100000), memory, "ram", true));
    }

    std::shared_ptr<sim_channels::channel> host_end(std::int32_t channel) {
        return utilities->sample_channels(target_number)->host_end(channel);
    }

    // Everything the target sent the host on that channel.
    bytes drain(std::int32_t channel) {
        const auto end = host_end(channel);
        bytes b(end->data_available());
        end->read(b.data(), static_cast<std::uint32_t>(b.size()));
        return b;
    }
};

// Channel contents before a BIOS call, and what the call must leave.
struct bios_case {
    const char* name;
    std::vector<std::uint32_t> words; // words 0 to 7 of the request
    bytes host_sends;                 // waiting for the target on the request's channel
    std::uint32_t target_has_sent;    // bytes already waiting for the host
    bool handled;
    std::uint32_t status;
    std::uint32_t value;
    bytes host_receives;                                // what the target sent during the call
    std::map<std::uint32_t, std::uint32_t> words_after; // target memory words afterwards
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes; // memory writes, in order
    std::vector<std::string> warnings;
};

constexpr std::uint32_t sentinel_value = 0xDDDD0006; // word 6, where the value would go
constexpr std::uint32_t buffer = 0x2000;
constexpr std::uint32_t result = 0x3000;
constexpr std::uint32_t capacity = sim_channels::queue_capacity;

std::vector<std::uint32_t> request(std::uint32_t function, std::uint32_t channel,
                                   std::uint32_t a2 = 0, std::uint32_t a3 = 0,
                                   std::uint32_t a4 = sentinel_value, std::uint32_t type = 3) {
    return {0, 0, function, channel, a2, a3, a4, type};
}

std::vector<bios_case> bios_cases() {
    const bytes ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    return {
        {"word 7 not 3 is not a BIOS call",
         request(1, 0, 0, 0, sentinel_value, 2),
         {'x'},
         0,
         false,
         2,
         sentinel_value,
         {},
         {},
         {},
         {}},
        {"a negative function is not a BIOS call",
         request(0xFFFFFFFF, 0),
         {},
         0,
         false,
         3,
         sentinel_value,
         {},
         {},
         {},
         {}},
        {"channel 256 is refused",
         request(1, 256),
         {},
         0,
         true,
         3,
         3,
         {},
         {},
         {},
         {simulator::invalid_bios_channel_text}},
        {"channel 0xFFFFFFFF is refused",
         request(1, 0xFFFFFFFF),
         {},
         0,
         true,
         3,
         3,
         {},
         {},
         {},
         {simulator::invalid_bios_channel_text}},
        {"function 6 is unknown",
         request(6, 0, 0x11, 0x22, 0x33),
         {},
         0,
         true,
         3,
         3,
         {},
         {},
         {},
         {"UNKNOWN BIOSCALL(function=6, channel=0, arg2=0x00000011, arg3=0x00000022, "
          "arg4=0x00000033)"}},
        {"function 0 is unknown",
         request(0, 4, 1, 2, 3),
         {},
         0,
         true,
         3,
         3,
         {},
         {},
         {},
         {"UNKNOWN BIOSCALL(function=0, channel=4, arg2=0x00000001, arg3=0x00000002, "
          "arg4=0x00000003)"}},
        {"get character with nothing waiting",
         request(1, 0),
         {},
         0,
         true,
         0,
         0x10000,
         {},
         {},
         {},
         {}},
        {"get character 0x41", request(1, 255), {0x41, 0x42}, 0, true, 0, 0x41, {}, {}, {}, {}},
        {"get character 0xC1 is sign-extended",
         request(1, 3),
         {0xC1},
         0,
         true,
         0,
         0xFFFFFFC1,
         {},
         {},
         {},
         {}},
        {"put character sends the low byte",
         request(2, 5, 0x15A),
         {},
         0,
         true,
         0,
         0,
         {0x5A},
         {},
         {},
         {}},
        {"put character into a full channel",
         request(2, 5, 'q'),
         {},
         capacity,
         true,
         0,
         1,
         {},
         {},
         {},
         {}},
        {"read block takes what is waiting",
         request(3, 6, 100, buffer, result),
         ten,
         0,
         true,
         0,
         0,
         {},
         {{buffer, 0x04030201}, {buffer + 8, 0x0A09}, {result, 10}},
         {{buffer, 10}, {result, 4}},
         {}},
        {"read block with nothing waiting writes only the count",
         request(3, 6, 100, buffer, result),
         {},
         0,
         true,
         0,
         0,
         {},
         {{result, 0}},
         {{result, 4}},
         {}},
        {"read block up to its length",
         request(3, 6, 4, buffer + 1, result),
         ten,
         0,
         true,
         0,
         0,
         {},
         {{buffer, 0x03020100}, {buffer + 4, 0x04}, {result, 4}},
         {{buffer + 1, 4}, {result, 4}},
         {}},
        {"write block sends target memory",
         request(4, 7, 5, 0x10, result),
         {},
         0,
         true,
         0,
         0,
         {0x11, 0x22, 0x33, 0x44, 0x55},
         {{result, 5}},
         {{result, 4}},
         {}},
        {"write block up to the channel's space",
         request(4, 7, 10, 0x10, result),
         {},
         capacity - 3,
         true,
         0,
         0,
         {0x11, 0x22, 0x33},
         {{result, 3}},
         {{result, 4}},
         {}},
        {"channel status",
         request(5, 8, 0, 0, result),
         {1, 2},
         7,
         true,
         0,
         0,
         {},
         {{result, 2}, {result + 4, capacity - 7}},
         {{result, 8}},
         {}},
    };
}

TEST_F(SessionUtilitiesTest, BiosFunctionsThroughTheCallersFrame) {
    for (const bios_case& c : bios_cases()) {
        SCOPED_TRACE(c.name);
        utilities = simulator::create_session_utilities(7, settings, server_logger, canceller);
        SetUp();
        server_logger.lines.clear();
        *memory = sim_test::target_word_memory();
        memory->set_word(0x10, 0x44332211);
        memory->set_word(0x14, 0x55);
        frame.place(c.words);
        const std::uint32_t channel = c.words[3] <= 255 ? c.words[3] : 0;
        const auto store = utilities->sample_channels(target_number);
        {
            const auto host = store->host_end(static_cast<std::int32_t>(channel));
            host->write(c.host_sends.data(), static_cast<std::uint32_t>(c.host_sends.size()));
            const auto target = store->simulator_end(static_cast<std::int32_t>(channel));
            const bytes filler(c.target_has_sent, 0xEE);
            target->write(filler.data(), c.target_has_sent);
        }
        memory->writes.clear();

        EXPECT_EQ(utilities->bios_call(target_number, frame), c.handled);
        EXPECT_EQ(frame.status(), c.status);
        EXPECT_EQ(frame.value(), c.value);
        bytes sent = drain(static_cast<std::int32_t>(channel));
        sent.erase(sent.begin(), sent.begin() + c.target_has_sent);
        EXPECT_EQ(sent, c.host_receives);
        for (const auto& [address, word] : c.words_after) {
            EXPECT_EQ(memory->word(address), word) << std::hex << address;
        }
        EXPECT_EQ(memory->writes, c.writes);
        EXPECT_EQ(server_logger.texts_at(30), c.warnings);
        // Another target's channels are its own.
        EXPECT_EQ(utilities->sample_channels(target_number + 1)->channel_numbers().size(), 0u);
    }
}

TEST_F(SessionUtilitiesTest, ReadBlockFailingOnMemoryKeepsTheChannelData) {
    frame.place(request(3, 0, 16, 0xFFFFFFF8, result));
    const bytes sixteen(16, 0x77);
    host_end(0)->write(sixteen.data(), 16);
    EXPECT_THROW(utilities->bios_call(target_number, frame), std::exception);
    EXPECT_EQ(utilities->sample_channels(target_number)->simulator_end(0)->data_available(), 16u);
}

TEST_F(SessionUtilitiesTest, RuvLogCallSendsItsTextOnChannelOneAndLogsIt) {
    struct log_case {
        std::string format;
        std::vector<std::uint32_t> arguments;
        std::string text;
    };
    const std::vector<log_case> cases = {
        {"hello", {}, "hello"},
        {"n=%d %s|%5x", {0xFFFFFFFE, 0x5100, 0xab}, "n=-2 ok|   ab"},
        {"%hhn%1$s%lld", {1, 2}, "%hhn%1$s%lld"},
    };
    memory->place(0x5100, std::string("ok"));
    for (const log_case& c : cases) {
        SCOPED_TRACE(c.format);
        server_logger.lines.clear();
        memory->place(0x5000, c.format);
        std::vector<std::uint32_t> words(32, 0);
        words[0] = 0x5000;
        std::copy(c.arguments.begin(), c.arguments.end(), words.begin() + 1);
        frame.place(words);
        EXPECT_TRUE(utilities->ruv_log_call(target_number, frame));
        bytes expected(c.text.begin(), c.text.end());
        expected.push_back(0);
        EXPECT_EQ(drain(simulator::ruv_log_channel), expected);
        EXPECT_EQ(server_logger.texts_at(20),
                  std::vector<std::string>{simulator::ruv_log_prefix + c.text});
        EXPECT_NE(utilities->server_log()->read_history().find(simulator::ruv_log_prefix + c.text),
                  std::string::npos);
    }
}

TEST_F(SessionUtilitiesTest, ChildrenShareLogsAndSettingsButNotChannelsOrMemory) {
    const auto child = utilities->child();
    const auto grandchild = child->child();
    EXPECT_EQ(&child->target_settings(), &utilities->target_settings());
    EXPECT_EQ(&grandchild->canceller(), &utilities->canceller());
    EXPECT_EQ(child->server_log(), utilities->server_log());
    EXPECT_EQ(grandchild->server_log(), utilities->server_log());
    EXPECT_NE(child->memory_map(), utilities->memory_map());
    EXPECT_NE(child->translators(), utilities->translators());
    EXPECT_NE(child->sample_channels(0), utilities->sample_channels(0));
    EXPECT_EQ(child->sample_channels(0), child->sample_channels(0));
    EXPECT_NE(child->sample_channels(0), child->sample_channels(1));
    // The child's map is empty: target memory is not reachable through it.
    EXPECT_FALSE(child->memory().is_mapped(0, memory::full_range(0, 4)));
    EXPECT_TRUE(utilities->memory().is_mapped(0, memory::full_range(0, 4)));

    child->warning("from the child");
    EXPECT_EQ(utilities->server_log()->read_warnings(), "Warning: from the child\n");
    EXPECT_EQ(server_logger.texts_at(30), std::vector<std::string>{"from the child"});
    grandchild->clear();
    EXPECT_EQ(utilities->server_log()->read_pending(), "");

    // The simulator's log appears on first use and is shared too.
    EXPECT_EQ(utilities->simulator_log(), nullptr);
    grandchild->simulator_logger().info("simulator says");
    ASSERT_NE(utilities->simulator_log(), nullptr);
    EXPECT_EQ(utilities->simulator_log(), child->simulator_log());
    EXPECT_EQ(&utilities->simulator_logger(), &child->simulator_logger());
    EXPECT_EQ(utilities->simulator_log()->read_history(), "simulator says\n");
    ASSERT_NE(server_logger.simulator_channel, nullptr);
    EXPECT_EQ(server_logger.simulator_channel->texts_at(20),
              std::vector<std::string>{"simulator says"});
    EXPECT_EQ(utilities->server_log()->read_history().find("simulator says"), std::string::npos);
}

TEST_F(SessionUtilitiesTest, CircularLogsHoldTheirCapacity) {
    const std::string line(100, 'l');
    for (int k = 0; k < 400; ++k) {
        utilities->info(line);
        utilities->simulator_logger().info(line);
    }
    for (zel::circular_log* log : {utilities->server_log(), utilities->simulator_log()}) {
        EXPECT_EQ(log->read_pending().size(), simulator::session_log_capacity);
        const std::size_t history = log->read_history().size();
        EXPECT_LE(history, simulator::session_log_capacity);
        EXPECT_GT(history, simulator::session_log_capacity - line.size() - 1);
    }
}

TEST_F(SessionUtilitiesTest, NamedChannelsReachEveryMember) {
    utilities->channel("simulator").info("on the channel");
    ASSERT_NE(server_logger.simulator_channel, nullptr);
    EXPECT_EQ(server_logger.simulator_channel->texts_at(20),
              std::vector<std::string>{"on the channel"});
}

} // namespace
