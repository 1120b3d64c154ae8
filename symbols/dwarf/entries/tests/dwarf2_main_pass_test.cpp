// The entry reader's main pass: over the DWARF fixtures, one record per DIE in section order,
// each as pyelftools' view of the DIE gives it (testing/dwarf_fixtures/dwarf_records.py), and the
// processor's entry store shaped as pyelftools' tree; over hand-made units, the readers' special
// cases (constant blocks of every size, locations, subrange bounds, a high address before the low
// one, assembler units, ranges of lexical blocks), the bound on nesting and the progress steps.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_errors.h"
#include "symbols/dwarf/entries/dwarf2_die.h"
#include "symbols/dwarf/processor/symbol_processor.h"
#include "symbols/dwarf/records/dwarf2_values.h"
#include "symbols/dwarf/tests/support/dwarf_fixture_sections.h"
#include "symbols/dwarf/tests/support/dwarf_raw_reporter_support.h"
#include "symbols/dwarf/tests/support/dwarf_section_bytes.h"
#include "symbols/dwarf/tests/support/symbol_walk_support.h"

namespace {

using namespace symbols;
using dwarf_testing::KeepingRawReporter;
using dwarf_testing::SectionBytes;

// The fields a record shows, in the order dwarf_records.py writes them.
struct PassFields {
    // The defaults stand for a field the record's class lacks, and PassText prints nothing for
    // them. PassFieldsOf overwrites just the fields it finds in the class. The flags mark groups
    // whose values must not be printed, or must be printed even at zero, depending on the class.
    const char* name = nullptr;
    // The record seen as its common base, used to read the declaration file and line. Like name
    // and ranges, it points into the record, so a PassFields must not outlive the record it was
    // made from.
    const CSymbolType* head = nullptr;
    bool declared = false;
    bool addresses = false;
    // Cleared for classes with a single address, so that no high address is printed for them.
    bool high = true;
    // Zero is a real low address and is printed, so a missing one needs its own value, kNoAddress.
    // A missing high address is simply 0.
    std::uint64_t low_pc = CSymbolType::kNoAddress, high_pc = 0;
    const AddressRangeSet* ranges = nullptr;
    bool has_value_kind = false;
    int value_kind = 0;
    std::uint64_t value = 0;
    bool bounds = false;
    // The count is printed for a record with bounds even when it is -1, the value the subrange
    // tests expect where no count can be given.
    std::int32_t bound_kind = 0, count = -1;
    std::int64_t size = 0;
    std::uint32_t encoding = 0, origin = 0, type = 0;
};

// Gives lowercase digits without prefix or padding, so 0x00400100 becomes "400100". The lines are
// compared as text, so the script's output has to have the same form.
std::string PassHex(std::uint64_t v) {
    std::ostringstream out;
    out << std::hex << v;
    return out.str();
}

// Percent-encodes a name so that it stays one word of the record line. A space becomes %20, and
// the test that reads only the leading words of a line can split at blanks.
std::string PassEscape(const char* text) {
    // Punctuation that is copied as it stands. The percent sign is not in the list, so a literal
    // one becomes %25 and can't be taken for an escape; the equals sign is encoded too.
    static const std::string safe = "!$&'()*+,-./:;<>?@[]^_`{|}~";
    std::string out;
    for (const char* p = text; *p != 0; ++p) {
        // The conversion to unsigned char comes first because std::isalnum is undefined for
        // negative values, which bytes from 0x80 up would be where char is signed.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (std::isalnum(c) || safe.find(char(c)) != std::string::npos) {
            out += char(c);
        } else {
            // Room for the percent sign, two hexadecimal digits and the terminating null.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// Builds the tail of a record line. Each part brings its own leading blank and is left out at its
// default, so a record with nothing to show gives an empty string. The order of the parts is part
// of the format, since whole lines are compared.
std::string PassText(const PassFields& f) {
    std::ostringstream out;
    // An empty name prints like a missing one; the case of the namespace with an empty name
    // depends on this.
    if (f.name != nullptr && *f.name != 0)
        out << " name=" << PassEscape(f.name);
    if (f.declared && f.head->HasDeclFile())
        out << " file=" << f.head->DeclFile();
    if (f.declared && f.head->DeclLine() != 0)
        out << " line=" << f.head->DeclLine();
    // The test is against kNoAddress and not against 0, which is why a unit without a low address
    // still shows "low=0".
    if (f.addresses && f.low_pc != CSymbolType::kNoAddress)
        out << " low=" << PassHex(f.low_pc);
    if (f.addresses && f.high && f.high_pc != 0)
        out << " high=" << PassHex(f.high_pc);
    // The ranges are written in the set's own order, joined by commas, for example
    // "ranges=1100-1140,1200-1204".
    if (f.ranges != nullptr && !f.ranges->empty()) {
        out << " ranges=";
        const char* comma = "";
        for (const auto& [start, end] : *f.ranges) {
            out << comma << PassHex(start) << '-' << PassHex(end);
            comma = ",";
        }
    }
    // Unlike the other numbers the value kind is printed even at 0, because a class that has the
    // field must show that its value was not classified.
    if (f.has_value_kind)
        out << " vk=" << f.value_kind;
    if (f.value != 0)
        out << " value=" << PassHex(f.value);
    // Bound kind and count go out together whatever they hold, giving for example "bound=3
    // count=-1" for a bound known only at run time.
    if (f.bounds)
        out << " bound=" << f.bound_kind << " count=" << f.count;
    if (f.size > 0)
        out << " size=" << f.size;
    if (f.encoding != 0)
        out << " enc=" << f.encoding;
    if (f.origin != 0)
        out << " origin=" << PassHex(f.origin);
    if (f.type != 0)
        out << " type=" << PassHex(f.type);
    return out.str();
}

// Whether a record class has a field, for the generic description below.
#define XQ_PASS_HAS(field)                                                                         \
    template <class R, class = void>                                                               \
    struct PassHas_##field : std::false_type {};                                                   \
    template <class R>                                                                             \
    struct PassHas_##field<R, std::void_t<decltype(std::declval<R&>().field)>> : std::true_type {  \
    };
// Each use makes a trait PassHas_ followed by the field's name. If the member expression is
// ill-formed for a class, the specialisation drops out and the false primary template is taken. A
// field inherited from a base counts as present, and a renamed field turns its trait false without
// a compile error.
XQ_PASS_HAS(name)
XQ_PASS_HAS(low_pc)
XQ_PASS_HAS(address_ranges)
XQ_PASS_HAS(address)
XQ_PASS_HAS(value_kind)
XQ_PASS_HAS(value)
XQ_PASS_HAS(origin)
XQ_PASS_HAS(type)
XQ_PASS_HAS(base_type)
XQ_PASS_HAS(bound_kind)
XQ_PASS_HAS(byte_size)
XQ_PASS_HAS(encoding)
#undef XQ_PASS_HAS

template <class R, class... Classes>
constexpr bool PassIsOneOf = (std::is_same_v<R, Classes> || ...);

// Each class's fields; the classes that keep the declaration coordinates as the readers do.
template <class R>
PassFields PassFieldsOf(const R& r) {
    // Collects what a record class offers at compile time. R must be the record's concrete class:
    // called with a base reference, the traits would see just the base's members and most fields
    // would go missing from the line.
    PassFields f;
    f.head = &r;
    // The listed classes print no file or line even if the record holds them. A new record class
    // counts as declared unless it is added here.
    f.declared = !PassIsOneOf<R, CLexicalBlock, CPointerReference, CInlinedFunction, CBaseType,
                              COverlayBranch, CCompileUnit, CTypeUnit, CIgnorable,
                              CUnspecifiedParms, CCallSite, CCallSiteParm>;
    // The branch must be `if constexpr`: for a class without the member it is discarded, where an
    // ordinary `if` would fail to compile.
    if constexpr (PassHas_name<R>::value)
        f.name = r.name;
    // COverlayBranch is excluded by name, so its line shows no address range whatever fields it
    // has.
    if constexpr (PassHas_low_pc<R>::value && !std::is_same_v<R, COverlayBranch>) {
        f.addresses = true;
        f.low_pc = r.low_pc;
        f.high_pc = r.high_pc;
    }
    // For a class with one address instead of a range, the address takes the place of the low one
    // and the high one is suppressed.
    if constexpr (PassHas_address<R>::value) {
        f.addresses = true;
        f.high = false;
        f.low_pc = r.address;
    }
    if constexpr (PassHas_address_ranges<R>::value)
        f.ranges = &r.address_ranges;
    if constexpr (PassHas_value_kind<R>::value) {
        f.has_value_kind = true;
        f.value_kind = r.value_kind;
    }
    if constexpr (PassHas_value<R>::value)
        f.value = r.value;
    if constexpr (PassHas_origin<R>::value)
        f.origin = r.origin;
    if constexpr (PassHas_type<R>::value)
        f.type = r.type;
    // A base type reference shares the "type=" slot with an ordinary type reference; if a class
    // had both, this later assignment would win.
    if constexpr (PassHas_base_type<R>::value)
        f.type = r.base_type;
    // The presence of bound_kind stands for count as well: a class with the first and without the
    // second would not compile here.
    if constexpr (PassHas_bound_kind<R>::value) {
        f.bounds = true;
        f.bound_kind = r.bound_kind;
        f.count = r.count;
    }
    if constexpr (PassHas_byte_size<R>::value)
        f.size = r.byte_size;
    if constexpr (PassHas_encoding<R>::value)
        f.encoding = r.encoding;
    return f;
}

// A processor that keeps a line per record it is given, with the parent the walk's entering and
// ending of entries gives it, and the records themselves for the tests that look at fields.
class RecordingProcessor : public CSymbolProcessor {
public:
    // lines and offsets run in parallel: position i in both belongs to the record that was given
    // index i, and index_of maps the offset back to i. Keep is the one place that adds to them.
    std::vector<std::string> lines;
    std::vector<std::uint32_t> offsets;
    std::map<std::uint32_t, std::uint32_t> index_of;
    // The indices of the entries now open, innermost last. The starting kNoEntry is the parent of
    // top level records, and it is itself popped when the top level is ended, so a completed walk
    // leaves the stack empty.
    std::vector<std::uint32_t> open{kNoEntry};
    // Counts the calls of ResolvePendingReferences. The tests expect 1 after a pass that read at
    // least one unit whole and 0 after one that failed altogether.
    int passes_ended = 0;
    // Called with every record as the processor receives it.
    std::function<void(const CSymbolInfo&)> inspect;

    std::uint32_t ProcessorFamily() const override { return PROCFAMILY_MIPS; }
    bool HasDSPTypes() const override { return false; }
    // Finds only records already kept. A reference to a later entry gives kNoEntry at this moment,
    // as with a variable whose type follows it in the section.
    std::uint32_t ResolveOffset(std::uint32_t offset) override {
        const auto found = index_of.find(offset);
        return found == index_of.end() ? kNoEntry : found->second;
    }
    bool IsInOverlay(std::uint32_t) override { return false; }
    // Names this processor itself as the one in charge of the record, with the index that the
    // record's own Process gives.
    std::tuple<CSymbolProcessor*, std::uint32_t, bool> process(CSymbolInfo& info) override {
        return {this, info.Process(), false};
    }
// Each operation needs its own override with the concrete record class, because PassFieldsOf looks
// for fields at compile time. One shared handler taking the base class would lose them.
#define XQ_RECORDING_OPERATION(operation, cls)                                                     \
    std::uint32_t operation(cls& info) override {                                                  \
        return Keep(info, PassText(PassFieldsOf(info)));                                           \
    }
    XQ_RECORDING_OPERATION(ArrayType, CArrayType)
    XQ_RECORDING_OPERATION(StructureUnionClass, CStructureUnionClass)
    XQ_RECORDING_OPERATION(CompileUnit, CCompileUnit)
    XQ_RECORDING_OPERATION(EnumerationType, CEnumerationType)
    XQ_RECORDING_OPERATION(FormalParm, CFormalParm)
    XQ_RECORDING_OPERATION(Function, CFunction)
    XQ_RECORDING_OPERATION(Variable, CVariable)
    XQ_RECORDING_OPERATION(Label, CLabel)
    XQ_RECORDING_OPERATION(ProcessLexicalBlock, CLexicalBlock)
    XQ_RECORDING_OPERATION(Member, CMember)
    XQ_RECORDING_OPERATION(PointerReference, CPointerReference)
    XQ_RECORDING_OPERATION(FunctionType, CFunctionType)
    XQ_RECORDING_OPERATION(Typedef, CTypedef)
    XQ_RECORDING_OPERATION(UnspecifiedParms, CUnspecifiedParms)
    XQ_RECORDING_OPERATION(Inheritance, CInheritance)
    XQ_RECORDING_OPERATION(ProcessInlinedFunction, CInlinedFunction)
    XQ_RECORDING_OPERATION(Namespace, CNamespace)
    XQ_RECORDING_OPERATION(Subrange, CSubrange)
    XQ_RECORDING_OPERATION(PointerToMember, CPointerToMember)
    XQ_RECORDING_OPERATION(BaseType, CBaseType)
    XQ_RECORDING_OPERATION(UnspecifiedType, CUnspecifiedType)
    XQ_RECORDING_OPERATION(Constant, CConstant)
    XQ_RECORDING_OPERATION(Enumerator, CEnumerator)
    XQ_RECORDING_OPERATION(OverlayBranch, COverlayBranch)
    XQ_RECORDING_OPERATION(CallSite, CCallSite)
    XQ_RECORDING_OPERATION(CallSiteParm, CCallSiteParm)
    XQ_RECORDING_OPERATION(Ignorable, CIgnorable)
    XQ_RECORDING_OPERATION(ModifierType, CModifierType)
    XQ_RECORDING_OPERATION(TypeUnit, CTypeUnit)
#undef XQ_RECORDING_OPERATION
    void ResolvePendingReferences() override {
        ++passes_ended;
    }
    // From here until the matching pop, records are given this entry as their parent.
    void OpenEntry(std::uint32_t index) override {
        open.push_back(index);
    }
    void CloseEntry(std::uint32_t) override {
        open.pop_back();
    }
    // With no further sibling the level is finished, so its parent is popped, just as CloseEntry
    // does for an entry. The check for an empty stack matters at the top level, where the pop
    // removes the starting kNoEntry. No entry object exists to be returned.
    CDWARFEntry* link_sibling(std::uint32_t, bool more) override {
        if (!more && !open.empty())
            open.pop_back();
        return nullptr;
    }

private:
    // Writes a line such as "CFunction c 1 b low=400100 high=400120": class, offset in
    // hexadecimal, depth in decimal, parent's offset in hexadecimal or "-", then the fields. The
    // index handed back is the record's position in the vectors.
    std::uint32_t Keep(const CSymbolInfo& info, const std::string& fields) {
        // The hook runs before anything is stored and sees the live record, so a test must copy
        // out the values it wants to check after the pass.
        if (inspect)
            inspect(info);
        const std::uint32_t index = static_cast<std::uint32_t>(offsets.size());
        // The parent has to be taken now: the stack describes this record's surroundings only
        // until the walk moves on. The at() below throws if an index on the stack belongs to no
        // kept record.
        const std::uint32_t parent = open.empty() ? kNoEntry : open.back();
        std::ostringstream line;
        line << info.ClassName() << ' ' << std::hex << info.Offset() << std::dec << ' '
             << info.Depth() << ' '
             << (parent == kNoEntry ? std::string("-") : PassHex(offsets.at(parent))) << fields;
        lines.push_back(line.str());
        offsets.push_back(info.Offset());
        // Registered under its offset so that later references to this record can be resolved.
        index_of[info.Offset()] = index;
        return index;
    }
};

// Runs the Python script on the fixture and splits what it prints into lines. If the script
// printed nothing the result would be empty, which is why the fixture test demands a minimum
// number of records.
std::vector<std::string> PyelftoolsRecords(const std::string& elf) {
    return test_support::output_lines(test_support::shell_output(
        std::string("/usr/bin/python3 ") + XQ_DWARF_RECORDS_SCRIPT + " " + elf));
}

std::vector<dwarf_testing::DWARFFixture> PassFixtures() {
    return dwarf_testing::ReadFixtureManifest(XQ_DWARF_FIXTURES_MANIFEST);
}

// The producer the reader starts with: detected from the first unit, but clang's, whose text
// names neither GNU nor LLVM, read as the LLVM producer it is.
CDWARF2DIE::Producer PassProducer(const dwarf_testing::DWARFFixture& fixture) {
    // The choice goes by the fixture's name alone. One containing "clang" starts with
    // e_PRODUCER_GNU, the value the hand-made units are read with too; others start with
    // e_PRODUCER_UNKNOWN.
    return fixture.name.find("clang") != std::string::npos ? DWARFGenericDefs::e_PRODUCER_GNU
                                                           : DWARFGenericDefs::e_PRODUCER_UNKNOWN;
}

// Compares the two readings line by line, so a wrong class, offset, depth, parent or field shows
// as a differing line at the same position.
TEST(MainPass, EveryFixtureDIEGivesTheRecordPyelftoolsSees) {
    const auto fixtures = PassFixtures();
    // Without a minimum, an empty or shortened manifest would let the loop pass without testing
    // anything.
    ASSERT_GE(fixtures.size(), 5u);
    for (const auto& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        // Declared before the reader, as are the reporter and the processor, so that they are
        // destroyed after it; the reader is given pointers to the latter two.
        const dwarf_testing::FixtureDebugSections sections =
            dwarf_testing::LoadFixtureDebugSections(fixture.elf, XQ_LLVM_OBJCOPY);
        KeepingRawReporter reporter;
        RecordingProcessor processor;
        CDWARF2DIE die(sections.Sections(), &processor, PassProducer(fixture), &reporter,
                       PROCFAMILY_MIPS);
        // Taken after the reader is constructed, so that the final check counts just the progress
        // made by the pass itself.
        const int advanced_before = reporter.advanced;
        ASSERT_NO_THROW(die.ReadAllEntries())
            << (reporter.errors.empty() ? "" : reporter.errors.back().detail);
        EXPECT_EQ(processor.passes_ended, 1);
        EXPECT_EQ(die.Records(), nullptr);
        const std::vector<std::string> expected = PyelftoolsRecords(fixture.elf);
        ASSERT_GT(expected.size(), 50u);
        // An EXPECT and not an ASSERT, so that after a wrong count the loop still shows where the
        // two lists part.
        EXPECT_EQ(processor.lines.size(), expected.size());
        // One missing record shifts those after it and makes nearly every later line differ, so
        // the report stops after twelve.
        int shown = 0;
        for (std::size_t i = 0; i < expected.size() && i < processor.lines.size() && shown < 12;
             ++i)
            if (processor.lines[i] != expected[i]) {
                ADD_FAILURE() << "record " << i << "\n  read:       " << processor.lines[i]
                              << "\n  pyelftools: " << expected[i];
                ++shown;
            }
        // The progress went over the whole section in one stage.
        EXPECT_EQ(reporter.stage, 47408);
        EXPECT_EQ(reporter.stage_total, std::int64_t(sections.info.size()));
        // The steps must add up to exactly the section's size, with nothing skipped or counted
        // twice, whatever the size of a single step.
        EXPECT_EQ(reporter.advanced - advanced_before, int(sections.info.size()));
    }
}

// Uses the real processor of the test context in place of the recording one, and compares the
// parent links in its entry store with the parents the script prints.
TEST(MainPass, TheEntryStoreIsPyelftoolsTree) {
    for (const auto& fixture : PassFixtures()) {
        SCOPED_TRACE(fixture.name);
        const dwarf_testing::FixtureDebugSections sections =
            dwarf_testing::LoadFixtureDebugSections(fixture.elf, XQ_LLVM_OBJCOPY);
        KeepingRawReporter reporter;
        dwarf_testing::TestSymbolContext context;
        CDWARF2DIE die(sections.Sections(), &context.Symbols(), PassProducer(fixture), &reporter,
                       PROCFAMILY_MIPS);
        ASSERT_NO_THROW(die.ReadAllEntries())
            << (reporter.errors.empty() ? "" : reporter.errors.back().detail);
        // (offset, parent offset) of every DIE in section order.
        std::vector<std::pair<std::string, std::string>> expected;
        for (const std::string& line : PyelftoolsRecords(fixture.elf)) {
            std::istringstream words(line);
            std::string cls, offset, depth, parent;
            // Only the first four words are needed; the fields after them are covered by the
            // preceding test.
            words >> cls >> offset >> depth >> parent;
            expected.emplace_back(offset, parent);
        }
        std::vector<std::pair<std::string, std::string>> store;
        for (std::size_t i = 0; i < context.entries.size(); ++i) {
            const CDWARFEntry& e = *context.entries.At(std::uint32_t(i));
            // A top level entry has no parent entry, so the lookup is expected to give null, which
            // becomes "-" as in the script's lines.
            const CDWARFEntry* parent = context.entries.At(e.parent);
            store.emplace_back(PassHex(e.offset),
                               parent == nullptr ? std::string("-") : PassHex(parent->offset));
            // A parent's children are the entries from its first to its last child.
            if (parent != nullptr) {
                // Entries are stored in section order, so a parent's children lie between its
                // first and last child by index. Their descendants lie among them, which is why
                // only the two limits can be checked.
                EXPECT_LE(parent->first_child, e.index);
                EXPECT_GE(parent->last_child, e.index);
            }
        }
        // Comparing whole vectors checks the number and order of the entries along with the
        // parents.
        EXPECT_EQ(store, expected);
    }
}

// ---- hand-made units ----

constexpr int kTagUnit = 0x11, kTagVariable = 0x34, kTagMember = 0x0d, kTagConstant = 0x27,
              kTagEnumerator = 0x28, kTagSubrange = 0x21, kTagBlock = 0x0b, kTagBase = 0x24,
              kTagNamespace = 0x39, kTagSubprogram = 0x2e, kTagStructure = 0x13;
// Attribute codes from the same standard. The forms, in contrast, come from DWARF2Defs.
constexpr int kAtName = 0x03, kAtLocation = 0x02, kAtConstValue = 0x1c, kAtLowPc = 0x11,
              kAtHighPc = 0x12, kAtUpperBound = 0x2f, kAtCount = 0x37, kAtRanges = 0x55,
              kAtLanguage = 0x13, kAtEncoding = 0x3e, kAtByteSize = 0x0b;

// One unit: its abbreviations (each declaration a code, a tag, children, and attribute and form
// pairs) and entries. Finish fills in the length.
struct PassUnit {
    // The three sections are built in the same byte order, set once by the constructor. Entries
    // are appended to info directly by the tests, and must use the codes and forms given to
    // Declare, in the same order.
    SectionBytes info;
    SectionBytes abbrev;
    SectionBytes ranges;

    // Also decides in Sections whether the range lists are handed over as .debug_ranges or as
    // .debug_rnglists.
    int version;

    explicit PassUnit(bool big, int v = 4)
        : info{big, {}}, abbrev{big, {}}, ranges{big, {}}, version(v) {
        // The length is written as 0 and filled in later. A version 4 header takes 11 bytes
        // (length 4, version 2, abbreviation offset 4, address size 1), so the root entry is at
        // 0xb, the parent offset seen in the expected lines. The address size of 4 means addresses
        // are written with u32.
        info.header(0, version, 0, 4);
    }
    PassUnit& Declare(int code, int tag, bool children,
                      std::vector<std::pair<int, int>> attributes) {
        abbrev.uleb(code).uleb(tag).u8(children ? 1 : 0);
        for (const auto& [at, form] : attributes)
            abbrev.uleb(at).uleb(form);
        // A pair of zeros ends the attribute list of a declaration. The single zero that ends the
        // whole table is added separately, by Finish or by the test.
        abbrev.u8(0).u8(0);
        return *this;
    }
    // To be called once, after the last entry and declaration. It suits one unit only, because the
    // length it writes covers the whole of info; tests with several units write their own lengths
    // and end the table themselves.
    void Finish() {
        abbrev.u8(0);
        SectionBytes length{info.big_endian, {}};
        // DWARF's unit length doesn't count its own four bytes, so 22 bytes of info give a length
        // of 18.
        length.u32(info.bytes.size() - 4);
        std::copy(length.bytes.begin(), length.bytes.end(), info.bytes.begin());
    }
    // The result points into the vectors of this unit. Appending to them or destroying the unit
    // leaves those pointers invalid, so it is taken when the contents are final.
    DIESections Sections() const {
        DIESections s;
        s.info = {".debug_info", info.bytes.data(), std::uint32_t(info.bytes.size())};
        s.abbrev = {".debug_abbrev", abbrev.bytes.data(), std::uint32_t(abbrev.bytes.size())};
        const DIESectionBytes lists{version == 5 ? ".debug_rnglists" : ".debug_ranges",
                                    ranges.bytes.data(), std::uint32_t(ranges.bytes.size())};
        (version == 5 ? s.rnglists : s.ranges) = lists;
        s.big_endian = info.big_endian;
        return s;
    }
};

// Runs the main pass over the unit with the recording processor; answers the error that ended
// it (0 for none).
int PassOver(PassUnit& u, RecordingProcessor& processor, KeepingRawReporter& reporter) {
    // Finishing happens here, so callers pass a unit whose children are closed but whose length is
    // still open, and don't use it for a second pass.
    u.Finish();
    CDWARF2DIE die(u.Sections(), &processor, DWARFGenericDefs::e_PRODUCER_GNU, &reporter,
                   PROCFAMILY_MIPS);
    // Only an aborted pass is turned into an error number. An exception of another type goes
    // through and fails the test.
    try {
        die.ReadAllEntries();
    } catch (const ObjFile::processing_aborted&) {
        return reporter.LastError();
    }
    return 0;
}

// The unit root (code 1, a compile unit with children) and its first child.
const std::vector<std::pair<int, int>> kNoAttributes;

// Tries each size with four kinds of entry in both byte orders. Sizes 0 to 8 fit a 64-bit value; 9
// is the first that doesn't.
TEST(MainPass, ConstantBlocksOfEverySizeAreReadWithinTheBlock) {
    using namespace DWARF2Defs;
    const std::pair<int, const char*> classes[] = {{kTagVariable, "CVariable"},
                                                   {kTagMember, "CMember"},
                                                   {kTagConstant, "CConstant"},
                                                   {kTagEnumerator, "CEnumerator"}};
    for (const bool big : {false, true}) {
        for (const auto& [tag, cls] : classes) {
            for (std::uint32_t size = 0; size <= 9; ++size) {
                SCOPED_TRACE(std::string(cls) + " block of " + std::to_string(size) +
                             (big ? " big" : " little"));
                PassUnit u(big);
                u.Declare(1, kTagUnit, true, kNoAttributes);
                // The name comes after the block on purpose: a reader that consumed too few or too
                // many bytes would find something other than "n" there.
                u.Declare(2, tag, false,
                          {{kAtConstValue, DW_FORM_block1}, {kAtName, DW_FORM_string}});
                u.info.uleb(1).uleb(2).u8(size);
                for (std::uint32_t i = 0; i < size; ++i)
                    u.info.u8(0x11 * (i + 1));
                // The name and its null, then the zero that ends the root's children.
                u.info.raw({'n', 0}).u8(0);
                RecordingProcessor processor;
                // Starts at a value that no case expects, so that a record which never reached the
                // hook can't pass as one with the value 0.
                std::uint64_t value = ~std::uint64_t(0);
                int value_kind = -1;
                const char* name = nullptr;
                processor.inspect = [&](const CSymbolInfo& r) {
                    // The unit's root has depth 0 and passes through the hook as well; it must not
                    // overwrite what is noted for the entry under test.
                    if (r.Depth() != 1)
                        return;
                    value = r.Value();
                    name = static_cast<const CSymbolType&>(r).ClassName();
                    // Only variables and members are looked at for a value kind. For the other two
                    // classes it stays -1 and is not checked.
                    if (const auto* v = dynamic_cast<const CVariable*>(&r))
                        value_kind = v->value_kind;
                    if (const auto* m = dynamic_cast<const CMember*>(&r))
                        value_kind = m->value_kind;
                };
                KeepingRawReporter reporter;
                ASSERT_EQ(PassOver(u, processor, reporter), 0);
                EXPECT_STREQ(name, cls);
                // The bytes 11 22 33 ... as an integer of the file's byte order.
                std::uint64_t integer = 0;
                // Builds the integer from its most significant byte down. For size 3 big-endian
                // order takes bytes 0, 1, 2 and gives 0x112233; little-endian takes 2, 1, 0 and
                // gives 0x332211. For size 9 the loop doesn't run.
                for (std::uint32_t i = 0; i < size && size <= 8; ++i) {
                    const std::uint32_t at = big ? i : size - 1 - i;
                    integer = integer << 8 | (0x11 * (at + 1));
                }
                // An empty block gives 0 like one that is too long; for a variable the value kind
                // tells the two apart.
                EXPECT_EQ(value, size <= 8 ? integer : 0u);
                // A variable's block of up to 8 bytes, the empty one included, counts as a
                // constant of kind 1, while 9 bytes leave kind 0. A member has kind 1 in either
                // case.
                if (tag == kTagVariable)
                    EXPECT_EQ(value_kind, size <= 8 ? 1 : 0);
                if (tag == kTagMember)
                    EXPECT_EQ(value_kind, 1);
                // The name after the block is read in full.
                EXPECT_NE(processor.lines.at(1).find("name=n"), std::string::npos);
            }
        }
    }
}

// Only an expression made of one complete DW_OP_addr gives an address, with kind 2. Anything more,
// less or different has a location but no fixed address, and gives kind 3.
TEST(MainPass, VariableLocationsGiveTheirValueKinds) {
    using namespace DWARF2Defs;
    struct Case {
        const char* what;
        int form;
        // The attribute's raw bytes, beginning with the length for an expression. In the first
        // case 5 counts the opcode 0x03 and the four big-endian bytes of 0x00400103. The location
        // list has no length byte, only a 4-byte section offset.
        std::vector<std::uint8_t> value;
        int value_kind;
        std::uint64_t address;
    };
    const Case cases[] = {
        {"DW_OP_addr", DW_FORM_exprloc, {5, 0x03, 0x00, 0x40, 0x01, 0x03}, 2, 0x00400103},
        {"DW_OP_addr cut short", DW_FORM_exprloc, {4, 0x03, 0x00, 0x40, 0x01}, 3, 0},
        {"DW_OP_addr, DW_OP_stack_value",
         DW_FORM_exprloc,
         {6, 0x03, 0x00, 0x40, 0x01, 0x03, 0x9f},
         3,
         0},
        {"DW_OP_addr, DW_OP_plus_uconst 4",
         DW_FORM_exprloc,
         {7, 0x03, 0x00, 0x40, 0x01, 0x03, 0x23, 0x04},
         3,
         0},
        {"DW_OP_fbreg -8", DW_FORM_exprloc, {2, 0x91, 0x78}, 3, 0},
        {"empty expression", DW_FORM_exprloc, {0}, 3, 0},
        {"location list", DW_FORM_sec_offset, {0, 0, 0, 0}, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Big-endian, so that the address bytes in the table read in their natural order.
        PassUnit u(true);
        u.Declare(1, kTagUnit, true, kNoAttributes);
        u.Declare(2, kTagVariable, false, {{kAtLocation, c.form}, {kAtName, DW_FORM_string}});
        u.info.uleb(1).uleb(2).raw(c.value).raw({'v', 0}).u8(0);
        RecordingProcessor processor;
        KeepingRawReporter reporter;
        ASSERT_EQ(PassOver(u, processor, reporter), 0);
        // The root is a single byte at 0xb because it has no attributes, so the variable is at
        // 0xc, at depth 1 with parent b. The name after the location shows that the location was
        // consumed exactly.
        std::string expected = "CVariable c 1 b name=v vk=" + std::to_string(c.value_kind);
        // PassText leaves out a value of 0, so the expected line has to do the same.
        if (c.address != 0)
            expected += " value=" + PassHex(c.address);
        EXPECT_EQ(processor.lines.at(1), expected);
    }
}

// An upper bound is inclusive and gives one element more than its number, while a count is taken
// as it is: 9 becomes 10 for the first and 9 for the second.
TEST(MainPass, SubrangeBoundsGiveCountAndBoundKind) {
    using namespace DWARF2Defs;
    struct Case {
        const char* what;
        int attribute, form;
        std::vector<std::uint8_t> value;
        // In these cases kind 1 goes with a known count, kind 3 with a bound that is an expression
        // to evaluate at run time or a reference, and kind 0 with a count that doesn't fit; the
        // last two have count -1.
        std::int32_t bound_kind, count;
    };
    const Case cases[] = {
        {"upper bound 9", kAtUpperBound, DW_FORM_data1, {9}, 1, 10},
        {"count 9", kAtCount, DW_FORM_data1, {9}, 1, 9},
        {"upper bound DW_OP_lit9", kAtUpperBound, DW_FORM_exprloc, {1, 0x39}, 1, 10},
        {"count DW_OP_const1u 9", kAtCount, DW_FORM_exprloc, {2, 0x08, 9}, 1, 9},
        {"upper bound DW_OP_fbreg", kAtUpperBound, DW_FORM_exprloc, {2, 0x91, 0x70}, 3, -1},
        {"upper bound a reference", kAtUpperBound, DW_FORM_ref4, {0, 0, 0, 0x0b}, 3, -1},
        {"upper bound -1", kAtUpperBound, DW_FORM_sdata, {0x7f}, 1, 0},
        {"count beyond 32 bits", kAtCount, DW_FORM_data8, {0, 0, 0, 1, 0, 0, 0, 0}, 0, -1},
        {"upper bound 0xffffffff", kAtUpperBound, DW_FORM_data4, {0xff, 0xff, 0xff, 0xff}, 0, -1},
    };
    // Edge cases in the table: 0x7f as a signed LEB128 is -1, so the count is 0, an empty array.
    // The eight bytes of the large count make 0x100000000, and the upper bound 0xffffffff reaches
    // the same number once one is added. The reference leads to 0xb, the unit's own root.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PassUnit u(true);
        u.Declare(1, kTagUnit, true, kNoAttributes);
        u.Declare(2, kTagSubrange, false, {{c.attribute, c.form}});
        u.info.uleb(1).uleb(2).raw(c.value).u8(0);
        RecordingProcessor processor;
        KeepingRawReporter reporter;
        ASSERT_EQ(PassOver(u, processor, reporter), 0);
        EXPECT_EQ(processor.lines.at(1), "CSubrange c 1 b bound=" + std::to_string(c.bound_kind) +
                                             " count=" + std::to_string(c.count));
    }
}

TEST(MainPass, AddressesUnitsBaseTypesAndNamespaces) {
    using namespace DWARF2Defs;
    struct Case {
        const char* what;
        // Called with the root declared and its code already written. It declares codes from 2 on
        // and appends entries; the loop then closes the root's children, so build must not do
        // that.
        std::function<void(PassUnit&)> build;
        const char* expected;
    };
    const Case cases[] = {
        {"a high address offset before the low address",
         [](PassUnit& u) {
             // A high address in a data form is an offset from the low one, which is not known yet
             // when it is read first. The lowest bit of 0x00400101 is dropped, giving 400100, and
             // adding 0x20 to that gives 400120; adding before dropping the bit would be off by
             // one.
             u.Declare(2, kTagSubprogram, false,
                       {{kAtHighPc, DW_FORM_data4}, {kAtLowPc, DW_FORM_addr}});
             u.info.uleb(2).u32(0x20).u32(0x00400101);
         },
         "CFunction c 1 b low=400100 high=400120"},
        {"a UTF base type",
         [](PassUnit& u) {
             // The encoding 0x10 is DWARF's code for UTF characters, and the record is expected to
             // hold 5 in its place.
             u.Declare(2, kTagBase, false,
                       {{kAtName, DW_FORM_string},
                        {kAtEncoding, DW_FORM_data1},
                        {kAtByteSize, DW_FORM_data1}});
             u.info.uleb(2).raw({'c', '8', 0}).u8(0x10).u8(1);
         },
         "CBaseType c 1 b name=c8 size=1 enc=5"},
        {"a namespace with an empty name",
         [](PassUnit& u) {
             // The name attribute is present but holds just the terminating null, so the line ends
             // after the parent.
             u.Declare(2, kTagNamespace, false, {{kAtName, DW_FORM_string}});
             u.info.uleb(2).u8(0);
         },
         "CNamespace c 1 b"},
        {"a structure after a named one has no name",
         [](PassUnit& u) {
             // The first structure takes three bytes from 0xc (code, letter, null), so the second
             // is at 0xf. Since it has no name attribute, a name left over from the first would
             // appear in its line.
             u.Declare(2, kTagStructure, false, {{kAtName, DW_FORM_string}});
             u.Declare(3, kTagStructure, false, kNoAttributes);
             u.info.uleb(2).raw({'s', 0}).uleb(3);
         },
         "CStructureUnionClass f 1 b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PassUnit u(true);
        u.Declare(1, kTagUnit, true, kNoAttributes);
        u.info.uleb(1);
        c.build(u);
        u.info.u8(0);
        RecordingProcessor processor;
        KeepingRawReporter reporter;
        ASSERT_EQ(PassOver(u, processor, reporter), 0);
        // The last record is the one under test; a case may make others before it.
        EXPECT_EQ(processor.lines.back(), c.expected);
        // A unit without DW_AT_low_pc has the low address 0.
        EXPECT_EQ(processor.lines.front(), "CCompileUnit b 0 - low=0");
    }
}

// The table shows that both the file name's ending and the language decide the group. With
// language 0x0c "a.c" gives 2 but "start.s" gives 3, "a.S" gives 3 as well, and 0x8001 gives 3
// even for "a.c". The name "a.cs" ends in an s without being an assembler name, and keeps the
// group of its language.
TEST(MainPass, UnitLanguageGroupsAndAssemblerUnits) {
    using namespace DWARF2Defs;
    struct Case {
        const char* name;
        int language;
        int group;
    };
    const Case cases[] = {
        {"a.c", 0x0c, 2},     {"a.c", 0x0e, 1},   {"a.c", 0x1d, 1},
        {"a.cc", 0x21, 2},    {"a.c", 0x99, 0},   {"a.S", 0x02, 3},
        {"start.s", 0x0c, 3}, {"a.c", 0x8001, 3}, {"a.cs", 0x01, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.language));
        PassUnit u(false);
        // The unit has no children, so no closing zero follows its attributes.
        u.Declare(1, kTagUnit, false, {{kAtName, DW_FORM_string}, {kAtLanguage, DW_FORM_data2}});
        // The added 1 takes the terminating null along, which DW_FORM_string needs as its end.
        u.info.uleb(1).raw(std::vector<std::uint8_t>(c.name, c.name + std::strlen(c.name) + 1));
        u.info.u16(std::uint32_t(c.language));
        RecordingProcessor processor;
        // No case expects -1, so a unit that never arrives as a CCompileUnit fails the comparison.
        int group = -1;
        processor.inspect = [&](const CSymbolInfo& r) {
            if (const auto* unit = dynamic_cast<const CCompileUnit*>(&r))
                group = unit->language;
        };
        KeepingRawReporter reporter;
        ASSERT_EQ(PassOver(u, processor, reporter), 0);
        EXPECT_EQ(group, c.group);
    }
}

TEST(MainPass, ALexicalBlockOfThreeRangesMakesOneEntryTwoCopiesAndThreeAddressRecords) {
    using namespace DWARF2Defs;
    PassUnit u(false);
    u.Declare(1, kTagUnit, true, {{kAtLowPc, DW_FORM_addr}});
    u.Declare(2, kTagSubprogram, true, {{kAtName, DW_FORM_string}});
    u.Declare(3, kTagBlock, false, {{kAtRanges, DW_FORM_sec_offset}});
    // The block's range offset 0 is the start of the range section. The two zeros at the end close
    // the children of the function and of the unit.
    u.info.uleb(1).u32(0x1000).uleb(2).raw({'f', 0}).uleb(3).u32(0).u8(0).u8(0);
    // Relative to the unit's low address; listed out of order.
    u.ranges.u32(0x300).u32(0x310).u32(0x100).u32(0x140).u32(0x200).u32(0x204).u32(0).u32(0);
    // PassOver can't be used here because the test examines the real processor's store, so the
    // unit is finished by hand.
    u.Finish();
    KeepingRawReporter reporter;
    dwarf_testing::TestSymbolContext context;
    CDWARF2DIE die(u.Sections(), &context.Symbols(), DWARFGenericDefs::e_PRODUCER_GNU, &reporter,
                   PROCFAMILY_MIPS);
    ASSERT_NO_THROW(die.ReadAllEntries());
    // Only the unit, the function and the block are in the store, at 0, 1 and 2. The copies made
    // for further ranges are kept apart from it.
    ASSERT_EQ(context.entries.size(), 3u);
    const CDWARFEntry& block = *context.entries.At(2);
    EXPECT_EQ(block.symbol_kind, CDWARFEntry::ek_lexblk);
    EXPECT_EQ(block.scope_kind, CDWARFEntry::sk_func);
    const auto& copies = context.temp->synthetic[3];
    // The two copies form one run, filed under the offset of its first. The block's own entry
    // serves one range, so three ranges need two copies.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies.begin()->first, 0xA0000000u);
    const auto& run = copies.begin()->second;
    ASSERT_EQ(run.size(), 2u);
    // The function without an address has its own record, before the block's three.
    const auto& records = context.temp->funcs_blocks;
    ASSERT_EQ(records.size(), 4u);
    // The function has only a name, so its low address is all ones, meaning none.
    EXPECT_EQ(records[0].entry, 1u);
    EXPECT_EQ(records[0].low, ~std::uint64_t(0));
    // The unit's base 0x1000 is added to each pair, so 0x100 to 0x140 becomes 0x1100 to 0x1140.
    // The expected order is ascending, although the section lists the range at 0x300 first.
    const std::uint64_t starts[] = {0x1100, 0x1200, 0x1300}, ends[] = {0x1140, 0x1204, 0x1310};
    // The lowest range goes with the block's own index 2 and the later ones with the copies'
    // offsets, so the ranges have to be sorted before the numbers are given out.
    const std::uint32_t numbers[] = {2, 0xA0000000u, 0xA0000001u};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(records[1 + i].entry, numbers[i]) << i;
        EXPECT_EQ(records[1 + i].low, starts[i]) << i;
        EXPECT_EQ(records[1 + i].high, ends[i]) << i;
        EXPECT_EQ(records[1 + i].specification, 0u) << i;
    }
    for (std::uint32_t i = 0; i < 2; ++i) {
        const CDWARFEntry& copy = *run.At(i);
        EXPECT_EQ(copy.offset, 0xA0000000u + i);
        // A copy has no place in the store and no children of its own. It leads to the real block
        // through target and shares that block's parent.
        EXPECT_EQ(copy.index, kNoEntry);
        EXPECT_EQ(copy.first_child, kNoEntry);
        EXPECT_EQ(copy.last_child, kNoEntry);
        EXPECT_EQ(copy.target, 2u);
        EXPECT_EQ(copy.symbol_kind, CDWARFEntry::ek_lexblk);
        EXPECT_EQ(copy.parent, block.parent);
    }
    // Advanced by one for each copy, so the next block with several ranges starts with an unused
    // number.
    EXPECT_EQ(context.temp->next_instance_offset, 0xA0000002u);
}

// The flag is the only difference between the two passes: it decides the scope kind, while the
// address record stays the same.
TEST(MainPass, AnInlinedSubroutineNamesItsOriginInItsAddressRecord) {
    using namespace DWARF2Defs;
    constexpr int kTagInlined = 0x1d, kAtAbstractOrigin = 0x31, kAtExternal = 0x3f;
    for (const bool external : {false, true}) {
        SCOPED_TRACE(external);
        PassUnit u(true);
        u.Declare(1, kTagUnit, true, kNoAttributes);
        u.Declare(2, kTagSubprogram, true, {{kAtName, DW_FORM_string}});
        u.Declare(3, kTagInlined, false,
                  {{kAtAbstractOrigin, DW_FORM_ref4},
                   {kAtLowPc, DW_FORM_addr},
                   {kAtHighPc, DW_FORM_data4},
                   {kAtExternal, DW_FORM_flag}});
        // The function at 0x0c, the inlined copy of it at 0x0f.
        u.info.uleb(1).uleb(2).raw({'f', 0}).uleb(3).u32(0x0c).u32(0x2000).u32(0x18);
        // The flag's byte, then the zeros closing the function's and the unit's children.
        u.info.u8(external ? 1 : 0).u8(0).u8(0);
        u.Finish();
        KeepingRawReporter reporter;
        dwarf_testing::TestSymbolContext context;
        CDWARF2DIE die(u.Sections(), &context.Symbols(), DWARFGenericDefs::e_PRODUCER_GNU,
                       &reporter, PROCFAMILY_MIPS);
        ASSERT_NO_THROW(die.ReadAllEntries());
        ASSERT_EQ(context.entries.size(), 3u);
        const CDWARFEntry& inlined = *context.entries.At(2);
        EXPECT_EQ(inlined.offset, 0x0fu);
        EXPECT_EQ(inlined.symbol_kind, CDWARFEntry::ek_func);
        EXPECT_TRUE(inlined.inlined);
        // The link to the function is still marked as pending on the entry, while the address
        // record already carries the origin's offset 0x0c.
        EXPECT_EQ(inlined.pending, CDWARFEntry::pk_spec);
        EXPECT_EQ(inlined.scope_kind, external ? CDWARFEntry::sk_global : CDWARFEntry::sk_func);
        // The entry itself holds no address; the range is found in the address record instead,
        // where the high address is 0x2000 plus the offset 0x18.
        EXPECT_EQ(inlined.value, ~std::uint64_t(0));
        const auto& records = context.temp->funcs_blocks;
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().entry, 2u);
        EXPECT_EQ(records.back().specification, 0x0cu);
        EXPECT_EQ(records.back().low, 0x2000u);
        EXPECT_EQ(records.back().high, 0x2018u);
    }
}

