#pragma once

// A stand-in for a probe that speaks the Tamsel dialect over TCP, for tests. It listens on a TCP
// port and serves complete Tamsel messages (16-byte header: total length, command id, sequence
// number, flag word, target words; replies carry the error category and code in bytes 10 and
// 11). Every connection starts with a connect request (id 1, 540 bytes), which the probe accepts
// by echoing it, or refuses, while another client holds the probe and the request does not ask
// for a forced disconnect, with category 1 code 11 and the holder's identity. After that it
// answers read_probe_info, inquiry (the program counter and the run state), read_memory and
// write_memory over an in-memory array, read_registers and write_registers over a register file
// (registers never written read as zero), suspend (stopped), resume (running, or with a step
// count that many 4-byte instructions on and single-stepped), read_core_config, reset (kept in
// order; a reset of the probe itself, type 0, forgets the mode and the table), and flash_start
// and flash_data, which gather a firmware image (flash_end is not served); any other command
// gets "unknown command" (category 2 code 2).
//
// The probe sits on a board (FakeTamselSoc): SoCs with their JTAG ids and cores, each core with
// its kind, byte order and starting register values. Each core has its own register file, and
// read_core_config tells the addressed core's byte orders. The probe keeps an XQ mode
// (get_xq_mode) and a target detection table, the board table words that probe_tdd returns:
// autodetect finds the board (mode 1, its table), load_tdd stores the words it is given (mode
// 2). In modes 1 and 2 the table starts as the board's, otherwise empty.
//
// A test steers it with control lines (Control): log records to send before the next reply,
// a reply with a wrong length word, a dropped or unanswered request, a reply sent one byte at a
// time, a connection dropped at once, and a reboot (closing everything, then listening again
// after the reboot delay). Every connect, request and connection event is told as a line.

#include "foundation/net/ip_address.h"
#include "foundation/net/tcp.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace xq_testing {

// Core kinds of the board tables the probe reports.
constexpr std::uint32_t fake_core_jov = 3;
constexpr std::uint32_t fake_core_zib = 5;
constexpr std::uint32_t fake_core_mips = 32;
constexpr std::uint32_t fake_core_ignore = 99;

struct FakeTamselCore {
    std::uint32_t kind = fake_core_mips;
    bool big_endian = true;
    // MIPS cores: PRId and Config words of the table record (not given: 0xFFFFFFFF). Jov cores:
    // the identification word.
    std::uint32_t prid = 0x00019300;
    std::uint32_t config0 = 0x80008483;
    std::uint32_t jov_id = 0x0F010004;
    // Korva-like cores other than Jov: one thread type per hardware thread, and the core's
    // words the table gives beside them: its identity word (the thread type goes into bits 12
    // to 15), revision word, configuration word and second configuration word. Without thread
    // types the table leaves them not given (the host then asks the core itself).
    std::vector<std::uint32_t> korva_thread_types;
    std::uint32_t korva_identity = 0x02010000;
    std::uint32_t korva_revision = 0x02010003;
    std::uint32_t korva_config = 0x14150007;
    std::uint32_t korva_config2 = 0x00001800;
    // Register values the core starts with, by index, four bytes each.
    std::map<std::uint32_t, std::uint32_t> registers;
};

struct FakeTamselSoc {
    std::uint32_t jtag_id = 0;
    std::vector<FakeTamselCore> cores;
};

// The board of a fresh probe: SoC 0 with a big-endian and a little-endian MIPS core, SoC 1 with
// a Jov core whose registers 149 and 150 (script memory base, limit in 16-byte units) are set.
std::vector<FakeTamselSoc> FakeTamselBoard();

// A Zib core (Korva 2, little-endian) of four hardware threads, its words in the table, its
// second configuration word saying that it has the real-time trace.
FakeTamselCore FakeZibCore();

// The board table words of a board: a board record, then each SoC's record followed by its
// cores' records (MIPS 112 bytes, Jov and other Korva-like kinds 216, others 8).
std::vector<std::uint32_t> FakeTamselTable(const std::vector<FakeTamselSoc>& board);

struct FakeTamselProbeSettings {
    // The owner text of a client that holds the probe from the start; empty: nobody does.
    std::string held_by;
    std::uint64_t holder_process = 0;
    std::string holder_description;

    // What read_probe_info tells.
    std::string product = "Quillbox";
    std::string model = "fake";
    std::string serial = "QB-FAKE-0001";
    // vmajor, vminor, revision, build_number.
    std::array<std::uint32_t, 4> version{2, 5, 1, 7};
    std::uint32_t flash_code = 0x13;
    // Bit k set: data class k is little-endian.
    std::uint8_t endian = 0;
    std::uint32_t max_transfer_size = 8192;
    std::string capabilities;

