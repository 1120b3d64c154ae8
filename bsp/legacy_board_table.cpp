/*
 * Converts between a flat stream of 32-bit words and a tree of one board record, its SoC records
 * and their core records. Each record starts with its own size in bytes, and the reader uses that
 * size to find the next record, so a record may be shorter or longer than the fields known here.
 * The counts in the board and SoC records drive the nested reading loops, so a parent is read
 * before its children. Writing walks the tree in the same order, but follows the vectors and each
 * record's size field.
 */
#include "bsp/legacy_board_table.h"

#include "foundation/text/strings.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <stdexcept>

namespace xq {
namespace {

void collect(std::vector<std::uint32_t*>& out, std::uint32_t& field) {
    out.push_back(&field);
}

// An array field contributes one pointer per element, so it takes N consecutive words of the
// record.
template <std::size_t N>
void collect(std::vector<std::uint32_t*>& out, std::array<std::uint32_t, N>& fields) {
    for (std::uint32_t& field : fields) {
        out.push_back(&field);
    }
}

// The argument order is the word order of the record in the stream; the comma fold visits the
// fields left to right. The pointers refer into the record itself and are good only while it
// lives.
template <class... Fields>
std::vector<std::uint32_t*> field_list(Fields&... fields) {
    std::vector<std::uint32_t*> out;
    (collect(out, fields), ...);
    return out;
}

// Copies the first `count` words of `w` (at most as many as there are fields) into the fields.
void copy_words(const std::vector<std::uint32_t*>& fields, const std::uint32_t* w,
                std::size_t count) {
    // A short record leaves the later fields as they were: 3 words given to a record of 10 fields
    // set the first 3. Words beyond the last field are ignored.
    std::size_t n = std::min(count, fields.size());
    for (std::size_t i = 0; i < n; ++i) {
        *fields[i] = w[i];
    }
}

} // namespace

// The order here must match the list in assign, or a table would not survive being written and
// read back.
std::array<std::uint32_t, board_table::canonical_words> board_table::words() const {
    return {size, taps_on_chain, num_of_socs};
}

void board_table::assign(const std::uint32_t* w, std::size_t count) {
    copy_words(field_list(size, taps_on_chain, num_of_socs), w, count);
}

std::array<std::uint32_t, soc_table::canonical_words> soc_table::words() const {
    return {size,     pos_in_chain, ir_length,    jtag_id,       j_zel_attn,
            tap_type, num_of_cores, j_zel_status, j_zel_control, taps_per_soc};
}

void soc_table::assign(const std::uint32_t* w, std::size_t count) {
    copy_words(field_list(size, pos_in_chain, ir_length, jtag_id, j_zel_attn, tap_type,
                          num_of_cores, j_zel_status, j_zel_control, taps_per_soc),
               w, count);
}

core_table::~core_table() = default;

std::vector<std::uint32_t> core_table::words() const {
    // The field list hands out writable pointers because assign stores through them; here they are
    // only read, so the const object stays unchanged.
    std::vector<std::uint32_t*> fields = const_cast<core_table*>(this)->fields();
    std::vector<std::uint32_t> out;
    out.reserve(fields.size());
    for (const std::uint32_t* field : fields) {
        out.push_back(*field);
    }
    return out;
}

void core_table::assign(const std::uint32_t* w, std::size_t count) {
    copy_words(fields(), w, count);
}

// The core record lists below start with these same two fields, which lets a reader learn the
// core's id before it knows the record's type.
std::vector<std::uint32_t*> core_table::fields() {
    return field_list(size, core_zel_id);
}

// Position is the format: a field inserted in the middle would shift the meaning of every later
// word in existing streams.
std::vector<std::uint32_t*> korva_core_table::fields() {
    return field_list(size, core_zel_id, debug_rev, j_zel, j_zel_f, j_zel_m, extra_shifts,
                      extra_poll_on_read, reset_master, debug_master, corereg_interlock,
                      corereg_arbitrate, icache_size, dcache_size, cache_ways, cache_line_size,
                      data_watch_fix, cache_contexts, trace_version, korva_core_base,
                      core_code_mem_size, core_data_mem_size, thread_type, hw_break_controllers,
                      hw_watch_controllers, global_address_registers, global_data_registers,
                      global_accumulators, fpu_type, dsp_type, cache_type, debug_type, txenable0,
                      korvac_id, core_id_reg, core_config2, core_config3);
}

std::vector<std::uint32_t*> mips_core_table::fields() {
    return field_list(size, core_zel_id, dcr, prid, config, mvp_conf0, num_vcs, bev_overlay_base,
                      bev_overlay_size, gcr_config, ibs, dbs, cbtc, trace_word_length,
                      bev_base_phys, perfctl_count, watch_count, srsctl, vpeconf0, vpeconf1,
                      tcbconfig);
}

} // namespace xq

namespace bsp {
namespace {

const char* const eof_message = "EOF reached whilst reading size field from ";
const char* const size_message =
    "Size field is %u bytes but only %u bytes remain in the stream whilst parsing %s";
// A size below one word would leave the reader on the same words for ever.
const char* const small_size_message =
    "Size field is %u bytes, too small to hold the size field itself, whilst parsing %s";

// Walks the word stream record by record.
class record_reader {
public:
    record_reader(const std::uint32_t* words, std::size_t count) : words_(words), count_(count) {}

