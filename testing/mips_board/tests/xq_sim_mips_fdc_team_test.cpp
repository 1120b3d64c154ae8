// The simulated MIPS board through XQ-sim, end to end: bytes through the Fast Debug Channel both
// ways (an EJTAG 5 core running the fdc_echo program, which sends every byte back on its channel
// as byte + 1 + channel), and a team of two cores on one chain that stop and start together
// (each TAP a SoC of its own, as autodetected, and both as one SoC from a loaded table).

#include "xq_sim_board_session.h"

namespace {

using namespace xq_sim_board;

constexpr std::uint32_t setting_unsigned = Nail::kSettingTypeUnsigned32;

// What the echo program sends back for bytes sent on a channel.
std::vector<std::uint8_t> echoed(const std::vector<std::uint8_t>& sent, std::uint32_t channel) {
    std::vector<std::uint8_t> back;
    for (std::uint8_t b : sent) {
        back.push_back(static_cast<std::uint8_t>(b + 1 + channel));
    }
    return back;
}

// ---------------------------------------------------------------------------------------------
// Fast Debug Channel

class XqSimFdcTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { start("mips fdc", false); }

    void start(const std::string& label, bool by_identifier) {
        if (!available()) {
            GTEST_FAIL() << "XQ-sim, the MIPS board, its programs or the MIPS nm is not built here";
        }
        const bool big = GetParam();
        board_ = std::make_unique<session>(
            std::vector<std::string>{"--tap",
                                     big ? "mips32,ejtag=5" : "mips32,ejtag=5,endian=little",
                                     "--elf", program("fdc_echo", big)},
            label, "", by_identifier);
        device_ = &board_->device();
        // The pump moves nothing until channels are allowed.
        device_->WriteSetting(core0, "max fdc channels", integer_variant(std::uint32_t{2}),
                              setting_unsigned, Nail::SettingScope::core);
    }

    void TearDown() override { board_.reset(); }

    void send(std::uint32_t channel, const std::vector<std::uint8_t>& bytes) {
        const std::uint32_t written = device_->WriteChannel(
            core0, channel, static_cast<std::uint32_t>(bytes.size()), bytes.data(), 0, nullptr);
        ASSERT_EQ(written, bytes.size()) << "channel " << channel;
    }

    // Reads from each channel until `wanted[channel]` bytes came or the deadline passed.
    std::map<std::uint32_t, std::vector<std::uint8_t>>
    receive(const std::map<std::uint32_t, std::size_t>& wanted) {
        std::map<std::uint32_t, std::vector<std::uint8_t>> got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto complete = [&] {
            for (const auto& w : wanted) {
                if (got[w.first].size() < w.second) {
                    return false;
                }
            }
            return true;
        };
        while (!complete() && std::chrono::steady_clock::now() < deadline) {
            for (const auto& w : wanted) {
                std::vector<std::uint8_t>& into = got[w.first];
                if (into.size() >= w.second) {
                    continue;
                }
                std::vector<std::uint8_t> chunk(w.second - into.size());
                const std::uint32_t n =
                    device_->ReadChannel(core0, w.first, static_cast<std::uint32_t>(chunk.size()),
                                         chunk.data(), 0, nullptr);
                into.insert(into.end(), chunk.begin(), chunk.begin() + n);
            }
        }
        return got;
    }

    std::vector<std::uint8_t> receive(std::uint32_t channel, std::size_t count) {
        return receive({{channel, count}})[channel];
    }

    // The channel's status shows the echo of bytes sent on it while they wait, and clears once
    // they are read.
    void expect_status_follows_echo(std::uint32_t channel) {
        EXPECT_FALSE(device_->GetChannelStatus(core0, channel)) << "channel " << channel;
        const std::vector<std::uint8_t> bytes = {0x10, 0x20, 0x30, 0x40, 0x50};
        send(channel, bytes);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool waiting = false;
        while (!waiting && std::chrono::steady_clock::now() < deadline) {
            waiting = device_->GetChannelStatus(core0, channel);
        }
        ASSERT_TRUE(waiting) << "the status of channel " << channel << " never showed the echo";
        EXPECT_EQ(receive(channel, bytes.size()), echoed(bytes, channel));
        bool clear = false;
        while (!clear && std::chrono::steady_clock::now() < deadline) {
            clear = !device_->GetChannelStatus(core0, channel);
        }
        EXPECT_TRUE(clear) << "channel " << channel;
    }

