#pragma once

// The preprocessor macros of a program file: one store per file, filled unit by unit from
// .debug_macinfo (DWARF 2 to 4) or .debug_macro (the GNU version 4 form and DWARF 5), and asked
// for the value a macro has at a source position.
//
// The store keeps, per name, the definitions and end markers in force from given positions
// (file-table index, then line). A definition in a header is also stored at the line of each
// include directive that encloses it, so that the including file sees it from there on.
//
// Both readers work over a private copy of their section: texts are split in place there and
// the store points into it. Everything read comes from outside: reads stop at the section's end,
// a text without its NUL ends the unit, include and import nesting are bounded.

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>

class CObjFile;

namespace symbols {

class CDWARF2Strings;
class CDWARFFileTable;
struct CDWARFEntry;

// A unit's line-program file numbers to file-table indices.
using MacroFileNumbers = std::map<std::uint32_t, std::int32_t>;

struct MacroNameLess {
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

// Macro names to values: open addressing over a power-of-two table of slots that hold each
// name's hash and text, so that a lookup mostly reads one slot and the name. The names' texts
// outlive the map; values keep their addresses while the map grows. Iteration is in insertion
// order (dumps and name lists sort).
template <class Value>
class MacroNameMap {
public:
    struct Item {
        std::string_view name;
        std::uint64_t hash;
        Value value;
    };

    // The name's hash, read up to its NUL, whose length it gives.
    static std::uint64_t Hash(const char* name, std::size_t& length) {
        std::uint64_t hash = 0xcbf29ce484222325u;
        const char* at = name;
        for (; *at != '\0'; ++at)
            hash = (hash ^ static_cast<unsigned char>(*at)) * 0x100000001b3u;
        length = static_cast<std::size_t>(at - name);
        return Mix(hash);
    }
    static std::uint64_t Hash(std::string_view name) {
        std::uint64_t hash = 0xcbf29ce484222325u;
        for (const char c : name)
            hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
        return Mix(hash);
    }

    Value* Find(std::string_view name, std::uint64_t hash) {
        if (slots_.empty())
            return nullptr;
        for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.item == 0)
                return nullptr;
            if (slot.hash == hash && slot.length == name.size() &&
                std::memcmp(slot.name, name.data(), name.size()) == 0)
                return &items_[slot.item - 1].value;
        }
    }
    const Value* Find(std::string_view name, std::uint64_t hash) const {
        return const_cast<MacroNameMap*>(this)->Find(name, hash);
    }
    const Value* Find(std::string_view name) const { return Find(name, Hash(name)); }

    // The name's value, a new one when the name is not in the map.
    Value& Get(std::string_view name, std::uint64_t hash) {
        if (2 * (items_.size() + 1) > slots_.size())
            Grow(2 * (items_.size() + 1));
        std::size_t i = hash & mask_;
        for (;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.item == 0)
                break;
            if (slot.hash == hash && slot.length == name.size() &&
                std::memcmp(slot.name, name.data(), name.size()) == 0)
                return items_[slot.item - 1].value;
        }
        items_.push_back(Item{name, hash, Value()});
        slots_[i] = Slot{hash, name.data(), static_cast<std::uint32_t>(name.size()),
                         static_cast<std::uint32_t>(items_.size())};
        return items_.back().value;
    }

    // Room for `count` names without a rehash.
    void reserve(std::size_t count) {
        if (2 * count > slots_.size())
            Grow(2 * count);
    }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    typename std::deque<Item>::const_iterator begin() const { return items_.begin(); }
    typename std::deque<Item>::const_iterator end() const { return items_.end(); }

private:
    struct Slot {
        std::uint64_t hash = 0;
        const char* name = nullptr;
        std::uint32_t length = 0;
        // 1 + the item's index; 0 for a free slot.
        std::uint32_t item = 0;
    };

    static std::uint64_t Mix(std::uint64_t hash) {
        hash ^= hash >> 32;
        hash *= 0xd6e8feb86659fd93u;
        return hash ^ (hash >> 32);
    }
    void Grow(std::size_t wanted) {
        std::size_t size = 16;
        while (size < wanted)
            size *= 2;
        slots_.assign(size, Slot());
        mask_ = size - 1;
        for (std::size_t n = 0; n < items_.size(); ++n) {
            const Item& item = items_[n];
            std::size_t i = item.hash & mask_;
            while (slots_[i].item != 0)
                i = (i + 1) & mask_;
            slots_[i] =
                Slot{item.hash, item.name.data(), static_cast<std::uint32_t>(item.name.size()),
                     static_cast<std::uint32_t>(n + 1)};
        }
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::deque<Item> items_;
};

