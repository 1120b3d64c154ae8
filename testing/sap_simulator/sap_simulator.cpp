// A simulator process that speaks SAP, for the tests of the server's SAP links. Started without
// --tcp it is the child of a shared-memory link: it reads the segment number and the two event
// descriptors from standard input, handshakes and answers one request per byte until it has
// answered the shut-down control code. With --tcp=<port> (0: any) it listens on 127.0.0.1,
// prints the port, and serves one connection after the other.
//
// Targets (--targets=mips,mipsbe,mips64,mips64le,korva,quv,device; default mips,device): byte
// memory (type 0) and a register file per target; the MIPS-like targets answer 32 general registers
// through control code 100 (read: words index, value) and 101 (write). The device (kind 255) is
// sparse memory. Control codes 4 (reset), 15 (thread count) and 18 (shut down) are served for
// every target, and 102 adds one to each of its words. The Korva target's TXUXX port serves its
// register requests at once.
//
// The Quv target (kind 4) is the chain's Quv system (testing/jtag_chain/quv_system_model,
// Quv 310): control codes 0 and 1 read and write words of the Jov's debug register block by
// offset (words: offset, value), 2 and 3 the registers of the address, data and operand units
// (16, 32, 48: banks C, A and B; words: unit, index, value) through the block's index and data
// registers, and memory type 16 reaches the system-indirect window. Its registers start seeded:
// bank C index i holds 0xC0000 + i, bank A 0xA0000 + (i << 4), bank B 0xB0000 + i, call stack
// entry e 0x500 + e with two entries used (top 1). Memory type 1 is the Jov's code memory, 12
// bytes a code word (word k of code word n at byte 12 n + 4 k, low byte first), so software
// breakpoints land in the words the model executes. A running Jov executes up to four code words
// before each request is served, as a simulator runs between the debugger's requests.
//   --quv-pc=<n>                         the Jov starts at code word n
//   --quv-code=<n>:<w0>:<w1>:<w2>        code word n (repeatable), in target order
// With --state the file holds the Quv system's state: pc, running, reason, steps, bp0 to bp3 and
// code<n> (w0:w1:w2) of every code word the model keeps.
//
// The Korva target keeps trace records per thread: with --trace-records=<n>, each start of a
// thread's run (its TXENABLE word written with bit 0 set while it was clear) makes n more records
// pending, numbered on. Control code 15 with six words (w0 the thread) hands out the oldest, or
// all zeros but w0 when none is pending; with one word it stays the thread count.
//
// With --program=<elf> (--program64=<elf> for the MIPS64 targets) the MIPS-like targets are
// simulated MIPS cores of the board (testing/sim_mips_target) running that program: the memory
// types are the resources of a simulator's MIPS debug interface (25 physical memory, 1 general
// registers, 2 PC, ...; a zero-length access tells whether the target has one), and the control
// codes are a MIPS debugger's (run, halt, step, run state, ...); code 4 resets the core.
//
// Failure options:
//   --fail=<command>:<error>[:<text>]   answer that command with the error code
//   --fail-ioctl=<code>:<error>[:<text>] answer that control code with the error code
//   --fail-at=<address>:<error>          answer memory accesses starting there with the error
//   --status=<word>                      answer memory reads with this status word
//   --count=<n>                          report n targets in discovery
//   --exit-before-handshake=<code>       print two lines and exit with the code
//   --no-handshake                       print a line and wait for ever
//   --hang-after=<n>                     stop answering after n replies
//   --hang-when=<path>                   stop answering once that file exists (a test makes it
//                                        when the simulator is to hang)
//   --close-mid-reply=<n>                at request n: send half a reply and close (TCP) or exit
//   --oversize=<n>:<length>              at request n: a reply header announcing that length
//   --close-after=<n>                    (TCP) close the connection after reply n
//   --extra-bytes=<n>                    (TCP) send five bytes more after reply n
//   --ignore-shutdown                    keep serving after the shut-down control code
//   --outlive-server                     wait for ever once the server's request channel closes,
//                                        as a simulator that does not watch its parent does
//   --accept-bad-type                    accept every memory type
//   --report-descriptors                 print the open descriptors after the handshake
//   --trace                              print each control code a simulated core answers
//   --state=<file>                       after each request, this process's id and the first
//                                        simulated core's state (with the eight words of RAM
//                                        from 0x80080000) in the file

