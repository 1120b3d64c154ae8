#pragma once

// The call-frame information of one program file: at a code address, the rule that gives the
// canonical frame address (CFA), the rules that give the caller's registers, and which registers
// have rules. The tables come from the DWARF call-frame instructions of .debug_frame (and of
// .eh_frame beside it); each FDE's table is built on first use and kept among the 64 most
// recently used.
//
// A row keeps only its non-empty rules, shared with the rows around it until one of them
// changes, so that a table's memory follows its instructions and not the register count. A
// register saved at CFA+N stays CFA-relative: when a later instruction moves the CFA to another
// register or offset, the register's rule follows it.

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "symbols/dwarf/expressions/location_context.h"
#include "symbols/dwarf/lists/dwarf2_raw_lists.h"
#include "symbols/elf_location.h"

class CObjFile;
class CRawReporter;

namespace symbols {

class CDWARF2Frames;

// One rule of a row: its index, how it relates to the CFA and the location it reads as.
struct FrameRule {
    enum Form : std::uint8_t {
        // The location as built: a register, a DWARF expression, or a CFA rule.
        fixed = 0,
        // Saved in memory at CFA + offset.
        saved_at_cfa = 1,
        // The value CFA + offset.
        value_of_cfa = 2,
    };
    std::uint16_t index = 0;
    Form form = fixed;
    std::int64_t cfa_offset = 0;
    std::shared_ptr<const CELFLocation> location;
};

// The rules of a row in ascending index order, shared by the rows that have the same rules.
using FrameRuleSet = std::vector<FrameRule>;

// The rule of the index in a set; null when it has none.
const FrameRule* FindFrameRule(const FrameRuleSet& rules, int index);

struct FrameRow {
    std::uint64_t address = 0;
    std::shared_ptr<FrameRuleSet> rules;

    // The rule of the index; null when the row has none.
    const FrameRule* Find(int index) const;
};

struct RuleTable {
    DWARF2Defs::cfi_info_s record;
    std::vector<FrameRow> rows;
    // The CIE's return-address column: the index whose rule gives the caller's pc.
    std::uint32_t return_column = 0;
};

// The bytes a table holds: its rows, each distinct rule set and each distinct rule location
// once, as rows share them.
std::size_t TableBytes(const RuleTable& table);

// The reading and execution state of one CIE or FDE.
struct CFIState {
    std::uint8_t from_eh_frame = 0;
    // Set when the section's fields must be byte-swapped.
    std::uint8_t big_endian = 0;
    std::uint8_t address8 = 0;
    std::uint8_t is_cie = 0;
    const std::uint8_t* cursor = nullptr;
    const std::uint8_t* end = nullptr;
    const char* augmentation = "";
    std::uint32_t caf = 0;
    std::int32_t daf = 0;
    std::uint32_t augmentation_length = 0;
    // How an .eh_frame FDE of the CIE gives its code addresses.
    std::uint8_t fde_encoding = 0;
    std::uint64_t location = 0;
    std::uint32_t offset = 0;
    std::uint32_t reg = 0;
    std::uint32_t reg2 = 0;
    std::uint32_t cfa_register = 0;
    // The CIE's return-address column.
    std::uint32_t return_column = 0;
    bool advanced = false;
    // The FDE's address range [location at the start, range_end); rows outside it end the table.
    std::uint64_t range_start = 0;
    std::uint64_t range_end = 0;
};

class CDWARF2Frames {
public:
    class nothing_for_item : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // The evaluation context of the expressions inside call-frame instructions.
    class CFrameContext : public Location::CContext {
    public:
        CFrameContext(CDWARF2Frames& frames, std::uint64_t address);

        bool Is64BitAddress() override;
        bool IsBigEndian() override;
        int Producer() override;
        int ProcessorFamily() override;
        int Machine() override;
        const CDWARFEntry* Die() override { return nullptr; }
        int DieTypeSize(const CDWARFEntry*) override { return -1; }
        std::uint64_t CodeAddress() override { return address_; }
        ObjFileExprPtr FrameBase(bool&) override { return nullptr; }
        void ReportUnsupported(int) override {}
        int BaseTypeKind(std::uint64_t) override { return 30; }
        int BaseTypeSize(int) override { return 0; }
        handles::HiSymHandle DieHandle(std::uint32_t) override {
            return handles::NullHiSymHandle();
        }
        std::uint64_t IndexedAddress(std::uint64_t) override { return ~std::uint64_t(0); }

    private:
        CDWARF2Frames& frames_;
        std::uint64_t address_;
    };

    // The depth of DW_CFA_remember_state nesting a table may reach; deeper ends the table.
    static constexpr std::size_t kRememberDepth = 64;
    // The number of tables kept.
    static constexpr std::size_t kCachedTables = 64;

    // file may be null (addresses then print by the width, and no debug setting applies).
    // bigEndian: the file's byte order; wide: 8-byte addresses. Both
    // sections must outlive the object.
    CDWARF2Frames(CObjFile* file, int family, int machine, bool bigEndian, bool wide,
                  const std::uint8_t* debugFrame, std::uint64_t debugFrameSize,
                  const std::uint8_t* ehFrame, std::uint64_t ehFrameSize, CRawReporter* reporter);
    virtual ~CDWARF2Frames();
    CDWARF2Frames(const CDWARF2Frames&) = delete;
    CDWARF2Frames& operator=(const CDWARF2Frames&) = delete;

