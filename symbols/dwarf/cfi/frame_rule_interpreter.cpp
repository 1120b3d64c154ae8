// The DWARF call-frame instructions, run on the last row of a table.

#include <algorithm>
#include <cstdio>

#include "symbols/dwarf/cfi/dwarf2_frames.h"
#include "symbols/dwarf/expressions/expression_translator.h"
#include "symbols/dwarf/records/dwarf2_values.h"

namespace symbols {
namespace frame_rules {

namespace {

using Kind = CObjFileExpr::OperandKind;

// Thrown inside a run to end it where it stands; never leaves this file.
struct frame_run_ended {};

// Returns a fresh, unpooled object, so the caller may append further elements to it, as
// Materialise does for a value_of_cfa rule.
std::shared_ptr<CELFLocation> frame_rule_register_offset(std::uint32_t reg, std::int32_t offset) {
    auto rule = std::make_shared<CELFLocation>();
    rule->Append(Kind::ok_register, reg, CObjFileExpr::BasicType::bt_invalid);
    rule->Append(Kind::ok_register_offset, offset);
    return rule;
}

// One pass over one instruction stream. Changes go to the last row alone. Earlier rows keep their
// rules, because Current() splits a shared set before it is written.
class FrameRun {
public:
    FrameRun(CDWARF2Frames& frames, CFIState& state, std::vector<FrameRow>& rows)
        : frames_(frames), s_(state), rows_(rows), cfa_index_(frames.CFAIndex()) {}

    // The top two bits of the opcode byte select one of three short forms whose low six bits carry
    // an operand; a zero there leads to Extended. With caf 4, byte 0x43 has top bits 1 and low
    // bits 3, so the location moves by 12.
    void Run() {
        while (s_.cursor < s_.end) {
            const std::uint8_t op = *s_.cursor++;
            switch (op >> 6) {
            case 1:
                Advance(std::uint32_t(op & 0x3f) * s_.caf);
                break;
            case 2: {
                const std::uint32_t reg = CheckedLow6(op, "expand_sop_CFA_offset");
                // Multiplied as unsigned so that wrapping is defined; the cast below brings the
                // sign back. Operand 2 with daf -8 gives 0xFFFFFFF0, read as -16.
                const std::uint32_t factored =
                    static_cast<std::uint32_t>(ULEB()) * static_cast<std::uint32_t>(s_.daf);
                OffsetRule(reg, static_cast<std::int32_t>(factored), true);
                break;
            }
            case 3:
                Restore(CheckedLow6(op, "expand_sop_CFA_restore"));
                break;
            default:
                Extended(op);
                break;
            }
            // The row is opened after the advance and before the next instruction, so later rules
            // apply from the new address on. A CIE opens no rows: its rules all land in the row it
            // started with.
            if (s_.advanced && !s_.is_cie)
                NewRow();
            s_.advanced = false;
        }
    }

private:
    // ----- operands, read only inside the entry
    std::uint64_t ULEB() {
        std::uint64_t value = 0;
        // A failed read unwinds to ExecuteInstructions, which returns false. The rows finished so
        // far stay in the table.
        if (!DWARF2Defs::ReadULEB128(s_.cursor, s_.end, value))
            throw frame_run_ended{};
        return value;
    }
    std::int64_t SLEB() {
        std::int64_t value = 0;
        if (!DWARF2Defs::ReadSLEB128(s_.cursor, s_.end, value))
            throw frame_run_ended{};
        return value;
    }
    template <class T>
    T Field() {
        T value = 0;
        if (!DWARF2Defs::ReadField<T>(s_.cursor, s_.end, s_.big_endian != 0, value))
            throw frame_run_ended{};
        return value;
    }
    std::uint32_t Register(const char* name) {
        const std::uint32_t reg = static_cast<std::uint32_t>(ULEB());
        Check(reg, name);
        return reg;
    }
    void Check(std::uint32_t reg, const char* name) const {
        // Unlike frame_run_ended, this exception is not caught in ExecuteInstructions and reaches
        // its caller. The unsigned comparison also rejects numbers that would be negative as an
        // int.
        if (reg >= static_cast<std::uint32_t>(frames_.RuleCount())) {
            char text[96];
            std::snprintf(text, sizeof text, "%s invalid register %d", name, static_cast<int>(reg));
            throw CDWARF2Frames::nothing_for_item(text);
        }
    }
    std::uint32_t CheckedLow6(std::uint8_t op, const char* name) const {
        const std::uint32_t reg = op & 0x3fu;
        Check(reg, name);
        return reg;
    }
    // Maps a DWARF register number to the program's numbering, which rule locations use. Rule
    // indexes stay in DWARF numbers, so a rule can have index reg and a location naming
    // Program(reg).
    std::uint32_t Program(std::uint32_t dwarfRegister) {
        CDWARF2Frames::CFrameContext context(frames_, s_.location);
        return static_cast<std::uint32_t>(
            ProgramRegisterFromDwarf(static_cast<int>(dwarfRegister), context));
    }

