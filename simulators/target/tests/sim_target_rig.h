#pragma once

// A simulator target handler for tests: one target of the tests' simulated link, whose
// processor is the stand-in processor with as many threads as asked, thread contexts, simulator
// breakpoints and an idle step that it records. Commands go straight to the handler's
// operations as the raw frames a host sends; replies come back as their bytes.

#include "cores/framework/xq_info.h"
#include "foundation/log/circular_log.h"
#include "probe_server/serve_loop.h"
#include "probe_server/server_exception.h"
#include "probe_server/session/probe_cmd_handler.h"
#include "probe_server/session/tests/support/command_harness.h"
#include "probe_server/target_settings.h"
#include "simulators/channels/store.h"
#include "simulators/session/session_utilities.h"
#include "simulators/target/sim_handler.h"
#include "testing/sim_link/sim_link.h"
#include "testing/sim_processor/stand_in_processor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim_target_test {

using bytes = std::vector<std::uint8_t>;

class rig_processor : public test_support::stand_in_processor {
public:
    explicit rig_processor(std::uint32_t threads) : stand_in_processor(threads) {}

    std::uint32_t thread_count() override { return static_cast<std::uint32_t>(threads.size()); }
    void set_active_tc(std::uint32_t thread, std::uint32_t tc) override {
        tc_calls.push_back(std::to_string(thread) + ":" + std::to_string(tc));
    }
    std::vector<std::uint8_t> get_tcs(std::uint32_t) override { return tcs; }
    void remote_breakpoint(std::uint32_t thread, bool insert, std::uint32_t type,
                           std::uint64_t address) override {
        breakpoints.push_back(std::to_string(thread) + (insert ? " insert " : " remove ") +
                              std::to_string(type) + " " + std::to_string(address));
    }
    void poll_thread(std::vector<thread_status_record>& records, std::uint32_t thread) override {
        polls.push_back(thread);
        record_count = records.size();
    }

    // How a halt goes wrong: "ignore" leaves the thread running (the wait then gives up),
    // "context" fails it as a thread-context error.
    void halt(std::uint32_t thread) override {
        if (halt_fault == "context") {
            throw exceptions::tc_error("no such thread context");
        }
        if (halt_fault.empty()) {
            stand_in_processor::halt(thread);
        }
    }
    void wait_for_stop(std::uint32_t thread, std::uint32_t) override {
        if (!is_stopped(thread)) {
            exceptions::raise_simulator_category_error(9, "Thread did not stop on request");
        }
    }

    // What create_profiler answers when set; the processor's refusal otherwise.
    std::function<std::shared_ptr<simulator::profiler>(std::uint32_t thread, std::uint32_t period)>
        make_profiler;
    std::shared_ptr<simulator::profiler> create_profiler(std::uint32_t thread,
                                                         std::uint32_t period) override {
        return make_profiler ? make_profiler(thread, period)
                             : stand_in_processor::create_profiler(thread, period);
    }
    // Resets are refused unless this takes them.
    std::function<void(bool soft)> on_reset;
    void reset(bool soft) override {
        if (!on_reset) {
            stand_in_processor::reset(soft);
        }
        on_reset(soft);
    }
    std::string halt_fault;
    std::vector<std::string> tc_calls;
    std::vector<std::uint8_t> tcs;
    std::vector<std::string> breakpoints;
    std::vector<std::uint32_t> polls;
    std::size_t record_count = 0;
};

// Makes the rig's processor for every target, and keeps a view of the one it made last.
class rig_factory : public processor_factory::factory {
public:
    explicit rig_factory(std::uint32_t threads) : threads_(threads) {}

    std::unique_ptr<simulator::xq_info> create(simulator::virtual_vrell_utilities&,
                                               simulator::target_view&) override {
        return std::make_unique<identity>(*this);
    }

    rig_processor* made = nullptr;

private:
    class identity : public simulator::xq_info {
    public:
        explicit identity(rig_factory& owner) : owner_(owner) {}
        std::uint8_t kind_code() override { return 1; }
        std::uint32_t core_id() override { return 0x1234; }
        std::unique_ptr<simulator::processor> create_processor() override {
            auto p = std::make_unique<rig_processor>(owner_.threads_);
            owner_.made = p.get();
            return p;
        }

    private:
        rig_factory& owner_;
    };

    std::uint32_t threads_;
};

class rig_logger : public zel::write_logger {
public:
    void clear() override {}
    std::vector<std::string> lines;

protected:
    void do_log(int, const std::string&, const std::string& text) override {
        lines.push_back(text);
    }
};

