#include "probe_server/session/chain_discovery.h"

#include "foundation/log/server_log.h"
#include "jtag/chain/chain_decoding.h"
#include "jtag/tap/socket_tap.h"
#include "jtag/tests/support/chain_server_process.h"
#include "probe_server/server_exception.h"
#include "probe_server/session/tests/support/diagnostic_logs.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/model_tap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace xq_testing;
using lengths = std::vector<std::uint8_t>;

using session_test::occurrences;
using session_test::verbose_log;

std::vector<tdd::soc> built_in_rows() {
    std::array<tdd::soc, tdd::default_table_rows> rows;
    tdd::build_default_table(rows);
    return {rows.begin(), rows.end()};
}

std::shared_ptr<device> plain(unsigned ir_length, std::optional<std::uint32_t> idcode) {
    device_config config;
    config.ir_length = ir_length;
    config.idcode = idcode;
    return std::make_shared<device>(config);
}

// A SoC whose every operation but the chain-facing ones is refused.
class refusing_soc : public soc {
public:
    [[noreturn]] static void refuse() {
        throw exceptions::command_not_available("not offered by the test SoC");
    }

    void load_table() override { refuse(); }
    void release_cores() override { refuse(); }
    bool do_idle(operating_mode) override { refuse(); }
    void read_soc_config(std::uint32_t (&)[2]) override { refuse(); }
    void enable_core(std::uint32_t, std::uint8_t) override { refuse(); }
    void reset(std::uint32_t, std::uint32_t, reset_type) override { refuse(); }
    void suspend(std::uint32_t, std::uint32_t, std::int16_t) override { refuse(); }
    void resume(const std::vector<target_id>&, std::uint32_t) override { refuse(); }
    void inquiry(std::uint32_t, std::uint32_t, std::int16_t, inquiry_result&) override { refuse(); }
    void read_core_config(std::uint32_t, core_config_record&) override { refuse(); }
    std::uint16_t read_memory(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                              std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                              std::uint64_t, reply_area) override {
        refuse();
    }
    void write_memory(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                      std::uint32_t, std::uint32_t, std::uint32_t, std::uint64_t,
                      request_bytes) override {
        refuse();
    }
    std::uint16_t read_memory_list(std::uint32_t, std::uint32_t, request_bytes,
                                   reply_area) override {
        refuse();
    }
    void write_memory_list(std::uint32_t, std::uint32_t, request_bytes) override { refuse(); }
    std::uint32_t read_mod_write(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                 std::uint32_t, std::uint32_t, const rmw_operation&, std::uint32_t,
                                 std::uint64_t, std::uint64_t, std::uint64_t, reply_area) override {
        refuse();
    }
    void read_register_list(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                            const register_list_out&) override {
        refuse();
    }
    void write_register_list(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                             const register_list_in&) override {
        refuse();
    }
    void read_mod_write_registers(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                  const rmw_operation&, std::uint64_t, std::uint64_t,
                                  const register_list_out&, const register_list_out&) override {
        refuse();
    }
    std::uint16_t read_context(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                               std::uint32_t, std::uint16_t, reply_area) override {
        refuse();
    }
    void write_context(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                       std::uint16_t, request_bytes) override {
        refuse();
    }
    std::uint32_t read_channel(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                               reply_area) override {
        refuse();
    }
    std::uint32_t write_channel(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                request_bytes) override {
        refuse();
    }
    std::uint32_t channel_space(std::uint32_t, std::uint32_t, std::uint32_t) override { refuse(); }
    std::uint32_t channel_data_available(std::uint32_t, std::uint32_t, std::uint32_t) override {
        refuse();
    }
    int channel_state(std::uint32_t, std::uint32_t) override { refuse(); }
    void cache_op(std::uint32_t, std::uint32_t, std::uint64_t, std::uint32_t, std::uint32_t,
                  std::uint32_t, std::uint32_t) override {
        refuse();
    }
    cache_counts read_cache(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                            std::uint32_t, std::uint32_t, const cache_flags&, reply_area,
                            std::uint16_t&) override {
        refuse();
    }
    void write_cache(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t,
                     request_bytes) override {
        refuse();
    }
    std::uint32_t get_tc_list(std::uint32_t, std::uint32_t, reply_area) override { refuse(); }
    tc_status_result get_tc_status(std::uint32_t, std::uint32_t) override { refuse(); }
    void tlb_access(std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t, std::uint8_t,
                    std::uint64_t&, std::uint64_t&, std::uint64_t&, std::uint64_t&, std::uint32_t&,
                    std::uint32_t&) override {
        refuse();
    }
    void bind_tc(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override { refuse(); }
    void reset_event_history(std::uint32_t, std::uint32_t, std::uint64_t) override { refuse(); }
    std::uint32_t configure_trace(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                  std::uint32_t, std::uint64_t) override {
        refuse();
    }
    void poll_trace(std::uint32_t, trace_poll_result&) override { refuse(); }
    void imtr_count(std::uint32_t, std::uint64_t, imtr_count_result&) override { refuse(); }
    void write_trace_config(std::ostream&) override { refuse(); }
    std::uint32_t dcl_setup_command_list(std::uint32_t, std::uint32_t, std::uint32_t, request_bytes,
                                         request_bytes, std::uint32_t&) override {
        refuse();
    }
    std::uint32_t dcl_remove_command_list(std::uint32_t, std::uint32_t, std::uint32_t,
                                          std::uint32_t) override {
        refuse();
    }
    std::uint32_t dcl_attach_command_list(std::uint32_t, std::uint32_t, std::uint32_t,
                                          std::uint32_t, std::uint32_t) override {
        refuse();
    }
    std::uint32_t dcl_detach_command_list(std::uint32_t, std::uint32_t, std::uint32_t,
                                          std::uint32_t, std::uint32_t) override {
        refuse();
    }
    std::uint32_t dcl_setup_timed_event(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                        std::uint32_t, std::uint32_t&) override {
        refuse();
    }
    std::uint32_t dcl_remove_event(std::uint32_t, std::uint32_t, std::uint32_t,
                                   std::uint32_t) override {
        refuse();
    }
    std::uint32_t dcl_flush_all(std::uint32_t, std::uint32_t, std::uint32_t) override { refuse(); }
    bool dcl_run_periodic(std::uint32_t, std::uint32_t, std::uint32_t) override { refuse(); }
    void create_team(const std::vector<target_id>&, std::int32_t) override { refuse(); }
    void delete_team(std::int32_t) override { refuse(); }
    void flash_device_configure(std::uint32_t, std::uint32_t, const std::string&, std::uint64_t,
                                std::uint64_t, const std::string&) override {
        refuse();
    }
    std::uint32_t flash_device_list(std::uint32_t, std::uint32_t, reply_area) override { refuse(); }
    std::uint16_t flash_device_settings(std::uint32_t, std::uint32_t, const std::string&,
                                        reply_area) override {
        refuse();
    }
    void flash_device_remove(std::uint32_t, std::uint32_t, const std::string&) override {
        refuse();
    }
    void flash_device_command(std::uint32_t, std::uint32_t, std::uint32_t, std::uint64_t,
                              std::uint64_t) override {
        refuse();
    }
};

class test_host;

struct autodetect_call {
    std::uint8_t ir_length;
    std::int32_t next_core_number;
    std::int32_t hub_core_count;
};

struct dummy_call {
    std::uint8_t ir_length;
    std::uint32_t reason;
    std::uint32_t core_number;
};

class scripted_soc;
using autodetect_script =
    std::function<void(scripted_soc&, std::uint8_t, std::int32_t&, std::int32_t&)>;

struct soc_script {
    autodetect_script autodetect;
    std::uint32_t taps = 1;
};

// The test's discovery host: a chain table, a TAP and SoC handlers that run a script per SoC
// number (by default: read the IDCODE at the SoC's TAP and recognise it from the built-in
// table).
class test_host : public discovery_host {
public:
    explicit test_host(std::shared_ptr<tap> t) : jtag_(std::move(t)) {}