    // The target address of .eh_frame, from which its pc-relative pointers count; set before
    // SetProducer.
    void SetEhFrameAddress(std::uint64_t address) { raw_.SetEhFrameAddress(address); }
    void SetProducer(int producer);
    // True when .debug_frame or .eh_frame has contents: a program built with unwind tables
    // alone describes its frames in .eh_frame.
    bool HasFrameInformation() const { return raw_.HasDebugFrame() || raw_.HasEhFrame(); }

    // The table of the FDE covering the address; throws nothing_for_item when none does. Valid
    // until a later call evicts it.
    RuleTable& fde_locations(std::uint64_t address);
    const CELFLocation& CFARule(std::uint64_t address);
    const CELFLocation& RegisterRule(int programRegister, std::uint64_t address);
    std::vector<std::uint32_t> RegistersWithRules(std::uint64_t address, bool& found);
    // Where the caller's pc is at the address: the rule of the CIE's return-address column, or,
    // for a column other than the family's return-address register that has no rule, the
    // column's own register ("same value"); null without a table or a rule.
    std::shared_ptr<const CELFLocation> ReturnAddressRule(std::uint64_t address);
    std::uint32_t raw_from_generic(int programRegister) const;

    void PrintTable(const RuleTable& table, bool detailed);
    void DumpCache(bool detailed);
    void DumpTimeMap(bool detailed);

    int RegisterCount() const { return register_count_; }
    int RuleCount() const { return rule_count_; }
    // The CFA rule's index in a row.
    int CFAIndex() const { return register_count_; }
    int Family() const { return family_; }
    int MachineCode() const { return machine_; }
    int ProducerCode() const { return producer_; }
    CDWARF2RawFrame& Raw() { return raw_; }
    // The number of tables in the cache and of records ever looked up.
    std::size_t CachedTables() const { return time_map_.size(); }
    std::size_t KnownRecords() const { return record_map_.size(); }

    // The interpreter's access to the object's state.
    std::deque<std::vector<FrameRule>>& RememberStack() { return remember_stack_; }
    // The rule [register reg] (withOffset false) or [register reg][register_offset offset], one
    // object for all the tables that use it.
    std::shared_ptr<const CELFLocation> SharedRule(std::uint32_t reg, bool withOffset,
                                                   std::int32_t offset);
    // The rules the CIE's initial instructions gave the table being built, which DW_CFA_restore
    // takes back; null outside a build (row 0 stands in).
    const FrameRuleSet* InitialRules() const { return initial_rules_.get(); }

    // Reads the CIE or FDE into the state; false when the entry is damaged or leaves its section.
    bool ParseCIE(const DWARF2Defs::cfi_info_s& record, CFIState& state);
    bool ParseFDE(const DWARF2Defs::cfi_info_s& record, const CFIState& cie, CFIState& state);

private:
    struct RecordOrder {
        // By the FDE: overlapping ranges of two FDEs are two keys.
        bool operator()(const DWARF2Defs::cfi_info_s& a, const DWARF2Defs::cfi_info_s& b) const {
            return a.fde < b.fde;
        }
    };

    void BuildTable(RuleTable& table);
    // The row covering the address; null with fewer than two rows.
    const FrameRow* RowAt(const RuleTable& table, std::uint64_t address) const;
    std::string FormatAddress(std::uint64_t address) const;
    // The end of an entry that lies with its length word in its section; false otherwise.
    bool EntryBounds(const std::uint8_t* entry, bool ehFrame, bool swap,
                     const std::uint8_t*& end) const;

    CELFLocation location_;
    CObjFile* file_;
    CDWARF2RawFrame raw_;
    int family_;
    int machine_;
    int producer_ = 4;
    DWARF2Defs::cfi_info_s current_;
    // 64 bits, so that the times of a long session never wrap around onto older ones.
    std::uint64_t clock_ = 0;
    std::map<std::uint64_t, RuleTable> time_map_;
    std::map<DWARF2Defs::cfi_info_s, std::uint64_t, RecordOrder> record_map_;
    std::deque<std::vector<FrameRule>> remember_stack_;
    std::shared_ptr<FrameRuleSet> initial_rules_;
    // Register rules are few and repeat across a program's tables; the pool is bounded, and the
    // tables keep the rules they hold when it is emptied.
    std::map<std::tuple<std::uint32_t, bool, std::int32_t>, std::shared_ptr<const CELFLocation>>
        shared_rules_;
    int register_count_;
    int rule_count_;
    bool big_endian_;
    bool wide_;
    const std::uint8_t* debug_frame_;
    std::uint64_t debug_frame_size_;
    const std::uint8_t* eh_frame_;
    std::uint64_t eh_frame_size_;
};

// The first string, then for each further one the separator and the string.
template <class Iterator>
std::string JoinStrings(Iterator first, Iterator last, const std::string& separator) {
    std::string joined;
    for (Iterator i = first; i != last; ++i) {
        if (i != first)
            joined += separator;
        joined += *i;
    }
    return joined;
}

namespace frame_rules {

// Runs the state's instructions on the table's rows. An invalid register operand throws
// CDWARF2Frames::nothing_for_item; an instruction cut short by the entry's end, a restore
// without a remembered state, nesting beyond the bound, or a location that leaves the FDE's
// range or moves back ends the run where it stands (false).
bool ExecuteInstructions(CDWARF2Frames& frames, CFIState& state, std::vector<FrameRow>& rows);
// Appends the new current row: a copy of the last one, or empty rules at address 0.
void AppendRow(std::vector<FrameRow>& rows, std::uint64_t address);

} // namespace frame_rules

} // namespace symbols
