/*
 * Runs the link to a SAP simulator: the constructor makes first contact, discovers the targets and
 * registers each one, and later accesses are cut into packets that go through one shared
 * transport. Each packet follows the same path: fill the request area, transact, check the status,
 * then copy the data out. Request and reply share that area, so once the link is in use the packet
 * lock covers the whole path. The mutex is not recursive, which is why memory access comes in a
 * locking form and a "held" form. A hard reset swaps the transport under the same lock.
 */
#include "simulators/sap/sap_simulator_comms.h"

#include "foundation/log/logger.h"
#include "foundation/text/strings.h"
#include "probe_server/comms_kind.h"
#include "probe_server/server_exception.h"
#include "probe_server/target_settings.h"
#include "simulators/comms/comms_ranges.h"
#include "simulators/sap/sap_packet.h"
#include "simulators/sap/shared_memory_transport.h"
#include "simulators/sap/socket_target_transport.h"
#include "simulators/simcore_comms.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace simulator {
namespace sap {

namespace {

const char* const no_read_write_multiple_text =
    "Target not supported because simulator does not support read/write multiple";
const char* const initial_comms_text = "Initial comms established";
const char* const zero_read_failed_format = "Failed zero length memory read: %s";
const char* const no_bad_type_report_text =
    "Target failed to report bad memory type for access to 0xfffffff";
const char* const adding_core_format = "Adding core %d";
const char* const no_discovery_text =
    "Target not supported because simulator does not support discover targets";
const char* const too_many_targets_format =
    "Simulator reported %u targets; a link addresses at most %u";
const char* const too_many_words_format =
    "IOCtl %u with %u words does not fit a packet (at most %u words)";
const char* const failed_init_prefix = "Failed to initialise target comms : ";
const char* const failed_statistics_prefix = "The comms connection failed : ";
const char* const exec_kind = "exec";

// Wider than the 8-bit type of read_memory, so the discovery probe has to use read_memory_held,
// which takes 32 bits.
constexpr std::uint32_t invalid_memory_type = 0xFFFFFFFF;
constexpr std::uint32_t korva_kind = 5;
constexpr std::size_t count_offset = 12;
constexpr std::size_t kind_offset = 16;
constexpr std::size_t identity_offset = 20;

// Every memory packet's addresses and data position, for one address width.
struct memory_layout {
    bool wide;
    std::uint32_t read_command;
    std::uint32_t write_command;
    // Most data bytes one write packet carries. A 32-bit write ends at 24 + 1020 = 1044 and a
    // 64-bit one at 32 + 1016 = 1048, the full packet area.
    std::size_t write_limit;
    std::size_t write_data;
    // Parameter bytes without data: two address words and the type make 12, four address words and
    // the type make 20.
    std::uint32_t parameter_length;
};

memory_layout layout_of(const zel::address_range& range) {
    if (range.kind == TargetAddress::kind_32) {
        return {false, read_memory_32, write_memory_32, max_data_per_packet, write_32_data_offset,
                12};
    }
    return {true, read_memory_64, write_memory_64, max_data_per_write_64, write_64_data_offset, 20};
}

// Writes the addresses and the memory type of one packet; returns the offset after them.
void put_range(std::uint8_t* area, const memory_layout& layout, std::uint64_t start,
               std::uint64_t end, std::uint32_t type) {
    // Wide addresses go low word first: a start of 0x100002000 is sent as 0x2000, then 1.
    if (layout.wide) {
        set_word(area, 12, static_cast<std::uint32_t>(start));
        set_word(area, 16, static_cast<std::uint32_t>(start >> 32));
        set_word(area, 20, static_cast<std::uint32_t>(end));
        set_word(area, 24, static_cast<std::uint32_t>(end >> 32));
        set_word(area, 28, type);
    } else {
        set_word(area, 12, static_cast<std::uint32_t>(start));
        set_word(area, 16, static_cast<std::uint32_t>(end));
        set_word(area, 20, type);
    }
}

// A 32-bit address wraps as the wire format needs: 0xFFFFFFF0 plus 16 gives 0, so a range that
// reaches the top of the space is sent with an end of 0.
std::uint64_t advance(const memory_layout& layout, std::uint64_t address, std::uint64_t by) {
    const std::uint64_t next = address + by;
    return layout.wide ? next : (next & 0xFFFFFFFFu);
}

// One target's view of the link. It probes the simulator for memory types on demand and remembers
// each answer, so a type costs at most one packet. It holds a reference to the link, which has to
// outlive it.
class sap_target_comms : public simcore_comms {
public:
    sap_target_comms(sap_simulator_comms& owner, const simulator_target_description& d, int index)
        : simcore_comms(owner, d, index), owner_(owner),
          no_bad_type_reports_(owner.no_bad_type_reports()) {}