    soc_list& soc_handlers() override { return socs; }
    tdd::chain_table& chain_table() override { return table; }
    tap& jtag() override { return *jtag_; }
    std::uint32_t tap_protocol_setting() override { return tap_protocol; }
    void set_soc_count(std::uint8_t count) override { soc_count = count; }
    void set_chain_tap_count(std::uint8_t count) override { chain_tap_count = count; }
    std::shared_ptr<soc> create_soc_handler(std::uint32_t soc_number) override;
    void clear_teams() override { ++teams_cleared; }

    soc_script script_for(std::uint32_t n) const {
        const auto found = scripts.find(n);
        return found == scripts.end() ? soc_script{} : found->second;
    }
    scripted_soc& soc_at(std::size_t n);

    soc_list socs;
    tdd::chain_table table;
    std::uint32_t tap_protocol = 0;
    int soc_count = -1;
    int chain_tap_count = -1;
    int teams_cleared = 0;
    std::map<std::uint32_t, soc_script> scripts;
    const std::vector<tdd::soc> known = built_in_rows();

private:
    std::shared_ptr<tap> jtag_;
};

class scripted_soc : public refusing_soc {
public:
    scripted_soc(std::uint32_t number, test_host& host) : number_(number), host_(&host) {}

    std::uint32_t soc_index() const override { return number_; }
    std::uint32_t taps_spanned() const override { return host_->script_for(number_).taps; }
    std::uint32_t mux_position() const override { return mux_position_; }
    void set_mux_position(std::uint32_t position) override { mux_position_ = position; }
    core_list& cores() override { return cores_; }
    void autodetect_tap(std::uint8_t ir_length, std::int32_t& next_core_number,
                        std::int32_t& hub_core_count) override {
        calls.push_back({ir_length, next_core_number, hub_core_count});
        const autodetect_script script = host_->script_for(number_).autodetect;
        if (script) {
            script(*this, ir_length, next_core_number, hub_core_count);
        } else {
            recognise();
            ++next_core_number;
        }
    }
    void create_dummy_core(std::uint8_t ir_length, std::uint32_t reason,
                           std::uint32_t core_number) override {
        dummies.push_back({ir_length, reason, core_number});
    }

    // Reads the IDCODE at the SoC's TAP into its row; a known chip gives its kind.
    void recognise() {
        tdd::soc& row = host_->table.rows.at(number_);
        row.jtag_id = read_idcode(static_cast<int>(number_), host_->jtag(), host_->table);
        if (const auto known = find_known_soc(host_->known, row.jtag_id)) {
            row.tap_type = host_->known[*known].tap_type;
        }
    }
    tdd::soc& row() { return host_->table.rows.at(number_); }
    tap& jtag() { return host_->jtag(); }

