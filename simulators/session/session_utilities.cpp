#include "simulators/session/session_utilities.h"

#include "cores/framework/memory/map.h"
#include "cores/framework/memory/translated_accessor.h"
#include "foundation/log/logger_tee.h"
#include "foundation/text/strings.h"
#include "probe_server/serve_loop.h"
#include "simulators/channels/store.h"
#include "simulators/session/ruv_log_format.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace simulator {

const char* const ruv_log_prefix = "__RUVLogf: ";
const char* const invalid_bios_channel_text = "Invalid channel specified in bios call";
const char* const unknown_bios_call_format =
    "UNKNOWN BIOSCALL(function=%d, channel=%d, arg2=0x%08x, arg3=0x%08x, arg4=0x%08x)";

namespace {

constexpr std::uint32_t ruv_log_words = 32;
constexpr std::uint32_t bios_words = 8;
constexpr std::uint32_t bios_request_type = 3;
constexpr std::uint32_t bios_refused = 3;
constexpr std::uint32_t no_character = 0x10000;
constexpr std::uint8_t bios_memory_type = 0;

namespace bios_function {
constexpr std::int32_t get_character = 1;
constexpr std::int32_t put_character = 2;
constexpr std::int32_t read_block = 3;
constexpr std::int32_t write_block = 4;
constexpr std::int32_t channel_status = 5;
} // namespace bios_function

// The words of a BIOS request.
struct bios_request {
    explicit bios_request(const std::uint32_t* w)
        : function(static_cast<std::int32_t>(w[2])), channel(w[3]), argument_2(w[4]),
          argument_3(w[5]), argument_4(w[6]), type(w[7]) {}

    std::int32_t function;
    std::uint32_t channel; // read unsigned: a "negative" number is out of range too
    std::uint32_t argument_2;
    std::uint32_t argument_3;
    std::uint32_t argument_4;
    std::uint32_t type;
};

class session_waiter final : public simulator::waiter {
public:
    explicit session_waiter(::canceller& c) : canceller_(c) {}

    void wait(std::uint32_t microseconds, std::uint32_t) override {
        canceller_.check();
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
    }

private:
    ::canceller& canceller_;
};

// What a session and all of its children share.
struct shared_state {
    shared_state(std::uint32_t session_parameter, const config::target_settings& settings,
                 zel::write_logger& server_logger, ::canceller& canceller)
        : session_parameter(session_parameter), settings(settings), server_logger(server_logger),
          canceller(canceller), main_log(session_log_capacity) {
        main_tee.add(main_log);
        main_tee.add(server_logger);
    }

    // The tee and the log of the simulator's own output, made on first use.
    zel::logger_tee& simulator_tee() {
        std::lock_guard<std::mutex> lock(simulator_mutex);
        if (!simulator_tee_) {
            auto log = std::make_unique<zel::circular_log_impl>(session_log_capacity);
            auto tee = std::make_unique<zel::logger_tee>();
            tee->add(*log);
            tee->add(server_logger.channel("simulator"));
            simulator_log = std::move(log);
            simulator_tee_ = std::move(tee);
        }
        return *simulator_tee_;
    }

    zel::circular_log* existing_simulator_log() {
        std::lock_guard<std::mutex> lock(simulator_mutex);
        return simulator_log.get();
    }

    const std::uint32_t session_parameter;
    const config::target_settings& settings;
    zel::write_logger& server_logger;
    ::canceller& canceller;
    zel::circular_log_impl main_log;
    zel::logger_tee main_tee;

private:
    std::mutex simulator_mutex;
    std::unique_ptr<zel::circular_log_impl> simulator_log;
    std::unique_ptr<zel::logger_tee> simulator_tee_;
};

class utils final : public virtual_vrell_utilities {
public:
    explicit utils(std::shared_ptr<shared_state> shared)
        : shared_(std::move(shared)), translated_(&map_), waiter_(shared_->canceller) {}

    void clear() override { shared_->main_log.clear(); }
    zel::logger& channel(const std::string& name) override {
        return shared_->main_tee.channel(name);
    }

    std::shared_ptr<virtual_vrell_utilities> child() override {
        return std::make_shared<utils>(shared_);
    }

    const config::target_settings& target_settings() override { return shared_->settings; }
    memory::accessor& memory() override { return translated_; }
    memory::registrar& memory_registrar() override { return map_; }
    ::canceller& canceller() override { return shared_->canceller; }
    zel::circular_log* server_log() override { return &shared_->main_log; }
    zel::circular_log* simulator_log() override { return shared_->existing_simulator_log(); }
    zel::logger& simulator_logger() override { return shared_->simulator_tee(); }
    memory::map* memory_map() override { return &map_; }
    memory::translator_registrar* translators() override { return &translated_; }
    simulator::waiter& waiter() override { return waiter_; }

    std::shared_ptr<sim_channels::store> sample_channels(std::int32_t target) override {
        std::lock_guard<std::mutex> lock(stores_mutex_);
        std::shared_ptr<sim_channels::store>& s = stores_[target];
        if (!s) {
            s = sim_channels::create_store();
        }
        return s;
    }

