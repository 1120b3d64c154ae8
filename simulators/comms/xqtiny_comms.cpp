/*
 * Passes memory, register and reset requests for the cores behind a probe to the XQtiny C library.
 * The constructor does the whole discovery: connect() opens library and probe, and add_core()
 * records the devices of a core's threads in devices_, where device() finds them for later
 * requests. Library failures come to light in check(), so it has to follow a call before the next
 * one is made. Memory moves in 4-byte words, so reads and writes first split a byte range into
 * whole words and a tail.
 */
#include "simulators/comms/xqtiny_comms.h"

#include "cores/framework/memory/range_operations.h"
#include "foundation/log/logger.h"
#include "foundation/text/strings.h"
#include "probe_server/server_exception.h"
#include "probe_server/target_settings.h"
#include "simulators/comms/comms_ranges.h"
#include "simulators/simcore_comms.h"

#include <array>
#include <cstring>
#include <vector>

namespace simulator {

namespace {

const char* const load_failed_format = "Failed to load XQtiny library (%s)\n";
const char* const connect_failed_format = "Failed to connect to %s : %s\n";
const char* const no_ioctl_text = "Command not available in this comms type";
const char* const bad_memory_type_text = "Simulator does not support that memory type";
const char* const short_read_format =
    "XQtiny read %d bytes of the requested %d bytes from address %s";
const char* const bad_target_format = "Invalid target number %d";
const char* const bad_thread_format = "Invalid thread number %d:%d";

constexpr std::int32_t word_size = 4;
constexpr std::int32_t no_flags = 0;
constexpr int largest_transfer = 1024;

constexpr std::uint32_t korva_family = 3;
constexpr std::uint32_t device_family = 255;
constexpr std::uint32_t quv_family = 4;
// Korva: TXENABLE of thread 0, whose bit 11 says that it holds the version itself; otherwise the
// version is the core's identification word.
constexpr std::uint64_t korva_txenable_address = 0x04800000;
constexpr std::uint64_t korva_identification_address = 0x04830000;
constexpr std::uint32_t txenable_holds_version = 0x800;
constexpr std::uint32_t txenable_minor_mask = 0xF0;
constexpr std::uint32_t txenable_major_mask = 0xFFFF0000;
const std::array<std::uint8_t, 4> quv_identity = {1, 1, 0, 0};

constexpr unsigned hz_per_khz = 1000;

// A range of plain memory as the library moves it: whole words from the start, then the tail
// bytes of one more word.
struct word_split {
    // A length of 10 gives 2 words and a tail of 2 bytes, the tail's word lying 8 bytes past the
    // start. words and tail are computed from length, so length must stay declared before them. A
    // type other than 0 is refused here, before the callers reach the library.
    word_split(const zel::address_range& range, std::uint8_t type)
        : length(range_length(range)), words(length / word_size),
          tail(static_cast<std::size_t>(length % word_size)), start(range.start, range.kind) {
        if (type != 0) {
            throw exceptions::simulator_bad_memory_type(bad_memory_type_text);
        }
    }
    TargetAddress tail_address() const {
        TargetAddress at = start;
        at += words * word_size;
        return at;
    }

