#include "simulators/galnor/galnor_comms.h"

#include "foundation/log/logger.h"
#include "foundation/text/strings.h"
#include "probe_server/server_exception.h"
#include "probe_server/target_settings.h"
#include "simulators/comms/comms_ranges.h"
#include "simulators/simcore_comms.h"

#include <cctype>
#include <cstring>
#include <limits>

namespace simulator {

namespace {

const char* const trying_format = "Trying to load %s from %s";
const char* const found_library_format = "Found library at %s";
const char* const load_failed_format = "Failed to load galnor library (%s)\n";
const char* const connect_failed_format = "Failed to connect to %s : %s\n";
const char* const create_failed_text = "Failed to create AXconn object";
const char* const connecting_text = "Connecting to ";
const char* const found_core_format = "Found korva \"%s\"";
const char* const filtered_format =
    "  ignoring core because name does not match filter-cores \"%s\", ignoring";
const char* const txenable_format = "  TXENABLE = 0x%08x";
const char* const version_format = "  KORVA version = 0x%08x";
const char* const old_core_text = "  ignoring this core because the version is < 0x01020000";
const char* const registers_format = "  use_read_write_registers = %s";
const char* const failed_format = "%s : Failed to %s, error = %d (%s)";
const char* const unknown_holder = "<unknown>";
const char* const no_ioctl_text = "Command not available in this comms type";
const char* const bad_memory_type_text = "Simulator does not support that memory type";
const char* const bad_target_format = "Invalid target number %d";
const char* const too_long_format = "A transfer of %llu bytes is too long for the library";

constexpr int explore_mode = 4;
constexpr std::size_t word_size = 4;
constexpr int largest_transfer = 1024;
constexpr std::uint32_t korva_family = 3;
constexpr std::uint32_t korva_kind = 3;
// TXENABLE of thread 0, whose bit 11 says that it holds the version itself; otherwise the
// version is the core's identification word.
constexpr std::uint32_t txenable_address = 0x04800000;
constexpr std::uint32_t identification_address = 0x04830000;
constexpr std::uint32_t txenable_holds_version = 0x800;
constexpr std::uint32_t txenable_minor_mask = 0xF0;
constexpr std::uint32_t txenable_major_mask = 0xFFFF0000;
constexpr std::uint32_t oldest_version = 0x01020000;
constexpr std::int32_t no_thread = -1;

// Results that mean the probe or target went away.
bool is_lost_connection(int code) {
    return code == -7 || code == -10 || code == -12 || code == -15 || code == -17;
}
constexpr int probe_in_use = -16;

bool begins_with_ignoring_case(const std::string& text, const std::string& prefix) {
    if (prefix.size() > text.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) {
            text += ':';
        }
        text += parts[i];
    }
    return text;
}

void check_type(std::uint8_t type) {
    if (type != 0) {
        throw exceptions::simulator_bad_memory_type(bad_memory_type_text);
    }
}

// The library counts words in a signed 32-bit number.
std::uint64_t checked_length(const zel::address_range& range) {
    const std::uint64_t length = range_length(range);
    if (length / word_size + 1 >
        static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        exceptions::raise_category_error(
            exceptions::code::bad_parameter,
            zel::format_text(too_long_format, static_cast<unsigned long long>(length)));
    }
    return length;
}

} // namespace

galnor_comms::galnor_comms(const std::string& name, zel::logger& logger, std::uint32_t,
                           const config::target_settings& settings)
    : name_(name), use_read_write_registers_(settings.use_read_write_registers()) {
    try {
        connect(logger, settings);
    } catch (const zel::dynamic::error& e) {
        logger.error(zel::format_text(load_failed_format, e.what()));
    } catch (const exceptions::simulator_error& e) {
        logger.error(zel::format_text(connect_failed_format, name_.c_str(), e.what()));
    } catch (...) {
        // The destructor does not run for a constructor that fails.
        release();
        throw;
    }
}

galnor_comms::~galnor_comms() {
    release();
}

void galnor_comms::release() noexcept {
    if (library_ && connection_) {
        library_->jtag_release(connection_.get());
        library_->conn_disconnect(connection_.get());
    }
}

