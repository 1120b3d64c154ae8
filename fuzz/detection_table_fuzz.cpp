// Target detection data tables as a host sends them: any bytes read as a table from a buffer of
// exactly their size. A table that is refused leaves the table it was read into as it was; one
// that is read has the length table_size reports, writes back in that many bytes and reads back
// from them as the same table. The counts of a read table stay within their bounds, and a
// buffer off a word boundary is refused.

#include "fuzz/fuzz_input.h"

#include "foundation/base/exceptions.h"
#include "jtag/chain/chain_table.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A heap block of exactly `size` bytes, word aligned like every block of operator new.
struct block {
    explicit block(std::size_t size) : bytes(new std::uint8_t[size == 0 ? 1 : size]), size(size) {}
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size;
};

tdd::chain_table marker_table() {
    tdd::chain_table table;
    table.header.taps_on_chain = 77;
    table.rows.resize(1);
    table.rows[0].jtag_id = 0x5EED;
    return table;
}

void check_bounds(const tdd::chain_table& table) {
    fuzz::check(table.rows.size() == table.header.soc_count, "row count differs from the header");
    fuzz::check(table.rows.size() <= tdd::max_socs, "too many SoC rows");
    for (const tdd::soc& row : table.rows) {
        fuzz::check(row.cores.size() == row.core_count, "core count differs from the row");
        fuzz::check(row.cores.size() <= tdd::max_cores_per_soc, "too many cores");
        fuzz::check(row.taps_per_soc <= tdd::max_taps_per_soc, "too many TAPs");
        fuzz::check(row.size >= 4, "a row shorter than its size word");
        for (const auto& core : row.cores) {
            fuzz::check(core->size >= 4, "a descriptor shorter than its size word");
        }
    }
}

void write_and_read_back(const tdd::chain_table& table, std::size_t size) {
    block out(size);
    if (size > 0) {
        std::memset(out.bytes.get(), 0xA5, size);
    }
    const std::size_t written = tdd::write_table(table, out.bytes.get(), out.size);
    fuzz::check(written == size, "written length differs from table_size");
    fuzz::check(tdd::table_size(out.bytes.get(), written) == written,
                "table_size of a written table differs from its length");
    tdd::chain_table again;
    tdd::read_table(out.bytes.get(), written, again);
    fuzz::check(again == table, "a written table reads back differently");

    if (size >= 4) {
        block smaller(size - 4);
        try {
            tdd::write_table(table, smaller.bytes.get(), smaller.size);
            fuzz::fail("a table was written into a buffer too small for it");
        } catch (const exceptions::base_exception&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    block in(size);
    if (size > 0) {
        std::memcpy(in.bytes.get(), data, size);
    }

    tdd::chain_table table = marker_table();
    std::size_t length = 0;
    bool read = false;
    try {
        tdd::read_table(in.bytes.get(), in.size, table);
        read = true;
        length = tdd::table_size(in.bytes.get(), in.size);
    } catch (const exceptions::base_exception& e) {
        fuzz::check(!read, std::string("table_size refused a table that was read: ") + e.what());
        fuzz::check(table == marker_table(), "a refused table changed the table");
        try {
            tdd::table_size(in.bytes.get(), in.size);
            fuzz::fail("table_size measured a table that was refused");
        } catch (const exceptions::base_exception&) {
        }
    }
    if (read) {
        fuzz::check(length <= size, "table_size reaches past the bytes received");
        check_bounds(table);
        try {
            fuzz::check(tdd::ir_lengths_of_table(table).size() <= tdd::max_socs * 255,
                        "IR-length list beyond its bounds");
        } catch (const exceptions::base_exception&) {
            // An IR length that does not fit a list entry.
        }
        write_and_read_back(table, length);
    }

    // The same bytes one byte off a word boundary.
    if (size > 1) {
        block shifted(size + 1);
        std::memcpy(shifted.bytes.get() + 1, data, size);
        tdd::chain_table untouched = marker_table();
        try {
            tdd::read_table(shifted.bytes.get() + 1, size, untouched);
            fuzz::fail("a table off a word boundary was read");
        } catch (const exceptions::base_exception& e) {
            fuzz::check(e.code() == 1, "an unaligned table was refused with another code");
        }
    }
    return 0;
}
