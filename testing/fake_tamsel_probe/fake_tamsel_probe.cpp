/*
 * Plays a debug probe on a TCP socket, so that a client can be tested without hardware. The test's
 * own loop polls the descriptors and calls Service, which collects bytes into whole messages;
 * Handle admits or refuses clients, Answer and its helpers work out a reply from the simulated
 * state, and Send writes it. Control changes that state from text lines and arms one-shot faults
 * that strike a later request or reply. Both entry points return lines telling what happened. A
 * reboot drops the listener at once, and FinishReboot brings it back when the caller finds it due.
 */
#include "testing/fake_tamsel_probe/fake_tamsel_probe.h"

#include "foundation/net/socket_error.h"
#include "foundation/os/timer.h"
#include "foundation/text/strings.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace xq_testing {

namespace {

constexpr std::size_t header_size = 16;
// The connect request has a fixed layout: header to 16, host text to 272, eight process bytes to
// 280, description to 536 and four flag bytes to 540.
constexpr std::size_t connect_size = 540;
constexpr std::size_t host_offset = 16;
constexpr std::size_t process_offset = 272;
constexpr std::size_t description_offset = 280;
constexpr std::size_t flags_offset = 536;
constexpr std::size_t text_width = 256;
constexpr std::uint32_t force_disconnect_bit = 1;
constexpr std::uint32_t live_logging_bit = 2;

constexpr std::size_t log_source_offset = 16;
// The source starts at 16 and takes 31 bytes, which puts the level at 47 and the text at 48.
constexpr std::size_t log_source_width = 31;
constexpr std::size_t log_level_offset = 47;
constexpr std::size_t log_text_offset = 48;
// Shorter than the 48 bytes that come before a log's text, so a record of this size ends inside
// the source field and has no level byte.
constexpr std::size_t short_log_size = 40;

// Error status of a reply (category, code).
constexpr std::uint8_t status_category = 1;
constexpr std::uint8_t in_use_code = 11;
constexpr std::uint8_t con_category = 2;
constexpr std::uint8_t unknown_command_code = 2;
constexpr std::uint8_t bad_parameter_code = 3;

// The last fixed field is the four-byte transfer size at 181, hence 185; the capabilities follow
// from there.
constexpr std::size_t probe_info_fixed = 185;
constexpr std::size_t core_config_fixed = 29;
constexpr std::size_t inquiry_payload = 32;

// Register requests: count at 24, then (index, size) entries of two words, in the order that
// the endian bits give the variable parameters (class 3); a write's values follow the entries.
constexpr std::size_t register_count_offset = 24;
constexpr std::size_t register_entries_offset = 28;
constexpr std::size_t register_entry_size = 8;
constexpr std::size_t step_count_offset = 16;
constexpr std::uint64_t step_size = 4;

constexpr std::size_t receive_chunk = 65536;
constexpr int listen_backlog = 8;

// The plain getters read big-endian and check no bounds. Callers must have compared the message
// size with the field's end first; the 16 header bytes are certain because Service passes on no
// shorter message.
std::uint16_t Get16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // Each byte is widened before the shift, because a byte promotes to signed int and 0x80 moved
    // up by 24 would reach the sign bit.
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}
std::uint64_t Get64(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint64_t>(Get32(b, at)) << 32 | Get32(b, at + 4);
}
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
// Overwrites four bytes that must already exist, top byte first: 0x11223344 is stored as 11 22 33
// 44. PutWord, in contrast, appends and lets the caller choose the order.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
}
void Put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
    Put32(b, at, static_cast<std::uint32_t>(v >> 32));
    Put32(b, at + 4, static_cast<std::uint32_t>(v));
}
// The text into a field of the width, zero-filled, cut at the width.
void PutText(std::vector<std::uint8_t>& b, std::size_t at, std::size_t width,
             const std::string& text) {
    // Clearing the whole field first keeps remains of a longer text from showing behind a shorter
    // one.
    std::fill(b.begin() + static_cast<std::ptrdiff_t>(at),
              b.begin() + static_cast<std::ptrdiff_t>(at + width), 0);
    // A text of exactly the field's width fills it and leaves no closing zero.
    std::copy_n(text.begin(), std::min(width, text.size()),
                b.begin() + static_cast<std::ptrdiff_t>(at));
}
// A text field up to its first zero byte.
std::string GetText(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t width) {
    const auto* start = reinterpret_cast<const char*>(b.data() + at);
    // The bounded length matters because a field filled to its width has no zero byte, and an
    // unbounded search would run into the next field.
    return std::string(start, ::strnlen(start, width));
}

// Takes the highest byte from the highest address; used for words whose order depends on the
// endian byte in the settings.
std::uint32_t Get32Little(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at + 3]) << 24 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 1]) << 8 | b[at];
}

// Bytes a register value takes in a value block: 1 and 2 byte registers fill a word.
std::size_t SlotSize(std::uint32_t size) {
    // Sizes 0 to 3 give 4 and larger ones stay as they are, so a 2-byte register takes 4 bytes and
    // an 8-byte one takes 8.
    return size < 4 ? 4 : size;
}

// The reply to a request: its header echoed with the length set, the status and the payload.
std::vector<std::uint8_t> Reply(const std::vector<std::uint8_t>& request,
                                const std::vector<std::uint8_t>& payload, std::uint8_t category = 0,
                                std::uint8_t code = 0) {
    std::vector<std::uint8_t> reply(header_size + payload.size());
    // Echoing the header returns the request's id and its other header fields, apart from the
    // length and the two status bytes set below.
    std::copy(request.begin(), request.begin() + header_size, reply.begin());
    std::copy(payload.begin(), payload.end(), reply.begin() + header_size);
    // The length counts the header too: a payload of 4 bytes gives 20. The field has 16 bits, so a
    // payload must stay within 65519 bytes to be told correctly.
    Put16(reply, 0, static_cast<std::uint16_t>(reply.size()));
    // The status takes bytes 10 and 11, where the request had its SoC number, so a reply does not
    // carry that number back.
    reply[10] = category;
    reply[11] = code;
    return reply;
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
    // The negative value lets the caller tell a bad character from the digit 0.
    return -1;
}

