#include "cores/soc/dcl_binding.h"

#include "cores/access/channel_manager.h"
#include "cores/framework/core.h"
#include "cores/framework/dcl/exception.h"
#include "cores/framework/log_numbers.h"
#include "cores/framework/memory/accessor.h"
#include "cores/framework/memory/range_operations.h"
#include "cores/framework/simulator_processor.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "probe_server/accessor_requests.h"
#include "targets/register_table.h"

#include <cstring>
#include <map>
#include <vector>

const char* const dcl_bad_thread_text = "Bad thread ID or target not available";

namespace {

const char* const read_memory_format =
    "DCL read_mem: thrd: %d, begin: 0x%x, size: 0x%x, count %d, data: 0x%x, type: %d\n";
const char* const write_memory_format =
    "DCL write_memory: thrd: %d, begin: 0x%x, size: 0x%x, count %d, data: 0x%x, type: %d\n";
const char* const run_text = "DCL run\n";
const char* const stop_text = "DCL stop\n";
const char* const is_valid_register_text = "DCL is_valid_register\n";
const char* const register_to_string_text = "DCL register_to_string\n";
const char* const read_register_format = "DCL read_register index %d\n";
const char* const write_register_text = "DCL write_register\n";
const char* const write_trigger_format = "DCL write_trigger val: %d\n";
const char* const read_trigger_format = "DCL read_trigger val: %d\n";
const char* const not_supported_text = "not supported";
const char* const channel_failure_format = "%s : %x\n";
const char* const memory_read_failed_text = "DCL memory read failed";
const char* const memory_write_failed_text = "DCL memory write failed";
const char* const bad_range_text = "DCL memory range ends before it starts";
const char* const channel_full_text = "Channel has no space for the data";
const char* const channel_short_text = "Channel holds less data than requested";

constexpr std::uint32_t word_bytes = 4;
constexpr std::uint32_t big_endian_config = 1;
// The selector's thread-context field when it names none.
constexpr std::int16_t no_thread_context = -1;

// Sides of a host channel, as channel manager clients.
constexpr std::uint32_t target_side = channels::external_client;
constexpr std::uint32_t host_side = channels::internal_client;

bool host_is_little_endian() {
    const std::uint16_t probe = 1;
    std::uint8_t first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

// The n low bytes of value, stored in host order.
void put_host_order(std::uint8_t* out, std::uint32_t value, std::uint32_t n) {
    const bool little = host_is_little_endian();
    for (std::uint32_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * (little ? i : n - 1 - i)));
    }
}

std::uint32_t get_host_order(const std::uint8_t* in, std::uint32_t n) {
    const bool little = host_is_little_endian();
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        value |= std::uint32_t{in[i]} << (8 * (little ? i : n - 1 - i));
    }
    return value;
}

// The bit position, within a target word, of n bytes at byte offset k.
std::uint32_t lane_shift(std::uint32_t k, std::uint32_t n, bool big_endian) {
    return 8 * (big_endian ? word_bytes - k - n : k);
}

std::uint32_t lane_mask(std::uint32_t n) {
    return n >= word_bytes ? 0xffffffffu : (std::uint32_t{1} << (8 * n)) - 1;
}

// The part of one target word that a range covers: byte offset and count within the word, and
// the offset of the first of those bytes in the caller's buffer.
struct word_piece {
    std::uint64_t address;
    std::uint32_t offset;
    std::uint32_t count;
    std::uint64_t buffer_offset;
};

// The pieces of [start, end), word by word, from the word containing start.
std::vector<word_piece> pieces_of(std::uint32_t start, std::uint32_t end) {
    std::vector<word_piece> pieces;
    const std::uint64_t first = start & ~std::uint64_t{word_bytes - 1};
    for (std::uint64_t w = first; w < end; w += word_bytes) {
        const std::uint64_t low = w < start ? start : w;
        const std::uint64_t high = w + word_bytes > end ? end : w + word_bytes;
        pieces.push_back({w, static_cast<std::uint32_t>(low - w),
                          static_cast<std::uint32_t>(high - low), low - start});
    }
    return pieces;
}