    std::unique_ptr<session> board_;
    Nail::IDevice* device_ = nullptr;
};

// Bytes that make the packing choose every form: single bytes and pairs and triples (the tail
// of a transfer), and groups of four that would read as a shorter form, both on the way to the
// program (0x41 0x80 0x80 0x80) and on the way back (0x7F 0x7F 0x7F becomes 0x80 0x80 0x80).
std::vector<std::uint8_t> thousand_bytes() {
    std::vector<std::uint8_t> bytes;
    const std::vector<std::uint8_t> awkward = {0x41, 0x80, 0x80, 0x80, 0x10, 0x7F, 0x7F, 0x7F,
                                               0x20, 0x21, 0x80, 0x80, 0x30, 0x31, 0x81, 0x81};
    while (bytes.size() < 1000) {
        if (bytes.size() % 100 == 0) {
            bytes.insert(bytes.end(), awkward.begin(), awkward.end());
        }
        bytes.push_back(static_cast<std::uint8_t>(bytes.size() * 7 + 3));
    }
    bytes.resize(1000);
    return bytes;
}

TEST_P(XqSimFdcTest, SmallTransfersUseEveryWordForm) {
    // One, two and three bytes each travel as one word; the echo keeps their order.
    for (const std::vector<std::uint8_t>& bytes :
         {std::vector<std::uint8_t>{0x41}, std::vector<std::uint8_t>{0x41, 0x42},
          std::vector<std::uint8_t>{0x41, 0x42, 0x43}, std::vector<std::uint8_t>{0xFF},
          std::vector<std::uint8_t>{0x41, 0x80, 0x80, 0x80}}) {
        send(0, bytes);
        EXPECT_EQ(receive(0, bytes.size()), echoed(bytes, 0)) << bytes.size() << " bytes";
    }
}

TEST_P(XqSimFdcTest, MoreThanAFifoArrivesWholeAndInOrder) {
    // 1000 bytes are many times the board's FIFOs (8 words each way): the pump must keep words
    // the program could not take yet, and take each word the program sends back exactly once.
    const std::vector<std::uint8_t> bytes = thousand_bytes();
    send(0, bytes);
    EXPECT_EQ(receive(0, bytes.size()), echoed(bytes, 0));
    // Nothing more follows: the next transfer comes back as itself.
    const std::vector<std::uint8_t> after = {0x01, 0x02, 0x03, 0x04, 0x05};
    send(0, after);
    EXPECT_EQ(receive(0, after.size()), echoed(after, 0));
}

TEST_P(XqSimFdcTest, TwoChannelsKeepTheirOwnStreams) {
    std::vector<std::uint8_t> first = thousand_bytes();
    first.resize(400);
    std::vector<std::uint8_t> second(300);
    for (std::size_t i = 0; i < second.size(); ++i) {
        second[i] = static_cast<std::uint8_t>(0xC0 ^ i);
    }
    // Interleaved, 100 bytes at a time: each channel's bytes come back in their own order.
    for (std::size_t at = 0; at < first.size(); at += 100) {
        send(0, std::vector<std::uint8_t>(first.begin() + static_cast<long>(at),
                                          first.begin() + static_cast<long>(at + 100)));
        if (at < second.size()) {
            send(1, std::vector<std::uint8_t>(second.begin() + static_cast<long>(at),
                                              second.begin() + static_cast<long>(at + 100)));
        }
    }
    auto got = receive({{0, first.size()}, {1, second.size()}});
    EXPECT_EQ(got[0], echoed(first, 0));
    EXPECT_EQ(got[1], echoed(second, 1));
}