// Byte-order bits of the endian byte: a set bit means that class of data is little-endian.
constexpr std::uint8_t register_data_bit = 0x04;
constexpr std::uint8_t variable_params_bit = 0x08;
// The endian byte of a little-endian core: its memory data and the target itself.
constexpr std::uint8_t little_core_bits = 0x42;

// Header fields that address a target.
constexpr std::size_t soc_offset = 10;
constexpr std::size_t core_offset = 12;
constexpr std::size_t thread_offset = 14;
// Keeps the low seven bits of the thread field: 0x0081 is reported as thread 1.
constexpr std::uint16_t thread_mask = 0x7F;

// XQ modes.
constexpr std::uint32_t mode_uncommitted = 0;
constexpr std::uint32_t mode_autodetected = 1;
constexpr std::uint32_t mode_table = 2;
// The reset type that resets the probe itself.
constexpr std::uint32_t probe_reset = 0;

// Marks words of a core record for which there is no value, since 0 could be a real one.
constexpr std::uint32_t not_given = 0xFFFFFFFFu;
constexpr std::uint32_t jov_script_base_register = 149;
constexpr std::uint32_t jov_limit_register = 150;

// Appends one word in the order asked for: 0x11223344 becomes 44 33 22 11 when little is set and
// 11 22 33 44 otherwise.
void PutWord(std::vector<std::uint8_t>& b, std::uint32_t v, bool little) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<std::uint8_t>(little ? v >> (8 * i) : v >> (24 - 8 * i)));
    }
}

// The record words of one core.
std::vector<std::uint32_t> CoreRecord(const FakeTamselCore& core) {
    if (core.kind == fake_core_mips) {
        // The first word of a record is its length in bytes: 28 words make 112. Words not set
        // below keep the marker for a missing value.
        std::vector<std::uint32_t> record(28, not_given);
        record[0] = 112;
        record[1] = core.kind;
        record[3] = core.prid;
        record[4] = core.config0;
        return record;
    }
    if (core.kind >= 1 && core.kind <= 6) {
        // The Korva-like record with its defaults and the identification word at word 51.
        std::vector<std::uint32_t> record = {216,       core.kind, 1, 0, 0, 0,         0,
                                             1,         1,         1, 0, 0, not_given, not_given,
                                             not_given, not_given, 0, 1, 0, 0};
        // The list above gives the first 20 words; this fills up to 54, which matches the 216
        // bytes in word 0.
        record.resize(54, not_given);
        record[51] = core.jov_id;
        if (core.kind != fake_core_jov && !core.korva_thread_types.empty()) {
            // Thread types from word 36, then identity, revision and configuration words.
            for (std::size_t t = 0; t < core.korva_thread_types.size() && t < 4; ++t) {
                // Four words are reserved, 36 to 39, so further thread types are left out.
                record[36 + t] = core.korva_thread_types[t];
            }
            record[49] = core.korva_identity;
            record[50] = core.korva_revision;
            // Replaces the identification word set above: a core described by thread types uses
            // word 51 for its configuration.
            record[51] = core.korva_config;
            record[52] = core.korva_config2;
        }
        return record;
    }
    // Any other kind gets the shortest record, two words or 8 bytes, holding just its length and
    // kind.
    return {8, core.kind};
}

} // namespace

// The board has two SoCs, the first with a big-endian and a little-endian core and the second with
// a single core of another kind. Tests thus meet both byte orders and more than one SoC number.
// The registers given here are loaded by the probe's constructor.
std::vector<FakeTamselSoc> FakeTamselBoard() {
    FakeTamselCore big;
    FakeTamselCore little;
    little.big_endian = false;
    little.config0 = 0x80000483;
    FakeTamselCore jov;
    jov.kind = fake_core_jov;
    jov.big_endian = false;
    jov.prid = not_given;
    jov.config0 = not_given;
    jov.registers = {{jov_script_base_register, 0x00001000}, {jov_limit_register, 0x10}};
    return {{0x0000100F, {big, little}}, {0x2A51B26F, {jov}}};
}

FakeTamselCore FakeZibCore() {
    FakeTamselCore zib;
    zib.kind = fake_core_zib;
    zib.big_endian = false;
    zib.prid = not_given;
    zib.config0 = not_given;
    zib.korva_thread_types = {1, 1, 1, 1};
    return zib;
}

// Flattens a board into the word list that the probe hands out: a three-word head, then for each
// SoC its record followed at once by its cores' records. A reader finds the next record by the
// byte length in each one's first word. The words have no byte order yet; the fake_probe_tdd
// answer gives them one.
std::vector<std::uint32_t> FakeTamselTable(const std::vector<FakeTamselSoc>& board) {
    const std::uint32_t socs = static_cast<std::uint32_t>(board.size());
    // The head is 12 bytes long, three words, and gives the SoC count twice.
    std::vector<std::uint32_t> words = {12, socs, socs};
    for (std::uint32_t j = 0; j < socs; ++j) {
        const FakeTamselSoc& soc = board[j];
        const std::uint32_t cores = static_cast<std::uint32_t>(soc.cores.size());
        // pos_in_chain, ir_length 5, jtag_id, no ZEL attention, EJTAG TAPs, one TAP per SoC.
        const std::vector<std::uint32_t> record = {40, j + 1, 5, soc.jtag_id, 0, 6, cores, 0, 0, 1};
        words.insert(words.end(), record.begin(), record.end());
        for (const FakeTamselCore& core : soc.cores) {
            const std::vector<std::uint32_t> core_words = CoreRecord(core);
            words.insert(words.end(), core_words.begin(), core_words.end());
        }
    }
    return words;
}

