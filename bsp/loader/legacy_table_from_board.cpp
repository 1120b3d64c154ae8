/*
 * Turns the settings found below a board object into binary records: one for the board, one per
 * SoC and one per core. LegacyTableFromBoard walks the tree and passes the settings of one object
 * at a time to ApplySettings, which splits the name, converts the value and calls SetTableField
 * for the record's class. That overload picks a layout array, and WordPosition turns name and
 * index into the word that SetWord changes. The arrays are the link between setting names and
 * record words, so their order must follow the records. Sizes and the SoC count are written after
 * the settings, so a setting can't change them.
 */
#include "bsp/loader/legacy_table_from_board.h"

#include "bsp/loader/document_loader.h"
#include "bsp/model/errors.h"
#include "bsp/model/text_helpers.h"
#include "foundation/text/strings.h"

#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace bsp {

namespace {

// One field of a record: its name and its length in words (1 for a plain field).
struct field_layout {
    const char* name;
    std::size_t words;
};

// The fields of each record kind in word order.
constexpr field_layout board_fields[] = {{"size", 1}, {"taps_on_chain", 1}, {"num_of_socs", 1}};

constexpr field_layout soc_fields[] = {
    {"size", 1},          {"pos_in_chain", 1}, {"ir_length", 1},    {"jtag_id", 1},
    {"j_zel_attn", 1},    {"tap_type", 1},     {"num_of_cores", 1}, {"j_zel_status", 1},
    {"j_zel_control", 1}, {"taps_per_soc", 1}};

constexpr field_layout core_fields[] = {{"size", 1}, {"core_zel_id", 1}};

// Array fields push back everything behind them: core_code_mem_size fills words 20 to 27,
// core_data_mem_size 28 to 35 and thread_type 36 to 39, so hw_break_controllers is word 40.
constexpr field_layout korva_core_fields[] = {
    {"size", 1},
    {"core_zel_id", 1},
    {"debug_rev", 1},
    {"j_zel", 1},
    {"j_zel_f", 1},
    {"j_zel_m", 1},
    {"extra_shifts", 1},
    {"extra_poll_on_read", 1},
    {"reset_master", 1},
    {"debug_master", 1},
    {"corereg_interlock", 1},
    {"corereg_arbitrate", 1},
    {"icache_size", 1},
    {"dcache_size", 1},
    {"cache_ways", 1},
    {"cache_line_size", 1},
    {"data_watch_fix", 1},
    {"cache_contexts", 1},
    {"trace_version", 1},
    {"korva_core_base", 1},
    {"core_code_mem_size", 8},
    {"core_data_mem_size", 8},
    {"thread_type", 4},
    {"hw_break_controllers", 1},
    {"hw_watch_controllers", 1},
    {"global_address_registers", 1},
    {"global_data_registers", 1},
    {"global_accumulators", 1},
    {"fpu_type", 1},
    {"dsp_type", 1},
    {"cache_type", 1},
    {"debug_type", 1},
    {"txenable0", 1},
    {"korvac_id", 1},
    {"core_id_reg", 1},
    {"core_config2", 1},
    {"core_config3", 1},
};

// config fills words 4 to 11, so config[3] is word 7 and mvp_conf0 is word 12.
constexpr field_layout mips_core_fields[] = {
    {"size", 1},
    {"core_zel_id", 1},
    {"dcr", 1},
    {"prid", 1},
    {"config", 8},
    {"mvp_conf0", 1},
    {"num_vcs", 1},
    {"bev_overlay_base", 1},
    {"bev_overlay_size", 1},
    {"gcr_config", 1},
    {"ibs", 1},
    {"dbs", 1},
    {"cbtc", 1},
    {"trace_word_length", 1},
    {"bev_base_phys", 1},
    {"perfctl_count", 1},
    {"watch_count", 1},
    {"srsctl", 1},
    {"vpeconf0", 1},
    {"vpeconf1", 1},
    {"tcbconfig", 1},
};

template <std::size_t N>
constexpr std::size_t WordCount(const field_layout (&fields)[N]) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < N; ++i) {
        total += fields[i].words;
    }
    return total;
}

// These checks stop the build when a layout and its record differ in total length, as after adding
// a word to just one of them. They can't notice two swapped names, since the sum stays the same.
static_assert(WordCount(board_fields) == xq::board_table::canonical_words, "board fields");
static_assert(WordCount(soc_fields) == xq::soc_table::canonical_words, "SoC fields");
static_assert(WordCount(core_fields) == xq::core_table::canonical_words, "core fields");
static_assert(WordCount(korva_core_fields) == xq::korva_core_table::canonical_words,
              "Korva core fields");
static_assert(WordCount(mips_core_fields) == xq::mips_core_table::canonical_words,
              "MIPS core fields");

// Filled with table, setting name, raw value and reason, for example: Ignoring SoC[0].foo=1 : soc
// table has no setting 'foo'.
const char* const ignoring_message = "Ignoring %s.%s=%s : %s";
const char* const field_name_message = "Failed to convert %s.\"%s\" to a valid field name";
const char* const value_message =
    "Failed to convert value \"%s\" for setting %s.%s to a 32-bit unsigned integer";
