// Every host command XQ-sim serves, against the board's EJTAG cores (a MIPS32 core in each byte
// order, a MIPS64 release 6 core): one row per request, with the effect the board's own state
// must show afterwards or the exact error the host must get. The board runs in this process and
// reaches XQ-sim over the socket TAP, so the rows read the core's memory, registers and debug
// mode straight from the model, never through the command they test. The host is a plain socket
// speaking the host protocol: each row sends exactly the request it names.

#include "testing/mips_board/tests/xq_sim_board_session.h"

#include "probe_server/session/probe_cmd_handler.h"
#include "probe_server/tests/support/loopback_host.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/chain_server.h"
#include "testing/mips_board/mips64_core.h"
#include "testing/mips_board/mips_core.h"
#include "testing/xq_sim/effect_table.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using effect_table::expect;
using loopback_test::bytes;
using xq_testing::chain_model;
using xq_testing::chain_protocol;
using xq_testing::chain_server;

// The board's RAM from physical 0; the rows work in a free area far above the programs.
constexpr std::uint64_t scratch_physical = 0x400000;
// Sixteen 32-bit words, so the scratch area is 64 bytes and its last word is at physical 0x40003C.
// core_view keeps all of them, which is how refused() and unchanged() notice a stray write near
// the address a request names.
constexpr unsigned scratch_words = 16;
// s0 to s7: registers the EJTAG engines do not borrow for their own code.
constexpr unsigned first_saved = 16;
// The PC's number in a register list. For a halted core the read_registers row compares its value
// with DEPC, the address the program will go on from, not with the CPU's own pc.
constexpr std::uint32_t reg_pc = 66;
// The EJTAG IDCODE instruction and the board cores' IR length.
constexpr std::uint8_t idcode_instruction = 0x01;
// Used twice: as the one payload byte of the autodetect request (command 3), and as the IR bit
// count of the raw scan in the jtag_scan_idcode row.
constexpr std::uint32_t ejtag_ir_length = 5;