    // ----- the current row
    FrameRuleSet& Current() {
        // Copy on write: AppendRow lets neighbouring rows share one set, and a use count above one
        // means another holder would see the change. Anything that modifies the row's rules must
        // go through here.
        std::shared_ptr<FrameRuleSet>& rules = rows_.back().rules;
        if (!rules)
            rules = std::make_shared<FrameRuleSet>();
        else if (rules.use_count() > 1)
            rules = std::make_shared<FrameRuleSet>(*rules);
        return *rules;
    }
    // The pointer leads into the row's rule vector, so it must not be used after a Put or Erase,
    // which may move the elements.
    const FrameRule* Get(int index) const { return rows_.back().Find(index); }
    void Erase(int index) {
        FrameRuleSet& rules = Current();
        rules.erase(std::remove_if(rules.begin(), rules.end(),
                                   [index](const FrameRule& r) { return r.index == index; }),
                    rules.end());
        // Without a CFA rule, the CFA-relative rules are read again from s_.cfa_register with
        // offset 0.
        if (index == cfa_index_)
            Rematerialise();
    }
    // Taken by value because Restore may pass an element of the very set that is changed here, and
    // an insertion could move it.
    void Put(FrameRule rule) {
        if (rule.index == cfa_index_ && rule.form != FrameRule::fixed) {
            // The CFA cannot be relative to itself: it takes the address the rule reads now.
            rule.location = Materialise(rule);
            rule.form = FrameRule::fixed;
        } else if (rule.form != FrameRule::fixed) {
            // Any location the rule brought along is replaced, so a restored rule reads under the
            // present CFA. Saved at CFA-8 with the CFA at register+16, it becomes register+8,
            // whatever the CFA was when the rule was first made.
            rule.location = Materialise(rule);
        }
        FrameRuleSet& rules = Current();
        // The binary search keeps the set in ascending index order with one rule per index; an
        // existing rule is replaced in place.
        auto at = std::lower_bound(
            rules.begin(), rules.end(), rule.index,
            [](const FrameRule& r, std::uint16_t index) { return r.index < index; });
        const bool cfa = rule.index == cfa_index_;
        if (at != rules.end() && at->index == rule.index)
            *at = std::move(rule);
        else
            rules.insert(at, std::move(rule));
        // Must follow the insertion, since Materialise looks the CFA up in the row and would
        // otherwise still find the old one.
        if (cfa)
            Rematerialise();
    }
    // The narrowing to 16 bits relies on the callers, which pass either an index accepted by Check
    // or the CFA's own.
    void PutFixed(std::uint32_t index, std::shared_ptr<const CELFLocation> location) {
        FrameRule rule;
        rule.index = static_cast<std::uint16_t>(index);
        rule.location = std::move(location);
        Put(std::move(rule));
    }

