#pragma once

// What the board's DBU tests share: the simulated DBU cluster on a chain (its TAP behind a plain
// device, or behind a debug hub as an APB device), reached in process or over the socket TAP
// through the probe's DBU register layers; the mips_board program serving a chain; the probe's
// ring-bus scan sequences with bounded polls; and a clock that moves on with every reading.

#include "cores/access/access_clock.h"
#include "cores/access/dbu/dbu_regs.h"
#include "cores/access/dbu/dbu_regs_apb_impl.h"
#include "cores/access/dbu/dbu_regs_tap_impl.h"
#include "cores/access/mdh_apb_accessor.h"
#include "cores/access/target_comms.h"
#include "cores/framework/memory/range_operations.h"
#include "foundation/numbers/basic_accessor.h"
#include "jtag/tap/socket_tap.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/chain_server.h"
#include "testing/jtag_chain/debug_hub_model.h"
#include "testing/jtag_chain/model_tap.h"
#include "testing/jtag_chain/tests/support/child_process.h"
#include "testing/mips_board/dbu_apb_port.h"
#include "testing/mips_board/dbu_ring_bus.h"
#include "testing/mips_board/dbu_tap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace xq_testing::dbu_board {

// A plain TAP put nearest TDO, so that the DBU sits at chain position 1 and every scan passes
// a BYPASS bit too.
constexpr std::uint32_t other_idcode = 0x2000124Fu;

enum class front_end { in_process, socket };

// Moves on by a fixed step at every reading, so that a poll's time-out is a number of polls
// however slowly the model runs.
class polling_clock : public access_clock {
public:
    std::uint64_t now_us() override { return now_ += 10; }
    void sleep_us(std::uint64_t microseconds) override { now_ += microseconds; }

private:
    std::uint64_t now_ = 1000000;
};

// A cluster's configuration with what the tests vary.
inline dbu_cluster_config cluster_config(cpu_byte_order order, std::uint32_t size_code = 1,
                                         unsigned cores = 1, unsigned vps = 1) {
    dbu_cluster_config config;
    config.byte_order = order;
    config.dmxseg_size_code = size_code;
    config.cores = cores;
    config.vps = vps;
    return config;
}

// A DMXSEG range over a host buffer of words, as the probe's block transfers take it.
inline memory::request request_over(std::uint64_t start, std::uint64_t length, std::uint32_t width,
                                    std::vector<std::uint32_t>& words) {
    memory::request r(0, zel::make_range(start, start + length, TargetAddress::kind_64),
                      reinterpret_cast<std::uint8_t*>(words.data()), std::uint8_t{0});
    r.width = width;
    return r;
}

// The cluster under the chain's lock, which a socket server's thread takes for its scans.
struct locked_cluster {
    std::unique_lock<std::recursive_mutex> lock;
    dbu_cluster* cluster;
    dbu_cluster* operator->() const noexcept { return cluster; }
    dbu_cluster& operator*() const noexcept { return *cluster; }
};

// The chain served over the socket TAP on a loopback port while the object lives.
struct served_chain {
    explicit served_chain(std::shared_ptr<chain_model> served)
        : server(std::make_unique<chain_server>(std::move(served), chain_protocol::socket_tap)) {
        server->start();
    }
    ~served_chain() { server->stop(); }
    std::shared_ptr<socket_tap> connect(const std::vector<std::uint8_t>& ir_lengths) const {
        auto socket = std::make_shared<socket_tap>("127.0.0.1:" + std::to_string(server->port()));
        socket->set_ir_lengths(ir_lengths);
        return socket;
    }

    std::unique_ptr<chain_server> server;
};

// The plain TAP nearest TDO and the DBU TAP behind it (alone on the chain: at position 0),
// with the probe's register layer on it.
struct tap_board {
    explicit tap_board(front_end front, const dbu_cluster_config& config = {}, bool alone = false)
        : dbu(dbu_tap::make_tap(config)), position(alone ? 0 : 1) {
        std::vector<std::shared_ptr<device>> devices;
        if (!alone) {
            devices.push_back(std::make_shared<device>(device_config{5, other_idcode, 1, 1}));
        }
        devices.push_back(dbu);
        chain = std::make_shared<chain_model>(devices);
        if (front == front_end::in_process) {
            jtag = std::make_shared<model_tap>(chain);
        } else {
            served = std::make_unique<served_chain>(chain);
            jtag = served->connect(std::vector<std::uint8_t>(devices.size(), dbu_ir_length));
        }
        regs = std::make_unique<dbu_regs_tap_impl>(jtag, position);
    }
    ~tap_board() {
        regs.reset();
        jtag.reset();
    }