std::uint32_t first_word(const void* buffer, std::uint32_t length) {
    std::uint32_t word = 0;
    std::memcpy(&word, buffer, length < word_bytes ? length : word_bytes);
    return word;
}

class hardware_target : public dcl::target {
public:
    hardware_target(core& target_core, std::uint32_t soc, std::uint32_t core_number)
        : core_(target_core), soc_(soc), core_number_(core_number) {}

    bool is_valid_memory(std::uint8_t, std::uint32_t, std::uint32_t) override { return true; }

    void read_memory(std::int32_t thread, std::uint32_t start, std::uint32_t end, void* buffer,
                     std::uint8_t memory_type) override {
        const std::uint32_t length = begin_access("read_memory", read_memory_format, thread, start,
                                                  end, buffer, memory_type);
        if (length == 0) {
            return;
        }
        const auto t = static_cast<std::uint32_t>(thread);
        auto* out = static_cast<std::uint8_t*>(buffer);
        if (start % word_bytes == 0 && length % word_bytes == 0) {
            read_words(t, memory_type, start, length / word_bytes, out);
            return;
        }
        const std::vector<word_piece> pieces = pieces_of(start, end);
        std::vector<std::uint8_t> words(pieces.size() * word_bytes);
        read_words(t, memory_type, pieces.front().address,
                   static_cast<std::uint32_t>(pieces.size()), words.data());
        const bool big = is_big_endian();
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const word_piece& p = pieces[i];
            const std::uint8_t* word = &words[i * word_bytes];
            if (p.count == word_bytes) {
                std::memcpy(out + p.buffer_offset, word, word_bytes);
                continue;
            }
            const std::uint32_t value = get_host_order(word, word_bytes);
            const std::uint32_t part =
                (value >> lane_shift(p.offset, p.count, big)) & lane_mask(p.count);
            put_host_order(out + p.buffer_offset, part, p.count);
        }
    }

    void write_memory(std::int32_t thread, std::uint32_t start, std::uint32_t end,
                      const void* buffer, std::uint8_t memory_type) override {
        const std::uint32_t length = begin_access("write_memory", write_memory_format, thread,
                                                  start, end, buffer, memory_type);
        if (length == 0) {
            return;
        }
        const auto t = static_cast<std::uint32_t>(thread);
        const auto* in = static_cast<const std::uint8_t*>(buffer);
        if (start % word_bytes == 0 && length % word_bytes == 0) {
            write_words(t, memory_type, start, length / word_bytes, in);
            return;
        }
        const std::vector<word_piece> pieces = pieces_of(start, end);
        std::vector<std::uint8_t> words(pieces.size() * word_bytes);
        const bool big = is_big_endian();
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const word_piece& p = pieces[i];
            std::uint8_t* word = &words[i * word_bytes];
            if (p.count == word_bytes) {
                std::memcpy(word, in + p.buffer_offset, word_bytes);
                continue;
            }
            // Only the first and the last word can be partial: keep their other bytes.
            read_words(t, memory_type, p.address, 1, word);
            const std::uint32_t shift = lane_shift(p.offset, p.count, big);
            const std::uint32_t mask = lane_mask(p.count) << shift;
            const std::uint32_t part = get_host_order(in + p.buffer_offset, p.count) << shift;
            const std::uint32_t merged = (get_host_order(word, word_bytes) & ~mask) | (part & mask);
            put_host_order(word, merged, word_bytes);
        }
        write_words(t, memory_type, pieces.front().address,
                    static_cast<std::uint32_t>(pieces.size()), words.data());
    }

    void run(std::int32_t thread) override {
        log_message(soc_, core_number_, server_log_level::info, "run", "%s", run_text);
        thread_selector selector;
        selector.soc = soc_;
        selector.core = core_number_;
        selector.thread = static_cast<std::uint16_t>(checked_thread(thread));
        selector.sub_thread = no_thread_context;
        core_.resume({selector}, false, false);
    }

    void stop(std::int32_t thread) override {
        log_message(soc_, core_number_, server_log_level::info, "stop", "%s", stop_text);
        core_.suspend(checked_thread(thread), -1);
    }

    bool is_valid_register(std::int32_t, std::uint32_t) override {
        log_message(soc_, core_number_, server_log_level::info, "is_valid_register", "%s",
                    is_valid_register_text);
        return true;
    }

    std::string register_to_string(std::int32_t, std::uint32_t) override {
        log_message(soc_, core_number_, server_log_level::info, "register_to_string", "%s",
                    register_to_string_text);
        return not_supported_text;
    }

    integer_variant read_register(std::int32_t thread, std::uint32_t register_number) override {
        log_message(soc_, core_number_, server_log_level::info, "read_register",
                    read_register_format, static_cast<int>(register_number));
        return core_.read_register(checked_thread(thread), 0, 0, register_number);
    }

    void write_register(std::int32_t thread, std::uint32_t register_number,
                        const integer_variant& value) override {
        log_message(soc_, core_number_, server_log_level::info, "write_register", "%s",
                    write_register_text);
        core_.write_register(checked_thread(thread), 0, 0, register_number, value);
    }

    void write_trigger(std::uint32_t, bool value) override {
        log_message(soc_, core_number_, server_log_level::info, "write_trigger",
                    write_trigger_format, value ? 1 : 0);
    }

    bool read_trigger(std::uint32_t) override {
        log_message(soc_, core_number_, server_log_level::info, "read_trigger", read_trigger_format,
                    0);
        return false;
    }