// Splits at any run of white space, so no word is ever empty. A blank line gives an empty list,
// which callers must check before they look at the first word.
std::vector<std::string> ControlWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

// Handles the commands that change the detection mode or the table, and returns false, with both
// untouched, for other words or a wrong word count. It works on references, so it needs no probe
// object.
bool ApplyDetectionControl(const std::vector<std::string>& words, std::uint32_t& mode,
                           std::vector<std::uint32_t>& table) {
    if (words.empty()) {
        return false;
    }
    if (words[0] == "mode" && words.size() == 2) {
        // Base 0 accepts decimal as well as 0x numbers.
        mode = static_cast<std::uint32_t>(std::stoul(words[1], nullptr, 0));
    } else if (words[0] == "table") {
        // The new words replace the old ones, so "table" alone leaves an empty table. The mode
        // stays as it was.
        table.clear();
        for (std::size_t i = 1; i < words.size(); ++i) {
            table.push_back(static_cast<std::uint32_t>(std::stoul(words[i], nullptr, 0)));
        }
    } else if (words[0] == "table-cut" && words.size() == 2) {
        // The minimum makes this a cut and never a growth: with 10 words, "table-cut 4" leaves 4
        // and "table-cut 20" leaves 10. A test can end the table in the middle of a record this
        // way.
        table.resize(std::min<std::size_t>(table.size(), std::stoul(words[1], nullptr, 0)));
    } else {
        return false;
    }
    return true;
}

// Builds an unrequested message that Send can place before a reply. Header bytes other than the
// length and the id stay zero.
std::vector<std::uint8_t> FakeLogRecord(int level, const std::string& source,
                                        const std::string& text) {
    std::vector<std::uint8_t> record(log_text_offset, 0);
    Put16(record, 2, fake_log);
    PutText(record, log_source_offset, log_source_width, source);
    record[log_level_offset] = static_cast<std::uint8_t>(level);
    record.insert(record.end(), text.begin(), text.end());
    // The length can be set only after the text is in place: a text of 5 bytes gives 53.
    Put16(record, 0, static_cast<std::uint16_t>(record.size()));
    return record;
}

// Reads pairs of hex digits in either case, and gives no value for an odd length or a character
// that is no digit. A lone "-" means no bytes, because an empty word cannot survive the splitting
// of a control line.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    if (text == "-") {
        return bytes;
    }
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

// jtag_scan: the two bit lengths, then the instruction bytes and the data bytes.
constexpr std::size_t scan_ir_length_offset = 20;
constexpr std::size_t scan_dr_length_offset = 24;
constexpr std::size_t scan_data_offset = 28;
// cache_operation: address, line size, operation, count and flags; bind_tc: TC and address.
constexpr std::size_t cache_operation_end = 40;
constexpr std::size_t bind_tc_end = 28;
// MVPControl.EVP, and TCBind.CurTC's position.
constexpr std::uint32_t mvpcontrol_evp = 1;
constexpr unsigned tcbind_curtc_shift = 21;

// Writes two lower-case digits for each byte, without separators, so ParseHexBytes can read a
// non-empty result back.
std::string HexText(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}

FakeTamselProbe::FakeTamselProbe(const FakeTamselProbeSettings& settings,
                                 const zel::sockets::ip_address_with_port& where)
    : settings_(settings), where_(where), memory_(settings.memory_size), pc_(settings.pc),
      state_(settings.state), xq_mode_(settings.xq_mode) {
    for (std::size_t i = 0; i < memory_.size(); ++i) {
        // The cast wraps at 256, so each byte holds the low eight bits of its offset: offset 0x1FF
        // holds 0xFF. Tests can tell from the data which address was read.
        memory_[i] = static_cast<std::uint8_t>(i);
    }
    // In the other modes the table stays empty until a client asks for detection or loads one.
    if (xq_mode_ == mode_autodetected || xq_mode_ == mode_table) {
        table_ = FakeTamselTable(settings_.board);
    }
    for (std::size_t j = 0; j < settings_.board.size(); ++j) {
        for (std::size_t i = 0; i < settings_.board[j].cores.size(); ++i) {
            for (const auto& [index, value] : settings_.board[j].cores[i].registers) {
                std::vector<std::uint8_t> bytes;
                // Register values are kept as the bytes that go on the wire, already in the order
                // set for register data, so RegisterReply can copy them without swapping.
                PutWord(bytes, value, LittleEndian(register_data_bit));
                registers_[{static_cast<std::uint16_t>(j), static_cast<std::uint16_t>(i)}][index] =
                    bytes;
            }
        }
    }
    if (!settings_.held_by.empty()) {
        // Connection -1 stands for an owner without a connection here. No Close can match it, so
        // this owner stays until a forced connect, a "hold" line or a reboot replaces or clears
        // it.
        holder_ =
            Holder{settings_.held_by, settings_.holder_process, settings_.holder_description, -1};
    }
    Listen();
    // With a requested port of 0 the system picks one. Keeping the real number lets Listen bind
    // the same port after a reboot, so clients can reconnect to the address they know.
    where_.port = listener_->local_address().port;
}

FakeTamselProbe::~FakeTamselProbe() = default;

void FakeTamselProbe::Listen() {
    // The port must be free again at once after a reboot, while the connections just closed
    // still linger on it.
    zel::sockets::tcp::socket listening{zel::sockets::details::create_socket(SOCK_STREAM)};
    // This has to come before the bind, as address reuse is looked at when the address is bound.
    listening.set_reuse_address(true);
    zel::sockets::details::bind_socket(
        zel::sockets::details::raw_descriptor(listening.descriptor()), where_);
    zel::sockets::check_result(::listen(listening.descriptor(), listen_backlog));
    listener_ = listening;
}