class CDWARFMacrosImpl {
public:
    // The deepest include nesting a unit may have; a deeper file start ends the unit.
    static constexpr std::size_t kMaxIncludeDepth = 200;

    struct sfef_coord_s {
        std::uint64_t file = 0;
        std::uint32_t line = 0;
    };
    // A null value is an end marker.
    struct coord_val_s {
        std::uint64_t file = 0;
        std::uint32_t line = 0;
        const char* parameters = nullptr;
        const char* value = nullptr;
    };
    struct coordr_val_s {
        std::uint64_t file = 0;
        std::uint32_t line = 0;
        const char* parameters = nullptr;
        const char* value = nullptr;
        std::uint32_t end_line = 0;
        boost::container::small_vector<sfef_coord_s, 2> chain;
    };
    // By name; the texts of the keys are NUL-terminated. Dumps and name lists sort them.
    // Most names have one record in a unit, kept without an allocation of its own.
    using UnitRecords = boost::container::small_vector<coordr_val_s, 1>;
    using UnitCollection = MacroNameMap<UnitRecords>;

    // What one unit's reading works on.
    struct UnitContext {
        CDWARFEntry* unit = nullptr;
        const MacroFileNumbers* files = nullptr;
        std::uint64_t current_file = 0xFFFFFFFFu;
        std::deque<sfef_coord_s> includes;
        UnitCollection names;
        std::size_t longest = 0;
        bool failed = false;
    };

    CDWARFMacrosImpl(CObjFile* file, CDWARFFileTable* files) : file_(file), files_(files) {}
    virtual ~CDWARFMacrosImpl() = default;

    virtual void ReadUnit(CDWARFEntry& unit, const MacroFileNumbers& files, std::uint32_t offset,
                          bool last) = 0;
    // The value in force for the name at the position (null when not defined there), with the
    // parameters of a function-like macro in `parameters` (else null): the file's last entry at
    // or before the line, else what was in force just before the file's first inclusion.
    const char* MacroValue(std::uint64_t file, std::uint32_t line, const char* name,
                           const char*& parameters) const;
    bool InitMacroNameList() const { return true; }
    int MacroNameListSize() const { return static_cast<int>(store_.size()); }
    std::vector<const char*> AllMacroNames() const;

    // The store's entries of a name; null for an unknown name.
    const std::vector<coord_val_s>* EntriesOf(const char* name) const;

    // The unit operations, also used by tests that feed a unit by hand.
    void BeginUnit(UnitContext& unit_context, CDWARFEntry& unit, const MacroFileNumbers& files);
    // False (and the unit failed) when the file start would nest deeper than the bound.
    bool StartFile(UnitContext& u, std::uint32_t line, std::uint32_t number);
    void EndFile(UnitContext& u);
    // Splits the NUL-terminated text in place (NULs are written only inside it) and records it.
    void RecordText(UnitContext& u, char* text, std::uint32_t line);
    // The same for a text of the section copy, which a unit imported again, or a unit offset
    // read again, meets once more: it is split once and its parts are kept. Answers where the
    // text ended before it was split.
    const char* RecordSectionText(UnitContext& u, char* text, std::uint32_t line);
    void MergeUnit(UnitContext& u, bool last);
    void PrintUnitMacroMap(const UnitContext& u) const;
    void PrintMacroMap(bool last) const;
    // Both dumps whatever the program file's settings say (the fuzz program has no file).
    void DumpAlways(bool on) { dump_always_ = on; }

protected:
    CObjFile* File() const { return file_; }