    std::vector<autodetect_call> calls;
    std::vector<dummy_call> dummies;

private:
    std::uint32_t number_;
    test_host* host_;
    std::uint32_t mux_position_ = 0;
    core_list cores_;
};

std::shared_ptr<soc> test_host::create_soc_handler(std::uint32_t soc_number) {
    return std::make_shared<scripted_soc>(soc_number, *this);
}

scripted_soc& test_host::soc_at(std::size_t n) {
    return dynamic_cast<scripted_soc&>(*socs.at(n));
}

// A register with a value that the hub's nTRST reset clears.
class hub_register : public shift_register {
public:
    explicit hub_register(std::uint32_t initial) : shift_register(32), initial_(initial) {
        value_ = initial;
    }
    std::uint32_t value() const { return value_; }
    std::size_t updates() const { return updates_; }
    void clear() { value_ = initial_; }

protected:
    bit_vector capture_value() override { return to_bits(value_, 32); }
    void updated(const bit_vector& value) override {
        value_ = static_cast<std::uint32_t>(to_value(value));
        ++updates_;
    }

private:
    std::uint32_t initial_;
    std::uint32_t value_;
    std::size_t updates_ = 0;
};

// A MIPS Debug Hub with k cores of its own and P mux positions: control (4), status (7), mux
// (8) and device select (11). nTRST returns the mux and the selection to their idle values.
class debug_hub : public device {
public:
    debug_hub(std::uint32_t hub_cores, std::uint32_t positions)
        : device(config()), control_((hub_cores << 1) | (positions << 7)) {
        add_register(3, std::make_shared<constant_register>(32, 0x20002000));
        add_register(4, std::make_shared<constant_register>(32, control_));
        // Every device is powered.
        add_register(7, std::make_shared<constant_register>(32, 0xFFFFFFFF));
        add_register(8, mux);
        add_register(11, select);
    }

    // The position the mux has switched in, 0 for none.
    std::uint32_t position() const {
        const std::uint32_t m = mux->value();
        for (std::uint32_t p = 1; p <= 32; ++p) {
            if (m == (std::uint32_t{1} << (p - 1))) {
                return p;
            }
        }
        return 0;
    }

    std::shared_ptr<hub_register> mux = std::make_shared<hub_register>(0);
    std::shared_ptr<hub_register> select = std::make_shared<hub_register>(0xFFFFFFFF);

protected:
    void line_changed(chain_line line, bool level) override {
        if (line == chain_line::trst && !level) {
            mux->clear();
            select->clear();
        }
    }

private:
    static device_config config() {
        device_config c;
        c.ir_length = 5;
        c.idcode = 0x0D0B0001;
        return c;
    }
    std::uint32_t control_;
};

// A chain with a debug hub: the devices before the hub, the hub, the devices after it, and one
// device per hub position. Each position the hub can switch in is its own physical chain (the
// same device objects with the position's device behind the hub); every scan goes to the chain
// that the hub's mux selects.
class hub_chain_tap : public dumb_tap {
public:
    hub_chain_tap(std::vector<std::shared_ptr<device>> before, std::shared_ptr<debug_hub> hub,
                  std::vector<std::shared_ptr<device>> after,
                  std::map<std::uint32_t, std::shared_ptr<device>> behind)
        : hub_(std::move(hub)) {
        auto chain_with = [&](std::shared_ptr<device> extra) {
            std::vector<std::shared_ptr<device>> all = before;
            all.push_back(hub_);
            if (extra) {
                all.push_back(extra);
            }
            all.insert(all.end(), after.begin(), after.end());
            return std::make_shared<model_tap>(std::make_shared<chain_model>(all));
        };
        taps_[0] = chain_with(nullptr);
        for (const auto& [position, d] : behind) {
            taps_[position] = chain_with(d);
        }
        set_ir_lengths(taps_[0]->ir_lengths());
    }

    void scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                       const std::uint32_t* in, std::uint32_t* out, bool select) override {
        if (fail_scans) {
            throw exceptions::transport_error("the probe went away");
        }
        model_tap& active = active_tap();
        active.set_ir_lengths(ir_lengths());
        active.scan_sequence(position, type, bits, quantity, in, out, select);
    }
    void tap_reset(int mode) override {
        resets.push_back(mode);
        for (auto& [position, t] : taps_) {
            (void)position;
            t->tap_reset(mode);
        }
        notify_reset_observers(mode);
    }

    const std::shared_ptr<debug_hub>& hub() const { return hub_; }
    bool fail_scans = false;
    std::vector<int> resets;

private:
    model_tap& active_tap() {
        const auto found = taps_.find(hub_->position());
        return found == taps_.end() ? *taps_.at(0) : *found->second;
    }

    std::shared_ptr<debug_hub> hub_;
    std::map<std::uint32_t, std::shared_ptr<model_tap>> taps_;
};

// A TAP of a chosen adapter kind that finds one chain over JTAG and another over cJTAG.
class two_wire_tap : public dumb_tap {
public:
    two_wire_tap(int adapter, std::shared_ptr<chain_model> jtag_chain,
                 std::shared_ptr<chain_model> cjtag_chain)
        : adapter_(adapter), jtag_(std::make_shared<model_tap>(std::move(jtag_chain))),
          cjtag_(std::make_shared<model_tap>(std::move(cjtag_chain))) {
        set_protocol(jtag_protocol::jtag);
    }
    void scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                       const std::uint32_t* in, std::uint32_t* out, bool select) override {
        model_tap& active = protocol() == jtag_protocol::cjtag ? *cjtag_ : *jtag_;
        active.set_ir_lengths(ir_lengths());
        active.scan_sequence(position, type, bits, quantity, in, out, select);
    }
    void tap_reset(int mode) override {
        jtag_->tap_reset(mode);
        cjtag_->tap_reset(mode);
        notify_reset_observers(mode);
    }
    int adapter_kind() const override { return adapter_; }
    void set_protocol(int protocol) override {
        protocols.push_back(protocol);
        if (!stays_on_jtag) {
            protocol_ = protocol;
        }
    }
    int protocol() const override { return protocol_; }
    bool get_sideband(int type) override {
        sidebands_read.push_back(type);
        return true;
    }

    std::vector<int> protocols;
    std::vector<int> sidebands_read;
    // The link cannot change protocol: it reports JTAG whatever it is asked.
    bool stays_on_jtag = false;

