#include "simulators/processor/mcm_accessor.h"

#include "cores/framework/memory/map.h"
#include "probe_server/server_exception.h"
#include "simulators/processor/mcm_mapped_accessor.h"
#include "simulators/processor/tests/test_target.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using processor_test::test_target;

constexpr std::uint32_t family_korva = 3;

const simulator::mcm_registers port_registers = {0x04810000u, 0x04810004u, 0x04810008u,
                                                 0x0481000cu};

// The core's MCM port: a control word selects a unit's word address and the direction, then
// each data access moves one word and the next; the status register reads busy (0) for the
// first busy_polls reads of each wait and idle (1) after that. Every port access is logged, and
// whether the link was locked meanwhile.
class port_model {
public:
    explicit port_model(test_target& target) : target_(target) {
        target.device = [this](memory::request& r, bool write) { return serve(r, write); };
    }

    unsigned busy_polls = 0;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> units;
    std::vector<std::string> log;
    bool always_locked = true;

private:
    bool link_locked() {
        bool locked = false;
        std::thread other([&] {
            locked = !target_.link.try_lock();
            if (!locked) {
                target_.link.unlock();
            }
        });
        other.join();
        return locked;
    }

    bool serve(memory::request& r, bool write) {
        const std::uint64_t a = r.range.start;
        if (a < port_registers.control || a > port_registers.status) {
            return false;
        }
        always_locked = always_locked && link_locked();
        std::uint32_t value = 0;
        if (write) {
            std::memcpy(&value, r.buffer, sizeof value);
        }
        if (a == port_registers.control) {
            unit_ = value >> 20;
            address_ = value & 0xffffcu;
            log.push_back("control " + std::to_string(address_) + " unit " + std::to_string(unit_) +
                          " op " + std::to_string(value & 3));
            polls_ = 0;
        } else if (a == port_registers.status) {
            const bool idle = polls_ >= busy_polls;
            value = idle ? 1 : 0;
            polls_ = idle ? 0 : polls_ + 1;
            log.push_back("status");
        } else {
            log.push_back(a == port_registers.data ? "data" : "final");
            if (write) {
                units[{unit_, address_}] = value;
            } else {
                value = units[{unit_, address_}];
            }
            address_ += 4;
        }
        if (!write) {
            std::memcpy(r.buffer, &value, sizeof value);
        }
        return true;
    }

    test_target& target_;
    std::uint32_t unit_ = 0;
    std::uint32_t address_ = 0;
    unsigned polls_ = 0;
};

std::vector<std::string> repeated(std::initializer_list<std::string> part, unsigned times) {
    std::vector<std::string> all;
    for (unsigned i = 0; i < times; ++i) {
        all.insert(all.end(), part);
    }
    return all;
}