    // Reads, dumps and merges through the hooks of the concrete reader.
    void FinishUnit(UnitContext& u, bool last);

private:
    // A text's parts; no value for an undefinition.
    struct SplitText {
        const char* name = nullptr;
        const char* parameters = nullptr;
        const char* value = nullptr;
        // The name's length and hash.
        std::size_t length = 0;
        std::uint64_t hash = 0;
    };
    static SplitText Split(char* text);
    void RecordSplit(UnitContext& u, const SplitText& split, std::uint32_t line);
    void Define(UnitContext& u, const SplitText& split, std::uint32_t line);
    void Undefine(UnitContext& u, const SplitText& split, std::uint32_t line);
    void Store(std::vector<coord_val_s>& entries, const coord_val_s& entry);
    const char* LeafName(std::uint64_t file) const;

    CObjFile* file_;
    CDWARFFileTable* files_;
    MacroNameMap<std::vector<coord_val_s>> store_;
    std::unordered_map<const char*, std::pair<SplitText, const char*>> section_texts_;
    // Where each file was first included: a lookup in a file before any entry of its own sees
    // what was in force there.
    std::map<std::uint64_t, sfef_coord_s> included_from_;
    bool dump_always_ = false;
    std::size_t last_unit_names_ = 0;
};

// No macro information: nothing is read, nothing is defined.
class CDWARFMacrosDummyImpl : public CDWARFMacrosImpl {
public:
    using CDWARFMacrosImpl::CDWARFMacrosImpl;
    void ReadUnit(CDWARFEntry&, const MacroFileNumbers&, std::uint32_t, bool) override {}
};

// .debug_macinfo.
class CDWARF2MacInfo : public CDWARFMacrosImpl {
public:
    CDWARF2MacInfo(CObjFile* file, CDWARFFileTable* files, const std::uint8_t* data,
                   std::uint32_t size);
    void ReadUnit(CDWARFEntry& unit, const MacroFileNumbers& files, std::uint32_t offset,
                  bool last) override;

private:
    std::vector<char> contents_;
    std::set<std::uint32_t> read_units_;
};

// Texts copied from the string section, in chunks that fill from their end; a text longer than
// a chunk's space gets storage of its own.
class CMacroStringChunks {
public:
    static constexpr std::size_t kChunkSize = 65520;
    static constexpr std::size_t kTextSpace = 65512;

    char* Add(const char* text);
    std::size_t ChunkCount() const { return chunks_.size(); }
    std::size_t FreeBytes() const { return free_; }

private:
    std::vector<std::unique_ptr<char[]>> chunks_;
    std::vector<std::unique_ptr<char[]>> large_;
    char* write_ = nullptr;
    std::size_t free_ = 0;
};

// .debug_macro, version 4 (GNU) and 5.
class CDWARF5Macros : public CDWARFMacrosImpl {
public:
    // The deepest import nesting; a deeper import ends the unit.
    static constexpr std::size_t kMaxImportDepth = 64;

    CDWARF5Macros(CObjFile* file, CDWARFFileTable* files, bool big_endian, const std::uint8_t* data,
                  std::uint32_t size, std::shared_ptr<CDWARF2Strings> strings);
    void ReadUnit(CDWARFEntry& unit, const MacroFileNumbers& files, std::uint32_t offset,
                  bool last) override;
    const CMacroStringChunks& StringStore() const { return chunks_; }

private:
    struct read_state_s;
    // Reads the operand table of the unit's header; false when the header does not lie inside
    // the section. `first_op` is where the unit's opcodes start.
    bool ReadOperandTable(read_state_s& s, std::uint32_t header, std::uint64_t& first_op);
    void ReadOps(read_state_s& s, std::uint64_t position);
    bool SkipOperands(read_state_s& s, std::uint8_t opcode, std::uint64_t& position);
    void RecordStoredText(read_state_s& s, const char* text, std::uint32_t line);

    bool big_endian_;
    std::vector<char> contents_;
    std::shared_ptr<CDWARF2Strings> strings_;
    CMacroStringChunks chunks_;
};

// The implementation for a program file: .debug_macinfo when it has one with contents, else
// .debug_macro, else none; none as well when macro loading is off for the file.
std::unique_ptr<CDWARFMacrosImpl> MakeMacroReader(CObjFile* file, CDWARFFileTable* files,
                                                  std::shared_ptr<CDWARF2Strings> strings);

} // namespace symbols
