/*
 * Checks the translation layer between generic target requests and an EJTAG engine by replacing
 * the engine with a fake that logs its calls as text. Each fixture test builds a new fake and
 * hands it to a comms object. A test sends an action, memory request or register list through that
 * object, then compares the log, the returned values and sometimes the words around a buffer.
 * Taking the log also empties it, so the order of requests and checks within a test matters. Tests
 * that need a 64-bit setting build a second comms object on the same fake, so both write to one
 * log.
 */
#include "cores/access/ejtag/target_comms_ejtag.h"

#include "foundation/base/exceptions.h"
#include "probe_server/probe/tests/support/failure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using session_test::failure;
using session_test::failure_of;

// Prints lowercase digits without a prefix or leading zeros, and the expected call strings rely on
// that form: 0x80001000 becomes "80001000" and 0 becomes "0". A 64-bit value needs at most 16
// digits and a terminator, which the 24 characters hold.
std::string hex(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(v));
    return text;
}

// An engine that records every call as "name(args)" and answers from its fields.
class recording_engine : public ejtag {
public:
    // Calls in the order they arrived. Overrides that want to add detail append to the last
    // element, so their helper must have logged the call first.
    std::vector<std::string> calls;
    // Entering and leaving debug mode have their own results, apart from answer, so a test can
    // make a halt or resume fail while other operations still succeed.
    bool enter_result = true;
    bool exit_result = true;
    bool answer = true;
    bool big_endian = true;
    bool apb = false;
    std::uint32_t prid_value = 0x00019300;
    bool fast_result = true;
    // Values that reads answer, by register index (read_regs, trace and TCB registers).
    std::map<std::uint32_t, std::uint64_t> registers;
    // Written register values, by index.
    std::map<std::uint32_t, std::uint64_t> written;
    // Served from the front, one element per read_trace_word call. Once it is empty, further reads
    // answer 0 instead of failing, so a surplus read shows up in the call log and not as an error.
    std::deque<std::uint64_t> trace_words;
    std::uint32_t fill = 0x11110000; // block reads answer fill + word index
    // Copy of the words handed over by the latest write that went through take_words. It is
    // replaced on each such write, so a test has to look at it before sending the next one.
    std::vector<std::uint32_t> last_words;
    // In the order lo0, lo1, hi, mask, gc1, mmid. The values all differ, so a layer that mixes up
    // two of the out-parameters returns a visibly wrong number.
    std::uint64_t tlb_values[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    // Indexed directly by the callback type with no range check, so only types 0 and 1 may be
    // registered here. The callback test expects type 2 to be stopped before it reaches the
    // engine.
    basic_callback basic[2];
    thread_value_callback thread_value;
    integer_variant info;

    void note(const std::string& s) { calls.push_back(s); }

    // std::to_string promotes a bool to int, so flags appear as 0 or 1 in the log: assert_reset(4,
    // true) is recorded as "assert_reset(4,1)".
    void assert_reset(std::uint32_t kind, bool assert) override {
        note("assert_reset(" + std::to_string(kind) + "," + std::to_string(assert) + ")");
    }
    bool is_powered(std::uint32_t t) override { return note_r("is_powered", t); }
    bool ack_reset(std::uint32_t t, bool flag) override {
        note("ack_reset(" + std::to_string(t) + "," + std::to_string(flag) + ")");
        return answer;
    }
    bool ack_reset_no_timeout(std::uint32_t t) override {
        return note_r("ack_reset_no_timeout", t);
    }
    bool enter_debug(std::uint32_t t) override {
        note("enter_debug(" + std::to_string(t) + ")");
        return enter_result;
    }
    bool exit_debug(std::uint32_t t, bool wait) override {
        note("exit_debug(" + std::to_string(t) + "," + std::to_string(wait) + ")");
        return exit_result;
    }
    // Has no result to give, so the value note_r returns is dropped. The comms object must
    // therefore choose the answer for this action itself.
    void do_on_halt(std::uint32_t t) override { note_r("do_on_halt", t); }
    void do_on_resume(std::uint32_t t) override { note_r("do_on_resume", t); }
    void reset_state() override { note("reset_state"); }
    void pop_default_regs(std::uint32_t t) override { note_r("pop_default_regs", t); }
    bool setup_debug_start(std::uint32_t t) override { return note_r("setup_debug_start", t); }
    bool fast_monitor_loaded() override {
        note("fast_monitor_loaded");
        return answer;
    }
    void cache_target_info() override { note("cache_target_info"); }
    bool probe_micromips_halfword_order(std::uint32_t t) override {
        return note_r("probe_micromips_halfword_order", t);
    }
    bool is_big_endian() override {
        note("is_big_endian");
        return big_endian;
    }
    bool is_running(std::uint32_t t) override { return note_r("is_running", t); }
    bool did_reset_occur(std::uint32_t t) override { return note_r("did_reset_occur", t); }
    void restore_fast_stub_ram(std::uint32_t t) override { note_r("restore_fast_stub_ram", t); }
    void assert_dint(std::uint32_t t, bool on) override {
        note("assert_dint(" + std::to_string(t) + "," + std::to_string(on) + ")");
    }
    bool set_halt_after_reset(std::uint32_t t, bool on) override {
        note("set_halt_after_reset(" + std::to_string(t) + "," + std::to_string(on) + ")");
        return answer;
    }
    bool set_halt_after_reset_all(std::uint32_t t, bool on) override {
        note("set_halt_after_reset_all(" + std::to_string(t) + "," + std::to_string(on) + ")");
        return answer;
    }

    // operator[] inserts a zero for an index that was never set, so an unprepared register reads
    // as 0. The value is cut to 32 bits here, while read_trace_reg passes on all 64.
    integer_variant read_register(std::uint32_t, std::uint32_t index) override {
        note("read_register(" + std::to_string(index) + ")");
        return integer_variant(static_cast<std::uint32_t>(registers[index]));
    }
    std::uint64_t read_trace_reg(std::uint32_t, std::uint32_t index) override {
        note("read_trace_reg(" + std::to_string(index) + ")");
        return registers[index];
    }
    // The dedicated TAP reads take their answer from the same registers map, under the index by
    // which register lists name them. Setting registers[697] thus prepares the value whichever way
    // the comms object asks for it.
    std::uint32_t read_ecr(std::uint32_t) override { return read_tap("read_ecr", 697); }
    std::uint32_t read_address(std::uint32_t) override { return read_tap("read_address", 695); }
    // Fills four words whatever bits and count say, so a caller's buffer must hold at least four.
    // That matches the 16-byte register 707, whose value takes four words in a register list.
    void read_pc_sample(std::uint32_t, std::uint32_t* buffer, unsigned bits,
                        unsigned count) override {
        note("read_pc_sample(" + std::to_string(bits) + "," + std::to_string(count) + ")");
        for (unsigned i = 0; i < 4; ++i) {
            buffer[i] = 0x50000000u + i;
        }
    }
    std::uint32_t read_impcode(std::uint32_t) override { return read_tap("read_impcode", 690); }
    std::uint32_t read_idcode(std::uint32_t) override { return read_tap("read_idcode", 688); }
    std::uint32_t read_data(std::uint32_t) override { return read_tap("read_data", 696); }
    void write_register(std::uint32_t, std::uint32_t index, const integer_variant& v) override {
        note("write_register(" + std::to_string(index) + ")");
        written[index] = v.to_uint64();
    }
    void write_trace_reg(std::uint32_t, std::uint32_t index, std::uint64_t value) override {
        note("write_trace_reg(" + std::to_string(index) + "," + hex(value) + ")");
    }
    void write_ecr(std::uint32_t, std::uint32_t value, bool allow) override {
        note("write_ecr(" + hex(value) + "," + std::to_string(allow) + ")");
    }
    void write_data(std::uint32_t, std::uint32_t value) override {
        note("write_data(" + hex(value) + ")");
    }
    // Logs the name without its two data halves, so a test could tell that the call was made but
    // not what it carried.
    void write_data_64(std::uint32_t, std::uint32_t, std::uint32_t) override {
        note("write_data_64");
    }
    void write_address(std::uint32_t, std::uint32_t value) override {
        note("write_address(" + hex(value) + ")");
    }
    void write_address_64(std::uint32_t, std::uint32_t, std::uint32_t) override {
        note("write_address_64");
    }

    void read_regs(std::uint32_t, const register_run& run) override {
        run_call("read_regs", run, true);
    }
    void write_regs(std::uint32_t, const register_run& run) override {
        run_call("write_regs", run, false);
    }
    void read_drseg_regs(std::uint32_t, const register_run& run) override {
        run_call("read_drseg_regs", run, true);
    }
    void write_drseg_regs(std::uint32_t, const register_run& run) override {
        run_call("write_drseg_regs", run, false);
    }
    // Records the context, the number of registers in the run and the number of contexts, but
    // leaves the value buffer untouched. Tests on this path can check forwarding only, not
    // returned values.
    void read_tc_regs(std::uint32_t, std::uint32_t tc, const register_run& run,
                      std::uint32_t count) override {
        note("read_tc_regs(" + std::to_string(tc) + "," + std::to_string(run.count) + "," +
             std::to_string(count) + ")");
    }
    void write_tc_regs(std::uint32_t, std::uint32_t tc, const register_run& run) override {
        note("write_tc_regs(" + std::to_string(tc) + "," + std::to_string(run.count) + ")");
    }
    void read_mod_wr_tc_reg(std::uint32_t, std::uint32_t tc, std::uint32_t index,
                            std::uint64_t value, std::uint64_t mask) override {
        note("read_mod_wr_tc_reg(" + std::to_string(tc) + "," + std::to_string(index) + "," +
             hex(value) + "," + hex(mask) + ")");
    }

    std::uint32_t read32(std::uint32_t, std::uint32_t a) override {
        note("read32(" + hex(a) + ")");
        return 0;
    }
    // The flag names the trace source: the tests see 0 for memory type 32, and 1 for type 33 and
    // for register 920. Both sources draw from the same queue, so the log is what tells them
    // apart.
    std::uint64_t read_trace_word(std::uint32_t, bool flag) override {
        note("read_trace_word(" + std::to_string(flag) + ")");
        const std::uint64_t v = trace_words.empty() ? 0 : trace_words.front();
        if (!trace_words.empty()) {
            trace_words.pop_front();
        }
        return v;
    }
    void write32(std::uint32_t, std::uint32_t a, std::uint32_t, bool) override {
        note("write32(" + hex(a) + ")");
    }
    std::uint64_t read_tcbdata_register(std::uint32_t, std::uint32_t index) override {
        note("read_tcbdata_register(" + std::to_string(index) + ")");
        return registers[index];
    }
    void write_tcbdata_register(std::uint32_t, std::uint32_t index, std::uint64_t v) override {
        note("write_tcbdata_register(" + std::to_string(index) + "," + hex(v) + ")");
    }
    // Does not log, like write64 and the sized data accessors below. A call to one of these would
    // go unnoticed by a test that compares the call list.
    std::uint64_t read64(std::uint32_t, std::uint64_t) override { return 0; }
    void write64(std::uint32_t, std::uint64_t, std::uint64_t) override {}
    void block_read32(std::uint32_t, const address_record& a, std::uint32_t* d,
                      std::uint32_t count) override {
        fill_words("block_read32", a, d, count);
    }
    void block_read32_eva_user(std::uint32_t, const address_record& a, std::uint32_t* d,
                               std::uint32_t count) override {
        fill_words("block_read32_eva_user", a, d, count);
    }
    void read_drseg(std::uint32_t, const address_record& a, std::uint32_t* d,
                    std::uint32_t count) override {
        fill_words("read_drseg", a, d, count);
    }
    // Derives the word count from the two addresses: 0x8000100c - 0x80001000 is 12 bytes, so 3
    // words. The end address is then appended to the entry fill_words has just logged, giving
    // "fast_mode_read(80001000,3)-8000100c", which lets tests check both ends of the range.
    bool fast_mode_read(std::uint32_t, const address_record& s, const address_record& e,
                        std::uint32_t* d) override {
        const std::uint32_t count = static_cast<std::uint32_t>(e.address - s.address) / 4;
        fill_words("fast_mode_read", s, d, count);
        calls.back() += "-" + hex(e.address);
        return fast_result;
    }
    // count is in 64-bit trace words, so twice as many 32-bit words are written. Count 2 gives
    // 0x70000000 to 0x70000003, and the running numbers let a test see how the caller reorders the
    // halves.
    void read_trace_block(std::uint32_t, std::uint32_t count, std::uint32_t* buffer) override {
        note("read_trace_block(" + std::to_string(count) + ")");
        for (std::uint32_t i = 0; i < 2 * count; ++i) {
            buffer[i] = 0x70000000u + i;
        }
    }
    // The sync flag is added after the closing parenthesis because take_words has already finished
    // the entry, hence expected strings such as "block_write32(80001000,2),1".
    void block_write32(std::uint32_t, const address_record& a, const std::uint32_t* s,
                       std::uint32_t count, bool sync) override {
        take_words("block_write32", a, s, count);
        calls.back() += "," + std::to_string(sync);
    }
    void block_write32_eva_user(std::uint32_t, const address_record& a, const std::uint32_t* s,
                                std::uint32_t count) override {
        take_words("block_write32_eva_user", a, s, count);
    }
    void write_drseg(std::uint32_t, const address_record& a, const std::uint32_t* s,
                     std::uint32_t count) override {
        take_words("write_drseg", a, s, count);
    }
    // Unlike the fast read, this logs only the start and the word count. The end address enters
    // the log only through the count computed from it.
    bool fast_mode_write(std::uint32_t, const address_record& s, const address_record& e,
                         const std::uint32_t* source) override {
        take_words("fast_mode_write", s, source,
                   static_cast<std::uint32_t>(e.address - s.address) / 4);
        return fast_result;
    }

    // Logs how many tag and data registers were passed, not which ones, and appends a single value
    // to results. Seeing that value in the caller's vector shows that the vector itself was handed
    // through.
    bool read_cache_line(std::uint32_t, std::uint64_t address, std::uint32_t line_size,
                         std::uint32_t cache, std::vector<std::uint64_t>& results,
                         std::uint32_t flags, const std::vector<std::uint32_t>& tags,
                         const std::vector<std::uint32_t>& data, std::uint32_t kind) override {
        note("read_cache_line(" + hex(address) + "," + std::to_string(line_size) + "," +
             std::to_string(cache) + "," + hex(flags) + "," + std::to_string(tags.size()) + "," +
             std::to_string(data.size()) + "," + std::to_string(kind) + ")");
        results.push_back(1);
        return answer;
    }
    // Logs the tag and data values in full, since how the caller splits one list of words between
    // them is what the test is about. The two register index lists are not logged.
    bool write_cache_line(std::uint32_t, std::uint64_t address, std::uint32_t, std::uint32_t,
                          const std::vector<std::uint32_t>&,
                          const std::vector<std::uint64_t>& tag_values, std::uint32_t,
                          const std::vector<std::uint32_t>&,
                          const std::vector<std::uint64_t>& data_values, std::uint32_t kind,
                          std::uint32_t) override {
        std::string s = "write_cache_line(" + hex(address) + ",tags";
        for (std::uint64_t v : tag_values) {
            s += " " + hex(v);
        }
        s += ",data";
        for (std::uint64_t v : data_values) {
            s += " " + hex(v);
        }
        note(s + "," + std::to_string(kind) + ")");
        return answer;
    }
    void cache_op(std::uint32_t, const address_record& a, std::uint32_t line, std::uint32_t op,
                  std::uint32_t count, std::uint32_t flags) override {
        note("cache_op(" + hex(a.address) + "," + std::to_string(line) + "," + std::to_string(op) +
             "," + std::to_string(count) + "," + std::to_string(flags) + ")");
    }
    // Here the order is lo0, lo1, hi, while the comms method takes hi, lo0, lo1. The parameters
    // share one type, so the compiler cannot catch a mix-up; the distinct values in tlb_values do.
    bool tlb_read(std::uint32_t, std::uint32_t index, std::uint64_t& lo0, std::uint64_t& lo1,
                  std::uint64_t& hi, std::uint64_t& mask, std::uint64_t& gc1, std::uint64_t& mmid,
                  bool, bool, bool) override {
        note("tlb_read(" + std::to_string(index) + ")");
        lo0 = tlb_values[0];
        lo1 = tlb_values[1];
        hi = tlb_values[2];
        mask = tlb_values[3];
        gc1 = tlb_values[4];
        mmid = tlb_values[5];
        return answer;
    }
    bool tlb_write(std::uint32_t, std::uint32_t index, std::uint64_t lo0, std::uint64_t lo1,
                   std::uint64_t hi, std::uint64_t mask, std::uint64_t gc1, std::uint64_t mmid,
                   bool a, bool b, bool c) override {
        note("tlb_write(" + std::to_string(index) + "," + hex(lo0) + "," + hex(lo1) + "," +
             hex(hi) + "," + hex(mask) + "," + hex(gc1) + "," + hex(mmid) + "," +
             std::to_string(a) + std::to_string(b) + std::to_string(c) + ")");
        return answer;
    }
    // gc1 and mmid are read as well as written, so they must be logged before the assignments
    // below replace them. The returned 7 and the outputs 1 to 5 differ from each other, to reveal
    // swapped results.
    std::uint32_t tlb_probe(std::uint32_t, std::uint64_t hi, std::uint64_t& lo0, std::uint64_t& lo1,
                            std::uint64_t& mask, std::uint64_t& gc1, std::uint64_t& mmid, bool,
                            bool, bool) override {
        note("tlb_probe(" + hex(hi) + "," + hex(gc1) + "," + hex(mmid) + ")");
        lo0 = 1;
        lo1 = 2;
        mask = 3;
        gc1 = 4;
        mmid = 5;
        return 7;
    }
    // Sets only rx and valid. The remaining reference arguments keep what the caller put there, so
    // a test can expect nothing new from them.
    void scan_fdc(std::uint32_t, std::uint32_t channel, std::uint32_t&, std::uint32_t& rx, bool,
                  bool& valid, bool, bool&, std::uint32_t&) override {
        note("scan_fdc(" + std::to_string(channel) + ")");
        rx = 0x1234;
        valid = true;
    }
    void sync_code_writes(std::uint32_t, std::uint64_t s, std::uint64_t e, bool eva) override {
        note("sync_code_writes(" + hex(s) + "," + hex(e) + "," + std::to_string(eva) + ")");
    }
    std::uint32_t* get_fast_monitor_buff() override {
        note("get_fast_monitor_buff");
        return monitor_buffer;
    }
    int trace_action(int action, int value) override {
        note("trace_action(" + std::to_string(action) + "," + std::to_string(value) + ")");
        return 3;
    }
    int trace_command(int command, std::uint32_t*) override {
        note("trace_command(" + std::to_string(command) + ")");
        return 4;
    }
    integer_variant trace_info(unsigned item) override {
        note("trace_info(" + std::to_string(item) + ")");
        return info;
    }
    void register_basic_callback(std::uint32_t type, const basic_callback& cb) override {
        note("register_basic_callback(" + std::to_string(type) + ")");
        basic[type] = cb;
    }
    void register_thread_val_callback(std::uint32_t type,
                                      const thread_value_callback& cb) override {
        note("register_thread_val_callback(" + std::to_string(type) + ")");
        thread_value = cb;
    }
    std::uint64_t read_data_sized(std::uint32_t, bool) override { return 0; }
    void write_data_sized(std::uint32_t, std::uint64_t, bool) override {}
    // Left out of the log on purpose of the expected lists, as is prid below: the comms object may
    // ask for either while choosing a register path, and those questions would otherwise appear
    // between the accesses under test.
    bool is_apb_attached() override { return apb; }
    std::uint32_t prid() override { return prid_value; }

    // Only its address matters: the test compares the pointer returned by the comms object with
    // this array and does not look at the contents.
    std::uint32_t monitor_buffer[4] = {};

private:
    // Serves the operations that take just a thread number. All of them share the one answer
    // field, so setting it to false makes each of them report failure at once.
    bool note_r(const char* name, std::uint32_t t) {
        note(std::string(name) + "(" + std::to_string(t) + ")");
        return answer;
    }
    std::uint32_t read_tap(const char* name, std::uint32_t index) {
        note(name);
        return static_cast<std::uint32_t>(registers[index]);
    }
    // Walks the run with two cursors: i steps through the entries while words steps through the
    // packed values by each entry's size. For sizes 4 and 8 the second entry's value therefore
    // starts at word 1 and word 0's register is 32 bits wide. Reads fill the buffer from
    // registers, and writes store into written, so the two maps never feed each other.
    void run_call(const char* name, const register_run& run, bool read) {
        std::string s = std::string(name) + "(";
        std::uint32_t* words = run.values;
        for (std::size_t i = 0; i < run.count; ++i) {
            const comms::register_entry& e = run.entries[i];
            s += (i ? " " : "") + std::to_string(e.index);
            if (read) {
                const std::uint64_t v = registers[e.index];
                // The low half comes first. For any size other than 8 only this one word is
                // filled, so the further words of a 16-byte register would keep their old content.
                words[0] = static_cast<std::uint32_t>(v);
                if (e.size == 8) {
                    words[1] = static_cast<std::uint32_t>(v >> 32);
                }
            } else {
                written[e.index] =
                    e.size == 8 ? (std::uint64_t{words[1]} << 32) | words[0] : words[0];
            }
            // Has to advance for reads and writes alike, by the register's full size. Without it
            // every later entry would use the first entry's words.
            words += comms::value_words(e.size);
        }
        note(s + ")");
    }
    // Writes exactly count words, numbered from fill, so the third word of a read is 0x11110002. A
    // guard word behind the buffer then shows whether the caller asked for too many.
    void fill_words(const char* name, const address_record& a, std::uint32_t* d,
                    std::uint32_t count) {
        note(std::string(name) + "(" + hex(a.address) + "," + std::to_string(count) + ")");
        for (std::uint32_t i = 0; i < count; ++i) {
            d[i] = fill + i;
        }
    }
    // Copies the words instead of keeping the pointer, because the source belongs to the caller
    // and may be gone when the test looks at last_words.
    void take_words(const char* name, const address_record& a, const std::uint32_t* s,
                    std::uint32_t count) {
        note(std::string(name) + "(" + hex(a.address) + "," + std::to_string(count) + ")");
        last_words.assign(s, s + count);
    }
};

// GoogleTest builds a new fixture object for each test, so settings and cached state do not leak
// between tests. The engine must be declared before comms, since members are initialised in
// declaration order and comms is constructed from it. The final false selects the narrow setting;
// tests that need the wide one pass true to an object of their own.
class comms_test : public ::testing::Test {
protected:
    std::shared_ptr<recording_engine> engine = std::make_shared<recording_engine>();
    target_comms_ejtag comms{1, 2, nullptr, engine, false};