// The type unit's header is longer than the compile unit's, so a walk that used one header size
// for both, or that lost the unit's end, would misplace the records that follow.
TEST(MainPass, AfterATypeUnitTheWalkGoesOnWithTheNextUnit) {
    using namespace DWARF2Defs;
    constexpr int kTagTypeUnit = 0x41;
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big);
        PassUnit u(big, 5);
        // Removes the header the constructor wrote: there are two units here, each with its own
        // kind of header and its own length.
        u.info.bytes.clear();
        u.Declare(1, kTagTypeUnit, true, kNoAttributes);
        u.Declare(2, kTagBase, false, {{kAtName, DW_FORM_string}});
        u.Declare(3, kTagUnit, false, {{kAtName, DW_FORM_string}});
        // Ends the abbreviation table, which both units share, because Finish is not called.
        u.abbrev.u8(0);
        // A type unit (signature and type offset after the header) of 0x1d bytes, then a
        // compile unit.
        u.info.u32(0x1d - 4).u16(5).u8(2).u8(4).u32(0).u64(0x1122334455667788u).u32(0x19);
        u.info.uleb(1).uleb(2).raw({'t', 0}).u8(0);
        // This header has 12 bytes, which places the root at 0x1d + 0xc = 0x29. Code, letter and
        // null complete the 0x0f bytes.
        u.info.u32(0x0f - 4).u16(5).u8(1).u8(4).u32(0);
        u.info.uleb(3).raw({'c', 0});
        RecordingProcessor processor;
        KeepingRawReporter reporter;
        ASSERT_NO_THROW({
            CDWARF2DIE die(u.Sections(), &processor, DWARFGenericDefs::e_PRODUCER_GNU, &reporter,
                           PROCFAMILY_MIPS);
            die.ReadAllEntries();
        }) << (reporter.errors.empty() ? ""
                                       : std::to_string(reporter.errors.back().id) + " " +
                                             reporter.errors.back().detail);
        const std::vector<std::string> expected = {"CTypeUnit 18 0 -", "CBaseType 19 1 18 name=t",
                                                   "CCompileUnit 29 0 - name=c low=0"};
        EXPECT_EQ(processor.lines, expected);
    }
}

