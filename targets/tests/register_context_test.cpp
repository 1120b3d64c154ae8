/*
 * Runs the four register transfers, read_list, write_list, read_context and write_context, against
 * an in-memory core and an in-memory target memory. Tests build a register table with use(),
 * preset values in the fakes, transfer through a fixture wrapper, then check the buffer bytes and
 * the fakes' logs. Registers marked as mapped travel through the memory fake and the others
 * through the processor fake. The list forms use a padded layout in which a slot takes at least 4
 * bytes, the index forms a packed one. A malformed request must be rejected before any transfer,
 * which the tests show by finding the logs empty.
 */
#include "targets/register_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using registers::descriptor;
using bytes = std::vector<std::uint8_t>;
using wide = zel::large_int<128u, false>;

// Attribute bits: the tests below use 2 alone for a register that can only be written and 4 alone
// for one that can only be read, so 6 allows both.
constexpr std::uint32_t rw = 6;
constexpr std::uint32_t mapped = 15; // crwm: moved through memory
// An arbitrary thread number, passed to every transfer so that the tests can look for it in the
// logged accesses.
constexpr std::uint32_t thread = 3;

// The defaults for unit, address and shift let a plain core register be described by index, size
// and attributes alone; only memory-mapped rows need the rest.
descriptor reg(std::uint32_t index, std::uint32_t size, std::uint32_t attr, std::uint32_t unit = 1,
               std::uint64_t address = 0, std::int32_t shift = 0) {
    return descriptor{index, size, attr, unit, TargetAddress(address, TargetAddress::kind_32),
                      shift};
}

// A core's register interface over a map of values, logging every access.
class fake_processor : public registers::register_accessor {
public:
    integer_variant read_register(std::uint32_t t, std::uint32_t index) override {
        // Logged before the failure check, so a read that throws still counts as an attempt.
        reads.emplace_back(t, index);
        if (index == failing) {
            throw std::runtime_error("register read failed");
        }
        // at() throws std::out_of_range for a register that has no preset value, so a read the
        // test did not prepare for shows up as an error instead of a default value.
        return values.at(index);
    }
    void write_register(std::uint32_t t, std::uint32_t index,
                        const integer_variant& value) override {
        writes.emplace_back(t, index, value);
        // Storing the value lets a test read back the final state, while the log above keeps the
        // order and number of writes.
        values[index] = value;
    }

    std::map<std::uint32_t, integer_variant> values;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reads;
    std::vector<std::tuple<std::uint32_t, std::uint32_t, integer_variant>> writes;
    // The index whose read throws. The default matches no register in these tests, so reads
    // succeed until a test sets it.
    std::uint32_t failing = 0xFFFFFFFF;
};

// Target memory as a sparse byte store (unset bytes read 0), logging every request and list.
class fake_memory : public memory::basic_accessor {
public:
    void read(memory::request& r) override {
        requests.push_back(r);
        for (std::uint64_t i = 0; i < size_of(r); ++i) {
            const auto found = store.find(r.range.start + i);
            r.buffer[i] = found == store.end() ? 0 : found->second;
        }
    }
    void write(const memory::request& r) override {
        requests.push_back(r);
        for (std::uint64_t i = 0; i < size_of(r); ++i) {
            store[r.range.start + i] = r.buffer[i];
        }
    }
    // Counts the batch, then leaves the work to the base class, through which the single requests
    // arrive at read(). One list call can therefore stand beside several logged requests.
    void read_list(std::vector<memory::request>& list) override {
        ++list_calls;
        basic_accessor::read_list(list);
    }
    void write_list(const std::vector<memory::request>& list) override {
        ++list_calls;
        basic_accessor::write_list(list);
    }

    // Presets memory without going through write(), so nothing is logged. The bytes are laid down
    // in host order, matching get32() and the u32() of buffer_builder.
    void put32(std::uint64_t address, std::uint32_t word) {
        std::uint8_t b[4];
        std::memcpy(b, &word, 4);
        for (int i = 0; i < 4; ++i) {
            store[address + i] = b[i];
        }
    }
    // Looks at the store directly and leaves the log alone. Bytes that were not written count as
    // 0, so a missing write gives a wrong word, not an error.
    std::uint32_t get32(std::uint64_t address) const {
        std::uint8_t b[4];
        for (int i = 0; i < 4; ++i) {
            const auto found = store.find(address + i);
            b[i] = found == store.end() ? 0 : found->second;
        }
        std::uint32_t word;
        std::memcpy(&word, b, 4);
        return word;
    }

