#include "cores/framework/memory/map.h"

#include "cores/framework/memory/range_operations.h"
#include "cores/framework/tests/support/memory_core.h"
#include "cores/framework/tests/support/memory_values.h"
#include "foundation/tests/support/thrown_message.h"
#include "probe_server/server_exception.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using test_support::counting_bytes;
using test_support::memory_core;
using test_support::raw_range;

constexpr std::uint32_t k32 = TargetAddress::kind_32;
constexpr std::uint32_t k64 = TargetAddress::kind_64;

zel::address_range whole32() {
    return raw_range(0, 0, k32, 1);
}

// "range name" for each descriptor of a type, in order.
std::vector<std::string> layout(const memory::map& m, std::uint8_t type) {
    std::vector<std::string> out;
    for (const auto& d : m.descriptors(type)) {
        out.push_back(d.range.text() + " " + d.name);
    }
    return out;
}

class recording_logger : public zel::logger {
public:
    std::vector<std::string> lines;

protected:
    void do_log(int, const std::string&, const std::string& text) override {
        lines.push_back(text);
    }
};

struct layering_case {
    const char* name;
    std::vector<std::pair<zel::address_range, const char*>> added;
    std::vector<std::string> expected;
};

TEST(MapTest, LaterDescriptorsTakeOverWhatTheyCover) {
    const std::vector<layering_case> cases = {
        {"segments over the whole space",
         {{whole32(), "useg"},
          {raw_range(0x80000000, 0xa0000000), "kseg0"},
          {raw_range(0xa0000000, 0xc0000000), "kseg1"}},
         {"[0x00000000, 0x80000000) useg", "[0x80000000, 0xa0000000) kseg0",
          "[0xa0000000, 0xc0000000) kseg1", "[0xc0000000, 0xffffffff] useg"}},
        {"same range replaces",
         {{raw_range(0x1000, 0x2000), "a"}, {raw_range(0x1000, 0x2000), "b"}},
         {"[0x00001000, 0x00002000) b"}},
        {"covering three removes them",
         {{raw_range(0x1000, 0x2000), "a"},
          {raw_range(0x2000, 0x3000), "b"},
          {raw_range(0x3000, 0x4000), "c"},
          {raw_range(0x800, 0x4800), "d"}},
         {"[0x00000800, 0x00004800) d"}},
        {"over the lower end",
         {{raw_range(0x1000, 0x3000), "a"}, {raw_range(0x800, 0x2000), "b"}},
         {"[0x00000800, 0x00002000) b", "[0x00002000, 0x00003000) a"}},
        {"over the upper end",
         {{raw_range(0x1000, 0x3000), "a"}, {raw_range(0x2000, 0x4000), "b"}},
         {"[0x00001000, 0x00002000) a", "[0x00002000, 0x00004000) b"}},
        {"adjacent above",
         {{raw_range(0x1000, 0x2000), "a"}, {raw_range(0x2000, 0x3000), "b"}},
         {"[0x00001000, 0x00002000) a", "[0x00002000, 0x00003000) b"}},
        {"adjacent below",
         {{raw_range(0x2000, 0x3000), "a"}, {raw_range(0x1000, 0x2000), "b"}},
         {"[0x00001000, 0x00002000) b", "[0x00002000, 0x00003000) a"}},
        {"in a gap",
         {{raw_range(0x1000, 0x2000), "a"},
          {raw_range(0x5000, 0x6000), "c"},
          {raw_range(0x3000, 0x4000), "b"}},
         {"[0x00001000, 0x00002000) a", "[0x00003000, 0x00004000) b",
          "[0x00005000, 0x00006000) c"}},
        {"open-ended over several",
         {{raw_range(0x1000, 0x2000), "a"},
          {raw_range(0x3000, 0x4000), "b"},
          {raw_range(0x1800, 0), "top"}},
         {"[0x00001000, 0x00001800) a", "[0x00001800, 0xffffffff] top"}},
        {"the top of an open-ended one",
         {{whole32(), "useg"}, {raw_range(0xfffff000, 0), "top"}},
         {"[0x00000000, 0xfffff000) useg", "[0xfffff000, 0xffffffff] top"}},
        {"the bottom of the whole space",
         {{whole32(), "useg"}, {raw_range(0, 0x1000), "low"}},
         {"[0x00000000, 0x00001000) low", "[0x00001000, 0xffffffff] useg"}},
        {"whole space over everything",
         {{raw_range(0x1000, 0x2000), "a"}, {raw_range(0xfffff000, 0), "top"}, {whole32(), "all"}},
         {"[0x00000000, 0xffffffff] all"}},
        {"64-bit top",
         {{raw_range(0, 0, k64, 1), "all"}, {raw_range(0xffffffff00000000, 0, k64), "high"}},
         {"[0x0000000000000000, 0xffffffff00000000) all",
          "[0xffffffff00000000, 0xffffffffffffffff] high"}},
        {"empty range maps nothing",
         {{raw_range(0x1000, 0x2000), "a"}, {raw_range(0x1800, 0x1800), "e"}},
         {"[0x00001000, 0x00002000) a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memory::map m;
        for (const auto& a : c.added) {
            m.add_descriptor(0, memory::descriptor(a.first, nullptr, a.second, true));
        }
        EXPECT_EQ(layout(m, 0), c.expected);
    }
}

// Random layering over a small window, compared with a plain model that records the owner of
// every 16-byte unit (the last unit stands for everything above the window).
TEST(MapTest, RandomLayeringMatchesAnOwnerPerUnitModel) {
    constexpr int units = 64;
    std::mt19937 random(1234);
    for (int round = 0; round < 200; ++round) {
        memory::map m;
        std::vector<std::string> owner(units + 1);
        for (int n = 0; n < 12; ++n) {
            int first = static_cast<int>(random() % units);
            int last = first + static_cast<int>(random() % (units - first)); // inclusive
            const bool open = random() % 6 == 0;
            const std::string name = "d" + std::to_string(n);
            // Open-ended from 0 is the whole space.
            const zel::address_range r = raw_range(first * 0x10u, open ? 0 : (last + 1) * 0x10u,
                                                   k32, open && first == 0 ? 1 : 0);
            if (open) {
                last = units;
            }
            m.add_descriptor(0, memory::descriptor(r, nullptr, name, true));
            for (int u = first; u <= last; ++u) {
                owner[u] = name;
            }

            const auto& list = m.descriptors(0);
            for (std::size_t k = 0; k < list.size(); ++k) {
                ASSERT_FALSE(zel::is_empty(list[k].range));
                if (k + 1 < list.size()) {
                    ASSERT_FALSE(zel::is_open_ended(list[k].range));
                    ASSERT_LE(list[k].range.end, list[k + 1].range.start)
                        << "round " << round << " step " << n;
                }
            }
            for (int u = 0; u <= units; ++u) {
                std::string found;
                for (const auto& d : list) {
                    if (zel::contains(d.range, std::uint64_t(u) * 0x10u)) {
                        found = d.name;
                    }
                }
                ASSERT_EQ(found, owner[u]) << "round " << round << " step " << n << " unit " << u;
            }
        }
    }
}

TEST(MapTest, AMisalignedDescriptorIsRefusedAndChangesNothing) {
    memory::map m;
    m.add_descriptor(0, memory::descriptor(raw_range(0x1000, 0x2000), nullptr, "a", true));
    EXPECT_EQ(test_support::message_of<std::logic_error>([&] {
                  m.add_descriptor(
                      0, memory::descriptor(raw_range(0x1002, 0x1010), nullptr, "b", true));
              }),
              "Memory descriptor is not aligned to it's own alignment_size!");
    EXPECT_EQ(layout(m, 0), std::vector<std::string>{"[0x00001000, 0x00002000) a"});
    // The larger of the two alignments decides.
    m.set_alignment(1, 4, 8);
    EXPECT_THROW(
        m.add_descriptor(1, memory::descriptor(raw_range(0x1004, 0x1010), nullptr, "c", true)),
        std::logic_error);
    EXPECT_NO_THROW(
        m.add_descriptor(1, memory::descriptor(raw_range(0x1008, 0x1010), nullptr, "c", true)));
}

TEST(MapTest, DescriptorsWriteThroughTheReadAccessorWhenGivenNone) {
    auto core = std::make_shared<memory_core>();
    const memory::descriptor d(raw_range(0, 0x10), core, nullptr, "ram", false);
    EXPECT_EQ(d.write_accessor, core);
    EXPECT_FALSE(d.shown);
    const memory::descriptor copy = d;
    EXPECT_EQ(copy.read_accessor.use_count(), 5);
}

// A 32-bit map with useg over everything and kseg0/kseg1 laid over it.
struct segment_map {
    std::shared_ptr<std::vector<memory_core::call>> log =
        std::make_shared<std::vector<memory_core::call>>();
    std::shared_ptr<memory_core> low = std::make_shared<memory_core>(log);
    std::shared_ptr<memory_core> high = std::make_shared<memory_core>(log);
    memory::map m;

    explicit segment_map(bool shared) {
        m.add_descriptor(0, memory::descriptor(whole32(), low, "useg", true));
        m.add_descriptor(0, memory::descriptor(raw_range(0x80000000, 0xa0000000),
                                               shared ? low : high, "kseg0", true));
        m.add_descriptor(
            0, memory::descriptor(raw_range(0xa0000000, 0xc0000000), high, "kseg1", true));
    }
};

TEST(MapTest, PiecesForOneAccessorGoInOneListCall) {
    segment_map s(true);
    s.low->place(0x7ffffff8, counting_bytes(16, 0x10));
    std::vector<std::uint8_t> buffer(16);
    memory::request r(5, raw_range(0x7ffffff8, 0x80000008), buffer.data(), 0);
    s.m.read(r);

    EXPECT_EQ(buffer, counting_bytes(16, 0x10));
    ASSERT_EQ(s.log->size(), 1u);
    const auto& call = s.log->front();
    EXPECT_EQ(call.kind, "read_list");
    ASSERT_EQ(call.requests.size(), 2u);
    EXPECT_EQ(call.requests[0].range, raw_range(0x7ffffff8, 0x80000000));
    EXPECT_EQ(call.requests[1].range, raw_range(0x80000000, 0x80000008));
    EXPECT_EQ(call.requests[0].buffer, buffer.data());
    EXPECT_EQ(call.requests[1].buffer, buffer.data() + 8);
    EXPECT_EQ(call.requests[0].descriptor->name, "useg");
    EXPECT_EQ(call.requests[1].descriptor->name, "kseg0");
    EXPECT_EQ(call.requests[1].thread, 5u);
}

TEST(MapTest, PiecesForDifferentAccessorsGoSeparately) {
    segment_map s(false);
    s.low->place(0x7ffffffc, {1, 2, 3, 4});
    s.high->place(0x80000000, {5, 6, 7, 8});
    std::vector<std::uint8_t> buffer(8);
    memory::request r(0, raw_range(0x7ffffffc, 0x80000004), buffer.data(), 0);
    s.m.read(r);
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_EQ(s.log->size(), 2u);
    EXPECT_EQ((*s.log)[0].kind, "read");
    EXPECT_EQ((*s.log)[0].core, s.low.get());
    EXPECT_EQ((*s.log)[1].kind, "read");
    EXPECT_EQ((*s.log)[1].core, s.high.get());
}

TEST(MapTest, GroupsKeepTheOrderOfTheirFirstPiece) {
    auto log = std::make_shared<std::vector<memory_core::call>>();
    auto a = std::make_shared<memory_core>(log);
    auto b = std::make_shared<memory_core>(log);
    memory::map m;
    m.add_descriptor(0, memory::descriptor(raw_range(0x1000, 0x1010), a, "a1", true));
    m.add_descriptor(0, memory::descriptor(raw_range(0x1010, 0x1020), b, "b", true));
    m.add_descriptor(0, memory::descriptor(raw_range(0x1020, 0x1030), a, "a2", true));
    const auto data = counting_bytes(0x30);
    m.write(memory::request(0, raw_range(0x1000, 0x1030), data.data(), 0));

    ASSERT_EQ(log->size(), 2u);
    EXPECT_EQ((*log)[0].core, a.get());
    EXPECT_EQ((*log)[0].kind, "write_list");
    ASSERT_EQ((*log)[0].requests.size(), 2u);
    EXPECT_EQ((*log)[0].requests[0].range, raw_range(0x1000, 0x1010));
    EXPECT_EQ((*log)[0].requests[1].range, raw_range(0x1020, 0x1030));
    EXPECT_EQ((*log)[1].core, b.get());
    EXPECT_EQ((*log)[1].kind, "write");
    EXPECT_EQ(a->bytes(0x1020, 0x10), counting_bytes(0x10, 0x20));
    EXPECT_EQ(b->bytes(0x1010, 0x10), counting_bytes(0x10, 0x10));
}

TEST(MapTest, ARangeAcrossAGapReadsNothing) {
    auto core = std::make_shared<memory_core>();
    memory::map m;
    m.add_descriptor(0, memory::descriptor(raw_range(0x1000, 0x2000), core, "a", true));
    m.add_descriptor(0, memory::descriptor(raw_range(0x3000, 0x4000), core, "b", true));
    std::vector<std::uint8_t> buffer(0x2100, 0x55);
    const struct {
        const char* name;
        zel::address_range range;
    } cases[] = {
        {"across the gap", raw_range(0x1f00, 0x3010)},
        {"below every descriptor", raw_range(0x800, 0x1010)},
        {"above the last", raw_range(0x3ff0, 0x4010)},
        {"inside the gap", raw_range(0x2000, 0x2010)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memory::request r(0, c.range, buffer.data(), 0);
        try {
            m.read(r);
            ADD_FAILURE() << "no error";
        } catch (const exceptions::memory_not_mapped& e) {
            EXPECT_STREQ(e.what(), "Specified memory is not mapped");
            EXPECT_EQ(e.category(), 2);
            EXPECT_EQ(e.code(), 3);
        }
    }
    EXPECT_TRUE(core->calls().empty());
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(0x2100, 0x55));
}

TEST(MapTest, AListIsCheckedWholeBeforeAnyAccess) {
    auto core = std::make_shared<memory_core>();
    memory::map m;
    m.add_descriptor(0, memory::descriptor(raw_range(0x1000, 0x2000), core, "a", true));
    std::vector<std::uint8_t> buffer(16);
    std::vector<memory::request> list = {
        memory::request(0, raw_range(0x1000, 0x1010), buffer.data(), 0),
        memory::request(0, raw_range(0x5000, 0x5004), buffer.data(), 0)};
    EXPECT_THROW(m.read_list(list), exceptions::memory_not_mapped);
    EXPECT_THROW(m.write_list(list), exceptions::memory_not_mapped);
    EXPECT_TRUE(core->calls().empty());
}

TEST(MapTest, ATypeWithoutDescriptorsIsNotMapped) {
    memory::map m;
    std::vector<std::uint8_t> buffer(4);
    memory::request r(0, raw_range(0, 4), buffer.data(), 7);
    EXPECT_EQ(test_support::message_of<exceptions::memory_not_mapped>([&] { m.read(r); }),
              "Specified memory is not mapped");
}

TEST(MapTest, MisalignedRequestsAreRefusedWithTheirRange) {
    auto core = std::make_shared<memory_core>();
    memory::map m;
    m.add_descriptor(0, memory::descriptor(whole32(), core, "all", true));
    std::vector<std::uint8_t> buffer(4);
    memory::request r(0, raw_range(0x1002, 0x1006), buffer.data(), 0);
    try {
        m.read(r);
        ADD_FAILURE() << "no error";
    } catch (const exceptions::memory_misaligned_access& e) {
        EXPECT_STREQ(e.what(), "[0x00001002, 0x00001006) is badly aligned for alignment_size of 4");
        EXPECT_EQ(e.category(), 2);
        EXPECT_EQ(e.code(), 3);
    }
    EXPECT_TRUE(core->calls().empty());
}

TEST(MapTest, EachDirectionIsHeldToItsOwnAlignment) {
    auto core = std::make_shared<memory_core>();
    memory::map m;
    // Byte reads, word writes.
    m.set_alignment(0, 1, 4);
    m.add_descriptor(0, memory::descriptor(whole32(), core, "all", true));
    std::vector<std::uint8_t> buffer = {0xaa, 0xbb};
    memory::request r(0, raw_range(0x1001, 0x1003), buffer.data(), 0);
    EXPECT_NO_THROW(m.read(r));
    EXPECT_EQ(test_support::message_of<exceptions::memory_misaligned_access>([&] {
                  m.write(memory::request(0, raw_range(0x1001, 0x1003), buffer.data(), 0));
              }),
              "[0x00001001, 0x00001003) is badly aligned for alignment_size of 4");
    EXPECT_EQ(core->calls().size(), 1u);

    // Word reads, byte writes.
    m.set_alignment(0, 4, 1);
    EXPECT_NO_THROW(m.write(memory::request(0, raw_range(0x1001, 0x1003), buffer.data(), 0)));
    EXPECT_EQ(core->bytes(0x1001, 2), buffer);
    EXPECT_THROW(m.read(r), exceptions::memory_misaligned_access);
}

TEST(MapTest, AnAliasedTypeIsServedAndLoggedAsItsTarget) {
    auto core = std::make_shared<memory_core>();
    memory::map m;
    recording_logger logger;
    m.set_logger(&logger);
    m.add_descriptor(0, memory::descriptor(raw_range(0x1000, 0x2000), core, "ram", true));
    core->place(0x1000, {1, 2, 3, 4});
    m.alias(0, 1);
    std::vector<std::uint8_t> buffer(4);
    memory::request r(2, raw_range(0x1000, 0x1004), buffer.data(), 1);
    m.read(r);
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    ASSERT_EQ(core->calls().size(), 1u);
    EXPECT_EQ(core->calls()[0].requests[0].type, 0u);
    ASSERT_EQ(logger.lines.size(), 1u);
    EXPECT_EQ(logger.lines[0], "Read : 0:[0x00001000, 0x00001004) thr:2 'ram'  01 02 03 04");
    // The caller's request keeps its own type.
    EXPECT_EQ(r.type, 1u);
}

TEST(MapTest, TheTrafficLogShowsAtMostSixteenBytesPerPiece) {
    auto log = std::make_shared<std::vector<memory_core::call>>();
    auto core = std::make_shared<memory_core>(log);
    auto other = std::make_shared<memory_core>(log);
    memory::map m;
    recording_logger logger;
    m.set_logger(&logger);
    m.add_descriptor(5, memory::descriptor(raw_range(0x1000, 0x1020), core, "a", true));
    m.add_descriptor(5, memory::descriptor(raw_range(0x1020, 0x1030), other, "b", true));
    m.add_descriptor(5, memory::descriptor(raw_range(0x1030, 0x1040), core, "c", true));
    core->place(0x1000, counting_bytes(0x20, 0xf0));

    std::vector<std::uint8_t> buffer(0x20);
    memory::request r(0, raw_range(0x1000, 0x1020), buffer.data(), 5);
    m.read(r);
    ASSERT_EQ(logger.lines.size(), 1u);
    EXPECT_EQ(logger.lines[0], "Read : 5:[0x00001000, 0x00001020) thr:0 'a'  f0 f1 f2 f3 f4 f5 "
                               "f6 f7 f8 f9 fa fb fc fd fe ff");

    logger.lines.clear();
    const auto data = counting_bytes(0x40, 0x00);
    m.write(memory::request(7, raw_range(0x1000, 0x1040), data.data(), 5));
    const std::vector<std::string> expected = {
        "Write: 5:[0x00001000, 0x00001020) thr:7 'a'  00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d "
        "0e 0f",
        "...    5:[0x00001030, 0x00001040) thr:7 'c'  30 31 32 33 34 35 36 37 38 39 3a 3b 3c 3d "
        "3e 3f",
        "Write: 5:[0x00001020, 0x00001030) thr:7 'b'  20 21 22 23 24 25 26 27 28 29 2a 2b 2c 2d "
        "2e 2f"};
    EXPECT_EQ(logger.lines, expected);

    // Writes are logged before the accessor runs, so a failing write still shows.
    logger.lines.clear();
    core->fail_at(0x1000);
    EXPECT_THROW(m.write(memory::request(7, raw_range(0x1000, 0x1004), data.data(), 5)),
                 std::runtime_error);
    EXPECT_EQ(logger.lines.size(), 1u);

    m.set_logger(nullptr);
    logger.lines.clear();
    core->fail_at(0);
    m.read(r);
    EXPECT_TRUE(logger.lines.empty());
}

TEST(MapTest, ADirectionWithoutAccessorIsSkipped) {
    auto core = std::make_shared<memory_core>();
    memory::map m;
    m.add_descriptor(0, memory::descriptor(raw_range(0x1000, 0x1004), core, "a", true));
    m.add_descriptor(0, memory::descriptor(raw_range(0x1004, 0x1008), nullptr, "hole", true));
    m.add_descriptor(0, memory::descriptor(raw_range(0x1008, 0x100c), core, "b", true));
    core->place(0x1000, counting_bytes(12, 1));
    std::vector<std::uint8_t> buffer(12, 0x77);
    memory::request r(0, raw_range(0x1000, 0x100c), buffer.data(), 0);
    m.read(r);
    EXPECT_EQ(buffer,
              (std::vector<std::uint8_t>{1, 2, 3, 4, 0x77, 0x77, 0x77, 0x77, 9, 10, 11, 12}));
    const std::vector<std::uint8_t> data(12, 0x42);
    m.write(memory::request(0, raw_range(0x1000, 0x100c), data.data(), 0));
    EXPECT_EQ(core->bytes(0x1000, 12), (std::vector<std::uint8_t>{0x42, 0x42, 0x42, 0x42, 5, 6, 7,
                                                                  8, 0x42, 0x42, 0x42, 0x42}));
}

TEST(MapTest, AFailingAccessorStopsTheGroupsAfterIt) {
    auto log = std::make_shared<std::vector<memory_core::call>>();
    auto a = std::make_shared<memory_core>(log);
    auto b = std::make_shared<memory_core>(log);
    auto c = std::make_shared<memory_core>(log);
    memory::map m;
    m.add_descriptor(0, memory::descriptor(raw_range(0x1000, 0x1010), a, "a", true));
    m.add_descriptor(0, memory::descriptor(raw_range(0x1010, 0x1020), b, "b", true));
    m.add_descriptor(0, memory::descriptor(raw_range(0x1020, 0x1030), c, "c", true));
    b->fail_at(0x1010);
    const auto data = counting_bytes(0x30);
    EXPECT_THROW(m.write(memory::request(0, raw_range(0x1000, 0x1030), data.data(), 0)),
                 std::runtime_error);
    EXPECT_EQ(a->bytes(0x1000, 0x10), counting_bytes(0x10));
    EXPECT_EQ(log->size(), 2u);
    EXPECT_TRUE(c->calls().empty());
}

TEST(MapTest, RequestsReachTheTopOfBothAddressSpaces) {
    auto core = std::make_shared<memory_core>();
    memory::map m;
    m.add_descriptor(0, memory::descriptor(whole32(), core, "low", true));
    m.add_descriptor(0, memory::descriptor(raw_range(0xfffffff0, 0), core, "top", true));
    m.add_descriptor(1, memory::descriptor(raw_range(0, 0, k64, 1), core, "all64", true));
    m.add_descriptor(
        1, memory::descriptor(raw_range(0xfffffffffffffff8, 0, k64), core, "top64", true));

    const auto data = counting_bytes(0x20, 0x80);
    m.write(memory::request(0, raw_range(0xffffffe0, 0), data.data(), 0));
    EXPECT_EQ(core->bytes(0xffffffe0, 0x20), data);
    ASSERT_EQ(core->calls().size(), 1u);
    EXPECT_EQ(core->calls()[0].kind, "write_list");
    EXPECT_EQ(core->calls()[0].requests[1].range.text(), "[0xfffffff0, 0xffffffff]");

    std::vector<std::uint8_t> buffer(0x10);
    memory::request r(0, raw_range(0xfffffffffffffff0, 0, k64), buffer.data(), 1);
    core->place(0xfffffffffffffff0, counting_bytes(0x10, 0x40));
    m.read(r);
    EXPECT_EQ(buffer, counting_bytes(0x10, 0x40));
    const auto last = core->calls().back();
    ASSERT_EQ(last.requests.size(), 2u);
    EXPECT_EQ(last.requests[0].descriptor->name, "all64");
    EXPECT_EQ(last.requests[1].range.text(), "[0xfffffffffffffff8, 0xffffffffffffffff]");
    EXPECT_EQ(last.requests[1].buffer, buffer.data() + 8);
}

TEST(MapTest, IsMappedAnswersWithoutThrowing) {
    auto core = std::make_shared<memory_core>();
    memory::map m;
    m.add_descriptor(0, memory::descriptor(raw_range(0x1000, 0x2000), core, "a", true));
    m.add_descriptor(0, memory::descriptor(raw_range(0x2000, 0x3000), core, "b", true));
    m.add_descriptor(0, memory::descriptor(raw_range(0x4000, 0), core, "top", true));
    m.alias(0, 9);
    const struct {
        const char* name;
        std::uint8_t type;
        zel::address_range range;
        bool mapped;
    } cases[] = {
        {"inside one", 0, raw_range(0x1000, 0x1100), true},
        {"across two", 0, raw_range(0x1f00, 0x2100), true},
        {"to the top", 0, raw_range(0x4000, 0), true},
        {"empty", 0, raw_range(0x1000, 0x1000), true},
        {"no descriptors", 3, raw_range(0x1000, 0x1100), false},
        {"misaligned", 0, raw_range(0x1002, 0x1100), false},
        {"across the gap", 0, raw_range(0x2f00, 0x4100), false},
        {"below all", 0, raw_range(0x800, 0x1100), false},
        {"through an alias", 9, raw_range(0x1000, 0x1100), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m.is_mapped(c.type, c.range), c.mapped);
    }
    EXPECT_TRUE(core->calls().empty());
}

TEST(MapTest, AlignmentsAreTheTypesOwnAndMustBePositive) {
    memory::map m;
    EXPECT_EQ(m.read_alignment(0), 4u);
    EXPECT_EQ(m.write_alignment(0), 4u);
    m.set_alignment(2, 8);
    m.set_alignment(3, 1, 2);
    m.alias(2, 3);
    EXPECT_EQ(m.read_alignment(2), 8u);
    EXPECT_EQ(m.write_alignment(2), 8u);
    EXPECT_EQ(m.read_alignment(3), 1u);
    EXPECT_EQ(m.write_alignment(3), 2u);
    EXPECT_THROW(m.set_alignment(4, 0), std::invalid_argument);
    EXPECT_THROW(m.set_alignment(4, 4, 0), std::invalid_argument);
    EXPECT_EQ(m.write_alignment(4), 4u);
}

TEST(MapTest, ClearDropsDescriptorsAndAliasesButKeepsAlignments) {
    auto core = std::make_shared<memory_core>();
    memory::map m;
    m.set_alignment(0, 8);
    m.add_descriptor(0, memory::descriptor(raw_range(0x1000, 0x2000), core, "a", true));
    m.alias(0, 1);
    m.clear();
    EXPECT_TRUE(m.descriptors(0).empty());
    EXPECT_EQ(core.use_count(), 1);
    EXPECT_EQ(m.read_alignment(0), 8u);
    m.add_descriptor(1, memory::descriptor(raw_range(0x1000, 0x2000), core, "b", true));
    std::vector<std::uint8_t> buffer(4);
    memory::request r(0, raw_range(0x1000, 0x1004), buffer.data(), 1);
    m.read(r);
    EXPECT_EQ(core->calls().back().requests[0].type, 1u);
}

TEST(MapTest, LookupsFindTheDescriptorForAnAddress) {
    memory::map m;
    m.add_descriptor(0, memory::descriptor(raw_range(0x1000, 0x2000), nullptr, "a", true));
    m.add_descriptor(0, memory::descriptor(raw_range(0x3000, 0x4000), nullptr, "b", true));
    EXPECT_EQ(m.holding(1, 0x1000), memory::map::none);
    const struct {
        std::uint64_t address;
        std::size_t first_at_or_above;
        std::size_t holding;
    } cases[] = {
        {0x800, 0, 0}, {0x1000, 0, 0}, {0x1800, 1, 0}, {0x3000, 1, 1}, {0x3800, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(m.first_at_or_above(0, c.address), c.first_at_or_above);
        EXPECT_EQ(m.holding(0, c.address), c.holding);
    }
}

TEST(MapTest, TheDumpListsShownDescriptorsAndCountsHiddenOnes) {
    memory::map m;
    m.add_descriptor(0, memory::descriptor(raw_range(0x1000, 0x2000), nullptr, "h1", false));
    m.add_descriptor(0, memory::descriptor(raw_range(0x2000, 0x3000), nullptr, "h2", false));
    m.add_descriptor(0,
                     memory::descriptor(raw_range(0x80000000, 0xa0000000), nullptr, "kseg0", true));
    m.add_descriptor(0,
                     memory::descriptor(raw_range(0xa0000000, 0xb0000000), nullptr, "h3", false));
    m.add_descriptor(0, memory::descriptor(raw_range(0xc0000000, 0), nullptr, "kseg2", true));
    m.add_descriptor(0, memory::descriptor(raw_range(0x10000, 0x20000), nullptr, "h4", false));
    m.set_alignment(0x1f, 4, 8);
    m.add_descriptor(0x1f, memory::descriptor(raw_range(0x100, 0x200), nullptr, "dseg", true));
    m.add_descriptor(0x1f, memory::descriptor(raw_range(0x200, 0x300), nullptr, "after", false));
    m.set_alignment(0xab, 8);
    m.add_descriptor(0xab, memory::descriptor(raw_range(0, 0, k64, 1), nullptr, "all", true));
    m.add_descriptor(0xac, memory::descriptor(raw_range(0, 0x100), nullptr, "hidden only", false));

    const std::string expected =
        "Mem 0x00:[0x0000000000000000, 0x0000000080000000) 3 ranges not shown for terseness\n"
        "Mem 0x00:[0x80000000, 0xa0000000) kseg0\n"
        "Mem 0x00:[0xa0000000, 0xc0000000) 1 range not shown for terseness\n"
        "Mem 0x00:[0xc0000000, 0xffffffff] kseg2\n"
        "Mem 0x1f:[0x00000100, 0x00000200) <addressable:1,ralign:4walign:8> dseg\n"
        "Mem 0xab:[0x0000000000000000, 0xffffffffffffffff] <addressable:1,align:8> all\n";
    EXPECT_EQ(m.describe_map(), expected);
}

TEST(MapTest, TheDumpSaysRangeForOneHiddenDescriptor) {
    memory::map m;
    m.add_descriptor(2, memory::descriptor(raw_range(0x1000, 0x2000), nullptr, "h", false));
    m.add_descriptor(2, memory::descriptor(raw_range(0x2000, 0x3000), nullptr, "s", true));
    EXPECT_EQ(m.describe_map(),
              "Mem 0x02:[0x0000000000000000, 0x0000000000002000) 1 range not shown for terseness\n"
              "Mem 0x02:[0x00002000, 0x00003000) s\n");
}

TEST(MapTest, FormatUnsignedByte) {
    const struct {
        std::uint8_t value;
        unsigned base;
        unsigned width;
        char fill;
        const char* text;
    } cases[] = {
        {0x0a, 16, 2, '0', "0a"},     {0xff, 16, 2, '0', "ff"},   {0, 16, 0, '0', "0"},
        {0xab, 16, 0, '0', "ab"},     {5, 2, 8, '0', "00000101"}, {255, 10, 5, ' ', "  255"},
        {35, 36, 1, '0', "z"},        {7, 1, 3, '*', "***"},      {7, 37, 2, '-', "--"},
        {200, 16, 100, '.', nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.value));
        const std::string text = format_unsigned_byte(c.value, c.base, c.width, c.fill);
        if (c.text != nullptr) {
            EXPECT_EQ(text, c.text);
        } else {
            EXPECT_EQ(text, std::string(62, '.') + "c8");
        }
    }
}

} // namespace
