/*
 * Turns the bytes of one instruction into text lines and flags. Disassemble first builds a
 * JovDecoderContext from the core's identity, which fixes the opcode table, the field widths and
 * whether the length varies. It then reads one, two or four 24-bit words, packs them into a 96-bit
 * value and hands that to a jov_decoding, whose length-specific method picks a position map or
 * formats a register list itself. Every slot goes through DecodeSlot, which looks up the opcode
 * and appends lines to the shared result. Letter case is applied last, over the finished lines, so
 * all earlier steps can compare and store table text unchanged.
 */
#include "disasm/jov/jov_external_disassembler.h"

#include "disasm/jov/jov_opcode_tables.h"

#include <boost/make_shared.hpp>

#include <cstdio>
#include <cstring>

namespace disasm {

namespace {

// Where each slot's field starts in one form of the instruction; -1 for a slot the form leaves
// out.
using jov_position_map = int[JovSlotCount];

// Each start is the previous start plus the previous slot's default width, so the fields tile
// positions 0 to 95 without gaps: slot 1 starts at 20 because slot 0 is 20 wide, and slot 12 at 91
// has five positions left. A change here must be matched in slot_widths.
const jov_position_map jovFourWordPositions = {0, 20, 28, 44, 55, 61, 73, 77, 84, 86, 88, 90, 91};
// A single word is packed into the lowest 24 bits of the value, so one-word maps start at position
// 72. Slot 0 takes 72 to 91 here; the last three positions, 93 to 95, select the form.
const jov_position_map jovOneWordPrildstPositions = {72, -1, -1, -1, -1, -1, -1,
                                                     -1, -1, -1, -1, -1, -1};
const jov_position_map jovOneWordPreaddPositions = {-1, -1, 72, -1, -1, -1, -1,
                                                    -1, -1, -1, -1, -1, 88};
// Two words fill positions 48 to 95. Slot 0 takes 48 to 67, the control slot 68 to 71 (four wide
// in the short forms), slot 2 72 to 87 and slot 8 88 to 89; the form number sits in 92 to 95.
const jov_position_map jovTwoWordControlPositions = {48, -1, 72, -1, -1, -1, -1,
                                                     -1, 88, -1, -1, -1, 68};
const jov_position_map jovTwoWordScalePositions = {48, -1, -1, -1, -1, 68, -1,
                                                   -1, -1, -1, -1, -1, -1};

// The 96-bit instruction value, most significant word first; position 0 is its top bit.
struct jov_instruction_value {
    std::uint32_t words[3] = {0, 0, 0};
};

// Everything about the core that decoding depends on, rebuilt for each request. The pointers to
// short-form maps and names stay null unless Init finds short forms; they are read only for one-
// and two-word instructions, which need variable_length, and Init never sets that without setting
// the short forms too.
struct JovDecoderContext {
    const JovOpcodeEntry* opcode_table = nullptr;
    const int* slot_positions = jovFourWordPositions;
    std::uint32_t slot_widths[JovSlotCount] = {20, 8, 16, 11, 6, 12, 4, 7, 2, 2, 2, 1, 5};
    bool variable_length = false;
    const int* one_word_prildst_positions = nullptr;
    const int* one_word_preadd_positions = nullptr;
    const int* two_word_control_positions = nullptr;
    const int* two_word_scale_positions = nullptr;
    const char* const* short_loadmultiplei_names = nullptr;
    const char* const* short_loadmultiplei_call_names = nullptr;
    const char* const* short_loadmultipleargs_names = nullptr;
    const char* const* short_loadmultiplea_names = nullptr;
    bool vu_enable_bit = false;