#include "targets/korva_constants.h"
#include "targets/korva_register_table.h"
#include "testing/jtag_chain/quv_system_model.h"
#include "testing/sim_mips_target/sim_mips_target.h"
#include "testing/stand_in_state/stand_in_state.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t area_size = 1048;
constexpr std::uint32_t error_status = 0xFFFF0000;
constexpr std::uint32_t korva_kind = 5;
constexpr std::uint32_t quv_kind = 4;
constexpr std::uint32_t quv_system_bus = 16;
constexpr std::uint32_t quv_code_memory = 1;
// The Korva threads whose runs make trace records.
constexpr std::uint32_t korva_threads = 4;
constexpr std::uint32_t trace_record_words = 6;

using trace_record = std::array<std::uint32_t, trace_record_words>;

struct target {
    std::uint32_t kind;
    std::uint32_t identity;
    std::map<std::uint64_t, std::uint8_t> memory;
    std::uint32_t registers[32] = {};
    // A simulated core running a program (MIPS-like targets with a program).
    std::shared_ptr<xq_testing::sim_mips_target> core;
    // Korva: the pending trace records of each thread and the records made so far.
    std::map<std::uint32_t, std::deque<trace_record>> trace;
    std::uint32_t records_made = 0;
    // Korva: the registers behind the TXUXX port by thread and Korva index.
    std::map<std::pair<std::uint32_t, std::int32_t>, std::uint32_t> korva_registers;
    // Quv: the chain's model of the system.
    std::shared_ptr<xq_testing::quv_system_model> quv;
};

struct failure {
    std::uint32_t error;
    std::string text;
};

struct options {
    bool tcp = false;
    unsigned port = 0;
    std::vector<target> targets;
    std::map<std::uint32_t, failure> failures;
    std::map<std::uint32_t, failure> ioctl_failures;
    std::map<std::uint32_t, failure> address_failures;
    bool status_set = false;
    std::uint32_t status = 0;
    bool count_set = false;
    std::uint32_t count = 0;
    int exit_before_handshake = -1;
    bool no_handshake = false;
    long hang_after = -1;
    std::string hang_when;
    long close_mid_reply = -1;
    long oversize_at = -1;
    std::uint32_t oversize_length = 0;
    long close_after = -1;
    long extra_bytes = -1;
    bool ignore_shutdown = false;
    bool outlive_server = false;
    bool accept_bad_type = false;
    bool report_descriptors = false;
    std::string program;
    std::string program64;
    bool trace = false;
    std::uint32_t trace_records = 0;
    std::string state_file;
    // The Quv target's start: its PC and its code words.
    bool quv_pc_set = false;
    std::uint32_t quv_pc = 0;
    std::map<std::uint32_t, xq_testing::quv_system_model::code_word> quv_code;
};

options opts;
long requests = 0;

std::uint32_t word(const std::uint8_t* a, std::size_t offset) {
    std::uint32_t v;
    std::memcpy(&v, a + offset, 4);
    return v;
}

void put(std::uint8_t* a, std::size_t offset, std::uint32_t v) {
    std::memcpy(a + offset, &v, 4);
}