    locked_cluster cluster() { return {chain->lock(), dbu->cluster().get()}; }
    void pulse(chain_line line, bool active_level) {
        chain->set_line(line, active_level);
        chain->set_line(line, !active_level);
    }
    void hard_reset() { pulse(chain_line::hard_reset, false); }

    std::shared_ptr<dbu_tap> dbu;
    unsigned position;
    std::shared_ptr<chain_model> chain;
    std::unique_ptr<served_chain> served;
    std::shared_ptr<tap> jtag;
    std::unique_ptr<dbu_regs_tap_impl> regs;
};

// A debug hub alone on the chain with a memory-mapped device in slot 0 and the cluster in slot
// 1 (so that the accessor's device selection matters); with_tap puts the cluster's own TAP
// behind the hub too, driving the same cluster.
struct hub_board {
    explicit hub_board(const dbu_cluster_config& config, bool with_tap = false)
        : cluster(std::make_shared<dbu_cluster>(config)) {
        debug_hub_config hub_config;
        hub_config.devices.push_back({});
        apb_device_config dbu_device;
        dbu_device.kind = apb_device_kind::dbu;
        hub_config.devices.push_back(dbu_device);
        hub = std::make_shared<debug_hub_model>(hub_config);
        hub->attach_port(1, std::make_shared<dbu_apb_port>(cluster));
        std::vector<std::shared_ptr<device>> devices{hub};
        if (with_tap) {
            devices.push_back(std::make_shared<dbu_tap>(cluster));
        }
        chain = std::make_shared<chain_model>(devices);
        jtag = std::make_shared<model_tap>(chain);
        if (with_tap) {
            tap_regs = std::make_unique<dbu_regs_tap_impl>(jtag, 1);
        }
        accessor = std::make_shared<apb_utils::mdh_apb_accessor>(jtag, 0, 1, nullptr, clock);
        regs = std::make_unique<dbu_regs_apb_impl>(accessor, clock);
    }
    ~hub_board() {
        regs.reset();
        tap_regs.reset();
        accessor.reset();
    }

    locked_cluster cluster_locked() { return {chain->lock(), cluster.get()}; }

    polling_clock clock;
    std::shared_ptr<dbu_cluster> cluster;
    std::shared_ptr<debug_hub_model> hub;
    std::shared_ptr<chain_model> chain;
    std::shared_ptr<tap> jtag;
    std::shared_ptr<apb_utils::mdh_apb_accessor> accessor;
    std::unique_ptr<dbu_regs_apb_impl> regs;
    std::unique_ptr<dbu_regs_tap_impl> tap_regs;
};

// The mips_board program serving the chain of the --tap descriptions, and a socket TAP on it
// whose chain has the given IR lengths.
struct board_program {
    board_program(const char* path, std::initializer_list<std::string> taps,
                  const std::vector<std::uint8_t>& ir_lengths)
        : program(arguments(path, taps)) {
        const std::optional<std::string> ready = program.line();
        if (!ready || ready->rfind("ready ", 0) != 0) {
            ADD_FAILURE() << "the board did not start: " << program.seen();
            return;
        }
        auto socket = std::make_shared<socket_tap>("127.0.0.1:" + ready->substr(6));
        socket->set_ir_lengths(ir_lengths);
        jtag = socket;
    }
    ~board_program() { jtag.reset(); }
    bool started() const noexcept { return jtag != nullptr; }

    static std::vector<std::string> arguments(const char* path,
                                              std::initializer_list<std::string> taps) {
        std::vector<std::string> argv{path};
        for (const std::string& t : taps) {
            argv.push_back("--tap");
            argv.push_back(t);
        }
        return argv;
    }

    child_process program;
    std::shared_ptr<tap> jtag;
};

// Ring-bus slaves by endpoint.
inline rrb_slave gcr(unsigned core = 0) {
    return {rrb_destination::gcr, core, 0};
}
inline rrb_slave cpc(unsigned core = 0) {
    return {rrb_destination::cpc, core, 0};
}
inline rrb_slave gic() {
    return {rrb_destination::gic, 0, 0};
}
inline rrb_slave drseg(unsigned core, unsigned vp) {
    return {core, core, vp};
}
inline rrb_slave dbu_space(unsigned destination) {
    return {destination, 0, 0};
}

inline std::uint32_t rb_error_of(std::uint32_t control) {
    return (control & dbu_control_bit::rb_error_mask) >> dbu_control_bit::rb_error_shift;
}

// The probe's side of the ring bus: its scan sequences over the DBU register layer, with a
// bound on every polling loop instead of a time-out, and the scans each loop took.
struct rrb_host {
    explicit rrb_host(dbu_regs& layer) : regs(layer) {}

    dbu_regs& regs;
    unsigned limit = 20;
    std::vector<unsigned> polls;

    struct outcome {
        std::uint64_t value = 0;
        bool error = false;
        bool timed_out = false;
    };