// The set changes whenever a connection opens or closes, and it lacks the listener during a
// reboot, so a caller should ask again before each wait.
std::vector<int> FakeTamselProbe::Descriptors() const {
    std::vector<int> descriptors;
    if (listener_) {
        descriptors.push_back(listener_->descriptor());
    }
    for (const auto& entry : connections_) {
        descriptors.push_back(entry.first);
    }
    return descriptors;
}

// Removes the connection together with its input buffer, so references into either are invalid
// afterwards. Ownership of the probe ends if this connection had it, and the reason becomes an
// event line.
void FakeTamselProbe::Close(int descriptor, std::vector<std::string>& lines, const char* why) {
    connections_.erase(descriptor);
    if (holder_ && holder_->connection == descriptor) {
        holder_.reset();
    }
    lines.push_back(why);
}

// Does the work for one ready descriptor: accepts one connection, or reads once and handles each
// complete message. The returned lines are in the order in which things happened.
std::vector<std::string> FakeTamselProbe::Service(int descriptor) {
    std::vector<std::string> lines;
    if (listener_ && descriptor == listener_->descriptor()) {
        const int fd = zel::sockets::check_result(
            ::accept4(listener_->descriptor(), nullptr, nullptr, SOCK_CLOEXEC));
        zel::sockets::tcp::socket connection{zel::sockets::details::raw_descriptor(fd)};
        // Small writes then go out without waiting for earlier ones to be acknowledged, which
        // helps the byte-by-byte sending of "split-next".
        connection.set_no_delay(true);
        // The new connection is not admitted yet; until a connect request succeeds, any other
        // request closes it.
        connections_[fd].socket = connection;
        lines.push_back("open");
        return lines;
    }
    const auto found = connections_.find(descriptor);
    // A descriptor can be gone by the time it is served: when two were ready in one wait, handling
    // the first may have closed the second through a takeover.
    if (found == connections_.end()) {
        return lines;
    }
    std::vector<std::uint8_t> chunk(receive_chunk);
    std::size_t received = 0;
    try {
        received = found->second.socket.receive(chunk.data(), chunk.size());
    } catch (const zel::sockets::error&) {
        Close(descriptor, lines, "closed");
        return lines;
    }
    std::vector<std::uint8_t>& input = found->second.input;
    input.insert(input.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(received));
    // One read may hold several messages or part of one. With 43 bytes holding messages of 16 and
    // 20, both are handled and the last 7 bytes wait for the next read.
    while (input.size() >= header_size) {
        const std::size_t length = Get16(input, 0);
        // A length below the header's own size cannot be right, and a length of 0 would remove
        // nothing from the buffer and keep this loop running for ever.
        if (length < header_size) {
            Close(descriptor, lines, "bad-length");
            return lines;
        }
        if (input.size() < length) {
            break;
        }
        // The message is copied out before it is handled, because handling may destroy the buffer
        // it came from.
        const std::vector<std::uint8_t> message(
            input.begin(), input.begin() + static_cast<std::ptrdiff_t>(length));
        input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(length));
        Handle(descriptor, message, lines);
        // Handling may close this connection (and with it the input buffer).
        if (connections_.count(descriptor) == 0) {
            break;
        }
    }
    return lines;
}

void FakeTamselProbe::Handle(int descriptor, const std::vector<std::uint8_t>& message,
                             std::vector<std::string>& lines) {
    // A connect is dealt with before the admission check, as it is what grants admission. It also
    // passes by the drop and silent switches below, which therefore wait for an ordinary request.
    const std::uint16_t id = Get16(message, 2);
    if (id == fake_connect) {
        HandleConnect(descriptor, message, lines);
        return;
    }
    if (!connections_[descriptor].admitted) {
        Close(descriptor, lines, "unadmitted");
        return;
    }
    // The target as the header carries it, so tests see the numbers on the wire.
    lines.push_back("request " + std::to_string(id) + " s" +
                    std::to_string(Get16(message, soc_offset)) + "c" +
                    std::to_string(Get16(message, core_offset)) + "t" +
                    std::to_string(Get16(message, thread_offset) & thread_mask));
    // The request has been reported but is not carried out, so the simulated state stays as it
    // was. If both switches are set, this one acts first and the silent one stays armed for a
    // later request.
    if (drop_next_) {
        drop_next_ = false;
        Close(descriptor, lines, "dropped");
        return;
    }
    if (silent_next_) {
        silent_next_ = false;
        lines.push_back("ignored");
        return;
    }
    Send(descriptor, Answer(message));
}

void FakeTamselProbe::HandleConnect(int descriptor, const std::vector<std::uint8_t>& message,
                                    std::vector<std::string>& lines) {
    // The exact size is required, which also keeps the reads at fixed offsets below within the
    // message.
    if (message.size() != connect_size) {
        Close(descriptor, lines, "bad-connect");
        return;
    }
    const std::uint32_t flags = Get32(message, flags_offset);
    // A client that already owns the probe may connect again on the same connection without being
    // refused by itself.
    const bool held = holder_ && holder_->connection != descriptor;
    if (held && (flags & force_disconnect_bit) == 0) {
        // A refusal tells who owns the probe: 256 bytes of name, 8 of process and 256 of
        // description, 520 in all.
        std::vector<std::uint8_t> payload(text_width + 8 + text_width, 0);
        PutText(payload, 0, text_width, holder_->owner);
        Put64(payload, text_width, holder_->process);
        PutText(payload, text_width + 8, text_width, holder_->description);
        lines.push_back("connect refused " + HexText(message));
        Send(descriptor, Reply(message, payload, status_category, in_use_code));
        // The connection stays open and unadmitted, so the client can send another connect on it,
        // this time with the force bit.
        return;
    }
    // An owner without a connection has nothing to close and is simply overwritten below.
    // Otherwise the old connection must go before the new holder is set, since Close clears the
    // holder.
    if (held && holder_->connection >= 0) {
        Close(holder_->connection, lines, "taken-over");
    }
    Connection& connection = connections_[descriptor];
    connection.admitted = true;
    connection.live_logging = (flags & live_logging_bit) != 0;
    // Tied to this descriptor, so the probe becomes free when the connection closes.
    holder_ = Holder{GetText(message, host_offset, text_width), Get64(message, process_offset),
                     GetText(message, description_offset, text_width), descriptor};
    lines.push_back("connect accepted " + HexText(message));
    // An accepting probe echoes the whole request.
    Send(descriptor,
         Reply(message, std::vector<std::uint8_t>(message.begin() + header_size, message.end())));
}