    bool has_memory_type(std::uint32_t type) override {
        // Guards the map of answers as well as the packets. With the lock held, the probe below
        // must use the "held" read; read_memory would lock the same mutex again.
        const auto guard = owner_.lock_packets();
        const auto key = static_cast<std::uint8_t>(type);
        const auto inserted = present_.emplace(key, false);
        // The entry starts as false and turns true only when the probe read passes. On a simulator
        // that does not report bad types a passing read would prove nothing, so no probe is sent
        // and the answer stays false.
        if (inserted.second && !no_bad_type_reports_) {
            try {
                owner_.read_memory_held(index(), 0, zel::address_range{}, nullptr, key);
                inserted.first->second = true;
            } catch (const exceptions::simulator_bad_memory_type&) {
            }
        }
        return inserted.first->second;
    }

private:
    sap_simulator_comms& owner_;
    std::map<std::uint8_t, bool> present_;
    bool no_bad_type_reports_;
};

} // namespace

// Folds kinds that differ in byte order into one family: 6 and 7 give 5, 8 and 9 give 9. A kind
// not listed is its own family.
std::uint32_t family_of_kind(std::uint32_t kind) {
    switch (kind) {
    case 5:
        return 3;
    case 6:
    case 7:
        return 5;
    case 8:
    case 9:
        return 9;
    default:
        return kind;
    }
}

sap_simulator_comms::sap_simulator_comms(std::shared_ptr<target_transport> transport,
                                         std::uint8_t link_flag)
    : transport_(std::move(transport)), link_flag_(link_flag) {
    // Talks to the simulator before the constructor returns, so the targets are registered by the
    // time a caller sees the link.
    first_contact_and_discovery();
}

std::unique_lock<std::mutex> sap_simulator_comms::lock_packets() {
    return std::unique_lock<std::mutex>(packets_);
}

sap_simulator_comms::~sap_simulator_comms() {
    // Lets go of the transport while the packet mutex still exists; left to the members' reverse
    // order of destruction, the mutex would go first.
    transport_.reset();
}

void sap_simulator_comms::first_contact_and_discovery() {
    zel::logger& log = transport_->utilities();
    try {
        // An empty read serves as the greeting. A complaint about the memory type also counts as
        // contact, since the simulator understood the command and replied. The specific handlers
        // stand before the general one, which would otherwise catch them and end the set-up.
        read_memory(0, 0, zel::address_range{}, nullptr, 0);
    } catch (const exceptions::simulator_command_not_supported&) {
        log.error(no_read_write_multiple_text);
        return;
    } catch (const exceptions::simulator_bad_memory_type&) {
        log.info(initial_comms_text);
    } catch (const exceptions::base_exception& e) {
        log.error(zel::format_text(zero_read_failed_format, e.what()));
        return;
    }
    try {
        discover();
    } catch (const exceptions::simulator_command_not_supported&) {
        log.error(no_discovery_text);
    }
}

void sap_simulator_comms::discover() {
    zel::logger& log = transport_->utilities();
    // The reported count ends the loop: a count of 0, or one the index has reached, adds
    // nothing more, so a simulator cannot keep discovery going for ever.
    for (std::uint32_t i = 0;; ++i) {
        std::uint8_t* area = transport_->request_buffer();
        // No packet lock is taken here, because only the constructor leads to this loop. The probe
        // further down locks for itself, so holding the lock around the loop would block there.
        begin_request(area, discover_target, target_word(static_cast<int>(i), 0), 12);
        const std::uint8_t* reply = exchange(discover_target);
        const std::uint32_t count = get_word(reply, count_offset);
        // The target word has 16 bits for the index, so 0x10000 targets, with 0xFFFF as the
        // highest index, is the most that can be told apart.
        if (count > max_targets) {
            throw exceptions::simulator_error(
                zel::format_text(too_many_targets_format, count, max_targets));
        }
        if (i >= count) {
            return;
        }
        simulator_target_description d;
        d.kind = get_word(reply, kind_offset);
        d.family = family_of_kind(d.kind);
        const std::uint32_t identity = get_word(reply, identity_offset);
        for (std::size_t b = 0; b < 4; ++b) {
            // The most significant byte comes first: 0x11223344 becomes 0x11, 0x22, 0x33, 0x44.
            d.identity[b] = static_cast<std::uint8_t>(identity >> (24 - 8 * b));
        }
        d.big_endian = (d.kind == 7 || d.kind == 9) ? 1 : 0;
        // Asked once per link, through target 0. If a read with an impossible type succeeds, the
        // simulator does not report bad types and the flag is set. The probe reuses the packet
        // area, so the count, kind and identity have to be copied out before it. A view copies the
        // flag when it is constructed, so the probe also has to come before add_target.
        if (i == 0 && d.kind != korva_kind) {
            try {
                const auto guard = lock_packets();
                read_memory_held(0, 0, zel::address_range{}, nullptr, invalid_memory_type);
                no_bad_type_reports_ = true;
                log.info(no_bad_type_report_text);
            } catch (const exceptions::simulator_bad_memory_type&) {
            }
        }
        log.info(zel::format_text(adding_core_format, static_cast<int>(i)));
        add_target(d);
        // Spares a request beyond the last target: a count of 2 takes two exchanges, not three.
        if (i + 1 >= count) {
            return;
        }
    }
}

// The caller holds the packet lock and has filled the request. The returned pointer leads into the
// transport's buffer, so its contents last only until the next request; a failure reply throws
// before the caller can take its bytes for data.
std::uint8_t* sap_simulator_comms::exchange(std::uint32_t command) {
    transport_->transact();
    std::uint8_t* reply = transport_->reply_buffer();
    check_reply(reply, command);
    return reply;
}

void sap_simulator_comms::ioctl(int target, std::uint32_t thread, std::uint32_t code,
                                std::uint32_t count, std::uint32_t* words) {
    // The words go after the header and the code; more would run past the packet area.
    if (count > max_ioctl_words) {
        throw exceptions::simulator_packet_error(zel::format_text(
            too_many_words_format, code, count, static_cast<unsigned>(max_ioctl_words)));
    }
    const auto guard = lock_packets();
    std::uint8_t* area = transport_->request_buffer();
    begin_request(area, ioctl_command, target_word(target, thread), 4 + 4 * count);
    set_word(area, parameter_offset, code);
    // The same array carries arguments out and results back. Without it the length still counts
    // the words, and their places keep the fill pattern. If the exchange throws, the caller's
    // words are unchanged.
    if (words != nullptr) {
        std::memcpy(area + ioctl_words_offset, words, 4 * std::size_t{count});
    }
    const std::uint8_t* reply = exchange(ioctl_command);
    if (words != nullptr) {
        std::memcpy(words, reply + ioctl_words_offset, 4 * std::size_t{count});
    }
}

void sap_simulator_comms::read_memory(int target, std::uint32_t thread, zel::address_range range,
                                      std::uint8_t* buffer, std::uint8_t type) {
    const auto guard = lock_packets();
    read_memory_held(target, thread, range, buffer, type);
}

void sap_simulator_comms::read_memory_held(int target, std::uint32_t thread,
                                           const zel::address_range& range, std::uint8_t* buffer,
                                           std::uint32_t type) {
    const memory_layout layout = layout_of(range);
    std::uint64_t remaining = range_length(range);
    std::uint64_t at = layout.wide ? range.start : (range.start & 0xFFFFFFFFu);
    // The body runs at least once, so an empty range still sends one packet; first contact and the
    // memory type probes depend on that. A read of 2500 bytes goes out as 1020, 1020 and 460.
    do {
        const auto chunk = std::min<std::uint64_t>(remaining, max_data_per_packet);
        const std::uint64_t end = advance(layout, at, chunk);
        std::uint8_t* area = transport_->request_buffer();
        begin_request(area, layout.read_command, target_word(target, thread),
                      layout.parameter_length);
        // Goes after begin_request, whose fill would erase the addresses.
        put_range(area, layout, at, end, type);
        const std::uint8_t* reply = exchange(layout.read_command);
        // Without a buffer the packets are still exchanged and checked, but their data is dropped.
        if (buffer != nullptr) {
            std::memcpy(buffer, reply + parameter_offset, static_cast<std::size_t>(chunk));
            buffer += chunk;
        }
        remaining -= chunk;
        at = end;
    } while (remaining != 0);
}

void sap_simulator_comms::write_memory(int target, std::uint32_t thread, zel::address_range range,
                                       const std::uint8_t* buffer, std::uint8_t type) {
    const auto guard = lock_packets();
    write_memory_held(target, thread, range, buffer, type);
}

void sap_simulator_comms::write_memory_held(int target, std::uint32_t thread,
                                            const zel::address_range& range,
                                            const std::uint8_t* buffer, std::uint32_t type) {
    const memory_layout layout = layout_of(range);
    std::uint64_t remaining = range_length(range);
    std::uint64_t at = layout.wide ? range.start : (range.start & 0xFFFFFFFFu);
    // Unlike a read, an empty write sends nothing. In a 64-bit range, 2500 bytes are split into
    // 1016, 1016 and 468.
    while (remaining != 0) {
        const auto chunk = std::min<std::uint64_t>(remaining, layout.write_limit);
        const std::uint64_t end = advance(layout, at, chunk);
        std::uint8_t* area = transport_->request_buffer();
        // The length covers the addresses, the type and this packet's data, so it shrinks with a
        // short last chunk.
        begin_request(area, layout.write_command, target_word(target, thread),
                      layout.parameter_length + static_cast<std::uint32_t>(chunk));
        put_range(area, layout, at, end, type);
        // Without a buffer the data bytes stay at the fill value 0xCC, and that is what gets sent.
        if (buffer != nullptr) {
            std::memcpy(area + layout.write_data, buffer, static_cast<std::size_t>(chunk));
            buffer += chunk;
        }
        exchange(layout.write_command);
        remaining -= chunk;
        at = end;
    }
}

bool sap_simulator_comms::has_memory_type(int, std::uint8_t) {
    return false;
}

void sap_simulator_comms::hard_reset() {
    // Held to the end, so no other thread meets the link between the old transport and the new
    // one, while the pointer is empty.
    const auto guard = lock_packets();
    // The recreator and the logger are fetched from the old transport, so both have to be in hand
    // before it is released.
    auto recreate = transport_->recreator();
    zel::logger& log = transport_->utilities();
    // The old transport goes first: a simulator process must be shut down before the next
    // one starts.
    transport_.reset();
    try {
        transport_ = recreate();
    } catch (const exceptions::category<255>& e) {
        transport_ =
            std::make_shared<failed_target_transport>(e.code(), e.what(), log, std::move(recreate));
        throw;
    }
    // Called with the packet lock still held, so an observer must not make a call on this thread
    // that takes that lock.
    notify_observers();
}

int sap_simulator_comms::max_transfer_size() {
    // More than one packet holds: a 1024-byte read takes two exchanges, of 1020 and 4 bytes.
    return largest_transfer;
}

std::string sap_simulator_comms::statistics() {
    // Keeps a hard reset from replacing the transport during the call.
    const auto guard = lock_packets();
    return transport_->statistics();
}

void sap_simulator_comms::reset_target(int target) {
    ioctl(target, 0, ioctl_reset_target, 0, nullptr);
}

int sap_simulator_comms::thread_count(int target) {
    // Sent as the single argument word and overwritten by the reply.
    std::uint32_t word = 0;
    try {
        ioctl(target, 0, ioctl_thread_count, 1, &word);
    } catch (const exceptions::base_exception&) {
        return 1;
    }
    return static_cast<int>(word);
}

bool sap_simulator_comms::dcl_events_supported() {
    return false;
}

std::shared_ptr<simcore_comms>
sap_simulator_comms::make_target_view(const simulator_target_description& d, int index) {
    return std::make_shared<sap_target_comms>(*this, d, index);
}

failed_target_transport::failed_target_transport(std::uint8_t code, std::string text,
                                                 zel::logger& logger, recreate_function recreate)
    : code_(code), text_(std::move(text)), logger_(logger), recreate_(std::move(recreate)) {}

void failed_target_transport::raise() const {
    // Uses the category and code of the creation error, so callers can handle a repeated failure
    // just like the first one. Since it never returns, the buffer methods need no return value.
    throw exceptions::category<255>(code_, text_);
}

std::uint8_t* failed_target_transport::request_buffer() {
    raise();
}

std::uint8_t* failed_target_transport::reply_buffer() {
    raise();
}

void failed_target_transport::transact() {
    raise();
}

std::string failed_target_transport::statistics() {
    // Describes the failure instead of raising it, so a statistics query still works on a broken
    // link.
    return failed_statistics_prefix + text_;
}

std::unique_ptr<target_transport> make_sap_transport(const config::target_settings& settings,
                                                     zel::logger& logger) {
    const std::string sim = settings.sim();
    try {
        if (comms_kind_of_sim(sim) == exec_kind) {
            return make_shared_memory_transport(comms_argument_of_sim(sim), settings, logger,
                                                logger);
        }
        // Any kind other than "exec" ends up here, without a check of its name.
        return make_socket_transport(comms_argument_of_sim(sim), logger);
    } catch (const exceptions::category<255>& e) {
        // Only category 255 becomes a transport that repeats the error; other exceptions pass to
        // the caller.
        logger.error(failed_init_prefix + std::string(e.what()));
        return std::make_unique<failed_target_transport>(
            e.code(), e.what(), logger,
            [&settings, &logger] { return make_sap_transport(settings, logger); });
    }
}

std::shared_ptr<basic_simulator_comms>
sap_comms_factory::create(const config::target_settings& settings, zel::logger& logger,
                          std::uint32_t) {
    // A failed transport is passed on like a working one, so the link is still created and a hard
    // reset can revive it later.
    std::shared_ptr<target_transport> transport = make_sap_transport(settings, logger);
    return std::make_shared<sap_simulator_comms>(std::move(transport), 0);
}

} // namespace sap
} // namespace simulator
