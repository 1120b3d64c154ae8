#pragma once

// What the tests of the version 1 queries build their readers with: a ".debug" section spelled
// entry by entry (each a length, a tag, the sibling reference and the attributes, the sibling
// being the next entry) in either byte order, and a version 1 reader over a fake file of a real
// multiplexer whose entry reader reads those bytes. The entry store is made by hand beside the
// bytes, each entry at the offset of its bytes, as the reading pass would fill it.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "symbols/dwarf/dwarf1/dwarf1_reader.h"
#include "symbols/dwarf/records/dwarf1_die.h"
#include "symbols/dwarf/tests/support/dwarf_section_bytes.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"
#include "symbols/symbol_table_maker.h"

namespace dwarf1_testing {

using symbols::CDWARFEntry;

// The attribute names (attribute number x 16 + form) that the tests write.
enum Dwarf1Name : std::uint16_t {
    kLocation = 0x0023,
    kFundType = 0x0055,
    kModFundType = 0x0063,
    kUserDefType = 0x0072,
    kModUDType = 0x0083,
    kSubscrData = 0x00a3,
    kBitOffset = 0x00c5,
    kMember = 0x0142,
    kSpecification = 0x02b2,
};

// A ".debug" section written entry by entry.
class Dwarf1DebugBytes {
public:
    explicit Dwarf1DebugBytes(bool big) : s_{big, {}} {}

    // Starts an entry with its tag; answers its offset. The previous entry ends here.
    std::uint32_t Entry(std::uint16_t tag) {
        End();
        open_ = static_cast<std::uint32_t>(s_.bytes.size());
        s_.u32(0).u16(tag).u16(0x0012).u32(0);
        return open_;
    }
    Dwarf1DebugBytes& Half(std::uint16_t name, std::uint16_t value) {
        s_.u16(name).u16(value);
        return *this;
    }
    Dwarf1DebugBytes& Word(std::uint16_t name, std::uint32_t value) {
        s_.u16(name).u32(value);
        return *this;
    }
    // A block2 value: its 2-byte length, then the bytes.
    Dwarf1DebugBytes& Block(std::uint16_t name, const std::vector<std::uint8_t>& bytes) {
        s_.u16(name).u16(static_cast<std::uint32_t>(bytes.size())).raw(bytes);
        return *this;
    }
    // Bytes of a block in the section's byte order.
    std::vector<std::uint8_t> Bytes16(std::uint16_t v) const {
        return dwarf_testing::SectionBytes{s_.big_endian, {}}.u16(v).bytes;
    }
    std::vector<std::uint8_t> Bytes32(std::uint32_t v) const {
        return dwarf_testing::SectionBytes{s_.big_endian, {}}.u32(v).bytes;
    }
    // Ends the last entry; its sibling is the section's end.
    const std::vector<std::uint8_t>& Finish() {
        End();
        return s_.bytes;
    }
    bool BigEndian() const { return s_.big_endian; }

private:
    void End() {
        if (open_ == kNone)
            return;
        const auto end = static_cast<std::uint32_t>(s_.bytes.size());
        Patch(open_, end - open_);
        Patch(open_ + 8, end);
        open_ = kNone;
    }
    void Patch(std::uint32_t at, std::uint32_t v) {
        const auto bytes = dwarf_testing::SectionBytes{s_.big_endian, {}}.u32(v).bytes;
        std::copy(bytes.begin(), bytes.end(), s_.bytes.begin() + at);
    }
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    dwarf_testing::SectionBytes s_;
    std::uint32_t open_ = kNone;
};

// The (kind, value) pairs of a location, in order; none for no location.
using LocationValues = std::vector<std::pair<std::int32_t, std::uint64_t>>;
inline LocationValues ValuesOf(const ObjFileExprPtr& location) {
    LocationValues values;
    if (location == nullptr)
        return values;
    location->Rewind();
    CObjFileExpr::Operand op;
    while (location->Next(op) != CObjFileExpr::ok_end && values.size() < 8)
        values.emplace_back(op.Kind(), op.Value());
    return values;
}

// A version 1 reader over the bytes, in a program of one fake file.
struct Dwarf1QueryStore {
    explicit Dwarf1QueryStore(const std::vector<std::uint8_t>& debug, bool big)
        : bytes(debug), big_endian(big) {
        owner = dwarf_testing::LoadFakeProgram(manager, mux, "/work/dwarf1.elf");
        file = mux->PrimaryFile();
        // The reader reaches its file's multiplexer while a forwarding context holds it.
        context = std::make_unique<CObjFileMuxContext>(*mux, "Dwarf1QueryStore");
        const std::uint8_t* data = bytes.data();
        const auto size = static_cast<std::uint32_t>(bytes.size());
        reader = std::make_unique<symbols::CDWARF1>(
            file, [data, size, big](CObjFile*, symbols::CSymbolContext&, symbols::CDWARF& r) {
                return std::unique_ptr<symbols::CDWARFDIE>(
                    new symbols::CDWARF1DIE(data, size, 0x1000, big, &r, 5, nullptr));
            });
    }

    // Appends an entry numbered by its position, as the last child of `parent`.
    CDWARFEntry& Add(std::uint32_t offset, int symbol_kind, int type_kind,
                     std::uint32_t parent = symbols::kNoEntry, const char* name = nullptr) {
        CDWARFEntry e;
        e.offset = offset;
        e.index = static_cast<std::uint32_t>(reader->Entries().size());
        e.symbol_kind = static_cast<std::uint8_t>(symbol_kind);
        e.type_kind = static_cast<std::uint8_t>(type_kind);
        e.name = name == nullptr ? symbols::EmptyText() : reader->StringPool().Intern(name);
        CDWARFEntry& added = reader->Entries().push_back(e);
        if (parent != symbols::kNoEntry) {
            CDWARFEntry& p = At(parent);
            added.parent = parent;
            if (p.first_child == symbols::kNoEntry)
                p.first_child = added.index;
            else
                At(p.last_child).next_sibling = added.index;
            p.last_child = added.index;
        }
        return added;
    }
    CDWARFEntry& At(std::uint32_t number) { return *reader->Entries().At(number); }
    // The type index of an entry with a base-type code, and the same one level down.
    static std::uint64_t Index(std::uint32_t number, int code, int odd = 0) {
        return std::uint64_t(number) << 8 | std::uint64_t(code) << 1 | std::uint64_t(odd);
    }
    symbols::CDWARF::TypeH TypeHandle(std::uint64_t index) const {
        return symbols::CDWARF::TypeH(owner, index);
    }

    std::vector<std::uint8_t> bytes;
    bool big_endian;
    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux;
    CObjFile* file = nullptr;
    std::unique_ptr<CObjFileMuxContext> context;
    std::uint32_t owner = 0;
    std::unique_ptr<symbols::CDWARF1> reader;
};

} // namespace dwarf1_testing