    // The register and offset values of the CFA rule's first two elements (0 for a missing one).
    void CFARegisterOffset(std::uint32_t& reg, std::int32_t& offset) const {
        reg = 0;
        offset = 0;
        const FrameRule* cfa = Get(cfa_index_);
        if (cfa == nullptr)
            return;
        // The kinds of the elements are not looked at here; CFAIsRegisterOffset is the test for
        // the form.
        const CELFLocation::Values& values = cfa->location->Operands();
        if (values.empty())
            return;
        reg = values[0].Unsigned();
        // A missing second element leaves the value read before it.
        offset = values.size() > 1 ? values[1].Signed() : static_cast<std::int32_t>(reg);
    }
    // A CFA of the form [register R][register_offset O].
    bool CFAIsRegisterOffset() const {
        const FrameRule* cfa = Get(cfa_index_);
        if (cfa == nullptr)
            return false;
        const CELFLocation::Values& values = cfa->location->Operands();
        // The length must be exactly two: a longer expression that merely begins with a register
        // and an offset is computed further, so N cannot simply be added to its offset.
        return values.size() == 2 && values[0].Kind() == Kind::ok_register &&
               values[1].Kind() == Kind::ok_register_offset;
    }

    // The location a CFA-relative rule reads as under the current CFA.
    std::shared_ptr<const CELFLocation> Materialise(const FrameRule& rule) const {
        // Three cases: an expression CFA gets N added as further elements, a register+offset CFA
        // has N folded in or added, and a missing CFA is replaced by s_.cfa_register with offset
        // 0.
        const FrameRule* cfa = Get(cfa_index_);
        const std::int32_t n = static_cast<std::int32_t>(rule.cfa_offset);
        std::uint32_t reg = s_.cfa_register;
        std::int32_t offset = 0;
        if (cfa != nullptr && !CFAIsRegisterOffset()) {
            // An expression CFA: its value plus N.
            auto location = std::make_shared<CELFLocation>(*cfa->location);
            location->Append(Kind::ok_literal32s, n);
            location->Append(CObjFileExpr::Operand(Kind::ok_arith_add));
            location->Rewind();
            return location;
        }
        if (cfa != nullptr)
            CFARegisterOffset(reg, offset);
        // The two offsets merge into one, which lets the pool serve equal rules: a CFA of
        // register+16 and N = -8 give register+8. The sum is unsigned so that overflow wraps.
        if (rule.form == FrameRule::saved_at_cfa)
            return frames_.SharedRule(reg, true,
                                      static_cast<std::int32_t>(static_cast<std::uint32_t>(offset) +
                                                                static_cast<std::uint32_t>(n)));
        // A value rule is an addition and not a memory place, so it needs extra elements and
        // therefore its own object rather than a pooled one.
        auto location = frame_rule_register_offset(reg, offset);
        location->Append(Kind::ok_literal32s, n);
        location->Append(CObjFileExpr::Operand(Kind::ok_arith_add));
        location->Rewind();
        return location;
    }
    // After the CFA changed, the CFA-relative rules follow it.
    void Rematerialise() {
        // Current() has made the set the row's own before the loop starts, so Materialise reads
        // the CFA from this same set. Only locations are replaced, which leaves the iteration
        // valid.
        FrameRuleSet& rules = Current();
        for (FrameRule& rule : rules)
            if (rule.form != FrameRule::fixed && rule.index != cfa_index_)
                rule.location = Materialise(rule);
    }

