#include "targets/mips_register_naming.h"

#include "targets/register_name_tables.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <stdexcept>

namespace targets {

namespace {

constexpr std::uint32_t cp0_first = mips::cp0_index(0, 0);
constexpr std::uint32_t cp0_last = 327;
constexpr std::uint32_t guest_cp0_first = 431;
constexpr std::uint32_t guest_cp0_last = 686;
constexpr std::uint32_t msa_control_first = 399;
constexpr std::uint32_t msa_control_last = 430;
// General register r of register set n is qualified_first + 32 x n + r.
constexpr std::uint32_t qualified_first = 0xA000;
constexpr std::uint32_t qualified_last = 0xA1FF;
constexpr std::uint32_t qualified_sets = 16;

// The DBU's PC-sampling registers (control to the cycle counters), 64-bit debug-segment words.
constexpr std::uint32_t dbu_pc_sampling_first = 1068;
constexpr std::uint32_t dbu_pc_sampling_last = 1074;

bool within(std::uint32_t index, std::uint32_t first, std::uint32_t last) {
    return index >= first && index <= last;
}

} // namespace

std::uint32_t register_size_by_number(abi::type kind, std::uint32_t index) {
    if (within(index, 367, 398)) {
        return 16; // MSA vector registers
    }
    if (within(index, 335, 366) || within(index, 0x8000, 0x9FFF)) {
        return 8; // double-precision view, 64-bit debug-segment words
    }
    if (within(index, dbu_pc_sampling_first, dbu_pc_sampling_last) && abi::is_mips64(kind)) {
        return 8; // the DBU's PC-sampling words: the PC sample's valid bit is bit 63
    }
    const bool word_wide = index <= 31 || within(index, 64, 66) ||
                           within(index, cp0_first, cp0_last) || within(index, 328, 333) ||
                           within(index, guest_cp0_first, guest_cp0_last) ||
                           within(index, qualified_first, qualified_last);
    return word_wide && abi::is_mips64(kind) ? 8 : 4;
}

namespace mips {

namespace {

const char* const general_context = "general";
const char* const single_context = "floating_point_single";
const char* const double_context = "floating_point_double";
const char* const dsp_context = "dsp";
const char* const msa_context = "msa";
const char* const context_list =
    " valid contexts are general, floating_point_single, floating_point_double, dsp, msa";

std::string decimal(std::uint32_t value) {
    return std::to_string(value);
}

// A memory-mapped block whose registers without a name are named by their byte offset.
struct numeric_block {
    const char* prefix;
    const char* suffix;
    std::uint32_t first;
    std::uint32_t last;
    std::uint32_t stride;
};

// Also the order in which a name is tried against the blocks.
const numeric_block numeric_blocks[] = {
    {"gcr_", "", 1080, 1288, 8},          {"gcr_cl_", "", 1289, 1305, 8},
    {"gcr_db_", "", 1306, 1436, 8},       {"cpc_old_", "", 1437, 1445, 8},
    {"cpc_cl_old_", "", 1446, 1456, 8},   {"gic_", "", 1457, 4549, 8},
    {"gic_vl_", "", 4550, 7654, 4},       {"drseg_", "_32", 0x4000, 0x7FFF, 4},
    {"drseg_", "_64", 0x8000, 0x9FFF, 8}, {"cpc_", "", 41474, 42497, 8},
    {"cpc_cl_", "", 42498, 43521, 8},
};

const numeric_block* block_of(std::uint32_t index) {
    for (const numeric_block& block : numeric_blocks) {
        if (within(index, block.first, block.last)) {
            return &block;
        }
    }
    return nullptr;
}

std::string numeric_form(const numeric_block& block, std::uint32_t index) {
    char offset[16];
    std::snprintf(offset, sizeof offset, "%04x", (index - block.first) * block.stride);
    return block.prefix + std::string(offset) + block.suffix;
}

// The index that `name` stands for in `block`, or false.
bool parse_numeric_form(const numeric_block& block, const std::string& name, std::uint32_t& index) {
    const std::size_t prefix = std::char_traits<char>::length(block.prefix);
    const std::size_t suffix = std::char_traits<char>::length(block.suffix);
    if (name.size() <= prefix + suffix || name.compare(0, prefix, block.prefix) != 0 ||
        name.compare(name.size() - suffix, suffix, block.suffix) != 0) {
        return false;
    }
    const std::uint64_t limit = std::uint64_t(block.last - block.first) * block.stride;
    std::uint64_t offset = 0;
    for (std::size_t i = prefix; i < name.size() - suffix; ++i) {
        const char c = name[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) {
            return false;
        }
        // Saturate above the block, so long texts cannot wrap into it.
        offset = std::min<std::uint64_t>(offset * 16 + digit, limit + 1);
    }
    if (offset > limit || offset % block.stride != 0) {
        return false;
    }
    index = block.first + static_cast<std::uint32_t>(offset / block.stride);
    return true;
}

// Names of an index that differ from the table's lower-case names in case or preference.
const struct {
    std::uint32_t index;
    const char* text;
} entry_texts[] = {
    {924, "ejtag_drseg_ift_it_trig_en ejtag_drseg_iT_IT_trig_en"},
    {925, "ejtag_drseg_ift_dt_trig_en ejtag_drseg_iT_DT_trig_en"},
    {926, "ejtag_drseg_itcb_cs2 ejtag_drseg_iTCB2_CS"},
    {1069, "dbu_drseg_pcs_pc dbu_drsec_pcs_pc"},
};

std::string cp0_entry(const char* prefix, const char* symbolic, std::uint32_t offset) {
    const std::string numeric =
        std::string(prefix) + "cp0." + decimal(offset % 32) + "." + decimal(offset / 32);
    return symbolic ? prefix + std::string(symbolic) + " " + numeric : numeric;
}

// The names of every named index, preferred first, separated by blanks: the lower-case
// names of the MIPS name table, written as they are displayed.
std::map<std::uint32_t, std::string> build_entries() {
    std::map<std::uint32_t, std::string> entries;
    for (const register_name_entry& row : mips_register_names()) {
        std::string& text = entries[row.index];
        text += text.empty() ? row.name : " " + std::string(row.name);
    }
    const char* symbolic[32 * 8] = {};
    for (const cp0_register_name& cp0 : mips_cp0_register_names) {
        symbolic[cp0.reg + 32 * cp0.select] = cp0.name;
    }
    for (auto& [index, text] : entries) {
        if (within(index, cp0_first, cp0_last)) {
            text = cp0_entry("", symbolic[index - cp0_first], index - cp0_first);
        } else if (within(index, guest_cp0_first, guest_cp0_last)) {
            text = cp0_entry("guest_", symbolic[index - guest_cp0_first], index - guest_cp0_first);
        } else if (within(index, msa_control_first, msa_control_last)) {
            const std::uint32_t n = index - msa_control_first;
            text = n < 8 ? msa_control_register_names[n] : "MSAControlSpare" + decimal(n);
        } else if (const numeric_block* block = block_of(index)) {
            text += " " + numeric_form(*block, index);
        }
    }
    for (const auto& special : entry_texts) {
        entries[special.index] = special.text;
    }
    return entries;
}

const std::map<std::uint32_t, std::string>& entries() {
    static const std::map<std::uint32_t, std::string> table = build_entries();
    return table;
}

// The conventional general-register entries ("zero r0" to "ra r31") of one name table.
std::vector<std::string> entries_of_table(const register_name_table& names) {
    std::vector<std::string> texts(32);
    for (const register_name_entry& row : names) {
        texts.at(row.index) = std::string(row.name) + " r" + decimal(row.index);
    }
    return texts;
}

// The conventional-name table of a kind, or nullptr under the numeric kinds.
const register_name_table* conventional_table(abi::type kind) {
    switch (kind) {
    case abi::o32:
    case abi::o64:
        return &o32_gpr_names();
    case abi::n32:
    case abi::n64:
        return &n32_gpr_names();
    case abi::p32:
    case abi::p64:
        return &p32_gpr_names();
    default:
        return nullptr;
    }
}

// The conventional general-register entries of a kind, or nullptr under the numeric kinds.
const std::vector<std::string>* conventional_entries(abi::type kind) {
    static const std::vector<std::string> o32 = entries_of_table(o32_gpr_names());
    static const std::vector<std::string> n32 = entries_of_table(n32_gpr_names());
    static const std::vector<std::string> p32 = entries_of_table(p32_gpr_names());
    const register_name_table* table = conventional_table(kind);
    if (table == &o32_gpr_names()) {
        return &o32;
    }
    if (table == &n32_gpr_names()) {
        return &n32;
    }
    return table ? &p32 : nullptr;
}

const std::string* entry_of(abi::type kind, std::uint32_t index) {
    if (index < 32) {
        if (const std::vector<std::string>* texts = conventional_entries(kind)) {
            return &(*texts)[index];
        }
    }
    const auto found = entries().find(index);
    return found == entries().end() ? nullptr : &found->second;
}

// A qualified general register is named as its general register plus ".<set>".
struct resolved_index {
    std::uint32_t index;
    std::string suffix;
};

resolved_index resolve(std::uint32_t index) {
    if (within(index, qualified_first, qualified_last)) {
        return {index % 32, "." + decimal((index - qualified_first) / 32)};
    }
    return {index, ""};
}

// Steps through the scheme's name tables only: conventional names, then the MIPS table.
const register_name_entry* find_in_tables(abi::type kind, const std::string& name) {
    if (const register_name_table* table = conventional_table(kind)) {
        if (const register_name_entry* entry = table->find(name)) {
            return entry;
        }
    }
    return mips_register_names().find(name);
}

// A decimal register-set number, saturated so that long texts stay out of range.
std::uint32_t set_number(const std::string& digits) {
    std::uint32_t number = 0;
    for (char c : digits) {
        number = std::min<std::uint32_t>(number * 10 + (c - '0'), qualified_sets);
    }
    return number;
}

// The debug-segment offsets of the debug registers from 719 to 1050.
std::uint32_t debug_register_offset(std::uint32_t index) {
    switch (index) {
    case 719:
        return 0x0000;
    case 720:
        return 0x0020;
    case 721:
        return 0x1FF8;
    case 722:
        return 0x1000;
    case 813:
        return 0x2000;
    case 919:
        return 0x2FF0;
    case 920:
        return 0x3F80;
    case 921:
        return 0x3F88;
    case 922:
        return 0x3F90;
    case 923:
        return 0x3FC0;
    case 924:
        return 0x3FD0;
    case 925:
        return 0x3FD8;
    case 926:
        return 0x3FE0;
    case 927:
        return 0x8000;
    case 1048:
        return 0x8900;
    case 1049:
        return 0x8908;
    case 1050:
        return 0x2FF8;
    default:
        break;
    }
    // Runs of 15 breakpoints: one register of each run per breakpoint, 0x100 bytes apart.
    if (within(index, 723, 812)) {
        const std::uint32_t run = (index - 723) / 15, n = (index - 723) % 15;
        return 0x1100 + 8 * run + 0x100 * n;
    }
    if (within(index, 814, 918)) {
        const std::uint32_t run = (index - 814) / 15, n = (index - 814) % 15;
        return 0x2100 + 8 * run + 0x100 * n;
    }
    return 8 * index + 0x6600; // the complex-break condition words, 928 to 1047
}

} // namespace

std::vector<std::string> register_names(abi::type kind, std::uint32_t index) {
    const resolved_index reg = resolve(index);
    std::vector<std::string> names;
    if (const std::string* entry = entry_of(kind, reg.index)) {
        const char* const separators = " \t\n\r\v";
        std::size_t start = entry->find_first_not_of(separators);
        while (start != std::string::npos) {
            const std::size_t end = entry->find_first_of(separators, start);
            names.push_back(entry->substr(start, end - start) + reg.suffix);
            start = entry->find_first_not_of(separators, end);
        }
    } else if (const numeric_block* block = block_of(reg.index)) {
        names.push_back(numeric_form(*block, reg.index));
    } else {
        throw std::runtime_error("index out of range " + decimal(index) + " in abi " +
                                 abi::name(kind));
    }
    return names;
}

std::string register_display_name(abi::type kind, std::uint32_t index) {
    const resolved_index reg = resolve(index);
    if (const std::string* entry = entry_of(kind, reg.index)) {
        return entry->substr(0, entry->find(' ')) + reg.suffix;
    }
    if (const numeric_block* block = block_of(reg.index)) {
        return numeric_form(*block, reg.index);
    }
    char text[32];
    std::snprintf(text, sizeof text, "<reg:0x%x>", index);
    return text;
}

std::uint32_t register_index(abi::type kind, const std::string& name) {
    zel::smatch parts;
    if (zel::regex_match(name, parts, thread_register_pattern())) {
        const register_name_entry* entry = find_in_tables(kind, parts[1].str());
        const std::uint32_t set = set_number(parts[2].str());
        if (entry && entry->index < 32 && set < qualified_sets) {
            return qualified_first + 32 * set + entry->index;
        }
    }
    if (const register_name_entry* entry = find_in_tables(kind, name)) {
        return entry->index;
    }
    for (const numeric_block& block : numeric_blocks) {
        std::uint32_t index = 0;
        if (parse_numeric_form(block, name, index)) {
            return index;
        }
    }
    throw std::runtime_error("No register found with name '" + name + "' in abi " +
                             abi::name(kind));
}

std::vector<std::uint32_t> register_indexes() {
    // Spare and reserved words have names but are not registers to list.
    const auto placeholder = [](std::uint32_t index) {
        return within(index, 407, 430) || index == 687 || index == 689 || within(index, 691, 694) ||
               index == 699 || index == 700 || index == 702 || within(index, 711, 718);
    };
    std::vector<std::uint32_t> indexes;
    for (const auto& entry : entries()) {
        if (!placeholder(entry.first)) {
            indexes.push_back(entry.first);
        }
    }
    return indexes;
}

std::uint32_t context_number(const std::string& name) {
    if (name == general_context) {
        return 0;
    }
    if (name == single_context || name == double_context) {
        return 1;
    }
    if (name == dsp_context) {
        return 5;
    }
    if (name == msa_context) {
        return 9;
    }
    throw std::runtime_error("Invalid context " + name + context_list);
}

context_register_list context_registers(abi::type kind, const std::string& name) {
    context_register_list list;
    const auto add = [&](std::uint32_t first, std::uint32_t last) {
        for (std::uint32_t index = first; index <= last; ++index) {
            list.emplace_back(index, register_size_by_number(kind, index));
        }
    };
    const auto add_fpu_control = [&] {
        for (std::uint32_t index : {67, 68, 70, 69, 71}) {
            add(index, index);
        }
    };
    switch (context_number(name)) {
    case 0:
        add(0, 31);
        add(64, 66);
        for (std::uint32_t index : {84, 85, 86, 80}) {
            add(index, index); // Status, Cause, EPC, BadVAddr
        }
        break;
    case 1:
        if (name == single_context) {
            add(32, 63);
        } else {
            add(335, 366);
        }
        add_fpu_control();
        break;
    case 5:
        add(328, 334);
        break;
    default:
        add(367, 406);
        break;
    }
    return list;
}

std::string context_name(std::uint32_t number, std::uint32_t size) {
    switch (number) {
    case 0:
        return general_context;
    case 1:
        if (size == 148) {
            return single_context;
        }
        if (size == 276) {
            return double_context;
        }
        break;
    case 5:
        return dsp_context;
    case 9:
        return msa_context;
    default:
        break;
    }
    throw std::runtime_error("No known context with number/size " + decimal(number) + "/" +
                             decimal(size));
}

std::string register_text(std::uint32_t index) {
    try {
        return register_names(abi::numeric, index).front();
    } catch (const std::runtime_error&) {
        return "IDXMIPS(" + decimal(index) + ")";
    }
}

std::ostream& operator<<(std::ostream& out, register_ref reg) {
    return out << register_text(reg.index);
}

std::uint32_t breakpoint_register_offset(std::uint32_t index) {
    if (within(index, 719, 1050)) {
        return debug_register_offset(index);
    }
    if (within(index, 7656, 7670)) {
        return 0x2140 + 0x100 * (index - 7656);
    }
    if (within(index, 7671, 7685)) {
        return 0x2138 + 0x100 * (index - 7671);
    }
    if (within(index, 0x4000, 0x7FFF)) {
        return (index - 0x4000) * 4;
    }
    if (within(index, 0x8000, 0x9FFF)) {
        return (index - 0x8000) * 8;
    }
    throw std::runtime_error("No breakpoint register found for index " + decimal(index));
}

bool is_breakpoint_register(std::uint32_t index) {
    return within(index, 722, 918) || within(index, 927, 1047) || within(index, 7656, 7685);
}

cp0_location cp0_register(std::uint32_t index) {
    if (!within(index, cp0_first, cp0_last)) {
        throw std::runtime_error("Given idx is not a CP0 register.");
    }
    return {(index - cp0_first) % 32, (index - cp0_first) / 32};
}

cp0_location guest_cp0_register(std::uint32_t index) {
    if (!within(index, guest_cp0_first, guest_cp0_last)) {
        throw std::runtime_error("Given idx is not a CP0 register.");
    }
    return {(index - guest_cp0_first) % 32, (index - guest_cp0_first) / 32};
}

} // namespace mips
} // namespace targets