// Carries out one request and returns the full reply. Requests with a body have their size checked
// before fields are read; a failed check gives a bad-parameter status and leaves the simulated
// state alone.
std::vector<std::uint8_t> FakeTamselProbe::Answer(const std::vector<std::uint8_t>& request) {
    const std::uint16_t id = Get16(request, 2);
    switch (id) {
    case fake_read_probe_info: {
        std::vector<std::uint8_t> payload(probe_info_fixed, 0);
        PutText(payload, 0, 16, settings_.product);
        PutText(payload, 16, 16, settings_.model);
        PutText(payload, 32, 96, settings_.serial);
        PutText(payload, 128, 16, "2024-01-02");
        PutText(payload, 144, 16, "03:04:05");
        // Words from 160 up to the next field at 176 leave room for four version numbers.
        for (std::size_t i = 0; i < settings_.version.size(); ++i) {
            Put32(payload, 160 + 4 * i, settings_.version[i]);
        }
        Put32(payload, 176, settings_.flash_code);
        payload[180] = settings_.endian;
        Put32(payload, 181, settings_.max_transfer_size);
        payload.insert(payload.end(), settings_.capabilities.begin(), settings_.capabilities.end());
        return Reply(request, payload);
    }
    case fake_inquiry: {
        std::vector<std::uint8_t> payload(inquiry_payload, 0);
        // Fills the first 16 of the 32 bytes; the rest stays zero.
        Put64(payload, 0, pc_);
        Put64(payload, 8, state_);
        return Reply(request, payload);
    }
    case fake_suspend:
        state_ = state_stopped;
        return Reply(request, {});
    case fake_resume: {
        if (request.size() < step_count_offset + 4) {
            return Reply(request, {}, con_category, bad_parameter_code);
        }
        const std::uint32_t steps = Get32(request, step_count_offset);
        // No steps means run freely, and the program counter stays put. Otherwise it moves by 4
        // for each step: 3 steps from 0x1000 end at 0x100C, which the next inquiry shows.
        if (steps == 0) {
            state_ = state_running;
        } else {
            pc_ += step_size * steps;
            state_ = state_single_stepped;
        }
        return Reply(request, {});
    }
    case fake_read_registers:
    case fake_write_registers:
        return RegisterReply(request);
    case fake_read_core_config: {
        std::vector<std::uint8_t> payload(core_config_fixed, 0);
        const FakeTamselCore* core = CoreOf(request);
        // A big-endian core reports 0 and a little-endian one its two bits. A target that is not
        // on the board gets the probe's own endian byte.
        payload[16] = core == nullptr    ? settings_.endian
                      : core->big_endian ? std::uint8_t{0}
                                         : little_core_bits;
        return Reply(request, payload);
    }
    case fake_get_xq_mode: {
        std::vector<std::uint8_t> payload(4, 0);
        Put32(payload, 0, xq_mode_);
        return Reply(request, payload);
    }
    case fake_autodetect:
        xq_mode_ = mode_autodetected;
        // Rebuilding from the board discards a table that was loaded by a client or altered by a
        // control line.
        table_ = FakeTamselTable(settings_.board);
        return Reply(request, {});
    case fake_probe_tdd: {
        std::vector<std::uint8_t> payload;
        for (std::uint32_t word : table_) {
            PutWord(payload, word, LittleEndian(variable_params_bit));
        }
        return Reply(request, payload);
    }
    case fake_load_tdd: {
        // The subtraction cannot wrap, because every message has at least its 16 header bytes.
        if ((request.size() - header_size) % 4 != 0) {
            return Reply(request, {}, con_category, bad_parameter_code);
        }
        const bool little = LittleEndian(variable_params_bit);
        // The table is replaced whole, so a request without words leaves it empty and still
        // switches to table mode.
        table_.clear();
        for (std::size_t at = header_size; at < request.size(); at += 4) {
            table_.push_back(little ? Get32Little(request, at) : Get32(request, at));
        }
        xq_mode_ = mode_table;
        return Reply(request, {});
    }
    case fake_read_memory:
    case fake_write_memory: {
        if (request.size() < 48) {
            return Reply(request, {}, con_category, bad_parameter_code);
        }
        const std::uint64_t size = Get32(request, 32);
        const std::uint64_t count = Get32(request, 36);
        const std::uint64_t address = Get64(request, 40);
        // Both factors were read as 32-bit values, so their product fits into 64 bits.
        const std::uint64_t bytes = size * count;
        // Each test makes the next subtraction valid, and no sum is formed that could wrap. With a
        // base of 0x1000 and 0x100 bytes of memory, address 0x10F0 leaves 0x10 bytes, so a request
        // for 0x20 is refused.
        if (address < settings_.memory_base || address - settings_.memory_base > memory_.size() ||
            bytes > memory_.size() - (address - settings_.memory_base)) {
            return Reply(request, {}, con_category, bad_parameter_code);
        }
        const auto start =
            memory_.begin() + static_cast<std::ptrdiff_t>(address - settings_.memory_base);
        if (id == fake_read_memory) {
            return Reply(request, std::vector<std::uint8_t>(
                                      start, start + static_cast<std::ptrdiff_t>(bytes)));
        }
        // A write must bring exactly the announced number of bytes after its 48 bytes of fields.
        if (request.size() - 48 != bytes) {
            return Reply(request, {}, con_category, bad_parameter_code);
        }
        std::copy(request.begin() + 48, request.end(), start);
        return Reply(request, {});
    }
    case fake_reset: {
        if (request.size() < header_size + 4) {
            return Reply(request, {}, con_category, bad_parameter_code);
        }
        const std::uint32_t type = Get32(request, header_size);
        // Kept in order of arrival until a "resets" line asks for them.
        resets_.push_back(type);
        // A reset of the probe itself forgets what it had learnt of the board.
        if (type == probe_reset) {
            xq_mode_ = mode_uncommitted;
            table_.clear();
        }
        return Reply(request, {});
    }
    case fake_flash_start:
        if (request.size() < header_size + 4 || Get32(request, header_size) == 0) {
            return Reply(request, {}, con_category, bad_parameter_code);
        }
        // A new start discards the image gathered so far. A size of 0 was refused above, so a
        // stored size is at least 1.
        flash_size_ = Get32(request, header_size);
        flash_image_.clear();
        return Reply(request, {});
    case fake_flash_data: {
        // Chunks must follow a start and fit the image size it announced.
        if (!flash_size_ || request.size() < header_size + 4 ||
            request.size() - header_size - 4 != Get32(request, header_size) ||
            flash_image_.size() + Get32(request, header_size) > *flash_size_) {
            return Reply(request, {}, con_category, bad_parameter_code);
        }
        // The chunk's own length word is left out of the image. With 10 bytes announced and 6
        // stored, a chunk of 4 is added while one of 5 is refused, and the image keeps its 6.
        flash_image_.insert(flash_image_.end(), request.begin() + header_size + 4, request.end());
        return Reply(request, {});
    }
    default:
        // The helper gives no value for an id it does not know, which is how an unknown command is
        // told from a failed one.
        if (std::optional<std::vector<std::uint8_t>> reply = AnswerThreadsScansAndCaches(request)) {
            return *reply;
        }
        return Reply(request, {}, con_category, unknown_command_code);
    }
}