    // ----- operations
    void Advance(std::uint32_t delta) {
        // Just moves the location and raises the flag; Run decides afterwards whether a row is
        // opened.
        s_.location += delta;
        s_.advanced = true;
    }
    void NewRow() {
        const std::uint64_t at = s_.location;
        // Rows stay ascending and inside the FDE, as the row search needs.
        if (at < s_.range_start || at >= s_.range_end || at < rows_.back().address)
            throw frame_run_ended{};
        // An advance by zero goes on with the same row, so addresses stay strictly ascending and
        // later rules overwrite earlier ones there.
        if (at == rows_.back().address)
            return;
        AppendRow(rows_, at);
    }
    void OffsetRule(std::uint32_t reg, std::int32_t factored, bool plainOffset) {
        FrameRule rule;
        rule.index = static_cast<std::uint16_t>(reg);
        rule.form = FrameRule::saved_at_cfa;
        rule.cfa_offset = factored;
        // Materialise falls back on s_.cfa_register when the row has no CFA, so this must be
        // settled before Put. In that case the short form keeps the register remembered so far,
        // while the extended forms set it to 0.
        if (!(plainOffset && Get(cfa_index_) == nullptr)) {
            std::uint32_t r = 0;
            std::int32_t o = 0;
            CFARegisterOffset(r, o);
            s_.cfa_register = r;
        }
        Put(std::move(rule));
    }
    // The CIE's rule of the register, as the CIE's instructions left it (not as the FDE's
    // instructions before its first advance changed row 0).
    void Restore(std::uint32_t reg) {
        const FrameRuleSet* cie = frames_.InitialRules();
        const FrameRule* initial = cie != nullptr ? FindFrameRule(*cie, static_cast<int>(reg))
                                                  : rows_.front().Find(static_cast<int>(reg));
        // A register the CIE gave no rule goes back to having none, so whatever the FDE set is
        // removed.
        if (initial == nullptr) {
            Erase(static_cast<int>(reg));
            return;
        }
        Put(*initial);
    }
    // Expects a register already in the program's numbering. Put then makes the CFA-relative rules
    // of the row follow the new CFA.
    void SetCFA(std::uint32_t programRegister, std::int32_t offset) {
        PutFixed(static_cast<std::uint32_t>(cfa_index_),
                 frames_.SharedRule(programRegister, true, offset));
    }
    // The translation of the expression at the cursor, the cursor moved past it; null when it
    // does not translate.
    std::unique_ptr<CELFLocation> Expression() {
        const std::uint64_t length = ULEB();
        // Checked before the translator sees the bytes, so an expression cannot reach past the end
        // of the entry.
        if (length > static_cast<std::uint64_t>(s_.end - s_.cursor))
            throw frame_run_ended{};
        const std::uint8_t* start = s_.cursor;
        const std::uint8_t* cursor = start;
        CDWARF2Frames::CFrameContext context(frames_, s_.location);
        bool missingFrameBase = false;
        std::unique_ptr<CELFLocation> translated = TranslateExpression(
            cursor, static_cast<std::uint32_t>(length), context, missingFrameBase);
        // Moved by the stated length and not by how far the translator got, so the next
        // instruction is found even when the translation fails.
        s_.cursor = start + length;
        return translated;
    }