std::vector<std::string> joined(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

TEST(McmAccessorTest, ReadsAndWritesRunThePortSequence) {
    struct sequence_case {
        const char* name;
        bool write;
        bool wait;
        std::uint32_t address;
        std::uint32_t length;
        std::vector<std::string> log;
    };
    const std::string control_read = "control " + std::to_string(0x120u) + " unit 5 op 3";
    const std::string control_write = "control " + std::to_string(0x120u) + " unit 5 op 2";
    const sequence_case cases[] = {
        {"16-byte read, waiting", false, true, 0x120, 16,
         joined({{control_read}, repeated({"status", "data"}, 3), {"status", "final"}})},
        {"16-byte read", false, false, 0x120, 16,
         joined({{control_read}, repeated({"data"}, 3), {"final"}})},
        {"6-byte read", false, true, 0x120, 6, {control_read, "status", "final"}},
        {"one word read", false, false, 0x121, 4, {control_read, "final"}},
        {"16-byte write, waiting", true, true, 0x120, 16,
         joined({{control_write}, repeated({"data", "status"}, 4)})},
        {"16-byte write", true, false, 0x120, 16, joined({{control_write}, repeated({"data"}, 4)})},
        {"6-byte write", true, true, 0x120, 6, {control_write, "data", "status"}},
    };
    for (const sequence_case& c : cases) {
        SCOPED_TRACE(c.name);
        test_target target(family_korva);
        port_model port(target);
        const std::uint32_t first = c.address & 0xffffcu;
        for (std::uint32_t i = 0; i < 4; ++i) {
            port.units[{5, first + 4 * i}] = 0xa0000000u + i;
        }
        simulator::mcm_accessor accessor(target, port_registers, c.wait);
        std::vector<std::uint8_t> buffer(c.length, 0xee);
        const zel::address_range range = zel::make_range32(c.address, c.length);
        const std::uint32_t words = c.length / 4;
        if (c.write) {
            for (std::uint32_t i = 0; i < words; ++i) {
                const std::uint32_t value = 0x50000000u + i;
                std::memcpy(buffer.data() + 4 * i, &value, 4);
            }
            accessor.write(memory::request(0, range, buffer.data(), 5));
            for (std::uint32_t i = 0; i < 4; ++i) {
                EXPECT_EQ(port.units[std::make_pair(5u, first + 4 * i)],
                          i < words ? 0x50000000u + i : 0xa0000000u + i);
            }
        } else {
            memory::request r(0, range, buffer.data(), 5);
            accessor.read(r);
            for (std::uint32_t i = 0; i < words; ++i) {
                std::uint32_t value;
                std::memcpy(&value, buffer.data() + 4 * i, 4);
                EXPECT_EQ(value, 0xa0000000u + i) << i;
            }
            // Bytes past the last whole word stay as they were.
            for (std::uint32_t i = words * 4; i < c.length; ++i) {
                EXPECT_EQ(buffer[i], 0xee);
            }
        }
        EXPECT_EQ(port.log, c.log);
        EXPECT_TRUE(port.always_locked);
    }
}

TEST(McmAccessorTest, AMemoryTypeTheSimulatorOffersNeverTouchesThePort) {
    test_target target(family_korva);
    port_model port(target);
    target.offered_types = {5};
    target.map_window(5, 0x100, 0x110);
    simulator::mcm_accessor accessor(target, port_registers, true);
    std::vector<std::uint8_t> out = {1, 2, 3, 4, 5, 6};
    accessor.write(memory::request(0, zel::make_range32(0x102, 6), out.data(), 5));
    std::vector<std::uint8_t> in(6);
    memory::request r(0, zel::make_range32(0x102, 6), in.data(), 5);
    accessor.read(r);
    EXPECT_EQ(in, out);
    EXPECT_TRUE(port.log.empty());
}

TEST(McmAccessorTest, ABusyPortFailsTheAccessAfterElevenPolls) {
    struct busy_case {
        unsigned busy_polls;
        bool write;
        bool fails;
        std::size_t status_reads;
    };
    const busy_case cases[] = {
        {10, false, false, 22}, {10, true, false, 22}, {11, false, true, 11},
        {11, true, true, 11},   {50, false, true, 11},
    };
    for (const busy_case& c : cases) {
        SCOPED_TRACE(c.busy_polls);
        test_target target(family_korva);
        port_model port(target);
        port.busy_polls = c.busy_polls;
        simulator::mcm_accessor accessor(target, port_registers, true);
        std::vector<std::uint8_t> buffer(8, 0xee);
        const zel::address_range range = zel::make_range32(0x40, 8);
        try {
            if (c.write) {
                accessor.write(memory::request(0, range, buffer.data(), 2));
            } else {
                memory::request r(0, range, buffer.data(), 2);
                accessor.read(r);
            }
            EXPECT_FALSE(c.fails);
        } catch (const exceptions::base_exception& e) {
            EXPECT_TRUE(c.fails);
            EXPECT_EQ(e.category(), 255);
            EXPECT_EQ(e.code(), 6);
            // No word was taken from a port that never became idle.
            EXPECT_EQ(port.log.back(), "status");
            if (!c.write) {
                EXPECT_EQ(buffer, std::vector<std::uint8_t>(8, 0xee));
            }
        }
        std::size_t status = 0;
        for (const std::string& entry : port.log) {
            status += entry == "status";
        }
        // Each of the two words waits for its own idle status; a failing wait is the first.
        EXPECT_EQ(status, c.fails ? 11u : c.status_reads);
    }
    // Not waiting for the port never reads its status.
    test_target target(family_korva);
    port_model port(target);
    port.busy_polls = 100;
    simulator::mcm_accessor accessor(target, port_registers, false);
    std::uint8_t bytes[4];
    memory::request r(0, zel::make_range32(0x40, 4), bytes, 2);
    EXPECT_NO_THROW(accessor.read(r));
    EXPECT_EQ(port.log.size(), 2u);
}

TEST(McmAccessorTest, ARequestShorterThanAWordIsRefused) {
    for (std::uint32_t length : {1u, 2u, 3u}) {
        test_target target(family_korva);
        port_model port(target);
        simulator::mcm_accessor accessor(target, port_registers, true);
        std::vector<std::uint8_t> buffer(length, 0xee);
        const zel::address_range range = zel::make_range32(0x40, length);
        memory::request r(0, range, buffer.data(), 2);
        try {
            accessor.read(r);
            ADD_FAILURE() << "read " << length;
        } catch (const exceptions::base_exception& e) {
            EXPECT_EQ(e.category(), 2);
            EXPECT_EQ(e.code(), 3);
        }
        EXPECT_THROW(accessor.write(r), exceptions::base_exception);
        EXPECT_EQ(buffer, std::vector<std::uint8_t>(length, 0xee));
        EXPECT_TRUE(port.log.empty());
    }
}

TEST(McmAccessorTest, TheControlWordCarriesAddressBitsDirectionAndUnit) {
    struct control_case {
        std::uint32_t address;
        std::uint8_t unit;
        std::uint32_t control_address;
    };
    const control_case cases[] = {
        {0x0, 0, 0x0},
        {0x12345, 1, 0x12344},
        {0xfffff, 0xff, 0xffffc},
        // Address bits above 19 do not reach the port.
        {0x00300010u, 3, 0x10},
    };
    for (const control_case& c : cases) {
        test_target target(family_korva);
        port_model port(target);
        simulator::mcm_accessor accessor(target, port_registers, false);
        std::uint8_t bytes[4];
        memory::request r(0, zel::make_range32(c.address, 4), bytes, c.unit);
        accessor.read(r);
        ASSERT_FALSE(port.log.empty());
        EXPECT_EQ(port.log.front(), "control " + std::to_string(c.control_address) + " unit " +
                                        std::to_string(c.unit) + " op 3");
    }
}

TEST(McmAccessorTest, AMappedRegionMovesRequestsByItsBaseIntoItsUnit) {
    struct mapped_case {
        std::uint32_t base;
        std::uint32_t address;
        std::uint32_t port_address;
    };
    const mapped_case cases[] = {{0x1000, 0x1010, 0x10}, {0, 0x24, 0x24}, {0x10, 0x10, 0}};
    for (const mapped_case& c : cases) {
        test_target target(family_korva);
        port_model port(target);
        port.units[{6, c.port_address}] = 0x600d600du;
        simulator::mcm_mapped_accessor accessor(target, port_registers, false, 6, c.base);
        std::uint32_t value = 0;
        memory::request r(0, zel::make_range32(c.address, 4),
                          reinterpret_cast<std::uint8_t*>(&value), 9);
        accessor.read(r);
        EXPECT_EQ(value, 0x600d600du);
        EXPECT_EQ(port.log.front(), "control " + std::to_string(c.port_address) + " unit 6 op 3");
        // The caller's request is left as it was.
        EXPECT_EQ(r.range.start, c.address);
        EXPECT_EQ(r.type, 9u);
    }
}

TEST(McmAccessorTest, ARegisteredRegionServesItsSpaceThroughThePort) {
    struct region_case {
        std::uint64_t end;
        std::uint32_t write_access;
        std::uint32_t address;
        bool served;
    };
    const region_case cases[] = {
        {0x100, 4, 0xfc, true},
        {0x100, 8, 0x100, false},
        {0, 8, 0xfffffff8u, true},
    };
    for (const region_case& c : cases) {
        SCOPED_TRACE(c.address);
        test_target target(family_korva);
        port_model port(target);
        port.units[{7, c.address & 0xffffcu}] = 0x7a7a7a7au;
        memory::map map;
        simulator::mcm_region region;
        region.registers = port_registers;
        region.memory_type = 7;
        region.name = "MCM unit 7";
        region.write_access = c.write_access;
        region.end = c.end;
        simulator::register_mcm_region(map, target, region);
        EXPECT_EQ(map.read_alignment(7), 4u);
        EXPECT_EQ(map.write_alignment(7), c.write_access);
        EXPECT_NE(map.describe_map().find("MCM unit 7"), std::string::npos);

        std::uint32_t value = 0;
        memory::request r(0, zel::make_range32(c.address, 4),
                          reinterpret_cast<std::uint8_t*>(&value), 7);
        if (c.served) {
            map.read(r);
            EXPECT_EQ(value, 0x7a7a7a7au);
        } else {
            EXPECT_THROW(map.read(r), exceptions::memory_not_mapped);
            EXPECT_TRUE(port.log.empty());
        }
    }
}

} // namespace