private:
    std::uint32_t checked_thread(std::int32_t thread) {
        if (thread < 0 || static_cast<std::uint32_t>(thread) >= core_.thread_count()) {
            exceptions::raise_category_error(exceptions::code::bad_parameter, dcl_bad_thread_text);
        }
        return static_cast<std::uint32_t>(thread);
    }

    // Checks the range, logs the access with its first word, then checks the thread; the
    // length of the range.
    std::uint32_t begin_access(const char* source, const char* format, std::int32_t thread,
                               std::uint32_t start, std::uint32_t end, const void* buffer,
                               std::uint8_t memory_type) {
        if (end < start) {
            exceptions::raise_category_error(exceptions::code::bad_parameter, bad_range_text);
        }
        const std::uint32_t length = end - start;
        log_message(soc_, core_number_, server_log_level::info, source, format, thread, start,
                    word_bytes, length / word_bytes, first_word(buffer, length), memory_type);
        checked_thread(thread);
        return length;
    }

    bool is_big_endian() { return core_.read_core_config() == big_endian_config; }

    void read_words(std::uint32_t thread, std::uint8_t memory_type, std::uint64_t address,
                    std::uint32_t count, std::uint8_t* out) {
        const reply_area area{out, std::size_t{count} * word_bytes};
        if (!core_.read_memory(thread, 0, 1, memory_type, 0, count, word_bytes, address, area)) {
            exceptions::raise_category_error(exceptions::code::command_fatal,
                                             memory_read_failed_text);
        }
    }

    void write_words(std::uint32_t thread, std::uint8_t memory_type, std::uint64_t address,
                     std::uint32_t count, const std::uint8_t* in) {
        const request_bytes data{in, std::size_t{count} * word_bytes};
        if (!core_.write_memory(thread, 0, 1, memory_type, 0, count, word_bytes, address, data)) {
            exceptions::raise_category_error(exceptions::code::command_fatal,
                                             memory_write_failed_text);
        }
    }

    core& core_;
    std::uint32_t soc_;
    std::uint32_t core_number_;
};

class hardware_channel : public dcl::channel {
public:
    hardware_channel(std::shared_ptr<channels::p_channel> channel, std::uint32_t side)
        : channel_(std::move(channel)), side_(side) {}

    void write(const integer_variant& value, std::uint32_t width) override {
        std::uint8_t bytes[8] = {};
        value.to_bytes(bytes, width);
        if (channel_->insert(bytes, width, side_) != width) {
            dcl::fail<dcl::exception_codes::operation_failed>(channel_full_text);
        }
    }

