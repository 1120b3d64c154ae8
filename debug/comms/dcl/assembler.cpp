#include "debug/comms/dcl/assembler.h"

#include "cores/framework/dcl/listing.h"
#include "foundation/text/regex.h"

#include <algorithm>
#include <cctype>
#include <map>

#include <boost/algorithm/string/case_conv.hpp>

namespace dcl {
namespace assembler {

namespace {

constexpr std::uint8_t branch_opcode = 3;

struct opcode_entry {
    const char* mnemonic;
    std::uint8_t opcode;
    int operands;
    boost::optional<std::uint16_t> pseudo_default;
};

const std::map<std::string, opcode_entry>& instruction_table() {
    static const std::map<std::string, opcode_entry> table = [] {
        const boost::optional<std::uint16_t> none;
        const opcode_entry entries[] = {
            {"clear", 0x00, 0, none},  {"set", 0x01, 0, none},    {"resume", 0x06, 0, 0},
            {"suspend", 0x07, 0, 0},   {"inc", 0x40, 1, 1},       {"dec", 0x41, 1, 1},
            {"ret", 0x42, 1, none},    {"thread", 0x43, 1, none}, {"copy", 0x80, 2, none},
            {"copys", 0x81, 2, none},  {"not", 0x82, 2, none},    {"attach", 0x83, 2, none},
            {"detach", 0x84, 2, none}, {"add", 0xC0, 3, none},    {"adds", 0xC1, 3, none},
            {"sub", 0xC2, 3, none},    {"subs", 0xC3, 3, none},   {"mul", 0xC4, 3, none},
            {"muls", 0xC5, 3, none},   {"div", 0xC6, 3, none},    {"divs", 0xC7, 3, none},
            {"mod", 0xC8, 3, none},    {"mods", 0xC9, 3, none},   {"and", 0xCA, 3, none},
            {"or", 0xCB, 3, none},     {"xor", 0xCC, 3, none},    {"shl", 0xCD, 3, none},
            {"shr", 0xCE, 3, none},    {"sar", 0xCF, 3, none},
        };
        std::map<std::string, opcode_entry> built;
        for (const opcode_entry& entry : entries) {
            built.emplace(entry.mnemonic, entry);
        }
        return built;
    }();
    return table;
}

const std::map<std::string, std::uint8_t>& condition_table() {
    static const std::map<std::string, std::uint8_t> table = {
        {"bra", 0},  {"ba", 0},   {"beq", 1},  {"bz", 1},   {"bne", 2},  {"bnz", 2},
        {"bcs", 3},  {"blo", 3},  {"bcc", 4},  {"bhs", 4},  {"bmi", 5},  {"bn", 5},
        {"bpl", 6},  {"bnc", 6},  {"bvs", 7},  {"bvc", 8},  {"bhi", 9},  {"bls", 10},
        {"bge", 11}, {"blt", 12}, {"bgt", 13}, {"ble", 14}, {"bnv", 15},
    };
    return table;
}

// Every branch mnemonic has its condition, so a mnemonic is a branch exactly when it has one.
bool is_branch_mnemonic(const std::string& lower) {
    return condition_table().count(lower) != 0;
}

// The predefined read-only lists by name; the names the engine also prints are taken from it.
const std::map<std::string, std::int32_t>& predefined_lists() {
    static const std::map<std::string, std::int32_t> table = [] {
        std::map<std::string, std::int32_t> built = {{"_list_id", -4}, {"_event_id", -5}};
        for (const std::int32_t id :
             {predefined::vrell_timer, predefined::current_thread, predefined::initial_thread,
              predefined::us_timer, predefined::host_channel_space,
              predefined::host_channel_ready}) {
            built.emplace(predefined_name(id), id);
        }
        return built;
    }();
    return table;
}

const char* const null_keyword = "null";
const char* const not_recognised_text = "Instruction not recognised";
const char* const condition_text = "Conditional Instruction not recognised";
const char* const branch_label_text = "Operand for branch instructions must be label";
const char* const label_operand_text = "Labels are only allowed as operands of branch instructions";
const char* const mismatched_index_text = "Mismatched index expression variable, expected ";
const char* const unplaced_count_text =
    "No operand was able to accept the range element count because all operands have modular "
    "offsets";
const char* const pseudo_immediate_text = "Pseudo-operand must be immediate data";
const char* const pseudo_conversion_text = "Pseudo operand : ";

enum operand_kind : std::uint8_t {
    null_kind = 0,
    memory_kind = 1,
    register_kind = 3,
    local_kind = 4,
    local_pointer_kind = 5,
    host_channel_kind = 6,
    target_channel_kind = 7,
    command_list_kind = 8,
    immediate_kind = 9,
    immediate64_kind = 10,
    trigger_kind = 11,
};

// What an operand must not have, by the words of its kind.
struct forbidden {
    bool argument;
    bool memory_type;
    bool indirection;
    bool indexing;
};

void check(const operand_text& operand, const forbidden& rules, const std::string& kind_words) {
    const bool indirect = operand.prefix.find('*') != std::string::npos;
    const char* refused = nullptr;
    if (rules.argument && !operand.argument.empty()) {
        refused = "Arguments with";
    } else if (rules.memory_type && !operand.memoryType.empty()) {
        refused = "Memory type with";
    } else if (rules.indirection && indirect) {
        refused = "Indirection of";
    } else if (rules.indexing && !operand.index.empty()) {
        refused = "Indexing";
    }
    if (refused != nullptr) {
        throw syntax_error(operand.text,
                           std::string(refused) + " " + kind_words + " is not allowed");
    }
}

std::uint8_t size_code(const std::string& size) {
    if (size == "@8") {
        return 0;
    }
    if (size == "@16") {
        return 1;
    }
    if (size == "@64") {
        return 3;
    }
    if (size == "@32" || size.empty()) {
        return 2;
    }
    throw syntax_error(std::string(), "Invalid access size " + size + " must be 8,16,32,64");
}

const symbol* find_symbol(const symbol_table& symbols, const std::string& name) {
    const auto found = symbols.find(name);
    return found == symbols.end() ? nullptr : &found->second;
}

void encode_command_list(const operand_text& operand, const symbol_table& symbols,
                         encoded_operand& encoded) {
    const std::string argument = strip_parentheses(operand.argument);
    if (is_number(operand.name)) {
        encoded.value = to_uint32(operand.name);
        encoded.second = argument.empty() ? 0u : to_uint32(argument);
        return;
    }
    const auto found = predefined_lists().find(operand.name);
    if (found == predefined_lists().end()) {
        throw syntax_error(operand.text, "Unrecognised command list '" + operand.name + "'");
    }
    std::int32_t identifier = found->second;
    std::uint32_t second = 0;
    if (identifier == predefined::host_channel_space ||
        identifier == predefined::host_channel_ready) {
        const std::string head = "Argument to " + operand.name + " '" + argument + "' ";
        const symbol* channel = find_symbol(symbols, argument);
        if (channel == nullptr) {
            throw syntax_error(operand.text, head + "not declared");
        }
        if (channel->kind != symbol_kinds::host_channel &&
            channel->kind != symbol_kinds::target_channel) {
            throw syntax_error(operand.text, head + "not of type channel");
        }
        if (channel->kind == symbol_kinds::target_channel) {
            identifier |= 1;
        }
        second = channel->value;
    }
    encoded.value = static_cast<std::uint32_t>(identifier);
    encoded.second = second;
}

void encode_immediate(const operand_text& operand, std::uint8_t size, bool is_signed,
                      encoded_operand& encoded) {
    const std::string& name = operand.name;
    if (size == 3) {
        const std::uint64_t value =
            is_signed ? static_cast<std::uint64_t>(to_int64(name)) : to_uint64(name);
        encoded.value = static_cast<std::uint32_t>(value >> 32);
        encoded.second = static_cast<std::uint32_t>(value);
        return;
    }
    std::int64_t value = 0;
    if (size == 0) {
        value = is_signed ? std::int64_t{to_int8(name)} : std::int64_t{to_uint8(name)};
    } else if (size == 1) {
        value = is_signed ? std::int64_t{to_int16(name)} : std::int64_t{to_uint16(name)};
    } else {
        value = is_signed ? std::int64_t{to_int32(name)} : std::int64_t{to_uint32(name)};
    }
    encoded.value = static_cast<std::uint32_t>(value);
}

struct operand_context {
    const symbol_table& symbols;
    const register_lookup& lookup;
    boost::optional<std::uint32_t> pending;
    bool first_has_stride;
    bool is_signed;
    bool branch;
};

encoded_operand encode_operand_unchecked(const operand_text& operand, const operand_context& ctx) {
    encoded_operand encoded;
    const std::uint8_t size = size_code(operand.size);
    const bool indirect = operand.prefix.find('*') != std::string::npos;
    std::uint8_t kind = null_kind;
    bool indexable = true;
    if (operand.prefix.find('$') != std::string::npos) {
        check(operand, {true, true, true, true}, "registers");
        kind = register_kind;
        indexable = false;
        if (is_number(operand.name)) {
            encoded.value = to_uint32(operand.name);
        } else {
            try {
                encoded.value = static_cast<std::uint32_t>(ctx.lookup(operand.name));
            } catch (const invalid_register&) {
                throw syntax_error(operand.text, "Invalid register " + operand.name);
            }
        }
    } else if (!operand.argument.empty()) {
        check(operand, {false, true, true, true}, "command lists");
        kind = command_list_kind;
        indexable = false;
        encode_command_list(operand, ctx.symbols, encoded);
    } else if (is_number(operand.name) && indirect) {
        kind = memory_kind;
        encoded.value = operand.memoryType.empty() ? 0u : to_uint32(operand.memoryType);
        encoded.second = to_uint32(operand.name);
    } else if (is_number(operand.name)) {
        check(operand, {false, true, false, false}, "immediate data");
        kind = size == 3 ? immediate64_kind : immediate_kind;
        encode_immediate(operand, size, ctx.is_signed, encoded);
    } else if (operand.name == null_keyword) {
        check(operand, {false, true, true, true}, "null");
        kind = null_kind;
    } else {
        const symbol* found = find_symbol(ctx.symbols, operand.name);
        if (found == nullptr) {
            throw syntax_error(operand.text, "'" + operand.name + "' not declared");
        }
        switch (found->kind) {
        case symbol_kinds::label:
            check(operand, {false, true, true, true}, "labels");
            // A label has no operand kind: anywhere but in a branch its words would not match
            // the descriptor and would shift every later word of the list.
            if (!ctx.branch) {
                throw syntax_error(operand.text, label_operand_text);
            }
            encoded.target = found->value;
            return encoded;
        case symbol_kinds::local_variable:
            check(operand, {false, true, false, false}, "local variables");
            if (!indirect) {
                check(operand, {false, false, false, true}, "non-indirected local variables");
            }
            kind = indirect ? local_pointer_kind : local_kind;
            break;
        case symbol_kinds::host_channel:
        case symbol_kinds::target_channel:
            check(operand, {false, true, true, true}, "channels");
            kind =
                found->kind == symbol_kinds::host_channel ? host_channel_kind : target_channel_kind;
            break;
        default:
            check(operand, {false, true, true, true}, "triggers");
            kind = trigger_kind;
            break;
        }
        encoded.value = found->value;
    }

    if (indexable) {
        if (!operand.index.empty()) {
            if (!operand.modulo.empty()) {
                encoded.count = to_uint32(operand.modulo);
            }
            if (!operand.stride.empty()) {
                encoded.stride = static_cast<std::uint32_t>(to_int32(operand.stride));
            }
            if (operand.modulo.empty() && operand.stride.empty()) {
                encoded.stride = 1u;
            }
        } else if (ctx.first_has_stride) {
            encoded.stride = 0u;
        }
        if (operand.modulo.empty() && ctx.pending) {
            encoded.count = ctx.pending;
        }
    }
    encoded.descriptor = static_cast<std::uint8_t>(kind << 4 | (encoded.count ? 8 : 0) |
                                                   (encoded.stride ? 4 : 0) | size);
    return encoded;
}

// Every fault of an operand names the operand; the line step names the line.
encoded_operand encode_operand(const operand_text& operand, const operand_context& ctx) {
    try {
        return encode_operand_unchecked(operand, ctx);
    } catch (const syntax_error& e) {
        throw syntax_error(operand.text, e.message());
    } catch (const cast_error& e) {
        throw syntax_error(operand.text, e.what());
    }
}

const zel::regex& index_variable_pattern() {
    static const zel::regex pattern(R"re(^\[([a-z0-9_\.]+).*$)re", zel::regex::perl);
    return pattern;
}

std::string index_variable(const std::string& index) {
    zel::smatch m;
    if (zel::regex_match(index, m, index_variable_pattern())) {
        return m[1];
    }
    return index;
}

std::uint16_t pseudo_operand(const operand_text& operand, std::uint16_t fallback) {
    if (!operand.prefix.empty() || (!operand.name.empty() && !is_number(operand.name))) {
        throw syntax_error(operand.text, pseudo_immediate_text);
    }
    if (operand.name.empty()) {
        return fallback;
    }
    try {
        return to_uint16(operand.name);
    } catch (const cast_error& e) {
        throw syntax_error(operand.text, pseudo_conversion_text + std::string(e.what()));
    }
}

void check_operand_count(const source_line& line, int expected, bool has_pseudo) {
    int given = 0;
    for (const operand_text& operand : line.operands) {
        given += operand.text.empty() ? 0 : 1;
    }
    if (given == expected || (has_pseudo && given == expected + 1)) {
        return;
    }
    std::string message = "Command only accepts " + std::to_string(expected);
    if (has_pseudo) {
        message += " or " + std::to_string(expected + 1);
    }
    message += expected + (has_pseudo ? 1 : 0) == 1 ? " operand" : " operands";
    throw syntax_error(line.text, message);
}

encoded_instruction encode_instruction(const source_line& line, const symbol_table& symbols,
                                       const register_lookup& lookup) {
    encoded_instruction instruction;
    if (line.mnemonic.empty() || is_declaration(line.mnemonic)) {
        return instruction;
    }
    const std::string mnemonic = boost::algorithm::to_lower_copy(line.mnemonic);
    const bool branch = is_branch_mnemonic(mnemonic);
    const auto entry = instruction_table().find(mnemonic);
    if (!branch && entry == instruction_table().end()) {
        throw syntax_error(line.text, not_recognised_text);
    }
    const std::uint8_t opcode = branch ? branch_opcode : entry->second.opcode;
    std::uint32_t word = std::uint32_t{opcode} << 24;

    boost::optional<std::uint32_t> pending;
    if (!line.rangeCount.empty()) {
        // The one fault that leaves as the conversion error itself.
        pending = to_uint32(line.rangeCount);
    }
    operand_context ctx{symbols, lookup, pending, false, is_signed_opcode(opcode), branch};

    if (branch) {
        const auto condition = condition_table().find(mnemonic);
        if (condition == condition_table().end()) {
            throw syntax_error(line.text, condition_text);
        }
        const encoded_operand target = encode_operand(line.operands[0], ctx);
        if (!target.target) {
            throw syntax_error(line.text, branch_label_text);
        }
        word |= std::uint32_t{condition->second} << 16 | (*target.target & 0xffff);
        check_operand_count(line, 1, false);
        instruction.word = word;
        return instruction;
    }

    const opcode_entry& found = entry->second;
    for (int k = 0; k < found.operands; ++k) {
        const operand_text& operand = line.operands[k];
        if (!line.loopVariable.empty() && !operand.index.empty() &&
            index_variable(operand.index) != line.loopVariable) {
            throw syntax_error(line.text, mismatched_index_text + line.loopVariable);
        }
        encoded_operand encoded = encode_operand(operand, ctx);
        if (encoded.count == ctx.pending) {
            ctx.pending = boost::none;
        }
        if (k == 0) {
            ctx.first_has_stride = static_cast<bool>(encoded.stride);
        }
        word |= std::uint32_t{encoded.descriptor} << (16 - 8 * k);
        instruction.operands[k] = encoded;
    }
    if (ctx.pending) {
        throw syntax_error(line.text, unplaced_count_text);
    }
    if (found.pseudo_default) {
        word |= pseudo_operand(line.operands[found.operands], *found.pseudo_default);
    }
    check_operand_count(line, found.operands, static_cast<bool>(found.pseudo_default));
    instruction.word = word;
    return instruction;
}

} // namespace

encoded_instruction encode_line(const source_line& line, const symbol_table& symbols,
                                const register_lookup& lookup) {
    try {
        return encode_instruction(line, symbols, lookup);
    } catch (const syntax_error& e) {
        throw syntax_error(line.text, e.message(), line.lineNumber);
    }
}

std::vector<std::uint32_t> flatten(const std::vector<encoded_instruction>& instructions) {
    std::vector<std::uint32_t> words;
    for (const encoded_instruction& instruction : instructions) {
        if (!instruction.word) {
            continue;
        }
        words.push_back(*instruction.word);
        for (const auto& operand : instruction.operands) {
            if (!operand) {
                continue;
            }
            for (const auto& part :
                 {operand->value, operand->second, operand->count, operand->stride}) {
                if (part) {
                    words.push_back(*part);
                }
            }
        }
    }
    return words;
}

std::vector<std::uint32_t> assemble(const std::string& source, const register_lookup& lookup) {
    std::vector<source_line> lines;
    int number = 0;
    for (const std::string& text : source_lines(source)) {
        lines.push_back(parse_line(text, number++));
    }
    const symbol_table symbols = build_symbols(lines);
    std::vector<encoded_instruction> instructions;
    for (const source_line& line : lines) {
        instructions.push_back(encode_line(line, symbols, lookup));
    }
    return flatten(instructions);
}

} // namespace assembler
} // namespace dcl
