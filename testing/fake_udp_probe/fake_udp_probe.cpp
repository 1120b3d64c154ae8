/*
 * Plays a probe on two UDP sockets: a management socket for identify and connection requests, and
 * an optional session socket for commands that read and change a simulated target. A caller waits
 * on Descriptors and hands a readable one to Service, which runs HandleOne or HandleSession.
 * HandleOne gets its bytes from ReplyTo; HandleSession gets them from SessionReply, which decodes
 * the command, updates the simulated state and builds the answer, and then applies the delivery
 * settings, so a command whose reply is dropped has still taken effect. Trace datagrams pass
 * between those two through the stream members, valid for the current command alone. Control works
 * on the same state between datagrams, and nothing is locked, so calls must not overlap.
 */
#include "testing/fake_udp_probe/fake_udp_probe.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace xq_testing {

namespace {

// Head (4 bytes), MAC address (6) and IP address (4). A full identify reply has the same layout,
// so the offsets below serve both directions.
constexpr std::size_t request_size = 14;
constexpr std::uint8_t identify_head[] = {0xC0, 0xC0, 0x00, 0x01};
constexpr std::size_t mac_offset = 4;
constexpr std::size_t address_offset = 10;
constexpr std::uint8_t tcp_transport[] = {0x00, 0x05};
constexpr std::uint8_t udp_transport[] = {0x00, 0x01};
// Six characters fill the six-byte MAC field exactly; the terminating zero is not sent.
const char dhcp_text[] = "<DHCP>";
constexpr std::size_t receive_capacity = 2048;
constexpr std::uint8_t management_magic[] = {0x58, 0x51};
constexpr std::size_t management_header_size = 12;
// The 12-byte header plus a 256-byte owner field.
constexpr std::size_t management_reply_size = 268;
constexpr std::uint16_t get_connection_port = 1;
constexpr std::uint16_t disconnect = 4;
constexpr std::uint16_t status_granted = 2;
constexpr std::uint16_t status_in_use = 3;
constexpr std::uint16_t status_disconnected = 5;
constexpr std::uint16_t command_type = 6;
constexpr std::uint16_t forced_disconnect_type = 8;

// xq messages: a 10-byte header (code, flags, two bytes, then the core and thread mask of a
// request where a reply carries its error category and code, the payload length in 4 bytes),
// then the payload.
constexpr std::size_t xq_header_size = 10;
constexpr std::size_t xq_length_offset = 6;
constexpr std::size_t xq_core_offset = 4;
constexpr std::size_t xq_thread_mask_offset = 5;
// Shares its offset with xq_core_offset, so the core and mask have to be read from the datagram
// and not from the reply being built over a copy of it.
constexpr std::size_t xq_status_offset = 4;
constexpr std::uint8_t read_version_code = 0x04;
constexpr std::uint8_t inquiry_code = 0x0a;
constexpr std::uint8_t read_console_config_code = 0x19;
constexpr std::uint8_t read_product_id_code = 0x0c;
constexpr std::uint8_t read_diagnostic_file_code = 0x48;
constexpr std::size_t product_id_size = 60;
// Two leading bytes, the file offset at 2 and the number of bytes wanted at 6, both 32-bit
// big-endian.
constexpr std::size_t diagnostic_fields_size = 10;
// Two bytes, then the size of the whole file in 4 bytes; the data read follows.
constexpr std::size_t diagnostic_reply_fixed = 6;
constexpr std::uint8_t read_memory_code = 20;
constexpr std::uint8_t write_memory_code = 21;
constexpr std::size_t version_size = 44;
constexpr std::size_t inquiry_size = 44;
constexpr std::size_t console_config_size = 13;
// A flag byte (see asid_bit), the element size, the address at 2 and the element count at 6; in a
// write the data follows.
constexpr std::size_t memory_fields_size = 10;
constexpr std::size_t memory_reply_fixed = 2;
// When this bit is set in the first payload byte, the element size byte is disregarded and
// asid_element_size applies.
constexpr std::uint8_t asid_bit = 0x80;
constexpr std::size_t asid_element_size = 4;
constexpr std::uint8_t suspend_code = 0x06;
constexpr std::uint8_t resume_code = 0x1c;
constexpr std::uint8_t write_console_config_code = 0x1d;
constexpr std::uint8_t read_context_code = 22;
constexpr std::uint8_t write_context_code = 23;
// Context requests: two bytes, the context mode and the block size (16-bit words), then in a
// write the block; a read's reply has two fixed bytes before the block.
constexpr std::size_t context_fields_size = 6;
constexpr std::size_t context_reply_fixed = 2;
constexpr std::uint8_t write_registers_code = 73;
constexpr std::uint8_t read_registers_code = 74;
// Register requests: 6 fixed bytes (the count at 2), then (index, size) entries of two
// little-endian words; values follow the entries in a write, the 2 fixed reply bytes in a read.
constexpr std::size_t register_fields_size = 6;
constexpr std::size_t register_count_offset = 2;
constexpr std::size_t register_entry_size = 8;
constexpr std::size_t register_reply_fixed = 2;
// Tested in the first payload word of write_console_config.
constexpr std::uint16_t single_step_flag = 1;
constexpr std::size_t inquiry_signal_offset = 4;
constexpr std::uint8_t signal_running = 0;
constexpr std::uint8_t signal_stopped = 1;
// Where trace datagrams of a foreign sender come from.
const zel::ip_address foreign_address = zel::sockets::parse_ip_address("127.0.0.2");
// The inquiry reply's channel bitmap starts here: channel c is bit c % 8 of byte c / 8.
constexpr std::size_t inquiry_bitmap_offset = 12;
constexpr std::uint32_t step_size = 4;
constexpr std::uint8_t read_config_code = 0x0f;
constexpr std::uint8_t read_setting_code = 0x4c;
constexpr std::uint8_t get_xq_mode_code = 0x45;
constexpr std::uint8_t probe_tdd_code = 62;
constexpr std::uint8_t load_tdd_code = 63;
// The configuration block: must_be_one, the thread count and the target count at these offsets.
constexpr std::size_t config_size = 64;
constexpr std::size_t config_must_be_one_offset = 10;
constexpr std::size_t config_threads_offset = 23;
constexpr std::size_t config_targets_offset = 32;
// The console configuration: the endian byte first, the JTAG id at 7.
constexpr std::size_t console_jtag_id_offset = 7;
// Every data class little-endian (commands stay big-endian), or all big-endian.
constexpr std::uint8_t little_endian_core = 0x5E;
constexpr std::uint8_t big_endian_core = 0x00;
// read_version: major and minor words, the build as text at 8 and the revision as text at 40,
// four characters each.
constexpr std::size_t version_minor_offset = 4;
constexpr std::size_t version_build_offset = 8;
constexpr std::size_t version_revision_offset = 40;
constexpr std::size_t version_text_size = 4;
// Table words follow two fixed bytes in probe_tdd replies and load_tdd requests.
constexpr std::size_t table_fixed = 2;
// read_setting replies: the type at 2, the value size at 6, the value after 10 fixed bytes.
constexpr std::size_t setting_reply_fixed = 10;
constexpr std::uint32_t setting_type_unsigned32 = 4;
const char timeout_scale_name[] = "Timeout Scale";
constexpr std::uint32_t timeout_scale = 50;
constexpr std::uint32_t mode_uncommitted = 0;
constexpr std::uint32_t mode_autodetected = 1;
constexpr std::uint32_t mode_table = 2;

// Reads big-endian, the order of headers and command fields. There is no bounds check here or in
// the readers below, so callers test the size first.
std::uint16_t Word(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

std::uint32_t Long(const std::uint8_t* p) {
    // The casts come before the shifts: a byte from 0x80 up, promoted to a signed int and shifted
    // by 24, would not fit.
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

void PutLong(std::uint8_t* p, std::uint32_t value) {
    p[0] = static_cast<std::uint8_t>(value >> 24);
    p[1] = static_cast<std::uint8_t>(value >> 16);
    p[2] = static_cast<std::uint8_t>(value >> 8);
    p[3] = static_cast<std::uint8_t>(value);
}

// The byte order of detection table words and of register indexes and sizes, unlike the big-endian
// fields around them.
std::uint32_t LittleLong(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}

// Bytes a register value takes in a value block: 1 and 2 byte registers fill a word.
std::size_t SlotSize(std::uint32_t size) {
    // Sizes 0 to 3 give 4, while 4 and above stay as they are: 8 gives 8.
    return size < 4 ? 4 : size;
}

// The part of [address, address + length) that lies within [0, size).
std::size_t Within(std::uint64_t address, std::uint64_t length, std::size_t size) {
    if (address >= size) {
        return 0;
    }
    // The address is below size here, so the subtraction cannot wrap. With size 4096, address 4090
    // and length 16 the result is 6.
    return static_cast<std::size_t>(std::min<std::uint64_t>(length, size - address));
}

// Appends to the vector, where PutLong overwrites bytes that must already exist.
void PutLittleLong(std::vector<std::uint8_t>& to, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        to.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Writes at most four decimal digits and no terminator: 12345 becomes "1234", and 27 becomes "27"
// with the two bytes after it left untouched.
void PutText(std::uint8_t* p, std::uint32_t number) {
    const std::string text = std::to_string(number).substr(0, version_text_size);
    std::copy(text.begin(), text.end(), p);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // No digit has a negative value, so callers can test the sign alone.
    return -1;
}

} // namespace

std::optional<MacAddress> ParseMacAddress(const std::string& text) {
    // Six pairs of digits and five colons.
    if (text.size() != 17) {
        return std::nullopt;
    }
    MacAddress mac{};
    for (std::size_t i = 0; i < mac.size(); ++i) {
        // Pair i starts at 3 * i with its colon just before: pair 2 is at 6 and 7, its colon at 5.
        // The last pair ends at 16, inside the 17 characters checked above.
        const std::size_t at = i * 3;
        if (i > 0 && text[at - 1] != ':') {
            return std::nullopt;
        }
        const int high = HexDigit(text[at]);
        const int low = HexDigit(text[at + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        mac[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return mac;
}

std::string MacAddressText(const MacAddress& mac) {
    // Seventeen characters and the terminating zero.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

// The initializers depend on the order in which the members are declared: socket_ must be bound
// before port_ asks it for its port. That way port_ holds the real number even when the caller
// passed 0.
FakeUdpProbe::FakeUdpProbe(const FakeUdpProbeSettings& settings,
                           const zel::sockets::ip_address_with_port& where)
    : settings_(settings), socket_(zel::sockets::udp::bind(where.address, where.port)),
      port_(socket_.local_address().port), memory_(settings.memory_size, 0),
      xq_mode_(settings.xq_mode) {
    if (xq_mode_ == mode_autodetected || xq_mode_ == mode_table) {
        table_ = FakeTamselTable(settings_.board);
    }
    // Each core's registers start as the board gives them, in the core's byte order.
    std::size_t flat = 0;
    for (const FakeTamselSoc& soc : settings_.board) {
        for (const FakeTamselCore& core : soc.cores) {
            for (const auto& [index, value] : core.registers) {
                std::vector<std::uint8_t> bytes(4);
                PutLong(bytes.data(), value);
                // PutLong wrote the value big-endian, so a little-endian core needs it turned
                // round: 0x12345678 is stored as 78 56 34 12.
                if (!core.big_endian) {
                    std::reverse(bytes.begin(), bytes.end());
                }
                registers_[static_cast<std::uint8_t>(flat)][index] = bytes;
            }
            // Counts on across SoCs: after a SoC with 2 cores, the first core of the next one is
            // 2. CoreAt undoes this numbering, so the two must agree.
            ++flat;
        }
    }
    // Bound here and not on request, because ManagementReply is const and can hand out only a port
    // that is already known.
    if (settings_.session) {
        auto bound = zel::sockets::udp::bind_any_port(where.address);
        session_socket_ = std::move(bound.socket);
        session_port_ = bound.port;
    }
}

// Serves both sockets: ReplyTo calls it for management datagrams, HandleSession for a disconnect
// that arrives on the session port.
std::optional<std::vector<std::uint8_t>> FakeUdpProbe::ManagementReply(const std::uint8_t* datagram,
                                                                       std::size_t size) const {
    if (size < management_header_size ||
        std::memcmp(datagram, management_magic, sizeof management_magic) != 0) {
        return std::nullopt;
    }
    const std::uint16_t type = static_cast<std::uint16_t>(datagram[2] << 8 | datagram[3]);
    std::vector<std::uint8_t> reply(management_reply_size, 0);
    // Starting from the request's header echoes the bytes not overwritten below, 4 to 7 and 10 to
    // 11, back to the client.
    std::copy(datagram, datagram + management_header_size, reply.begin());
    std::uint16_t status = 0;
    // Stays 0 in a refusal or a disconnect, which then clears whatever the request had in bytes 8
    // and 9.
    std::uint16_t port = 0;
    if (type == get_connection_port) {
        if (settings_.holder.empty()) {
            status = status_granted;
            // The session's own port takes precedence over grant_port.
            port = settings_.session ? session_port_.get() : settings_.grant_port;
        } else {
            status = status_in_use;
            // At most 268 - 12 - 1 = 255 characters of the name are copied, so a zero byte always
            // ends it.
            std::copy_n(settings_.holder.begin(),
                        std::min(settings_.holder.size(),
                                 management_reply_size - management_header_size - 1),
                        reply.begin() + management_header_size);
        }
    } else if (type == disconnect) {
        status = status_disconnected;
    } else {
        return std::nullopt;
    }
    reply[2] = static_cast<std::uint8_t>(status >> 8);
    reply[3] = static_cast<std::uint8_t>(status);
    reply[8] = static_cast<std::uint8_t>(port >> 8);
    reply[9] = static_cast<std::uint8_t>(port);
    return reply;
}

// Depends on the settings and the session port, not on earlier datagrams. The two kinds of request
// differ in their first byte (58 or C0), so trying the management form first cannot take an
// identify request away.
std::optional<std::vector<std::uint8_t>> FakeUdpProbe::ReplyTo(const std::uint8_t* datagram,
                                                               std::size_t size) const {
    if (auto management = ManagementReply(datagram, size)) {
        return management;
    }
    if (size < request_size || std::memcmp(datagram, identify_head, sizeof identify_head) != 0) {
        return std::nullopt;
    }
    const std::uint8_t* asked = datagram + mac_offset;
    const bool any = std::all_of(asked, asked + 6, [](std::uint8_t b) { return b == 0; });
    // Without a MAC address this is true for whatever address was asked, and the dereference is
    // skipped.
    const bool mine = !settings_.mac || std::equal(asked, asked + 6, settings_.mac->begin());
    if (!any && !mine) {
        return std::nullopt;
    }

    // Built at no less than 14 bytes so that the fields can be written at their fixed offsets,
    // then brought to reply_size at the end. A reply_size of 6 still fills in 14 bytes here and
    // sends 6.
    std::vector<std::uint8_t> reply(std::max(settings_.reply_size, request_size), 0);
    reply[0] = identify_head[0];
    reply[1] = identify_head[1];
    const std::uint8_t* transport = settings_.tcp ? tcp_transport : udp_transport;
    reply[2] = transport[0];
    reply[3] = transport[1];
    // The second condition also protects the else branch, which dereferences the MAC address.
    if (settings_.dhcp || !settings_.mac) {
        std::memcpy(reply.data() + mac_offset, dhcp_text, 6);
    } else {
        std::copy(settings_.mac->begin(), settings_.mac->end(), reply.begin() + mac_offset);
    }
    for (int i = 0; i < 4; ++i) {
        reply[address_offset + i] = settings_.reported_address.octet(i);
    }
    reply.resize(settings_.reply_size);
    return reply;
}

std::string FakeUdpProbe::HandleOne() {
    std::vector<std::uint8_t> datagram(receive_capacity);
    zel::sockets::ip_address_with_port sender;
    const std::size_t size = socket_.receive_from(datagram.data(), datagram.size(), 0, sender);
    const auto reply = ReplyTo(datagram.data(), size);
    if (!reply) {
        ++ignored_;
        return "ignored " + zel::sockets::to_string(sender);
    }
    // With copies at 0 nothing is sent, yet the request still counts as answered and is reported
    // so.
    for (unsigned i = 0; i < settings_.copies; ++i) {
        socket_.send_to(reply->data(), reply->size(), 0, sender);
    }
    ++answered_;
    return "answered " + zel::sockets::to_string(sender);
}

std::vector<int> FakeUdpProbe::Descriptors() const {
    std::vector<int> descriptors{socket_.descriptor()};
    // Listed only when the constructor bound it; otherwise there is no session socket to wait on.
    if (settings_.session) {
        descriptors.push_back(session_socket_.descriptor());
    }
    return descriptors;
}

// A descriptor other than the management one is taken to be the session socket without a check, so
// pass only values from Descriptors.
std::vector<std::string> FakeUdpProbe::Service(int descriptor) {
    if (descriptor == socket_.descriptor()) {
        return {HandleOne()};
    }
    return {HandleSession()};
}

// Copies the request's headers into the reply, offers the command to the trace model, lets the
// switch fill the body if the model passed, and finally sets the ready bits and the length. A case
// that finds its payload too short returns nothing, and the caller then treats the datagram as
// ignored.
std::optional<std::vector<std::uint8_t>> FakeUdpProbe::SessionReply(const std::uint8_t* datagram,
                                                                    std::size_t size) {
    // Demands 12 + 10 = 22 bytes, so the header reads below and the subtraction for the payload
    // size need no further checks.
    if (size < management_header_size + xq_header_size ||
        std::memcmp(datagram, management_magic, sizeof management_magic) != 0 ||
        Word(datagram + 2) != command_type) {
        return std::nullopt;
    }
    const std::uint8_t* message = datagram + management_header_size;
    const std::size_t message_size = size - management_header_size;
    // The smaller of the declared length and what arrived: a declared 100 with 30 bytes present
    // gives 30, and surplus bytes after a declared 8 are disregarded.
    const std::size_t payload_size =
        std::min<std::size_t>(Long(message + xq_length_offset), message_size - xq_header_size);
    const std::uint8_t* payload = message + xq_header_size;

    std::vector<std::uint8_t> reply(datagram, datagram + management_header_size + xq_header_size);
    std::uint8_t* header = reply.data() + management_header_size;
    header[2] = 0;
    header[3] = 0;
    // No error: the reply's status bytes stand where the request named its core and threads.
    header[xq_status_offset] = 0;
    header[xq_status_offset + 1] = 0;
    // Recorded before the payload is looked at, so commands that a case below turns down are in
    // the list too.
    requests_.push_back({message[0], message[xq_core_offset], message[xq_thread_mask_offset]});
    std::vector<std::uint8_t> body;
    silent_ = false;
    std::optional<FakeTraceAnswer> traced;
    if (settings_.trace) {
        traced = settings_.trace->Answer(message[0], payload, payload_size);
    }
    if (traced) {
        header[xq_status_offset] = traced->category;
        header[xq_status_offset + 1] = traced->code;
        body = std::move(traced->body);
        // Leaves HandleSession what it needs to send datagrams in place of a reply; it looks at
        // the stream members only when silent_ is set. Moving the contents out does not empty the
        // optional itself, so the later tests of traced still hold.
        silent_ = !traced->reply;
        stream_port_ = traced->port;
        stream_foreign_ = traced->foreign;
        stream_ = std::move(traced->datagrams);
    }
    // A command the trace model answered matches none of the cases.
    switch (traced ? -1 : int{message[0]}) {
    case read_version_code:
        body = VersionReply();
        break;
    case get_xq_mode_code:
        // The low 16 bits of the mode, high byte first.
        body = {static_cast<std::uint8_t>(xq_mode_ >> 8), static_cast<std::uint8_t>(xq_mode_)};
        break;
    case read_config_code:
        // Reading the configuration makes an uncommitted probe look at its chain.
        if (xq_mode_ == mode_uncommitted) {
            xq_mode_ = mode_autodetected;
            table_ = FakeTamselTable(settings_.board);
        }
        body = ConfigReply();
        break;
    case probe_tdd_code:
        body.resize(table_fixed, 0);
        for (const std::uint32_t word : table_) {
            PutLittleLong(body, word);
        }
        break;
    case load_tdd_code:
        // The first test keeps the unsigned subtraction from wrapping. A payload of 10 bytes holds
        // two words, one of 2 bytes loads an empty table, and one of 11 is refused.
        if (payload_size < table_fixed || (payload_size - table_fixed) % 4 != 0) {
            return std::nullopt;
        }
        // Cleared only after the size check, so a refused load leaves the earlier table and mode
        // in place.
        table_.clear();
        for (std::size_t at = table_fixed; at < payload_size; at += 4) {
            table_.push_back(LittleLong(payload + at));
        }
        xq_mode_ = mode_table;
        break;
    case read_setting_code: {
        // The name may come without a terminating zero, so the search for one stops at the end of
        // the payload.
        const std::string name(reinterpret_cast<const char*>(payload),
                               strnlen(reinterpret_cast<const char*>(payload), payload_size));
        body.resize(setting_reply_fixed, 0);
        PutLong(body.data() + 2, setting_type_unsigned32);
        PutLong(body.data() + 6, 4);
        // Appended behind the 10 fixed bytes, little-endian although the type and size before it
        // are big-endian. Names other than the timeout scale read as 0.
        PutLittleLong(body, name == timeout_scale_name ? timeout_scale : 0);
        break;
    }
    case inquiry_code:
        body.resize(inquiry_size, 0);
        PutLong(body.data(), pc_);
        body[inquiry_signal_offset] = running_ ? signal_running : signal_stopped;
        break;
    case suspend_code:
        running_ = false;
        break;
    case resume_code:
        // A single step armed by the console configuration moves on one instruction and stops.
        if (step_armed_) {
            // Arming lasts for one resume; the next one runs freely unless the configuration is
            // written again. The program counter moves only here, so a free run leaves it where it
            // was.
            step_armed_ = false;
            running_ = false;
            pc_ += step_size;
        } else {
            running_ = true;
        }
        break;
    case write_console_config_code:
        if (payload_size < 2) {
            return std::nullopt;
        }
        // Assigned and not merely set, so writing the configuration without the flag disarms a
        // pending step.
        step_armed_ = (Word(payload) & single_step_flag) != 0;
        break;
    case read_registers_code:
    case write_registers_code: {
        if (payload_size < register_fields_size) {
            return std::nullopt;
        }
        // Held in 64 bits because the count comes from the client: 0x20000000 entries of 8 bytes
        // would wrap to 0 in 32 bits and pass the check below.
        const std::uint64_t count = Long(payload + register_count_offset);
        const std::uint64_t entries_end = register_fields_size + count * register_entry_size;
        // Bounds the count by the bytes that really arrived before the loop reads entries.
        if (entries_end > payload_size) {
            return std::nullopt;
        }
        std::vector<std::pair<std::uint32_t, std::size_t>> entries;
        std::uint64_t values_size = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint8_t* entry = payload + register_fields_size + i * register_entry_size;
            entries.emplace_back(LittleLong(entry), SlotSize(LittleLong(entry + 4)));
            values_size += entries.back().second;
        }
        if (message[0] == read_registers_code) {
            body.resize(register_reply_fixed, 0);
            for (const auto& [index, slot] : entries) {
                // A register not seen before gets an empty entry here, which the resize turns into
                // zeros.
                std::vector<std::uint8_t> value = registers_[message[xq_core_offset]][index];
                // Pads or cuts the copy, not the stored value: 4 stored bytes read through an
                // 8-byte slot are followed by four zeros.
                value.resize(slot, 0);
                body.insert(body.end(), value.begin(), value.end());
            }
            break;
        }
        // Checked before the first register changes, so a write with too few values has no partial
        // effect.
        if (entries_end + values_size > payload_size) {
            return std::nullopt;
        }
        const std::uint8_t* value = payload + entries_end;
        // Values lie back to back in entry order, each as long as its slot. If an index appears
        // twice, the later value stays.
        for (const auto& [index, slot] : entries) {
            registers_[message[xq_core_offset]][index].assign(value, value + slot);
            value += slot;
        }
        break;
    }
    case read_context_code:
    case write_context_code: {
        if (payload_size < context_fields_size) {
            return std::nullopt;
        }
        // Asking for a block that was not written creates an empty one under this key; Control
        // shows that as "-", the same as a missing one.
        std::vector<std::uint8_t>& block =
            contexts_[{message[xq_core_offset], message[xq_thread_mask_offset], Word(payload + 2)}];
        const std::size_t block_size = Word(payload + 4);
        if (message[0] == read_context_code) {
            // A copy, so that reading with a smaller size does not shorten the stored block.
            std::vector<std::uint8_t> value = block;
            value.resize(block_size, 0);
            body.resize(context_reply_fixed, 0);
            body.insert(body.end(), value.begin(), value.end());
            break;
        }
        // The declared size may exceed the data: 20 declared with 10 bytes present stores 10.
        const std::size_t given = std::min(block_size, payload_size - context_fields_size);
        // Replaces the whole block, so nothing of a longer earlier write remains behind a shorter
        // one.
        block.assign(payload + context_fields_size, payload + context_fields_size + given);
        break;
    }
    case read_console_config_code:
        body = ConsoleConfigReply(message[xq_core_offset]);
        break;
    case read_product_id_code:
        body.resize(product_id_size, 0);
        break;
    case read_diagnostic_file_code: {
        // Every name reads as a file of zero bytes, diagnostic_size long.
        if (payload_size < diagnostic_fields_size) {
            return std::nullopt;
        }
        const std::uint32_t offset = Long(payload + 2);
        const std::uint32_t wanted = Long(payload + 6);
        body.resize(diagnostic_reply_fixed, 0);
        PutLong(body.data() + 2, static_cast<std::uint32_t>(settings_.diagnostic_size));
        // With a file of 65536 bytes, offset 65000 and 1000 wanted, 536 zero bytes follow. From
        // the end of the file on, the fixed bytes come alone, with the file size still in them.
        body.resize(diagnostic_reply_fixed + Within(offset, wanted, settings_.diagnostic_size), 0);
        break;
    }
    case read_memory_code:
    case write_memory_code: {
        if (payload_size < memory_fields_size) {
            return std::nullopt;
        }
        const std::size_t element_size =
            payload[0] & asid_bit ? asid_element_size : static_cast<std::size_t>(payload[1]);
        const std::uint32_t address = Long(payload + 2);
        // Multiplied in 64 bits, since an element size up to 255 times a 32-bit count does not fit
        // in 32.
        const std::uint64_t length = std::uint64_t{element_size} * Long(payload + 6);
        if (message[0] == read_memory_code) {
            const std::size_t count = Within(address, length, memory_.size());
            body.resize(memory_reply_fixed, 0);
            body.insert(body.end(), memory_.begin() + static_cast<std::ptrdiff_t>(address),
                        memory_.begin() + static_cast<std::ptrdiff_t>(address + count));
        } else {
            const std::size_t data_size = payload_size - memory_fields_size;
            // Stores the least of the declared length, the data that came and the room left in the
            // array; the reply does not tell how much that was.
            const std::size_t count =
                Within(address, std::min<std::uint64_t>(length, data_size), memory_.size());
            std::copy_n(payload + memory_fields_size, count,
                        memory_.begin() + static_cast<std::ptrdiff_t>(address));
        }
        break;
    }
    default:
        break;
    }
    // The status byte tells which channels hold data (where the request had its flags), as does
    // the inquiry's bitmap; only a trace puts data in a channel.
    const std::uint8_t ready = settings_.trace ? settings_.trace->ChannelMask() : 0;
    header[1] = ready;
    // An inquiry answered by the trace model keeps the body the model gave it. The byte set here
    // covers channels 0 to 7.
    if (message[0] == inquiry_code && !traced && body.size() > inquiry_bitmap_offset) {
        body[inquiry_bitmap_offset] =
            static_cast<std::uint8_t>(body[inquiry_bitmap_offset] | ready);
    }
    // Written before the insert, which may move the reply's storage and leave header pointing at
    // freed memory.
    PutLong(header + xq_length_offset, static_cast<std::uint32_t>(body.size()));
    reply.insert(reply.end(), body.begin(), body.end());
    return reply;
}

// The outcomes are tried in a fixed order: ignored, too large, streamed, forced disconnect,
// dropped, late, duplicated. A datagram number in several sets follows that order, so a forced
// disconnect can itself be dropped, held or doubled.
std::string FakeUdpProbe::HandleSession() {
    // A UDP datagram's length field has 16 bits, so 70000 bytes hold the largest one uncut.
    std::vector<std::uint8_t> datagram(std::max<std::size_t>(receive_capacity, 70000));
    zel::sockets::ip_address_with_port sender;
    const std::size_t size =
        session_socket_.receive_from(datagram.data(), datagram.size(), 0, sender);
    // Incremented before use, so the first datagram is 1. Ignored ones count as well, which
    // matters when choosing numbers for the settings.
    const std::size_t index = ++session_count_;
    const std::string who = " " + zel::sockets::to_string(sender);
    // Only a command the trace model answers with datagrams goes without a reply.
    silent_ = false;
    std::optional<std::vector<std::uint8_t>> reply = SessionReply(datagram.data(), size);
    // A disconnect to the session port ends the connection (DISCONNECT_SERVER).
    bool released = false;
    if (!reply && size >= management_header_size && Word(datagram.data() + 2) == disconnect) {
        // Checks the magic itself; if that fails, reply stays empty and the datagram ends up
        // ignored despite released being set.
        reply = ManagementReply(datagram.data(), size);
        released = true;
    }
    // Called on every way out below, after whatever the current datagram itself causes to be sent.
    // A held reply therefore reaches its own sender behind newer traffic, and at most one datagram
    // late.
    auto release_held = [&] {
        if (held_) {
            session_socket_.send_to(held_->data(), held_->size(), 0, held_for_);
            held_.reset();
        }
    };
    if (!reply) {
        ++ignored_;
        release_held();
        return "session ignored" + who;
    }
    if (size > settings_.largest_datagram || reply->size() > settings_.largest_datagram) {
        ++ignored_;
        release_held();
        return "session too-large" + who;
    }
    ++answered_;
    if (silent_) {
        // The host that asked, but at the port the trace command named and not the one it sent
        // from.
        const zel::sockets::ip_address_with_port to(sender.address,
                                                    zel::sockets::port_number(stream_port_));
        const std::size_t burst = settings_.trace ? settings_.trace->PacketsPerBurst() : 0;
        // Lives until this block is left, long enough for the whole stream; it gets bound only
        // when the datagrams are to come from another address.
        zel::sockets::udp::socket foreign;
        if (stream_foreign_) {
            foreign = std::move(zel::sockets::udp::bind_any_port(foreign_address).socket);
        }
        zel::sockets::udp::socket& from = stream_foreign_ ? foreign : session_socket_;
        for (std::size_t i = 0; i < stream_.size(); ++i) {
            // A burst of 0 means no pauses. With a burst of 4 and 10 datagrams, the pauses fall
            // before the fifth and the ninth.
            if (burst != 0 && i != 0 && i % burst == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            from.send_to(stream_[i].data(), stream_[i].size(), 0, to);
        }
        stream_.clear();
        release_held();
        return "session streamed" + who;
    }
    std::string what = released ? "released" : "answered";
    if (settings_.force_disconnect.count(index) != 0) {
        // Cuts the answer down to the management header, which still echoes the request's other
        // header bytes; only the type changes. The command itself has already been carried out.
        reply->resize(management_header_size);
        (*reply)[2] = static_cast<std::uint8_t>(forced_disconnect_type >> 8);
        (*reply)[3] = static_cast<std::uint8_t>(forced_disconnect_type);
        what = "disconnected";
    }
    if (settings_.drop.count(index) != 0) {
        release_held();
        return "session dropped" + who;
    }
    if (settings_.late.count(index) != 0) {
        // There is room for one held reply, so the earlier one must go out before it is replaced.
        // Two late datagrams in a row thus deliver the first reply when the second arrives.
        release_held();
        held_ = std::move(reply);
        held_for_ = sender;
        return "session late" + who;
    }
    const bool twice = settings_.duplicate.count(index) != 0;
    session_socket_.send_to(reply->data(), reply->size(), 0, sender);
    if (twice) {
        session_socket_.send_to(reply->data(), reply->size(), 0, sender);
        // Takes the place of "released" or "disconnected" in the returned line, though the bytes
        // sent are still those of that answer.
        what = "duplicated";
    }
    release_held();
    return "session " + what + who;
}

std::vector<std::uint8_t> FakeUdpProbe::VersionReply() const {
    std::vector<std::uint8_t> body(version_size, 0);
    if (!settings_.firmware) {
        for (std::size_t i = 0; i < body.size(); ++i) {
            body[i] = static_cast<std::uint8_t>(i + 1);
        }
        return body;
    }
    const std::array<std::uint32_t, 4>& version = *settings_.firmware;
    PutLong(body.data(), version[0]);
    PutLong(body.data() + version_minor_offset, version[1]);
    PutText(body.data() + version_build_offset, version[2]);
    // Offset 40 plus four characters is exactly the 44 bytes of the body, so the cut in PutText is
    // what keeps a long revision inside it.
    PutText(body.data() + version_revision_offset, version[3]);
    return body;
}

std::vector<std::uint8_t> FakeUdpProbe::ConfigReply() const {
    std::size_t cores = 0;
    for (const FakeTamselSoc& soc : settings_.board) {
        cores += soc.cores.size();
    }
    std::vector<std::uint8_t> body(config_size, 0);
    body[config_must_be_one_offset] = 1;
    body[config_threads_offset] = settings_.threads;
    // The field is one byte, so 300 cores report as 255. A count given in the settings wins even
    // where it differs from the board.
    body[config_targets_offset] =
        settings_.targets.value_or(static_cast<std::uint8_t>(std::min<std::size_t>(cores, 255)));
    return body;
}

std::optional<std::pair<std::size_t, std::size_t>> FakeUdpProbe::CoreAt(std::uint8_t flat) const {
    // Subtracts the cores of one SoC after another. With SoCs of 2 and 3 cores, 3 gives SoC 1,
    // core 1, and 5 gives nothing; a SoC without cores is passed over.
    std::size_t left = flat;
    for (std::size_t s = 0; s < settings_.board.size(); ++s) {
        const std::size_t cores = settings_.board[s].cores.size();
        if (left < cores) {
            return std::make_pair(s, left);
        }
        left -= cores;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> FakeUdpProbe::ConsoleConfigReply(std::uint8_t core) const {
    // A core number the board lacks leaves the whole body zero, and its first byte then equals
    // big_endian_core.
    std::vector<std::uint8_t> body(console_config_size, 0);
    if (const auto at = CoreAt(core)) {
        const FakeTamselSoc& soc = settings_.board[at->first];
        body[0] = soc.cores[at->second].big_endian ? big_endian_core : little_endian_core;
        // Big-endian whatever the core's own byte order is.
        PutLong(body.data() + console_jtag_id_offset, soc.jtag_id);
    }
    return body;
}

std::vector<std::string> FakeUdpProbe::Control(const std::string& line) {
    const std::vector<std::string> words = ControlWords(line);
    std::vector<std::string> told;
    if (words.empty()) {
        return {"error " + line};
    }
    if (words[0] == "requests" && words.size() == 1) {
        // The cursor is a member, so it persists between calls and a request is told once; the
        // list itself keeps growing and is not trimmed.
        for (; requests_told_ < requests_.size(); ++requests_told_) {
            const FakeUdpRequest& r = requests_[requests_told_];
            told.push_back("request " + std::to_string(r.code) + " core " + std::to_string(r.core) +
                           " mask " + std::to_string(r.thread_mask));
        }
    } else if (words[0] == "context" && words.size() == 4) {
        const auto number = [](const std::string& text, unsigned long largest) {
            std::size_t used = 0;
            // Base 0 takes decimal, 0x and a leading 0 for octal. The conversion stops quietly at
            // the first foreign character, so comparing used with the length is what refuses
            // "12x"; a negative number wraps to a huge value and fails the range test.
            const unsigned long value = std::stoul(text, &used, 0);
            if (used != text.size() || value > largest) {
                throw std::invalid_argument(text);
            }
            return value;
        };
        try {
            const auto key = std::make_tuple(static_cast<std::uint8_t>(number(words[1], 255)),
                                             static_cast<std::uint8_t>(number(words[2], 255)),
                                             static_cast<std::uint16_t>(number(words[3], 65535)));
            std::string hex;
            // A lookup with find, so that asking about a block does not create it.
            const auto found = contexts_.find(key);
            if (found != contexts_.end()) {
                for (const std::uint8_t byte : found->second) {
                    static const char digits[] = "0123456789abcdef";
                    hex += digits[byte >> 4];
                    hex += digits[byte & 15];
                }
            }
            told.push_back("context " + (hex.empty() ? std::string("-") : hex));
        } catch (const std::exception&) {
            // Reached both by the exceptions of stoul and by the one thrown for a number out of
            // range; no partial answer is returned.
            return {"error " + line};
        }
    } else if (words[0] == "trace" && settings_.trace) {
        // The model gets the words after "trace". Without a model, such a line goes on to the last
        // branch instead.
        const auto lines =
            settings_.trace->Control(std::vector<std::string>(words.begin() + 1, words.end()));
        if (!lines) {
            return {"error " + line};
        }
        told = *lines;
    } else if (!ApplyDetectionControl(words, xq_mode_, table_) &&
               !(words[0] == "sync" && words.size() == 1)) {
        return {"error " + line};
    }
    told.push_back("ok " + line);
    return told;
}

} // namespace xq_testing