    std::map<std::uint64_t, std::uint8_t> store;
    std::vector<memory::request> requests;
    int list_calls = 0;

private:
    // The end of a range is exclusive: 4 bytes at 0x100 end at 0x104, which gives 4.
    static std::uint64_t size_of(const memory::request& r) { return r.range.end - r.range.start; }
};

// Buffer contents written field by field in host byte order.
class buffer_builder {
public:
    buffer_builder& u8(std::uint8_t v) { return raw(&v, 1); }
    buffer_builder& u16(std::uint16_t v) { return raw(&v, 2); }
    buffer_builder& u32(std::uint32_t v) { return raw(&v, 4); }
    bytes done() const { return data_; }

private:
    // Appends the bytes with no alignment or padding, so u8(0xAB).u16(0xBEEF) is exactly 3 bytes.
    // Padded layouts have to be spelled out by widening the value with u32().
    buffer_builder& raw(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        data_.insert(data_.end(), b, b + n);
        return *this;
    }
    bytes data_;
};

// Word 0 is the first argument. In the layouts test it comes first in the packed buffer and last
// in the padded one.
wide make_wide(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3) {
    wide v;
    v.set_word(0, w0);
    v.set_word(1, w1);
    v.set_word(2, w2);
    v.set_word(3, w3);
    return v;
}

class RegisterContextTest : public ::testing::Test {
protected:
    // Must run before any of the wrappers below, because they dereference the table, which starts
    // out null. Calling it again replaces the table, as the loop over neighbouring registers does.
    void use(std::initializer_list<descriptor> rows) {
        table = registers::make_table(rows.begin(), rows.end(), targets::abi::korva);
    }

    // The vector's own size is passed as the buffer length, so a test picks a short, exact or long
    // buffer just by sizing the vector.
    void read_list(const registers::register_list& list, bytes& buffer, bool swap = false) {
        registers::read_list(thread, *table, list, processor, memory, buffer.data(), buffer.size(),
                             swap);
    }
    void write_list(const registers::register_list& list, const bytes& buffer, bool swap = false) {
        registers::write_list(thread, *table, list, processor, memory, buffer.data(), buffer.size(),
                              swap);
    }
    void read_context(const std::vector<std::uint32_t>& indexes, bytes& buffer, bool swap = false) {
        registers::read_context(thread, *table, indexes, processor, memory, buffer.data(),
                                buffer.size(), swap);
    }
    void write_context(const std::vector<std::uint32_t>& indexes, const bytes& buffer,
                       bool swap = false) {
        registers::write_context(thread, *table, indexes, processor, memory, buffer.data(),
                                 buffer.size(), swap);
    }

    // The text of the invalid_context that f throws.
    template <typename F>
    std::string context_error(F f) {
        // Only invalid_context is caught; any other exception escapes and fails the test. The
        // fallback text matches no expected message, so a call that does not throw fails the
        // comparison too.
        try {
            f();
        } catch (const registers::invalid_context& e) {
            return e.what();
        }
        return "nothing thrown";
    }

    // True while neither fake has logged anything. Presets made through values or put32() do not
    // count, so a test can prepare data first and still use this check.
    bool untouched() const {
        return processor.reads.empty() && processor.writes.empty() && memory.requests.empty() &&
               memory.list_calls == 0;
    }

    boost::shared_ptr<registers::table> table;
    fake_processor processor;
    fake_memory memory;
};

// Expected when an empty request meets an 8-byte buffer, where the whole buffer is surplus.
const std::string too_large_8 =
    "Register Context too large by 8 bytes\nPlease check MARLSTONE(or RE-Dadozi)/XQ-sim versions";

// With no registers, a zero-length buffer is accepted and nothing is accessed, while any bytes
// left over are an error in all four transfers.
TEST_F(RegisterContextTest, EmptyRequestNeedsAnEmptyBuffer) {
    use({reg(80, 4, rw)});
    bytes none;
    read_list({}, none);
    write_list({}, none);
    read_context({}, none);
    write_context({}, none);
    EXPECT_TRUE(untouched());

    bytes eight(8, 0xAA);
    EXPECT_EQ(context_error([&] { read_list({}, eight); }), too_large_8);
    EXPECT_EQ(context_error([&] { write_list({}, eight); }), too_large_8);
    EXPECT_EQ(context_error([&] { read_context({}, eight); }), too_large_8);
    EXPECT_EQ(context_error([&] { write_context({}, eight); }), too_large_8);
    // The fill pattern survives, so the rejected reads did not write to the buffer.
    EXPECT_EQ(eight, bytes(8, 0xAA));
}