std::optional<std::vector<std::uint8_t>>
FakeTamselProbe::AnswerThreadsScansAndCaches(const std::vector<std::uint8_t>& request) {
    // The header names the core, and thread contexts are kept for each pair of SoC and core.
    // Looking up a pair with no entry creates an empty list, so such a core answers as one without
    // thread contexts.
    const CoreKey key{Get16(request, soc_offset), Get16(request, core_offset)};
    switch (Get16(request, 2)) {
    case fake_jtag_scan: {
        // A loopback chain: the bits shifted in come straight back out.
        if (request.size() < scan_data_offset) {
            return Reply(request, {}, con_category, bad_parameter_code);
        }
        // Bits are rounded up to whole bytes: 5 bits take one byte and 9 take two. The sum is done
        // in 64 bits so that a huge length cannot wrap and pass the check below.
        const std::uint64_t ir_bytes =
            (std::uint64_t{Get32(request, scan_ir_length_offset)} + 7) / 8;
        if (ir_bytes > request.size() - scan_data_offset) {
            return Reply(request, {}, con_category, bad_parameter_code);
        }
        const auto data = request.begin() + static_cast<std::ptrdiff_t>(scan_data_offset);
        const auto split = data + static_cast<std::ptrdiff_t>(ir_bytes);
        // Writing "-" for no bytes keeps the number of words in the line fixed.
        auto told = [](std::vector<std::uint8_t> bytes) {
            return bytes.empty() ? std::string("-") : HexText(bytes);
        };
        // Both shifts are kept as text for "scan-state". Five instruction bits 1f and 32 data bits
        // 01020304 read "scan 5 1f 32 01020304". Everything after the instruction bytes counts as
        // data.
        last_scan_ = "scan " + std::to_string(Get32(request, scan_ir_length_offset)) + " " +
                     told({data, split}) + " " +
                     std::to_string(Get32(request, scan_dr_length_offset)) + " " +
                     told({split, request.end()});
        return Reply(request, std::vector<std::uint8_t>(data, request.end()));
    }
    case fake_cache_operation:
        if (request.size() < cache_operation_end) {
            return Reply(request, {}, con_category, bad_parameter_code);
        }
        // One entry is the address as 16 hex digits, then four decimal numbers, joined by colons.
        // Having no spaces, it stays a single word in the "cache-ops" line.
        cache_operations_.push_back(
            HexText(std::vector<std::uint8_t>(request.begin() + header_size,
                                              request.begin() + header_size + 8)) +
            ":" + std::to_string(Get32(request, 24)) + ":" + std::to_string(Get32(request, 28)) +
            ":" + std::to_string(Get32(request, 32)) + ":" + std::to_string(Get32(request, 36)));
        return Reply(request, {});
    case fake_get_tcs: {
        std::vector<std::uint8_t> numbers;
        for (const FakeThreadContext& tc : thread_contexts_[key]) {
            numbers.push_back(tc.number);
        }
        return Reply(request, numbers);
    }
    case fake_get_tc_status: {
        const std::vector<FakeThreadContext>& tcs = thread_contexts_[key];
        const bool little = LittleEndian(variable_params_bit);
        std::vector<std::uint8_t> payload(4, 0);
        // The leading word is written big-endian whatever order the entries use, and is 0 for a
        // core without thread contexts.
        Put32(payload, 0, tcs.empty() ? 0 : mvpcontrol_evp);
        for (const FakeThreadContext& tc : tcs) {
            // Each entry has eight words, so two thread contexts give 4 + 2 * 32 = 68 bytes.
            std::vector<std::uint8_t> entry;
            // Places the number in its register field: thread context 2 becomes 0x00400000.
            PutWord(entry, std::uint32_t{tc.number} << tcbind_curtc_shift, little);
            PutWord(entry, 0, little);
            PutWord(entry, tc.running ? 0 : 1, little);
            PutWord(entry, 0, little);
            PutWord(entry, static_cast<std::uint32_t>(tc.start), little);
            PutWord(entry, 0, little);
            const std::uint64_t state = tc.running ? state_running : state_stopped;
            // The 64-bit state is sent as two words. Which half goes first depends on the byte
            // order, so that the eight bytes together read as one 64-bit number in that order.
            PutWord(entry, static_cast<std::uint32_t>(little ? state : state >> 32), little);
            PutWord(entry, static_cast<std::uint32_t>(little ? state >> 32 : state), little);
            payload.insert(payload.end(), entry.begin(), entry.end());
        }
        return Reply(request, payload);
    }
    case fake_bind_tc: {
        if (request.size() < bind_tc_end) {
            return Reply(request, {}, con_category, bad_parameter_code);
        }
        for (FakeThreadContext& tc : thread_contexts_[key]) {
            // The thread context must have been set up by a "tcs" line; a number that is not in
            // the list ends in the error below.
            if (tc.number == Get32(request, header_size)) {
                tc.start = Get64(request, header_size + 4);
                tc.running = true;
                return Reply(request, {});
            }
        }
        return Reply(request, {}, con_category, bad_parameter_code);
    }
    default:
        return std::nullopt;
    }
}

