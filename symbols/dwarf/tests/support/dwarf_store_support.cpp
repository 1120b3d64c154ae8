/*
 * Lets tests run the DWARF reader on entries and answers they set themselves. TestReader decodes
 * through a TableDIE: a Seek picks an offset, a Find call picks one of its attributes, and the
 * Read calls answer from that attribute. ReaderFixture loads a fake program, puts a TestReader
 * over its file and grows the entry tree with Add and Link. DecodeEntryRecords instead fills a
 * store straight from bytes.
 */
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

#include <cstring>

#include "objfile/tests/support/fake_obj_file.h"
#include "symbols/elf_location.h"

namespace dwarf_testing {

// An offset counts as an entry if it has attributes or a tag. Failed seeks are counted too, and
// leave no position, so that later searches do not answer from the previous entry.
bool TableDIE::Seek(std::uint32_t offset) {
    ++positions;
    found_ = nullptr;
    if (attributes.count(offset) == 0 && tags.count(offset) == 0) {
        positioned = symbols::kNoEntry;
        return false;
    }
    positioned = offset;
    return true;
}

// The entry's own attribute order decides, not the order of the codes asked for. The match is kept
// as a pointer into the table, so changing that entry's attributes calls for a new search before
// reading.
template <class Test>
bool TableDIE::FindFirst(Test accepts) {
    found_ = nullptr;
    const auto entry = attributes.find(positioned);
    if (entry == attributes.end())
        return false;
    for (const DIEAttributeValue& a : entry->second)
        if (accepts(a.attribute)) {
            found_ = &a;
            return true;
        }
    return false;
}

std::uint64_t TableDIE::ReadReference() {
    return found_ != nullptr ? found_->value : 0;
}

bool TableDIE::FindAttribute(symbols::DIEAttribute code) {
    return FindFirst([code](std::uint32_t a) { return a == code; });
}

bool TableDIE::FindAnyAttribute(const symbols::DIEAttribute* codes) {
    return FindFirst([codes](std::uint32_t a) {
        return CodeInList(codes, static_cast<symbols::DIEAttribute>(a));
    });
}

// On entry count is the number of codes; on success it becomes the matched position that CodeAmong
// gives. A miss leaves it untouched, hence the separate variable.
bool TableDIE::FindAttributeIndex(const symbols::DIEAttribute* codes, std::uint32_t& count) {
    std::uint32_t matched = 0;
    const std::uint32_t n = count;
    if (!FindFirst([codes, n, &matched](std::uint32_t a) {
            return CodeAmong(codes, n, static_cast<symbols::DIEAttribute>(a), matched);
        }))
        return false;
    count = matched;
    return true;
}

// DIE() casts the decoder to TableDIE unchecked, which holds because this factory makes nothing
// else.
TestReader::TestReader(CObjFile* file)
    : CDWARF2(file, [](CObjFile*, symbols::CSymbolContext&, symbols::CDWARF&) {
          return std::make_unique<TableDIE>();
      }) {}

// An offset that is not in the table gives a null location, while one mapped to an empty list
// gives a location without operands.
ObjFileExprPtr TestReader::EntryLocation(const CDWARFEntry& entry, bool*, std::uint64_t, bool,
                                         std::uint8_t) {
    const auto found = locations.find(entry.offset);
    if (found == locations.end())
        return {};
    auto location = std::make_shared<symbols::CELFLocation>();
    for (const CObjFileExpr::Operand& op : found->second)
        location->Append(op);
    return location;
}

// One lookup, not a chain: with 5 mapped to 3 and 3 to 1, index 5 answers 3. Unmapped indexes are
// counted as well.
std::uint64_t TestReader::CanonicalTypeIndex(std::uint64_t index) {
    ++canonicalisations;
    const auto found = canonical.find(index);
    return found == canonical.end() ? index : found->second;
}

std::int64_t TestReader::SourceScopingEstimate(std::int64_t& step) {
    step = scoping_step;
    return scoping_total;
}

bool TestReader::RunLineStage(int progress_id) {
    // Noted before the answer, so a failing stage also appears in the list.
    stages_run.push_back(progress_id);
    return failing_stages.count(progress_id) == 0;
}

std::uint32_t LoadFakeProgram(CObjFileManagerImpl& manager, std::unique_ptr<CObjFileMux>& mux,
                              const char* path) {
    // The opener must be set before LoadProgram, so that the path opens as the fake file rather
    // than from disk.
    manager.SetPathOpener([](const std::string& name, CObjFileMux& m) {
        return std::shared_ptr<CObjFile>(std::make_shared<objfile_testing::FakeObjFile>(
            std::make_shared<objfile_testing::NamedRawFile>(name, 7), m,
            std::vector<objfile_testing::FakeSection>{
                {".text", 0x80000000, 0x1000, objfile_testing::fake_code_section}}));
    });
    mux = CObjFileMux::Create(&manager, 1, 1);
    return mux->LoadProgram(path, true, true, false, nullptr).second;
}

ReaderFixture::ReaderFixture(const std::string& program) {
    owner = LoadFakeProgram(manager, mux, program.c_str());
    file = mux->PrimaryFile();
    reader = std::make_unique<TestReader>(file);
}

// Members go in reverse order of declaration: the reader first, then the multiplexer that its file
// came from, then the manager.
ReaderFixture::~ReaderFixture() = default;

CDWARFEntry& ReaderFixture::Add(std::uint32_t offset, int symbol_kind, std::uint32_t parent,
                                const char* name) {
    CDWARFEntry e;
    e.offset = offset;
    // The size before appending is the new entry's position, which At and Link use as its number.
    e.index = static_cast<std::uint32_t>(reader->Entries().size());
    e.symbol_kind = static_cast<std::uint8_t>(symbol_kind);
    e.name = name == nullptr ? symbols::EmptyText() : reader->StringPool().Intern(name);
    CDWARFEntry& added = reader->Entries().push_back(e);
    if (parent != symbols::kNoEntry)
        Link(parent, added.index);
    return added;
}

// Both entries must be in the store already. Linking 1 and then 2 under 0 makes 1 the first child,
// then sets 1's next sibling and 0's last child to 2. A previous parent's chain is not updated, so
// link a child once.
void ReaderFixture::Link(std::uint32_t parent, std::uint32_t child) {
    CDWARFEntry& p = At(parent);
    At(child).parent = parent;
    if (p.first_child == symbols::kNoEntry)
        p.first_child = child;
    else
        At(p.last_child).next_sibling = child;
    p.last_child = child;
}

const std::vector<const char*>& RecordNames() {
    static const std::vector<const char*> names = {"",       "counter", "x",    "compute",
                                                   "scaled", "int",     "table"};
    return names;
}

namespace {

std::uint32_t RecordWord(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint64_t RecordDouble(const std::uint8_t* p) {
    return std::uint64_t(RecordWord(p)) | std::uint64_t(RecordWord(p + 4)) << 32;
}

} // namespace

void DecodeEntryRecords(const std::uint8_t* bytes, std::size_t size,
                        symbols::CDWARFEntryList& store) {
    // With 130 bytes, records are read at 0 and 56, and the last 18 bytes are dropped.
    for (std::size_t at = 0; at + kEntryRecordSize <= size; at += kEntryRecordSize) {
        const std::uint8_t* r = bytes + at;
        CDWARFEntry e;
        e.offset = RecordWord(r);
        // Number and links are taken from the record as they stand, unlike in Add, so they need
        // not match positions in the store.
        e.index = RecordWord(r + 4);
        e.parent = RecordWord(r + 8);
        e.next_sibling = RecordWord(r + 12);
        e.first_child = RecordWord(r + 16);
        e.last_child = RecordWord(r + 20);
        e.value = RecordDouble(r + 24);
        e.value2 = RecordDouble(r + 32);
        e.target = RecordWord(r + 40);
        e.SetFlagBytes({r[44], r[45], r[46], r[47]});
        // The remainder makes any number valid: 9 % 7 is 2, which gives "x". The names are
        // literals, so the pointer stays good for the whole run.
        e.name = RecordNames()[RecordWord(r + 48) % RecordNames().size()];
        e.type_kind = r[52];
        e.symbol_kind = r[53];
        e.SetQualifierByte(r[54]);
        e.SetScopeByte(r[55]);
        store.push_back(e);
    }
}

} // namespace dwarf_testing