    // Target memory: memory_size bytes from memory_base; byte i starts as i & 0xFF.
    std::uint64_t memory_base = 0x80000000u;
    std::size_t memory_size = 4096;

    // What inquiry tells until run control changes it.
    std::uint64_t pc = 0x80001234u;
    std::uint32_t state = 1;

    // How long a reboot keeps the probe away, in milliseconds.
    std::uint32_t reboot_delay_ms = 200;

    // What sits behind the probe, and what the probe has learnt of it.
    std::vector<FakeTamselSoc> board = FakeTamselBoard();
    std::uint32_t xq_mode = 0;
};

// The Tamsel command ids the probe serves.
enum FakeTamselCommand : std::uint16_t {
    fake_connect = 1,
    fake_autodetect = 3,
    fake_probe_tdd = 4,
    fake_load_tdd = 5,
    fake_read_probe_info = 6,
    fake_get_xq_mode = 12,
    fake_reset = 32,
    fake_suspend = 33,
    fake_resume = 34,
    fake_inquiry = 35,
    fake_read_memory = 36,
    fake_write_memory = 37,
    fake_write_registers = 41,
    fake_read_registers = 42,
    fake_read_core_config = 50,
    fake_flash_start = 57,
    fake_flash_data = 58,
    fake_jtag_scan = 16,
    fake_cache_operation = 51,
    fake_get_tcs = 52,
    fake_get_tc_status = 53,
    fake_bind_tc = 56,
    fake_log = 255,
};

// The run states that inquiry reports.
enum FakeTamselState : std::uint32_t {
    state_running = 0,
    state_stopped = 1,
    state_single_stepped = 3,
};

// A tsl::log record: source cut to 31 bytes (no terminator when it fills them), level byte,
// text.
std::vector<std::uint8_t> FakeLogRecord(int level, const std::string& source,
                                        const std::string& text);

// The blank-separated words of a control line.
std::vector<std::string> ControlWords(const std::string& line);

// Applies a control line that changes what a probe has learnt of its board to its XQ mode and
// detection table; false, with nothing changed, for any other line:
//   mode N           the XQ mode is N
//   table [WORD...]  the table is these words (C notation, 0x for hex)
//   table-cut N      the table keeps only its first N words
bool ApplyDetectionControl(const std::vector<std::string>& words, std::uint32_t& mode,
                           std::vector<std::uint32_t>& table);

// "0a1b..." (either case) to bytes; "-" is the empty block. Nothing for any other text.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(const std::string& text);
std::string HexText(const std::vector<std::uint8_t>& bytes);

class FakeTamselProbe {
public:
    // Listens on the address and port (0: a port of the system's choice).
    FakeTamselProbe(const FakeTamselProbeSettings& settings,
                    const zel::sockets::ip_address_with_port& where);
    ~FakeTamselProbe();
    FakeTamselProbe(const FakeTamselProbe&) = delete;
    FakeTamselProbe& operator=(const FakeTamselProbe&) = delete;

    // The port it listens on, the same again after a reboot.
    zel::sockets::port_number port() const { return where_.port; }

    // The descriptors to wait on for reading: the listener while listening, every connection.
    std::vector<int> Descriptors() const;
    // Handles one descriptor that is readable: accepts a connection, or reads and answers the
    // requests that arrived. Returns the lines that tell what happened.
    std::vector<std::string> Service(int descriptor);

