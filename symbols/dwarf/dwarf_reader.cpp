/*
 * Sets up the parts of a DWARF symbol table and packs entry numbers into the 64-bit indices that
 * its handles carry. An index holds the entry's number from bit 8 up and kind details in the low
 * eight bits; all ones means that there is no answer, and the handle makers for symbols and types
 * turn that into a null handle. Before the load is finished, types are derived straight from the
 * entry; afterwards incomplete ones go through `CanonicalTypeIndex`. Many methods take the mutex
 * and call others that take it again, so the lock must allow the same thread to re-enter.
 */
#include "symbols/dwarf/dwarf_reader.h"

#include "objfile/elf/elf_obj.h"
#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"
#include "objfile/raw_reporter.h"
#include "symbols/dwarf/dwarf_format.h"
#include "symbols/dwarf/reader/build_state_records.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"
#include "symbols/dwarf/reader/reader_utilities.h"

namespace symbols {

namespace {

// Zero stands for both no file and a file that is not ELF.
int FamilyOfDWARFFile(CObjFile* file) {
    CELFObj* elf = file == nullptr ? nullptr : file->AsELFObj();
    return elf == nullptr ? 0 : elf->ProcessorFamily();
}

} // namespace

CDWARF::CDWARF(CObjFile* file, const DIEReaderFactory& factory)
    : CDWARFBase(file), file_table_(std::make_shared<CDWARFFileTable>(file, this)),
      is_executable_(file != nullptr && file->IsExecutable()),
      processor_family_(FamilyOfDWARFFile(file)), bad_offset_reporter_(*this) {
    // The index keeps pointers to the entries, the pool and the linkage names, all members of this
    // object, so they must outlive its use.
    name_index_ = std::make_unique<NameIndex>(entries_, pool_);
    name_index_->SetLinkageNames(&linkage_names_);
    resolver_.Initialise(entries_, &bad_offset_reporter_);
    processing_tables_ = std::make_unique<SymbolProcessingTables>();
    processing_tables_->line_state.OrderOver(entries_);
    CRawReporter* reporter = file == nullptr ? &SilentRawReporter() : &file->Reporter();
    // The context has to exist before the entry reader, because the factory is handed a reference
    // to it.
    context_ = std::make_unique<CDWARFSymbolContext>(*this, reporter,
                                                     static_cast<std::uint32_t>(processor_family_));
    // A missing factory and a factory that returns nothing both end in the empty reader, so
    // `die_reader_` is not null after construction.
    die_reader_ = factory ? factory(file, *context_, *this) : nullptr;
    if (!die_reader_)
        die_reader_ = std::make_unique<CNoDIEReader>();
}

CDWARF::~CDWARF() {
    // The entry reader reaches the context, and the context's processor the entries.
    die_reader_.reset();
    context_.reset();
}

void CDWARF::CBadDWARFSymbolOffsetReporter::Report(std::uint32_t offset, std::uint32_t referrer) {
    // The pair is recorded whether or not a warning follows. It is stored as offset, then
    // referrer, while the message takes the referrer first.
    owner_->bad_offsets_.emplace_back(offset, referrer);
    // Once the tables are built a failed lookup is only a miss. Before, the reference is warned
    // about and treated as absent: the load goes on.
    if (owner_->load_finished_)
        return;
    const char* section = owner_->DebugInfoSectionName();
    owner_->ReportWarning(47061,
                          FormatString(47062, section == nullptr ? "" : section, referrer, offset));
}

void CDWARF::ConvertOffsetMaps() {
    const Guard guard(mutex_);
    OffsetMap keyed;
    // Keys of a map cannot be changed in place, so the entries are moved out and inserted again
    // under their translated keys. The second map needs only its values changed. This must run
    // once: a second run would take the entry numbers for offsets.
    keyed.swap(first_offsets_);
    // A multimap inserts after the equal keys already there: equal translations keep the order
    // of their offsets.
    for (const auto& kv : keyed)
        first_offsets_.emplace(resolver_.IndexOf(kv.first), kv.second);
    for (auto& kv : second_offsets_)
        kv.second = resolver_.IndexOf(kv.second);
}

const char* CDWARF::ObjfileSimpleName() {
    return objfile_ == nullptr ? EmptyText() : objfile_->SimpleName();
}

// The vector is copied under the lock, so a caller can walk it while the table's own list changes;
// the holes themselves are shared.
std::vector<std::shared_ptr<CHiSymbolTableTypes::address_hole>> CDWARF::AddressHoleList() {
    const Guard guard(mutex_);
    return address_holes_;
}

void CDWARF::SetProducer(int producer) {
    producer_ = producer;
    producer_set_ = true;
}

// This body knows no canonical type: whatever index comes in, the answer is all ones, which
// `CanonicalTypeHandle` reports as the null type handle.
std::uint64_t CDWARF::CanonicalTypeIndex(std::uint64_t) {
    return ~std::uint64_t(0);
}

// Builds both work areas anew and drops the old ones. The reference returned is good until the
// next reset or `ReleaseTempState`.
CDWARFBaseTypes::temp_s& CDWARF::ResetTempState() {
    const Guard guard(mutex_);
    workspace_ = NewTempState();
    common_ = std::make_unique<CommonBuildState>();
    return *workspace_;
}

void CDWARF::ReleaseTempState() {
    const Guard guard(mutex_);
    workspace_.reset();
    common_.reset();
}

// Starts from fresh work areas and reads the processor family again from the file, replacing the
// value the constructor stored.
int CDWARF::StartReaderLoad() {
    const Guard guard(mutex_);
    ResetTempState();
    load_started_ = true;
    processor_family_ = FamilyOfDWARFFile(objfile_);
    // The Quv family's debug information comes from the Parvane DSP tools.
    if (processor_family_ == 4)
        SetProducer(2);
    return processor_family_;
}

// --- Handle indices.

int CDWARF::SymbolClassOf(int record_kind) {
    static const int classes[15] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 7, 7, 5, 0, 7};
    return record_kind >= 0 && record_kind <= 14 ? classes[record_kind] : 7;
}