    void Init(std::uint32_t coreId, std::uint32_t versionWord);
};

// Gives one comparable version number. A nonzero version word wins over the variant: bytes 2 and 1
// holding 3 and 4 give 300 + 40 + 110 = 450. Bytes 0 and 3 are ignored. Without a version word the
// variant decides, and unlisted variants count as 220, so the result then never exceeds 410.
std::uint32_t JovCoreVersion(std::uint32_t variant, std::uint32_t versionWord) {
    if (versionWord != 0) {
        return ((versionWord >> 16) & 0xFF) * 100 + ((versionWord >> 8) & 0xFF) * 10 + 110;
    }
    switch (variant) {
    case 2:
        return 230;
    case 3:
        return 310;
    case 4:
        return 320;
    case 5:
        return 330;
    case 6:
        return 410;
    default:
        return 220;
    }
}

void JovDecoderContext::Init(std::uint32_t coreId, std::uint32_t versionWord) {
    const std::uint32_t variant = coreId & 0xFFFF;
    const std::uint32_t version = JovCoreVersion(variant, versionWord);
    // The thresholds below split the versions into ranges, each with its own opcode table. Tables
    // 4 to 6 need at least 450, which only a version word can yield.
    int table;
    bool shortForms = false;
    if (version < 310) {
        table = 1;
    } else if (version == 310) {
        table = 2;
    } else if (version < 450) {
        table = 3;
    } else if (version < 510) {
        // From 450 to 509 the variant still matters: the same version gives fixed 12-byte
        // instructions and table 4 below variant 16, but variable length, short forms and table 5
        // from 16 on.
        table = variant < 16 ? 4 : 5;
        variable_length = shortForms = variant >= 16;
    } else {
        table = 6;
        variable_length = variant > 15;
        vu_enable_bit = shortForms = true;
    }
    opcode_table = JovOpcodeTable(table);
    if (shortForms) {
        // With short forms the control field loses its last position. In a four-word instruction
        // it then covers 91 to 94 and leaves out position 95, the lowest bit of the first word,
        // which Disassemble tests for the length.
        slot_widths[JovSlotControl] = 4;
        one_word_prildst_positions = jovOneWordPrildstPositions;
        one_word_preadd_positions = jovOneWordPreaddPositions;
        two_word_control_positions = jovTwoWordControlPositions;
        two_word_scale_positions = jovTwoWordScalePositions;
        // The numbers passed here are the tag values that DecodeTwoWordForm compares with, so each
        // name table belongs to the branch of the same tag.
        short_loadmultiplei_names = JovShortRegisterNames(23);
        short_loadmultiplei_call_names = JovShortRegisterNames(31);
        short_loadmultipleargs_names = JovShortRegisterNames(15);
        short_loadmultiplea_names = JovShortRegisterNames(7);
    }
}

// The 24-bit word at byte index of the request's buffer, least significant byte first; false
// when its three bytes do not all lie inside the buffer (an index past its end included).
bool ReadWord24(const ExternalDisassemblyRequest& request, std::uint64_t index,
                std::uint32_t& word) {
    // The index is compared with the size before the subtraction, which would otherwise wrap for
    // an index past the end. With 12 bytes, index 9 leaves exactly 3 and passes, while 10 leaves 2
    // and fails. On failure word is left untouched.
    if (request.bytes == nullptr || index > request.size || request.size - index < 3) {
        return false;
    }
    const std::uint8_t* p = request.bytes + index;
    word = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
    return true;
}

// Words w0 (lowest address) onwards into the value w3·2^72 + w2·2^48 + w1·2^24 + w0.
jov_instruction_value PackInstructionWords(const std::uint32_t* words, int count) {
    jov_instruction_value value;
    for (int i = 0; i < count; ++i) {
        // Bit 24i of the value is bit (24i mod 32) of the word counted from the least significant.
        for (int bit = 0; bit < 24; ++bit) {
            if ((words[i] >> bit) & 1) {
                const int n = 24 * i + bit;
                // Bit n of the value lands in the 32-bit word counted from the end, as the most
                // significant word comes first. Bit 8 of word 1 has n = 32 and becomes bit 0 of
                // words[1]; bit 0 of word 0 becomes bit 0 of words[2], which is position 95.
                value.words[2 - n / 32] |= std::uint32_t{1} << (n % 32);
            }
        }
    }
    return value;
}

// The width bits from position on, the first the most significant. Bits past position 95 (the
// operands of a register-list row placed by a short-form map run there) read as 0.
std::uint32_t ExtractBits(const jov_instruction_value& value, std::uint32_t position,
                          std::uint32_t width) {
    std::uint32_t field = 0;
    for (std::uint32_t i = 0; i < width && i < 32; ++i) {
        const std::uint32_t at = position + i;
        std::uint32_t bit = 0;
        if (at < 96) {
            // Position counts from the top, the shift from the bottom. Position 93 is in words[2]
            // at shift 31 - 29 = 2, so a three-bit read from there gives the low three bits of the
            // first instruction word.
            bit = (value.words[at / 32] >> (31 - at % 32)) & 1;
        }
        field = field << 1 | bit;
    }
    return field;
}

// Matches the opcode as a prefix of the slot's field: in a 20-bit field a 6-bit opcode is compared
// with the field shifted right by 14. The first matching row wins, so table order matters where
// one opcode is a prefix of another. Rows wider than the slot are passed over, which also keeps
// the shift from going negative. The table must end in a JovEndSlot row.
const JovOpcodeEntry* FindOpcodeEntry(const JovOpcodeEntry* table, std::uint32_t field,
                                      std::int32_t slot, std::uint32_t width) {
    for (const JovOpcodeEntry* row = table; row->slot != JovEndSlot; ++row) {
        if (row->slot == slot && row->opcode_width != 0 && row->opcode_width <= width &&
            (field >> (width - row->opcode_width)) == row->opcode) {
            return row;
        }
    }
    return nullptr;
}

// The idle mnemonic is recognised by its pointer, not its text, so idle rows must point to
// JovIdleMnemonic itself. They never reach the string comparison.
bool JovIs(const JovOpcodeEntry& row, const char* mnemonic) {
    return row.mnemonic != JovIdleMnemonic && std::strcmp(row.mnemonic, mnemonic) == 0;
}

// Rows with these mnemonics take a path of their own because their operands run on beyond the
// slot's own field; their operand_widths are not consulted.
bool JovIsRegisterListRow(const JovOpcodeEntry& row) {
    return JovIs(row, "LOADMULTIPLEA") || JovIs(row, "LOADMULTIPLEVU") ||
           JovIs(row, "LOADMULTIPLEI") || JovIs(row, "LOADMULTIPLEARGS");
}

// One decoding: the request, the result being filled and the thread interface.
struct jov_decoding {
    const JovDecoderContext& context;
    const ExternalDisassemblyRequest& request;
    ExternalDisassemblyResult& result;
    CThreadInterface& thread;

