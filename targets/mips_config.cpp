/*
 * Turns the raw identification, configuration and debug words of a core into answers about its
 * features. The two make_config functions gather the words, from a live target or from a probe's
 * record, and hand them to the constructor, which stores them and looks the core up in the core
 * table. The feature questions keep no results: they decode the stored words on each call, so a
 * word replaced later changes their answers. Facts that need further register reads, such as cache
 * register codes, performance counters and guest ids, are stored as members, and
 * read_configuration refreshes or completes them on a live target.
 */
#include "targets/mips_config.h"

#include "foundation/text/string_utils.h"
#include "targets/mips_register_naming.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <tuple>

namespace targets {
namespace mips {

namespace {

constexpr auto cp0 = cp0_index;

constexpr std::uint32_t reg_fir = 67;
constexpr std::uint32_t reg_status = cp0(12, 0);
constexpr std::uint32_t reg_prid = cp0(15, 0);
constexpr std::uint32_t reg_config0 = cp0(16, 0);
constexpr std::uint32_t reg_config7 = cp0(16, 7);
constexpr std::uint32_t reg_mvpconf0 = cp0(0, 2);
constexpr std::uint32_t reg_srsctl = cp0(12, 2);
constexpr std::uint32_t reg_perfctl0 = cp0(25, 0);
constexpr std::uint32_t reg_perfctl1 = cp0(25, 2);
constexpr std::uint32_t reg_perfctl2 = cp0(25, 4);
constexpr std::uint32_t reg_guestctl0 = cp0(12, 6);
constexpr std::uint32_t reg_guestctl1 = cp0(10, 4);

// The Hi register asked about for each cache register code, in the order of the codes. L2 and
// L3 share theirs.
constexpr std::uint32_t cache_hi_registers[cache_code_count] = {
    cp0(29, 0), cp0(29, 1), cp0(29, 2), cp0(29, 3), cp0(29, 4), cp0(29, 5), cp0(29, 4), cp0(29, 5),
};

// Marks a word as unknown: is_present refuses it, so a bit test guarded by is_present answers
// false instead of finding every bit set.
constexpr std::uint32_t all_ones = 0xFFFFFFFFu;
constexpr std::uint32_t more_config_bit = 31;

// n must be below 32, since a wider shift of a 32-bit word is undefined.
constexpr bool bit(std::uint32_t word, unsigned n) {
    return ((word >> n) & 1u) != 0;
}

// Takes width bits starting at position, counted from bit 0: field(0x0001A920, 8, 8) is 0xA9. The
// width must stay below 32, or the shift that builds the mask is undefined.
constexpr std::uint32_t field(std::uint32_t word, unsigned position, unsigned width) {
    return (word >> position) & ((1u << width) - 1u);
}

// name() falls back on this when the company has no row, so $company then receives the id in
// hexadecimal.
const char unknown_company_template[] = "Unknown MIPS(company=$company, proc_id=$proc_id)";

// Pads to two digits, so 7 gives "0x07". A larger value prints in full, and the buffer holds even
// eight digits with prefix and terminator (11 characters).
std::string hex_byte(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

// Returns a pointer into the static table, or null when the id has no row; both callers handle
// null.
const company_table_row* find_company(std::uint32_t company_id) {
    for (std::size_t i = 0; i < company_table_size; ++i) {
        if (company_table[i].company_id == company_id) {
            return &company_table[i];
        }
    }
    return nullptr;
}

// Reads registers as 32-bit words, refusing an accessor that answers with the wrong count.
std::vector<std::uint32_t> read_words(register_accessor& target,
                                      const std::vector<std::uint32_t>& indexes) {
    const std::vector<integer_variant> values = target.read_registers(indexes);
    // Callers pick answers by position, so a short answer would have them index past the end of
    // the vector.
    if (values.size() != indexes.size()) {
        throw std::runtime_error("register read answered " + std::to_string(values.size()) +
                                 " values for " + std::to_string(indexes.size()) + " registers");
    }
    std::vector<std::uint32_t> words;
    words.reserve(values.size());
    for (const integer_variant& value : values) {
        words.push_back(value.to_uint32());
    }
    return words;
}

std::uint32_t read_word(register_accessor& target, std::uint32_t index) {
    // front() has an element to return because read_words throws unless exactly one value came
    // back.
    return read_words(target, {index}).front();
}

// Config registers chain through bit 31: the words in use end with the first one that says no
// further register follows.
std::vector<std::uint32_t> configs_in_use(const std::uint32_t* words, std::size_t count) {
    // The word that ends the chain is kept too. With bit 31 set in the first word and clear in the
    // second, two words are returned, and whatever was read for later registers is dropped, so
    // has_config_register denies those registers.
    std::vector<std::uint32_t> used;
    for (std::size_t i = 0; i < count; ++i) {
        used.push_back(words[i]);
        if (!bit(words[i], more_config_bit)) {
            break;
        }
    }
    return used;
}

} // namespace

// n only gates the search: 0 and 1 look through the same list.
bool listed_processor_id(std::uint32_t processor_id, std::uint32_t n) {
    if (n >= 2) {
        return false;
    }
    const std::uint32_t* end = listed_processor_ids + listed_processor_id_count;
    return std::find(listed_processor_ids, end, processor_id) != end;
}

config::config(std::uint32_t prid, std::uint32_t status, std::uint32_t dcr,
               const std::vector<std::uint32_t>& configs)
    : prid_(prid), dcr_(dcr), status_(status) {
    for (std::size_t i = 0; i < configs.size(); ++i) {
        config_registers_[static_cast<std::uint32_t>(i)] = configs[i];
    }
    // The lookup calls has_fpu and has_mmu, so it must follow the storing of the Config words.
    // Without a matching row the cache codes keep their initial zeros and shared_cache_regs_ stays
    // false.
    if (const core_table_row* row = core_row()) {
        std::copy(std::begin(row->cache_register_codes), std::end(row->cache_register_codes),
                  cache_register_codes_.begin());
        shared_cache_regs_ = row->shared_cache_regs != 0;
    }
}

config::~config() = default;

// Finds the rows for this company and processor id by binary search, then takes the first that
// fits the core. The table must be sorted by company id, then processor id. Among rows with the
// same pair their order decides, so a row with a lower revision ceiling has to precede one with a
// higher ceiling to be reachable.
const core_table_row* config::core_row() const {
    const auto key = std::make_tuple(company_id(), processor_id());
    const core_table_row* begin = core_table;
    const core_table_row* end = core_table + core_table_size;
    const core_table_row* first =
        std::lower_bound(begin, end, key, [](const core_table_row& row, const auto& k) {
            return std::make_tuple(row.company_id, row.processor_id) < k;
        });
    const core_table_row* last =
        std::upper_bound(first, end, key, [](const auto& k, const core_table_row& row) {
            return k < std::make_tuple(row.company_id, row.processor_id);
        });
    for (const core_table_row* row = first; row != last; ++row) {
        // A requirement flag of 0 means "don't care", not "must be absent", so such a row also
        // matches a core with an FPU or MMU. The ceiling is inclusive: revision 0x20 fits a
        // highest_revision of 0x20 but not 0x1F.
        if ((row->requires_fpu == 0 || has_fpu()) && (row->requires_mmu == 0 || has_mmu()) &&
            row->highest_revision >= revision()) {
            return row;
        }
    }
    return nullptr;
}

// A name from the core table wins. Otherwise the company's template is filled in; for a company id
// 0x7F without a row and processor id 0x12 the result is "Unknown MIPS(company=0x7f,
// proc_id=0x12)".
std::string config::name() const {
    std::string cpu = cpu_name();
    if (!cpu.empty()) {
        return cpu;
    }
    const std::string proc_id = hex_byte(processor_id());
    const std::string rev = hex_byte(revision());
    std::string company;
    std::string display_template;
    if (const company_table_row* row = find_company(company_id())) {
        company = row->name;
        display_template = row->display_template;
    } else {
        company = hex_byte(company_id());
        display_template = unknown_company_template;
    }
    return zel::expand_variables(
        display_template,
        [&](const std::string& variable) -> std::string {
            if (variable == "proc_id") {
                return proc_id;
            }
            if (variable == "revision") {
                return rev;
            }
            if (variable == "company") {
                return company;
            }
            // A variable the template uses beyond these three expands to nothing.
            return std::string();
        },
        false);
}

bool config::is_big_endian() const {
    return bit(config_register(0), 15);
}

std::uint32_t config::architecture() const {
    return is_mips32() ? targets::architecture::mips32 : targets::architecture::mips64;
}

// A VPE count from the probe's record takes precedence. The cast lets is_present treat both 0 and
// -1 (a record word not read) as no count. The fallback is bits 10 to 13 of MVPConf0, which hold
// the number of VPEs minus one: 0x400 gives 2, and a word of 0 gives 1.
std::uint32_t config::vpe_rule() const {
    const std::uint32_t explicit_count = static_cast<std::uint32_t>(vpe_count_);
    if (is_present(explicit_count)) {
        return explicit_count;
    }
    return field(mvpconf0_, 10, 4) + 1;
}

std::uint32_t config::num_vpe() const {
    return vpe_rule();
}

boost::shared_ptr<cpu_info> config::clone() const {
    return boost::shared_ptr<cpu_info>(new config(*this));
}

void config::set_breakpoint_features(std::uint32_t range_support, std::uint32_t guest_support) {
    breakpoint_range_support_ = range_support;
    breakpoint_guest_support_ = guest_support;
    // Separates a reported support value of 0 from the initial 0.
    breakpoint_features_known_ = true;
}

// Config1 is missing when bit 31 of Config0 is clear, because the chain then ends at Config0; such
// a description is invalid too.
bool config::is_valid() const {
    return has_config_register(0) && has_config_register(1) && config_register(0) != all_ones &&
           config_register(1) != all_ones;
}

std::uint32_t config::address_width() const {
    return is_mips32() ? 32 : 64;
}

bool config::is_gdbserver() const {
    return false;
}

std::string config::supported_cp0_regs() const {
    return std::string();
}

std::string config::extra_fpu_regs() const {
    return "fccr fenr fexr";
}

// An absent register reads as 0, so a plain bit test on it means "feature not there". Questions
// where absence has to be told apart from 0 ask has_config_register as well.
std::uint32_t config::config_register(std::uint32_t n) const {
    auto found = config_registers_.find(n);
    return found == config_registers_.end() ? 0 : found->second;
}

bool config::has_config_register(std::uint32_t n) const {
    return config_registers_.count(n) != 0;
}

// Config0: AT (bits 13-14) is the architecture type, AR (10-12) the release, MT (7-9) the MMU.
bool config::is_mips32() const {
    return field(config_register(0), 13, 2) == 0;
}

// Differs from is_mips32 for AT value 1, a 64-bit architecture limited to 32-bit segments: the bus
// counts as 32-bit while address_width still answers 64.
bool config::bus_is_32bit() const {
    return field(config_register(0), 13, 2) != 2;
}

// Any nonzero MT value counts, including the fixed mapping type (3), which has no TLB.
bool config::has_mmu() const {
    return field(config_register(0), 7, 3) != 0;
}

// nanoMIPS shares AR value 2 with Release 6. What tells them apart is Config3: ISA must be 1 and
// the field at bits 18 to 20 at least 3, whereas has_r6_instruction_set wants that field at 2 or
// less. The two can therefore not both be true.
bool config::is_nanomips() const {
    const std::uint32_t cfg3 = config_register(3);
    return field(config_register(0), 10, 3) == 2 && field(cfg3, 14, 2) == 1 &&
           field(cfg3, 18, 3) >= 3;
}

bool config::nanomips_config5_bit21() const {
    return is_nanomips() && bit(config_register(5), 21);
}

bool config::has_r6_instruction_set() const {
    // Without Config3 there is nothing to point to nanoMIPS, so AR value 2 alone decides for
    // Release 6.
    return field(config_register(0), 10, 3) == 2 &&
           (!has_config_register(3) || field(config_register(3), 18, 3) <= 2);
}

bool config::has_fpu() const {
    return bit(config_register(1), 0);
}

bool config::has_ejtag() const {
    return bit(config_register(1), 1);
}

bool config::has_mips_16e() const {
    return bit(config_register(1), 2);
}

bool config::has_perf_counters() const {
    return bit(config_register(1), 4);
}

// Config3 ISA (bits 14-15): 0 MIPS only, 1 microMIPS only, 2 and 3 both.
bool config::has_mips32() const {
    return !has_config_register(3) || field(config_register(3), 14, 2) != 1;
}

bool config::has_micro_mips() const {
    return field(config_register(3), 14, 2) != 0;
}

bool config::has_pd_trace() const {
    return bit(config_register(3), 0);
}

bool config::has_smart() const {
    return bit(config_register(3), 1);
}

bool config::has_mt() const {
    return bit(config_register(3), 2);
}

bool config::has_iflow_trace() const {
    return bit(config_register(3), 8);
}

bool config::has_dsp1() const {
    return bit(config_register(3), 10);
}

// Config3 bit 11 is shared by has_dsp2 and has_dsp3; the instruction set decides which of them
// claims it, so at most one answers true.
bool config::has_dsp2() const {
    return bit(config_register(3), 11) && !has_r6_instruction_set() && !is_nanomips();
}

bool config::has_dsp3() const {
    return bit(config_register(3), 11) && (has_r6_instruction_set() || is_nanomips());
}

bool config::has_vze() const {
    return bit(config_register(3), 23);
}

bool config::config3_bit25() const {
    return bit(config_register(3), 25);
}

bool config::has_msa() const {
    return bit(config_register(3), 28);
}

bool config::extended_asid() const {
    return bit(config_register(4), 28);
}

bool config::config5_bit6() const {
    return bit(config_register(5), 6);
}

bool config::msa_enabled() const {
    return bit(config_register(5), 27);
}

// The mask drops the revision and the lowest processor id bit, so company 1 with processor id 0xA0
// or 0xA1 passes: 0x0001A120 masks to 0x0001A000. Config1 and Config5 must already be stored, as
// both are consulted here.
bool config::reads_config7() const {
    return (prid_ & 0x00FFFE00u) == 0x0001A000u && has_mips_16e() && bit(config_register(5), 14);
}

bool config::config7_bit22() const {
    return reads_config7() && bit(config_register(7), 22);
}

bool config::config7_bit23() const {
    return reads_config7() && bit(config_register(7), 23);
}

// Config1 holds the L1 caches (line size fields IL, bits 19-21, and DL, bits 10-12); Config2
// the L2 (SL, bits 4-7) and L3 (TL, bits 20-23).
bool config::has_l1_icache() const {
    return field(config_register(1), 19, 3) != 0;
}

bool config::has_l1_dcache() const {
    return field(config_register(1), 10, 3) != 0;
}

bool config::has_l2_cache() const {
    return field(config_register(2), 4, 4) != 0;
}

bool config::has_l3_cache() const {
    return field(config_register(2), 20, 4) != 0;
}

// The word holds three adjacent fields of equal width: ways minus one, line size code, sets code.
// For the L1 instruction cache, codes 3, 4 and 2 give 4 ways, 2 << 4 = 32 byte lines and 64 << 2 =
// 256 sets, or 32 KiB. A line code of 0 means no cache; the other fields are still filled in then,
// so callers should check present first.
cache_geometry config::geometry(bool present, std::uint32_t word, std::uint32_t position,
                                std::uint32_t width, bool level1, cache_code_slot tag_slot) const {
    const std::uint32_t ways = field(word, position, width);
    const std::uint32_t line = field(word, position + width, width);
    const std::uint32_t sets = field(word, position + 2 * width, width);
    cache_geometry result;
    result.present = present;
    result.line_size = line == 0 ? 0 : 2u << line;
    result.associativity = ways + 1;
    // In the L1 fields a sets value of 7 stands for 32 sets per way.
    result.sets_per_way = level1 && sets == 7 ? 32 : 64u << sets;
    // The data code is taken from the slot right after the tag slot, so the slot order of each
    // cache must stay tag, then data. A code that is still unknown counts as one register.
    result.tag_size = cache_register_codes_[tag_slot] == cache_code_hi_register ? 2 : 1;
    result.data_size = cache_register_codes_[tag_slot + 1] == cache_code_hi_register ? 2 : 1;
    return result;
}

cache_geometry config::l1_icache_geometry() const {
    return geometry(has_l1_icache(), config_register(1), 16, 3, true, l1_icache_tag);
}

cache_geometry config::l1_dcache_geometry() const {
    return geometry(has_l1_dcache(), config_register(1), 7, 3, true, l1_dcache_tag);
}

cache_geometry config::l2_cache_geometry() const {
    return geometry(has_l2_cache(), config_register(2), 0, 4, false, l2_cache_tag);
}

cache_geometry config::l3_cache_geometry() const {
    return geometry(has_l3_cache(), config_register(2), 16, 4, false, l3_cache_tag);
}

// FIR: F64 bit 22, L 21, W 20, 3D 19, PS 18, D 17, S 16.
bool config::has_3d() const {
    // fir_ stays 0 until FIR is read with the FPU enabled or set through set_fir, so until then
    // the FIR questions answer false even for a core that has an FPU.
    return has_fpu() && bit(fir_, 19);
}

bool config::fpu_supports_64bit_float() const {
    return has_fpu() && bit(fir_, 17);
}

bool config::fpu_supports_32bit_float() const {
    return has_fpu() && bit(fir_, 16);
}

bool config::fpu_supports_64bit_fixed() const {
    return has_fpu() && bit(fir_, 21);
}

bool config::fpu_supports_32bit_fixed() const {
    return has_fpu() && bit(fir_, 20);
}

bool config::fpu_supports_3D_ASE_fixed() const {
    return has_fpu() && bit(fir_, 19);
}

bool config::fpu_supports_paired_registers_fixed() const {
    return has_fpu() && bit(fir_, 18);
}

// Answers 32 for a core with an FPU whose FIR has not been taken up yet, since bit 22 is then 0.
std::uint32_t config::fpu_max_register_size() const {
    if (!has_fpu()) {
        return 0;
    }
    return bit(fir_, 22) ? 64 : 32;
}

// Status: CU1 bit 29, FR bit 26, MX bit 24.
bool config::dsp_enabled() const {
    return bit(status_, 24);
}

bool config::fpu_enabled() const {
    return bit(status_, 29);
}

// With FR clear, a 64-bit value occupies an even and odd pair of 32-bit registers.
bool config::fpu_split_64bit_mode() const {
    return !bit(status_, 26);
}

// The low byte of MVPConf0 holds the number of thread contexts minus one, so the initial 0 of a
// core without MT gives 1.
std::uint32_t config::num_tc() const {
    return field(mvpconf0_, 0, 8) + 1;
}

// PRId packs the company in bits 16 to 23, the processor in 8 to 15 and the revision in 0 to 7:
// 0x0001A920 is company 1, processor 0xA9, revision 0x20.
std::uint32_t config::processor_id() const {
    return field(prid_, 8, 8);
}

std::uint32_t config::company_id() const {
    return field(prid_, 16, 8);
}

std::uint32_t config::revision() const {
    return field(prid_, 0, 8);
}

std::string config::company_name() const {
    const company_table_row* row = find_company(company_id());
    return row ? row->name : std::string();
}

// Searches the table again on each call, so a changed Config word can select another row. The
// cache codes copied at construction do not follow such a change.
std::string config::cpu_name() const {
    const core_table_row* row = core_row();
    return row ? row->name : std::string();
}

bool config::core_row_fourth_flag() const {
    const core_table_row* row = core_row();
    return row && row->fourth_flag != 0;
}

bool config::soc_kind_is_8() const {
    return soc_kind == 8;
}

bool config::sampling_fallback() const {
    return soc_kind_is_8() ||
           (company_id() == 1 && (processor_id() == 0xB0 || processor_id() == 0xA9));
}

bool config::has_breakpoint_info() const {
    return is_present(ibs) || is_present(dbs) || is_present(cbtc);
}

// Two cores are taken to have these breakpoints whatever DCR says. For the others an unknown DCR
// means no, which is the case for a description made from a live target, where DCR is left at all
// ones.
bool config::has_instruction_breakpoints() const {
    const std::string cpu = cpu_name();
    if (cpu == core_name_pendrel || cpu == core_name_pendrax) {
        return true;
    }
    return is_present(dcr_) && bit(dcr_, 16);
}

bool config::has_data_breakpoints() const {
    const std::string cpu = cpu_name();
    if (cpu == core_name_pendrel || cpu == core_name_pendrax) {
        return true;
    }
    return is_present(dcr_) && bit(dcr_, 17);
}

// IBS and DBS: BCN (bits 24-27) counts the breakpoints, bit 30 ASID support, bit 15 sharing;
// DBS bits 28 and 29 say load and store value compares are missing. An absent word answers
// false or 0.
std::uint32_t config::num_inst_bkpts() const {
    // Both the facility and its status word are required; ibs stays all ones until the owner or a
    // record fills it, and without the check its count would read as 15.
    return has_instruction_breakpoints() && is_present(ibs) ? field(ibs, 24, 4) : 0;
}

std::uint32_t config::num_data_bkpts() const {
    return has_data_breakpoints() && is_present(dbs) ? field(dbs, 24, 4) : 0;
}

bool config::inst_bp_supports_asid() const {
    return is_present(ibs) && bit(ibs, 30);
}

bool config::data_bp_supports_asid() const {
    return is_present(dbs) && bit(dbs, 30);
}

bool config::bp_supports_lvc() const {
    return is_present(dbs) && !bit(dbs, 28);
}

bool config::bp_supports_svc() const {
    return is_present(dbs) && !bit(dbs, 29);
}

bool config::inst_bp_shared() const {
    return is_present(ibs) && bit(ibs, 15);
}

bool config::data_bp_shared() const {
    return is_present(dbs) && bit(dbs, 15);
}

bool config::has_cbt() const {
    return is_present(dcr_) && bit(dcr_, 10);
}

// DCR says whether complex break exists and CBTC which kinds it offers, so this and the questions
// below need both words.
bool config::cbt_has_pass_count() const {
    return has_cbt() && is_present(cbtc) && bit(cbtc, 0);
}

bool config::cbt_has_tuples() const {
    return has_cbt() && is_present(cbtc) && bit(cbtc, 1);
}

bool config::cbt_has_qualified() const {
    return has_cbt() && is_present(cbtc) && bit(cbtc, 2);
}

bool config::cbt_has_primed() const {
    return has_cbt() && is_present(cbtc) && bit(cbtc, 3);
}

bool config::cbt_has_stopwatch_timer() const {
    return has_cbt() && is_present(cbtc) && bit(cbtc, 4);
}

// Some cores sample without saying so in DCR.
bool config::pc_sampling() const {
    // Without the presence check an unknown DCR of all ones would claim sampling for every core.
    return (is_present(dcr_) && bit(dcr_, 9)) || sampling_fallback();
}

bool config::data_sampling() const {
    return (is_present(dcr_) && bit(dcr_, 22)) || sampling_fallback();
}

bool config::has_shadow_registers() const {
    return shadow_sets_ > 1;
}

void config::fill_cache_register_codes(register_accessor& target) {
    const bool present[] = {has_l1_icache(), has_l1_dcache(), has_l2_cache(), has_l3_cache()};
    for (std::size_t slot = 0; slot < cache_code_count; ++slot) {
        // Slots come in pairs, tag then data, one pair per cache, so slot / 2 picks the cache:
        // slot 5 belongs to L2. Codes already settled by the core table or an earlier run are left
        // alone, and an absent cache keeps its code, so a later run can still settle it.
        if (!present[slot / 2] || cache_register_codes_[slot] != cache_code_unknown) {
            continue;
        }
        cache_register_codes_[slot] = target.has_register(cache_hi_registers[slot])
                                          ? cache_code_hi_register
                                          : cache_code_no_hi_register;
    }
}

void config::probe_cache_registers(register_accessor& target) {
    fill_cache_register_codes(target);
}

void config::count_perf_counters(register_accessor& target) {
    if (perf_counters_known_) {
        return;
    }
    std::int32_t count = 0;
    if (has_perf_counters()) {
        // Bit 31 of a control register says another counter follows.
        count = 1;
        // Three control registers suffice for up to four counters, because bit 31 of the third
        // already tells whether a fourth exists. Bit 31 set in the first and clear in the second
        // gives a count of 2.
        for (std::uint32_t control :
             read_words(target, {reg_perfctl0, reg_perfctl1, reg_perfctl2})) {
            if (!bit(control, 31)) {
                break;
            }
            ++count;
        }
    }
    num_perf_counters_ = count;
    // Set last, so a failed read leaves the count unknown and the next call tries again.
    perf_counters_known_ = true;
}

// The guest id field of GuestCtl1 keeps only the bits the core implements: set them all, read
// back, and put the root's value back. The value goes back even when the read-back fails.
void config::count_guest_ids(register_accessor& target) {
    // Bit 22 of GuestCtl0 says whether GuestCtl1 exists. GuestCtl0 itself belongs to the
    // virtualization extension, so has_vze must be asked before it is read.
    if (!has_vze() || !bit(read_word(target, reg_guestctl0), 22)) {
        return;
    }
    const std::uint32_t kept = read_word(target, reg_guestctl1);
    const std::vector<std::uint32_t> guestctl1{reg_guestctl1};
    // Only the low eight bits are raised; the rest of the root's value is written back as it was
    // read.
    target.write_registers(guestctl1, {integer_variant(std::uint32_t(kept | 0xFFu))});
    std::uint32_t probed;
    try {
        probed = read_word(target, reg_guestctl1);
    } catch (...) {
        try {
            target.write_registers(guestctl1, {integer_variant(kept)});
        } catch (...) {
            // The read-back failure is the one worth reporting.
        }
        // The inner handler has finished by now, so this rethrows the read-back failure rather
        // than one from the restoring write.
        throw;
    }
    // Stands outside the try block, so a failed restore reaches the caller and num_guest_ keeps
    // its former value.
    target.write_registers(guestctl1, {integer_variant(kept)});
    // Three implemented bits read back as 7, which makes 8 ids, counting id 0.
    num_guest_ = static_cast<std::int32_t>(field(probed, 0, 8) + 1);
}

void config::read_configuration(accessor& target) {
    register_accessor& registers = target;
    status_ = read_word(registers, reg_status);
    // Decided by the Status word just read: with CU1 clear the FPU is unusable and FIR cannot be
    // read, so the stored value is kept.
    if (has_fpu() && bit(status_, 29)) {
        fir_ = read_word(registers, reg_fir);
    }
    // Bits 26 to 29 of SRSCtl give the highest shadow set number, so 3 means 4 sets and 0 means
    // the normal set alone.
    shadow_sets_ = field(read_word(registers, reg_srsctl), 26, 4) + 1;
    fill_cache_register_codes(registers);
    count_perf_counters(registers);
    // The one step that writes to the target comes last, so a failure in an earlier step leaves
    // GuestCtl1 untouched.
    count_guest_ids(registers);
}

boost::shared_ptr<config> make_config(register_accessor& target) {
    // The order of this list matters: words 0 and 1 go to the constructor as PRId and Status, and
    // words 2 to 7 are Config0 to Config5.
    const std::vector<std::uint32_t> words =
        read_words(target, {reg_prid, reg_status, reg_config0, cp0(16, 1), cp0(16, 2), cp0(16, 3),
                            cp0(16, 4), cp0(16, 5)});
    boost::shared_ptr<config> result(
        new config(words[0], words[1], all_ones, configs_in_use(&words[2], 6)));
    config& core = *result;
    // FIR needs an FPU that is present and enabled, and MVPConf0 exists only with MT. When both
    // are wanted they are fetched in one request.
    const bool reads_fir = core.has_fpu() && bit(core.status_, 29);
    if (reads_fir && core.has_mt()) {
        const std::vector<std::uint32_t> both = read_words(target, {reg_fir, reg_mvpconf0});
        core.fir_ = both[0];
        core.mvpconf0_ = both[1];
    } else if (reads_fir) {
        core.fir_ = read_word(target, reg_fir);
    } else if (core.has_mt()) {
        core.mvpconf0_ = read_word(target, reg_mvpconf0);
    }
    // The chain read above stops at Config5, so Config7 is fetched separately, and only after
    // construction, because reads_config7 consults the stored Config words.
    if (core.reads_config7()) {
        core.config_registers_[7] = read_word(target, reg_config7);
    }
    // Runs after the constructor so that codes known from the core table take precedence and only
    // unknown ones cost a query.
    core.fill_cache_register_codes(target);
    return result;
}

boost::shared_ptr<config> make_config(const core_config_record& record, const soc_record& soc,
                                      bool has_cm) {
    const auto& words = record.words;
    const std::uint32_t prid = words[core_config_record::prid];
    // The record holds no Status, so 0 is passed and the FPU and DSP enables read as off until
    // Status is set or read. In a record not read yet the Config words are all ones, so bit 31
    // carries the chain through all eight, and is_valid then refuses the description.
    boost::shared_ptr<config> result(
        new config(prid, 0, words[core_config_record::dcr],
                   configs_in_use(&words[core_config_record::config0], 8)));
    config& core = *result;
    // Company and processor id compared as one number: PRId 0x0001A920 gives 0x01A9.
    const std::uint32_t company_and_processor = field(prid, 8, 16);
    core.has_cm_ = has_cm || company_and_processor == 0x01A9 || company_and_processor == 0x01B0;
    core.ibs = words[core_config_record::ibs];
    core.dbs = words[core_config_record::dbs];
    core.cbtc = words[core_config_record::cbtc];
    core.soc_kind = static_cast<std::int32_t>(soc.words[soc_record::kind]);
    core.num_cores = static_cast<std::int32_t>(soc.words[soc_record::num_cores]);
    if (core.has_mt()) {
        core.mvpconf0_ = words[core_config_record::mvpconf0];
    }
    // A word not read becomes -1 here, which vpe_rule treats as no count.
    core.vpe_count_ = static_cast<std::int32_t>(words[core_config_record::vpe_count]);
    core.trace_word_length_ =
        static_cast<std::int32_t>(words[core_config_record::trace_word_length]);
    if (core.reads_config7()) {
        // Config7 is taken from its fixed place in the record even when the chain ended before it.
        core.config_registers_[7] = words[core_config_record::config0 + 7];
    }
    return result;
}

} // namespace mips
} // namespace targets