int CDWARF::KindCodeOf(int type_class) {
    return BaseTypeCode(type_class, false);
}

// The type kind alone cannot tell the two sorts of reference apart; the entry's flag turns a plain
// reference into an rvalue reference.
int CDWARF::KindCodeOfEntry(const CDWARFEntry& entry) {
    const int code = KindCodeOf(entry.type_kind);
    return code == CHiSymbolTableTypes::bt_ref && entry.pointer_flag ? CHiSymbolTableTypes::bt_rvref
                                                                     : code;
}

int CDWARF::AllElements() {
    const Guard guard(mutex_);
    return static_cast<int>(entries_.size());
}

// Three things make a handle bad: being the null handle, an all-ones index, or an entry number
// past the end of the store.
bool CDWARF::IsABadHandle(const SymH& symbol) {
    const Guard guard(mutex_);
    return symbol == handles::NullHiSymHandle() || symbol.Index() == ~std::uint64_t(0) ||
           EntryNumberOf(symbol.Index()) >= entries_.size();
}

bool CDWARF::IsABadHandle(const ListH& list) {
    const Guard guard(mutex_);
    return list == handles::NullHiSymListHandle() || list.Index() == ~std::uint64_t(0) ||
           EntryNumberOf(list.Index()) >= entries_.size();
}

bool CDWARF::IsABadHandle(const TypeH& type) {
    const Guard guard(mutex_);
    if (type == handles::NullHiTypeHandle())
        return true;
    const std::uint32_t number = EntryNumberOf(type.Index());
    if (number < entries_.size())
        return type.Index() == ~std::uint64_t(0);
    // Numbers past the store up to 0x3FFFFFFF name types that other tables made.
    return number > 0x3FFFFFFFu;
}

bool CDWARF::IsABadHandle(const ScopeH& scope) {
    const Guard guard(mutex_);
    // The global scope is tested first because it is valid without naming an entry, and the range
    // check below is not meant for it.
    if (scope == handles::GlobalScopeHandle())
        return false;
    return scope.Index() == ~std::uint64_t(0) || EntryNumberOf(scope.Index()) >= entries_.size();
}

bool CDWARF::IsABadHandle(const SrcH& source) {
    const Guard guard(mutex_);
    // A source handle's index is a plain position in the file table, with no kind bits to shift
    // away.
    return static_cast<std::uint32_t>(source.Index()) >= file_line_index_.size();
}

CHiSymbolTableTypes::SymbolKind CDWARF::Kind(const SymH& symbol) {
    // Reads back the class that `SymbolIndexOfEntry` put in the low three bits.
    return static_cast<SymbolKind>(symbol.Index() & 7);
}

CHiSymbolTableTypes::ScopeKind CDWARF::Kind(const ScopeH& scope) {
    return static_cast<ScopeKind>(scope.Index() & 7);
}