    bool Text() const { return (request.options & JOV_OPTION_OPSTRINGS) != 0; }
    bool Hexvals() const { return (request.format & JOV_FORMAT_HEXVALS) != 0; }
    bool Symbolics() const { return (request.format & JOV_FORMAT_SYMBOLICS) != 0; }

    // Appends a line even when text is not wanted, only with an empty mnemonic, so that the
    // structure of the result does not depend on the option. The returned reference is valid only
    // until the next line is appended, since the vector may then move its elements.
    ExternalInstruction& Append(const char* mnemonic) {
        result.instructions.emplace_back();
        if (Text()) {
            result.instructions.back().mnemonic = mnemonic;
        }
        return result.instructions.back();
    }
    void AddOperand(ExternalInstruction& instruction, const std::string& text) {
        instruction.operands.emplace_back();
        if (Text()) {
            instruction.operands.back().text = text;
        }
    }
    // "#" and the number: decimal, or with hexvals "0x" and hexadecimal digits, padded to four
    // when padded is set.
    std::string Number(std::uint32_t value, bool padded) const {
        // Sixteen characters are enough: the longest results, "#4294967295" and "#0xffffffff",
        // take 12 with the terminator.
        char text[16];
        if (!Hexvals()) {
            std::snprintf(text, sizeof text, "#%u", value);
        } else {
            std::snprintf(text, sizeof text, padded ? "#0x%04x" : "#0x%x", value);
        }
        return text;
    }
    // An address operand: with symbolics the marker and the address as a value, else "#" and
    // the number.
    void AddAddressOperand(ExternalInstruction& instruction, std::uint32_t address,
                           std::uint32_t rawField, std::uint32_t width, std::uint32_t hint) {
        // Plain output shows the field as encoded, symbolic output the address derived from it.
        // For a LOADMULTIPLEI field of 0x9000 that is "#0x9000" with hexvals, against a value text
        // of "102400" (0x19000).
        if (!Symbolics()) {
            AddOperand(instruction, Number(rawField, true));
            return;
        }
        AddOperand(instruction, std::string(1, JOV_VALUE_MARKER));
        if (Text()) {
            instruction.operands.back().values.push_back({1, std::to_string(address), width, hint});
        }
    }