void line(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

target of_kind(std::uint32_t kind, std::uint32_t identity) {
    target t;
    t.kind = kind;
    t.identity = identity;
    return t;
}

target make_target(const std::string& name) {
    if (name == "mips") {
        return of_kind(6, 0x00019300);
    }
    if (name == "mipsbe") {
        return of_kind(7, 0x00019301);
    }
    if (name == "mips64") {
        return of_kind(9, 0x0001a900);
    }
    if (name == "mips64le") {
        return of_kind(8, 0x0001a901);
    }
    if (name == "quv") {
        target t = of_kind(quv_kind, 0x0F010003);
        t.quv = std::make_shared<xq_testing::quv_system_model>(3);
        for (std::uint32_t i = 0; i < xq_testing::quv_system_model::bank_size; ++i) {
            t.quv->bank_c[i] = 0xC0000 + i;
            t.quv->bank_a[i] = 0xA0000 + (i << 4);
            t.quv->bank_b[i] = 0xB0000 + i;
        }
        for (std::uint32_t e = 0; e < 8; ++e) {
            t.quv->stack_pc[e] = 0x500 + e;
        }
        t.quv->stack_status = 0x00020001;
        return t;
    }
    if (name == "korva") {
        return of_kind(5, 0x30000001);
    }
    if (name == "device") {
        return of_kind(255, 0x0000ff01);
    }
    std::fprintf(stderr, "KVSIMERROR: unknown target %s\n", name.c_str());
    std::exit(2);
}

std::vector<std::string> split(const std::string& text, char at, std::size_t most) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (parts.size() + 1 < most) {
        const auto end = text.find(at, begin);
        if (end == std::string::npos) {
            break;
        }
        parts.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    parts.push_back(text.substr(begin));
    return parts;
}

std::uint32_t number(const std::string& text) {
    return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
}

void add_failure(std::map<std::uint32_t, failure>& to, const std::string& value) {
    const auto parts = split(value, ':', 3);
    to[number(parts[0])] = {number(parts.at(1)), parts.size() > 2 ? parts[2] : std::string()};
}

void parse(int argc, char** argv) {
    std::string targets = "mips,device";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto eq = a.find('=');
        const std::string name = a.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : a.substr(eq + 1);
        if (name == "--tcp") {
            opts.tcp = true;
            opts.port = number(value);
        } else if (name == "--targets") {
            targets = value;
        } else if (name == "--fail") {
            add_failure(opts.failures, value);
        } else if (name == "--fail-at") {
            add_failure(opts.address_failures, value);
        } else if (name == "--fail-ioctl") {
            add_failure(opts.ioctl_failures, value);
        } else if (name == "--status") {
            opts.status_set = true;
            opts.status = number(value);
        } else if (name == "--count") {
            opts.count_set = true;
            opts.count = number(value);
        } else if (name == "--exit-before-handshake") {
            opts.exit_before_handshake = static_cast<int>(number(value));
        } else if (name == "--no-handshake") {
            opts.no_handshake = true;
        } else if (name == "--hang-after") {
            opts.hang_after = static_cast<long>(number(value));
        } else if (name == "--hang-when") {
            opts.hang_when = value;
        } else if (name == "--close-mid-reply") {
            opts.close_mid_reply = static_cast<long>(number(value));
        } else if (name == "--oversize") {
            const auto parts = split(value, ':', 2);
            opts.oversize_at = static_cast<long>(number(parts[0]));
            opts.oversize_length = number(parts.at(1));
        } else if (name == "--close-after") {
            opts.close_after = static_cast<long>(number(value));
        } else if (name == "--extra-bytes") {
            opts.extra_bytes = static_cast<long>(number(value));
        } else if (name == "--ignore-shutdown") {
            opts.ignore_shutdown = true;
        } else if (name == "--outlive-server") {
            opts.outlive_server = true;
        } else if (name == "--accept-bad-type") {
            opts.accept_bad_type = true;
        } else if (name == "--report-descriptors") {
            opts.report_descriptors = true;
        } else if (name == "--state") {
            opts.state_file = value;
        } else if (name == "--trace") {
            opts.trace = true;
        } else if (name == "--trace-records") {
            opts.trace_records = number(value);
        } else if (name == "--program") {
            opts.program = value;
        } else if (name == "--program64") {
            opts.program64 = value;
        } else if (name == "--quv-pc") {
            opts.quv_pc_set = true;
            opts.quv_pc = number(value);
        } else if (name == "--quv-code") {
            const auto parts = split(value, ':', 4);
            opts.quv_code[number(parts[0])] = {number(parts.at(1)), number(parts.at(2)),
                                               number(parts.at(3))};
        } else {
            std::fprintf(stderr, "KVSIMERROR: unknown option %s\n", a.c_str());
            std::exit(2);
        }
    }
    for (const auto& t : split(targets, ',', 100)) {
        opts.targets.push_back(make_target(t));
        const std::shared_ptr<xq_testing::quv_system_model>& quv = opts.targets.back().quv;
        if (quv) {
            if (opts.quv_pc_set) {
                quv->set_pc(opts.quv_pc);
            }
            for (const auto& [n, code] : opts.quv_code) {
                quv->set_code(n, code);
            }
        }
    }
}

// The simulated cores of the MIPS-like targets, each loaded with its program.
void make_cores() {
    for (target& t : opts.targets) {
        const bool wide = t.kind == 8 || t.kind == 9;
        const std::string& program = wide ? opts.program64 : opts.program;
        if (t.kind < 6 || t.kind > 9 || program.empty()) {
            continue;
        }
        xq_testing::sim_mips_target_options o;
        o.mips64 = wide;
        o.big_endian = t.kind == 7 || t.kind == 9;
        o.program = program;
        o.fprs = true;
        try {
            t.core = std::make_shared<xq_testing::sim_mips_target>(o);
        } catch (const std::exception& e) {
            std::printf("KVSIMERROR: cannot load %s: %s\n", program.c_str(), e.what());
            std::fflush(stdout);
            std::exit(2);
        }
    }
}

using korva_position = targets::korva_constants::position;

const targets::korva_constants& korva_set() {
    return targets::select_korva_constants(0, 0, false);
}