void galnor_comms::connect(zel::logger& logger, const config::target_settings& settings) {
    const std::vector<std::string> directories = galnor_library_directories(settings.search_path());
    logger.info(zel::format_text(trying_format, galnor_library_file, joined(directories).c_str()));
    const zel::dynamic::library loaded =
        zel::dynamic::load_first(galnor_library_file, galnor_library_candidates(directories));
    library_ = std::make_shared<galnor_lib>(loaded);
    logger.info(zel::format_text(found_library_format, library_->path.c_str()));

    void* handle = library_->conn_create();
    if (handle == nullptr) {
        throw exceptions::simulator_error(create_failed_text);
    }
    std::shared_ptr<galnor_lib> library = library_;
    connection_ = std::shared_ptr<void>(handle, [library](void* h) { library->conn_destroy(h); });

    logger.info(connecting_text + name_);
    check(library_->conn_connect(handle, name_.c_str(), 0, 0), "conn_connect");
    if (settings.jtag_clock() != 0) {
        check(library_->jtag_settck(handle, settings.jtag_clock(), 0), "jtag_settck");
    }
    check(library_->jtag_explore(handle, explore_mode), "jtag_explore");

    const std::string filter = settings.filter_cores();
    for (int index = 0;; ++index) {
        void* found = library_->korva_enum(handle, index);
        if (found == nullptr) {
            break;
        }
        const char* core_name = library_->korva_name(found);
        const std::string name = core_name != nullptr ? core_name : "";
        logger.info(zel::format_text(found_core_format, name.c_str()));
        if (!filter.empty() && !begins_with_ignoring_case(name, filter)) {
            logger.info(zel::format_text(filtered_format, filter.c_str()));
            continue;
        }
        std::uint32_t word = 0;
        check(library_->korva_readblock(found, txenable_address, 1, &word), "read CT.0");
        logger.info(zel::format_text(txenable_format, word));
        std::uint32_t version = 0;
        if ((word & txenable_holds_version) != 0) {
            version = (word & txenable_major_mask) | ((word & txenable_minor_mask) << 4);
        } else {
            check(library_->korva_readblock(found, identification_address, 1, &version),
                  "read KORVAC_ID");
        }
        logger.info(zel::format_text(version_format, version));
        if (version < oldest_version) {
            logger.info(old_core_text);
            continue;
        }
        simulator_target_description d;
        d.family = korva_family;
        d.kind = korva_kind;
        for (std::size_t i = 0; i < d.identity.size(); ++i) {
            d.identity[i] = static_cast<std::uint8_t>(version >> (8 * (3 - i)));
        }
        d.reserved = 0;
        d.big_endian = 0;
        add_target(d);
        cores_.push_back(found);
        threads_.push_back(no_thread);
    }
    logger.info(zel::format_text(registers_format, use_read_write_registers_ ? "true" : "false"));
}

void galnor_comms::check(int result, const char* operation) const {
    if (result >= 0) {
        return;
    }
    const std::string message = zel::format_text(failed_format, name_.c_str(), operation, result,
                                                 galnor_error_text(result));
    if (is_lost_connection(result)) {
        throw exceptions::connection_lost(message);
    }
    if (result == probe_in_use) {
        throw exceptions::simulator_in_use(static_cast<std::uint32_t>(-result), unknown_holder);
    }
    throw exceptions::simulator_error(message);
}

void* galnor_comms::core(int target) const {
    if (target < 0 || static_cast<std::size_t>(target) >= cores_.size()) {
        throw exceptions::simulator_bad_target_index(zel::format_text(bad_target_format, target));
    }
    return cores_[static_cast<std::size_t>(target)];
}

void galnor_comms::select_thread(int target, std::uint32_t thread) {
    void* c = core(target);
    std::int32_t& current = threads_[static_cast<std::size_t>(target)];
    if (static_cast<std::int32_t>(thread) == current) {
        return;
    }
    check(library_->korva_set_thread(c, static_cast<unsigned char>(thread & 0xFF)), "set thread");
    current = static_cast<std::int32_t>(thread);
}