TEST(MainPass, NestingBeyondTheBoundIsACorruptEntry) {
    using namespace DWARF2Defs;
    // Checks both sides of the limit: blocks nested exactly to the greatest depth are read, and
    // one more level fails.
    for (const int levels : {CDWARF2DIE::kMostEntryDepth, CDWARF2DIE::kMostEntryDepth + 1}) {
        SCOPED_TRACE(levels);
        PassUnit u(false);
        u.Declare(1, kTagUnit, true, kNoAttributes);
        u.Declare(2, kTagBlock, true, kNoAttributes);
        u.info.uleb(1);
        for (int i = 0; i < levels; ++i)
            u.info.uleb(2);
        // One zero more than there are blocks, since the root's list of children has to be closed
        // as well.
        for (int i = 0; i <= levels; ++i)
            u.info.u8(0);
        RecordingProcessor processor;
        KeepingRawReporter reporter;
        const int error = PassOver(u, processor, reporter);
        EXPECT_EQ(error, levels > CDWARF2DIE::kMostEntryDepth ? 47064 : 0);
        // The only unit, given up, is warned about too; with no unit whole the pass fails.
        EXPECT_EQ(reporter.warnings.size(), levels > CDWARF2DIE::kMostEntryDepth ? 1u : 0u);
        // Every entry made was ended: the processor's stack is back to its base.
        EXPECT_EQ(processor.open.size(), 0u);
    }
}