// Writes the low size bytes of value, most significant first: 32 with size 4 becomes 00 00 00 20.
// Higher bytes of a larger value are dropped without notice. size must be at most 8, and the field
// must already lie inside b, since at() throws std::out_of_range rather than growing the buffer.
void put_be(bytes& b, std::size_t at, std::uint64_t value, unsigned size) {
    for (unsigned i = 0; i < size; ++i) {
        b.at(at + i) = static_cast<std::uint8_t>(value >> (8 * (size - 1 - i)));
    }
}
// The same contract as put_be with the least significant byte first: 32 with size 4 becomes 20 00
// 00 00. The protocol mixes both orders, with headers and counts big-endian but register entries,
// setting values and memory data little-endian, so each field has to pick its own function.
void put_le(bytes& b, std::size_t at, std::uint64_t value, unsigned size) {
    for (unsigned i = 0; i < size; ++i) {
        b.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Big-endian 32-bit words, for the requests' fields.
bytes be_words(std::initializer_list<std::uint64_t> words);

// A reply: the header's status at 10 and 11, the error text from 16.
struct reply {
    // The whole frame with its two length bytes, so the offsets used by the rows count from the
    // start of the header and a reply's payload begins at 16. It stays shorter than a header when
    // the connection gave no full reply.
    bytes data;

    // Bytes past the end count as zero, so a short reply cannot cause an access out of range;
    // length() or status() tells an absent field from one that is really zero. The value is put
    // together byte by byte, so odd offsets such as 17 or 197 work.
    std::uint64_t be(std::size_t at, unsigned size) const {
        std::uint64_t value = 0;
        for (unsigned i = 0; i < size; ++i) {
            value = value << 8 | (at + i < data.size() ? data[at + i] : 0);
        }
        return value;
    }
    // Walks from the highest offset down, so the last byte ends up most significant: the bytes 78
    // 56 34 12 give 0x12345678. As in be(), a byte the reply does not have counts as zero.
    std::uint64_t le(std::size_t at, unsigned size) const {
        std::uint64_t value = 0;
        for (unsigned i = size; i-- > 0;) {
            value = value << 8 | (at + i < data.size() ? data[at + i] : 0);
        }
        return value;
    }
    // The length the server wrote in the header, which counts the whole frame: 16 is a bare
    // header, 21 a header with five bytes of payload.
    std::size_t length() const { return static_cast<std::size_t>(be(0, 2)); }
    // Falls back to 0xFF, which is neither success nor an error the rows expect, so a lost or cut
    // reply cannot pass for category 0.
    unsigned category() const { return data.size() > 10 ? data[10] : 0xFF; }
    unsigned code() const { return data.size() > 11 ? data[11] : 0xFF; }
    // Stops at the first NUL, after size bytes or at the end of the reply, whichever comes first.
    // With other arguments it also reads names and lists out of successful replies, not just error
    // texts.
    std::string text(std::size_t at = 16, std::size_t size = 512) const {
        std::string out;
        for (std::size_t i = at; i < data.size() && i < at + size && data[i] != 0; ++i) {
            out += static_cast<char>(data[i]);
        }
        return out;
    }
    // The text is taken only for a failure, because in a successful reply the bytes from 16 are
    // payload. That lets a row compare with succeeded whatever data came back, while an error has
    // to match in category, code and full text.
    std::tuple<unsigned, unsigned, std::string> status() const {
        return {category(), code(), category() == 0 ? std::string() : text()};
    }
};

using status = std::tuple<unsigned, unsigned, std::string>;
// Code 0 is part of the comparison, so a reply with category 0 and another code does not count as
// success.
const status succeeded{0, 0, ""};

// A host on a plain socket: connects as the client does, then sends requests and takes replies.
class raw_host {
public:
    // Sends the connect request and takes its 536-byte answer at once, so the stream stands at the
    // start of the next reply when command() first reads it. A refusal or a short answer does not
    // throw here: it leaves connected_ false, and serve() turns that into an exception.
    explicit raw_host(std::uint16_t port) : host_(zel::sockets::port_number(port)) {
        host_.send(loopback_test::connect_request(xq_sim_board::host_identity, ::getpid(),
                                                  "effect table", 0));
        const bytes answer = host_.receive(536);
        connected_ = answer.size() == 536 && answer[10] == 0 && answer[11] == 0;
    }
    bool connected() const { return connected_; }

    // The request with the header's selector (SoC 0, core 0, thread 0) and a tag of its own.
    reply command(std::uint16_t id, const bytes& payload = {}) {
        // The frame length covers the 16 header bytes and the payload and has to fit 16 bits, so a
        // payload can be at most 65519 bytes; a longer one would wrap in the cast. The tag is
        // raised before use, so no two requests of this host share one in a test run.
        bytes frame = loopback_test::frame(static_cast<std::uint16_t>(16 + payload.size()), id,
                                           ++tag_, payload);
        host_.send(frame);
        reply r;
        // The reply's size is known only from its first two bytes, so they are read alone. With 00
        // 15 the total is 21, of which 19 bytes are still to come. Reading exactly that many keeps
        // the next reply's bytes in the stream for the next command.
        r.data = host_.receive(2);
        // With fewer than two bytes there is no length to go by; data is returned as it is, and
        // category() then reports 0xFF.
        if (r.data.size() == 2) {
            const std::size_t total = static_cast<std::size_t>(r.data[0] << 8 | r.data[1]);
            const bytes rest = host_.receive(total > 2 ? total - 2 : 0);
            r.data.insert(r.data.end(), rest.begin(), rest.end());
        }
        return r;
    }

private:
    loopback_test::raw_host host_;
    bool connected_ = false;
    // The value before the first request: command() increments first, so the first frame carries
    // 0x7ab1e001.
    std::uint32_t tag_ = 0x7ab1e000u;
};

// write_setting's record: type 4, size 4, scope 0, the value (little-endian), the name.
bytes setting_request(const std::string& name, std::uint32_t value) {
    // Bytes 8 to 11, the scope, keep the zero of this fill. serve() overwrites them for the one
    // setting that needs another scope, so the offsets must stay as they are here.
    bytes p(16, 0);
    put_be(p, 0, 4, 4);
    put_be(p, 4, 4, 4);
    // The value is little-endian although the type and size before it are big-endian: 1 goes out
    // as 01 00 00 00. The read_setting row finds the value in the same form, at 16 + 12 = 28 of
    // the reply.
    put_le(p, 12, value, 4);
    // The name ends where the frame ends; it has no NUL and no length field of its own.
    p.insert(p.end(), name.begin(), name.end());
    return p;
}

// What the rows see of the board's core, straight from its model, with the program stopped.
struct core_view {
    // In debug mode or not. Part of the comparison, so a request that lets the core go, even for a
    // moment that has not ended yet, shows.
    bool halted = false;
    // The debug exception PC: where the program goes on after the halt. A command that stepped or
    // resumed the core would normally move it.
    std::uint64_t depc = 0;
    std::uint64_t pc = 0;
    // The scratch words in address order, read from the board's memory.
    std::vector<std::uint64_t> words;
    // s0 to s7 as the model holds them. The debug engines work through other registers, so a
    // difference here comes from the request and not from the way the probe does its work.
    std::vector<std::uint64_t> saved;
    // The model's count of resets. It gives away a reset after which the core was halted again
    // with the same looks.
    std::uint64_t resets = 0;
    // Leaves pc out. In debug mode the CPU executes the code the probe feeds it, so its pc moves
    // with the probe's work, while DEPC keeps the place of the stopped program.
    bool operator==(const core_view& o) const {
        return halted == o.halted && depc == o.depc && words == o.words && saved == o.saved &&
               resets == o.resets;
    }
};

// One EJTAG kind: the board's core in this process on a chain served over the socket TAP,
// XQ-sim serving it (found by the client's autodetect) and a raw host on XQ-sim.
class ejtag_board {
public:
    virtual ~ejtag_board() = default;

    // The kind's facts.
    virtual const char* kind() const = 0;
    // 4 or 8. It sets the entry size in register lists, the stride of the context block and,
    // through is64(), which of two outcomes a row expects.
    virtual unsigned register_bytes() const = 0;
    virtual bool big_endian() const = 0;
    virtual std::uint32_t idcode() const = 0;
    // The scratch area as the host addresses it (kseg0 or ckseg0).
    virtual std::uint64_t scratch() const = 0;
    // Compared with depc() in full 64 bits, so both have to use the same sign-extended form.
    virtual std::uint64_t reset_vector() const = 0;

    // The core's model.
    virtual std::uint64_t word(std::uint64_t physical) = 0;
    // Writes behind XQ-sim's back. The rows use it to put known words in place, so that what a
    // command reads or changes is judged against values the command had no part in.
    virtual void set_word(std::uint64_t physical, std::uint64_t value) = 0;
    virtual std::uint64_t gpr(unsigned index) = 0;
    // Asks the debug unit of the model, not XQ-sim. Commands are answered over the socket while
    // the core has its own pace, so the rows poll this instead of taking a successful reply as
    // proof.
    virtual bool halted() = 0;
    virtual std::uint64_t depc() = 0;
    virtual std::uint64_t pc() = 0;
    // Grows with the core's resets. Rows take the value before a request and compare afterwards,
    // since earlier rows on the same board have already reset the core.
    virtual std::uint64_t resets() = 0;
    // The word of a valid, locked instruction-cache line holding the (k)seg0 address; the
    // instruction cache's line size.
    virtual std::optional<std::uint32_t> locked_code(std::uint64_t address) = 0;
    // 0 when the core has no caches. The cache_operation row passes it on as the request's line
    // size.
    virtual std::uint32_t icache_line_bytes() = 0;
    // The TLB entry's EntryHi as the core holds it, where the model shows it.
    virtual std::optional<std::uint64_t> tlb_entry_hi(unsigned index) = 0;
    // Tells the MIPS64 board from the two MIPS32 ones. The rows for thread contexts and flash use
    // it, because the MIPS64 core refuses there with other errors.
    bool is64() const { return register_bytes() == 8; }
    // The FDC words the echo program has taken from the board's channel (its fdc_echo_words).
    std::uint64_t echo_words() { return word(echo_words_physical_); }

    // Each value comes from its own call into the model, so the picture belongs together only
    // while the core is halted. refused() and unchanged() call halt() first and take one view
    // before and one after the request.
    core_view view() {
        core_view v;
        v.halted = halted();
        v.depc = depc();
        v.pc = pc();
        for (unsigned i = 0; i < scratch_words; ++i) {
            v.words.push_back(word(scratch_physical + 4 * i));
        }
        for (unsigned i = 0; i < 8; ++i) {
            v.saved.push_back(gpr(first_saved + i));
        }
        v.resets = resets();
        return v;
    }

    reply command(std::uint16_t id, const bytes& payload = {}) {
        return host_->command(id, payload);
    }

    // Reads the channel until count bytes came (or the time is up).
    bytes receive(std::uint32_t channel, std::size_t count) {
        // Collects the bytes over several polls, as an echo can arrive in pieces. When the time
        // runs out the bytes that did come are returned, so the caller's comparison shows them
        // next to the time-out's failure.
        bytes got;
        wait_for(
            [&] {
                // Asks for just the bytes still lacking: with 3 wanted and 1 received, the next
                // request says 2. Bytes beyond count therefore stay in the probe, where the
                // read_channel row looks for leftovers with a read of its own.
                const reply r = command(
                    45, be_words({channel, static_cast<std::uint32_t>(count - got.size())}));
                const std::size_t n = static_cast<std::size_t>(r.be(16, 4));
                // The reply holds the count at 16 and the data from 20. The count is held to the
                // bytes that really came, so a count larger than the data cannot carry the copy
                // past the end.
                got.insert(got.end(), r.data.begin() + 20,
                           r.data.begin() + 20 + std::min(n, r.data.size() - 20));
                return got.size() >= count;
            },
            "the channel's bytes did not come");
        return got;
    }

    // The board's reset line pulsed, as a reset button would.
    void pulse_reset() {
        // The line's low phase is the reset, so it is driven false and then true. The line acts on
        // the model directly, without XQ-sim, and the model's reset count can be checked right
        // after the call.
        chain_->set_line(xq_testing::chain_line::hard_reset, false);
        chain_->set_line(xq_testing::chain_line::hard_reset, true);
    }

    // Finds the chain again, as a debugger does after the probe's reset.
    void detect() {
        // Works only after a probe reset (command 2): on a chain that is already detected the
        // server answers 2/9, as the autodetect_when_detected row shows. A row that resets the
        // probe has to call this before it ends, or the rows after it have no core.
        EXPECT_EQ(command(3, bytes{static_cast<std::uint8_t>(ejtag_ir_length)}).status(),
                  succeeded);
    }

    // Stops the core through XQ-sim and waits for the model to be in debug mode.
    void halt() {
        // A core that is already halted is left alone, with the DEPC and registers it has. A row
        // that wants to see a fresh halt must call run() first.
        if (halted()) {
            return;
        }
        // The suspend is answered by the server, and the model enters debug mode in its own time.
        // Both are checked, since the callers go on to read memory and registers that have to
        // stand still.
        const reply r = command(33);
        EXPECT_EQ(r.status(), succeeded) << "suspend";
        wait_for([this] { return halted(); }, "the core did not stop");
    }
    // Lets the core run and asks for its state, as a debugger does: the inquiry also ends the
    // pause that raw scans and TAP resets (rows before) give the probe's monitoring, which moves
    // the channels' bytes.
    void run() {
        // The four zero bytes are a step count of 0, a plain resume; the resume_one_step row sends
        // 1 in the same place.
        if (halted()) {
            bytes payload(4, 0);
            const reply r = command(34, payload);
            EXPECT_EQ(r.status(), succeeded) << "resume";
            wait_for([this] { return !halted(); }, "the core did not run");
        }
        // Sent even when the core was running already, since that is the case in which an earlier
        // row's scan may have left the monitoring paused and the channels still.
        EXPECT_EQ(command(35).status(), succeeded) << "inquiry";
    }
    // Scratch words with known values, written around XQ-sim.
    void fill_scratch() {
        // Word i is 0x11110000 + i * 0x01010101: word 0 is 0x11110000, word 1 is 0x12120101, word
        // 2 is 0x13130202 and word 15 is 0x20200F0F. All sixteen differ and none has four equal
        // bytes, so a shifted address or a swapped byte order shows in a comparison.
        for (unsigned i = 0; i < scratch_words; ++i) {
            set_word(scratch_physical + 4 * i, 0x11110000u + i * 0x01010101u);
        }
    }

    // Polls every 5 ms for up to 20 seconds. done() runs at least once and may do work of its own:
    // receive() and the channel_status row send commands from it. A time-out adds a failure that
    // does not end the test, and the caller goes on, so checks after it must cope with the state
    // not being reached.
    template <typename F>
    static void wait_for(F&& done, const char* what) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << what;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

protected:
    // The derived constructors call this in their body, not this class's constructor: kind() is
    // pure virtual here and resolves to the derived version only once that constructor is running.
    // Their big_, idcode_, core_ and echo_words_physical_ are set before the call.
    void serve(const std::shared_ptr<xq_testing::ejtag_tap>& tap) {
        // Each stage needs the one before it: the server serves the chain, XQ-sim connects to the
        // server's port, and the raw host connects to XQ-sim's port. The server is started before
        // its port is asked for.
        chain_ =
            std::make_shared<chain_model>(std::vector<std::shared_ptr<xq_testing::device>>{tap});
        socket_tap_ = std::make_unique<chain_server>(chain_, chain_protocol::socket_tap);
        socket_tap_->start();
        session_ = std::make_unique<xq_sim_board::session>(socket_tap_->port(),
                                                           std::string("effect table ") + kind());
        // The session gives its port as text, so it is parsed here for the socket.
        host_ =
            std::make_unique<raw_host>(static_cast<std::uint16_t>(std::stoul(session_->port())));
        // Throws instead of adding a failure, since no row can run without the host. A throw out
        // of a derived constructor skips that class's destructor and with it stop(); the members
        // then go in reverse order of declaration, which is the host, the session, the server and
        // last the chain.
        if (!host_->connected()) {
            throw std::runtime_error("the raw host did not connect to XQ-sim");
        }
        // The channel pump moves nothing until channels are allowed.
        bytes allow = setting_request("max fdc channels", 2);
        // This setting goes out with scope 2 in place of the zero that setting_request leaves at
        // offset 8.
        put_be(allow, 8, 2, 4);
        if (command(10, allow).status() != succeeded) {
            throw std::runtime_error("XQ-sim refused the channel count");
        }
    }
    // Takes things down from the client's end: the host's connection first, then XQ-sim, then the
    // server XQ-sim was connected to. In the other order XQ-sim would be left talking to a chain
    // that no longer answers. The derived destructors call it while their own core pointer still
    // exists.
    void stop() {
        host_.reset();
        session_.reset();
        if (socket_tap_) {
            socket_tap_->stop();
        }
    }

    // The client's configuration folder, set before the derived board starts its core's
    // threads and restored only after the chain that holds the core is gone: setenv must not
    // run while the core's CPU reads the environment.
    test_support::scratch_directory config_folder_;
    // Members are destroyed in reverse order of declaration, and this is what the rule above rests
    // on: chain_ goes first, then this restores the variable, then the folder goes. It also has to
    // follow config_folder_, because its initializer reads that folder's path.
    test_support::scoped_environment client_config_{"ZELKIN_USER_CONFIG",
                                                    config_folder_.path().c_str()};
    // Where the echo program counts the words it took (physical).
    std::uint64_t echo_words_physical_ = 0;
    // This and the three members after it stand in the order serve() fills them. Keep it so: the
    // reverse is the order in which they may be destroyed.
    std::shared_ptr<chain_model> chain_;
    std::unique_ptr<chain_server> socket_tap_;
    std::unique_ptr<xq_sim_board::session> session_;
    std::unique_ptr<raw_host> host_;
};

// The board's MIPS32 core (EJTAG 5, with a Fast Debug Channel) in one byte order, running the
// echo program, which sends every byte it gets on a channel back as byte + 1 + channel.
class mips32_board : public ejtag_board {
public:
    // The description string picks the core's features, byte order and program, and the parser
    // turns it into the configuration. The program must be built for the same byte order, so big
    // goes into both.
    explicit mips32_board(bool big) : big_(big) {
        const xq_testing::mips_core_config config = xq_testing::parse_mips32_description(
            std::string("mips32,ejtag=5,endian=") + (big ? "big" : "little") +
            ",elf=" + xq_sim_board::program("fdc_echo", big));
        auto tap = xq_testing::mips_core::make_tap(config);
        // The TAP knows its core as a general target. The cast back to the concrete type gives the
        // accessors below their way into the CPU and the debug unit, past the chain and XQ-sim.
        core_ = std::dynamic_pointer_cast<xq_testing::mips_core>(tap->target());
        idcode_ = config.tap.idcode;
        // The mask drops the segment bits of a kseg0 address and leaves the physical one, which
        // word() takes: 0x80001000 becomes 0x1000. A program without the symbol gives 0, and
        // echo_words() then reads the first word of RAM.
        echo_words_physical_ = core_->symbol("fdc_echo_words").value_or(0) & 0x1FFFFFFFu;
        serve(tap);
    }
    // Stops the serving here, not in the base, so that XQ-sim and the socket are gone before core_
    // is released.
    ~mips32_board() override { stop(); }

    const char* kind() const override {
        return big_ ? "MIPS32 big-endian" : "MIPS32 little-endian";
    }
    unsigned register_bytes() const override { return 4; }
    bool big_endian() const override { return big_; }
    std::uint32_t idcode() const override { return idcode_; }
    // The host's 32-bit form, without sign extension: 0x80400000. The reset vector below is
    // sign-extended because it is compared with the debug unit's DEPC, while this address only
    // goes into requests.
    std::uint64_t scratch() const override { return 0x80000000u + scratch_physical; }
    // The debug unit keeps addresses sign-extended, as a 64-bit one would.
    std::uint64_t reset_vector() const override { return 0xFFFFFFFFBFC00000u; }

    // Goes through with_core, as do the other accessors, which hands the lambda the CPU and the
    // debug unit. An address the CPU cannot read gives 0xBAD0BAD0, which the scratch pattern does
    // not contain, so it fails a comparison and does not end the test.
    std::uint64_t word(std::uint64_t physical) override {
        return core_->with_core([&](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) {
            return std::uint64_t{
                cpu.read_word(static_cast<std::uint32_t>(physical)).value_or(0xBAD0BAD0u)};
        });
    }
    // Takes the value's low 32 bits, which is all that a word holds; fill_scratch() stays within
    // that range.
    void set_word(std::uint64_t physical, std::uint64_t value) override {
        core_->with_core([&](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) {
            cpu.write_word(static_cast<std::uint32_t>(physical), static_cast<std::uint32_t>(value));
        });
    }
    std::uint64_t gpr(unsigned index) override {
        return core_->with_core([&](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) {
            return std::uint64_t{cpu.gpr(index)};
        });
    }
    bool halted() override {
        return core_->with_core([](xq_testing::unicorn_cpu&, xq_testing::debug_unit& unit) {
            return unit.in_debug_mode();
        });
    }
    // Returned as the debug unit keeps it, sign-extended to 64 bits. Rows that compare it with a
    // four-byte field of a reply have to mask it to 32 bits first.
    std::uint64_t depc() override {
        return core_->with_core(
            [](xq_testing::unicorn_cpu&, xq_testing::debug_unit& unit) { return unit.depc(); });
    }
    std::uint64_t pc() override {
        return core_->with_core([](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) {
            return std::uint64_t{cpu.pc()};
        });
    }
    std::uint64_t resets() override {
        return core_->with_core(
            [](xq_testing::unicorn_cpu&, xq_testing::debug_unit& unit) { return unit.resets(); });
    }
    // Has no value when no valid, locked line holds the address, which is what the cache row
    // expects after Hit Invalidate.
    std::optional<std::uint32_t> locked_code(std::uint64_t address) override {
        return core_->with_core([&](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) {
            return cpu.locked_code(static_cast<std::uint32_t>(address));
        });
    }
    std::uint32_t icache_line_bytes() override {
        return core_->with_core([](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) {
            const xq_testing::cache_arrays* caches = cpu.caches();
            return caches == nullptr
                       ? 0u
                       : caches->geometry(xq_testing::cache_kind::instruction).line_bytes;
        });
    }
    // The CPU emulator keeps its TLB to itself.
    std::optional<std::uint64_t> tlb_entry_hi(unsigned) override { return std::nullopt; }

private:
    // Initialized before the constructor's body runs, which matters because serve() calls kind()
    // from there and kind() reads it.
    bool big_;
    std::uint32_t idcode_ = 0;
    // Shares ownership of the core with the TAP in the chain, so the accessors stay usable until
    // stop() has finished.
    std::shared_ptr<xq_testing::mips_core> core_;
};

// The board's MIPS64 release 6 core (EJTAG 5, with a Fast Debug Channel), big-endian, running
// the same echo program built for it.
class mips64_board : public ejtag_board {
public:
    // The program's symbol is looked up in the ELF file with the nm tool, where the MIPS32 board
    // asks its core. The same mask applies to the 64-bit address: 0xFFFFFFFF80001000 becomes
    // physical 0x1000.
    mips64_board() {
        const std::string elf = xq_sim_board::program64("fdc_echo", true);
        const xq_testing::mips64_core_config config =
            xq_testing::parse_mips64_description("mips64,ejtag=5,endian=big,elf=" + elf);
        auto tap = xq_testing::mips64_core::make_tap(config);
        core_ = std::dynamic_pointer_cast<xq_testing::mips64_core>(tap->target());
        idcode_ = config.tap.idcode;
        echo_words_physical_ =
            xq_sim_board::symbol_address64(xq_sim_board::nm64_file(), elf, "fdc_echo_words") &
            0x1FFFFFFFu;
        serve(tap);
    }
    ~mips64_board() override { stop(); }

    const char* kind() const override { return "MIPS64"; }
    unsigned register_bytes() const override { return 8; }
    bool big_endian() const override { return true; }
    std::uint32_t idcode() const override { return idcode_; }
    // The sign-extended ckseg0 address, 0xFFFFFFFF80400000. On a 64-bit core the zero-extended
    // form 0x80400000 is another address, outside this segment.
    std::uint64_t scratch() const override { return 0xFFFFFFFF80000000u + scratch_physical; }
    std::uint64_t reset_vector() const override { return 0xFFFFFFFFBFC00000u; }

    // load() delivers through its last argument. The variable starts as the marker 0xBAD0BAD0,
    // which the MIPS32 board also uses for a word it could not read.
    std::uint64_t word(std::uint64_t physical) override {
        return core_->with_core([&](xq_testing::mips64_board_cpu& cpu, xq_testing::debug_unit&) {
            std::uint64_t value = 0xBAD0BAD0u;
            cpu.memory().load(physical, 4, value);
            return value;
        });
    }
    void set_word(std::uint64_t physical, std::uint64_t value) override {
        core_->with_core([&](xq_testing::mips64_board_cpu& cpu, xq_testing::debug_unit&) {
            cpu.memory().store(physical, 4, value);
        });
    }
    // All 64 bits of the register, so a write that leaves rubbish in the upper half fails the
    // register rows.
    std::uint64_t gpr(unsigned index) override {
        return core_->with_core([&](xq_testing::mips64_board_cpu& cpu, xq_testing::debug_unit&) {
            return cpu.core().gpr(index);
        });
    }
    bool halted() override {
        return core_->with_core([](xq_testing::mips64_board_cpu&, xq_testing::debug_unit& unit) {
            return unit.in_debug_mode();
        });
    }
    std::uint64_t depc() override {
        return core_->with_core([](xq_testing::mips64_board_cpu&, xq_testing::debug_unit& unit) {
            return unit.depc();
        });
    }
    std::uint64_t pc() override {
        return core_->with_core(
            [](xq_testing::mips64_board_cpu& cpu, xq_testing::debug_unit&) { return cpu.pc(); });
    }
    std::uint64_t resets() override {
        return core_->with_core([](xq_testing::mips64_board_cpu&, xq_testing::debug_unit& unit) {
            return unit.resets();
        });
    }
    // The cache model takes a 32-bit address, so the ckseg0 address loses its upper half here:
    // 0xFFFFFFFF80400000 is looked up as 0x80400000. A core without caches answers as for a line
    // that is not there.
    std::optional<std::uint32_t> locked_code(std::uint64_t address) override {
        return core_->with_core([&](xq_testing::mips64_board_cpu& cpu, xq_testing::debug_unit&) {
            const xq_testing::cache_arrays* caches = cpu.core().caches();
            return caches == nullptr ? std::nullopt
                                     : caches->locked_code(static_cast<std::uint32_t>(address));
        });
    }
    std::uint32_t icache_line_bytes() override {
        return core_->with_core([](xq_testing::mips64_board_cpu& cpu, xq_testing::debug_unit&) {
            const xq_testing::cache_arrays* caches = cpu.core().caches();
            return caches == nullptr
                       ? 0u
                       : caches->geometry(xq_testing::cache_kind::instruction).line_bytes;
        });
    }
    // Has a value for any index it is given, so the extra EntryHi checks in the two TLB rows run
    // on this board and are skipped on the MIPS32 ones.
    std::optional<std::uint64_t> tlb_entry_hi(unsigned index) override {
        return core_->with_core([&](xq_testing::mips64_board_cpu& cpu, xq_testing::debug_unit&) {
            return std::optional<std::uint64_t>(cpu.core().cp0().tlb(index).entry_hi);
        });
    }

private:
    std::uint32_t idcode_ = 0;
    std::shared_ptr<xq_testing::mips64_core> core_;
};

using table_row = effect_table::row<ejtag_board>;

// read_memory and write_memory's memory access header: guest, operation count, memory type,
// ASID, element size and count, the address; then the data of a write.
bytes memory_request(std::uint64_t address, std::uint32_t size, std::uint32_t count,
                     std::uint32_t memory_type = 0) {
    // The zero fill stands for the fields that are not set: guest at 0, operation count at 4 and
    // ASID at 12. A read's payload is these 32 bytes, and a write appends its data with append_le.
    // In the reply to a read the data starts at 16, right after the header.
    bytes p(32, 0);
    put_be(p, 8, memory_type, 4);
    put_be(p, 16, size, 4);
    put_be(p, 20, count, 4);
    put_be(p, 24, address, 8);
    return p;
}

// A register list: guest, TC, count, then (number, size) entries, little-endian.
bytes register_request(const std::vector<std::uint32_t>& numbers, unsigned size) {
    // 12 bytes of header and 8 for each register, so four registers make 44 bytes. Guest and TC
    // stay zero. For a write the values follow the last entry, in the order of the entries and in
    // the size each entry gives.
    bytes p(12 + 8 * numbers.size(), 0);
    // The count is big-endian although the entries after it are little-endian.
    put_be(p, 8, numbers.size(), 4);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        put_le(p, 12 + 8 * i, numbers[i], 4);
        put_le(p, 16 + 8 * i, size, 4);
    }
    return p;
}

// Grows the buffer before writing, since put_le does not write past the end. Repeated calls lay
// fields one after another.
void append_le(bytes& p, std::uint64_t value, unsigned size) {
    const std::size_t at = p.size();
    p.resize(at + size);
    put_le(p, at, value, size);
}

// flash_device_configure's request: the name (64 bytes), the base and size (64-bit), then the
// settings text.
bytes flash_device_request(const std::string& name, std::uint64_t base, std::uint64_t size) {
    // The fill pads the name with NULs up to offset 64. The copy is not held to the name's field,
    // so the name has to fit in 64 bytes; the base and size written after it would overwrite a
    // longer one.
    bytes p(80, 0);
    std::copy(name.begin(), name.end(), p.begin());
    put_be(p, 64, base, 8);
    put_be(p, 72, size, 8);
    // Appended from offset 80 on, without a NUL: the text ends with the frame.
    const std::string settings = "type:dummy";
    p.insert(p.end(), settings.begin(), settings.end());
    return p;
}
// The name field alone, padded with NULs, as the request to remove a flash device takes it. The
// name must not be longer than 64 bytes.
bytes name_field(const std::string& name) {
    bytes p(64, 0);
    std::copy(name.begin(), name.end(), p.begin());
    return p;
}

// The firmware upgrade's working folders in /tmp.
std::set<std::string> firmware_folders() {
    // Looks at the top level of /tmp only. rfind with position 0 can match nowhere but at the
    // start, so it is a test for the prefix and does not search the rest of the name.
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/tmp")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("xq_firmware.", 0) == 0) {
            found.insert(entry.path().string());
        }
    }
    return found;
}
// Folders left by other rows or earlier runs are in the snapshot and do not count. Take the
// snapshot before the request; the flash rows then expect exactly one new folder.
std::vector<std::string> new_firmware_folders(const std::set<std::string>& before) {
    std::vector<std::string> made;
    for (const std::string& folder : firmware_folders()) {
        if (before.count(folder) == 0) {
            made.push_back(folder);
        }
    }
    return made;
}
// A file that cannot be opened adds a failure and gives an empty string. Without that check the
// flash_start row, which expects an empty image file, could not tell an empty file from none.
std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// CACHE operations on the primary instruction cache.
constexpr std::uint32_t hit_invalidate_i = 0x10;
// In a CACHE operation the low two bits choose the cache, 0 being the primary instruction cache,
// and the next three the operation: 0x1C is operation 7, and 0x10 above is operation 4.
constexpr std::uint32_t fetch_and_lock_i = 0x1C;