private:
    int adapter_;
    int protocol_ = jtag_protocol::jtag;
    std::shared_ptr<model_tap> jtag_;
    std::shared_ptr<model_tap> cjtag_;
};

class chain_discovery : public ::testing::Test {
protected:
    void SetUp() override {
        server_log_detail::reset_for_tests();
        set_log_level(server_log_level::debug);
        chain_discovery_state() = discovery_state{};
    }
    void TearDown() override { server_log_detail::reset_for_tests(); }

    test_host& host_over(std::shared_ptr<tap> t) {
        host = std::make_unique<test_host>(std::move(t));
        return *host;
    }
    test_host& host_over_model(std::vector<std::shared_ptr<device>> devices) {
        chain = std::make_shared<chain_model>(std::move(devices));
        return host_over(std::make_shared<model_tap>(chain));
    }

    std::shared_ptr<chain_model> chain;
    std::unique_ptr<test_host> host;
};

// Scripts of the hub tests.
autodetect_script make_hub() {
    return [](scripted_soc& s, std::uint8_t, std::int32_t& next, std::int32_t&) {
        s.row().tap_type = tdd::tap_types::mips_mdh;
        ++next;
    };
}

autodetect_script hub_core() {
    return [](scripted_soc&, std::uint8_t, std::int32_t&, std::int32_t& hub_count) { ++hub_count; };
}

autodetect_script recognised_as(std::uint32_t tap_type) {
    return [tap_type](scripted_soc& s, std::uint8_t, std::int32_t& next, std::int32_t&) {
        s.recognise();
        s.row().tap_type = tap_type;
        ++next;
    };
}

TEST_F(chain_discovery, finds_every_soc_of_a_chain_with_their_positions_and_known_chips) {
    // Nearest TDO first: a known ZEL chip, a TAP without IDCODE, a known chip of another kind
    // and an unknown one, with IR lengths all different.
    test_host& h = host_over_model(
        {plain(5, 0x00C1056B), plain(3, std::nullopt), plain(4, 0x00B2056B), plain(7, 0x0ABCD001)});

    ASSERT_TRUE(determine_target_and_create(h, {}));

    EXPECT_EQ(4, h.soc_count);
    EXPECT_EQ(4, h.chain_tap_count);
    EXPECT_EQ(1, h.teams_cleared);
    EXPECT_EQ((lengths{5, 3, 4, 7}), h.jtag().ir_lengths());
    EXPECT_EQ(4u, h.table.header.taps_on_chain);
    EXPECT_EQ(4u, h.table.header.soc_count);
    ASSERT_EQ(4u, h.socs.size());
    ASSERT_EQ(4u, h.table.rows.size());
    const std::uint32_t ids[] = {0x00C1056B, 0, 0x00B2056B, 0x0ABCD001};
    const std::uint32_t kinds[] = {tdd::tap_types::zel, tdd::tap_types::legacy,
                                   tdd::tap_types::legacy_s, tdd::tap_types::legacy};
    const std::uint8_t irs[] = {5, 3, 4, 7};
    for (std::uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(i, h.socs[i]->soc_index());
        EXPECT_EQ(ids[i], h.table.rows[i].jtag_id);
        EXPECT_EQ(kinds[i], h.table.rows[i].tap_type);
        EXPECT_EQ(1u, h.table.rows[i].taps_per_soc);
        ASSERT_EQ(1u, h.soc_at(i).calls.size());
        EXPECT_EQ(irs[i], h.soc_at(i).calls[0].ir_length);
        EXPECT_EQ(static_cast<std::int32_t>(i), h.soc_at(i).calls[0].next_core_number);
        EXPECT_EQ(0, h.soc_at(i).calls[0].hub_core_count);
    }
    EXPECT_EQ(4, chain_discovery_state().next_core_number);
    const std::string log = verbose_log();
    EXPECT_EQ(1u, occurrences(log, "Discovering JTAG Chain\n"));
    EXPECT_EQ(1u, occurrences(log, "JTAG Chain has 4 TAP(s)\n"));
}

TEST_F(chain_discovery, a_hint_is_used_without_scanning_the_chain) {
    test_host& h = host_over_model({plain(5, 0x1), plain(5, 0x3)});
    h.scripts[0].autodetect = h.scripts[1].autodetect =
        [](scripted_soc&, std::uint8_t, std::int32_t& next, std::int32_t&) { ++next; };
    chain->reset_statistics();

    ASSERT_TRUE(determine_target_and_create(h, {5, 5}));

    EXPECT_EQ(0u, chain->statistics().ir_scans);
    EXPECT_EQ(0u, chain->statistics().dr_scans);
    EXPECT_EQ(2u, h.socs.size());
    EXPECT_EQ((lengths{5, 5}), h.jtag().ir_lengths());
}

TEST_F(chain_discovery, a_soc_spanning_several_taps_owns_them_and_the_next_soc_starts_after) {
    test_host& h = host_over_model(
        {plain(4, 0x0000A001), plain(5, 0x0000B001), plain(6, 0x0000C001), plain(7, 0x0000D001)});
    h.scripts[0].taps = 3;

    ASSERT_TRUE(determine_target_and_create(h, {}));

    ASSERT_EQ(2u, h.socs.size());
    EXPECT_EQ(2, h.soc_count);
    EXPECT_EQ(4, h.chain_tap_count);
    ASSERT_EQ(2u, h.table.rows.size());
    EXPECT_EQ(3u, h.table.rows[0].taps_per_soc);
    EXPECT_EQ(1u, h.table.rows[1].taps_per_soc);
    // SoC 1 starts at TAP 3: its IR length and its IDCODE are that TAP's.
    ASSERT_EQ(1u, h.soc_at(1).calls.size());
    EXPECT_EQ(7, h.soc_at(1).calls[0].ir_length);
    EXPECT_EQ(0x0000D001u, h.table.rows[1].jtag_id);
    EXPECT_EQ(2u, h.table.header.soc_count);
    EXPECT_EQ(4u, h.table.header.taps_on_chain);
}