// Three units of a compile unit (code 1, named) with a variable (code 2, named) whose type
// refers to a base type after it (code 3): a damaged byte in one unit drops that unit alone.
TEST(MainPass, ADamagedUnitIsWarnedAboutAndTheOthersAreRead) {
    using namespace DWARF2Defs;
    // Header, root, variable, base type and closing zero, 22 bytes in all. Within a unit the root
    // is therefore at 11, the variable at 14 and the base type at 18.
    static constexpr std::uint32_t kUnitSize = 11 + 3 + 4 + 3 + 1;
    static constexpr int kAtType = 0x49;
    const auto three_units = [](bool big) {
        PassUnit u(big);
        // Drops the constructor's header, since the loop writes one for each unit.
        u.info.bytes.clear();
        u.Declare(1, kTagUnit, true, {{kAtName, DW_FORM_string}});
        u.Declare(2, kTagVariable, false, {{kAtName, DW_FORM_string}, {kAtType, DW_FORM_ref1}});
        u.Declare(3, kTagBase, false, {{kAtName, DW_FORM_string}});
        u.abbrev.u8(0);
        for (const char name : {'a', 'b', 'c'}) {
            u.info.u32(kUnitSize - 4).u16(4).u32(0).u8(4);
            u.info.uleb(1).raw({std::uint8_t(name), 0});
            // The 18 is the base type's offset counted from its own unit's start, so the same byte
            // is right in each of the three units. It points forward, to an entry not yet read
            // when the variable is.
            u.info.uleb(2).raw({'v', 0}).u8(18);
            u.info.uleb(3).raw({'t', 0});
            u.info.u8(0);
        }
        return u;
    };
    // The units' lengths are their own: the pass runs without PassOver's Finish.
    const auto pass = [](const PassUnit& u, RecordingProcessor& processor,
                         KeepingRawReporter& reporter) {
        // The reader is constructed inside the try block too, so an abort while it is set up is
        // answered with its error number as well.
        try {
            CDWARF2DIE die(u.Sections(), &processor, DWARFGenericDefs::e_PRODUCER_GNU, &reporter,
                           PROCFAMILY_MIPS);
            die.ReadAllEntries();
        } catch (const ObjFile::processing_aborted&) {
            return reporter.LastError();
        }
        return 0;
    };
    const auto offset_of = [](const std::string& line) {
        // Takes the second word of a record line, the offset, and reads it as hexadecimal.
        return std::stoul(line.substr(line.find(' ') + 1), nullptr, 16);
    };
    // (damaged byte's offset in the unit, what it becomes, the reported error): the root's
    // code, the variable's code, the variable's type reference (into the base type's name) and
    // the base type's code.
    const std::tuple<std::uint32_t, std::uint8_t, int> damages[] = {
        {11, 0x7f, 47076}, {14, 0x7f, 47076}, {17, 19, 47061}, {18, 0x80, 47076}};
    // Code 0x7f is declared nowhere. In the last damage 0x80 says that the number goes on, so it
    // joins with the following letter 0x74 to make the code 0x3a00, undeclared as well. Changing
    // the reference from 18 to 19 makes it point between entries.
    for (const bool big : {false, true}) {
        // The undamaged pass supplies the records to compare with, three for each of the three
        // units. It is repeated for each byte order.
        RecordingProcessor whole_processor;
        KeepingRawReporter whole_reporter;
        PassUnit whole = three_units(big);
        ASSERT_EQ(pass(whole, whole_processor, whole_reporter), 0);
        ASSERT_EQ(whole_processor.lines.size(), 9u);
        for (const std::uint32_t unit : {0u, 1u, 2u}) {
            for (const auto& [at, byte, error] : damages) {
                SCOPED_TRACE(std::to_string(big) + " unit " + std::to_string(unit) + " byte " +
                             std::to_string(at));
                PassUnit u = three_units(big);
                u.info.bytes.at(unit * kUnitSize + at) = byte;
                RecordingProcessor processor;
                KeepingRawReporter reporter;
                // A dropped unit doesn't make the pass fail while others are read whole, so the
                // result is 0 and the cause is found only through the reporter.
                EXPECT_EQ(pass(u, processor, reporter), 0);
                EXPECT_EQ(reporter.LastError(), error);
                char named[32];
                // The warning names the start of the damaged unit, not the damaged byte: for unit
                // 1 that is 0x00000016.
                std::snprintf(named, sizeof named, ".debug_info[0x%08x]", unit * kUnitSize);
                ASSERT_EQ(reporter.warnings.size(), 1u);
                EXPECT_EQ(reporter.warnings[0], std::make_pair(47064, std::string(named)));
                // Every other unit's records are those of the undamaged pass; of the damaged
                // unit at most those the undamaged pass made before the damage was found.
                std::vector<std::string> others, kept, damaged_before, damaged;
                // Dividing an offset by the unit size gives the number of its unit, which sorts
                // the lines of both passes into the damaged unit's and the rest.
                for (const std::string& line : whole_processor.lines)
                    (offset_of(line) / kUnitSize != unit ? others : damaged_before).push_back(line);
                for (const std::string& line : processor.lines)
                    (offset_of(line) / kUnitSize != unit ? kept : damaged).push_back(line);
                EXPECT_EQ(kept, others);
                ASSERT_LE(damaged.size(), damaged_before.size());
                // The damaged unit's records must be a leading part of the undamaged ones,
                // compared by offset alone and not by their fields.
                for (std::size_t i = 0; i < damaged.size(); ++i)
                    EXPECT_EQ(offset_of(damaged[i]), offset_of(damaged_before[i]));
                // Every entry made was ended; when the last unit's root is the damaged entry
                // no entry of the top level is left to end that level with.
                EXPECT_EQ(processor.open.size(), unit == 2 && at == 11 ? 1u : 0u);
                // References are still resolved once at the end, for the units that were read.
                EXPECT_EQ(processor.passes_ended, 1);
            }
        }
        // With every unit damaged none is read whole: each is warned about, and the pass fails
        // with the last one's error.
        PassUnit all = three_units(big);
        // Damages the variable's code in each unit, so that each root is still read before the
        // error is met.
        for (const std::uint32_t unit : {0u, 1u, 2u})
            all.info.bytes.at(unit * kUnitSize + 14) = 0x7f;
        RecordingProcessor processor;
        KeepingRawReporter reporter;
        EXPECT_EQ(pass(all, processor, reporter), 47076);
        const std::vector<std::pair<int, std::string>> named = {{47064, ".debug_info[0x00000000]"},
                                                                {47064, ".debug_info[0x00000016]"},
                                                                {47064, ".debug_info[0x0000002c]"}};
        EXPECT_EQ(reporter.warnings, named);
        // A pass that fails as a whole ends before pending references are resolved.
        EXPECT_EQ(processor.passes_ended, 0);
        EXPECT_EQ(processor.open.size(), 0u);
    }
}

// The limits are exclusive: exactly 1 MiB gives no step, one byte more gives 16 KiB, and exactly
// 512 MiB still gives 4 MiB where one byte more gives 8 MiB. An empty section gives 0 like other
// small ones, so a caller has to expect a step of 0.
TEST(MainPass, ProgressStepsBySectionSize) {
    const std::pair<std::uint64_t, std::int64_t> cases[] = {{600ull << 20, 8 << 20},
                                                            {3ull << 20, 32 << 10},
                                                            {(1ull << 20) + 1, 16 << 10},
                                                            {1ull << 20, 0},
                                                            {0, 0},
                                                            {(512ull << 20) + 1, 8 << 20},
                                                            {(512ull << 20), 4 << 20}};
    for (const auto& [size, step] : cases)
        EXPECT_EQ(CDWARF2DIE::ProgressStep(size), step) << size;
}

} // namespace