// A global pair of 4 KiB pages mapping kuseg onto themselves at the scratch area: EntryLo's PFN
// at bit 6, cacheable, dirty, valid and global.
constexpr unsigned tlb_index = 5;
// For the scratch area 0x400000 >> 12 is page 0x400, moved to bit 6 it is 0x10000, and with the
// flags 0x1001F. The page after it gives 0x1005F. The low bits 0x1F are global, valid and dirty in
// bits 0 to 2 and cache attribute 3 above them.
std::uint64_t lo_of(std::uint64_t physical) {
    return (physical >> 12) << 6 | 0x1F;
}
// Index at 0, the even page's EntryLo at 8, the odd page's at 16 and EntryHi at 24; the rest stays
// zero. One entry maps two neighbouring pages, so the virtual address must be a multiple of
// 0x2000, which 0x400000 is.
bytes tlb_request() {
    bytes p(48, 0);
    put_be(p, 0, tlb_index, 4);
    put_be(p, 8, lo_of(scratch_physical), 8);
    put_be(p, 16, lo_of(scratch_physical + 0x1000), 8);
    put_be(p, 24, scratch_physical, 8);
    return p;
}

// write_channel's request: the channel, the count, the bytes.
bytes channel_request(std::uint32_t channel, const bytes& data) {
    // The data follows the count without padding: channel 0 with 0x41 and 0x50 goes out as two
    // words, 0 and 2, and then 41 50.
    bytes p = be_words({channel, data.size()});
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

// Each value takes four bytes and loses what lies above bit 31, so 64-bit fields need put_be with
// size 8. The declaration near the top is there because receive() and detect-time code in
// ejtag_board come before this definition.
bytes be_words(std::initializer_list<std::uint64_t> words) {
    bytes p(4 * words.size(), 0);
    std::size_t at = 0;
    for (std::uint64_t w : words) {
        put_be(p, at, w, 4);
        at += 4;
    }
    return p;
}

// The request must fail with exactly this error and leave the halted core as it was.
std::function<void(ejtag_board&)>
refused(std::uint16_t id, std::function<bytes(ejtag_board&)> payload, status expected) {
    // The returned function runs long after this call, so it holds copies of its arguments;
    // capturing by reference would leave it with dead ones. The payload is a function as well,
    // because addresses and sizes depend on the board the row runs on.
    return [=](ejtag_board& b) {
        b.halt();
        b.fill_scratch();
        // Taken after the halt and the fill, so those two do not count as changes. The second
        // view, below, is read from the model after the reply has come.
        const core_view before = b.view();
        const reply r = b.command(id, payload(b));
        // Compares category, code and the whole text. A newline at the end of the server's message
        // is part of it, which is why some rows spell out \n.
        EXPECT_EQ(r.status(), expected);
        EXPECT_TRUE(b.view() == before) << "the refused request changed the core";
    };
}

// The request succeeds and the halted core stays exactly as it was (the rule of the row says
// why the command has nothing to change).
std::function<void(ejtag_board&)>
unchanged(std::uint16_t id, std::function<bytes(ejtag_board&)> payload,
          std::function<void(ejtag_board&, const reply&)> check = {}) {
    // The same steps as refused() for a request that succeeds. A row can also run the returned
    // function itself and go on with checks of its own, as reset_probe does.
    return [=](ejtag_board& b) {
        b.halt();
        b.fill_scratch();
        const core_view before = b.view();
        const reply r = b.command(id, payload(b));
        EXPECT_EQ(r.status(), succeeded);
        EXPECT_TRUE(b.view() == before) << "the request changed the core";
        // An empty std::function tests false, so rows without a check of the reply can leave the
        // argument out. The check sees the board still halted.
        if (check) {
            check(b, r);
        }
    };
}

// Stands in as the payload function of requests that consist of the header alone.
bytes none(ejtag_board&) {
    return {};
}

// For failure messages: at most the first 96 bytes, in groups of four with a space between, so a
// group lines up with a 32-bit word of the protocol.
std::string hex_of(const reply& r) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < r.data.size() && i < 96; ++i) {
        out += digits[r.data[i] >> 4];
        out += digits[r.data[i] & 15];
        out += (i % 4 == 3) ? " " : "";
    }
    return out;
}