TEST_F(chain_discovery, an_empty_chain_gives_the_dummy_stub_and_is_reported_once) {
    test_host& h = host_over_model({});

    EXPECT_FALSE(determine_target_and_create(h, {}));
    EXPECT_FALSE(determine_target_and_create(h, {}));

    ASSERT_EQ(1u, h.socs.size());
    EXPECT_EQ(1, h.soc_count);
    EXPECT_EQ(0, h.chain_tap_count);
    ASSERT_EQ(1u, h.soc_at(0).dummies.size());
    EXPECT_EQ(0, h.soc_at(0).dummies[0].ir_length);
    EXPECT_EQ(2u, h.soc_at(0).dummies[0].reason);
    EXPECT_EQ(0u, h.soc_at(0).dummies[0].core_number);
    EXPECT_TRUE(h.soc_at(0).calls.empty());
    ASSERT_EQ(1u, h.table.rows.size());
    EXPECT_EQ(0u, h.table.rows[0].core_count);
    EXPECT_EQ(1u, h.table.header.taps_on_chain);
    EXPECT_EQ((lengths{0}), h.jtag().ir_lengths());
    const std::string log = verbose_log();
    EXPECT_EQ(1u, occurrences(log, "JTAG Chain has no TAPs\n"));
    EXPECT_EQ(1u, occurrences(log, "Discovering JTAG Chain\n"));
}

TEST_F(chain_discovery, an_empty_chain_is_retried_over_cjtag_on_the_adapters_that_offer_it) {
    struct retry_case {
        int adapter;
        std::uint32_t setting;
        bool found_over_cjtag;
        std::vector<int> protocols; // after the constructor's own
        bool found;
    };
    const retry_case cases[] = {
        {3, 0, false, {2, 1}, false}, {4, 0, true, {2}, true}, {3, 1, true, {}, false},
        {0, 0, true, {}, false},      {5, 0, true, {}, false},
    };
    for (const retry_case& c : cases) {
        SCOPED_TRACE(c.adapter);
        SetUp();
        auto cjtag_chain = c.found_over_cjtag
                               ? std::make_shared<chain_model>(
                                     std::vector<std::shared_ptr<device>>{plain(4, 0x0000A001)})
                               : std::make_shared<chain_model>();
        auto t =
            std::make_shared<two_wire_tap>(c.adapter, std::make_shared<chain_model>(), cjtag_chain);
        test_host& h = host_over(t);
        h.tap_protocol = c.setting;

        EXPECT_EQ(c.found, determine_target_and_create(h, {}));

        EXPECT_EQ(c.protocols, std::vector<int>(t->protocols.begin() + 1, t->protocols.end()));
        EXPECT_EQ(1u, h.socs.size());
        // The trace-capture adapter has its side-band line read before the chain is declared.
        EXPECT_EQ(c.adapter == 5 ? std::vector<int>{5} : std::vector<int>{}, t->sidebands_read);
    }
}

TEST_F(chain_discovery, a_link_that_stays_on_jtag_is_retried_once_only) {
    auto t = std::make_shared<two_wire_tap>(3, std::make_shared<chain_model>(),
                                            std::make_shared<chain_model>());
    t->stays_on_jtag = true;
    test_host& h = host_over(t);

    EXPECT_FALSE(determine_target_and_create(h, {}));

    EXPECT_EQ((std::vector<int>{1, 2, 1}), t->protocols);
    EXPECT_EQ(1u, h.socs.size());
}

TEST_F(chain_discovery, a_failure_while_creating_the_socs_leaves_the_dummy_stub) {
    test_host& h = host_over_model({plain(6, 0x0000A001), plain(4, 0x0000B001)});
    h.scripts[1].autodetect = [](scripted_soc&, std::uint8_t, std::int32_t&, std::int32_t&) {
        throw std::runtime_error("boom");
    };

    EXPECT_FALSE(determine_target_and_create(h, {}));

    ASSERT_EQ(1u, h.socs.size());
    EXPECT_EQ(0u, h.socs[0]->soc_index());
    ASSERT_EQ(1u, h.soc_at(0).dummies.size());
    // The placeholder is told the first TAP's IR length.
    EXPECT_EQ(6, h.soc_at(0).dummies[0].ir_length);
    EXPECT_EQ(2u, h.soc_at(0).dummies[0].reason);
    EXPECT_EQ(1, h.soc_count);
    EXPECT_EQ(2, h.chain_tap_count);
    EXPECT_EQ((lengths{0}), h.jtag().ir_lengths());
    EXPECT_EQ(1u, occurrences(verbose_log(),
                              "Failed to determine target (boom), creating dummy stub !\n"));
}

TEST_F(chain_discovery, a_hint_longer_than_the_counts_carry_is_refused_before_anything_changes) {
    test_host& h = host_over_model({plain(4, 0x0000A001)});
    h.socs.push_back(std::make_shared<scripted_soc>(0, h));

    try {
        determine_target_and_create(h, lengths(256, 4));
        FAIL() << "a list of 256 TAPs was taken";
    } catch (const exceptions::base_exception& e) {
        EXPECT_EQ(2, e.category());
        EXPECT_EQ(3, e.code());
    }
    EXPECT_EQ(1u, h.socs.size());
    EXPECT_EQ(0, h.teams_cleared);
}