TEST_F(RegisterContextTest, SmallRegistersTakeAWordInThePaddedLayoutOnly) {
    use({reg(81, 2, rw)});
    processor.values[81] = std::uint16_t{0xBEEF};

    bytes two(2, 0xAA);
    // The padded slot for a 2-byte register is 4 bytes, so 2 bytes cannot hold it. The message
    // names register 81 as the one left out.
    EXPECT_EQ(context_error([&] {
                  read_list({{81, 2}}, two);
              }),
              "Register Context too small, did not process registers D0Ar6\n");
    EXPECT_TRUE(untouched());
    EXPECT_EQ(two, bytes(2, 0xAA));

    bytes four(4, 0xAA);
    read_list({{81, 2}}, four);
    EXPECT_EQ(four, buffer_builder().u32(0xBEEF).done());

    // The packed layout uses the register's real size, so the same 2-byte buffer now fits exactly,
    // and the 4-byte one has 4 - 2 = 2 bytes too many.
    read_context({81}, two);
    EXPECT_EQ(two, buffer_builder().u16(0xBEEF).done());
    EXPECT_EQ(context_error([&] { read_context({81}, four); }),
              "Register Context too large by 2 bytes\nPlease check MARLSTONE(or "
              "RE-Dadozi)/XQ-sim versions");
}

TEST_F(RegisterContextTest, LayoutsOfEveryWidthRoundTrip) {
    use({reg(84, 1, rw), reg(81, 2, rw), reg(80, 4, rw), reg(82, 8, rw), reg(83, 16, rw)});
    const wide v16 = make_wide(0x11121314, 0x15161718, 0x191A1B1C, 0x1D1E1F20);
    const auto set_values = [&] {
        processor.values[84] = std::uint8_t{0xAB};
        processor.values[81] = std::uint16_t{0xBEEF};
        processor.values[80] = std::uint32_t{0x11223344};
        processor.values[82] = std::uint64_t{0x0102030405060708};
        processor.values[83] = integer_variant(v16);
    };
    const std::vector<std::uint32_t> indexes = {84, 81, 80, 82, 83};
    const registers::register_list list = {{84, 1}, {81, 2}, {80, 4}, {82, 8}, {83, 16}};

    // 4 + 4 + 4 + 8 + 16 = 36 bytes. The small values are widened to a word, and wide values go
    // low word first: 0x0102030405060708 is stored as 0x05060708, then 0x01020304.
    const bytes padded = buffer_builder()
                             .u32(0xAB)
                             .u32(0xBEEF)
                             .u32(0x11223344)
                             .u32(0x05060708)
                             .u32(0x01020304)
                             .u32(0x1D1E1F20)
                             .u32(0x191A1B1C)
                             .u32(0x15161718)
                             .u32(0x11121314)
                             .done();
    // 1 + 2 + 4 + 8 + 16 = 31 bytes with no gaps. Wide values go high word first here, the reverse
    // of the padded order, though the bytes within a word stay in host order.
    const bytes packed = buffer_builder()
                             .u8(0xAB)
                             .u16(0xBEEF)
                             .u32(0x11223344)
                             .u32(0x01020304)
                             .u32(0x05060708)
                             .u32(0x11121314)
                             .u32(0x15161718)
                             .u32(0x191A1B1C)
                             .u32(0x1D1E1F20)
                             .done();

    const struct {
        bool packed_layout;
        const bytes& expected;
    } cases[] = {{false, padded}, {true, packed}};
    for (const auto& c : cases) {
        set_values();
        // Sized from the expected bytes because the length must match exactly, and filled with
        // 0xAA so that a byte the read skips is noticed.
        bytes buffer(c.expected.size(), 0xAA);
        c.packed_layout ? read_context(indexes, buffer) : read_list(list, buffer);
        EXPECT_EQ(buffer, c.expected) << c.packed_layout;

        // Values and log are emptied between the two directions, so what is found afterwards can
        // only come from the write. set_values() restores the presets for the next layout.
        processor.values.clear();
        processor.writes.clear();
        c.packed_layout ? write_context(indexes, buffer) : write_list(list, buffer);
        ASSERT_EQ(processor.writes.size(), 5u);
        EXPECT_EQ(processor.values[84], integer_variant(std::uint8_t{0xAB}));
        EXPECT_EQ(processor.values[81], integer_variant(std::uint16_t{0xBEEF}));
        EXPECT_EQ(processor.values[80], integer_variant(std::uint32_t{0x11223344}));
        EXPECT_EQ(processor.values[82], integer_variant(std::uint64_t{0x0102030405060708}));
        EXPECT_EQ(processor.values[83], integer_variant(v16));
        for (const auto& w : processor.writes) {
            EXPECT_EQ(std::get<0>(w), thread);
        }
    }
}