const char* const missing_core_id_message =
    "Bad configuration for %s because core_zel_id setting is not present";
const char* const legacy_link_message =
    "Legacy DCD filename encountered in CoreInfo but Marlstone 8.2 does not support the legacy "
    "system.\nPlease contact Marlstone support for assistance.";

// The word position of a field's element; throws the setter's errors.
template <std::size_t N>
std::size_t WordPosition(const field_layout (&fields)[N], const char* kind,
                         const std::string& field, int index) {
    // Counts the words of the fields passed so far, so at a match it is the word where that field
    // starts. For config[3] in mips_core_fields the four single words in front give 4, and the
    // index makes it 7.
    std::size_t position = 0;
    for (const field_layout& f : fields) {
        if (field == f.name) {
            // A negative index must not wrap into a huge position that passes the check.
            if (index < 0 || static_cast<std::size_t>(index) >= f.words) {
                throw std::range_error(
                    FormatMessage("index out of range for %s[%d]", field, f.words));
            }
            return position + static_cast<std::size_t>(index);
        }
        position += f.words;
    }
    throw std::runtime_error(std::string(kind) + " table has no setting '" + field + "'");
}

template <class Record, std::size_t N>
void SetWord(Record& record, const field_layout (&fields)[N], const char* kind,
             const std::string& field, std::uint32_t value, int index) {
    // This may throw, so it runs before the words are read and changed; a refused setting leaves
    // the record as it was.
    const std::size_t position = WordPosition(fields, kind, field, index);
    auto words = record.words();
    words[position] = value;
    record.assign(words.data(), words.size());
}

struct field_name {
    std::string field;
    int index = 0;
};

// Splits at the first bracket: config[3] gives field config and index 3, while config and config[]
// both give index 0. The index isn't compared with the field's length here. WordPosition does that
// later, so config[9] passes this step and ends as a logged warning, whereas config[x] ends the
// conversion with LoadError.
field_name ParseFieldName(const std::string& setting, const std::string& table) {
    const std::size_t open = setting.find('[');
    if (open == std::string::npos) {
        return field_name{setting, 0};
    }
    field_name parsed{setting.substr(0, open), 0};
    std::string rest = setting.substr(open + 1);
    zel::trim_right(rest, "]");
    if (!rest.empty()) {
        try {
            parsed.index = LexicalCastInt(rest);
        } catch (const boost::bad_lexical_cast&) {
            throw LoadError(FormatMessage(field_name_message, table, setting));
        }
    }
    return parsed;
}

// The whole text must be a number: 0x10 gives 16 and 010 gives 8, but 08 fails because octal
// reading stops at the 8. table and setting serve the error text alone.
std::uint32_t ConvertSettingValue(const std::string& value, const std::string& table,
                                  const std::string& setting) {
    // Automatic base: "0x" hexadecimal, a leading "0" octal, else decimal; trailing white
    // space only. No sign and no leading white space.
    const bool digits_first = !value.empty() && value[0] >= '0' && value[0] <= '9';
    // strtoull doesn't reset errno on success, so an error left from earlier would make a good
    // number look out of range.
    errno = 0;
    char* end = nullptr;
    // The first-digit test keeps out what strtoull itself would accept, such as a minus sign, with
    // which -1 would wrap to a huge number. When the test fails, end stays null, but whole is then
    // false and the loop below doesn't read through it.
    const unsigned long long number = digits_first ? std::strtoull(value.c_str(), &end, 0) : 0;
    bool whole = digits_first && errno == 0 && end != value.c_str();
    for (const char* rest = end; whole && *rest != '\0'; ++rest) {
        whole = std::isspace(static_cast<unsigned char>(*rest)) != 0;
    }
    // 0x100000000 fits the wider type and parses without an error, so the 32-bit limit needs its
    // own test. The length test refuses text with an embedded zero character, behind which
    // strtoull and the loop see nothing.
    if (!whole || number > 0xffffffffULL ||
        static_cast<std::size_t>(std::strlen(value.c_str())) != value.size()) {
        throw LoadError(FormatMessage(value_message, value, table, setting));
    }
    return static_cast<std::uint32_t>(number);
}

// Applies every setting of object to record through set(record, field, value, index).
template <class Record, class Setter>
void ApplySettings(const std::vector<std::pair<std::string, std::string>>& settings,
                   const std::string& table, Record& record, zel::logger& report, Setter set) {
    for (const auto& setting : settings) {
        // Splitting and converting stand outside the try block, so a malformed index or value
        // leaves as LoadError and ends the whole conversion. An error from set, such as an unknown
        // field, costs just that one setting.
        const field_name name = ParseFieldName(setting.first, table);
        const std::uint32_t value = ConvertSettingValue(setting.second, table, setting.first);
        try {
            set(record, name.field, value, name.index);
        } catch (const std::exception& error) {
            report.warning(FormatMessage(ignoring_message, table, setting.first, setting.second,
                                         error.what()));
        }
    }
}