    integer_variant read(std::uint32_t width, bool is_signed) override {
        if (channel_->used(side_) < width) {
            dcl::fail<dcl::exception_codes::operation_failed>(channel_short_text);
        }
        std::uint64_t buffer = 0;
        channel_->extract(reinterpret_cast<std::uint8_t*>(&buffer), width, side_);
        return integer_variant::from_bytes(&buffer, width, is_signed);
    }

    std::uint32_t space() override { return channel_->free(side_); }
    std::uint32_t data_available() override { return channel_->used(side_); }

private:
    std::shared_ptr<channels::p_channel> channel_;
    std::uint32_t side_;
};

class hardware_channel_creator : public dcl::channel_creator {
public:
    hardware_channel_creator(channels::channel_manager& manager, std::int32_t thread)
        : manager_(manager), thread_(thread) {}

    std::shared_ptr<dcl::channel> create_target_channel(std::int32_t number) override {
        return get(target_, number, target_side, "create_target_channel");
    }

    std::shared_ptr<dcl::channel> create_host_channel(std::int32_t number) override {
        return get(host_, number, host_side, "create_host_channel");
    }

private:
    using cache = std::map<std::int32_t, std::shared_ptr<dcl::channel>>;

    std::shared_ptr<dcl::channel> get(cache& channels, std::int32_t number, std::uint32_t side,
                                      const char* source) {
        const auto found = channels.find(number);
        if (found != channels.end()) {
            return found->second;
        }
        std::shared_ptr<channels::p_channel> channel;
        try {
            channel = manager_.get_channel(static_cast<std::uint32_t>(number),
                                           static_cast<std::uint32_t>(thread_));
        } catch (const exceptions::base_exception& e) {
            log_message(no_unit, no_core, server_log_level::exception, source,
                        channel_failure_format, e.what(), e.code());
            dcl::fail<dcl::exception_codes::channel_out_of_range>(dcl::channel_out_of_range_text);
        }
        auto wrapped = std::make_shared<hardware_channel>(std::move(channel), side);
        channels.emplace(number, wrapped);
        return wrapped;
    }

    channels::channel_manager& manager_;
    std::int32_t thread_;
    cache target_;
    cache host_;
};

class simulator_target : public dcl::target {
public:
    explicit simulator_target(simulator::processor& processor) : processor_(processor) {}

    bool is_valid_memory(std::uint8_t memory_type, std::uint32_t start,
                         std::uint32_t end) override {
        return processor_.memory().is_mapped(memory_type, memory::full_range(start, end));
    }

    void read_memory(std::int32_t thread, std::uint32_t start, std::uint32_t end, void* buffer,
                     std::uint8_t memory_type) override {
        if (end == start) {
            return;
        }
        memory::read_request(processor_.memory(), static_cast<std::uint32_t>(thread),
                             memory::full_range(start, end), static_cast<std::uint8_t*>(buffer),
                             memory_type);
    }

    void write_memory(std::int32_t thread, std::uint32_t start, std::uint32_t end,
                      const void* buffer, std::uint8_t memory_type) override {
        if (end == start) {
            return;
        }
        memory::write_request(processor_.memory(), static_cast<std::uint32_t>(thread),
                              memory::full_range(start, end),
                              static_cast<const std::uint8_t*>(buffer), memory_type);
    }

    void run(std::int32_t thread) override {
        processor_.resume(static_cast<std::uint32_t>(thread), false);
    }

    void stop(std::int32_t thread) override { processor_.halt(static_cast<std::uint32_t>(thread)); }

    bool is_valid_register(std::int32_t thread, std::uint32_t register_number) override {
        return processor_.register_table(static_cast<std::uint32_t>(thread))
            .contains(register_number);
    }

    std::string register_to_string(std::int32_t thread, std::uint32_t register_number) override {
        return processor_.register_table(static_cast<std::uint32_t>(thread)).name(register_number);
    }

    integer_variant read_register(std::int32_t thread, std::uint32_t register_number) override {
        return processor_.read_register(static_cast<std::uint32_t>(thread), register_number);
    }