// A hub at the TAP nearest TDO with two cores of its own and four positions, the second
// empty, and a plain chip after it.
class debug_hub_discovery : public chain_discovery {
protected:
    test_host& hub_chain() {
        hub = std::make_shared<debug_hub>(2, 4);
        hub_tap = std::make_shared<hub_chain_tap>(
            std::vector<std::shared_ptr<device>>{}, hub,
            std::vector<std::shared_ptr<device>>{plain(4, 0x00B2056B)},
            std::map<std::uint32_t, std::shared_ptr<device>>{
                {1, plain(6, 0x00001101)}, {3, plain(3, 0x00003301)}, {4, plain(8, 0x00004401)}});
        test_host& h = host_over(hub_tap);
        h.scripts[0].autodetect = make_hub();
        h.scripts[1].autodetect = h.scripts[2].autodetect = hub_core();
        // The first device behind the hub resets the chain while it is recognised.
        h.scripts[3].autodetect = [](scripted_soc& s, std::uint8_t, std::int32_t& next,
                                     std::int32_t&) {
            s.jtag().tap_reset(reset_mode::both);
            s.recognise();
            s.row().tap_type = tdd::tap_types::mips_ejtag;
            ++next;
        };
        h.scripts[4].autodetect = recognised_as(tdd::tap_types::mips_cm);
        h.scripts[5].autodetect = recognised_as(tdd::tap_types::mips_oci_apb);
        return h;
    }

    std::shared_ptr<debug_hub> hub;
    std::shared_ptr<hub_chain_tap> hub_tap;
};

TEST_F(debug_hub_discovery, finds_the_devices_behind_every_position_of_the_hub) {
    test_host& h = hub_chain();

    ASSERT_TRUE(determine_target_and_create(h, {}));

    // SoC 0 the hub, 1 and 2 its cores, 3 to 5 behind positions 1, 3 and 4, 6 the chip.
    ASSERT_EQ(7u, h.socs.size());
    EXPECT_EQ(7, h.soc_count);
    EXPECT_EQ(2, h.chain_tap_count);
    ASSERT_EQ(7u, h.table.rows.size());
    const std::uint32_t taps[] = {0, 0, 1, 0, 0, 0, 1};
    for (std::size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(taps[i], h.table.rows[i].taps_per_soc);
        EXPECT_EQ(i, h.socs[i]->soc_index());
    }
    const std::uint32_t positions[] = {1, 3, 4};
    const std::uint32_t ids[] = {0x00001101, 0x00003301, 0x00004401};
    const std::uint32_t kinds[] = {tdd::tap_types::mips_ejtag_behind_mux,
                                   tdd::tap_types::mips_cm_behind_mux,
                                   tdd::tap_types::generic_tap_behind_mux};
    const std::uint8_t irs[] = {6, 3, 8};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const tdd::soc& row = h.table.rows[3 + i];
        EXPECT_EQ(positions[i], row.pos_in_chain);
        EXPECT_EQ(positions[i], h.socs[3 + i]->mux_position());
        EXPECT_EQ(ids[i], row.jtag_id);
        EXPECT_EQ(kinds[i], row.tap_type);
        ASSERT_EQ(1u, h.soc_at(3 + i).calls.size());
        EXPECT_EQ(irs[i], h.soc_at(3 + i).calls[0].ir_length);
        // Devices behind the hub count their cores from 1 on their own.
        EXPECT_EQ(1, h.soc_at(3 + i).calls[0].next_core_number);
    }
    EXPECT_EQ(0u, h.socs[6]->mux_position());
    EXPECT_EQ(0x00B2056Bu, h.table.rows[6].jtag_id);
    // The hub's cores take the core numbers after the hub's own.
    EXPECT_EQ(0, h.soc_at(1).calls[0].hub_core_count);
    EXPECT_EQ(1, h.soc_at(2).calls[0].hub_core_count);
    EXPECT_EQ(1, h.soc_at(6).calls[0].next_core_number);

    EXPECT_EQ(1u, occurrences(verbose_log(), "No new TAP found on MDH JTAG mux, at position 2\n"));
    // The chain is left with its own TAPs and the hub switched out; nothing listens to resets.
    EXPECT_EQ((lengths{5, 4}), h.jtag().ir_lengths());
    EXPECT_EQ(0u, hub->mux->value());
    EXPECT_EQ(0xFFFFFFFFu, hub->select->value());
    const std::size_t mux_writes = hub->mux->updates();
    h.jtag().tap_reset(reset_mode::trst);
    EXPECT_EQ(mux_writes, hub->mux->updates());
}

TEST_F(debug_hub_discovery, a_selection_switches_the_position_in_for_its_lifetime) {
    test_host& h = hub_chain();
    ASSERT_TRUE(determine_target_and_create(h, {}));
    soc& behind = *h.socs[4];

    {
        scoped_mux_in_soc selection(&behind, &h.jtag(), &h.table);
        EXPECT_TRUE(selection.changed());
        EXPECT_EQ((lengths{5, 3, 4}), h.jtag().ir_lengths());
        EXPECT_EQ(0x00003301u, read_idcode(4, h.jtag(), h.table));

        // A TMS reset leaves the hub alone; nTRST returns it to idle and the selection
        // switches the position in again.
        const std::size_t mux_writes = hub->mux->updates();
        h.jtag().tap_reset(reset_mode::state_machine);
        EXPECT_EQ(mux_writes, hub->mux->updates());
        h.jtag().tap_reset(reset_mode::trst);
        EXPECT_EQ(mux_writes + 1, hub->mux->updates());
        EXPECT_EQ(0x00003301u, read_idcode(4, h.jtag(), h.table));
        h.jtag().tap_reset(reset_mode::both);
        EXPECT_EQ(mux_writes + 2, hub->mux->updates());
    }
    EXPECT_EQ((lengths{5, 4}), h.jtag().ir_lengths());
    EXPECT_EQ(0u, hub->mux->value());
    const std::size_t mux_writes = hub->mux->updates();
    h.jtag().tap_reset(reset_mode::trst);
    EXPECT_EQ(mux_writes, hub->mux->updates());
}