TEST_P(XqSimFdcTest, ChannelStatusShowsTheEchoWaiting) {
    // XQ-sim reports every channel's status in the inquiry's channel bitmap, the low channels
    // included.
    device_->WriteSetting(core0, "max fdc channels", integer_variant(std::uint32_t{8}),
                          setting_unsigned, Nail::SettingScope::core);
    for (std::uint32_t channel : {7u, 0u, 5u}) {
        EXPECT_EQ(device_->CheckChannelNumber(core0, channel), channel);
        expect_status_follows_echo(channel);
    }
}

// XQ-sim found by its published identifier, of a kind whose probes (over the xq dialect) give the
// status of channels 0 to 5 in every reply's header: over the Tamsel dialect the inquiry's bitmap
// still answers for them.
class XqSimFdcByIdentifierTest : public XqSimFdcTest {
protected:
    void SetUp() override { start("XQ-ext fdc", true); }
};

TEST_P(XqSimFdcByIdentifierTest, LowChannelStatusShowsTheEchoWaiting) {
    ASSERT_EQ(device_->GetIdentifier().type, VrellSerialNum::XqExt);
    for (std::uint32_t channel : {0u, 1u}) {
        expect_status_follows_echo(channel);
    }
}

TEST_P(XqSimFdcTest, ChannelsBeyondTheSettingStayUnpumped) {
    // Channel 2 is not polled with "max fdc channels" 2: its bytes stay with the host.
    send(2, {0x11, 0x22});
    send(0, {0x33});
    EXPECT_EQ(receive(0, 1), echoed({0x33}, 0));
    std::uint8_t byte = 0;
    EXPECT_EQ(device_->ReadChannel(core0, 2, 1, &byte, 0, nullptr), 0u);
    // Allowing a third channel lets them through.
    device_->WriteSetting(core0, "max fdc channels", integer_variant(std::uint32_t{3}),
                          setting_unsigned, Nail::SettingScope::core);
    EXPECT_EQ(receive(2, 2), echoed({0x11, 0x22}, 2));
}

std::string byte_order_name(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? std::string("big") : std::string("little");
}

INSTANTIATE_TEST_SUITE_P(byte_orders, XqSimFdcTest, ::testing::Values(true, false),
                         byte_order_name);
INSTANTIATE_TEST_SUITE_P(byte_orders, XqSimFdcByIdentifierTest, ::testing::Values(true, false),
                         byte_order_name);

// ---------------------------------------------------------------------------------------------
// A team of two cores

// Two cores on one chain, each running the demo: XQ-sim makes each TAP a SoC of its own, so the
// cores are core 0 of SoCs 0 and 1.
class XqSimTeamTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!available()) {
            GTEST_FAIL() << "XQ-sim, the MIPS board, its programs or the MIPS nm is not built here";
        }
        const std::string elf = program("demo", true);
        const std::map<std::string, symbol> symbols = symbols_of(elf);
        ASSERT_EQ(symbols.count("demo_counter"), 1u) << "demo_counter is not in " << elf;
        counter_ = symbols.at("demo_counter").address;
        board_ = std::make_unique<session>(
            std::vector<std::string>{"--tap", "mips32", "--tap", "mips32"}, "mips team");
        device_ = &board_->device();
    }

    void TearDown() override { board_.reset(); }

    std::uint32_t state(const Nail::TargetSelector& t) {
        return session::state_of(device_->InquiryTarget(t, 0));
    }
    bool running(const Nail::TargetSelector& t) { return state(t) == state_running; }
    std::uint32_t pc(const Nail::TargetSelector& t) {
        return session::pc_of(device_->InquiryTarget(t, 0));
    }
    // The demo's counter on a halted core.
    std::uint32_t counter(const Nail::TargetSelector& t) {
        std::uint32_t value = 0;
        std::uint32_t done = 0;
        device_->ReadMemory(t, 0, TargetAddress(counter_, 0), 4, 1, &value, done, host_order,
                            nullptr, std::nullopt);
        EXPECT_EQ(done, 1u);
        return value;
    }
    // Runs the named targets until both counters passed theirs, then stops them again with
    // `stop`; fails the test after the deadline.
    void run_until_both_counted(const std::vector<Nail::TargetSelector>& start,
                                const std::vector<Nail::TargetSelector>& stop,
                                std::uint32_t above_a, std::uint32_t above_b) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::uint32_t now_a = above_a;
        std::uint32_t now_b = above_b;
        while ((now_a <= above_a || now_b <= above_b) &&
               std::chrono::steady_clock::now() < deadline) {
            device_->Resume(start, 0);
            device_->Suspend(stop);
            now_a = counter(a_);
            now_b = counter(b_);
        }
        EXPECT_GT(now_a, above_a) << "core a did not run";
        EXPECT_GT(now_b, above_b) << "core b did not run";
    }

    // The members: core 0 of SoCs 0 and 1 as autodetected.
    Nail::TargetSelector a_{0, 0};
    Nail::TargetSelector b_{1, 0};
    std::uint32_t counter_ = 0;
    std::unique_ptr<session> board_;
    Nail::IDevice* device_ = nullptr;
};