    // One control line from the test; returns "ok <line>" (after any other lines) or
    // "error <line>".
    //   log LEVEL SOURCE TEXT   queue a log record (SOURCE and TEXT as hex, "-" for empty)
    //   short-log               queue a log record of 40 bytes, too short for level and text
    //   length-next L           the next reply goes out with length word L (< 16: header only)
    //   drop-next               close the connection on the next request, without answering
    //   silent-next             leave the next request unanswered
    //   split-next              send the next reply one byte at a time
    //   drop-now                close every connection now
    //   reboot                  close everything; listen again after the reboot delay
    //   hold OWNER              another client (OWNER) holds the probe from now on
    //   mode N                  the XQ mode is N from now on
    //   table [WORD...]         the detection table is these words (C notation, 0x for hex)
    //   table-cut N             the detection table keeps only its first N words
    //   firmware A B C D        read_probe_info reports vmajor A, vminor B, revision C, build D
    //   resets                  tells "resets T...": the reset types received since it was last
    //                           asked
    //   flash-state             tells "flash SIZE BYTES": the image size of the last flash_start
    //                           (0: none) and the image bytes received since, in hex ("-": none)
    //   tcs SOC CORE N          the core has MT thread contexts 0 to N-1, halted and unbound;
    //                           bind_tc starts one at its address, get_tcs and get_tc_status
    //                           list them (TCBind.CurTC, TCHalt, the address as pc, run state)
    //   scan-state              tells "scan IRLEN IRHEX DRLEN DRHEX": the last jtag_scan ("-":
    //                           no bytes); the chain is a loopback, each scan gets its bits back
    //   cache-ops               tells "cache-ops" and ADDRESS:LINE:OPERATION:COUNT:FLAGS of each
    //                           cache_operation since the last cache-ops line (address in hex)
    //   sync                    nothing (its acknowledgement follows every earlier line)
    // Queued log records go out before the next reply, in one send with it, and only on a
    // connection that asked for live logging.
    std::vector<std::string> Control(const std::string& line);

    // While rebooting: the monotonic time (microseconds) at which to listen again.
    std::optional<std::uint64_t> RebootDue() const { return reboot_due_; }
    // Listens again; returns "ready <port>".
    std::vector<std::string> FinishReboot();

    const std::vector<std::uint8_t>& memory() const { return memory_; }

private:
    struct Connection {
        zel::sockets::tcp::socket socket;
        std::vector<std::uint8_t> input;
        bool admitted = false;
        bool live_logging = false;
    };
    struct Holder {
        std::string owner;
        std::uint64_t process = 0;
        std::string description;
        // The connection that holds the probe; -1 for a client the probe knows only by name.
        int connection = -1;
    };

    void Listen();
    void Close(int descriptor, std::vector<std::string>& lines, const char* why);
    void Handle(int descriptor, const std::vector<std::uint8_t>& message,
                std::vector<std::string>& lines);
    void HandleConnect(int descriptor, const std::vector<std::uint8_t>& message,
                       std::vector<std::string>& lines);
    std::vector<std::uint8_t> Answer(const std::vector<std::uint8_t>& request);
    std::vector<std::uint8_t> RegisterReply(const std::vector<std::uint8_t>& request);
    // jtag_scan, cache_operation and the thread-context commands; nothing for any other.
    std::optional<std::vector<std::uint8_t>>
    AnswerThreadsScansAndCaches(const std::vector<std::uint8_t>& request);
    // The addressed core of the board, or nullptr when the board has no such core.
    const FakeTamselCore* CoreOf(const std::vector<std::uint8_t>& request) const;
    // The probe's byte order for data of the class (a bit of the endian byte).
    bool LittleEndian(std::uint8_t order_bit) const;
    void Send(int descriptor, std::vector<std::uint8_t> reply);

    FakeTamselProbeSettings settings_;
    zel::sockets::ip_address_with_port where_;
    std::optional<zel::sockets::tcp::socket> listener_;
    std::map<int, Connection> connections_;
    std::optional<Holder> holder_;
    std::vector<std::uint8_t> memory_;
    // Register files by (SoC, core) of the request header.
    using CoreKey = std::pair<std::uint16_t, std::uint16_t>;
    std::map<CoreKey, std::map<std::uint32_t, std::vector<std::uint8_t>>> registers_;
    std::uint64_t pc_;
    std::uint64_t state_;
    std::uint32_t xq_mode_;
    std::vector<std::uint32_t> table_;
    std::optional<std::uint64_t> reboot_due_;
    // MT thread contexts by core: each one's number, bound start address and whether it runs.
    struct FakeThreadContext {
        std::uint8_t number;
        std::uint64_t start;
        bool running;
    };
    std::map<CoreKey, std::vector<FakeThreadContext>> thread_contexts_;
    // The last jtag_scan as scan-state tells it, and the cache operations not yet told.
    std::string last_scan_;
    std::vector<std::string> cache_operations_;
    // The reset types received, oldest first.
    std::vector<std::uint32_t> resets_;
    // A firmware download: the size flash_start announced and the bytes flash_data brought.
    std::optional<std::uint32_t> flash_size_;
    std::vector<std::uint8_t> flash_image_;

    // Armed by control lines, used up by the next request.
    std::vector<std::vector<std::uint8_t>> queued_logs_;
    std::optional<std::uint16_t> length_next_;
    bool drop_next_ = false;
    bool silent_next_ = false;
    bool split_next_ = false;
};

} // namespace xq_testing