// Packs the entry number, five bits of kind code and the target flag: entry 5 with code 3 and flag
// 1 gives 1280 + 6 + 1 = 1287. A kind code of 30 asks for the entry's own code, which is filled in
// for symbol kinds up to `ek_typedef`; other entries keep the 30.
std::uint64_t CDWARF::MakeTypeIndex(const CDWARFEntry* entry, int kind_code, int target_flag) {
    const Guard guard(mutex_);
    if (entry == nullptr)
        return ~std::uint64_t(0);
    // A made instance stands for its origin; one whose origin is missing stands for itself.
    if (entry->IsMadeInstance() && entry->symbol_kind == CDWARFEntry::ek_func)
        if (const CDWARFEntry* origin = entries_.At(entry->target))
            entry = origin;
    if (entry->symbol_kind <= CDWARFEntry::ek_typedef && kind_code == 30)
        kind_code = KindCodeOfEntry(*entry);
    // The number is widened before the shift, as an entry number above 0xFFFFFF would lose its top
    // bits in 32.
    return std::uint64_t(entry->index) << 8 | std::uint64_t(kind_code & 0x1f) << 1 |
           std::uint64_t(target_flag & 1);
}

// The kind code is taken from the entry as it stands while loading. After the load a complete
// entry gets its full index, with made instances replaced by their origin.
std::uint64_t CDWARF::TypeIndexOfEntry(const CDWARFEntry& entry) {
    const Guard guard(mutex_);
    const std::uint64_t derived =
        std::uint64_t(entry.index) << 8 | std::uint64_t(KindCodeOf(entry.type_kind)) << 1;
    if (!load_finished_)
        return derived;
    if (entry.complete)
        return MakeTypeIndex(&entry, 30, 0);
    return CanonicalTypeIndex(derived);
}

// The kind code sits above the three class bits, so it must stay below 32 to keep clear of the
// entry number. Entry 5 with code 2 and class 3 gives 1280 + 16 + 3 = 1299.
std::uint64_t CDWARF::SymbolIndexOfEntry(const CDWARFEntry& entry) {
    return std::uint64_t(entry.index) << 8 | std::uint64_t(KindCodeOf(entry.type_kind)) << 3 |
           std::uint64_t(SymbolClassOf(entry.symbol_kind));
}

std::uint64_t CDWARF::CompletedSymbolIndex(const CDWARFEntry& entry) {
    const Guard guard(mutex_);
    // The result is dropped on purpose: the call is made for what it does to the entry, and the
    // index is packed afterwards so that it shows the entry's kind as it is by then.
    if (load_finished_ && !entry.complete && entry.pending != CDWARFEntry::pk_none)
        TypeIndexOfSymbol(SymbolIndexOfEntry(entry));
    return SymbolIndexOfEntry(entry);
}

// Takes no lock itself; `ParentScopeIndex` calls it with the mutex held. The map is rebuilt when
// the number of entries differs from the last count, so a change of name or kind within an
// existing entry does not trigger a rebuild.
CDWARFEntry* CDWARF::firstSourceFileEntry(const char* name) {
    if (source_files_counted_ != entries_.size()) {
        source_files_.clear();
        std::uint32_t number = 0;
        for (const CDWARFEntry& e : entries_) {
            if (e.symbol_kind == CDWARFEntry::ek_src_file && e.name != nullptr)
                source_files_.emplace(e.name, number);
            // Counts entries of every kind, because the stored number must be the position that
            // `At` expects.
            ++number;
        }
        source_files_counted_ = entries_.size();
    }
    const auto found = source_files_.find(name == nullptr ? "" : name);
    return found == source_files_.end() ? nullptr : entries_.At(found->second);
}

std::uint64_t CDWARF::ParentScopeIndex(const CDWARFEntry* entry) {
    const Guard guard(mutex_);
    const CDWARFEntry* parent = entry == nullptr ? nullptr : entries_.At(entry->parent);
    if (parent == nullptr)
        return ~std::uint64_t(0);
    switch (parent->symbol_kind) {
    case CDWARFEntry::ek_tag:
        return ScopeIndexOfEntry(*parent, sc_class);
    case CDWARFEntry::ek_func:
        return ScopeIndexOfEntry(*parent, sc_func);
    // A typedef encloses a scope only when it names a function type.
    case CDWARFEntry::ek_typedef:
        return parent->type_kind == CDWARFEntry::tk_func ? ScopeIndexOfEntry(*parent, sc_func)
                                                         : ~std::uint64_t(0);
    case CDWARFEntry::ek_lexblk:
        return ScopeIndexOfEntry(*parent, sc_block);
    case CDWARFEntry::ek_src_file: {
        // Source file entries with the same name are answered by one of them, so their children
        // share a single file scope.
        const CDWARFEntry* first = firstSourceFileEntry(parent->name);
        return first == nullptr ? ~std::uint64_t(0) : ScopeIndexOfEntry(*first, sc_file);
    }
    default:
        return ~std::uint64_t(0);
    }
}