    std::uint64_t length;
    std::uint64_t words;
    std::size_t tail;
    TargetAddress start;
};

// How far the range's start lies past the start of its word.
std::uint64_t misalignment(const zel::address_range& range) {
    // A start of 0x1003 gives 3; 0 means that the words can be moved directly.
    return range.start % word_size;
}

} // namespace

// Runs before functions_ is destroyed, because connection_ is declared after it in the class; in
// the reverse order the call would go through a deleted table. A link whose library did not load,
// or whose create() gave 0, has nothing to delete.
xqtiny_comms::connection::~connection() {
    if (functions != nullptr && handle != 0) {
        functions->destroy(handle);
    }
}

xqtiny_comms::xqtiny_comms(const std::string& probe, zel::logger& logger, std::uint32_t,
                           const config::target_settings& settings)
    : use_read_write_registers_(settings.use_read_write_registers()) {
    // Both kinds of failure end inside the constructor, so that the link exists even without a
    // library; devices_ is then empty and device() refuses every target number.
    try {
        connect(probe, settings);
    } catch (const zel::dynamic::error& e) {
        logger.error(zel::format_text(load_failed_format, e.what()));
    } catch (const exceptions::simulator_error& e) {
        logger.error(zel::format_text(connect_failed_format, probe.c_str(), e.what()));
    }
}

xqtiny_comms::~xqtiny_comms() = default;

void xqtiny_comms::connect(const std::string& probe, const config::target_settings& settings) {
    functions_ = load_xqtiny_library(settings);
    // Set before create(), so that the connection is deleted even when a later step throws.
    connection_.functions = functions_.get();
    connection_.handle = library().create();
    check();
    library().connect_probe(connection_.handle, probe.c_str(), 0);
    check();
    library().xq_reset(connection_.handle);
    check();
    library().set_jtag_clock(connection_.handle,
                             static_cast<double>(settings.jtag_clock() / hz_per_khz), nullptr);
    check();

    std::int32_t socs = 0;
    library().get_soc_count(connection_.handle, &socs);
    check();
    for (std::int32_t soc = 0; soc < socs; ++soc) {
        std::int32_t first = 0;
        library().select_device(connection_.handle, soc, 0, 0, &first);
        check();
        std::int32_t cores = 0;
        library().get_core_count(first, &cores);
        check();
        for (std::int32_t core = 0; core < cores; ++core) {
            // Targets are numbered in the order found: with 2 cores on SoC 0 and 1 on SoC 1, the
            // latter's core is target 2.
            add_core(soc, core);
        }
    }
}

void xqtiny_comms::add_core(std::int32_t soc, std::int32_t core) {
    std::int32_t first = 0;
    library().select_device(connection_.handle, soc, core, 0, &first);
    check();

    simulator_target_description d;
    // Set beforehand, so the core counts as Korva if the library leaves the value as it is.
    d.family = korva_family;
    library().get_target_family(first, &d.family);
    check();
    // The library's targets carry their JTAG identification where other links keep 0.
    library().get_jtag_id(first, &d.reserved);
    check();
    if (d.family == korva_family) {
        std::uint32_t version = read_word(first, korva_txenable_address);
        if ((version & txenable_holds_version) != 0) {
            // For 0x00060870, bit 11 is set, bits 4 to 7 move up to give 0x700 and the upper half
            // stays, so the version becomes 0x00060700.
            version = ((version & txenable_minor_mask) << 4) | (version & txenable_major_mask);
        } else {
            version = read_word(first, korva_identification_address);
        }
        // Most significant byte first: 0x00060700 becomes 0, 6, 7, 0.
        for (std::size_t i = 0; i < d.identity.size(); ++i) {
            d.identity[i] = static_cast<std::uint8_t>(version >> (8 * (3 - i)));
        }
    } else if (d.family == quv_family) {
        d.identity = quv_identity;
    }
    add_target(d);

    std::int32_t threads = 0;
    library().get_thread_count(connection_.handle, &threads);
    check();
    std::vector<std::int32_t> thread_devices;
    for (std::int32_t thread = 0; thread < threads; ++thread) {
        std::int32_t device = 0;
        library().select_device(connection_.handle, soc, core, thread, &device);
        check();
        thread_devices.push_back(device);
    }
    // The index in devices_ serves as the target number, so entries must be appended in the order
    // of the add_target() calls, one for each core.
    devices_.push_back(std::move(thread_devices));
}

std::uint32_t xqtiny_comms::read_word(std::int32_t device, std::uint64_t address) {
    std::uint32_t word = 0;
    library().read_memory(device, address, word_size, no_flags, &word);
    check();
    return word;
}

// Null from the library means success. The question must be put before the next library call,
// which could replace the error.
void xqtiny_comms::check() {
    const char* text = library().get_last_error_string(connection_.handle);
    if (text != nullptr) {
        throw exceptions::simulator_error(text);
    }
}

// Both numbers are bounded here, so the memory, register and reset methods need no checks of their
// own; thread is unsigned and needs only the upper bound.
std::int32_t xqtiny_comms::device(int target, std::uint32_t thread) const {
    if (target < 0 || static_cast<std::size_t>(target) >= devices_.size()) {
        exceptions::raise_category_error(exceptions::code::command_fatal,
                                         zel::format_text(bad_target_format, target));
    }
    const auto& threads = devices_[static_cast<std::size_t>(target)];
    if (thread >= threads.size()) {
        exceptions::raise_category_error(
            exceptions::code::command_fatal,
            zel::format_text(bad_thread_format, target, static_cast<int>(thread)));
    }
    return threads[thread];
}

void xqtiny_comms::ioctl(int, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t*) {
    exceptions::raise_category_error(exceptions::code::not_available, no_ioctl_text);
}

void xqtiny_comms::read_memory(int target, std::uint32_t thread, zel::address_range range,
                               std::uint8_t* buffer, std::uint8_t type) {
    // The library moves words from word addresses: a range that starts inside a word is read
    // through the words that hold it.
    if (const std::uint64_t head = misalignment(range)) {
        // For 2 bytes at 0x1003, the 8 bytes from 0x1000 are read and 2 are copied from offset 3.
        // The widened range starts on a word, so the nested call does not come here again; it also
        // checks the type and the target.
        const zel::address_range words = zel::aligned_outward(range, word_size);
        std::vector<std::uint8_t> held(range_length(words));
        read_memory(target, thread, words, held.data(), type);
        std::memcpy(buffer, held.data() + head, range_length(range));
        return;
    }
    const word_split split(range, type);
    const std::int32_t d = device(target, thread);
    const std::uint64_t words = split.words;
    const TargetAddress& start = split.start;
    // An empty range passes the checks above and then moves nothing. A range below 4 bytes skips
    // this part and goes through the tail alone.
    if (words != 0) {
        std::vector<std::uint32_t> read(words);
        std::int32_t words_read = 0;
        library().read_memory_block(d, start.value, static_cast<std::int32_t>(words), word_size,
                                    no_flags, read.data(), &words_read);
        check();
        // The negative test comes first, because the cast would turn a negative count into a huge
        // one that passes. If 1 word of a 10-byte range arrives, the message says 4 of 10 bytes.
        if (words_read < 0 || static_cast<std::uint64_t>(words_read) < words) {
            exceptions::raise_category_error(
                exceptions::code::bad_parameter,
                zel::format_text(short_read_format, words_read * word_size,
                                 static_cast<int>(split.length), start.ToString().c_str()));
        }
        std::memcpy(buffer, read.data(), words * word_size);
    }
    if (split.tail != 0) {
        const std::uint32_t word = read_word(d, split.tail_address().value);
        // Only the tail's bytes are copied, as a whole word would run past the end of the range in
        // the caller's buffer.
        std::memcpy(buffer + words * word_size, &word, split.tail);
    }
}

void xqtiny_comms::write_memory(int target, std::uint32_t thread, zel::address_range range,
                                const std::uint8_t* buffer, std::uint8_t type) {
    // As for reads: the words that hold the range are read, the range's bytes put into them, and
    // the words written back; the bytes around the range keep their values.
    if (const std::uint64_t head = misalignment(range)) {
        const zel::address_range words = zel::aligned_outward(range, word_size);
        std::vector<std::uint8_t> held(range_length(words));
        // The read comes first, so that its failure throws before anything is written.
        read_memory(target, thread, words, held.data(), type);
        std::memcpy(held.data() + head, buffer, range_length(range));
        write_memory(target, thread, words, held.data(), type);
        return;
    }
    const word_split split(range, type);
    const std::int32_t d = device(target, thread);
    const std::uint64_t words = split.words;
    const TargetAddress& start = split.start;
    if (words != 0) {
        std::vector<std::uint32_t> written(words);
        std::memcpy(written.data(), buffer, words * word_size);
        library().write_memory_block(d, start.value, static_cast<std::int32_t>(words), word_size,
                                     no_flags, written.data());
        check();
    }
    if (split.tail != 0) {
        const std::uint64_t at = split.tail_address().value;
        // For a 6-byte range, the second word's first 2 bytes are replaced and its last 2 written
        // back as read. The whole words have already gone out, so a failure here leaves the range
        // written in part.
        std::uint32_t word = read_word(d, at);
        std::memcpy(&word, buffer + words * word_size, split.tail);
        library().write_memory_block(d, at, 1, word_size, no_flags, &word);
        check();
    }
}

// A memory-mapped device offers its memory as memory type 0, the one type the library moves, so
// that its processor maps it; the cores' processors reach their memory by their own routes.
bool xqtiny_comms::has_memory_type(int target, std::uint8_t type) {
    // The library serves plain memory of memory-mapped devices and Quv cores.
    const std::uint32_t family = this->target(target).description().family;
    // Korva cores answer false even for type 0, although read_memory() and write_memory() look at
    // the type and not at the family.
    return type == 0 && (family == device_family || family == quv_family);
}

bool xqtiny_comms::use_read_write_registers(int target) {
    // Korva and Quv cores have their registers by index; a Quv core has no other way, as the
    // library has no control calls.
    const std::uint32_t family = this->target(target).description().family;
    // The setting can only switch this off: set to true, it still gives false for a memory-mapped
    // device.
    return use_read_write_registers_ && (family == korva_family || family == quv_family);
}

void xqtiny_comms::read_registers(int target, std::uint32_t thread,
                                  const std::vector<std::uint32_t>& indexes,
                                  std::vector<std::uint64_t>& values) {
    const std::int32_t d = device(target, thread);
    std::vector<std::uint32_t> read(indexes.size());
    library().read_registers(d, static_cast<std::int32_t>(indexes.size()), indexes.data(),
                             read.data());
    check();
    // Widens to 64 bits and resizes values to the number of indexes. Coming after check(), it
    // leaves the caller's values alone when the read fails.
    values.assign(read.begin(), read.end());
}

void xqtiny_comms::write_registers(int target, std::uint32_t thread,
                                   const std::vector<std::uint32_t>& indexes,
                                   const std::vector<std::uint64_t>& values) {
    const std::int32_t d = device(target, thread);
    std::vector<std::uint32_t> written(indexes.size());
    // Only the low 32 bits are sent: 0x100000002 goes out as 2. Registers without a value are
    // written as 0, and values beyond the indexes are ignored.
    for (std::size_t i = 0; i < written.size() && i < values.size(); ++i) {
        written[i] = static_cast<std::uint32_t>(values[i]);
    }
    library().write_registers(d, static_cast<std::int32_t>(indexes.size()), indexes.data(),
                              written.data());
    check();
}

void xqtiny_comms::hard_reset() {}

int xqtiny_comms::max_transfer_size() {
    return largest_transfer;
}

std::string xqtiny_comms::statistics() {
    return std::string();
}

void xqtiny_comms::reset_target(int target) {
    library().hard_reset(device(target, 0));
    // A failed reset is reported like any other failed call.
    check();
}

int xqtiny_comms::thread_count(int target) {
    // Checked here and not through device(), which needs a valid thread: a core without threads
    // gives 0 and no error.
    if (target < 0 || static_cast<std::size_t>(target) >= devices_.size()) {
        exceptions::raise_category_error(exceptions::code::command_fatal,
                                         zel::format_text(bad_target_format, target));
    }
    return static_cast<int>(devices_[static_cast<std::size_t>(target)].size());
}

bool xqtiny_comms::dcl_events_supported() {
    return false;
}

} // namespace simulator
