#pragma once

// The readers of the sections beside .debug_info that the DWARF 2 to 5 reader holds besides its
// call-frame tables: macros and the type analyser, and the range and location-list readers that
// it shares with its entry decoder.
//
// The macro reader is the front of the macro store (macros/), which it chooses by the file's
// sections; the analyser here is the narrow face the reader calls. The range and location-list
// readers are only held (by shared pointer) and released.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "symbols/dwarf/dwarf2/dwarf2_sections.h"
#include "symbols/dwarf/dwarf_entry_list.h"
#include "symbols/dwarf/macros/dwarf_macros.h"

class CObjFile;

namespace symbols {

class CDWARF;
class CDWARF2Strings;
class CDWARFFileTable;
// The range-list readers of .debug_ranges and .debug_rnglists, the location-list readers of
// .debug_loc and .debug_loclists.
class CDWARF3Ranges;
class CDWARF2LocationList;

class CDWARFMacros {
public:
    CDWARFMacros(CObjFile* file, CDWARFFileTable* files, std::shared_ptr<CDWARF2Strings> strings);
    virtual ~CDWARFMacros();

    // One unit's macro information at the offset of the chosen section, merged into the store.
    void ReadUnit(CDWARFEntry& unit, const MacroFileNumbers& files, std::uint32_t offset,
                  bool last) {
        impl_->ReadUnit(unit, files, offset, last);
    }
    // The value of the macro of that name at the line of the file of the 64-bit index; false
    // (and a null value) when it is not defined there. `parameters`, when given, receives the
    // parameter text of a function-like macro, else null.
    bool MacroValue(std::uint64_t file_index, const char* name, int line, const char*& value,
                    const char** parameters = nullptr);
    bool InitMacroNameList() { return impl_->InitMacroNameList(); }
    int MacroNameListSize() { return impl_->MacroNameListSize(); }
    std::vector<const char*> AllMacroNames() { return impl_->AllMacroNames(); }

    CObjFile* File() const { return file_; }
    CDWARFFileTable* Files() const { return files_; }
    const std::shared_ptr<CDWARF2Strings>& Strings() const { return strings_; }
    CDWARFMacrosImpl& Implementation() const { return *impl_; }

private:
    CObjFile* file_;
    CDWARFFileTable* files_;
    std::shared_ptr<CDWARF2Strings> strings_;
    std::unique_ptr<CDWARFMacrosImpl> impl_;
};

// Completes the entries whose type the symbol processor left to a reference (to a type, a
// specification or an abstract origin), on demand and once each, and answers the type handle
// that a symbol or type handle stands for: entry number << 8 | kind << 1 | flag, or all ones
// for none. The flag asks for the type that the entry refers to (element, pointee, return
// type). A pointer or reference without a target entry gets a synthetic number of its own.
class CDWARF2TypeAnalyser {
public:
    // The largest synthetic number; the counter stays there once reached.
    static constexpr std::uint32_t kLastSyntheticNumber = 0x3fffffffu;

    // What the analysis of one handle found; the caller takes the handle and drops it.
    class analyse_type_c {
    public:
        virtual std::uint64_t Handle() const = 0;
        virtual ~analyse_type_c() = default;
    };
    // No type: all ones.
    class analyse_type_bad_c : public analyse_type_c {
    public:
        std::uint64_t Handle() const override { return ~std::uint64_t(0); }
    };
    // A handle made already (a synthetic one).
    class analyse_type_ihandle_c : public analyse_type_c {
    public:
        explicit analyse_type_ihandle_c(std::uint64_t handle) : handle_(handle) {}
        std::uint64_t Handle() const override { return handle_; }

    private:
        std::uint64_t handle_;
    };
    // An entry with a kind and a flag. Kind 30 is the kind of the entry's type code, taken when
    // the handle is formed; a made function instance stands for the entry it was made from.
    class analyse_type_symbol_c : public analyse_type_c {
    public:
        analyse_type_symbol_c(CDWARFEntryList& store, CDWARFEntry& entry, int kind, int flag)
            : store_(&store), entry_(&entry), kind_(kind), flag_(flag) {}
        std::uint64_t Handle() const override;
        CDWARFEntry& Entry() const { return *entry_; }
        int Kind() const { return kind_; }
        int Flag() const { return flag_; }

    private:
        CDWARFEntryList* store_;
        CDWARFEntry* entry_;
        int kind_;
        int flag_;
    };
    using Result = std::shared_ptr<analyse_type_c>;

    explicit CDWARF2TypeAnalyser(CDWARF& reader) : reader_(&reader) {}
    virtual ~CDWARF2TypeAnalyser() = default;
    CDWARF& Reader() const { return *reader_; }

    // The type of the entry as the input handle (whose flag is `flag`) asks for it; completes
    // the entry first when it is not yet resolved.
    Result Analyse(CDWARFEntry& entry, bool flag, std::uint64_t handle);

    // The next synthetic number; the reader sets it to the store's size when its main pass
    // ends.
    std::uint32_t SyntheticCounter() const { return counter_; }
    void SetSyntheticCounter(std::uint32_t counter) {
        counter_ = counter < kLastSyntheticNumber ? counter : kLastSyntheticNumber;
    }
    // The synthetic handles given, by the input handle that asked for them.
    const std::map<std::uint64_t, std::uint64_t>& SyntheticHandles() const { return synthetic_; }

private:
    Result symbol(CDWARFEntry& entry, int kind, int flag = 0);
    Result bad() const;
    // The entry's symbol type: the type its own fields say, once resolved.
    Result symbolType(CDWARFEntry& entry);
    Result resolve(CDWARFEntry& entry, bool flag);
    Result complete(CDWARFEntry& entry, CDWARFEntry& from);
    Result completeType(CDWARFEntry& entry, CDWARFEntry& from);
    Result completeSymbol(CDWARFEntry& entry, CDWARFEntry& from);
    Result completeFromType(CDWARFEntry& entry, CDWARFEntry& from);
    void copyOpenType(CDWARFEntry& entry, const CDWARFEntry& from);
    Result flagged(CDWARFEntry& entry, std::uint64_t handle);
    // Analyses an entry met on the way (result's handle), unless it is under analysis already
    // or the walk is too deep: then all ones, and the entry is left as it is.
    std::uint64_t analyseOnTheWay(CDWARFEntry& entry);
    // The entry number of the pointed-to entry's handle; its own number when it has none.
    std::uint32_t pointedToNumber(CDWARFEntry& pointee);
    CDWARFEntry* entryAt(std::uint32_t number);

    CDWARF* reader_;
    std::map<std::uint64_t, std::uint64_t> synthetic_;
    std::uint32_t counter_ = 0;
    // The entries whose analysis is under way, outermost first: a reference back to one of
    // them is a cycle.
    std::vector<std::uint32_t> active_;
};

} // namespace symbols