// Bytes are reversed within each register's own size: 0xBEEF becomes 0xEFBE in its 2-byte slot and
// does not mix with its neighbour. The same flag applies in both directions.
TEST_F(RegisterContextTest, SwapFlagReversesValuesOverTheirSize) {
    use({reg(80, 4, rw), reg(81, 2, rw)});
    processor.values[80] = std::uint32_t{0x11223344};
    processor.values[81] = std::uint16_t{0xBEEF};
    bytes buffer(6);
    read_context({80, 81}, buffer, true);
    EXPECT_EQ(buffer, buffer_builder().u32(0x44332211).u16(0xEFBE).done());

    write_context({80, 81}, buffer_builder().u32(0xA1B2C3D4).u16(0x1234).done(), true);
    EXPECT_EQ(processor.values[80], integer_variant(std::uint32_t{0xD4C3B2A1}));
    EXPECT_EQ(processor.values[81], integer_variant(std::uint16_t{0x3412}));
}

// A register without the read bit yields 0x30 in each byte up to 8 bytes. A 16-byte register gets
// only two filler words and two zero words; the zeros come last in the padded layout and first in
// the packed one, following each layout's word order. The core is not asked for any value.
TEST_F(RegisterContextTest, UnreadableRegistersReadAsFiller) {
    const std::uint32_t write_only = 2;
    use({reg(84, 1, write_only), reg(81, 2, write_only), reg(80, 4, write_only),
         reg(82, 8, write_only), reg(83, 16, write_only)});
    bytes padded(4 + 4 + 4 + 8 + 16);
    read_list({{84, 1}, {81, 2}, {80, 4}, {82, 8}, {83, 16}}, padded);
    EXPECT_EQ(padded, buffer_builder()
                          .u32(0x30)
                          .u32(0x3030)
                          .u32(0x30303030)
                          .u32(0x30303030)
                          .u32(0x30303030)
                          .u32(0x30303030)
                          .u32(0x30303030)
                          .u32(0)
                          .u32(0)
                          .done());
    bytes packed(1 + 2 + 4 + 8 + 16);
    read_context({84, 81, 80, 82, 83}, packed);
    EXPECT_EQ(packed, buffer_builder()
                          .u8(0x30)
                          .u16(0x3030)
                          .u32(0x30303030)
                          .u32(0x30303030)
                          .u32(0x30303030)
                          .u32(0)
                          .u32(0)
                          .u32(0x30303030)
                          .u32(0x30303030)
                          .done());
    EXPECT_TRUE(untouched());
}

// The value 2 meant for register 81 is dropped, but its 4 bytes are still stepped over. Otherwise
// register 82 would receive 2 instead of 3.
TEST_F(RegisterContextTest, UnwritableRegistersConsumeTheirSlot) {
    const std::uint32_t read_only = 4;
    use({reg(80, 4, rw), reg(81, 4, read_only), reg(82, 4, rw)});
    write_context({80, 81, 82}, buffer_builder().u32(1).u32(2).u32(3).done());
    ASSERT_EQ(processor.writes.size(), 2u);
    EXPECT_EQ(std::get<1>(processor.writes[0]), 80u);
    EXPECT_EQ(std::get<1>(processor.writes[1]), 82u);
    EXPECT_EQ(processor.values[82], integer_variant(std::uint32_t{3}));
}