// Serves both reads and writes, as they share the header, the count and the entry list. The
// request is checked in full before a value is stored, so a refused write changes no register.
std::vector<std::uint8_t> FakeTamselProbe::RegisterReply(const std::vector<std::uint8_t>& request) {
    if (request.size() < register_entries_offset) {
        return Reply(request, {}, con_category, bad_parameter_code);
    }
    const bool little = LittleEndian(variable_params_bit);
    auto word = [&](std::size_t at) {
        return little ? Get32Little(request, at) : Get32(request, at);
    };
    // The count is big-endian in either case; the setting affects the entries after it.
    const std::uint64_t count = Get32(request, register_count_offset);
    // Worked out in 64 bits, so even the largest count cannot wrap past the check. Two entries end
    // at 28 + 2 * 8 = 44.
    const std::uint64_t entries_end = register_entries_offset + count * register_entry_size;
    if (entries_end > request.size()) {
        return Reply(request, {}, con_category, bad_parameter_code);
    }
    std::vector<std::pair<std::uint32_t, std::size_t>> entries;
    std::uint64_t values_size = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::size_t at = register_entries_offset + i * register_entry_size;
        entries.emplace_back(word(at), SlotSize(word(at + 4)));
        values_size += entries.back().second;
    }
    std::vector<std::uint8_t> payload;
    auto& registers = registers_[{Get16(request, soc_offset), Get16(request, core_offset)}];
    if (Get16(request, 2) == fake_read_registers) {
        for (const auto& [index, slot] : entries) {
            // A register that was never set reads as zeros. The copy is then fitted to the slot: 4
            // stored bytes read as 8 get four zero bytes behind them, and the stored value keeps
            // its size.
            std::vector<std::uint8_t> value = registers[index];
            value.resize(slot, 0);
            payload.insert(payload.end(), value.begin(), value.end());
        }
        return Reply(request, payload);
    }
    // The values must fill the rest exactly. Writing registers of 2 and 8 bytes takes slots of 4
    // and 8, so the request has 44 + 12 = 56 bytes.
    if (entries_end + values_size != request.size()) {
        return Reply(request, {}, con_category, bad_parameter_code);
    }
    auto value = request.begin() + static_cast<std::ptrdiff_t>(entries_end);
    for (const auto& [index, slot] : entries) {
        // The whole slot is stored, filler included, so a later read of the same size returns the
        // same bytes.
        registers[index].assign(value, value + static_cast<std::ptrdiff_t>(slot));
        value += static_cast<std::ptrdiff_t>(slot);
    }
    return Reply(request, payload);
}

// Finds the board's description of the core that the header names, or null if the board has no
// such SoC or core. The SoC is checked first because the core count is read from it.
const FakeTamselCore* FakeTamselProbe::CoreOf(const std::vector<std::uint8_t>& request) const {
    const std::size_t soc = Get16(request, soc_offset);
    const std::size_t core = Get16(request, core_offset);
    if (soc >= settings_.board.size() || core >= settings_.board[soc].cores.size()) {
        return nullptr;
    }
    return &settings_.board[soc].cores[core];
}

bool FakeTamselProbe::LittleEndian(std::uint8_t order_bit) const {
    // With an endian byte of 0x0C both register data and variable parameters are little-endian;
    // with 0x04 just the register data is.
    return (settings_.endian & order_bit) != 0;
}

// Every reply leaves through here, connect replies included, so the length and split switches can
// strike either kind. The reply is taken by value because it may be altered.
void FakeTamselProbe::Send(int descriptor, std::vector<std::uint8_t> reply) {
    Connection& connection = connections_[descriptor];
    if (length_next_) {
        Put16(reply, 0, *length_next_);
        // For a length too small to be valid, just the header is sent. A length of 16 or more
        // changes the field alone and leaves the bytes sent as they are.
        if (*length_next_ < header_size) {
            reply.resize(header_size);
        }
        length_next_.reset();
    }
    std::vector<std::uint8_t> out;
    // Queued logs go out ahead of the reply in the same stream, so the client has to step over
    // them to find its answer.
    if (connection.live_logging) {
        for (const auto& record : queued_logs_) {
            out.insert(out.end(), record.begin(), record.end());
        }
    }
    // Emptied even if this connection did not ask for live logs, so old records do not turn up
    // later on another one.
    queued_logs_.clear();
    out.insert(out.end(), reply.begin(), reply.end());
    try {
        if (split_next_) {
            // Cleared before sending, so that a failure halfway does not leave it set for the next
            // reply.
            split_next_ = false;
            for (std::uint8_t byte : out) {
                connection.socket.send_all(&byte, 1);
            }
        } else {
            connection.socket.send_all(out.data(), out.size());
        }
    } catch (const zel::sockets::error&) {
        // The client has gone; its connection closes when the next read finds out.
    }
}