TEST_F(debug_hub_discovery, a_soc_not_behind_a_hub_is_operated_without_any_scan) {
    test_host& h = hub_chain();
    ASSERT_TRUE(determine_target_and_create(h, {}));
    const std::size_t mux_writes = hub->mux->updates();

    scoped_mux_in_soc selection(h.socs[6].get(), &h.jtag(), &h.table);

    EXPECT_FALSE(selection.changed());
    EXPECT_EQ(mux_writes, hub->mux->updates());
    EXPECT_EQ((lengths{5, 4}), h.jtag().ir_lengths());
}

TEST_F(debug_hub_discovery, a_position_without_a_device_cannot_be_selected) {
    test_host& h = hub_chain();
    ASSERT_TRUE(determine_target_and_create(h, {}));
    h.socs[4]->set_mux_position(2);

    try {
        scoped_mux_in_soc selection(h.socs[4].get(), &h.jtag(), &h.table);
        FAIL() << "an empty position was selected";
    } catch (const exceptions::base_exception& e) {
        EXPECT_STREQ("Device(s) Not Found on JTAG mux", e.what());
        EXPECT_EQ(2, e.category());
        EXPECT_EQ(1, e.code());
    }
    EXPECT_EQ((lengths{5, 4}), h.jtag().ir_lengths());
}

TEST_F(debug_hub_discovery, a_failed_restore_is_logged_and_answered_with_an_ntrst_reset) {
    test_host& h = hub_chain();
    ASSERT_TRUE(determine_target_and_create(h, {}));

    {
        scoped_mux_in_soc selection(h.socs[3].get(), &h.jtag(), &h.table);
        hub_tap->resets.clear();
        hub_tap->fail_scans = true;
    }

    EXPECT_EQ(std::vector<int>{reset_mode::trst}, hub_tap->resets);
    EXPECT_EQ(
        1u, occurrences(verbose_log(), "Exception restoring JTAG Mux, trying (async) tap reset\n"));
    // The selection's reaction is gone: the reset did not try to switch the position in.
    hub_tap->fail_scans = false;
    EXPECT_EQ(0u, hub->mux->value());
}

TEST_F(debug_hub_discovery, a_failing_position_is_logged_and_the_next_positions_are_probed) {
    test_host& h = hub_chain();
    // The device behind position 3 fails; the one behind position 4 becomes SoC 4.
    bool failed = false;
    h.scripts[4].autodetect = [&failed](scripted_soc& s, std::uint8_t ir, std::int32_t& next,
                                        std::int32_t& hub_count) {
        if (!failed) {
            failed = true;
            throw std::runtime_error("flaky");
        }
        recognised_as(tdd::tap_types::mips_ejtag)(s, ir, next, hub_count);
    };
    h.scripts[5].autodetect = recognised_as(tdd::tap_types::zel);

    ASSERT_TRUE(determine_target_and_create(h, {}));

    EXPECT_EQ(1u, occurrences(verbose_log(),
                              "Exception discovering cores at MDH JTAG Mux position 3 : flaky\n"));
    ASSERT_EQ(6u, h.socs.size());
    EXPECT_EQ(6, h.soc_count);
    for (std::size_t i = 0; i < h.socs.size(); ++i) {
        EXPECT_EQ(i, h.socs[i]->soc_index());
    }
    EXPECT_EQ(4u, h.table.rows[4].pos_in_chain);
    EXPECT_EQ(0x00004401u, h.table.rows[4].jtag_id);
    EXPECT_EQ((lengths{5, 4}), h.jtag().ir_lengths());
    EXPECT_EQ(0u, hub->mux->value());

    // The SoC behind position 4 is reached although position 3 has no SoC.
    scoped_mux_in_soc selection(h.socs[4].get(), &h.jtag(), &h.table);
    EXPECT_EQ(0x00004401u, read_idcode(4, h.jtag(), h.table));
}

TEST_F(chain_discovery, empty_positions_before_a_device_do_not_shift_its_addressing) {
    // A chip, then a hub with one core of its own and three positions of which only the last
    // has a device.
    auto hub = std::make_shared<debug_hub>(1, 3);
    auto hub_tap = std::make_shared<hub_chain_tap>(
        std::vector<std::shared_ptr<device>>{plain(4, 0x00B2056B)}, hub,
        std::vector<std::shared_ptr<device>>{},
        std::map<std::uint32_t, std::shared_ptr<device>>{{3, plain(6, 0x00006601)}});
    test_host& h = host_over(hub_tap);
    h.scripts[1].autodetect = make_hub();
    h.scripts[2].autodetect = hub_core();
    h.scripts[3].autodetect = recognised_as(tdd::tap_types::mips_ejtag);

    ASSERT_TRUE(determine_target_and_create(h, {}));

    ASSERT_EQ(4u, h.socs.size());
    EXPECT_EQ(2u, occurrences(verbose_log(), "No new TAP found on MDH JTAG mux"));
    // The device follows the hub's TAP: its IR length and IDCODE are its own.
    EXPECT_EQ(6, h.soc_at(3).calls.at(0).ir_length);
    EXPECT_EQ(0x00006601u, h.table.rows[3].jtag_id);
    EXPECT_EQ(3u, h.socs[3]->mux_position());
    EXPECT_EQ(2u, hub_soc_index(h.table, 3, 3));

    scoped_mux_in_soc selection(h.socs[3].get(), &h.jtag(), &h.table);
    EXPECT_EQ((lengths{4, 5, 6}), h.jtag().ir_lengths());
    EXPECT_EQ(0x00006601u, read_idcode(3, h.jtag(), h.table));
}