// Two registers merge when they have the same unit and one ends where the other starts: 0x100 + 4
// = 0x104. A gap, as with 0x108, or a different unit keeps two requests, yet both still go out in
// a single list call.
TEST_F(RegisterContextTest, NeighbouringMemoryRegistersShareOneRequest) {
    const struct {
        std::uint32_t unit_a;
        std::uint64_t address_a;
        std::uint32_t unit_b;
        std::uint64_t address_b;
        std::size_t requests;
    } cases[] = {
        {0x21, 0x100, 0x21, 0x104, 1},
        {0x21, 0x104, 0x21, 0x100, 1}, // listed out of address order
        {0x21, 0x100, 0x21, 0x108, 2},
        {0x21, 0x100, 0x22, 0x104, 2},
    };
    for (const auto& c : cases) {
        use({reg(0, 4, mapped, c.unit_a, c.address_a), reg(1, 4, mapped, c.unit_b, c.address_b)});
        // A new fake clears store and logs, so the request counts below belong to this case alone.
        memory = fake_memory();
        memory.put32(c.address_a, 0xAAAA0000);
        memory.put32(c.address_b, 0xBBBB0000);
        bytes buffer(8);
        read_context({0, 1}, buffer);
        // Values come back in the order the registers were requested, even when the merged block
        // holds them in the opposite address order.
        EXPECT_EQ(buffer, buffer_builder().u32(0xAAAA0000).u32(0xBBBB0000).done());
        EXPECT_EQ(memory.list_calls, 1);
        ASSERT_EQ(memory.requests.size(), c.requests);
        if (c.requests == 1) {
            EXPECT_EQ(memory.requests[0].range, zel::make_range32(0x100, 8));
        }
        for (const auto& r : memory.requests) {
            EXPECT_EQ(r.thread, thread);
        }

        // The store is emptied as well, so the words checked below must have been put there by the
        // write.
        memory = fake_memory();
        write_context({0, 1}, buffer_builder().u32(0x1111).u32(0x2222).done());
        EXPECT_EQ(memory.list_calls, 1);
        EXPECT_EQ(memory.requests.size(), c.requests);
        EXPECT_EQ(memory.get32(c.address_a), 0x1111u);
        EXPECT_EQ(memory.get32(c.address_b), 0x2222u);
        EXPECT_TRUE(processor.reads.empty() && processor.writes.empty());
    }
}

// Register 0 is listed first and has the lower address, so only ordering by unit puts register 1
// first. Units 0x0301 and 0x1202 reach the requests as types 0x01 and 0x02.
TEST_F(RegisterContextTest, MemoryRequestsCarryTheLowByteOfTheUnitInUnitOrder) {
    use({reg(0, 4, mapped, 0x1202, 0x10), reg(1, 4, mapped, 0x0301, 0x20)});
    bytes buffer(8);
    read_context({0, 1}, buffer);
    ASSERT_EQ(memory.requests.size(), 2u);
    EXPECT_EQ(memory.requests[0].type, 0x01u);
    EXPECT_EQ(memory.requests[0].range, zel::make_range32(0x20, 4));
    EXPECT_EQ(memory.requests[1].type, 0x02u);
}

TEST_F(RegisterContextTest, ShiftedAndSwappedMemoryRegisters) {
    // A positive shift moves the value right on a read and left on a write; a negative one does
    // the opposite. The four registers are contiguous, 4 + 4 + 4 + 16 = 28 bytes from 0x100, so a
    // single request covers them.
    use({reg(0, 4, mapped, 1, 0x100, 4), reg(1, 4, mapped, 1, 0x104, -4),
         reg(2, 4, mapped, 1, 0x108), reg(3, 16, mapped, 1, 0x10C)});
    memory.put32(0x100, 0x12345678);
    memory.put32(0x104, 0x01234567);
    memory.put32(0x108, 0x11223344);
    const std::uint32_t words[] = {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10};
    for (int i = 0; i < 4; ++i) {
        memory.put32(0x10C + 4 * i, words[i]);
    }

    bytes plain(28);
    read_context({0, 1, 2, 3}, plain);
    // 0x12345678 shifted right by 4 gives 0x01234567, and 0x01234567 shifted left by 4 gives
    // 0x12345670. The 16-byte register comes out with its four memory words in reverse order.
    EXPECT_EQ(plain, buffer_builder()
                         .u32(0x01234567)
                         .u32(0x12345670)
                         .u32(0x11223344)
                         .u32(0x0D0E0F10)
                         .u32(0x090A0B0C)
                         .u32(0x05060708)
                         .u32(0x01020304)
                         .done());
    ASSERT_EQ(memory.requests.size(), 1u);
    EXPECT_EQ(memory.requests[0].range, zel::make_range32(0x100, 28));

    // Swapping keeps the word order of the plain read and reverses the bytes inside each word, so
    // the last memory word, 0x0D0E0F10, leads as 0x100F0E0D.
    bytes swapped(20);
    read_context({2, 3}, swapped, true);
    EXPECT_EQ(swapped, buffer_builder()
                           .u32(0x44332211)
                           .u32(0x100F0E0D)
                           .u32(0x0C0B0A09)
                           .u32(0x08070605)
                           .u32(0x04030201)
                           .done());

    memory = fake_memory();
    write_context({0, 1, 2, 3}, plain);
    // The low digit 8 was shifted out by the read, so writing the value back to emptied memory
    // gives 0x12345670, not the original word.
    EXPECT_EQ(memory.get32(0x100), 0x12345670u);
    EXPECT_EQ(memory.get32(0x104), 0x01234567u);
    EXPECT_EQ(memory.get32(0x108), 0x11223344u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(memory.get32(0x10C + 4 * i), words[i]);
    }

    memory = fake_memory();
    write_context({2, 3}, swapped, true);
    EXPECT_EQ(memory.get32(0x108), 0x11223344u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(memory.get32(0x10C + 4 * i), words[i]);
    }
}