// Builds the payload when the row runs, not when the table is made; the size is copied into the
// function.
std::function<bytes(ejtag_board&)> zeros(std::size_t size) {
    return [size](ejtag_board&) { return bytes(size, 0); };
}

const status no_mt{2, 9, "No MT ASE on this core"};
// Seven command-list rows share this text and the error below. Their payloads are all zeros, so
// the version they carry is 0 and the request is turned down for that.
const char* const dcl_version_text =
    "2/3 \"DCL version number is not 1\": the only command-list version";
const status dcl_version_refused{2, 3, "DCL version number is not 1"};

// Builds a new table on each call; the three suites and the coverage test call it separately. All
// rows of a kind use one board, so a row brings the core to the state it needs with halt() or
// run() and undoes what would disturb others: settings go back to 0, teams and flash devices are
// removed, a reset probe is detected again. Differences between the kinds are decided inside a
// row, with is64().
std::vector<table_row> ejtag_rows() {
    std::vector<table_row> rows;
    const auto add = [&](table_row r) { rows.push_back(std::move(r)); };

    // Connection and identity.
    add({0, "no_operation", expect::no_op,
         "an empty request: the probe answers with the bare header and does nothing else",
         unchanged(0, none, [](ejtag_board&, const reply& r) { EXPECT_EQ(r.length(), 16u); })});
    add({1, "connect_again", expect::no_op,
         "a connect on an open connection is answered with the empty connect reply and changes "
         "nothing",
         unchanged(1, zeros(524),
                   [](ejtag_board&, const reply& r) { EXPECT_EQ(r.length(), 536u); })});
    add({6, "read_probe_info", expect::effect,
         "the virtual probe's identity and the data byte orders it sends",
         unchanged(6, none, [](ejtag_board&, const reply& r) {
             EXPECT_EQ(r.text(16, 16), "Virtual Probe");
             EXPECT_EQ(r.be(196, 1), 0x5Eu);
             EXPECT_EQ(r.be(197, 4), 32768u);
         })});
    add({14, "read_diagnostic_file_list", expect::effect, "the names of the server's five logs",
         unchanged(14, none, [](ejtag_board&, const reply& r) {
             // The five names with the newlines between them are 12 + 13 + 15 + 12 + 10 = 62
             // characters, so exactly that much is read and nothing after the last name is
             // compared.
             EXPECT_EQ(r.text(16, 62),
                       "XQ Info Log\nXQ Error Log\nXQ Verbose Log\nXQ JTAG Log\nXQ Mem Log");
         })});
    add({15, "read_diagnostic_file_unknown", expect::effect,
         "a log that does not exist has size 0 and one NUL byte",
         unchanged(
             15,
             [](ejtag_board&) {
                 // Four zero bytes, then 100 at offset 4, then the name with its NUL.
                 bytes p(8, 0);
                 put_be(p, 4, 100, 4);
                 const std::string name = "No Such Log";
                 p.insert(p.end(), name.begin(), name.end());
                 p.push_back(0);
                 return p;
             },
             [](ejtag_board&, const reply& r) {
                 EXPECT_EQ(r.be(16, 4), 0u);
                 // 16 bytes of header, 4 for the size and the one NUL byte make 21.
                 EXPECT_EQ(r.length(), 21u);
             })});

    // Settings and configuration.
    add({8, "read_setting_list", expect::effect, "the core's settings, by name",
         unchanged(8, none, [](ejtag_board&, const reply& r) {
             // The limit 0xFFFF is the largest length a frame can state, so the whole list is
             // searched. The newline in the search text asks for the complete name and not the
             // beginning of a longer one.
             EXPECT_NE(r.text(16, 0xFFFF).find("halt after reset\n"), std::string::npos)
                 << r.text(16, 0xFFFF);
         })});
    add({9, "read_setting", expect::effect, "the value the last write_setting gave",
         [](ejtag_board& b) {
             const std::string name = "halt after reset";
             // Two different values show that the read follows the write and is not a constant. 0
             // comes last, so the rows after this one find the core running on after a reset.
             for (std::uint32_t value : {1u, 0u}) {
                 EXPECT_EQ(b.command(10, setting_request(name, value)).status(), succeeded);
                 const reply r = b.command(9, bytes(name.begin(), name.end()));
                 EXPECT_EQ(r.status(), succeeded);
                 EXPECT_EQ(r.le(28, 4), value);
             }
         }});
    add({9, "read_setting_unknown", expect::error,
         "2/3 \"Unknown setting '<name>'\": a setting the core does not have",
         refused(
             9,
             [](ejtag_board&) {
                 const std::string name = "no-such-setting";
                 return bytes(name.begin(), name.end());
             },
             status{2, 3, "Unknown setting 'no-such-setting'"})});
    add({10, "write_setting_halt_after_reset", expect::effect,
         "with \"halt after reset\" set, the reset that follows the setting leaves the core "
         "halted at the reset vector",
         [](ejtag_board& b) {
             b.halt();
             EXPECT_EQ(b.command(10, setting_request("halt after reset", 1)).status(), succeeded);
             // The core is halted before the reset as well, so being halted proves nothing by
             // itself. The wait below asks for a higher reset count and a halted core together.
             const std::uint64_t resets = b.resets();
             EXPECT_EQ(b.command(32, be_words({4})).status(), succeeded);
             ejtag_board::wait_for([&] { return b.resets() > resets && b.halted(); },
                                   "the core was not halted after its reset");
             EXPECT_EQ(b.depc(), b.reset_vector());
             // Must go back to 0, or the resets of later rows would end in a halt.
             EXPECT_EQ(b.command(10, setting_request("halt after reset", 0)).status(), succeeded);
         }});
    add({10, "write_setting_bad_size", expect::error,
         "2/3 \"only type 4 and size 4 are currently support for settings\"",
         refused(
             10,
             [](ejtag_board&) {
                 return be_words({4, 8, 0});
             },
             status{2, 3, "only type 4 and size 4 are currently support for settings"})});
    add({11, "write_setting_list", expect::error,
         "2/9 \"write_setting_list has not yet been implemented.\"",
         refused(11, none, status{2, 9, "write_setting_list has not yet been implemented."})});
    add({12, "get_xq_mode", expect::effect,
         "the server found the chain by itself: mode 1, autodetect",
         unchanged(12, none, [](ejtag_board&, const reply& r) { EXPECT_EQ(r.be(16, 4), 1u); })});
    add({13, "enable_core", expect::effect,
         "a disabled core is not reached; enabled again its memory reads as the board's",
         [](ejtag_board& b) {
             b.halt();
             b.fill_scratch();
             // Memory is filled and the core halted before this, so the empty reply that follows
             // comes from the core being disabled. The row has to enable it again before it ends.
             EXPECT_EQ(b.command(13, be_words({0})).status(), succeeded);
             // A read the core cannot serve comes back without data.
             const reply off = b.command(36, memory_request(b.scratch(), 4, 1));
             EXPECT_EQ(off.status(), succeeded);
             EXPECT_EQ(off.length(), 16u);
             EXPECT_EQ(b.command(13, be_words({1})).status(), succeeded);
             const reply on = b.command(36, memory_request(b.scratch(), 4, 1));
             EXPECT_EQ(on.status(), succeeded);
             EXPECT_EQ(on.le(16, 4), b.word(scratch_physical));
         }});
    add({48, "read_system_config", expect::effect, "one SoC on the chain",
         unchanged(48, none, [](ejtag_board&, const reply& r) { EXPECT_EQ(r.be(16, 4), 1u); })});
    add({49, "read_soc_config", expect::effect, "the SoC's IDCODE is the board's",
         unchanged(49, none,
                   [](ejtag_board& b, const reply& r) { EXPECT_EQ(r.be(16, 4), b.idcode()); })});
    add({50, "read_core_config", expect::effect,
         "the target bit says the core's byte order; all data travels little-endian",
         unchanged(50, none, [](ejtag_board& b, const reply& r) {
             // The two values differ in one bit, 0x40, which is set for a little-endian core.
             EXPECT_EQ(r.be(32, 1), b.big_endian() ? 0x1Eu : 0x5Eu);
         })});

    // The chain as a whole.
    add({2, "reset_probe", expect::effect,
         "the server forgets the chain's cores (mode 0, uncommitted) and leaves the core as it was",
         [](ejtag_board& b) {
             // Runs the whole halted-core comparison around the probe reset at once; the checks
             // after it then look at the server's side, where the mode has gone from 1 to 0.
             unchanged(2, none)(b);
             EXPECT_EQ(b.command(12).be(16, 4), 0u);
             b.detect();
         }});
    add({3, "autodetect_after_probe_reset", expect::effect,
         "the chain is found again: the core is served and its memory reads as the board's",
         [](ejtag_board& b) {
             b.halt();
             b.fill_scratch();
             EXPECT_EQ(b.command(2).status(), succeeded);
             // The probe reset in the line before is what makes this detection possible.
             b.detect();
             EXPECT_EQ(b.command(12).be(16, 4), 1u);
             const reply r = b.command(36, memory_request(b.scratch(), 4, 1));
             EXPECT_EQ(r.status(), succeeded);
             EXPECT_EQ(r.le(16, 4), b.word(scratch_physical));
         }});
    add({3, "autodetect_when_detected", expect::error,
         "2/9 \"Reset the XQ before issuing autodetect\": the chain is found once per probe reset",
         refused(
             3, [](ejtag_board&) { return bytes{static_cast<std::uint8_t>(ejtag_ir_length)}; },
             status{2, 9, "Reset the XQ before issuing autodetect"})});
    add({4, "probe_tdd", expect::effect, "the chain's table names the board's IDCODE",
         unchanged(4, none, [](ejtag_board& b, const reply& r) {
             bool found = false;
             // Tries each byte offset and both byte orders, so the row depends neither on where
             // the table keeps the IDCODE nor on how it writes it. If it is not found, the reply's
             // first bytes are in the failure message.
             for (std::size_t at = 16; at + 4 <= r.data.size(); ++at) {
                 found = found || r.le(at, 4) == b.idcode() || r.be(at, 4) == b.idcode();
             }
             EXPECT_TRUE(found) << hex_of(r);
         })});
    add({5, "load_tdd_empty", expect::error,
         "2/3 \"Data table header at byte 0 runs past the end of the 0 bytes received\"",
         refused(5, none,
                 status{2, 3,
                        "Data table header at byte 0 runs past the end of the 0 bytes received"})});
    add({16, "jtag_scan_idcode", expect::effect, "the DR capture is the board's IDCODE",
         [](ejtag_board& b) {
             b.halt();
             // After the reserved word come the bit counts, 5 for the IR and 32 for the DR, then
             // the IR value in one byte and 32 / 8 = 4 bytes of DR data to shift in.
             bytes p = be_words({0, ejtag_ir_length, 32});
             p.push_back(idcode_instruction);
             p.insert(p.end(), 4, 0);
             const reply r = b.command(16, p);
             ASSERT_EQ(r.status(), succeeded);
             // The capture starts at 17, one byte after the header, just as the request has one IR
             // byte before its DR bytes.
             EXPECT_EQ(r.be(17, 4), b.idcode());
             // The engine finds its core again after the scan changed the instruction.
             b.fill_scratch();
             const reply after = b.command(36, memory_request(b.scratch(), 4, 1));
             EXPECT_EQ(after.status(), succeeded);
             EXPECT_EQ(after.le(16, 4), b.word(scratch_physical));
         }});
    add({16, "jtag_scan_reserved", expect::error, "2/3 \"reserved field must be zero\"",
         refused(
             16,
             [](ejtag_board&) {
                 // A 1 in the first word, which the IDCODE scan above leaves 0, is enough to have
                 // the request refused.
                 return be_words({1, 0, 0});
             },
             status{2, 3, "reserved field must be zero"})});

    // Reset and run control.
    add({32, "reset_hard_halt", expect::effect,
         "the core comes out of reset held in debug mode at the reset vector", [](ejtag_board& b) {
             // Starts from a running core, so that the halt seen later comes from the reset.
             b.run();
             const std::uint64_t resets = b.resets();
             const reply r = b.command(32, be_words({3}));
             ASSERT_EQ(r.status(), succeeded);
             ejtag_board::wait_for([&] { return b.halted(); }, "the core did not stop");
             EXPECT_EQ(b.depc(), b.reset_vector());
             EXPECT_EQ(b.resets(), resets + 1);
         }});
    add({32, "reset_hard_run", expect::effect, "the core comes out of reset and runs",
         [](ejtag_board& b) {
             // Starts from a halted core, so that leaving debug mode is the reset's doing.
             b.halt();
             const std::uint64_t resets = b.resets();
             const reply r = b.command(32, be_words({2}));
             ASSERT_EQ(r.status(), succeeded);
             ejtag_board::wait_for([&] { return !b.halted(); }, "the core did not run");
             EXPECT_EQ(b.resets(), resets + 1);
         }});
    add({32, "reset_soft", expect::effect,
         "the core is reset through Control.PrRst, comes out of it and runs", [](ejtag_board& b) {
             // A halting reset before this row leaves the boot indication (EJTAGBOOT) set, and
             // every reset after it would halt too: a running reset first sets it back, and the
             // history of that reset is cleared.
             b.halt();
             EXPECT_EQ(b.command(32, be_words({2})).status(), succeeded);
             ejtag_board::wait_for([&] { return !b.halted(); }, "the core did not run");
             b.halt();
             // All 64 bits set: forget every kind of event. Without it the inquiry below could
             // report the preparing reset and not the soft one.
             EXPECT_EQ(b.command(71, bytes(8, 0xFF)).status(), succeeded);
             const std::uint64_t resets = b.resets();
             const reply r = b.command(32, be_words({1}));
             EXPECT_EQ(r.status(), succeeded);
             ejtag_board::wait_for([&] { return !b.halted() && b.resets() > resets; },
                                   "the core was not reset");
             // The next inquiry tells the host of the reset.
             EXPECT_NE(b.command(35).be(40, 8) & (std::uint64_t{1} << 63), 0u);
             // The probe still reaches it.
             b.halt();
         }});
    add({32, "reset_tap", expect::effect,
         "only the TAPs are reset: the halted core stays halted and is not reset",
         unchanged(32, [](ejtag_board&) { return be_words({7}); })});
    add({33, "suspend", expect::effect, "the running core enters debug mode", [](ejtag_board& b) {
             // A halted core would make the check below pass whether the suspend did anything or
             // not.
             b.run();
             EXPECT_EQ(b.command(33).status(), succeeded);
             ejtag_board::wait_for([&] { return b.halted(); }, "the core did not stop");
         }});
    add({34, "resume", expect::effect, "the halted core leaves debug mode and runs",
         [](ejtag_board& b) {
             b.halt();
             EXPECT_EQ(b.command(34, be_words({0})).status(), succeeded);
             ejtag_board::wait_for([&] { return !b.halted(); }, "the core did not run");
         }});
    add({34, "resume_one_step", expect::effect,
         "the core runs one instruction and is back in debug mode elsewhere", [](ejtag_board& b) {
             b.halt();
             const std::uint64_t before = b.depc();
             EXPECT_EQ(b.command(34, be_words({1})).status(), succeeded);
             // The core is halted before the step too, so the moved DEPC is what shows that an
             // instruction ran; waiting for the halt alone could end before the step began.
             ejtag_board::wait_for([&] { return b.halted() && b.depc() != before; },
                                   "the core did not step");
         }});
    add({35, "inquiry", expect::effect, "the PC is the halted core's DEPC",
         unchanged(35, none, [](ejtag_board& b, const reply& r) {
             // Compares the low 32 bits, so a sign-extended and a zero-extended form of the same
             // address count as equal.
             EXPECT_EQ(r.be(16, 8) & 0xFFFFFFFFu, b.depc() & 0xFFFFFFFFu);
         })});
    add({71, "reset_event_history", expect::effect,
         "a reset of the board's own that the inquiry reported is forgotten", [](ejtag_board& b) {
             b.halt();
             const std::uint64_t resets = b.resets();
             // Comes from the board and not from a command, so the server can learn of it only by
             // watching the target.
             b.pulse_reset();
             EXPECT_EQ(b.resets(), resets + 1);
             const std::uint64_t reset_occurred = std::uint64_t{1} << 63;
             EXPECT_NE(b.command(35).be(40, 8) & reset_occurred, 0u);
             EXPECT_EQ(b.command(71, bytes(8, 0xFF)).status(), succeeded);
             // The second inquiry shows that the clearing worked and that the same reset is not
             // reported again.
             EXPECT_EQ(b.command(35).be(40, 8) & reset_occurred, 0u);
         }});
    add({89, "remote_breakpoint", expect::no_op,
         "the probe keeps no breakpoints for the host: the debugger plants its own in memory",
         unchanged(89, zeros(16))});

    // Memory.
    add({36, "read_memory", expect::effect, "the words are the board's",
         unchanged(
             36, [](ejtag_board& b) { return memory_request(b.scratch(), 4, scratch_words); },
             [](ejtag_board& b, const reply& r) {
                 for (unsigned i = 0; i < scratch_words; ++i) {
                     EXPECT_EQ(r.le(16 + 4 * i, 4), b.word(scratch_physical + 4 * i)) << i;
                 }
             })});
    add({37, "write_memory", expect::effect, "the board's memory holds the words",
         [](ejtag_board& b) {
             b.halt();
             b.fill_scratch();
             // Writes words 2 and 3 of the area. Words 1 and 4 are checked as well and have to
             // keep 0x12120101 and 0x15150404, which catches a write that starts early or runs on.
             bytes p = memory_request(b.scratch() + 8, 4, 2);
             append_le(p, 0xC0DE0001u, 4);
             append_le(p, 0xC0DE0002u, 4);
             EXPECT_EQ(b.command(37, p).status(), succeeded);
             EXPECT_EQ(b.word(scratch_physical + 4), 0x11110000u + 0x01010101u);
             EXPECT_EQ(b.word(scratch_physical + 8), 0xC0DE0001u);
             EXPECT_EQ(b.word(scratch_physical + 12), 0xC0DE0002u);
             EXPECT_EQ(b.word(scratch_physical + 16), 0x11110000u + 4 * 0x01010101u);
         }});
    add({38, "read_memory_list", expect::error,
         "2/9 \"command not supported\": the MIPS cores have no access lists",
         refused(38, zeros(16), status{2, 9, "command not supported"})});
    add({39, "write_memory_list", expect::error,
         "2/9 \"command not supported\": the MIPS cores have no access lists",
         refused(39, zeros(16), status{2, 9, "command not supported"})});
    add({40, "read_mod_write", expect::effect,
         "one word changes under the mask and its neighbours stay", [](ejtag_board& b) {
             b.halt();
             b.fill_scratch();
             // operation_count is the number of elements less one.
             bytes p(48, 0);
             put_be(p, 16, 1u << 9, 4);
             // Element size at 20, address at 24, the new bits at 32 and the mask at 40.
             put_be(p, 20, 4, 4);
             put_be(p, 24, b.scratch() + 8, 8);
             put_be(p, 32, 0xAB00CD00u, 8);
             put_be(p, 40, 0xFF00FF00u, 8);
             const std::uint64_t old = b.word(scratch_physical + 8);
             const reply r = b.command(40, p);
             EXPECT_EQ(r.status(), succeeded);
             EXPECT_EQ(r.le(16, 4), old);
             // Word 2 starts as 0x13130202. The mask 0xFF00FF00 keeps 0x00130002 of it, and with
             // the new bits it becomes 0xAB13CD02. The reply carries the word as it was before the
             // change.
             EXPECT_EQ(b.word(scratch_physical + 8), (old & 0x00FF00FFu) | 0xAB00CD00u);
             EXPECT_EQ(b.word(scratch_physical + 4), 0x11110000u + 0x01010101u);
             EXPECT_EQ(b.word(scratch_physical + 12), 0x11110000u + 3 * 0x01010101u);
         }});
    add({46, "write_channel", expect::effect,
         "the program gets the bytes over the Fast Debug Channel, one word from the board's "
         "channel, and sends each back plus one",
         [](ejtag_board& b) {
             b.run();
             // Read before the bytes are sent. Both bytes fit in one word of the channel, so the
             // count has to grow by exactly one, and it is compared only after the echo has come
             // back, when the program must have taken the word.
             const std::uint64_t taken = b.echo_words();
             const reply w = b.command(46, channel_request(0, {0x41, 0x50}));
             EXPECT_EQ(w.status(), succeeded);
             EXPECT_EQ(w.be(16, 4), 2u);
             EXPECT_EQ(b.receive(0, 2), (bytes{0x42, 0x51}));
             EXPECT_EQ(b.echo_words(), taken + 1);
         }});
    add({45, "read_channel", expect::effect,
         "the bytes the program sent back, in order, then nothing more", [](ejtag_board& b) {
             b.run();
             EXPECT_EQ(b.command(46, channel_request(1, {0x10, 0x20, 0x30})).status(), succeeded);
             // The program adds 1 and the channel number, here 1 + 1, so 0x10 comes back as 0x12.
             // The sum tells an echo on the right channel from one on another.
             EXPECT_EQ(b.receive(1, 3), (bytes{0x12, 0x22, 0x32}));
             EXPECT_EQ(b.command(45, be_words({1, 16})).be(16, 4), 0u);
         }});
    add({47, "channel_status", expect::effect,
         "the echo waiting shows as data available until it is read", [](ejtag_board& b) {
             b.run();
             EXPECT_EQ(b.command(46, channel_request(0, {0x01})).status(), succeeded);
             // The status is polled, because the program needs time to answer. The byte stays
             // unread during the polls, and the receive() after them is what turns the status back
             // to 0.
             ejtag_board::wait_for([&] { return b.command(47, be_words({0})).be(16, 4) == 1; },
                                   "the echo did not show as available");
             EXPECT_EQ(b.receive(0, 1), bytes{0x02});
             EXPECT_EQ(b.command(47, be_words({0})).be(16, 4), 0u);
         }});

    // Registers.
    add({41, "write_registers", expect::effect, "the core's s0 and s1 hold the values",
         [](ejtag_board& b) {
             b.halt();
             // Bit 31 of both values is clear, so on the 64-bit core the register looks the same
             // whether a 32-bit value was sign-extended or not, and one expected value serves all
             // boards.
             bytes p = register_request({first_saved, first_saved + 1}, b.register_bytes());
             append_le(p, 0x5A5A0001u, b.register_bytes());
             append_le(p, 0x5A5A0002u, b.register_bytes());
             EXPECT_EQ(b.command(41, p).status(), succeeded);
             EXPECT_EQ(b.gpr(first_saved), 0x5A5A0001u);
             EXPECT_EQ(b.gpr(first_saved + 1), 0x5A5A0002u);
         }});
    add({42, "read_registers", expect::effect, "the values are the core's",
         unchanged(
             42,
             [](ejtag_board& b) {
                 return register_request({first_saved, first_saved + 1, first_saved + 2, reg_pc},
                                         b.register_bytes());
             },
             [](ejtag_board& b, const reply& r) {
                 const unsigned n = b.register_bytes();
                 for (unsigned i = 0; i < 3; ++i) {
                     EXPECT_EQ(r.le(16 + n * i, n), b.gpr(first_saved + i)) << i;
                 }
                 // The reply gives the PC in the core's register width, but the model's DEPC is 64
                 // bits wide on both. For four-byte registers the mask takes the sign extension
                 // off before the comparison.
                 const std::uint64_t width_mask = n == 8 ? ~std::uint64_t{0} : 0xFFFFFFFFu;
                 EXPECT_EQ(r.le(16 + 3 * n, n), b.depc() & width_mask);
             })});
    add({43, "read_context", expect::effect,
         "the GPR block: each register in the core's byte order, as the core holds it",
         [](ejtag_board& b) {
             b.halt();
             const unsigned n = b.register_bytes();
             bytes p(14, 0);
             // The block's length in bytes, in a two-byte field: 18 registers from number 0 on,
             // which is 72 bytes with 4-byte registers and 144 with 8-byte ones. Register 16 then
             // starts at 16 + 16 * n of the reply.
             put_be(p, 12, 18 * n, 2);
             const reply r = b.command(43, p);
             ASSERT_EQ(r.status(), succeeded);
             for (unsigned i = 16; i < 18; ++i) {
                 const std::uint64_t value =
                     b.big_endian() ? r.be(16 + n * i, n) : r.le(16 + n * i, n);
                 EXPECT_EQ(value, b.gpr(i)) << i;
             }
         }});
    add({44, "write_context", expect::effect, "the core's s0 and s1 hold the block's values",
         [](ejtag_board& b) {
             b.halt();
             const unsigned n = b.register_bytes();
             bytes p(14, 0);
             put_be(p, 12, 18 * n, 2);
             // The block is read first and sent back with only s0 and s1 replaced, because a write
             // covers all 18 registers from 0 up and the others have to get their own values back.
             const reply old = b.command(43, p);
             ASSERT_EQ(old.status(), succeeded);
             bytes block(old.data.begin() + 16, old.data.begin() + 16 + 18 * n);
             for (unsigned i = 16; i < 18; ++i) {
                 const std::uint64_t value = 0x0C0E0000u + i;
                 // Unlike register lists, the context block is in the core's byte order, so the
                 // same value is laid out differently for the two kinds.
                 if (b.big_endian()) {
                     put_be(block, n * i, value, n);
                 } else {
                     put_le(block, n * i, value, n);
                 }
             }
             p.insert(p.end(), block.begin(), block.end());
             EXPECT_EQ(b.command(44, p).status(), succeeded);
             EXPECT_EQ(b.gpr(16), 0x0C0E0010u);
             EXPECT_EQ(b.gpr(17), 0x0C0E0011u);
         }});
    add({95, "read_mod_write_registers", expect::effect, "s2 changes under the mask",
         [](ejtag_board& b) {
             b.halt();
             bytes p(32, 0);
             put_be(p, 8, 1u << 9, 4);
             // One register; the new bits at 16 and the mask at 24, and after these 32 bytes the
             // list entry with number and size, little-endian.
             put_be(p, 12, 1, 4);
             put_be(p, 16, 0x00AB0000u, 8);
             put_be(p, 24, 0x00FF0000u, 8);
             append_le(p, first_saved + 2, 4);
             append_le(p, b.register_bytes(), 4);
             const std::uint64_t old = b.gpr(first_saved + 2);
             const reply r = b.command(95, p);
             EXPECT_EQ(r.status(), succeeded);
             // An old value of 0x12345678 would become 0x12AB5678. The inverted mask is 64 bits
             // wide, so the upper half of a MIPS64 register has to survive too.
             EXPECT_EQ(b.gpr(first_saved + 2), (old & ~std::uint64_t{0x00FF0000u}) | 0x00AB0000u);
         }});

    // Caches, TLB and thread contexts.
    add({51, "cache_operation", expect::effect,
         "Fetch and Lock puts the scratch line in the instruction cache, locked; Hit Invalidate "
         "takes it out again",
         [](ejtag_board& b) {
             b.halt();
             b.fill_scratch();
             // Both operations go to the same line and differ in the operation code at 12 alone,
             // so the second undoes the first.
             const auto operation = [&](std::uint32_t op) {
                 bytes p(24, 0);
                 put_be(p, 0, b.scratch(), 8);
                 put_be(p, 8, b.icache_line_bytes(), 4);
                 put_be(p, 12, op, 4);
                 put_be(p, 16, 1, 4);
                 return b.command(51, p);
             };
             EXPECT_EQ(operation(fetch_and_lock_i).status(), succeeded);
             // Compares the optional with the word in RAM: a line that is missing or not locked
             // has no value and fails, and so does one with other contents.
             EXPECT_EQ(b.locked_code(b.scratch()), b.word(scratch_physical));
             EXPECT_EQ(operation(hit_invalidate_i).status(), succeeded);
             EXPECT_EQ(b.locked_code(b.scratch()), std::nullopt);
         }});
    add({52, "get_tcs", expect::effect,
         "the board's cores have no MT ASE: the MIPS32 list is the one 'none' byte, the MIPS64 "
         "core refuses with 2/9 \"No MT ASE on this core\"",
         [](ejtag_board& b) {
             if (b.is64()) {
                 // refused() returns a function; calling it at once runs the full check on this
                 // board, and the row ends there for the 64-bit core.
                 refused(52, none, no_mt)(b);
                 return;
             }
             unchanged(52, none, [](ejtag_board&, const reply& r) {
                 EXPECT_EQ(r.length(), 17u);
                 EXPECT_EQ(r.be(16, 1), 0xFFu);
             })(b);
         }});
    add({53, "get_tc_status", expect::effect,
         "no MT ASE: the MIPS32 status has no thread contexts, the MIPS64 core refuses with 2/9 "
         "\"No MT ASE on this core\"",
         [](ejtag_board& b) {
             if (b.is64()) {
                 refused(53, none, no_mt)(b);
                 return;
             }
             unchanged(53, none,
                       [](ejtag_board&, const reply& r) { EXPECT_EQ(r.length(), 20u); })(b);
         }});
    add({55, "write_tlb", expect::effect,
         "the entry maps kuseg onto the scratch RAM: the core holds it, and reads through it are "
         "the board's words",
         [](ejtag_board& b) {
             b.halt();
             b.fill_scratch();
             EXPECT_EQ(b.command(55, tlb_request()).status(), succeeded);
             if (const auto hi = b.tlb_entry_hi(tlb_index)) {
                 // Takes off the ASID and the other bits below the page pair's number, bits 0 to
                 // 12, and leaves the virtual address the entry maps.
                 EXPECT_EQ(*hi & ~std::uint64_t{0x1FFF}, scratch_physical);
             }
             // The address is the bare 0x400000, which lies in kuseg and is reached through the
             // new entry, not through kseg0 as in the other rows. The entry maps it onto the same
             // physical address.
             const reply r = b.command(36, memory_request(scratch_physical, 4, 2));
             ASSERT_EQ(r.status(), succeeded);
             EXPECT_EQ(r.le(16, 4), b.word(scratch_physical));
             EXPECT_EQ(r.le(20, 4), b.word(scratch_physical + 4));
         }});
    add({54, "read_tlb", expect::effect, "the entry is the one the core holds", [](ejtag_board& b) {
             b.halt();
             // Writes the entry itself, so the row does not depend on the write_tlb row having run
             // before.
             EXPECT_EQ(b.command(55, tlb_request()).status(), succeeded);
             bytes p(12, 0);
             put_be(p, 0, tlb_index, 4);
             const reply r = b.command(54, p);
             ASSERT_EQ(r.status(), succeeded);
             EXPECT_EQ(r.be(16, 8), lo_of(scratch_physical));
             EXPECT_EQ(r.be(24, 8), lo_of(scratch_physical + 0x1000));
             // Ignores the low eight bits, the ASID, which the request's EntryHi leaves 0. Where
             // the model shows its TLB, the next check compares all bits.
             EXPECT_EQ(r.be(32, 8) & ~std::uint64_t{0xFF}, scratch_physical);
             if (const auto hi = b.tlb_entry_hi(tlb_index)) {
                 EXPECT_EQ(r.be(32, 8), *hi);
             }
         }});
    add({56, "bind_tc", expect::error, "2/9 \"No MT ASE on this core\": there is no TC to bind",
         refused(56, zeros(12), no_mt)});
    add({93, "read_cache_unknown_type", expect::error,
         "2/1 \"Unknown cache type 7\": the cores have instruction and data caches only",
         refused(
             93,
             [](ejtag_board&) {
                 bytes p(17, 0);
                 put_be(p, 0, 7, 4);
                 put_be(p, 8, 1, 4);
                 return p;
             },
             status{2, 1, "Unknown cache type 7"})});
    add({94, "write_cache_unknown_type", expect::error,
         "2/1 \"Only ICache/DCache is supported for WriteCache.\"",
         refused(
             94,
             [](ejtag_board&) {
                 bytes p(32, 0);
                 put_be(p, 0, 7, 4);
                 return p;
             },
             status{2, 1, "Only ICache/DCache is supported for WriteCache."})});

    // Flash.
    add({57, "flash_start", expect::effect,
         "an empty firmware image file is made in a working folder of its own", [](ejtag_board& b) {
             // Taken before the request, as the folder to look for is known only by not having
             // been there.
             const std::set<std::string> before = firmware_folders();
             EXPECT_EQ(b.command(57, be_words({8})).status(), succeeded);
             const std::vector<std::string> made = new_firmware_folders(before);
             ASSERT_EQ(made.size(), 1u);
             EXPECT_EQ(file_text(made[0] + "/image.fsh"), "");
         }});
    add({58, "flash_data", expect::effect, "the image file holds the bytes sent",
         [](ejtag_board& b) {
             const std::set<std::string> before = firmware_folders();
             // The data goes into the file this request makes, so it has to come first.
             EXPECT_EQ(b.command(57, be_words({8})).status(), succeeded);
             bytes p = be_words({8});
             const std::string data = "IMAGE-01";
             p.insert(p.end(), data.begin(), data.end());
             EXPECT_EQ(b.command(58, p).status(), succeeded);
             const std::vector<std::string> made = new_firmware_folders(before);
             ASSERT_EQ(made.size(), 1u);
             EXPECT_EQ(file_text(made[0] + "/image.fsh"), data);
         }});
    add({59, "flash_end_not_an_image", expect::error,
         "2/1 \"Failed to read the header from image.fsh\": the bytes sent are no firmware image",
         [](ejtag_board& b) {
             EXPECT_EQ(b.command(57, be_words({8})).status(), succeeded);
             bytes p = be_words({8});
             p.insert(p.end(), 8, 0x55);
             EXPECT_EQ(b.command(58, p).status(), succeeded);
             // Start and data have to succeed first, or another error would come. The refused
             // request is also checked to leave the core alone.
             refused(59, none, status{2, 1, "Failed to read the header from image.fsh"})(b);
         }});
    add({60, "reserved_60", expect::no_op, "a reserved request, answered with the bare header",
         unchanged(60, zeros(16))});
    add({61, "reserved_61", expect::no_op, "a reserved request, answered with the bare header",
         unchanged(61, zeros(4))});
    add({96, "flash_device_configure_empty", expect::error,
         "2/3 \"Size Parameter to big\" on the MIPS32 core; 2/9 \"command not supported\" on "
         "the MIPS64 core, which has no flash",
         [](ejtag_board& b) {
             // The kind decides the expected error when the row runs, as one table serves all
             // three boards.
             refused(96, zeros(80),
                     b.is64() ? status{2, 9, "command not supported"}
                              : status{2, 3, "Size Parameter to big\n"})(b);
         }});
    add({96, "flash_device_configure", expect::effect,
         "the MIPS32 core lists the device it was given; the MIPS64 core has no flash and refuses "
         "with 2/9 \"command not supported\"",
         [](ejtag_board& b) {
             const bytes request = flash_device_request("effect", 0x1FC00000u, 0x1000);
             if (b.is64()) {
                 refused(
                     96, [=](ejtag_board&) { return request; },
                     status{2, 9, "command not supported"})(b);
                 return;
             }
             EXPECT_EQ(b.command(96, request).status(), succeeded);
             const reply listed = b.command(97);
             EXPECT_EQ(listed.status(), succeeded);
             EXPECT_EQ(listed.text(16, 32), "effect");
             // Removes the device again, and the list after it must be a bare header. The
             // flash_device_list row expects an empty list on the same board.
             EXPECT_EQ(b.command(99, name_field("effect")).status(), succeeded);
             EXPECT_EQ(b.command(97).length(), 16u);
         }});
    add({97, "flash_device_list", expect::effect, "no flash device was configured: an empty list",
         unchanged(97, none, [](ejtag_board&, const reply& r) { EXPECT_EQ(r.length(), 16u); })});
    add({98, "flash_device_settings_unknown", expect::error, "2/3 \"Flash device not found\"",
         refused(98, zeros(64), status{2, 3, "Flash device not found\n"})});
    add({99, "flash_device_remove_unknown", expect::error, "2/3 \"Flash device not found\"",
         refused(99, zeros(64), status{2, 3, "Flash device not found\n"})});
    add({100, "flash_device_command_unmapped", expect::error,
         "no flash device covers the address: 2/3 \"Specified memory is not mapped\" on the "
         "MIPS32 core, 2/9 \"command not supported\" on the MIPS64 core that has no flash",
         [](ejtag_board& b) {
             refused(
                 100,
                 [](ejtag_board& b) {
                     bytes p = be_words({1});
                     // Makes room for two 8-byte fields after the command word: the address at 4
                     // and the length at 12, 20 bytes in all.
                     p.resize(20);
                     put_be(p, 4, b.scratch(), 8);
                     put_be(p, 12, 0x1000, 8);
                     return p;
                 },
                 b.is64() ? status{2, 9, "command not supported"}
                          : status{2, 3, "Specified memory is not mapped"})(b);
         }});

    // Command lists and trace.
    add({63, "dcl_setup_command_list_version_0", expect::error, dcl_version_text,
         refused(63, zeros(8), dcl_version_refused)});
    add({64, "dcl_run_now", expect::error, "2/9 \"command not supported\"",
         refused(64, zeros(12), status{2, 9, "command not supported"})});
    add({65, "dcl_remove_command_list_version_0", expect::error, dcl_version_text,
         refused(65, zeros(8), dcl_version_refused)});
    add({66, "dcl_attach_command_list_version_0", expect::error, dcl_version_text,
         refused(66, zeros(12), dcl_version_refused)});
    add({67, "dcl_detach_command_list_version_0", expect::error, dcl_version_text,
         refused(67, zeros(12), dcl_version_refused)});
    add({68, "dcl_setup_timed_event_version_0", expect::error, dcl_version_text,
         refused(68, zeros(12), dcl_version_refused)});
    add({69, "dcl_remove_event_version_0", expect::error, dcl_version_text,
         refused(69, zeros(8), dcl_version_refused)});
    add({70, "dcl_flush_all_version_0", expect::error, dcl_version_text,
         refused(70, zeros(4), dcl_version_refused)});
    add({80, "configure_trace_start", expect::error,
         "2/9 \"Unknown trace command\": a virtual probe has no trace capture to start",
         refused(
             80,
             [](ejtag_board&) {
                 bytes p(24, 0);
                 put_be(p, 0, 1, 4);
                 return p;
             },
             status{2, 9, "Unknown trace command"})});
    add({81, "poll_trace", expect::effect, "no capture was started: idle, no data",
         unchanged(81, none, [](ejtag_board&, const reply& r) {
             EXPECT_EQ(r.be(16, 4), 0u);
             EXPECT_EQ(r.be(20, 8), 0u);
         })});
    add({82, "trace_count", expect::error,
         "2/9 \"Command available only on Quillbox34XXX\": a virtual probe has no trace memory",
         refused(82, zeros(8), status{2, 9, "Command available only on Quillbox34XXX"})});

    // Teams.
    add({90, "create_team", expect::effect, "the team is listed with the core as its member",
         [](ejtag_board& b) {
             const reply made = b.command(90);
             ASSERT_EQ(made.status(), succeeded);
             const std::uint64_t team = made.be(16, 4);
             const reply listed = b.command(92);
             ASSERT_EQ(listed.status(), succeeded);
             ASSERT_EQ(listed.length(), 32u);
             // The list gives the team's number little-endian, while the reply to create_team
             // above has it big-endian.
             EXPECT_EQ(listed.le(16, 4), team);
             // The team must not outlive the row, since list_teams_none and delete_team expect a
             // list without other teams.
             EXPECT_EQ(b.command(91, be_words({team})).status(), succeeded);
         }});
    add({91, "delete_team", expect::effect, "the team is no longer listed", [](ejtag_board& b) {
             const reply made = b.command(90);
             ASSERT_EQ(made.status(), succeeded);
             EXPECT_EQ(b.command(91, be_words({made.be(16, 4)})).status(), succeeded);
             EXPECT_EQ(b.command(92).length(), 16u);
         }});
    add({92, "list_teams_none", expect::effect, "no team: the bare header",
         unchanged(92, none, [](ejtag_board&, const reply& r) { EXPECT_EQ(r.length(), 16u); })});

    return rows;
}

} // namespace