// Counts its checks; throws at the check numbered stop_at (from 1) when that is set.
class rig_canceller : public ::canceller {
public:
    void check(std::uint64_t) override {
        if (++checks == stop_at) {
            throw std::runtime_error("cancelled");
        }
    }
    unsigned checks = 0;
    unsigned stop_at = 0;
};

// Request frames: the 16-byte header (length, id, flags, SoC, core, thread word), then the
// payload.
inline bytes frame(std::uint16_t id, const bytes& payload, std::uint16_t thread_word = 0) {
    bytes f(16, 0);
    const std::size_t total = f.size() + payload.size();
    f[0] = static_cast<std::uint8_t>(total >> 8);
    f[1] = static_cast<std::uint8_t>(total);
    f[2] = static_cast<std::uint8_t>(id >> 8);
    f[3] = static_cast<std::uint8_t>(id);
    f[14] = static_cast<std::uint8_t>(thread_word >> 8);
    f[15] = static_cast<std::uint8_t>(thread_word);
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

inline void put_be32(bytes& b, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        b.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

inline void put_le32(bytes& b, std::uint32_t v) {
    for (int shift = 0; shift <= 24; shift += 8) {
        b.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

inline bytes be_words(const std::vector<std::uint32_t>& words) {
    bytes b;
    for (std::uint32_t w : words) {
        put_be32(b, w);
    }
    return b;
}

inline std::uint32_t be32_at(const bytes& b, std::size_t at) {
    return (std::uint32_t{b.at(at)} << 24) | (std::uint32_t{b.at(at + 1)} << 16) |
           (std::uint32_t{b.at(at + 2)} << 8) | b.at(at + 3);
}

inline std::uint64_t be64_at(const bytes& b, std::size_t at) {
    return (std::uint64_t{be32_at(b, at)} << 32) | be32_at(b, at + 4);
}

// "category C code N: text" of what the call throws, or "" when it returns.
template <typename F>
std::string failure(F&& f) {
    try {
        f();
    } catch (const exceptions::base_exception& e) {
        return "category " + std::to_string(e.category()) + " code " + std::to_string(e.code()) +
               ": " + e.what();
    }
    return std::string();
}

struct rig {
    using operation = void (simulator::sim_handler::*)(simulator::target_selector,
                                                       const command_view&, reply_buffer&);

    explicit rig(std::uint32_t threads = 2) : factory(std::make_shared<rig_factory>(threads)) {
        simulator::simulator_target_description d;
        d.family = 200;
        link.add(d, static_cast<int>(threads));
        utilities = simulator::create_session_utilities(0, settings, logger, cancel);
        handler = std::make_unique<simulator::sim_handler>(
            simulator::processor_factory_list{factory}, utilities, protocol, link.target(0));
    }

    rig_processor& processor() { return *factory->made; }
    std::shared_ptr<sim_channels::store> channels(std::uint32_t thread) {
        return utilities->sample_channels(static_cast<std::int32_t>(thread));
    }

    // The reply of one command; its first 16 bytes are the header, its length the reply's.
    bytes send(operation op, std::uint16_t id, const bytes& payload,
               simulator::target_selector selector = simulator::target_selector(),
               std::size_t reply_capacity = 0xFFFF) {
        const bytes request = frame(id, payload, selector.thread);
        command_view command(request.data(), request.size());
        bytes reply(reply_capacity, 0);
        const std::size_t preset = probe_command::find_command(id)->reply_length;
        reply[0] = static_cast<std::uint8_t>(preset >> 8);
        reply[1] = static_cast<std::uint8_t>(preset);
        reply_buffer out(reply.data(), reply.size());
        (handler.get()->*op)(selector, command, out);
        reply.resize(out.length());
        return reply;
    }

    static simulator::target_selector thread(std::uint16_t number, std::uint16_t context = 0xFFFF) {
        simulator::target_selector s;
        s.thread = number;
        s.thread_context = context;
        return s;
    }

    test_support::sim_link link;
    std::shared_ptr<rig_factory> factory;
    config::target_settings_impl settings{std::string(), "false", "false"};
    rig_logger logger;
    rig_canceller cancel;
    command_test::recording_host_protocol protocol;
    std::shared_ptr<simulator::virtual_vrell_utilities> utilities;
    std::unique_ptr<simulator::sim_handler> handler;
};

} // namespace sim_target_test