    bool ruv_log_call(std::uint32_t target, processor_callstack& stack) override {
        std::vector<std::uint32_t> words(ruv_log_words);
        stack.read_arguments(ruv_log_words, words.data());
        const std::string text = format_ruv_log(target, words, memory());
        {
            const auto end = channels_of(target)->simulator_end(ruv_log_channel);
            end->write(reinterpret_cast<const std::uint8_t*>(text.c_str()),
                       static_cast<std::uint32_t>(text.size() + 1));
        }
        log(zel::log_level::info, std::string(), ruv_log_prefix + text);
        return true;
    }

    bool bios_call(std::uint32_t target, processor_callstack& stack) override {
        std::uint32_t words[bios_words] = {};
        stack.read_arguments(bios_words, words);
        const bios_request request(words);
        if (request.type != bios_request_type) {
            return false;
        }
        const std::shared_ptr<sim_channels::store> store = channels_of(target);
        if (request.channel > static_cast<std::uint32_t>(store->max_channel())) {
            shared_->main_tee.log(zel::log_level::warning, std::string(),
                                  invalid_bios_channel_text);
            stack.set_result(bios_refused, bios_refused);
            return true;
        }
        const auto end = store->simulator_end(static_cast<std::int32_t>(request.channel));
        if (request.function < 0) {
            return false;
        }
        if (request.function == 0 || request.function > bios_function::channel_status) {
            shared_->main_tee.log(zel::log_level::warning, std::string(),
                                  zel::format_text(unknown_bios_call_format, request.function,
                                                   static_cast<int>(request.channel),
                                                   request.argument_2, request.argument_3,
                                                   request.argument_4));
            stack.set_result(bios_refused, bios_refused);
            return true;
        }
        const std::uint32_t value = run_bios_function(request, *end, target);
        stack.set_result(0, value);
        return true;
    }

protected:
    void do_log(int level, const std::string& tag, const std::string& text) override {
        shared_->main_tee.log(level, tag, text);
    }

private:
    std::shared_ptr<sim_channels::store> channels_of(std::uint32_t target) {
        return sample_channels(static_cast<std::int32_t>(target));
    }

    std::uint32_t run_bios_function(const bios_request& r, sim_channels::channel& end,
                                    std::uint32_t target) {
        switch (r.function) {
        case bios_function::get_character: {
            if (end.data_available() == 0) {
                return no_character;
            }
            std::uint8_t byte = 0;
            end.read(&byte, 1);
            return static_cast<std::uint32_t>(
                static_cast<std::int32_t>(static_cast<std::int8_t>(byte)));
        }
        case bios_function::put_character: {
            if (end.space() == 0) {
                return 1;
            }
            const auto byte = static_cast<std::uint8_t>(r.argument_2);
            end.write(&byte, 1);
            return 0;
        }
        case bios_function::read_block: {
            const std::uint32_t n = std::min(end.data_available(), r.argument_2);
            if (n > 0) {
                // The range is checked before the channel gives up its bytes.
                const zel::address_range range(address(r.argument_3), n);
                std::vector<std::uint8_t> data(n);
                end.read(data.data(), n);
                memory().write(memory::request(target, range, data.data(), bios_memory_type));
            }
            write_words(target, r.argument_4, {n});
            return 0;
        }
        case bios_function::write_block: {
            const std::uint32_t n = std::min(end.space(), r.argument_2);
            if (n > 0) {
                std::vector<std::uint8_t> data(n);
                memory::request request(target, zel::address_range(address(r.argument_3), n),
                                        data.data(), bios_memory_type);
                memory().read(request);
                end.write(data.data(), n);
            }
            write_words(target, r.argument_4, {n});
            return 0;
        }
        default: // channel status
            write_words(target, r.argument_4, {end.data_available(), end.space()});
            return 0;
        }
    }

    static TargetAddress address(std::uint32_t a) {
        return TargetAddress(a, TargetAddress::kind_32);
    }

    // Consecutive 32-bit words in the target's (little-endian) order, as one write: a run past
    // the top of the address space is refused before anything is written.
    void write_words(std::uint32_t target, std::uint32_t at,
                     std::initializer_list<std::uint32_t> values) {
        std::vector<std::uint8_t> bytes;
        for (const std::uint32_t v : values) {
            for (int i = 0; i < 4; ++i) {
                bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
            }
        }
        memory().write(memory::request(target, zel::address_range(address(at), bytes.size()),
                                       bytes.data(), bios_memory_type));
    }

    std::shared_ptr<shared_state> shared_;
    memory::map map_;
    memory::translated_accessor translated_;
    session_waiter waiter_;
    std::mutex stores_mutex_;
    std::map<std::int32_t, std::shared_ptr<sim_channels::store>> stores_;
};

} // namespace

std::shared_ptr<virtual_vrell_utilities>
create_session_utilities(std::uint32_t session_parameter, const config::target_settings& settings,
                         zel::write_logger& logger, ::canceller& canceller) {
    return std::make_shared<utils>(
        std::make_shared<shared_state>(session_parameter, settings, logger, canceller));
}

} // namespace simulator