// A request that does not match the table, or a buffer of the wrong length, moves nothing:
// neither the registers before the fault nor the memory-mapped ones.
TEST_F(RegisterContextTest, MismatchedRequestsTransferNothing) {
    // Two core registers and a mapped one, so that a partial transfer by either route would leave
    // a trace in a log.
    use({reg(80, 4, rw), reg(81, 4, rw), reg(0, 4, mapped, 1, 0x100)});
    const bytes eight(8, 0x11);
    const bytes twelve(12, 0x11);
    const bytes sixteen(16, 0x11);

    // The unknown index 99 stands last, after valid entries that would already have been written
    // if checking and writing went hand in hand.
    EXPECT_THROW(write_list({{80, 4}, {0, 4}, {99, 4}}, twelve), registers::invalid_register_index);
    EXPECT_THROW(write_context({80, 0, 99}, twelve), registers::invalid_register_index);
    EXPECT_EQ(context_error([&] {
                  write_list({{80, 4}, {0, 4}, {81, 4}}, eight);
              }),
              "Register Context too small, did not process registers D0Ar6\n");
    // The list's size sets the slot: register 80 claims all 8 bytes, so both following registers
    // are left out, and the message names them in list order.
    EXPECT_EQ(context_error([&] {
                  write_list({{80, 8}, {0, 4}, {81, 4}}, eight);
              }),
              "Register Context too small, did not process registers TXENABLE D0Ar6\n");
    EXPECT_EQ(context_error([&] {
                  write_context({80, 0, 81}, sixteen);
              }),
              "Register Context too large by 4 bytes\nPlease check MARLSTONE(or "
              "RE-Dadozi)/XQ-sim versions");
    EXPECT_EQ(context_error([&] {
                  write_list({{80, 4}, {0, 4}, {81, 3}}, twelve);
              }),
              "Register size 3 of register index 81 is not 1, 2, 4, 8 or 16");
    // The logs add up over the test, so this one check covers all the rejected writes above.
    EXPECT_TRUE(untouched());

    bytes read_buffer(8, 0xAA);
    EXPECT_THROW(read_list({{80, 4}, {99, 4}}, read_buffer), registers::invalid_register_index);
    EXPECT_EQ(context_error([&] {
                  read_list({{80, 4}, {0, 4}, {81, 4}}, read_buffer);
              }),
              "Register Context too small, did not process registers D0Ar6\n");
    EXPECT_TRUE(untouched());
    EXPECT_EQ(read_buffer, bytes(8, 0xAA));
}

TEST_F(RegisterContextTest, BlockRunningPastTheTopOfTheAddressSpaceMovesNothing) {
    // 0xFFFFFFFC + 8 passes the end of the 32-bit address space, so no valid range can be formed
    // for register 0.
    use({reg(80, 4, rw), reg(0, 8, mapped, 1, 0xFFFFFFFC)});
    // With a value preset, reading register 80 too early would succeed and be logged, and
    // untouched() would then catch it. Memory ranges therefore have to be formed before core
    // registers are read.
    processor.values[80] = std::uint32_t{5};
    bytes buffer(12);
    EXPECT_THROW(read_context({80, 0}, buffer), zel::invalid_range_error);
    EXPECT_TRUE(untouched());
}

// Unlike a malformed request, a failure during the transfer comes after work has begun: register
// 80 is read, then 81 throws, and the error reaches the caller as a std::runtime_error. Both
// attempts are in the log.
TEST_F(RegisterContextTest, FailuresOfTheCorePassThrough) {
    use({reg(80, 4, rw), reg(81, 4, rw)});
    processor.values[80] = std::uint32_t{5};
    processor.failing = 81;
    bytes buffer(8);
    EXPECT_THROW(read_context({80, 81}, buffer), std::runtime_error);
    EXPECT_EQ(processor.reads.size(), 2u);
}

} // namespace