TEST_F(XqSimTeamTest, MembersStopAndStartTogetherUntilTheTeamIsDeleted) {
    ASSERT_TRUE(running(a_));
    ASSERT_TRUE(running(b_));
    const std::uint32_t team = device_->CreateTeam({a_, b_});
    const Nail::TeamMap teams = device_->ListTeams();
    ASSERT_EQ(teams.count(team), 1u);
    EXPECT_EQ(teams.at(team), (std::vector<Nail::TargetSelector>{a_, b_}));
    // Creating the team leaves both running.
    EXPECT_TRUE(running(a_));
    EXPECT_TRUE(running(b_));

    // Halting one halts both; they stay halted.
    device_->Suspend({a_});
    EXPECT_FALSE(running(a_));
    EXPECT_FALSE(running(b_));
    const std::uint32_t a0 = counter(a_);
    const std::uint32_t b0 = counter(b_);
    EXPECT_EQ(counter(a_), a0);
    EXPECT_EQ(counter(b_), b0);

    // Resuming the other runs both: both counters grow while only b is named.
    device_->Resume({b_}, 0);
    EXPECT_TRUE(running(a_));
    EXPECT_TRUE(running(b_));
    device_->Suspend({b_});
    EXPECT_FALSE(running(a_));
    EXPECT_FALSE(running(b_));
    run_until_both_counted({b_}, {b_}, a0, b0);

    // Deleted, the team no longer binds them: a runs alone, b stays where it is.
    device_->DeleteTeam(team);
    EXPECT_EQ(device_->ListTeams().count(team), 0u);
    const std::uint32_t a1 = counter(a_);
    const std::uint32_t b1 = counter(b_);
    const std::uint32_t b_pc = pc(b_);
    device_->Resume({a_}, 0);
    EXPECT_TRUE(running(a_));
    EXPECT_FALSE(running(b_));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::uint32_t a2 = a1;
    while (a2 == a1 && std::chrono::steady_clock::now() < deadline) {
        device_->Suspend({a_});
        a2 = counter(a_);
        if (a2 == a1) {
            device_->Resume({a_}, 0);
        }
    }
    EXPECT_GT(a2, a1);
    EXPECT_EQ(counter(b_), b1);
    EXPECT_EQ(pc(b_), b_pc);
    // And halting one leaves the other running.
    device_->Resume({a_, b_}, 0);
    device_->Suspend({b_});
    EXPECT_TRUE(running(a_));
    EXPECT_FALSE(running(b_));
}