    void write_register(std::int32_t thread, std::uint32_t register_number,
                        const integer_variant& value) override {
        processor_.write_register(static_cast<std::uint32_t>(thread), register_number, value);
    }

    void write_trigger(std::uint32_t trigger, bool value) override {
        triggers_[trigger] = value ? 1 : 0;
    }

    bool read_trigger(std::uint32_t trigger) override { return triggers_[trigger] != 0; }

private:
    simulator::processor& processor_;
    std::map<std::uint32_t, std::uint8_t> triggers_;
};

class simulator_channel : public dcl::channel {
public:
    explicit simulator_channel(std::shared_ptr<simulator::channel> channel)
        : channel_(std::move(channel)) {}

    void write(const integer_variant& value, std::uint32_t width) override {
        if (channel_->free_space() < width) {
            dcl::fail<dcl::exception_codes::operation_failed>(channel_full_text);
        }
        channel_->write(value.low_bytes(width), width);
    }

    integer_variant read(std::uint32_t width, bool is_signed) override {
        if (channel_->data_available() < width) {
            dcl::fail<dcl::exception_codes::operation_failed>(channel_short_text);
        }
        std::uint64_t buffer = 0;
        channel_->read(buffer, width);
        return integer_variant::from_bytes(buffer, width, is_signed);
    }

    std::uint32_t space() override { return channel_->free_space(); }
    std::uint32_t data_available() override { return channel_->data_available(); }

    bool wraps(const std::shared_ptr<simulator::channel>& channel) const {
        return channel_ == channel;
    }

private:
    std::shared_ptr<simulator::channel> channel_;
};

// Keeps the channel it made for each number: a command that uses a channel only for the length
// of one call must still find it alive while the call runs.
class simulator_channel_creator : public dcl::channel_creator {
public:
    explicit simulator_channel_creator(simulator::channel_store& store) : store_(store) {}

    std::shared_ptr<dcl::channel> create_target_channel(std::int32_t number) override {
        return get(target_, number, &simulator::channel_store::target_channel);
    }

    std::shared_ptr<dcl::channel> create_host_channel(std::int32_t number) override {
        return get(host_, number, &simulator::channel_store::host_channel);
    }

private:
    using cache = std::map<std::int32_t, std::shared_ptr<dcl::channel>>;
    using getter = std::shared_ptr<simulator::channel> (simulator::channel_store::*)(std::uint32_t);

    std::shared_ptr<dcl::channel> get(cache& channels, std::int32_t number, getter make) {
        std::shared_ptr<simulator::channel> channel =
            (store_.*make)(static_cast<std::uint32_t>(number));
        // A store that has no such channel gives none; the context refuses that.
        if (!channel) {
            return nullptr;
        }
        std::shared_ptr<dcl::channel>& slot = channels[number];
        if (!slot || !slot_wraps(slot, channel)) {
            slot = std::make_shared<simulator_channel>(std::move(channel));
        }
        return slot;
    }

    static bool slot_wraps(const std::shared_ptr<dcl::channel>& slot,
                           const std::shared_ptr<simulator::channel>& channel) {
        return static_cast<const simulator_channel&>(*slot).wraps(channel);
    }

    simulator::channel_store& store_;
    cache target_;
    cache host_;
};

} // namespace

std::shared_ptr<dcl::context> make_dcl_context(core& target_core, std::uint32_t soc,
                                               std::uint32_t core_number, std::int32_t thread,
                                               channels::channel_manager& channels,
                                               dcl::attach_map& attachments) {
    return std::make_shared<dcl::context>(
        std::make_unique<hardware_target>(target_core, soc, core_number),
        std::make_unique<hardware_channel_creator>(channels, thread), thread, attachments);
}

std::shared_ptr<dcl::context> make_dcl_context(simulator::processor& processor, std::int32_t thread,
                                               simulator::channel_store& channels,
                                               dcl::attach_map& attachments) {
    return std::make_shared<dcl::context>(std::make_unique<simulator_target>(processor),
                                          std::make_unique<simulator_channel_creator>(channels),
                                          thread, attachments);
}