// Carries out one text command and returns any output lines, with "ok" or "error" and the command
// itself as the last one. A caller can read until that line to know the command is done.
std::vector<std::string> FakeTamselProbe::Control(const std::string& line) {
    std::vector<std::string> lines;
    std::vector<std::string> words = ControlWords(line);
    if (words.empty()) {
        // Gives a blank line one empty word, so that the tests of the first word below are valid
        // and the line ends as an error.
        words.push_back(std::string());
    }
    bool good = true;
    if (words[0] == "log" && words.size() == 4) {
        const auto source = ParseHexBytes(words[2]);
        const auto text = ParseHexBytes(words[3]);
        good = source && text;
        if (good) {
            // The source and text arrive in hex, which lets them hold spaces or bytes that are not
            // printable.
            queued_logs_.push_back(FakeLogRecord(std::stoi(words[1]),
                                                 std::string(source->begin(), source->end()),
                                                 std::string(text->begin(), text->end())));
        }
    } else if (words[0] == "short-log" && words.size() == 1) {
        std::vector<std::uint8_t> record = FakeLogRecord(30, "short", "");
        record.resize(short_log_size);
        // The length field is set to the cut size, so the client sees a complete message that is
        // too short for a log.
        Put16(record, 0, static_cast<std::uint16_t>(record.size()));
        queued_logs_.push_back(record);
    } else if (words[0] == "length-next" && words.size() == 2) {
        length_next_ = static_cast<std::uint16_t>(std::stoul(words[1]));
    } else if (words[0] == "drop-next" && words.size() == 1) {
        drop_next_ = true;
    } else if (words[0] == "silent-next" && words.size() == 1) {
        silent_next_ = true;
    } else if (words[0] == "split-next" && words.size() == 1) {
        split_next_ = true;
    } else if (words[0] == "drop-now" && words.size() == 1) {
        // Close erases the entry, so the loop takes the first one anew each time instead of
        // keeping an iterator.
        while (!connections_.empty()) {
            Close(connections_.begin()->first, lines, "dropped");
        }
    } else if (words[0] == "reboot" && words.size() == 1) {
        while (!connections_.empty()) {
            Close(connections_.begin()->first, lines, "dropped");
        }
        // Without a listener, connection attempts fail until FinishReboot runs. Memory, registers,
        // detection mode and table are kept, unlike with a reset request of the probe type.
        listener_.reset();
        holder_.reset();
        // The clock counts microseconds: a delay of 200 ms adds 200000.
        reboot_due_ = zel::monotonic_microseconds() + settings_.reboot_delay_ms * 1000ull;
    } else if (words[0] == "sync" && words.size() == 1) {
        // Nothing to do: the acknowledgement tells that every earlier line was printed.
    } else if (words[0] == "hold" && words.size() == 2) {
        // The owner has no connection, so a client gets past it with the force bit, or after a
        // reboot. A client admitted earlier keeps its connection but no longer owns the probe.
        holder_ = Holder{words[1], 0, std::string(), -1};
    } else if (ApplyDetectionControl(words, xq_mode_, table_)) {
        // The mode or the table changed.
    } else if (words[0] == "resets" && words.size() == 1) {
        std::string told = "resets";
        for (std::uint32_t type : resets_) {
            told += " " + std::to_string(type);
        }
        lines.push_back(told);
        // Each report starts a new list, so a test sees just the resets since it last asked.
        resets_.clear();
    } else if (words[0] == "flash-state" && words.size() == 1) {
        lines.push_back("flash " + std::to_string(flash_size_.value_or(0)) + " " +
                        HexText(flash_image_));
    } else if (words[0] == "tcs" && words.size() == 4) {
        std::vector<FakeThreadContext>& tcs =
            thread_contexts_[{static_cast<std::uint16_t>(std::stoul(words[1], nullptr, 0)),
                              static_cast<std::uint16_t>(std::stoul(words[2], nullptr, 0))}];
        // Replaces the core's list with contexts numbered from 0, all stopped with start address
        // 0; a count of 0 leaves the core without any.
        tcs.clear();
        for (unsigned long n = 0, count = std::stoul(words[3], nullptr, 0); n < count; ++n) {
            tcs.push_back({static_cast<std::uint8_t>(n), 0, false});
        }
    } else if (words[0] == "scan-state" && words.size() == 1) {
        // Before the first scan the line has the same five words, with lengths of 0 and no bytes.
        lines.push_back(last_scan_.empty() ? "scan 0 - 0 -" : last_scan_);
    } else if (words[0] == "cache-ops" && words.size() == 1) {
        std::string told = "cache-ops";
        for (const std::string& operation : cache_operations_) {
            told += " " + operation;
        }
        lines.push_back(told);
        cache_operations_.clear();
    } else if (words[0] == "firmware" && words.size() == 5) {
        for (std::size_t i = 0; i < settings_.version.size(); ++i) {
            // The command word comes first, so version number i is word i + 1.
            settings_.version[i] = static_cast<std::uint32_t>(std::stoul(words[i + 1], nullptr, 0));
        }
    } else {
        good = false;
    }
    lines.push_back((good ? "ok " : "error ") + line);
    return lines;
}

// To be called once the time in reboot_due_ has come. Clearing that time first ends the wait, and
// Listen then binds the port kept from the start, which the "ready" line reports.
std::vector<std::string> FakeTamselProbe::FinishReboot() {
    reboot_due_.reset();
    Listen();
    return {"ready " + std::to_string(where_.port.get())};
}

} // namespace xq_testing