TEST_F(chain_discovery, a_hub_without_cores_of_its_own_still_counts_its_tap) {
    // An APB hub with no cores and one position, then a plain chip.
    auto hub = std::make_shared<debug_hub>(0, 1);
    auto hub_tap = std::make_shared<hub_chain_tap>(
        std::vector<std::shared_ptr<device>>{}, hub,
        std::vector<std::shared_ptr<device>>{plain(4, 0x00B2056B)},
        std::map<std::uint32_t, std::shared_ptr<device>>{{1, plain(6, 0x00006601)}});
    test_host& h = host_over(hub_tap);
    h.scripts[0].autodetect = [](scripted_soc& s, std::uint8_t, std::int32_t& next, std::int32_t&) {
        s.row().tap_type = tdd::tap_types::mips_oci_apb;
        ++next;
    };
    h.scripts[1].autodetect = recognised_as(tdd::tap_types::mips_oci);

    ASSERT_TRUE(determine_target_and_create(h, {}));

    ASSERT_EQ(3u, h.socs.size());
    EXPECT_EQ(1u, h.table.rows[0].taps_per_soc);
    EXPECT_EQ(0x00006601u, h.table.rows[1].jtag_id);
    EXPECT_EQ(tdd::tap_types::mips_oci_behind_mux, h.table.rows[1].tap_type);
    // The chip after the hub is found at its own TAP.
    EXPECT_EQ(0x00B2056Bu, h.table.rows[2].jtag_id);
    EXPECT_EQ(0u, hub_soc_index(h.table, 1, 1));
}

TEST_F(chain_discovery, hub_cores_that_do_not_count_themselves_still_end_the_walk) {
    auto hub = std::make_shared<debug_hub>(2, 0);
    auto hub_tap =
        std::make_shared<hub_chain_tap>(std::vector<std::shared_ptr<device>>{}, hub,
                                        std::vector<std::shared_ptr<device>>{plain(4, 0x00B2056B)},
                                        std::map<std::uint32_t, std::shared_ptr<device>>{});
    test_host& h = host_over(hub_tap);
    h.scripts[0].autodetect = make_hub();
    h.scripts[1].autodetect =
        h.scripts[2].autodetect = [](scripted_soc&, std::uint8_t, std::int32_t&, std::int32_t&) {};

    ASSERT_TRUE(determine_target_and_create(h, {}));

    // The hub, its two cores, the chip.
    ASSERT_EQ(4u, h.socs.size());
    EXPECT_EQ(0x00B2056Bu, h.table.rows[3].jtag_id);
}

TEST(hub_soc_index, is_the_nearest_soc_before_that_is_not_behind_a_hub) {
    tdd::chain_table table;
    table.rows.resize(6);
    table.rows[1].tap_type = tdd::tap_types::mips_mdh;
    table.rows[2].tap_type = tdd::tap_types::mips_ejtag_behind_mux;
    table.rows[3].tap_type = tdd::tap_types::generic_tap_behind_mux;
    table.rows[4].tap_type = tdd::tap_types::zel_tap_behind_mux;
    // Contiguous positions give the SoC number minus the position.
    EXPECT_EQ(1u, hub_soc_index(table, 2, 1));
    EXPECT_EQ(1u, hub_soc_index(table, 3, 2));
    // After an empty position the SoC still finds its hub.
    EXPECT_EQ(1u, hub_soc_index(table, 4, 5));
    // A SoC beyond the table falls back on the position.
    EXPECT_EQ(5u, hub_soc_index(table, 7, 2));
    // Nothing in front of the first SoC.
    tdd::chain_table lone;
    lone.rows.resize(1);
    lone.rows[0].tap_type = tdd::tap_types::mips_ejtag_behind_mux;
    EXPECT_THROW(hub_soc_index(lone, 0, 1), exceptions::command_error);
}

TEST(behind_mux_tap_type, maps_each_kind_to_its_form_behind_a_hub) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{1, 13}, {2, 15},  {3, 15}, {4, 15},
                                                             {5, 15}, {6, 11},  {7, 12}, {8, 14},
                                                             {0, 15}, {16, 15}, {9, 15}};
    for (const auto& [kind, behind] : cases) {
        EXPECT_EQ(behind, behind_mux_tap_type(kind)) << kind;
    }
}

TEST_F(chain_discovery, finds_the_socs_of_a_chain_served_over_the_socket_tap) {
    if (jtag_test::chain_server_program() == nullptr) {
        GTEST_FAIL() << "built without the chain server";
    }
    jtag_test::chain_server_process server({"--tap", "irlen=5,idcode=0x00C1056B", "--tap",
                                            "irlen=3", "--tap", "irlen=7,idcode=0x0ABCD001"});
    test_host& h = host_over(std::make_shared<socket_tap>(server.address()));

    ASSERT_TRUE(determine_target_and_create(h, {}));

    EXPECT_EQ((lengths{5, 3, 7}), h.jtag().ir_lengths());
    ASSERT_EQ(3u, h.socs.size());
    EXPECT_EQ(0x00C1056Bu, h.table.rows[0].jtag_id);
    EXPECT_EQ(tdd::tap_types::zel, h.table.rows[0].tap_type);
    EXPECT_EQ(0u, h.table.rows[1].jtag_id);
    EXPECT_EQ(0x0ABCD001u, h.table.rows[2].jtag_id);
}

} // namespace