TEST_F(XqSimTeamTest, AStepMovesTheNamedMemberAlone) {
    const std::uint32_t team = device_->CreateTeam({a_, b_});
    device_->Suspend({a_});
    ASSERT_FALSE(running(b_));
    const std::uint32_t a_pc = pc(a_);
    const std::uint32_t b_pc = pc(b_);
    device_->Resume({a_}, 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (running(a_) && std::chrono::steady_clock::now() < deadline) {
    }
    EXPECT_EQ(state(a_), state_single_stepped);
    EXPECT_NE(pc(a_), a_pc);
    EXPECT_FALSE(running(b_));
    EXPECT_EQ(pc(b_), b_pc);
    // A step names one target only.
    EXPECT_THROW(device_->Resume({a_, b_}, 1), Nail::Error::any);
    device_->DeleteTeam(team);
}

// The same two TAPs described as one SoC of two cores (a loaded table instead of autodetection):
// the team then lives in the cores' own models.
class XqSimOneSocTeamTest : public XqSimTeamTest {
protected:
    void SetUp() override {
        XqSimTeamTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The autodetected table: header (3 words), then per TAP a row (10 words: size,
        // position, IR length, IDCODE, attention, SoC kind, cores, status, control, TAPs) and
        // its core's descriptor (54 words).
        const std::vector<std::uint32_t> found = device_->ProbeTDD();
        ASSERT_EQ(found.size(), 3u + 2 * (10 + 54));
        std::vector<std::uint32_t> table = {12, 2, 1};
        std::vector<std::uint32_t> row(found.begin() + 3, found.begin() + 13);
        row[2] = 5; // the board's EJTAG IR length
        row[6] = 2; // two cores
        row[9] = 2; // over two TAPs
        table.insert(table.end(), row.begin(), row.end());
        for (int core = 0; core < 2; ++core) {
            table.insert(table.end(), found.begin() + 13, found.begin() + 13 + 54);
        }
        device_->Reset(Nail::TargetSelector(0, 0), Nail::ResetType::probe, false);
        device_->LoadTDD(table);
        a_ = Nail::TargetSelector(0, 0);
        b_ = Nail::TargetSelector(0, 1);
        ASSERT_TRUE(running(a_));
        ASSERT_TRUE(running(b_));
    }
};

TEST_F(XqSimOneSocTeamTest, CreatingAndDeletingTheTeamKeepsEachMembersRunState) {
    // Both cores take part (each halts for the setup and runs on).
    const std::uint32_t team = device_->CreateTeam({a_, b_});
    EXPECT_TRUE(running(a_));
    EXPECT_TRUE(running(b_));
    // Inside one SoC the other member stops only through break groups, which the board has
    // not: the named member stops, the other runs on.
    device_->Suspend({a_});
    EXPECT_FALSE(running(a_));
    EXPECT_TRUE(running(b_));
    // Deleting the team leaves the halted member halted and the running one running.
    const std::uint32_t a_pc = pc(a_);
    device_->DeleteTeam(team);
    EXPECT_TRUE(device_->ListTeams().empty());
    EXPECT_FALSE(running(a_));
    EXPECT_EQ(pc(a_), a_pc);
    EXPECT_TRUE(running(b_));
    // Independent again: each stops and runs alone.
    device_->Suspend({b_});
    EXPECT_FALSE(running(b_));
    device_->Resume({a_}, 0);
    EXPECT_TRUE(running(a_));
    EXPECT_FALSE(running(b_));
}

// A team start prepares every stopped member and then releases them: over the socket TAP,
// which makes no multi-TAP scans, with one CONTROL scan per member.
TEST_F(XqSimOneSocTeamTest, TeamStartRunsItsMembersTogether) {
    device_->Suspend({a_});
    device_->Suspend({b_});
    ASSERT_FALSE(running(a_));
    ASSERT_FALSE(running(b_));
    const std::uint32_t team = device_->CreateTeam({a_, b_});
    ASSERT_FALSE(running(a_));
    ASSERT_FALSE(running(b_));
    device_->Resume({b_}, 0);
    EXPECT_TRUE(running(a_));
    EXPECT_TRUE(running(b_));
    device_->DeleteTeam(team);
}

} // namespace