    void Extended(std::uint8_t op) {
        switch (op) {
        case 0x00:
            break;
        case 0x01:
            // An absolute address that replaces the location and is not scaled by caf. NewRow
            // still rejects it when it leaves the FDE's range or lies before the last row.
            s_.location = s_.address8 ? Field<std::uint64_t>() : Field<std::uint32_t>();
            s_.advanced = true;
            break;
        case 0x02:
            Advance(std::uint32_t(Field<std::uint8_t>()) * s_.caf);
            break;
        case 0x03:
            Advance(std::uint32_t(Field<std::uint16_t>()) * s_.caf);
            break;
        case 0x04:
            Advance(Field<std::uint32_t>() * s_.caf);
            break;
        case 0x05: {
            // The register is a full ULEB operand here, so numbers above 63, which the six bits of
            // the short form cannot hold, are possible.
            const std::uint32_t reg = Register("expand_sop_CFA_offset_ext");
            const std::uint32_t n =
                static_cast<std::uint32_t>(ULEB()) * static_cast<std::uint32_t>(s_.daf);
            OffsetRule(reg, static_cast<std::int32_t>(n), false);
            break;
        }
        case 0x06:
            Restore(Register("expand_sop_CFA_restore_ext"));
            break;
        case 0x07:
            // An undefined register is stored as the absence of a rule, which makes it look the
            // same as one never mentioned.
            Erase(static_cast<int>(Register("expand_sop_CFA_undefined")));
            break;
        case 0x08: {
            const std::uint32_t reg = Register("expand_sop_CFA_same_value");
            // "Same value" is kept as an explicit rule naming the register itself, which sets it
            // apart from an undefined register.
            PutFixed(reg, frames_.SharedRule(Program(reg), false, 0));
            break;
        }
        case 0x09: {
            const std::uint32_t reg = Register("expand_sop_CFA_register");
            const std::uint32_t second = static_cast<std::uint32_t>(ULEB());
            PutFixed(reg, frames_.SharedRule(Program(second), false, 0));
            break;
        }
        case 0x0a: {
            auto& stack = frames_.RememberStack();
            // With 64 states already on the stack, the next one ends the run. The set is copied,
            // CFA rule included, so later changes to the row do not reach the remembered state.
            if (stack.size() >= CDWARF2Frames::kRememberDepth)
                throw frame_run_ended{};
            const auto& rules = rows_.back().rules;
            stack.push_back(rules ? *rules : FrameRuleSet());
            break;
        }
        case 0x0b: {
            auto& stack = frames_.RememberStack();
            if (stack.empty())
                throw frame_run_ended{};
            // The CFA comes back together with the rules that were read under it, so no
            // Rematerialise is needed. The row's address is not touched.
            Current() = std::move(stack.back());
            stack.pop_back();
            break;
        }
        case 0x0c: {
            const std::uint32_t reg = Register("expand_sop_CFA_def_cfa");
            // This offset is in bytes and is not multiplied by daf, unlike that of 0x12.
            const std::uint64_t offset = ULEB();
            SetCFA(Program(reg), static_cast<std::int32_t>(offset));
            break;
        }
        case 0x0d: {
            const std::uint32_t reg = static_cast<std::uint32_t>(ULEB());
            std::uint32_t r = 0;
            std::int32_t o = 0;
            // The offset in force is read before SetCFA replaces the rule: register+16 becomes the
            // new register+16.
            CFARegisterOffset(r, o);
            s_.cfa_register = reg;
            SetCFA(Program(reg), o);
            break;
        }
        case 0x0e: {
            const std::uint64_t offset = ULEB();
            std::uint32_t r = 0;
            std::int32_t o = 0;
            CFARegisterOffset(r, o);
            // r comes out of the existing rule and is already a program register; passing it
            // through Program would map it twice.
            SetCFA(r, static_cast<std::int32_t>(offset));
            break;
        }
        case 0x0f: {
            std::unique_ptr<CELFLocation> cfa = Expression();
            // An expression that does not translate leaves the previous CFA rule in force, and the
            // run goes on behind it.
            if (cfa)
                PutFixed(static_cast<std::uint32_t>(cfa_index_), std::move(cfa));
            break;
        }
        case 0x10: {
            const std::uint32_t reg = Register("expand_sop_CFA_expression");
            std::unique_ptr<CELFLocation> rule = Expression();
            // Stored as a fixed rule, so a later change of the CFA leaves it alone. If the
            // translation fails, the register keeps the rule it had.
            if (rule)
                PutFixed(reg, std::move(rule));
            break;
        }
        case 0x11: {
            const std::uint32_t reg = Register("expand_sop_CFA_offset_extended_sf");
            // The signed operand allows offsets on either side of the CFA: -2 with daf -8 gives
            // +16, and 2 gives -16.
            const std::uint32_t n =
                static_cast<std::uint32_t>(SLEB()) * static_cast<std::uint32_t>(s_.daf);
            OffsetRule(reg, static_cast<std::int32_t>(n), false);
            break;
        }
        case 0x12: {
            const std::uint32_t reg = Register("expand_sop_CFA_def_cfa_sf");
            // Factored by daf: operand -2 with daf -8 defines the CFA as register+16.
            const std::uint32_t n =
                static_cast<std::uint32_t>(SLEB()) * static_cast<std::uint32_t>(s_.daf);
            SetCFA(Program(reg), static_cast<std::int32_t>(n));
            break;
        }
        case 0x13: {
            // As for 0x0e the register is kept, but the offset is signed and factored.
            const std::uint32_t n =
                static_cast<std::uint32_t>(SLEB()) * static_cast<std::uint32_t>(s_.daf);
            std::uint32_t r = 0;
            std::int32_t o = 0;
            CFARegisterOffset(r, o);
            SetCFA(r, static_cast<std::int32_t>(n));
            break;
        }
        case 0x14:
        case 0x15: {
            const std::uint32_t reg =
                Register(op == 0x14 ? "expand_sop_CFA_val_offset" : "expand_sop_CFA_val_offset_sf");
            // The two operations differ just in how the operand is decoded. The register's value
            // is then CFA+N itself, not the contents of memory there; operand 0 means the register
            // equals the CFA.
            const std::uint32_t operand = op == 0x14 ? static_cast<std::uint32_t>(ULEB())
                                                     : static_cast<std::uint32_t>(SLEB());
            FrameRule rule;
            rule.index = static_cast<std::uint16_t>(reg);
            rule.form = FrameRule::value_of_cfa;
            rule.cfa_offset =
                static_cast<std::int32_t>(operand * static_cast<std::uint32_t>(s_.daf));
            Put(std::move(rule));
            break;
        }
        case 0x16: {
            const std::uint32_t reg = Register("expand_sop_CFA_val_expression");
            std::unique_ptr<CELFLocation> translated = Expression();
            if (!translated)
                break;
            auto rule = std::make_shared<CELFLocation>();
            if (const FrameRule* cfa = Get(cfa_index_))
                *rule = *cfa->location;
            for (const CObjFileExpr::Operand& element : translated->Operands())
                rule->Append(element);
            rule->Append(CObjFileExpr::Operand(Kind::ok_arith_add));
            rule->Rewind();
            PutFixed(reg, std::move(rule));
            break;
        }
        case 0x2e:
            // The operand has no effect on the rules but must be consumed, or its bytes would be
            // run as instructions.
            ULEB();
            break;
        default:
            // Other vendor and reserved operations are passed over without their operands.
            break;
        }
    }

    CDWARF2Frames& frames_;
    CFIState& s_;
    std::vector<FrameRow>& rows_;
    // Equals the register count, so the CFA rule sorts behind the rules of all lower indexes.
    const int cfa_index_;
};

} // namespace

// Continues from the last row when rows are already present, so a second run builds on the rules
// of the first. On false, the rows and the state stay as they were when the run stopped.
bool ExecuteInstructions(CDWARF2Frames& frames, CFIState& state, std::vector<FrameRow>& rows) {
    // The run works on rows.back() throughout and needs at least one row.
    if (rows.empty())
        AppendRow(rows, 0);
    FrameRun run(frames, state, rows);
    try {
        run.Run();
    } catch (const frame_run_ended&) {
        return false;
    }
    return true;
}

void AppendRow(std::vector<FrameRow>& rows, std::uint64_t address) {
    FrameRow row;
    row.address = address;
    // Shares the previous row's set instead of copying it; Current() separates them at the first
    // change. Address 0 starts with empty rules even when rows exist.
    if (address != 0 && !rows.empty())
        row.rules = rows.back().rules;
    if (!row.rules)
        row.rules = std::make_shared<FrameRuleSet>();
    rows.push_back(std::move(row));
}

} // namespace frame_rules
} // namespace symbols