// The range is half open: for a record from 0x1000 to 0x1010, address 0x100F is inside and 0x1010
// is not. The test uses the record's own bounds before a made instance is swapped for its origin.
std::uint64_t CDWARF::ScopeIndexOfAddressRecord(std::uint64_t address,
                                                const AddressScopeRecord& record) {
    const Guard guard(mutex_);
    const CDWARFEntry* entry = record.entry;
    // The record's answer ends where its entry's range does (a piece of a function or block
    // made for one of its ranges where that range ends, whatever its origin's addresses), or
    // where that of an enclosing scope ends first.
    if (entry == nullptr || address < record.start || address >= record.end)
        return ~std::uint64_t(0);
    if (entry->IsMadeInstance() && (entry->symbol_kind == CDWARFEntry::ek_func ||
                                    entry->symbol_kind == CDWARFEntry::ek_lexblk))
        if (const CDWARFEntry* origin = entries_.At(entry->target))
            entry = origin;
    switch (entry->symbol_kind) {
    case CDWARFEntry::ek_func:
        return ScopeIndexOfEntry(*entry, sc_func);
    case CDWARFEntry::ek_lexblk:
    case CDWARFEntry::ek_alexblk:
        return ScopeIndexOfEntry(*entry, sc_block);
    case CDWARFEntry::ek_src_file:
        return ScopeIndexOfEntry(*entry, sc_file);
    default:
        return ~std::uint64_t(0);
    }
}

// Remembers the last symbol that went through canonicalisation, and answers a repeat without
// looking at the entry again. Complete entries return earlier and are not remembered.
std::uint64_t CDWARF::TypeIndexOfSymbol(std::uint64_t symbol_index) {
    const Guard guard(mutex_);
    if (symbol_index == symbol_type_key_)
        return symbol_type_value_;
    CDWARFEntry* entry = entries_.At(EntryNumberOf(symbol_index));
    if (entry == nullptr)
        return ~std::uint64_t(0);
    if (entry->complete) {
        const CDWARFEntry* typed = entry;
        if (entry->IsMadeInstance() && entry->symbol_kind == CDWARFEntry::ek_func)
            if (const CDWARFEntry* origin = entries_.At(entry->target))
                typed = origin;
        return TypeIndexOfEntry(*typed);
    }
    // The canonicalisation that follows resolves this entry's offset first.
    resolver_.Remember(entry->offset, entry->index);
    // The 60 is kind code 30 shifted into its place, the same value `MakeTypeIndex` takes as a
    // request for the entry's own code.
    std::uint64_t provisional = std::uint64_t(entry->index) << 8 | 60;
    const int cls = entry->symbol_kind <= 14 ? SymbolClassOf(entry->symbol_kind) : -1;
    if (cls == 5) {
        // An enumerator's type is its enumeration, when the enumeration is there.
        if (entry->type_kind == CDWARFEntry::tk_enum && entries_.At(entry->parent) != nullptr)
            provisional = std::uint64_t(entry->parent) << 8 | 60;
    } else if (cls == 0 && entry->pending != 0) {
        provisional = TypeIndexOfEntry(*entry);
    }
    const std::uint64_t result = CanonicalTypeIndex(provisional);
    symbol_type_key_ = symbol_index;
    symbol_type_value_ = result;
    return result;
}

// With key and value both all ones, a query for the all-ones index is answered with all ones, so
// the empty cache needs no flag of its own.
void CDWARF::ResetSymbolTypeCache() {
    const Guard guard(mutex_);
    symbol_type_key_ = ~std::uint64_t(0);
    symbol_type_value_ = ~std::uint64_t(0);
}

std::uint32_t CDWARF::ownerNumber(const CObjFileMux& mux) const {
    // A file the multiplexer does not hold has the owner number -3.
    return static_cast<std::uint32_t>(mux.FileIndexOf(objfile_));
}

CDWARF::SymH CDWARF::MakeSymbolHandle(const CObjFileMux& mux, std::uint64_t index) {
    return makeHandle<SymH>(mux, index);
}

CDWARF::TypeH CDWARF::MakeTypeHandle(const CObjFileMux& mux, std::uint64_t index) {
    return makeHandle<TypeH>(mux, index);
}

CDWARF::ScopeH CDWARF::MakeScopeHandle(const CObjFileMux& mux, std::uint64_t index) {
    return makeHandle<ScopeH>(mux, index);
}