    // Checks the size field of the record at the current position and returns the record's
    // length in words, without moving on.
    std::size_t record_words(const std::string& name) const {
        // The position never passes the end, since it moves only by lengths checked below, so
        // equality is enough. An empty stream also ends here.
        if (pos_ == count_) {
            throw LoadError(eof_message + name);
        }
        std::uint32_t size = words_[pos_];
        if (size < 4) {
            throw LoadError(zel::format_text(small_size_message, size, name.c_str()));
        }
        // Rounds down to whole words: a size of 10 bytes gives 2 words. With a size of 40 and 7
        // words left, 10 exceeds 7 and the message reports 40 and 28 bytes.
        std::size_t n = size / 4;
        std::size_t remaining = count_ - pos_;
        if (remaining < n) {
            // remaining < n <= 2^30, so its byte count fits the field's width.
            throw LoadError(zel::format_text(size_message, size & ~3u,
                                             static_cast<unsigned>(remaining * 4), name.c_str()));
        }
        return n;
    }

    // Reads the record at the current position over `record`'s defaults without moving on.
    template <class Record>
    std::size_t peek(Record& record, const std::string& name) const {
        std::size_t n = record_words(name);
        record.assign(words_ + pos_, n);
        return n;
    }

    // The stream's size has done its work once the length is known. It is replaced by the
    // canonical size so that the record, now filled out with defaults, is later written at full
    // length.
    template <class Record>
    void read(Record& record, const std::string& name, std::uint32_t canonical_size) {
        std::size_t n = peek(record, name);
        record.size = canonical_size;
        pos_ += n;
    }

    void skip(std::size_t n) { pos_ += n; }

private:
    const std::uint32_t* words_;
    std::size_t count_;
    std::size_t pos_ = 0;
};

template <class Record>
boost::shared_ptr<xq::core_table> read_core(record_reader& reader, const std::string& name) {
    boost::shared_ptr<Record> core = boost::make_shared<Record>();
    reader.read(*core, name, Record::canonical_size);
    return core;
}

// The size, not the number of known words, decides the length written. For a record of 10 words,
// size 12 writes the first 3 and size 48 writes all 10 and then 2 zeros.
template <class Words>
void append(std::vector<std::uint32_t>& out, const Words& words, std::uint32_t size) {
    // A record occupies its size rounded down to whole words; words past the known fields are
    // written as 0.
    std::size_t n = size / 4;
    if (n == 0) {
        throw std::invalid_argument(
            zel::format_text(small_size_message, size, "a board table record"));
    }
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(i < words.size() ? words[i] : 0u);
    }
}

} // namespace

// Ids 1 to 6, and 32 and 37, select a full layout; for any other id only the common head is kept.
LegacyCoreRecord LegacyCoreRecordFor(std::uint32_t core_zel_id) {
    if (core_zel_id >= 1 && core_zel_id <= 6) {
        return LegacyCoreRecord::Korva;
    }
    if (core_zel_id == 32 || core_zel_id == 37) {
        return LegacyCoreRecord::Mips;
    }
    return LegacyCoreRecord::Head;
}

LegacyBoardTable ReadLegacyBoardTable(const std::vector<std::uint32_t>& words) {
    return ReadLegacyBoardTable(words.data(), words.size());
}

LegacyBoardTable ReadLegacyBoardTable(const std::uint32_t* words, std::size_t count) {
    record_reader reader(words, count);
    LegacyBoardTable table;
    reader.read(table.board, "board table", xq::board_table::canonical_size);
    // The count comes from the stream, but each pass consumes at least one word or throws, so an
    // overlarge count ends in a LoadError.
    for (std::uint32_t j = 0; j < table.board.num_of_socs; ++j) {
        LegacySoC soc;
        reader.read(soc.soc, zel::format_text("SoC #%u", j), xq::soc_table::canonical_size);
        for (std::uint32_t i = 0; i < soc.soc.num_of_cores; ++i) {
            std::string name = zel::format_text("core #%u of SoC #%u", i, j);
            xq::core_table head;
            // Peeking leaves the position alone, so the chosen type can read the same record again
            // from its first word.
            std::size_t n = reader.peek(head, name);
            switch (LegacyCoreRecordFor(head.core_zel_id)) {
            case LegacyCoreRecord::Korva:
                soc.cores.push_back(read_core<xq::korva_core_table>(reader, name));
                break;
            case LegacyCoreRecord::Mips:
                soc.cores.push_back(read_core<xq::mips_core_table>(reader, name));
                break;
            case LegacyCoreRecord::Head:
                // The head already holds what is kept, so it is copied and the whole record is
                // skipped. Words past the id are dropped and will not reappear on writing.
                head.size = xq::core_table::canonical_size;
                soc.cores.push_back(boost::make_shared<xq::core_table>(head));
                reader.skip(n);
                break;
            }
        }
        table.socs.push_back(std::move(soc));
    }
    return table;
}

// The counts are written as stored, so the caller must keep them equal to the vector lengths for
// the result to read back as the same tree.
std::vector<std::uint32_t> WriteLegacyBoardTable(const LegacyBoardTable& table) {
    std::vector<std::uint32_t> out;
    append(out, table.board.words(), table.board.size);
    for (const LegacySoC& soc : table.socs) {
        append(out, soc.soc.words(), soc.soc.size);
        for (const boost::shared_ptr<xq::core_table>& core : soc.cores) {
            if (!core) {
                throw std::invalid_argument("A board table core entry holds no record");
            }
            append(out, core->words(), core->size);
        }
    }
    return out;
}

} // namespace bsp