// The TXENABLE word of a Korva thread: its first memory-mapped control register.
std::uint64_t txenable_address(std::uint32_t thread) {
    const auto& v = korva_set().values;
    return v[korva_position::T0UCTREG0] + thread * v[korva_position::TnUCTRX_STRIDE];
}

std::uint32_t memory_word(const target& t, std::uint64_t at) {
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < 4; ++i) {
        const auto found = t.memory.find(at + i);
        value |= std::uint32_t{found == t.memory.end() ? std::uint8_t{0} : found->second}
                 << (8 * i);
    }
    return value;
}

void put_memory_word(target& t, std::uint64_t at, std::uint32_t value) {
    for (std::uint32_t i = 0; i < 4; ++i) {
        t.memory[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// A request word written to the Korva TXUXX port is served at once: a read leaves the
// register's value in the data word, a write takes it from there, and the request word gains
// its data-ready bit.
void serve_txuxx(target& t, std::uint64_t start, std::uint64_t length) {
    const auto& v = korva_set().values;
    const std::uint64_t request_at = v[korva_position::TXUXXRXRQ];
    const std::uint64_t data_at = v[korva_position::TXUXXRXDT];
    if (t.kind != korva_kind || start != request_at || length != 4) {
        return;
    }
    const std::uint32_t request = memory_word(t, request_at);
    const targets::korva::specifier_fields f =
        targets::korva::decode_specifier(korva_set(), request);
    const auto at = std::make_pair(f.thread, targets::korva::index_of(f.unit, f.number));
    if (f.read) {
        put_memory_word(t, data_at, t.korva_registers[at]);
    } else {
        t.korva_registers[at] = memory_word(t, data_at);
    }
    put_memory_word(t, request_at, request | v[korva_position::TXUXXRXRQ_DREADY_BIT]);
}

// Record n of a thread: w3 (its number, never 0) marks it there; the other words vary with it.
trace_record make_record(std::uint32_t thread, std::uint32_t n) {
    return {thread, 0x00400000u + 4 * n, 0x100u + n, n, 0xC0DE0000u | n, 0x5A5A0000u | thread};
}

// Runs of Korva threads that this write starts make their trace records.
void note_runs(target& t, const std::map<std::uint32_t, std::uint32_t>& before) {
    for (const auto& entry : before) {
        const bool started =
            (entry.second & 1) == 0 && (memory_word(t, txenable_address(entry.first)) & 1) != 0;
        if (!started) {
            continue;
        }
        auto& pending = t.trace[entry.first];
        for (std::uint32_t i = 0; i < opts.trace_records; ++i) {
            pending.push_back(make_record(entry.first, ++t.records_made));
        }
    }
}

// The TXENABLE words a write of [start, start + length) touches, with their values before it.
std::map<std::uint32_t, std::uint32_t> touched_txenables(const target& t, std::uint64_t start,
                                                         std::uint64_t length) {
    std::map<std::uint32_t, std::uint32_t> before;
    if (t.kind != korva_kind || opts.trace_records == 0) {
        return before;
    }
    for (std::uint32_t thread = 0; thread < korva_threads; ++thread) {
        const std::uint64_t at = txenable_address(thread);
        if (start < at + 4 && at < start + length) {
            before[thread] = memory_word(t, at);
        }
    }
    return before;
}

// Control code 15 with a record's words: the thread's oldest pending record, or none.
void hand_out_record(std::uint8_t* a, target& t) {
    const std::uint32_t thread = word(a, 4) & 0xFFFF;
    trace_record r{};
    auto& pending = t.trace[thread];
    if (!pending.empty()) {
        r = pending.front();
        pending.pop_front();
    }
    r[0] = thread;
    for (std::uint32_t i = 0; i < trace_record_words; ++i) {
        put(a, 16 + 4 * i, r[i]);
    }
}

// The block offsets of a Quv unit's index and data registers; false for another unit.
bool quv_bank(std::uint32_t unit, std::uint32_t& index, std::uint32_t& data) {
    namespace r = xq_testing::quv_register;
    switch (unit) {
    case 16:
        index = r::index_c;
        data = r::data_c;
        return true;
    case 32:
        index = r::index_a;
        data = r::data_a;
        return true;
    case 48:
        index = r::index_b;
        data = r::data_b;
        return true;
    default:
        return false;
    }
}

// Control codes 0 to 3 of the Quv target; false when the words do not fit the code.
bool quv_control(std::uint8_t* a, target& t, std::uint32_t code, std::uint32_t words) {
    using xq_testing::quv_address::block;
    const std::uint32_t w0 = word(a, 16);
    const std::uint32_t w1 = word(a, 20);
    switch (code) {
    case 0:
    case 1:
        if (words != 2 || w0 >= xq_testing::quv_address::block_size) {
            return false;
        }
        if (code == 0) {
            put(a, 20, t.quv->read(block + w0));
        } else {
            t.quv->write(block + w0, w1);
        }
        return true;
    default: {
        std::uint32_t index = 0;
        std::uint32_t data = 0;
        if (words != 3 || !quv_bank(w0, index, data)) {
            return false;
        }
        t.quv->write(block + index, w1);
        if (code == 2) {
            put(a, 24, t.quv->read(block + data));
        } else {
            t.quv->write(block + data, word(a, 24));
        }
        return true;
    }
    }
}

// Code memory of the Quv target (memory type 0): byte b is byte b % 4 of word (b % 12) / 4 of
// code word b / 12.
void quv_code_bytes(target& t, std::uint64_t start, std::uint64_t length, std::uint8_t* bytes,
                    bool write) {
    for (std::uint64_t i = 0; i < length; ++i) {
        const std::uint64_t at = start + i;
        const auto n = static_cast<std::uint32_t>(at / 12);
        const auto k = static_cast<std::size_t>((at % 12) / 4);
        const auto shift = static_cast<unsigned>(8 * (at % 4));
        xq_testing::quv_system_model::code_word code = t.quv->code(n);
        if (write) {
            code[k] = (code[k] & ~(0xFFu << shift)) | (std::uint32_t{bytes[i]} << shift);
            t.quv->set_code(n, code);
        } else {
            bytes[i] = static_cast<std::uint8_t>(code[k] >> shift);
        }
    }
}

// Memory of the Quv target: the system bus words the model owns go to it, whole words only.
bool quv_memory(target& t, std::uint64_t start, std::uint64_t length, std::uint32_t type,
                std::uint8_t* bytes, bool write) {
    const auto at = static_cast<std::uint32_t>(start);
    if (!t.quv || type != quv_system_bus || length != 4 || !t.quv->owns(at)) {
        return false;
    }
    if (write) {
        std::uint32_t value;
        std::memcpy(&value, bytes, 4);
        t.quv->write(at, value);
    } else {
        const std::uint32_t value = t.quv->read(at);
        std::memcpy(bytes, &value, 4);
    }
    return true;
}

void fail(std::uint8_t* a, std::uint32_t error, const std::string& text) {
    put(a, 0, error_status | error);
    put(a, 4, 0x5a5a);
    put(a, 8, static_cast<std::uint32_t>(text.size()));
    std::memcpy(a + 12, text.data(), text.size());
}

void succeed(std::uint8_t* a, std::uint32_t command, std::uint32_t length) {
    put(a, 0, command);
    put(a, 4, 0);
    put(a, 8, length);
}

// What the caller does after a request.
enum class outcome { reply, shut_down };

std::uint32_t error_of(const xq_testing::sim_target_error& e, std::uint32_t type) {
    switch (e.what_kind()) {
    case xq_testing::sim_target_error::kind::bad_type:
        return 6;
    case xq_testing::sim_target_error::kind::unsupported_command:
        return 7;
    case xq_testing::sim_target_error::kind::bad_thread:
        return 1;
    case xq_testing::sim_target_error::kind::failure:
        break;
    }
    return type == xq_testing::sim_mips_target::resource_ram ? 8 : 1;
}

// A memory access of a simulated core: the memory type is its resource.
void core_memory_access(std::uint8_t* a, std::uint32_t command, target& t, std::uint64_t start,
                        std::uint64_t end, std::uint32_t type, bool wide, bool write,
                        std::size_t data) {
    const std::uint32_t thread = word(a, 4) & 0xFFFF;
    const std::uint64_t length = wide ? end - start : ((end - start) & 0xFFFFFFFFu);
    const std::size_t limit = write ? area_size - data : area_size - 12;
    if (length > limit) {
        fail(a, 1, "too long");
        return;
    }
    if (type > 0xFF || !t.core->has_resource(static_cast<std::uint8_t>(type))) {
        fail(a, 6, "type " + std::to_string(type));
        return;
    }
    try {
        const auto resource = static_cast<std::uint8_t>(type);
        if (write) {
            t.core->write(thread, resource, start, length, a + data, wide);
            succeed(a, command, 0);
            return;
        }
        std::vector<std::uint8_t> bytes(length);
        t.core->read(thread, resource, start, length, bytes.data(), wide);
        succeed(a, opts.status_set ? opts.status : command, static_cast<std::uint32_t>(length));
        if (!bytes.empty()) {
            std::memcpy(a + 12, bytes.data(), bytes.size());
        }
    } catch (const xq_testing::sim_target_error& e) {
        fail(a, error_of(e, type), e.what());
    }
}

// A control code of a simulated core.
outcome core_control(std::uint8_t* a, target& t, std::uint32_t code, std::uint32_t words) {
    const std::uint32_t thread = word(a, 4) & 0xFFFF;
    if (opts.trace) {
        std::printf("KVSIMINFO: control %u thread %u words %u\n", code, thread, words);
        std::fflush(stdout);
    }
    try {
        switch (code) {
        case 4:
            t.core->reset();
            break;
        case 15:
            put(a, 16, t.core->options().threads);
            break;
        default: {
            std::vector<std::uint32_t> values(words);
            for (std::uint32_t i = 0; i < words; ++i) {
                values[i] = word(a, 16 + 4 * i);
            }
            t.core->control(thread, code, words, values.data());
            for (std::uint32_t i = 0; i < words; ++i) {
                put(a, 16 + 4 * i, values[i]);
            }
            break;
        }
        }
    } catch (const xq_testing::sim_target_error& e) {
        fail(a, error_of(e, 0), e.what());
        return outcome::reply;
    }
    succeed(a, 3, 4 + 4 * words);
    return outcome::reply;
}

void memory_access(std::uint8_t* a, std::uint32_t command, target& t) {
    const bool wide = command == 16 || command == 17;
    const bool write = command == 6 || command == 17;
    std::uint64_t start, end;
    std::uint32_t type;
    std::size_t data;
    if (wide) {
        start = word(a, 12) | (std::uint64_t{word(a, 16)} << 32);
        end = word(a, 20) | (std::uint64_t{word(a, 24)} << 32);
        type = word(a, 28);
        data = 32;
    } else {
        start = word(a, 12);
        end = word(a, 16);
        type = word(a, 20);
        data = 24;
    }
    const auto at_fault = opts.address_failures.find(static_cast<std::uint32_t>(start));
    if (at_fault != opts.address_failures.end() && end != start) {
        fail(a, at_fault->second.error, "at " + std::to_string(start));
        return;
    }
    if (t.core) {
        core_memory_access(a, command, t, start, end, type, wide, write, data);
        return;
    }
    const std::uint64_t length = wide ? end - start : ((end - start) & 0xFFFFFFFFu);
    if (t.quv && type == quv_system_bus && length <= 4) {
        std::uint8_t word_bytes[4] = {};
        if (write) {
            std::memcpy(word_bytes, a + data, static_cast<std::size_t>(length));
        }
        if (length == 0 || quv_memory(t, start, length, type, word_bytes, write)) {
            succeed(a, command, write ? 0 : static_cast<std::uint32_t>(length));
            if (!write) {
                std::memcpy(a + 12, word_bytes, static_cast<std::size_t>(length));
            }
            return;
        }
    }
    if (t.quv && type == quv_code_memory) {
        const std::size_t limit = write ? area_size - data : area_size - 12;
        if (length > limit) {
            fail(a, 1, "too long");
            return;
        }
        quv_code_bytes(t, start, length, write ? a + data : a + 12, write);
        succeed(a, command, write ? 0 : static_cast<std::uint32_t>(length));
        return;
    }
    if (type != 0 && !(t.quv && (type == quv_system_bus || type == quv_code_memory)) &&
        !opts.accept_bad_type) {
        fail(a, 6, "type " + std::to_string(type));
        return;
    }
    const std::size_t limit = write ? area_size - data : area_size - 12;
    if (length > limit) {
        fail(a, 1, "too long");
        return;
    }
    if (write) {
        const auto txenables = touched_txenables(t, start, length);
        for (std::uint64_t i = 0; i < length; ++i) {
            const std::uint64_t at = wide ? start + i : ((start + i) & 0xFFFFFFFFu);
            t.memory[at] = a[data + i];
        }
        note_runs(t, txenables);
        serve_txuxx(t, start, length);
        succeed(a, command, 0);
        return;
    }
    std::vector<std::uint8_t> bytes(length);
    for (std::uint64_t i = 0; i < length; ++i) {
        const std::uint64_t at = wide ? start + i : ((start + i) & 0xFFFFFFFFu);
        const auto found = t.memory.find(at);
        bytes[i] = found == t.memory.end() ? 0 : found->second;
    }
    succeed(a, opts.status_set ? opts.status : command, static_cast<std::uint32_t>(length));
    if (!bytes.empty()) {
        std::memcpy(a + 12, bytes.data(), bytes.size());
    }
}

outcome control(std::uint8_t* a, target& t) {
    const std::uint32_t code = word(a, 12);
    if (word(a, 8) < 4) {
        fail(a, 1, "no control code");
        return outcome::reply;
    }
    const std::uint32_t words = (word(a, 8) - 4) / 4;
    const auto f = opts.ioctl_failures.find(code);
    if (f != opts.ioctl_failures.end()) {
        fail(a, f->second.error, f->second.text);
        return outcome::reply;
    }
    if (t.core && code != 18) {
        return core_control(a, t, code, words);
    }
    if (t.quv && code <= 3) {
        if (!quv_control(a, t, code, words)) {
            fail(a, 1, "code " + std::to_string(code) + " words " + std::to_string(words));
            return outcome::reply;
        }
        succeed(a, 3, 4 + 4 * words);
        return outcome::reply;
    }
    switch (code) {
    case 4:
        std::memset(t.registers, 0, sizeof t.registers);
        break;
    case 15:
        if (t.kind == korva_kind && words == trace_record_words) {
            hand_out_record(a, t);
        } else {
            put(a, 16, 1);
        }
        break;
    case 18:
        line("KVSIMINFO: shutting down");
        succeed(a, 3, 4);
        return opts.ignore_shutdown ? outcome::reply : outcome::shut_down;
    case 100:
        put(a, 20, t.registers[word(a, 16) & 31]);
        break;
    case 101:
        t.registers[word(a, 16) & 31] = word(a, 20);
        break;
    case 102:
        for (std::uint32_t i = 0; i < words; ++i) {
            put(a, 16 + 4 * i, word(a, 16 + 4 * i) + 1);
        }
        break;
    default:
        fail(a, 7, "code " + std::to_string(code));
        return outcome::reply;
    }
    succeed(a, 3, 4 + 4 * words);
    return outcome::reply;
}

// The Quv system's state for the --state file.
std::string quv_state(const xq_testing::quv_system_model& quv) {
    std::string text = "pc=" + std::to_string(quv.pc()) +
                       "\nrunning=" + std::to_string(quv.running() ? 1 : 0) +
                       "\nreason=" + std::to_string(quv.reason()) +
                       "\nsteps=" + std::to_string(quv.single_steps()) + "\n";
    for (unsigned b = 0; b < 4; ++b) {
        text += "bp" + std::to_string(b) + "=" + std::to_string(quv.breakpoints[b]) + "\n";
    }
    for (const auto& [n, code] : quv.code_words()) {
        text += "code" + std::to_string(n) + "=" + std::to_string(code[0]) + ":" +
                std::to_string(code[1]) + ":" + std::to_string(code[2]) + "\n";
    }
    return text;
}

// A running Jov goes on between the debugger's requests.
void run_quv_targets() {
    constexpr int words_per_request = 4;
    for (target& t : opts.targets) {
        for (int i = 0; t.quv && i < words_per_request; ++i) {
            t.quv->tick();
        }
    }
}

// The --state file, from the first target that runs a simulated core or is a Quv system.
void write_state() {
    if (opts.state_file.empty()) {
        return;
    }
    for (target& t : opts.targets) {
        if (t.quv) {
            stand_in_state::write(opts.state_file, "process=" + std::to_string(::getpid()) + "\n" +
                                                       quv_state(*t.quv));
            return;
        }
        if (t.core) {
            stand_in_state::write(opts.state_file, "process=" + std::to_string(::getpid()) + "\n" +
                                                       t.core->state_text(0xFFFFFFFF80080000u, 8));
            return;
        }
    }
}

outcome serve(std::uint8_t* a) {
    run_quv_targets();
    const std::uint32_t command = word(a, 0);
    const std::uint32_t index = word(a, 4) >> 16;
    const auto f = opts.failures.find(command);
    if (f != opts.failures.end()) {
        fail(a, f->second.error, f->second.text);
        return outcome::reply;
    }
    if (command != 0 && index >= opts.targets.size()) {
        fail(a, 1, "no target " + std::to_string(index));
        return outcome::reply;
    }
    switch (command) {
    case 0: {
        const std::uint32_t count =
            opts.count_set ? opts.count : static_cast<std::uint32_t>(opts.targets.size());
        const target& t = opts.targets[index % opts.targets.size()];
        succeed(a, 0, 12);
        put(a, 12, count);
        put(a, 16, t.kind);
        put(a, 20, t.identity);
        return outcome::reply;
    }
    case 3:
        return control(a, opts.targets[index]);
    case 5:
    case 6:
    case 16:
    case 17:
        memory_access(a, command, opts.targets[index]);
        return outcome::reply;
    default:
        fail(a, 2, "command " + std::to_string(command));
        return outcome::reply;
    }
}

// Whether the request just counted is the first of those never answered.
bool hangs_now() {
    if (opts.hang_after >= 0 && requests > opts.hang_after) {
        return true;
    }
    return !opts.hang_when.empty() && ::access(opts.hang_when.c_str(), F_OK) == 0;
}

[[noreturn]] void hang() {
    for (;;) {
        ::pause();
    }
}

void report_descriptors() {
    std::string text = "KVSIMINFO: descriptors";
    DIR* d = ::opendir("/proc/self/fd");
    std::vector<int> fds;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] != '.') {
            fds.push_back(std::atoi(e->d_name));
        }
    }
    const int own = ::dirfd(d);
    for (const int fd : fds) {
        if (fd != own) {
            text += " " + std::to_string(fd);
        }
    }
    ::closedir(d);
    line(text.c_str());
}