    void DecodeSlot(const jov_instruction_value& value, std::int32_t slot, std::uint32_t position,
                    bool& registerList);
    void FormatOperands(const JovOpcodeEntry& row, const jov_instruction_value& value,
                        std::uint32_t position);
    void FormatRegisterListInstruction(const JovOpcodeEntry& row,
                                       const jov_instruction_value& value, std::uint32_t position);
    std::uint32_t ClassifyDataAddress(std::uint32_t address);
    bool DecodeSlots(const jov_instruction_value& value, const int* positions);
    bool DecodeOneWordForm(const jov_instruction_value& value);
    bool DecodeTwoWordForm(const jov_instruction_value& value);
    std::string ShortRegisterList(std::uint32_t mask, const char* const* names) const;
    void ApplyCase();
};

// Decodes one slot at the given position. An unknown opcode becomes an INVALID line and sets
// JOV_NOT_INSTRUCTION, while an idle slot adds nothing. registerList is only ever set to true
// here, so the caller must clear it beforehand.
void jov_decoding::DecodeSlot(const jov_instruction_value& value, std::int32_t slot,
                              std::uint32_t position, bool& registerList) {
    const std::uint32_t width = context.slot_widths[slot];
    const JovOpcodeEntry* row =
        FindOpcodeEntry(context.opcode_table, ExtractBits(value, position, width), slot, width);
    if (row == nullptr) {
        Append((std::string("INVALID ") + JovSlotNames[slot]).c_str());
        result.flags |= JOV_NOT_INSTRUCTION;
    } else if (row->mnemonic == JovIdleMnemonic) {
        return;
    } else if (JovIsRegisterListRow(*row)) {
        FormatRegisterListInstruction(*row, value, position);
        registerList = true;
    } else {
        FormatOperands(*row, value, position);
        result.flags |= row->flags;
    }
}

// Operands follow the opcode directly and are read one after another, so every width moves the
// start of those behind it. An operand with a name table is shown as the keyword the field
// selects; one without is shown as a number.
void jov_decoding::FormatOperands(const JovOpcodeEntry& row, const jov_instruction_value& value,
                                  std::uint32_t position) {
    ExternalInstruction& instruction = Append(row.mnemonic);
    // For these two mnemonics the last operand is printed as a number even if the row has a name
    // table for it.
    const bool immediateLast = JovIs(row, "CALCSWPI") || JovIs(row, "LOGI");
    std::uint32_t at = position + row.opcode_width;
    for (std::uint32_t i = 0; i < row.operand_count && i < 6; ++i) {
        const std::uint32_t field = ExtractBits(value, at, row.operand_widths[i]);
        at += row.operand_widths[i];
        const char* keyword = nullptr;
        if (!(immediateLast && i + 1 == row.operand_count) && row.operand_names[i] != nullptr) {
            keyword = row.operand_names[i][field];
            // An empty entry marks a field value without a keyword. The number is shown in its
            // place and the whole instruction is flagged, but the remaining operands are still
            // decoded.
            if (*keyword == '\0') {
                keyword = nullptr;
                result.flags |= JOV_NOT_INSTRUCTION;
            }
        }
        AddOperand(instruction, keyword != nullptr ? std::string(keyword) : Number(field, false));
    }
}

// Reads a fixed layout after the opcode: 1 + 16 + 4 + 32 + 32 = 85 bits. Behind a six-bit opcode
// at position 0 that ends at 90, just before the control slot at 91. The row supplies only the
// mnemonic and the names of the first two operands.
void jov_decoding::FormatRegisterListInstruction(const JovOpcodeEntry& row,
                                                 const jov_instruction_value& value,
                                                 std::uint32_t position) {
    std::uint32_t at = position + row.opcode_width;
    const std::uint32_t k = ExtractBits(value, at, 1);
    std::uint32_t r = ExtractBits(value, at + 1, 16);
    const std::uint32_t d = ExtractBits(value, at + 17, 4);
    const std::uint32_t dataMask = ExtractBits(value, at + 21, 32);
    const std::uint32_t addressMask = ExtractBits(value, at + 53, 32);
    const char* keyword = row.operand_names[0][k];

    // A LOADMULTIPLEI with this address field and no register selected is the encoding of FENCE.
    // It has to be caught before the list is built, or it would be shown as a load with an empty
    // list.
    if (JovIs(row, "LOADMULTIPLEI") && std::strcmp(keyword, "CMPLX") == 0 && r == 0xFFFF &&
        d == 0 && dataMask == 0 && addressMask == 0) {
        Append("FENCE");
        return;
    }
    const char* mnemonic = row.mnemonic;
    const bool addressList = JovIs(row, "LOADMULTIPLEA") || JovIs(row, "LOADMULTIPLEVU");
    bool vu = false;
    if (addressList) {
        // The top bit of the address field, not the row's mnemonic, decides between the two names,
        // and is then removed from the field. A field of 0x8010 gives LOADMULTIPLEVU with operand
        // 0x10.
        vu = (r & 0x8000) != 0;
        mnemonic = vu ? "LOADMULTIPLEVU" : "LOADMULTIPLEA";
        r &= 0x7FFF;
    }

    // The list names address registers first, then data registers, then the DS entries, each group
    // from its lowest mask bit up. Unnamed address registers appear as XXX and still count. Each
    // name adds a '|', and the last one is dropped afterwards.
    std::string list;
    std::uint32_t count = 0;
    for (unsigned bit = 0; bit < 32; ++bit) {
        if ((addressMask >> bit) & 1) {
            const char* name = JovAddressRegisterListName(bit, context.vu_enable_bit);
            if (name == nullptr) {
                name = "XXX";
                result.flags |= JOV_NOT_INSTRUCTION;
            }
            list += name;
            list += '|';
            ++count;
        }
    }
    for (unsigned bit = 0; bit < 32; ++bit) {
        if ((dataMask >> bit) & 1) {
            list += JovDataRegisterListName(bit);
            list += '|';
            ++count;
        }
    }
    for (unsigned bit = 0; bit < 4; ++bit) {
        if ((d >> bit) & 1) {
            list += "DS" + std::to_string(bit) + "|";
            ++count;
        }
    }
    if (!list.empty()) {
        list.pop_back();
    }

    ExternalInstruction& instruction = Append(mnemonic);
    AddOperand(instruction, keyword);
    if (addressList && !vu) {
        if (r <= 7) {
            AddOperand(instruction, row.operand_names[1][r]);
        } else {
            AddOperand(instruction, "XXX");
            result.flags |= JOV_NOT_INSTRUCTION;
        }
    } else if (JovIs(row, "LOADMULTIPLEI")) {
        // Addresses with bit 15 set move to the upper half of a 17-bit range: 0x7FFF stays as it
        // is, 0x8000 becomes 0x18000 and 0xFFFF becomes 0x1FFFF.
        const std::uint32_t address = r & 0x8000 ? r | 0x10000 : r;
        // The hint is used only when a value is attached to the operand, so the register read in
        // ClassifyDataAddress is skipped in all other cases.
        const std::uint32_t hint = Symbolics() && Text() ? ClassifyDataAddress(address) : 8;
        AddAddressOperand(instruction, address, r, count, hint);
    } else if (JovIs(row, "LOADMULTIPLEARGS")) {
        AddAddressOperand(instruction, r, r, 0, 0);
    } else {
        AddOperand(instruction, Number(r, true));
    }
    AddOperand(instruction, list);
}

// Chooses the region hint for a LOADMULTIPLEI address. With RAMN_START at 0x18000, address 0x7000
// gives 8, 0x19000 gives 9 and 0x1F800 gives 10. If the register cannot be read the answer is 8
// for every address, even from 0x1F000 up.
std::uint32_t jov_decoding::ClassifyDataAddress(std::uint32_t address) {
    std::uint32_t ramnStart = 0;
    std::uint32_t byteSize = 0;
    if (!thread.ReadRegisterByName("RAMN_START", &ramnStart, 4, &byteSize) || address > 0x1FFFF) {
        return 8;
    }
    if (address >= 0x1F000) {
        return 10;
    }
    return address < ramnStart ? 8 : 9;
}

// Decodes the slots a position map places, in slot order. It reports bad encodings through flags
// and always returns true. The instruction list must be empty on entry, because an empty list at
// the end is what produces the NOP line.
bool jov_decoding::DecodeSlots(const jov_instruction_value& value, const int* positions) {
    result.flags = 0;
    for (std::int32_t slot = 0; slot < JovSlotCount; ++slot) {
        if (positions[slot] < 0) {
            continue;
        }
        bool registerList = false;
        DecodeSlot(value, slot, static_cast<std::uint32_t>(positions[slot]), registerList);
        // A register-list row's operands cover the fields of slots 1 to 11.
        if (registerList) {
            // The loop's increment then continues with the control slot, which a register-list row
            // leaves free.
            slot = JovSlotControl - 1;
        }
    }
    if (result.instructions.empty()) {
        Append("NOP");
    }
    ApplyCase();
    return true;
}

// The length test in Disassemble fixes the low two bits at 01, so form is 1 or 5 here.
bool jov_decoding::DecodeOneWordForm(const jov_instruction_value& value) {
    result.flags = 0;
    const std::uint32_t form = ExtractBits(value, 93, 3);
    // This opcode is handled before the table lookup because its control slot lies at 88 to 91,
    // inside the field that the form's map gives to slot 0.
    if (form == 1 && ExtractBits(value, 72, 6) == 58) {
        Append("FENCE");
        bool registerList = false;
        DecodeSlot(value, JovSlotControl, 88, registerList);
        ApplyCase();
        return true;
    }
    return DecodeSlots(value, form == 1 ? context.one_word_prildst_positions
                                        : context.one_word_preadd_positions);
}

// Joins the names of the set bits, lowest first: mask 5 gives names[0] and names[2] with '|'
// between them. The name table needs 31 entries, and an empty mask gives an empty string.
std::string jov_decoding::ShortRegisterList(std::uint32_t mask, const char* const* names) const {
    std::string list;
    for (unsigned bit = 0; bit < 31; ++bit) {
        if ((mask >> bit) & 1) {
            if (!list.empty()) {
                list += '|';
            }
            list += names[bit];
        }
    }
    return list;
}

// The low two bits are 11 here, so form is 3, 7, 11 or 15. Forms 3 and 11 are ordinary slots. The
// other two hold a register list: a 12-bit operand at 48, a 31-bit mask at 60 and a 5-bit tag at
// 91, which takes in one bit more than form.
bool jov_decoding::DecodeTwoWordForm(const jov_instruction_value& value) {
    const std::uint32_t form = ExtractBits(value, 92, 4);
    if (form == 11) {
        return DecodeSlots(value, context.two_word_scale_positions);
    }
    if (form == 3) {
        return DecodeSlots(value, context.two_word_control_positions);
    }
    result.flags = 0;
    const std::uint32_t tag = ExtractBits(value, 91, 5);
    const std::uint32_t r = ExtractBits(value, 48, 12);
    const std::uint32_t mask = ExtractBits(value, 60, 31);
    if (tag == 7) {
        // Only eight address registers can be named here. The caller has already filled in size
        // and next_address, so the return value alone tells that nothing was decoded.
        if (r > 7) {
            return false;
        }
        ExternalInstruction& instruction = Append("LOADMULTIPLEA");
        AddOperand(instruction, "DBL");
        AddOperand(instruction, JovAddressRegisterListName(r, false));
        AddOperand(instruction, ShortRegisterList(mask, context.short_loadmultiplea_names));
    } else if ((tag & ~8u) == 23) {
        std::uint32_t count = 0;
        // Each pass clears the lowest set bit, so the loop runs once per selected register: mask
        // 0b1011 gives 3.
        for (std::uint32_t m = mask; m != 0; m &= m - 1) {
            ++count;
        }
        ExternalInstruction& instruction = Append("LOADMULTIPLEI");
        AddOperand(instruction, "DBL");
        AddAddressOperand(instruction, r, r, count, 8);
        AddOperand(instruction,
                   ShortRegisterList(mask, tag == 31 ? context.short_loadmultiplei_call_names
                                                     : context.short_loadmultiplei_names));
        if (tag == 31) {
            // Appending may move the vector's elements, so the reference to the load line must not
            // be used from here on.
            result.instructions.emplace_back();
            result.instructions.back().mnemonic = "CALL";
            result.flags = JOV_FLOW_CALL;
        }
    } else if (tag == 15) {
        ExternalInstruction& instruction = Append("LOADMULTIPLEARGS");
        AddOperand(instruction, "DBL");
        AddAddressOperand(instruction, r, r, 0, 0);
        AddOperand(instruction, ShortRegisterList(mask, context.short_loadmultipleargs_names));
        result.instructions.emplace_back();
        result.instructions.back().mnemonic = "CALL";
        result.flags = JOV_FLOW_CALL;
    } else {
        return false;
    }
    ApplyCase();
    return true;
}

// Changes ASCII letters only and ignores the locale, so the value marker byte, digits and '|' stay
// as they are. The x of a hexadecimal prefix is a letter too: "#0x1f" becomes "#0X1F" in upper
// case.
void JovConvertCase(std::string& text, bool upper) {
    for (char& c : text) {
        if (upper && c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (!upper && c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
}

void jov_decoding::ApplyCase() {
    const bool upper = (request.format & JOV_FORMAT_UPPERCASE) != 0;
    JovConvertCase(result.condition_text, upper);
    JovConvertCase(result.target_text, upper);
    for (auto& instruction : result.instructions) {
        JovConvertCase(instruction.mnemonic, upper);
        for (auto& operand : instruction.operands) {
            JovConvertCase(operand.text, upper);
            for (auto& operandValue : operand.values) {
                JovConvertCase(operandValue.text, upper);
            }
        }
    }
}

} // namespace

bool CExternalJOVDisassembler::Disassemble(const ExternalDisassemblyRequest& request,
                                           ExternalDisassemblyResult& result,
                                           CThreadInterface& thread) {
    const CoreIdentity identity = thread.GetCoreIdentity();
    JovDecoderContext context;
    context.Init(identity.core_id, identity.version_word);
    jov_decoding decoding{context, request, result, thread};

    // Words that a short instruction does not have stay zero.
    std::uint32_t words[4] = {0, 0, 0, 0};
    const std::uint64_t start = request.offset;
    if (!ReadWord24(request, start, words[0])) {
        return false;
    }
    int count = 4;
    if (context.variable_length) {
        // The low bits of the first word give the length: 0 as the last bit means four words, 01
        // one word and 11 two. Cores with fixed length skip this test and always read four.
        if ((words[0] & 1) == 0) {
            count = 4;
        } else if ((words[0] & 3) == 1) {
            count = 1;
        } else {
            count = 2;
        }
    }
    for (int i = 1; i < count; ++i) {
        if (!ReadWord24(request, start + 3 * static_cast<std::uint64_t>(i), words[i])) {
            return false;
        }
    }
    const jov_instruction_value value = PackInstructionWords(words, count);
    result.size = static_cast<std::uint32_t>(3 * count);
    // The address advances in the core's own units: from 100, a two-word instruction leads to 102,
    // while a fixed 12-byte group leads to 101.
    result.next_address = request.address + (context.variable_length ? count : 1);
    if (count == 1) {
        return decoding.DecodeOneWordForm(value);
    }
    if (count == 2) {
        return decoding.DecodeTwoWordForm(value);
    }
    return decoding.DecodeSlots(value, context.slot_positions);
}

boost::shared_ptr<CExternalDisassembler> CreateJovExternalDisassembler() {
    return boost::make_shared<CExternalJOVDisassembler>();
}

} // namespace disasm