namespace {

TEST(McmAccessorTest, TheProcessorsPortDrivesThePortRegisters) {
    test_target target(family_korva);
    port_model model(target);
    model.units[{0x11, 0x20}] = 0x11111111u;
    model.units[{0x12, 0x8}] = 0x12121212u;
    simulator::korva_mcm_port port;
    simulator::mcm_port& seam = port;

    // Requests carry their unit as memory type.
    const auto words = seam.accessor(target, port_registers, true);
    std::uint32_t value = 0;
    memory::request r(0, zel::make_range32(0x20, 4), reinterpret_cast<std::uint8_t*>(&value), 0x11);
    words->read(r);
    EXPECT_EQ(value, 0x11111111u);
    EXPECT_EQ(model.log.front(), "control 32 unit 17 op 3");

    // A mapped accessor moves them down into its unit.
    const auto mapped = seam.mapped_accessor(target, port_registers, false, 0x12, 0x80000000u);
    memory::request m(0, zel::make_range32(0x80000008u, 4), reinterpret_cast<std::uint8_t*>(&value),
                      0);
    mapped->read(m);
    EXPECT_EQ(value, 0x12121212u);

    // A region registered through it is served by the port.
    memory::map map;
    simulator::mcm_region region;
    region.registers = port_registers;
    region.memory_type = 0x12;
    region.name = "DSP Ram";
    seam.register_region(map, target, region);
    memory::request through_map(0, zel::make_range32(0x8, 4),
                                reinterpret_cast<std::uint8_t*>(&value), 0x12);
    value = 0;
    map.read(through_map);
    EXPECT_EQ(value, 0x12121212u);
    EXPECT_TRUE(model.always_locked);
}

} // namespace