    // Swaps the log with an empty vector, so each check covers just the calls made since the
    // previous one. A test that skips it after a step finds that step's calls in its next
    // comparison.
    std::vector<std::string> take() {
        std::vector<std::string> c;
        c.swap(engine->calls);
        return c;
    }
};

using calls = std::vector<std::string>;

// ---- actions ----

struct action_case {
    // Held as a plain number so that a table can also contain a value that is no known action,
    // such as 40. An empty expected list means that the engine must not be called at all.
    std::uint32_t action;
    calls expected;
    bool result;
};

// Thread 3 is used so that the number is recognisable in the log. An empty list with true is an
// action answered without asking the engine, such as core_is_powered; an empty list with false is
// one this entry point does not serve. assert_dint and the halt-after-reset actions fall in the
// second group because they need the flag that simple_action_enable takes.
TEST_F(comms_test, simple_actions_map_to_engine_operations) {
    const action_case cases[] = {
        {comms_action::is_powered, {"is_powered(3)"}, true},
        {comms_action::resume, {"do_on_resume(3)", "exit_debug(3,1)"}, true},
        {comms_action::resume_no_run_check, {"do_on_resume(3)", "exit_debug(3,1)"}, true},
        {comms_action::resume_delayed, {"do_on_resume(3)", "exit_debug(3,0)"}, true},
        {comms_action::do_on_halt, {"do_on_halt(3)"}, true},
        {comms_action::do_on_resume, {"do_on_resume(3)"}, true},
        {comms_action::ack_reset, {"ack_reset(3,0)"}, true},
        {comms_action::ack_reset_no_timeout, {"ack_reset_no_timeout(3)"}, true},
        {comms_action::setup_debug_start, {"setup_debug_start(3)"}, true},
        {comms_action::fast_monitor_loaded, {"fast_monitor_loaded"}, true},
        {comms_action::remove_fast_monitor, {"restore_fast_stub_ram(3)"}, true},
        {comms_action::is_running, {"is_running(3)"}, true},
        {comms_action::did_reset_occur, {"did_reset_occur(3)"}, true},
        {comms_action::core_is_powered, {}, true},
        {comms_action::thread_is_online, {}, true},
        {comms_action::set_halt_after_reset, {}, false},
        {comms_action::set_halt_after_reset_all, {}, false},
        {comms_action::assert_dint, {}, false},
        {comms_action::load_monitor, {}, false},
        {comms_action::reset_entry_level, {}, false},
        {comms_action::has_zeljtag_v12_min, {}, false},
        {comms_action::zelslow_poll_bits, {}, false},
        {40, {}, false},
    };
    // Draining the log in each round keeps one action's calls out of the next comparison.
    for (const action_case& c : cases) {
        SCOPED_TRACE(comms_action::name(c.action));
        EXPECT_EQ(comms.simple_action(3, c.action), c.result);
        EXPECT_EQ(take(), c.expected);
    }
    // Engine answers pass through.
    engine->answer = false;
    // Resume reports what exit_debug returned and is_running reports the general answer, so both
    // fields must be false for the two checks below.
    engine->exit_result = false;
    EXPECT_FALSE(comms.simple_action(0, comms_action::is_running));
    EXPECT_FALSE(comms.simple_action(0, comms_action::resume));
    // Actions answered true whatever the engine says.
    EXPECT_TRUE(comms.simple_action(0, comms_action::do_on_halt));
    EXPECT_TRUE(comms.simple_action(0, comms_action::remove_fast_monitor));
}

// The comms object remembers whether it has read the target information. A failed halt must not
// set that state, as the next successful halt would then skip the read. The steps depend on each
// other: fail, succeed and cache, fail again without a new read, then reset and cache once more.
TEST_F(comms_test, halt_reads_target_info_after_the_first_successful_halt_only) {
    engine->enter_result = false;
    EXPECT_FALSE(comms.simple_action(0, comms_action::halt));
    EXPECT_EQ(take(), (calls{"enter_debug(0)"}));
    EXPECT_FALSE(comms.target_info_cached());

    engine->enter_result = true;
    EXPECT_TRUE(comms.simple_action(0, comms_action::halt));
    EXPECT_EQ(take(), (calls{"enter_debug(0)", "cache_target_info"}));
    EXPECT_TRUE(comms.target_info_cached());

    // Once cached, the halt's own result is the answer.
    engine->enter_result = false;
    EXPECT_FALSE(comms.simple_action(0, comms_action::halt));
    EXPECT_EQ(take(), (calls{"enter_debug(0)"}));

    // reset_state forgets the target information.
    EXPECT_TRUE(comms.simple_action(0, comms_action::reset_state));
    EXPECT_EQ(take(), (calls{"reset_state"}));
    engine->enter_result = true;
    EXPECT_TRUE(comms.simple_action(0, comms_action::halt));
    EXPECT_EQ(take(), (calls{"enter_debug(0)", "cache_target_info"}));
}

// Byte order needs the target information, so the first question on a new object reads it before
// asking the engine. The second question skips that read but still asks the engine, which is why
// the changed answer is seen at once.
TEST_F(comms_test, is_big_endian_reads_target_info_once) {
    EXPECT_TRUE(comms.simple_action(0, comms_action::is_big_endian));
    EXPECT_EQ(take(), (calls{"cache_target_info", "is_big_endian"}));
    engine->big_endian = false;
    EXPECT_FALSE(comms.simple_action(0, comms_action::is_big_endian));
    EXPECT_EQ(take(), (calls{"is_big_endian"}));
    // An explicit request reads it again.
    EXPECT_TRUE(comms.simple_action(0, comms_action::cache_target_info));
    EXPECT_EQ(take(), (calls{"cache_target_info"}));
}

// The mirror of the plain action table: here the actions that carry a flag reach the engine, while
// halt and is_powered are refused without a call. ack_reset is served by both entry points, with 0
// as its flag in the plain form and the caller's flag here.
TEST_F(comms_test, simple_action_enable_forwards_the_flag) {
    const action_case cases[] = {
        {comms_action::set_halt_after_reset, {"set_halt_after_reset(1,1)"}, true},
        {comms_action::set_halt_after_reset_all, {"set_halt_after_reset_all(1,1)"}, true},
        {comms_action::ack_reset, {"ack_reset(1,1)"}, true},
        {comms_action::assert_dint, {"assert_dint(1,1)"}, true},
        {comms_action::halt, {}, false},
        {comms_action::is_powered, {}, false},
    };
    engine->answer = true;
    for (const action_case& c : cases) {
        SCOPED_TRACE(c.action);
        EXPECT_EQ(comms.simple_action_enable(1, c.action, true), c.result);
        EXPECT_EQ(take(), c.expected);
    }
    // assert_dint answers true whatever; the others give the engine's answer.
    engine->answer = false;
    EXPECT_TRUE(comms.simple_action_enable(1, comms_action::assert_dint, false));
    EXPECT_FALSE(comms.simple_action_enable(1, comms_action::set_halt_after_reset, false));
}

// Covers answers that do not depend on a request. The wide flag alone changes the default ABI
// number from 6 to 9, although both objects share one engine. The assert_reset result is 0 even
// though the call itself is forwarded.
TEST_F(comms_test, fixed_answers) {
    EXPECT_EQ(comms.default_abi(), 6u);
    target_comms_ejtag wide(0, 0, nullptr, engine, true);
    EXPECT_EQ(wide.default_abi(), 9u);
    EXPECT_EQ(comms.impcode_register(), 690u);
    EXPECT_EQ(comms.simple_action_value(0, 1, 2), 0u);
    EXPECT_EQ(comms.get_status(), 0u);
    EXPECT_EQ(comms.get_zeljtag_pnp_64(), 0u);
    EXPECT_EQ(comms.assert_reset(4, true), 0);
    EXPECT_EQ(take(), (calls{"assert_reset(4,1)"}));
    // A null engine is refused by the constructor, so the failure has to be caught around the
    // construction and not around a later call.
    EXPECT_EQ(failure_of([] { target_comms_ejtag none(0, 0, nullptr, nullptr, false); }).code, 3);
}

// ---- memory ----

memory::request request_at(std::uint64_t start, std::uint32_t bytes, std::uint8_t* buffer,
                           std::uint8_t type, std::uint32_t kind = TargetAddress::kind_32) {
    // The end is exclusive and computed in 64 bits, so a start of 0xFFFFFFF8 with 8 bytes gives
    // 0x100000000 and not 0. A test that wants the wrapped 32-bit end has to set it afterwards.
    // The buffer is only pointed to and must outlive the request.
    memory::request r;
    r.range.start = start;
    r.range.end = start + bytes;
    r.range.kind = kind;
    r.type = type;
    r.buffer = buffer;
    return r;
}

struct memory_case {
    std::uint8_t type;
    bool fast;
    calls expected;
};

// Types 0, 5, 9, 10 and 11 share the ordinary block read, type 1 goes to the debug segment and
// type 4 to the EVA user access. The fast flag changes the path for type 0 but not for type 1.
// Twelve bytes make three words, and the fourth word is a guard that must survive.
TEST_F(comms_test, reads_dispatch_on_memory_type) {
    const memory_case cases[] = {
        {0, false, {"block_read32(80001000,3)"}},
        {5, false, {"block_read32(80001000,3)"}},
        {9, false, {"block_read32(80001000,3)"}},
        {10, false, {"block_read32(80001000,3)"}},
        {11, false, {"block_read32(80001000,3)"}},
        {0, true, {"fast_mode_read(80001000,3)-8000100c"}},
        {1, false, {"read_drseg(80001000,3)"}},
        {1, true, {"read_drseg(80001000,3)"}},
        {4, false, {"block_read32_eva_user(80001000,3)"}},
    };
    for (const memory_case& c : cases) {
        SCOPED_TRACE(int{c.type});
        std::uint32_t words[4] = {0, 0, 0, 0xDEADBEEF};
        memory::request r =
            request_at(0x80001000, 12, reinterpret_cast<std::uint8_t*>(words), c.type);
        EXPECT_TRUE(comms.read(r, c.fast));
        EXPECT_EQ(take(), c.expected);
        EXPECT_EQ(words[0], 0x11110000u);
        EXPECT_EQ(words[2], 0x11110002u);
        EXPECT_EQ(words[3], 0xDEADBEEFu) << "written past the request";
    }
}

// The code flag is passed as true and appears as the trailing ",1", but only on the ordinary block
// write; the fast, debug segment and EVA user writes have no such argument. last_words confirms
// that the data arrives in order on each path.
TEST_F(comms_test, writes_dispatch_on_memory_type) {
    const memory_case cases[] = {
        {0, false, {"block_write32(80001000,2),1"}},
        {11, false, {"block_write32(80001000,2),1"}},
        {0, true, {"fast_mode_write(80001000,2)"}},
        {1, false, {"write_drseg(80001000,2)"}},
        {4, false, {"block_write32_eva_user(80001000,2)"}},
    };
    for (const memory_case& c : cases) {
        SCOPED_TRACE(int{c.type});
        std::uint32_t words[2] = {0xCAFE0001, 0xCAFE0002};
        const memory::request r =
            request_at(0x80001000, 8, reinterpret_cast<std::uint8_t*>(words), c.type);
        EXPECT_TRUE(comms.write(r, true, c.fast));
        EXPECT_EQ(take(), c.expected);
        EXPECT_EQ(engine->last_words, (std::vector<std::uint32_t>{0xCAFE0001, 0xCAFE0002}));
    }
    // The code flag reaches the engine as its icache flag.
    std::uint32_t word = 5;
    // The flag is false here, so the entry ends in ",0". Together with the table above, this shows
    // that the caller's value is passed on and not a constant.
    EXPECT_TRUE(
        comms.write(request_at(0x100, 4, reinterpret_cast<std::uint8_t*>(&word), 0), false, false));
    EXPECT_EQ(take(), (calls{"block_write32(100,1),0"}));
}

// A fast transfer can fail without an exception, so the caller has to look at the returned bool.
// The ordinary transfers above return true after engine calls that have no result.
TEST_F(comms_test, fast_transfers_return_the_engine_result) {
    engine->fast_result = false;
    std::uint32_t words[2] = {};
    memory::request r = request_at(0x1000, 8, reinterpret_cast<std::uint8_t*>(words), 0);
    EXPECT_FALSE(comms.read(r, true));
    EXPECT_FALSE(comms.write(r, false, true));
}

// The request starts one byte into the array, so its second word lies at bytes 5 to 8. memcpy
// fetches it because reading through a misaligned word pointer would be undefined. The first byte
// lies before the request and must stay 0.
TEST_F(comms_test, unaligned_buffers_are_served) {
    std::uint8_t bytes[13] = {};
    memory::request r = request_at(0x1000, 12, bytes + 1, 0);
    EXPECT_TRUE(comms.read(r, false));
    std::uint32_t second = 0;
    std::memcpy(&second, bytes + 5, 4);
    EXPECT_EQ(second, 0x11110001u);
    EXPECT_EQ(bytes[0], 0);
}

// request_at defaults to the 32-bit kind, for which only the low word of an address counts:
// 0xABCD000080000000 reaches the engine as 80000000. The fast read shows that the end is cut in
// the same way, to 80000008.
TEST_F(comms_test, narrow_requests_ignore_upper_address_halves) {
    std::uint32_t words[2] = {};
    memory::request r =
        request_at(0xABCD000080000000ull, 8, reinterpret_cast<std::uint8_t*>(words), 0);
    EXPECT_TRUE(comms.read(r, false));
    EXPECT_TRUE(comms.read(r, true));
    EXPECT_TRUE(comms.write(r, true, false));
    EXPECT_EQ(take(), (calls{"block_read32(80000000,2)", "fast_mode_read(80000000,2)-80000008",
                             "block_write32(80000000,2),1"}));
}

// The exclusive end of a 32-bit range that reaches the top of memory is 0. The length still works
// out in 32-bit arithmetic: 0 - 0xFFFFFFF8 is 8 bytes, or 2 words. A plain check that start is
// below end would turn this valid request away.
TEST_F(comms_test, a_narrow_range_to_the_top_of_memory) {
    std::uint32_t words[2] = {};
    memory::request r = request_at(0xFFFFFFF8, 8, reinterpret_cast<std::uint8_t*>(words), 0);
    r.range.end = 0;
    EXPECT_TRUE(comms.read(r, false));
    EXPECT_EQ(take(), (calls{"block_read32(fffffff8,2)"}));
}

// For type 31 the address selects a TAP register: the index is 687 plus the address divided by 4.
// Address 4 gives 688, and address 0x40 gives 687 + 16 = 703. Only the low 32 bits of the engine's
// value are stored, so the neighbouring guard word must not change.
TEST_F(comms_test, tap_register_requests_take_exactly_one_word) {
    engine->registers[688] = 0xFFFFFFFF12345678ull;
    std::uint32_t words[2] = {0, 0xDEADBEEF};
    memory::request r = request_at(4, 4, reinterpret_cast<std::uint8_t*>(words), 31);
    EXPECT_TRUE(comms.read(r, false));
    EXPECT_EQ(take(), (calls{"read_trace_reg(688)"}));
    EXPECT_EQ(words[0], 0x12345678u);
    EXPECT_EQ(words[1], 0xDEADBEEFu);

    words[0] = 0x00C0FFEE;
    memory::request w = request_at(0x10 * 4, 4, reinterpret_cast<std::uint8_t*>(words), 31);
    EXPECT_TRUE(comms.write(w, false, false));
    EXPECT_EQ(take(), (calls{"write_trace_reg(703,c0ffee)"}));

    // Two words are refused on reads and writes with the same text. Without the limit, a longer
    // request would have to run on into the next register, which this memory type does not offer.
    memory::request longer = request_at(4, 8, reinterpret_cast<std::uint8_t*>(words), 31);
    const failure f{2, 3, ejtag_comms_text::tcb_reg_single_read};
    const failure read_failure = failure_of([&] { comms.read(longer, false); });
    EXPECT_EQ(read_failure.code, f.code);
    EXPECT_EQ(read_failure.text, f.text);
    EXPECT_EQ(failure_of([&] { comms.write(longer, false, false); }).text, f.text);
    // Beyond the 32 instruction codes.
    memory::request beyond = request_at(32 * 4, 4, reinterpret_cast<std::uint8_t*>(words), 31);
    EXPECT_EQ(failure_of([&] { comms.read(beyond, false); }).code, 3);
    EXPECT_TRUE(take().empty());
}

// Each engine read yields 64 bits, stored low half first. Twelve bytes need two reads, and the
// upper half of the second, 0x44444444, is dropped because storing it would overwrite the guard.
// The third queued word is left for the type 33 request that follows.
TEST_F(comms_test, slow_trace_reads_never_pass_the_request) {
    engine->trace_words = {0x2222222211111111ull, 0x4444444433333333ull, 0x6666666655555555ull};
    std::uint32_t words[4] = {0, 0, 0, 0xDEADBEEF};
    memory::request r = request_at(0, 12, reinterpret_cast<std::uint8_t*>(words), 32);
    EXPECT_TRUE(comms.read(r, false));
    EXPECT_EQ(take(), (calls{"read_trace_word(0)", "read_trace_word(0)"}));
    EXPECT_EQ(words[0], 0x11111111u);
    EXPECT_EQ(words[1], 0x22222222u);
    EXPECT_EQ(words[2], 0x33333333u);
    EXPECT_EQ(words[3], 0xDEADBEEFu);

    memory::request second = request_at(0, 8, reinterpret_cast<std::uint8_t*>(words), 33);
    EXPECT_TRUE(comms.read(second, false));
    EXPECT_EQ(take(), (calls{"read_trace_word(1)"}));
}

// The block read delivers the two halves of each trace word in the opposite order from the one the
// caller expects, so they are exchanged pairwise: the buffer 0, 1, 2, 3 comes out as 1, 0, 3, 2.
// Sixteen bytes are two trace words, hence the count of 2.
TEST_F(comms_test, fast_trace_reads_swap_halves_of_whole_words) {
    std::uint32_t words[5] = {9, 9, 9, 9, 0xDEADBEEF};
    memory::request r = request_at(0, 16, reinterpret_cast<std::uint8_t*>(words), 32);
    EXPECT_TRUE(comms.read(r, true));
    EXPECT_EQ(take(), (calls{"read_trace_block(2)"}));
    EXPECT_EQ(words[0], 0x70000001u);
    EXPECT_EQ(words[1], 0x70000000u);
    EXPECT_EQ(words[2], 0x70000003u);
    EXPECT_EQ(words[3], 0x70000002u);

    // 12 bytes: one whole trace word; the half word left over reads 0.
    std::uint32_t part[4] = {9, 9, 9, 0xDEADBEEF};
    // 12 / 8 leaves one whole trace word for the engine, and the last four bytes are set to 0
    // instead of keeping the old 9. This differs from the slow path, which reads a further trace
    // word to fill such a remainder.
    memory::request p = request_at(0, 12, reinterpret_cast<std::uint8_t*>(part), 32);
    EXPECT_TRUE(comms.read(p, true));
    EXPECT_EQ(take(), (calls{"read_trace_block(1)"}));
    EXPECT_EQ(part[0], 0x70000001u);
    EXPECT_EQ(part[1], 0x70000000u);
    EXPECT_EQ(part[2], 0u);
    EXPECT_EQ(part[3], 0xDEADBEEFu);
}

TEST_F(comms_test, fast_reads_of_the_second_trace_source_go_word_by_word) {
    // The block read reaches the TAP's trace data only; the second source is read as without
    // the fast setting.
    engine->trace_words = {0x2222222211111111ull, 0x4444444433333333ull};
    std::uint32_t words[5] = {9, 9, 9, 9, 0xDEADBEEF};
    memory::request r = request_at(0, 16, reinterpret_cast<std::uint8_t*>(words), 33);
    EXPECT_TRUE(comms.read(r, true));
    EXPECT_EQ(take(), (calls{"read_trace_word(1)", "read_trace_word(1)"}));
    EXPECT_EQ(words[0], 0x11111111u);
    EXPECT_EQ(words[1], 0x22222222u);
    EXPECT_EQ(words[2], 0x33333333u);
    EXPECT_EQ(words[3], 0x44444444u);
    EXPECT_EQ(words[4], 0xDEADBEEFu);
}

// Each case must fail with the right text and leave the log empty, so a refused request has had no
// effect on the target. Trace types 32 and 33 are readable but not writable, which is why they
// appear here only as writes or with a bad length.
TEST_F(comms_test, bad_requests_are_refused_before_any_engine_call) {
    std::uint32_t words[4] = {};
    auto* bytes = reinterpret_cast<std::uint8_t*>(words);
    struct refused {
        const char* what;
        memory::request request;
        bool write;
        std::string text;
    };
    // The end is set by hand because request_at cannot build a range that runs backwards. In 32
    // bits the difference 0x1000 - 0x2000 wraps to 0xFFFFF000, so the range is refused as too
    // long, while the wrapped end of 0 in the earlier test gives a short length and is accepted.
    memory::request backwards = request_at(0x2000, 4, bytes, 0);
    backwards.range.end = 0x1000;
    memory::request no_buffer = request_at(0x2000, 4, nullptr, 0);
    const refused cases[] = {
        {"type 2 read", request_at(0, 4, bytes, 2), false, "Invalid Memory Type"},
        {"type 34 read", request_at(0, 4, bytes, 34), false, "Invalid Memory Type"},
        {"trace write", request_at(0, 8, bytes, 32), true, "Invalid Memory Type"},
        {"trace write 2", request_at(0, 8, bytes, 33), true, "Invalid Memory Type"},
        {"odd read", request_at(0, 6, bytes, 0), false, ejtag_comms_text::byte_count_not_words},
        {"odd write", request_at(0, 3, bytes, 0), true, ejtag_comms_text::byte_count_not_words},
        {"odd trace", request_at(0, 10, bytes, 32), false, ejtag_comms_text::byte_count_not_words},
        {"backwards", backwards, false, ejtag_comms_text::range_too_long},
        {"no buffer", no_buffer, true, "Memory request without a buffer"},
    };
    for (const refused& c : cases) {
        SCOPED_TRACE(c.what);
        // Works on a copy, since the table is const while read is given a request it can modify.
        memory::request r = c.request;
        const failure f = failure_of([&] {
            if (c.write) {
                comms.write(r, false, false);
            } else {
                comms.read(r, false);
            }
        });
        EXPECT_EQ(f.category, 2);
        EXPECT_EQ(f.code, 3);
        EXPECT_EQ(f.text, c.text);
        EXPECT_TRUE(take().empty());
    }
}

// The two requests have different types, so the log shows both the order and that each one is
// dispatched by itself. write_list has no code flag to pass; the ",1" shows that ordinary memory
// is written as code.
TEST_F(comms_test, lists_apply_each_request_in_order_and_write_as_code) {
    std::uint32_t a[1] = {1};
    std::uint32_t b[2] = {2, 3};
    std::vector<memory::request> list{request_at(0x10, 4, reinterpret_cast<std::uint8_t*>(a), 0),
                                      request_at(0x20, 8, reinterpret_cast<std::uint8_t*>(b), 1)};
    EXPECT_TRUE(comms.read_list(list, false));
    EXPECT_EQ(take(), (calls{"block_read32(10,1)", "read_drseg(20,2)"}));
    EXPECT_TRUE(comms.write_list(list, false));
    EXPECT_EQ(take(), (calls{"block_write32(10,1),1", "write_drseg(20,2)"}));
}

// ---- registers ----

class register_test : public comms_test {
protected:
    // The register list refers to these two vectors and does not own its data: tests change values
    // after building a list, and the comms object sees the change. Only one list is usable at a
    // time, because the next list_of call replaces both vectors. A later assignment to values must
    // keep its size, or the storage the list points to may move.
    std::vector<comms::register_entry> entries;
    std::vector<std::uint32_t> values;

