#pragma once

// A simulator session of the tests over the simulated link: the session's command handler with
// the server's target handler, one target of a family that the tests' processor factory
// recognises, and a processor that routes memory of two windows to the link and records what the
// handler asks of it. Commands go in as frames and come back as the replies the host would get.

#include "cores/framework/memory/accessor.h"
#include "foundation/settings/section_impl.h"
#include "foundation/text/strings.h"
#include "simulators/channels/store.h"
#include "simulators/session/soc_layout.h"

#include "probe_server/serve_loop.h"
#include "probe_server/session/tests/support/command_harness.h"
#include "simulators/session/simulator_cmd_handler.h"
#include "simulators/session/tests/session_doubles.h"
#include "simulators/target/sim_handler.h"
#include "targets/register_context.h"
#include "testing/sim_link/sim_link.h"
#include "testing/sim_processor/stand_in_processor.h"
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sim_handler_test {

using command_test::bytes;

constexpr std::uint32_t test_family = 200;
// Memory type 0: [0x1000, 0x2000) and the control word below 0x88000000 are mapped.
constexpr std::uint64_t window_start = 0x1000;
constexpr std::uint64_t window_end = 0x2000;
constexpr std::uint64_t control_address = 0x87FFFFF0;
constexpr std::uint64_t control_end = 0x88000000;
// Register indexes of the context of kind 1 (the stand-in has r1 to r7 and pc).
constexpr std::uint32_t context_kind = 1;

// The stand-in processor with the memory of the link and a record of what reached it.
class link_processor : public test_support::stand_in_processor {
public:
    link_processor(simulator::target_view& target, std::uint32_t thread_count)
        : stand_in_processor(thread_count), target_(target) {}

    std::function<void()> on_connect;
    std::uint32_t address_kind = 1;
    std::vector<std::string> calls;
    simulator::tlb_entry tlb;

    std::uint32_t thread_count() override { return static_cast<std::uint32_t>(threads.size()); }
    std::uint32_t address_size_kind() override { return address_kind; }
    void connect() override {
        calls.push_back("connect");
        if (on_connect) {
            on_connect();
        }
    }
    void register_memory(memory::registrar& registrar) override {
        calls.push_back("register_memory");
        const auto link = memory::unowned_accessor<memory::basic_accessor>(&target_);
        registrar.set_alignment(0, 1);
        registrar.add_descriptor(
            0, memory::descriptor(zel::make_range32(window_start, window_end - window_start), link,
                                  "window", true));
        registrar.add_descriptor(
            0, memory::descriptor(zel::make_range32(control_address, control_end - control_address),
                                  link, "control", true));
    }
    void reset(bool soft) override { calls.push_back(soft ? "reset soft" : "reset hard"); }
    void set_active_tc(std::uint32_t thread, std::uint32_t tc) override {
        calls.push_back("tc " + std::to_string(thread) + " " + std::to_string(tc));
    }
    // Kind 1 is r1 to r3; every other kind has no context.
    boost::shared_ptr<registers::context> context_registers(std::uint32_t type,
                                                            std::uint32_t size) override {
        calls.push_back("context " + std::to_string(type) + " " + std::to_string(size));
        if (type != context_kind) {
            return nullptr;
        }
        const std::uint32_t indexes[] = {1, 2, 3};
        return boost::make_shared<registers::context>(std::begin(indexes), std::end(indexes),
                                                      "general");
    }
    void cache_operation(std::uint32_t thread, std::uint32_t address, std::uint32_t line_size,
                         std::uint32_t operation, std::uint32_t count,
                         std::uint32_t flags) override {
        calls.push_back(zel::format_text("cache32 %u %#x %u %u %u %u", thread, address, line_size,
                                         operation, count, flags));
    }
    void cache_operation64(std::uint32_t thread, std::uint64_t address, std::uint32_t line_size,
                           std::uint32_t operation, std::uint32_t count,
                           std::uint32_t flags) override {
        calls.push_back(zel::format_text("cache64 %u %#llx %u %u %u %u", thread,
                                         static_cast<unsigned long long>(address), line_size,
                                         operation, count, flags));
    }
    simulator::tlb_entry read_tlb(std::uint32_t thread, std::uint32_t index) override {
        calls.push_back("read_tlb " + std::to_string(thread) + " " + std::to_string(index));
        return tlb;
    }
    void write_tlb(std::uint32_t thread, std::uint32_t index,
                   const simulator::tlb_entry& entry) override {
        calls.push_back("write_tlb " + std::to_string(thread) + " " + std::to_string(index));
        tlb = entry;
    }
    std::shared_ptr<const simulator::core_description> cpu_info() override {
        return simulator::make_core_description(1);
    }

private:
    simulator::target_view& target_;
};

// What the tests' factory makes for targets of test_family.
struct processor_plan {
    std::uint32_t threads = 2;
    // Run by the processor's connect ().
    std::function<void()> on_connect;
    // create_processor answers nothing.
    bool no_processor = false;
    std::uint32_t halt_mask = 15;
    bool big_endian = false;
};

// The tests' factory: an identity record for targets of test_family whose processors follow the
// plan and are noted in the list.
class link_factory : public processor_factory::factory {
public:
    link_factory(const processor_plan& plan, std::vector<link_processor*>& made)
        : plan_(plan), made_(made) {}

    std::unique_ptr<simulator::xq_info> create(simulator::virtual_vrell_utilities&,
                                               simulator::target_view& target) override {
        if (target.description().family != test_family) {
            return nullptr;
        }
        return std::make_unique<identity>(plan_, made_, target);
    }

private:
    class identity : public simulator::xq_info {
    public:
        identity(const processor_plan& plan, std::vector<link_processor*>& made,
                 simulator::target_view& target)
            : plan_(plan), made_(made), target_(target) {}
        std::uint8_t kind_code() override { return 1; }
        std::uint32_t core_id() override { return 0xC0DE; }
        std::unique_ptr<simulator::processor> create_processor() override {
            if (plan_.no_processor) {
                return nullptr;
            }
            auto made = std::make_unique<link_processor>(target_, plan_.threads);
            made->on_connect = plan_.on_connect;
            made->halt_mask = plan_.halt_mask;
            made_.push_back(made.get());
            return made;
        }

    private:
        const processor_plan& plan_;
        std::vector<link_processor*>& made_;
        simulator::target_view& target_;
    };

    const processor_plan& plan_;
    std::vector<link_processor*>& made_;
};

// The session doubles' utilities with a channel store per target, made on first request.
class channel_utilities : public session_test::test_utilities {
public:
    using test_utilities::test_utilities;
    std::shared_ptr<sim_channels::store> sample_channels(std::int32_t target) override {
        std::shared_ptr<sim_channels::store>& store = stores_[target];
        if (!store) {
            store = sim_channels::create_store();
        }
        return store;
    }

private:
    std::map<std::int32_t, std::shared_ptr<sim_channels::store>> stores_;
};

inline std::unique_ptr<config::target_settings_impl>
handler_settings(const std::string& sync_write_size) {
    auto settings = std::make_unique<config::target_settings_impl>("", "false", "false");
    zel::persistence::iosection section = zel::persistence::make_section_impl();
    section.set("sim", "tiny:probe");
    section.set("sync-write-size", sync_write_size);
    settings->apply(section);
    settings->set_name("handler test");
    return settings;
}

// A session with one target of the tests' family (and whatever else the test adds to the link
// before the first command). The processors made are kept in order.
class session {
public:
    explicit session(processor_plan given = {}, const std::string& sync_write_size = "never")
        : plan(std::move(given)), settings(handler_settings(sync_write_size)),
          state(std::make_shared<session_test::test_utilities::shared_state>(*settings)),
          utilities(std::make_shared<channel_utilities>(state, 0)),
          link(std::make_shared<test_support::sim_link>()) {
        simulator::simulator_target_description description;
        description.family = test_family;
        description.big_endian = plan.big_endian ? 1 : 0;
        link->add(description, static_cast<int>(plan.threads));
        link->map_window(0, 0, window_start, window_end);
        link->map_window(0, 0, control_address, control_end);
        factories.push_back(std::make_shared<link_factory>(plan, processors));
    }
    ~session() {
        if (handler_) {
            handler_->close();
        }
    }

    simulator::simulator_cmd_handler& handler() {
        if (!handler_) {
            handler_ = std::make_unique<simulator::simulator_cmd_handler>(
                factories, utilities, protocol, link,
                [this](const simulator::processor_factory_list& list,
                       const std::shared_ptr<simulator::virtual_vrell_utilities>& given,
                       host_protocol& host, simulator::simcore_comms& target) {
                    auto made = std::make_unique<simulator::sim_handler>(list, given, host, target);
                    targets.push_back(made.get());
                    return made;
                });
        }
        return *handler_;
    }
    simulator::sim_handler& target() {
        handler();
        return *targets.at(0);
    }
    link_processor& processor() { return *processors.back(); }

    // The one reply to the frame.
    bytes reply(const bytes& frame) {
        handler();
        protocol.sent.clear();
        protocol.load(frame);
        handler_->dispatch(protocol);
        return protocol.sent.size() == 1 ? protocol.sent.back() : bytes();
    }
    // The frame dispatched as the serve loop does it: a restart request (xq_reset, reset type 0)
    // ends the dispatch as it ends one there. What is wrong with the replies sent, for the
    // frame's command: empty when there is exactly one, of 16 to 65535 bytes, naming the command.
    std::string dispatch_fault(const bytes& frame, std::uint16_t number) {
        handler();
        protocol.sent.clear();
        protocol.load(frame);
        try {
            handler_->dispatch(protocol);
        } catch (const cmd_handler::reset_xq&) {
        }
        if (protocol.sent.size() != 1) {
            return "command " + std::to_string(number) + " sent " +
                   std::to_string(protocol.sent.size()) + " replies";
        }
        const bytes& answer = protocol.sent[0];
        const std::size_t total = answer.size() < 2 ? 0 : std::size_t{answer[0]} << 8 | answer[1];
        if (total < 16 || total > answer.size() || (answer[2] << 8 | answer[3]) != number) {
            return "bad reply to command " + std::to_string(number);
        }
        return std::string();
    }
    // "<category>/<code> <text>" of the reply, or "ok".
    std::string outcome(const bytes& frame) {
        const bytes answer = reply(frame);
        if (answer.size() < 16) {
            return "no reply";
        }
        if (answer[10] == 0 && answer[11] == 0) {
            return "ok";
        }
        return command_test::error_of(answer);
    }
    // Lines the utilities logged at the level (20 info, 30 warning, 40 error).
    std::vector<std::string> logged(int level) const { return utilities->texts_at(level); }

    processor_plan plan;
    std::unique_ptr<config::target_settings_impl> settings;
    std::shared_ptr<session_test::test_utilities::shared_state> state;
    std::shared_ptr<channel_utilities> utilities;
    std::shared_ptr<test_support::sim_link> link;
    simulator::processor_factory_list factories;
    command_test::recording_host_protocol protocol;
    std::vector<link_processor*> processors;
    std::vector<simulator::sim_handler*> targets;

private:
    std::unique_ptr<simulator::simulator_cmd_handler> handler_;
};

inline void append_be(bytes& out, std::uint64_t value, std::size_t size) {
    for (std::size_t i = size; i-- > 0;) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

inline void append_le(bytes& out, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

inline bytes words(std::initializer_list<std::uint32_t> values) {
    bytes out;
    for (const std::uint32_t value : values) {
        append_be(out, value, 4);
    }
    return out;
}

// A command frame to SoC 0, core 0 and the thread word (bit 7 set: the thread context in bits
// 8-15); flags bit 0 leaves the thread running.
inline bytes frame(std::uint16_t number, const bytes& payload, std::uint16_t thread = 0,
                   std::uint16_t flags = 0) {
    command_test::frame_fields fields;
    fields.id = number;
    fields.thread = thread;
    fields.flags = flags;
    return command_test::make_frame(fields, payload);
}

// The thread word of a thread and a thread context.
inline std::uint16_t with_context(std::uint16_t thread, std::uint8_t context) {
    return static_cast<std::uint16_t>(thread | 0x80u | (std::uint32_t{context} << 8));
}

// read_memory / write_memory payloads.
inline bytes memory_payload(std::uint8_t type, std::uint32_t element_size, std::uint32_t count,
                            std::uint64_t address, const bytes& data = {}) {
    bytes out(8, 0);
    append_be(out, type, 4);
    append_be(out, 0, 4);
    append_be(out, element_size, 4);
    append_be(out, count, 4);
    append_be(out, address, 8);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The payload of a reply as its length word gives it.
inline bytes payload_of(const bytes& reply) {
    if (reply.size() < 16) {
        return bytes();
    }
    const std::size_t total = std::size_t{reply[0]} << 8 | reply[1];
    return bytes(reply.begin() + 16,
                 reply.begin() + static_cast<std::ptrdiff_t>(std::min(total, reply.size())));
}

inline std::uint32_t word_at(const bytes& reply, std::size_t payload_offset) {
    return static_cast<std::uint32_t>(command_test::get_be(reply, 16 + payload_offset, 4));
}

} // namespace sim_handler_test