// SetTableField is overloaded, so its bare name can't be deduced as the Setter argument of
// ApplySettings. SetAny<Record> names one function, and the overload is chosen inside it from the
// static type of the record.
template <class Record>
void SetAny(Record& record, const std::string& field, std::uint32_t value, int index) {
    SetTableField(record, field, value, index);
}

// A record of class Record for the core, filled from its settings.
template <class Record>
boost::shared_ptr<xq::core_table>
FilledCoreRecord(std::uint32_t id, const std::vector<std::pair<std::string, std::string>>& settings,
                 const std::string& table, zel::logger& report) {
    auto record = boost::make_shared<Record>();
    // A core without settings has nothing in the next step that would write this field, so the id
    // is stored here.
    record->core_zel_id = id;
    // The concrete class matters: through a core_table reference the overload with two fields
    // would be chosen, and a name such as prid would be refused.
    ApplySettings(settings, table, *record, report, SetAny<Record>);
    // A size setting must not change how the record is written.
    record->size = record->record_size();
    return record;
}

// The core's record of the kind its id selects.
boost::shared_ptr<xq::core_table>
CoreRecord(std::uint32_t id, const std::vector<std::pair<std::string, std::string>>& settings,
           const std::string& table, zel::logger& report) {
    switch (LegacyCoreRecordFor(id)) {
    case LegacyCoreRecord::Korva:
        return FilledCoreRecord<xq::korva_core_table>(id, settings, table, report);
    case LegacyCoreRecord::Mips:
        return FilledCoreRecord<xq::mips_core_table>(id, settings, table, report);
    // The plain record knows just size and core_zel_id, so other settings of such a core are
    // logged and skipped.
    case LegacyCoreRecord::Head:
    default:
        return FilledCoreRecord<xq::core_table>(id, settings, table, report);
    }
}

} // namespace

void SetTableField(xq::board_table& record, const std::string& field, std::uint32_t value,
                   int index) {
    SetWord(record, board_fields, "board", field, value, index);
}

void SetTableField(xq::soc_table& record, const std::string& field, std::uint32_t value,
                   int index) {
    SetWord(record, soc_fields, "soc", field, value, index);
}

void SetTableField(xq::core_table& record, const std::string& field, std::uint32_t value,
                   int index) {
    SetWord(record, core_fields, "core", field, value, index);
}

// An overload of its own is needed although this record also converts to core_table; without it
// the call would compile and use the two-word layout.
void SetTableField(xq::korva_core_table& record, const std::string& field, std::uint32_t value,
                   int index) {
    SetWord(record, korva_core_fields, "korva_core", field, value, index);
}

void SetTableField(xq::mips_core_table& record, const std::string& field, std::uint32_t value,
                   int index) {
    SetWord(record, mips_core_fields, "mips_core", field, value, index);
}

LegacyBoardTable LegacyTableFromBoard(const Board& board, zel::logger& report) {
    LegacyBoardTable table;
    table.socs.clear();
    ApplySettings(SettingsAsPairs(board), "board", table.board, report, SetAny<xq::board_table>);
    // A setting may name size or num_of_socs too. Writing both after ApplySettings lets the
    // computed values win.
    table.board.size = xq::board_table::canonical_size;
    table.board.num_of_socs = 0;

    int configured_cores = 0;
    int soc_index = 0;
    for (const SoC& soc : ChildrenOfType<SoC>(board)) {
        LegacySoC legacy;
        const std::string soc_table = FormatMessage("SoC[%d]", soc_index);
        ApplySettings(SettingsAsPairs(soc), soc_table, legacy.soc, report, SetAny<xq::soc_table>);
        legacy.soc.size = xq::soc_table::canonical_size;
        int core_index = 0;
        for (const CoreInfo& core : ChildrenOfType<CoreInfo>(soc)) {
            if (ChildrenOfType<XQConfiguration>(core).begin() !=
                ChildrenOfType<XQConfiguration>(core).end()) {
                throw LoadError(legacy_link_message);
            }
            const auto settings = SettingsAsPairs(core);
            const std::string core_table = FormatMessage("SoC[%d].core[%d]", soc_index, core_index);
            // The id selects the record's class, so it has to be known before the record exists.
            // The settings are searched here and applied later.
            std::uint32_t id = 0;
            bool found = false;
            for (const auto& setting : settings) {
                if (setting.first == "core_zel_id") {
                    id = ConvertSettingValue(setting.second, core_table, setting.first);
                    found = true;
                    break;
                }
            }
            // A core without settings is accepted with id 0: it keeps its place among the SoC's
            // cores but doesn't count as configured.
            if (!found && !settings.empty()) {
                throw LoadError(FormatMessage(missing_core_id_message, core_table));
            }
            legacy.cores.push_back(CoreRecord(id, settings, core_table, report));
            if (id != 0) {
                ++configured_cores;
            }
            ++core_index;
        }
        table.socs.push_back(legacy);
        ++table.board.num_of_socs;
        ++soc_index;
    }
    // This also catches a board with no SoC or no core at all, since the count then never leaves
    // zero.
    if (configured_cores == 0) {
        throw BoardContainsNoConfigurationError();
    }
    return table;
}

} // namespace bsp