namespace {

// The command ids the probe command handler serves, from the server's own table.
std::vector<std::uint16_t> served_commands() {
    // Tries each id up to and including the largest one and keeps those with a handler. The
    // counter has 16 bits, so largest_id has to stay below 0xFFFF for the loop to end.
    std::vector<std::uint16_t> served;
    for (std::uint16_t id = 0; id <= probe_command::largest_id; ++id) {
        if (probe_command_table().find(id) != nullptr) {
            served.push_back(id);
        }
    }
    return served;
}

// One suite per kind: its board and XQ-sim start once, for all the rows.
template <class Board>
class kind_suite : public effect_table::table_suite<Board, ejtag_board> {
public:
    // GoogleTest calls this once before the suite's first test. The members come from a base that
    // depends on Board, so they need the kind_suite:: in front to be found.
    static void SetUpTestSuite() {
        if (xq_sim_board::available() && xq_sim_board::available64()) {
            kind_suite::start();
        } else {
            kind_suite::unavailable("XQ-sim, the board or its programs are not built here");
        }
    }
};

// Fixes the byte order in the type: a suite is given a Board type and no constructor arguments, so
// the two MIPS32 boards need a default-constructible type each.
struct mips32_big : mips32_board {
    mips32_big() : mips32_board(true) {}
};
struct mips32_little : mips32_board {
    mips32_little() : mips32_board(false) {}
};

using EjtagMips32BigEndian = kind_suite<mips32_big>;
using EjtagMips32LittleEndian = kind_suite<mips32_little>;
using EjtagMips64 = kind_suite<mips64_board>;

// Each suite gets the same rows and its own board, so a command that behaves differently on one
// kind fails under that kind's name.
XQ_EFFECT_TABLE_CASES(Effects, EjtagMips32BigEndian, ejtag_rows());
XQ_EFFECT_TABLE_CASES(Effects, EjtagMips32LittleEndian, ejtag_rows());
XQ_EFFECT_TABLE_CASES(Effects, EjtagMips64, ejtag_rows());

// Compares the server's own command table with the rows' ids, without a board. A command added to
// the server makes this fail until ejtag_rows() has a row for it.
TEST(EjtagEffectTable, EveryCommandHasARow) {
    effect_table::expect_every_command_has_a_row(served_commands(), ejtag_rows(), "EJTAG");
}

} // namespace