void galnor_comms::read_words(void* c, std::uint32_t address, std::uint32_t* words,
                              std::uint64_t count) {
    check(library_->korva_readblock(c, address, static_cast<std::int32_t>(count), words),
          "read memory");
}

void galnor_comms::write_words(void* c, std::uint32_t address, std::uint32_t* words,
                               std::uint64_t count) {
    check(library_->korva_writeblock(c, address, static_cast<std::int32_t>(count), words),
          "write memory");
}

void galnor_comms::ioctl(int, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t*) {
    exceptions::raise_category_error(exceptions::code::not_available, no_ioctl_text);
}

void galnor_comms::read_memory(int target, std::uint32_t thread, zel::address_range range,
                               std::uint8_t* buffer, std::uint8_t type) {
    check_type(type);
    const std::uint64_t length = checked_length(range);
    select_thread(target, thread);
    void* c = core(target);
    const auto start = static_cast<std::uint32_t>(range.start);
    const std::uint64_t words = length / word_size;
    const std::size_t tail = static_cast<std::size_t>(length % word_size);
    // Whole words, plus the word that holds the tail bytes.
    std::vector<std::uint32_t> read(words + (tail != 0 ? 1 : 0));
    read_words(c, start, read.data(), words);
    if (tail != 0) {
        read_words(c, start + static_cast<std::uint32_t>(words * word_size), &read[words], 1);
    }
    if (length != 0) {
        std::memcpy(buffer, read.data(), static_cast<std::size_t>(length));
    }
}

void galnor_comms::write_memory(int target, std::uint32_t thread, zel::address_range range,
                                const std::uint8_t* buffer, std::uint8_t type) {
    check_type(type);
    const std::uint64_t length = checked_length(range) & 0xFFFFFFFFu;
    if (length == 0) {
        return;
    }
    select_thread(target, thread);
    void* c = core(target);
    const auto start = static_cast<std::uint32_t>(range.start);
    const std::uint64_t words = length / word_size;
    const std::size_t tail = static_cast<std::size_t>(length % word_size);
    if (words != 0) {
        std::vector<std::uint32_t> written(words);
        std::memcpy(written.data(), buffer, static_cast<std::size_t>(words * word_size));
        write_words(c, start, written.data(), words);
    }
    if (tail != 0) {
        // The tail bytes replace the start of the word that holds them.
        const std::uint32_t at = start + static_cast<std::uint32_t>(words * word_size);
        std::uint32_t word = 0;
        read_words(c, at, &word, 1);
        std::memcpy(&word, buffer + words * word_size, tail);
        write_words(c, at, &word, 1);
    }
}

bool galnor_comms::has_memory_type(int, std::uint8_t) {
    return false;
}

bool galnor_comms::use_read_write_registers(int target) {
    return use_read_write_registers_ && this->target(target).description().family == korva_family;
}

void galnor_comms::read_registers(int target, std::uint32_t thread,
                                  const std::vector<std::uint32_t>& indexes,
                                  std::vector<std::uint64_t>& values) {
    select_thread(target, thread);
    void* c = core(target);
    values.assign(indexes.size(), 0);
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        std::uint32_t value = 0;
        check(library_->korva_readreg(c, indexes[i], &value), "read register");
        values[i] = value;
    }
}

void galnor_comms::write_registers(int target, std::uint32_t thread,
                                   const std::vector<std::uint32_t>& indexes,
                                   const std::vector<std::uint64_t>& values) {
    select_thread(target, thread);
    void* c = core(target);
    for (std::size_t i = 0; i < indexes.size() && i < values.size(); ++i) {
        check(library_->korva_writereg(c, indexes[i], static_cast<std::uint32_t>(values[i])),
              "write register");
    }
}

void galnor_comms::hard_reset() {}

int galnor_comms::max_transfer_size() {
    return largest_transfer;
}

std::string galnor_comms::statistics() {
    return std::string();
}

void galnor_comms::reset_target(int) {}

int galnor_comms::thread_count(int) {
    return 1;
}

bool galnor_comms::dcl_events_supported() {
    return false;
}

} // namespace simulator