    void select(rrb_slave slave, std::uint32_t cluster) {
        regs.write_cluster_addr(cluster);
        regs.write_slave_addr(slave.encode());
    }
    // Scans the address register with value until its capture shows valid; the status.
    std::optional<std::uint32_t> poll_address(std::uint32_t value) {
        for (unsigned i = 1; i <= limit; ++i) {
            const std::uint32_t status = regs.write_rb_addr(value) & 3u;
            if ((status & rrb_address_bit::valid) != 0) {
                polls.push_back(i);
                return status;
            }
        }
        return std::nullopt;
    }
    static std::uint32_t request(std::uint32_t offset, bool wide) {
        return (offset & rrb_address_bit::offset_mask) | (wide ? rrb_address_bit::wide : 0u);
    }
    outcome read(rrb_slave slave, std::uint32_t offset, bool wide = true,
                 std::uint32_t cluster = 0) {
        polls.clear();
        select(slave, cluster);
        outcome o;
        if (!poll_address(request(offset, wide) | rrb_address_bit::valid)) {
            o.timed_out = true;
            return o;
        }
        for (unsigned i = 1; i <= limit; ++i) {
            std::uint32_t status = 0;
            const std::uint64_t data = regs.read_rb_data(status);
            if ((status & dbu_data_status::valid) != 0) {
                polls.push_back(i);
                o.value = data;
                o.error = (status & dbu_data_status::error) != 0;
                return o;
            }
        }
        o.timed_out = true;
        return o;
    }
    outcome write(rrb_slave slave, std::uint32_t offset, std::uint64_t value, bool wide = true,
                  std::uint32_t cluster = 0) {
        polls.clear();
        select(slave, cluster);
        outcome o;
        if (!poll_address(request(offset, wide) | rrb_address_bit::write)) {
            o.timed_out = true;
            return o;
        }
        bool taken = false;
        for (unsigned i = 1; i <= limit && !taken; ++i) {
            std::uint32_t status = 0;
            regs.write_rb_data(static_cast<std::uint32_t>(value),
                               static_cast<std::uint32_t>(value >> 32), 1, status);
            if ((status & dbu_data_status::valid) != 0) {
                polls.push_back(i);
                taken = true;
            }
        }
        const std::optional<std::uint32_t> done = taken ? poll_address(0) : std::nullopt;
        if (!done) {
            o.timed_out = true;
            return o;
        }
        o.error = (*done & rrb_address_bit::error) != 0;
        return o;
    }
    // Reads a register that must answer without error.
    std::uint64_t value(rrb_slave slave, std::uint32_t offset, bool wide = true) {
        const outcome o = read(slave, offset, wide);
        EXPECT_FALSE(o.error || o.timed_out)
            << "destination " << slave.destination << " offset 0x" << std::hex << offset;
        return o.value;
    }
    void set(rrb_slave slave, std::uint32_t offset, std::uint64_t v, bool wide = true) {
        const outcome o = write(slave, offset, v, wide);
        EXPECT_FALSE(o.error || o.timed_out)
            << "destination " << slave.destination << " offset 0x" << std::hex << offset;
    }
    void reset_rrb() {
        regs.write_control(dbu_control_bit::rrb_reset | dbu_control_bit::pending_access);
    }
    std::uint32_t rb_error() { return rb_error_of(regs.read_control()); }
};

// A thread's registers read in one register list, each value as unsigned 64 bits.
inline std::vector<std::uint64_t>
read_registers(target_comms& transport, std::uint32_t thread,
               const std::vector<comms::register_entry>& entries) {
    std::vector<std::uint32_t> words(2 * entries.size(), 0);
    comms::register_list list(entries.data(), entries.size(), words.data(), words.size());
    transport.read_register_list(thread, list);
    std::vector<std::uint64_t> values;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        values.push_back(list.value(i).to_uint64());
    }
    return values;
}