bool read_all(int fd, void* buffer, std::size_t size) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_all(int fd, const void* buffer, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    while (size > 0) {
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

int run_shared_memory() {
    line("KVSIMINFO: starting");
    std::printf("KVSIMINFO: pid %d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    line("plain start-up line");
    if (opts.exit_before_handshake >= 0) {
        line("KVSIMERROR: giving up before the handshake");
        return opts.exit_before_handshake;
    }
    std::uint32_t handshake[3];
    if (!read_all(0, handshake, sizeof handshake)) {
        line("KVSIMERROR: no handshake message");
        return 3;
    }
    if (opts.no_handshake) {
        hang();
    }
    void* mapped = ::shmat(static_cast<int>(handshake[0]), nullptr, 0);
    if (mapped == reinterpret_cast<void*>(-1)) {
        line("KVSIMERROR: cannot attach the segment");
        return 4;
    }
    auto* area = static_cast<std::uint8_t*>(mapped);
    const int request_fd = static_cast<int>(handshake[1]);
    const int reply_fd = static_cast<int>(handshake[2]);
    std::printf("KVSIMINFO: segment %u\n", handshake[0]);
    if (opts.report_descriptors) {
        report_descriptors();
    }
    std::fflush(stdout);
    const char byte = 1;
    if (::write(reply_fd, &byte, 1) != 1) {
        return 5;
    }
    char got;
    while (read_all(request_fd, &got, 1)) {
        ++requests;
        if (requests == opts.close_mid_reply) {
            line("KVSIMWARN: leaving mid-reply");
            return 6;
        }
        if (hangs_now()) {
            hang();
        }
        const outcome o = serve(area);
        write_state();
        if (::write(reply_fd, &byte, 1) != 1) {
            return 5;
        }
        if (o == outcome::shut_down) {
            return 0;
        }
    }
    if (opts.outlive_server) {
        hang();
    }
    return 0;
}

// false when the connection ends.
bool serve_connection(int fd) {
    std::uint8_t area[area_size];
    for (;;) {
        std::memset(area, 0, sizeof area);
        if (!read_all(fd, area, 12)) {
            return true;
        }
        const std::uint32_t length = word(area, 8);
        if (length > area_size - 12 || !read_all(fd, area + 12, length)) {
            return true;
        }
        ++requests;
        if (hangs_now()) {
            hang();
        }
        if (requests == opts.oversize_at) {
            succeed(area, word(area, 0), opts.oversize_length);
            write_all(fd, area, 12);
            continue;
        }
        const outcome o = serve(area);
        write_state();
        const std::size_t reply = 12 + word(area, 8);
        if (requests == opts.close_mid_reply) {
            write_all(fd, area, reply / 2);
            return true;
        }
        if (!write_all(fd, area, reply)) {
            return true;
        }
        if (requests == opts.extra_bytes) {
            write_all(fd, "extra", 5);
            line("KVSIMINFO: extra bytes sent");
        }
        if (requests == opts.close_after) {
            return true;
        }
        if (o == outcome::shut_down) {
            return false;
        }
    }
}

int run_tcp() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(opts.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0) {
        line("KVSIMERROR: cannot listen");
        return 4;
    }
    socklen_t size = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    std::printf("KVSIMINFO: listening on %u\n", unsigned{ntohs(address.sin_port)});
    std::fflush(stdout);
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) {
            continue;
        }
        const bool more = serve_connection(fd);
        ::close(fd);
        line("KVSIMINFO: connection closed");
        if (!more) {
            return 0;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    parse(argc, argv);
    make_cores();
    return opts.tcp ? run_tcp() : run_shared_memory();
}