CDWARF::SrcH CDWARF::MakeSourceHandle(const CObjFileMux& mux, std::uint64_t index) {
    return makeHandle<SrcH>(mux, index);
}

CDWARF::TypeH CDWARF::CanonicalTypeHandle(const CObjFileMux& mux, const TypeH& type) {
    const Guard guard(mutex_);
    const std::uint64_t index = CanonicalTypeIndex(type.Index());
    return index == ~std::uint64_t(0) ? handles::NullHiTypeHandle() : MakeTypeHandle(mux, index);
}

CDWARF::SymH CDWARF::MakeHiSymHandle(const CObjFileMux& mux, const CDWARFEntry* entry) {
    const Guard guard(mutex_);
    // Every handle of a symbol is the same: the one its completed type gives.
    const std::uint64_t index = entry == nullptr ? ~std::uint64_t(0) : CompletedSymbolIndex(*entry);
    return index == ~std::uint64_t(0) ? handles::NullHiSymHandle() : MakeSymbolHandle(mux, index);
}

CDWARF::TypeH CDWARF::MakeHiTypeHandle(const CObjFileMux& mux, const CDWARFEntry* entry) {
    const Guard guard(mutex_);
    const std::uint64_t index = entry == nullptr ? ~std::uint64_t(0) : TypeIndexOfEntry(*entry);
    return index == ~std::uint64_t(0) ? handles::NullHiTypeHandle() : MakeTypeHandle(mux, index);
}

CDWARF::ScopeH CDWARF::MakeHiScopeHandle(const CObjFileMux& mux, const CDWARFEntry* entry,
                                         int scope_kind) {
    if (entry == nullptr)
        return handles::NullHiScopeHandle();
    return MakeScopeHandle(mux, ScopeIndexOfEntry(*entry, scope_kind));
}

// The count takes five bits above the three of the list kind: entry 2 with count 3 and kind 1
// gives 512 + 24 + 1 = 537. Counts are kept modulo 32, so 33 is stored as 1.
CDWARF::ListH CDWARF::MakeHiSymListHandle(const CObjFileMux& mux, const CDWARFEntry* entry,
                                          int count, int list_kind) {
    if (entry == nullptr)
        return handles::NullHiSymListHandle();
    return makeHandle<ListH>(mux, std::uint64_t(entry->index) << 8 |
                                      std::uint64_t(count & 0x1f) << 3 |
                                      std::uint64_t(list_kind & 7));
}

bool CDWARF::IsEntryIndex(std::uint64_t index) {
    const Guard guard(mutex_);
    return index != ~std::uint64_t(0) && EntryNumberOf(index) < entries_.size();
}

// The size is asked for through a symbol handle, and a handle needs a multiplexer; without one, or
// without an entry, the answer is -1.
int CDWARF::SymbolSizeOfEntry(const CDWARFEntry* entry) {
    const Guard guard(mutex_);
    CObjFileMux* mux = objfile_ == nullptr ? nullptr : objfile_->OwningMux();
    if (entry == nullptr || mux == nullptr)
        return -1;
    return Size(MakeHiSymHandle(*mux, entry));
}

namespace {

// Index + 1, for a handle whose bit 0 is clear; the null type handle without an owner.
template <class H>
handles::HiTypeHandle TypeHandleAfter(const H& handle) {
    if (handle.Owner() == 0)
        return handles::HiTypeHandle();
    // Adding one sets bit 0 and leaves the other bits alone, provided that the bit was clear: 1298
    // becomes 1299.
    return handles::HiTypeHandle(handle.Owner(), handle.Index() + 1);
}

} // namespace

CDWARF::TypeH CDWARF::SymbolTypeHandle(const SymH& symbol) {
    // An odd index already has the bit set; adding one would carry into the bits above, so it is
    // passed on unchanged.
    return symbol.Index() & 1 ? TypeH(symbol.Owner(), symbol.Index()) : TypeHandleAfter(symbol);
}

CDWARF::TypeH CDWARF::SymbolTypeHandle(const TypeH& type) {
    return type.Index() & 1 ? type : TypeHandleAfter(type);
}

// Replaces the scope only if it equals the first of the pair. Either way the caller gets a copy,
// not a reference to an argument.
CDWARF::ScopeH CDWARF::SubstituteScope(const std::pair<ScopeH, ScopeH>& from_to,
                                       const ScopeH& scope) {
    return scope == from_to.first ? from_to.second.Copy() : scope.Copy();
}

} // namespace symbols