// Writes a root TLB entry at index (the page pair at entry_hi, on frames frame and frame + 1,
// cacheable, dirty, valid and global), reads it back, and probes for it and for a page pair
// no entry maps.
inline void check_tlb_round_trip(target_comms& transport, std::uint32_t index,
                                 std::uint64_t entry_hi, std::uint64_t frame) {
    constexpr std::uint64_t cacheable_dirty_valid_global = 0x17;
    const integer_variant hi = entry_hi;
    const integer_variant lo0 = (frame << 6) | cacheable_dirty_valid_global;
    const integer_variant lo1 = ((frame + 1) << 6) | cacheable_dirty_valid_global;
    const integer_variant mask = std::uint64_t{0};
    const integer_variant none = std::uint32_t{0};
    EXPECT_TRUE(transport.tlb_write(0, index, hi, lo0, lo1, mask, none, none, false, false, false));
    integer_variant read_hi, read_lo0, read_lo1, read_mask, guest, mmid;
    EXPECT_TRUE(transport.tlb_read(0, index, read_hi, read_lo0, read_lo1, read_mask, guest, mmid,
                                   false, false, false));
    EXPECT_EQ(read_hi.to_uint64(), entry_hi);
    EXPECT_EQ(read_lo0.to_uint64(), lo0.to_uint64());
    EXPECT_EQ(read_lo1.to_uint64(), lo1.to_uint64());
    integer_variant o0, o1, o2, g = std::uint32_t{0}, m = std::uint32_t{0};
    EXPECT_EQ(transport.tlb_probe(0, hi, o0, o1, o2, g, m, false, false, false), index);
    constexpr std::uint32_t probe_failed = 0x80000000u;
    const integer_variant unmapped = entry_hi + 0x10000000u;
    EXPECT_NE(
        transport.tlb_probe(0, unmapped, o0, o1, o2, g, m, false, false, false) & probe_failed, 0u)
        << "no match";
}

// One FDC scan through the probe's register layer.
struct fdc_scan {
    std::uint32_t rx_word = 0;
    bool rx_valid = false;
    bool tx_blocked = false;
    std::uint32_t rx_channel = 0;
};

inline fdc_scan scan_fdc(dbu_regs& regs, std::uint32_t channel, std::uint32_t word, bool send,
                         bool take) {
    fdc_scan s;
    std::uint32_t tx = word;
    regs.scan_fdc(channel, tx, s.rx_word, !send, s.rx_valid, take, s.tx_blocked, s.rx_channel);
    return s;
}

// Sends FDC words until the first that the channel refuses (or limit words); how many went.
inline unsigned fill_fdc(dbu_regs& regs, std::uint32_t channel, std::uint32_t first_word,
                         unsigned limit) {
    for (unsigned i = 0; i < limit; ++i) {
        if (scan_fdc(regs, channel, first_word + i, true, false).tx_blocked) {
            return i;
        }
    }
    return limit;
}

// Words both ways between the probe's FDC scan and the program side of the cluster's channel
// (reached through cluster(), which holds the chain's lock while it is used).
template <typename cluster_access>
void check_fdc_both_ways(dbu_regs& regs, cluster_access cluster) {
    constexpr std::uint32_t fdtx = fdc_register::transmit0;
    {
        // The program sends on two channels.
        const locked_cluster c = cluster();
        c->fdc().write(fdtx + 8 * 2, 4, 0x11223344u);
        c->fdc().write(fdtx + 8 * 15, 4, 0xA5A5A5A5u);
    }
    struct receive_step {
        const char* what;
        bool take;
        bool valid;
        std::uint32_t word;
        std::uint32_t channel;
    };
    const receive_step steps[] = {
        {"shown, not taken", false, true, 0x11223344u, 2},
        {"shown again and taken", true, true, 0x11223344u, 2},
        {"the next, in order", true, true, 0xA5A5A5A5u, 15},
        {"nothing more", true, false, 0, 0},
    };
    for (const receive_step& step : steps) {
        SCOPED_TRACE(step.what);
        const fdc_scan s = scan_fdc(regs, 0, 0, false, step.take);
        EXPECT_EQ(s.rx_valid, step.valid);
        EXPECT_FALSE(s.tx_blocked);
        if (step.valid) {
            EXPECT_EQ(s.rx_word, step.word);
            EXPECT_EQ(s.rx_channel, step.channel);
        }
    }
    // The probe sends until the program's receive queue is full; the word refused then is not
    // delivered, and once the program has taken the words the channel takes more.
    constexpr unsigned depth = fast_debug_channel::fifo_words;
    EXPECT_EQ(fill_fdc(regs, 5, 0xC0DE0000u, depth + 1), depth);
    {
        const locked_cluster c = cluster();
        const std::uint32_t status = c->fdc().read(fdc_register::status, 4);
        EXPECT_EQ((status >> 4) & 0xFu, 5u);
        EXPECT_NE(status & fdc_register::rx_full, 0u);
        for (std::uint32_t i = 0; i < depth; ++i) {
            EXPECT_EQ(c->fdc().read(fdc_register::receive, 4), 0xC0DE0000u + i) << "word " << i;
        }
        EXPECT_NE(c->fdc().read(fdc_register::status, 4) & fdc_register::rx_empty, 0u);
    }
    EXPECT_FALSE(scan_fdc(regs, 9, 0xBEEF0009u, true, false).tx_blocked);
    const locked_cluster c = cluster();
    EXPECT_EQ((c->fdc().read(fdc_register::status, 4) >> 4) & 0xFu, 9u);
    EXPECT_EQ(c->fdc().read(fdc_register::receive, 4), 0xBEEF0009u);
}

} // namespace xq_testing::dbu_board