    // Sizes the value buffer from the register sizes, so a 4-byte and an 8-byte register together
    // get three words. The values start at 0, and tests that need another starting pattern set it
    // afterwards.
    comms::register_list list_of(std::vector<comms::register_entry> e) {
        entries = std::move(e);
        std::size_t words = 0;
        for (const auto& x : entries) {
            words += comms::value_words(x.size);
        }
        values.assign(words, 0);
        return comms::register_list(entries, values);
    }
};

// Checks the indices on both sides of the class borders, since a border moved by one would send a
// register to the wrong accessor. For example, 718 still belongs to the EJTAG registers and 719 is
// the first one in the debug segment. Some classes cover several separate ranges, such as 7655,
// which stands alone, and 40960 to 41471, which return to code sequences.
TEST(register_routes, classes_by_index) {
    const struct {
        std::uint32_t index;
        ejtag_register_route route;
    } cases[] = {
        {0, ejtag_register_route::code_sequence},     {66, ejtag_register_route::code_sequence},
        {686, ejtag_register_route::code_sequence},   {687, ejtag_register_route::ejtag_regs},
        {718, ejtag_register_route::ejtag_regs},      {719, ejtag_register_route::drseg},
        {919, ejtag_register_route::drseg},           {920, ejtag_register_route::itcb_regs},
        {926, ejtag_register_route::itcb_regs},       {927, ejtag_register_route::drseg},
        {1050, ejtag_register_route::drseg},          {1051, ejtag_register_route::none},
        {1064, ejtag_register_route::none},           {1065, ejtag_register_route::drseg},
        {1079, ejtag_register_route::drseg},          {1080, ejtag_register_route::none},
        {7654, ejtag_register_route::none},           {7655, ejtag_register_route::ejtag_regs},
        {7656, ejtag_register_route::drseg},          {7685, ejtag_register_route::drseg},
        {7686, ejtag_register_route::none},           {7697, ejtag_register_route::none},
        {7698, ejtag_register_route::drseg},          {7713, ejtag_register_route::drseg},
        {7714, ejtag_register_route::tcbdata_regs},   {7745, ejtag_register_route::tcbdata_regs},
        {7746, ejtag_register_route::none},           {0x3FFF, ejtag_register_route::none},
        {0x4000, ejtag_register_route::drseg},        {0x9FFF, ejtag_register_route::drseg},
        {40960, ejtag_register_route::code_sequence}, {41471, ejtag_register_route::code_sequence},
        {41472, ejtag_register_route::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ejtag_route_of(c.index), c.route) << c.index;
    }
}

// Neighbouring registers of one class are collected into a single engine call, and a register of
// another class ends the run. Register 4 therefore gets a call of its own instead of joining 2 and
// 3, which keeps the accesses in list order.
TEST_F(register_test, runs_of_one_class_go_to_their_accessor_in_list_order) {
    engine->registers[2] = 0x22;
    engine->registers[3] = 0x33;
    engine->registers[688] = 0x1234;
    engine->registers[4] = 0x44;
    comms::register_list list = list_of({{2, 4}, {3, 4}, {688, 4}, {4, 4}});
    comms.read_register_list(0, list);
    EXPECT_EQ(take(), (calls{"read_regs(2 3)", "read_idcode", "read_regs(4)"}));
    EXPECT_EQ(values, (std::vector<std::uint32_t>{0x22, 0x33, 0x1234, 0x44}));

    // Writing 688 makes no engine call, yet it still separates the two runs. Its value word has to
    // be skipped as well: register 4 must receive 0x44 and not the 0x1234 in front of it.
    comms.write_register_list(0, list);
    EXPECT_EQ(take(), (calls{"write_regs(2 3)", "write_regs(4)"}));
    EXPECT_EQ(engine->written[4], 0x44u);
}

// The registers take 2, 2 and 1 words, so their values start at words 0, 2 and 4. An error in
// moving the cursor from one accessor to the next would shift the later values. Index 0x4000
// appears in the log as 16384 because register indices are printed in decimal.
TEST_F(register_test, value_cursor_follows_register_sizes) {
    engine->registers[0x4000] = 0x1111111122222222ull;
    engine->registers[7714] = 0xAAAAAAAABBBBBBBBull;
    comms::register_list list = list_of({{0x4000, 8}, {7714, 8}, {7715, 4}});
    engine->registers[7715] = 0x55;
    comms.read_register_list(0, list);
    EXPECT_EQ(take(), (calls{"read_regs(16384)", "read_tcbdata_register(7714)",
                             "read_tcbdata_register(7715)"}));
    EXPECT_EQ(values,
              (std::vector<std::uint32_t>{0x22222222, 0x11111111, 0xBBBBBBBB, 0xAAAAAAAA, 0x55}));
}

// A run is sent to the engine only when a register of another class or the end of the list closes
// it. In the first list the bad index turns up while 2 and 3 are still being collected, so nothing
// is read. In the second, 688 has already closed the run, so register 2 is written before the
// failure: a refused list may be partly applied.
TEST_F(register_test, an_index_without_accessor_stops_before_the_open_run) {
    const failure expected{2, 3, "Register Index out of range\n"};
    comms::register_list open_run = list_of({{2, 4}, {3, 4}, {5000, 4}});
    const failure f = failure_of([&] { comms.read_register_list(0, open_run); });
    EXPECT_EQ(f.code, expected.code);
    EXPECT_EQ(f.text, expected.text);
    EXPECT_TRUE(take().empty());

    comms::register_list closed_run = list_of({{2, 4}, {688, 4}, {5000, 4}});
    EXPECT_EQ(failure_of([&] { comms.write_register_list(0, closed_run); }).text, expected.text);
    EXPECT_EQ(take(), (calls{"write_regs(2)"}));
}

// With no entries there is no open run at the end either, so the final flush must not send the
// engine an empty one.
TEST_F(register_test, empty_list_does_nothing) {
    comms::register_list list = list_of({});
    comms.read_register_list(0, list);
    comms.write_register_list(0, list);
    EXPECT_TRUE(take().empty());
}

// The values take one word for each of the first four registers, two for 704 and four for 707.
// Register 698 has no read, and its word at position 6 keeps the 0xEEEEEEEE pattern, which shows
// that it is skipped and not cleared. 0x123456789 splits into 0x23456789 and 0x1.
TEST_F(register_test, ejtag_tap_registers) {
    engine->registers[690] = 0x60414000;
    engine->registers[695] = 0xFF200200;
    engine->registers[696] = 0xD;
    engine->registers[697] = 0x8004C008;
    engine->registers[704] = 0x123456789ull;
    comms::register_list list =
        list_of({{690, 4}, {695, 4}, {696, 4}, {697, 4}, {704, 8}, {698, 4}, {707, 16}});
    values.assign(values.size(), 0xEEEEEEEE);
    comms.read_register_list(0, list);
    EXPECT_EQ(take(), (calls{"read_impcode", "read_address", "read_data", "read_ecr",
                             "read_trace_reg(704)", "read_pc_sample(41,1)"}));
    EXPECT_EQ(values, (std::vector<std::uint32_t>{0x60414000, 0xFF200200, 0xD, 0x8004C008,
                                                  0x23456789, 0x1, 0xEEEEEEEE, 0x50000000,
                                                  0x50000001, 0x50000002, 0x50000003}));

    // Nine words for six registers. Registers 707 and 688 are ignored on writes, but the four
    // words of 707 still have to be passed over. The ECR write is expected with its last argument
    // set to 1.
    comms::register_list writes =
        list_of({{696, 4}, {695, 4}, {697, 4}, {705, 4}, {707, 16}, {688, 4}});
    values = {1, 2, 0x8004C000, 5, 0, 0, 0, 0, 9};
    comms.write_register_list(0, writes);
    EXPECT_EQ(take(), (calls{"write_data(1)", "write_address(2)", "write_ecr(8004c000,1)",
                             "write_trace_reg(705,5)"}));
}

// The wide flag of the comms object, not the engine or the register size, decides the scan length:
// 92 bits here against 41 in the test above. Both forms return their sample in the same four
// words.
TEST_F(register_test, pc_sample_of_a_wide_engine_scans_92_bits) {
    target_comms_ejtag wide(0, 0, nullptr, engine, true);
    comms::register_list list = list_of({{707, 16}});
    wide.read_register_list(0, list);
    EXPECT_EQ(take(), (calls{"read_pc_sample(92,1)"}));
}

// Index 7655 is kept inside the comms object and never reaches the engine. The buffer is cleared
// after the write to thread 1, so the 0xF802C read back later must come from the stored value.
// Thread 0, which was not written, reads 0.
TEST_F(register_test, scratch_register_keeps_a_value_per_thread) {
    comms::register_list list = list_of({{7655, 4}});
    values[0] = 0xF802C;
    comms.write_register_list(1, list);
    values[0] = 0;
    comms.read_register_list(0, list);
    EXPECT_EQ(values[0], 0u);
    comms.read_register_list(1, list);
    EXPECT_EQ(values[0], 0xF802Cu);
    EXPECT_TRUE(take().empty());
}

// Without APB, debug segment registers go through the same code sequence accessor as ordinary
// ones; with APB they use the bus accessor. Both registers stay in one run although their indices
// are far apart, because runs are formed by class and not by neighbouring numbers.
TEST_F(register_test, drseg_registers_over_the_tap_and_over_apb) {
    comms::register_list list = list_of({{719, 4}, {7656, 4}});
    comms.read_register_list(0, list);
    comms.write_register_list(0, list);
    EXPECT_EQ(take(), (calls{"read_regs(719 7656)", "write_regs(719 7656)"}));

    engine->apb = true;
    comms.read_register_list(0, list);
    comms.write_register_list(0, list);
    EXPECT_EQ(take(), (calls{"read_drseg_regs(719 7656)", "write_drseg_regs(719 7656)"}));

    // Cores of these two companies write their debug segment with code sequences.
    for (std::uint32_t company : {0xAAu, 0xABu}) {
        // Places the company number in bits 8 to 15 of the processor ID, so 0xAA gives 0xAA12. APB
        // is still on at this point: only the writes fall back to code sequences, while the reads
        // stay on the bus.
        engine->prid_value = (company << 8) | 0x12;
        comms.write_register_list(0, list);
        comms.read_register_list(0, list);
        EXPECT_EQ(take(), (calls{"write_regs(719 7656)", "read_drseg_regs(719 7656)"}));
    }
}

// A 64-bit engine's code reaches the debug segment by doublewords: a register off a doubleword
// is refused before the list's other registers are touched; over APB the bus reaches it.
TEST_F(register_test, a_wide_engine_refuses_debug_segment_words_off_a_doubleword) {
    // 0x4011 is refused and 0x4010 is accepted. Register 16 comes first in the list and would form
    // a run of its own, so the empty log shows that the whole list is checked before the first
    // access.
    target_comms_ejtag wide(0, 0, nullptr, engine, true);
    const failure expected{2, 3, "Register Index out of range\n"};
    comms::register_list list = list_of({{16, 8}, {0x4011, 8}});
    for (const bool read : {false, true}) {
        SCOPED_TRACE(read ? "read" : "write");
        const failure f = failure_of([&] {
            if (read) {
                wide.read_register_list(0, list);
            } else {
                wide.write_register_list(0, list);
            }
        });
        EXPECT_EQ(f.code, expected.code);
        EXPECT_EQ(f.text, expected.text);
        EXPECT_TRUE(take().empty());
    }

    // Both accesses use write_regs, yet they arrive as two calls: the registers belong to
    // different classes, and a run ends with its class even when the accessor is the same.
    comms::register_list aligned = list_of({{16, 8}, {0x4010, 8}});
    wide.write_register_list(0, aligned);
    EXPECT_EQ(take(), (calls{"write_regs(16)", "write_regs(16400)"}));

    engine->apb = true;
    // The list has to be built again, because building aligned replaced the entries and values
    // that the first list referred to.
    list = list_of({{16, 8}, {0x4011, 8}});
    wide.write_register_list(0, list);
    wide.read_register_list(0, list);
    EXPECT_EQ(take(), (calls{"write_regs(16)", "write_drseg_regs(16401)", "read_regs(16)",
                             "read_drseg_regs(16401)"}));
}

// The values start at word 0 for 7718, 2 for 7719, 6 for 920 and 8 for 921. Writes to 7718 and 920
// make no engine call but their words are still skipped, so 7719 gets words 2 and 3 as 0x400000003
// and 921 gets the 9. On reads, 920 takes its value from the second trace source and the others
// from their register accessors.
TEST_F(register_test, tcb_data_and_itcb_registers) {
    comms::register_list list = list_of({{7718, 8}, {7719, 16}, {920, 8}, {921, 4}});
    values = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    comms.write_register_list(0, list);
    EXPECT_EQ(take(), (calls{"write_tcbdata_register(7719,400000003)", "write_trace_reg(921,9)"}));

    engine->trace_words = {0x0123456789ABCDEFull};
    engine->registers[921] = 0x77;
    comms.read_register_list(0, list);
    EXPECT_EQ(take(), (calls{"read_tcbdata_register(7718)", "read_tcbdata_register(7719)",
                             "read_trace_word(1)", "read_trace_reg(921)"}));
    EXPECT_EQ(values[6], 0x89ABCDEFu);
    EXPECT_EQ(values[7], 0x01234567u);
    EXPECT_EQ(values[8], 0x77u);
}

// A set mask bit keeps the old bit: 0xAAAA5555 & 0xFFFF0000 is 0xAAAA0000, and adding 0x0F00 gives
// 0xAAAA0F00. The log shows a separate read and write, so the merge is done in the comms object
// and not by the engine.
TEST_F(comms_test, read_mod_wr_reg_merges_with_the_old_value) {
    engine->registers[5] = 0xAAAA5555;
    EXPECT_TRUE(comms.read_mod_wr_reg(0, 5, integer_variant(std::uint32_t{0x00000F00}),
                                      integer_variant(std::uint32_t{0xFFFF0000})));
    EXPECT_EQ(take(), (calls{"read_regs(5)", "write_regs(5)"}));
    EXPECT_EQ(engine->written[5], 0xAAAA0F00u);
}

// The refusal must come before the read, as the empty log shows. The merge works on a single
// integer, which cannot hold 16 bytes.
TEST_F(comms_test, read_mod_wr_reg_of_a_wide_register_is_refused) {
    // An MSA vector register is 16 bytes.
    const failure f = failure_of([&] {
        comms.read_mod_wr_reg(0, 367, integer_variant(std::uint32_t{1}),
                              integer_variant(std::uint32_t{0}));
    });
    EXPECT_EQ(f.code, 3);
    EXPECT_EQ(f.text, "Read Mod Write not support for this register");
    EXPECT_TRUE(take().empty());
}

// Three different context numbers keep the calls apart in the log. The buffer of four words holds
// two registers for each of the two contexts read. Unlike the plain register version, the masked
// write is passed to the engine with value and mask unmerged.
TEST_F(comms_test, tc_operations_forward) {
    std::vector<comms::register_entry> e{{2, 4}, {3, 4}};
    std::vector<std::uint32_t> v(4, 0);
    comms::register_list list(e.data(), e.size(), v.data(), v.size());
    comms.read_tc_register_list(1, 2, list, 2);
    comms.write_tc_register_list(1, 3, list);
    EXPECT_TRUE(comms.read_mod_wr_tc_reg(1, 4, 84, integer_variant(std::uint32_t{0x10}),
                                         integer_variant(std::uint32_t{0xF0})));
    EXPECT_EQ(take(), (calls{"read_tc_regs(2,2,2)", "write_tc_regs(3,2)",
                             "read_mod_wr_tc_reg(4,84,10,f0)"}));
}

// One context needs 1 + 2 = 3 words, so three contexts need 9 while the buffer has 6. The check
// has to happen before the engine is called, since the engine receives a bare pointer and could
// not notice the end of the buffer.
TEST_F(comms_test, tc_read_refuses_a_buffer_without_room_for_every_context) {
    std::vector<comms::register_entry> e{{2, 4}, {3, 8}};
    std::vector<std::uint32_t> v(6, 0); // two contexts of three words
    comms::register_list list(e.data(), e.size(), v.data(), v.size());
    const failure f = failure_of([&] { comms.read_tc_register_list(1, 0, list, 3); });
    EXPECT_EQ(f.code, 3);
    EXPECT_EQ(f.text, "Register list holds values for fewer than 3 thread contexts");
    EXPECT_TRUE(take().empty());
}

// Register 706 is ignored without an error and leaves the buffer alone, so a caller learns nothing
// from the call itself. For 707 the bit length and the count come from the caller, not from the
// wide flag.
TEST_F(comms_test, var_len_reg_reads_only_the_pc_sample) {
    std::uint32_t buffer[8] = {};
    comms.read_var_len_reg(0, 706, 41, buffer, 2);
    EXPECT_TRUE(take().empty());
    comms.read_var_len_reg(0, 707, 41, buffer, 2);
    EXPECT_EQ(take(), (calls{"read_pc_sample(41,2)"}));
}

// ---- caches, TLB and the rest ----

TEST_F(comms_test, cache_operations_use_the_low_start_word) {
    zel::address_range range;
    range.start = 0x1234567880000020ull;
    range.end = range.start + 32;
    range.kind = TargetAddress::kind_64;
    std::vector<std::uint64_t> out;
    EXPECT_TRUE(comms.read_cache_line(0, range, 32, 1, out, comms::cache_access_flags{0x0100},
                                      {28, 29}, {29}, 149));
    comms.cache_op(0, range, 32, 21, 4, 1);
    EXPECT_EQ(take(), (calls{"read_cache_line(80000020,32,1,100,2,1,149)",
                             "cache_op(80000020,32,21,4,1)"}));
    EXPECT_EQ(out, (std::vector<std::uint64_t>{1}));
}

// The list starts with one word for each register that is a tag only, here 28 and 29, and the rest
// is line data: 16 bytes make the four words d0 to d3. Register 30 is in both lists, so its tag
// value is the first data word, d0, which is then sent again as part of the data.
TEST_F(comms_test, cache_line_write_splits_tag_and_data_words) {
    zel::address_range range;
    range.start = 0x80000000;
    // Two tag-only registers (TagLo, TagHi) and one data register; a 16-byte line.
    const std::vector<std::uint64_t> words{0x7A, 0x7B, 0xD0, 0xD1, 0xD2, 0xD3};
    EXPECT_TRUE(comms.write_cache_line(0, range, 16, 1, words, comms::cache_access_flags{},
                                       {28, 29, 30}, {30}, 149));
    EXPECT_EQ(take(), (calls{"write_cache_line(80000000,tags 7a 7b d0,data d0 d1 d2 d3,149)"}));
}

// Guards the change of argument order between the two layers. The comms methods take hi before lo0
// and lo1, the engine takes it after them, so the write of e0, e1, e2 is logged as e1, e2, e0. The
// width check shows that narrow comms return 4-byte values. In the probe, 66 and 77 go in through
// g and m, and 4 and 5 come back through the same variables.
TEST_F(comms_test, tlb_values_keep_their_names) {
    integer_variant hi, lo0, lo1, mask, gc1, mmid;
    EXPECT_TRUE(comms.tlb_read(0, 7, hi, lo0, lo1, mask, gc1, mmid, true, false, true));
    EXPECT_EQ(lo0.to_uint64(), 0xA0u);
    EXPECT_EQ(lo1.to_uint64(), 0xA1u);
    EXPECT_EQ(hi.to_uint64(), 0xA2u);
    EXPECT_EQ(mask.to_uint64(), 0xA3u);
    EXPECT_EQ(gc1.to_uint64(), 0xA4u);
    EXPECT_EQ(mmid.to_uint64(), 0xA5u);
    EXPECT_EQ(hi.width(), 4u);

    EXPECT_TRUE(
        comms.tlb_write(0, 3, integer_variant(std::uint32_t{0xE0}),
                        integer_variant(std::uint32_t{0xE1}), integer_variant(std::uint32_t{0xE2}),
                        integer_variant(std::uint32_t{0xE3}), integer_variant(std::uint32_t{0xE4}),
                        integer_variant(std::uint32_t{0xE5}), true, true, false));

    integer_variant g(std::uint32_t{0x66}), m(std::uint32_t{0x77});
    EXPECT_EQ(comms.tlb_probe(0, integer_variant(std::uint32_t{0x4000}), lo0, lo1, mask, g, m, true,
                              false, true),
              7u);
    EXPECT_EQ(g.to_uint64(), 4u);
    EXPECT_EQ(m.to_uint64(), 5u);
    EXPECT_EQ(take(), (calls{"tlb_read(7)", "tlb_write(3,e1,e2,e0,e3,e4,e5,110)",
                             "tlb_probe(4000,66,77)"}));
}

// The fourth argument tells the address width: with 1 both ends are cut to their low words, with 2
// they pass through whole. Cutting only one end would turn a 0x100-byte range into a huge one.
TEST_F(comms_test, sync_code_writes_drops_upper_halves_of_narrow_addresses) {
    comms.sync_code_writes(0, 0xFFFF000080000000ull, 0xFFFF000080000100ull, 1, 0, true);
    comms.sync_code_writes(0, 0xFFFF000080000000ull, 0xFFFF000080000100ull, 2, 0, false);
    EXPECT_EQ(take(), (calls{"sync_code_writes(80000000,80000100,1)",
                             "sync_code_writes(ffff000080000000,ffff000080000100,0)"}));
}

// An empty variant from the engine becomes an empty optional, so a caller can tell "no value" from
// a value of 0. That is why the first status query runs before info is set. trace_action is called
// with one argument and logs 0 for the value that was left out.
TEST_F(comms_test, trace_fdc_and_monitor_buffer_forward) {
    EXPECT_EQ(comms.trace_action(5), 3);
    EXPECT_EQ(comms.trace_command(2, nullptr), 4);
    EXPECT_FALSE(comms.trace_status(1).has_value());
    engine->info = integer_variant(std::uint64_t{0x1234});
    EXPECT_EQ(comms.trace_status(9), std::optional<std::uint64_t>(0x1234));
    std::uint32_t tx = 0, rx = 0, channel = 0;
    bool valid = false, blocked = false;
    comms.scan_fdc(0, 3, tx, rx, false, valid, true, blocked, channel);
    EXPECT_EQ(rx, 0x1234u);
    EXPECT_TRUE(valid);
    EXPECT_EQ(comms.get_fast_monitor_buff(0), engine->monitor_buffer);
    EXPECT_EQ(take(), (calls{"trace_action(5,0)", "trace_command(2)", "trace_info(1)",
                             "trace_info(9)", "scan_fdc(3)", "get_fast_monitor_buff"}));
}

// Of the kinds tried, the engine gets basic callbacks 0 and 1 and thread value callback 2; the
// others are dropped without an error. Calling the stored copies adds 1 + 1 + 10 = 12, so the
// total shows that both kinds of callback arrived intact. They capture called by reference and
// must be run before the test ends.
TEST_F(comms_test, callbacks_of_supported_kinds_reach_the_engine) {
    int called = 0;
    const target_comms::basic_callback basic = [&](std::uint32_t, bool) { ++called; };
    const target_comms::thread_value_callback value = [&](std::uint32_t, std::uint32_t) {
        called += 10;
    };
    comms.register_basic_callback(0, basic);
    comms.register_basic_callback(1, basic);
    comms.register_basic_callback(2, basic);
    comms.register_thread_val_callback(1, value);
    comms.register_thread_val_callback(2, value);
    EXPECT_EQ(take(), (calls{"register_basic_callback(0)", "register_basic_callback(1)",
                             "register_thread_val_callback(2)"}));
    engine->basic[0](0, true);
    engine->basic[1](0, true);
    engine->thread_value(0, 9);
    EXPECT_EQ(called, 12);
}

} // namespace
