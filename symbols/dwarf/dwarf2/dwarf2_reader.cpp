/*
 * Builds the reader's section readers from an object file and answers macro, call-frame, type and
 * line queries through them. Construction describes the sections, makes the entry decoder and then
 * the readers that depend on it. During a build, ReadDebugInfo fills the entry store, SetProducer
 * starts the line reader, and FinishBuild drops what is no longer needed. Any of the line, frame
 * and list readers may be absent or released early, so queries test for them and fall back to an
 * empty answer. The queries hold the reader's mutex, and some call one another while holding it,
 * so one thread must be able to lock it repeatedly.
 */
#include "symbols/dwarf/dwarf2/dwarf2_reader.h"

#include <algorithm>

#include "objfile/elf/elf_obj.h"
#include "objfile/elf/elf_section_table.h"
#include "objfile/obj_file.h"
#include "symbols/dwarf/cfi/dwarf2_frame_file.h"
#include "symbols/dwarf/dwarf2/dwarf2_split_units.h"
#include "symbols/dwarf/lines/dwarf2_line_site.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"

namespace symbols {

// Returns a function that makes the decoder when the reader asks for it; without a file it yields
// a null decoder.
CDWARF::DIEReaderFactory CDWARF2::EntryDecoderFactory() {
    return [](CObjFile* file, CSymbolContext& context, CDWARF& reader) {
        std::unique_ptr<CDWARFDIE> decoder;
        if (file == nullptr)
            return decoder;
        DebugInfoSections info = DescribeInfoSections(*file);
        DebugStringSections strings = DescribeStringSections(*file);
        const DebugSectionInfo addr = DescribeDebugSection(*file, ".debug_addr");
        DebugListSections lists;
        lists.loc = DescribeDebugSection(*file, ".debug_loc");
        lists.loclists = DescribeDebugSection(*file, ".debug_loclists");
        lists.ranges = DescribeDebugSection(*file, ".debug_ranges");
        lists.rnglists = DescribeDebugSection(*file, ".debug_rnglists");
        // The units of a split program's .dwo files are read after its skeletons.
        std::shared_ptr<CSplitUnits> split =
            MergeSplitUnits(*file, info, strings, lists, &file->Reporter());
        // Has to come before the decoder is made, because Describe updates the records that the
        // decoder is then constructed from.
        if (split != nullptr)
            split->Describe(info, strings, lists);
        const DebugSectionInfo line_str = DescribeDebugSection(*file, ".debug_line_str");
        decoder =
            std::make_unique<CDWARF2DIE>(info, strings, addr, lists, line_str, context,
                                         &file->Reporter(), file->Information().family, &reader);
        // The cast is valid because the decoder was made as a CDWARF2DIE just above. Handing over
        // the pointer lets the split units live on after this function returns.
        if (split != nullptr)
            static_cast<CDWARF2DIE&>(*decoder).TakeSplitUnits(std::move(split));
        return decoder;
    };
}

CDWARF2::CDWARF2(CObjFile* file, const DIEReaderFactory& factory)
    : CDWARF(file, factory ? factory : EntryDecoderFactory()) {
    // Null when a given factory made another kind of entry reader; the string, range and
    // location-list readers are then not available from it, so each use below tests for that.
    CDWARF2DIE* decoder = EntryDecoder();
    CELFObj* elf = file == nullptr ? nullptr : file->AsELFObj();
    if (elf != nullptr) {
        line_section_ = DescribeDebugSection(*file, ".debug_line");
        // The site is made first because it creates the line reader. For a file that is not ELF
        // both stay null, and so do the call-frame tables.
        line_site_ = std::make_unique<CObjFileLineSite>(
            *elf, line_section_.data, line_section_.size,
            decoder == nullptr ? nullptr : decoder->LineStrings());
        lines_ = line_site_->MakeReader();
    }
    if (decoder != nullptr)
        location_lists_ = decoder->SharedLocationLists();
    // The tables stay until the build's end, which drops them when they found nothing.
    if (elf != nullptr)
        frames_ = CObjFileFrames::MakeUnset(*elf);
    macros_ = std::make_unique<CDWARFMacros>(
        file, SharedFileTable().get(), decoder == nullptr ? nullptr : decoder->SharedStrings());
    if (decoder != nullptr)
        range_lists_ = decoder->SharedRanges();
    // Made last, so the reader it refers to already has its section readers in place.
    analyser_ = std::make_unique<CDWARF2TypeAnalyser>(*this);
}

// Releases the readers in reverse order of their making, while the base reader and its entry
// decoder still exist. The line reader must go before the site it reports through.
CDWARF2::~CDWARF2() {
    analyser_.reset();
    range_lists_.reset();
    macros_.reset();
    frames_.reset();
    location_lists_.reset();
    lines_.reset();
    line_site_.reset();
}

CDWARF2DIE* CDWARF2::EntryDecoder() {
    return dynamic_cast<CDWARF2DIE*>(&DIEReader());
}

bool CDWARF2::MacroValue(const FileH& file, const char* name, int line, const char*& value,
                         const char** parameters) {
    const Guard guard(Mutex());
    // Both outputs are cleared, so a caller that ignores the result does not read a stale pointer.
    if (!macros_) {
        value = nullptr;
        if (parameters != nullptr)
            *parameters = nullptr;
        return false;
    }
    return macros_->MacroValue(file.Index(), name, line, value, parameters);
}

bool CDWARF2::InitMacroNameList() {
    const Guard guard(Mutex());
    // Without a macro reader the list counts as ready; it is simply empty, as the size of 0 below
    // confirms.
    return macros_ ? macros_->InitMacroNameList() : true;
}

int CDWARF2::MacroNameListSize() {
    const Guard guard(Mutex());
    return macros_ ? macros_->MacroNameListSize() : 0;
}

std::vector<const char*> CDWARF2::AllMacroNames() {
    const Guard guard(Mutex());
    return macros_ ? macros_->AllMacroNames() : std::vector<const char*>();
}

std::vector<int> CDWARF2::RegistersWithLocationsImpl(std::uint64_t address, bool& found) {
    const Guard guard(Mutex());
    // Cleared first, so the early return for missing call-frame tables also reports that nothing
    // was found.
    found = false;
    if (!frames_)
        return {};
    const std::vector<std::uint32_t> registers = frames_->RegistersWithRules(address, found);
    return std::vector<int>(registers.begin(), registers.end());
}

namespace {

// A copy of a call-frame rule that the caller may keep; null for an empty rule.
ObjFileExprPtr kept_frame_rule(const CELFLocation* rule) {
    if (rule == nullptr || rule->OperandCount() == 0)
        return nullptr;
    // Since FinishBuild may drop the call-frame tables, a pointer into them could not be handed
    // out.
    return std::make_shared<CELFLocation>(*rule);
}

} // namespace

ObjFileExprPtr CDWARF2::LocationImpl(int register_number, std::uint64_t address) {
    const Guard guard(Mutex());
    return frames_ ? kept_frame_rule(&frames_->RegisterRule(register_number, address)) : nullptr;
}

ObjFileExprPtr CDWARF2::CallFrameAddressImpl(std::uint64_t address) {
    const Guard guard(Mutex());
    return frames_ ? kept_frame_rule(&frames_->CFARule(address)) : nullptr;
}

ObjFileExprPtr CDWARF2::ReturnAddressLocationImpl(std::uint64_t address) {
    const Guard guard(Mutex());
    // The rule comes through a smart pointer here; if that is a temporary, it lives until the full
    // expression ends, by which time the copy has been made.
    return frames_ ? kept_frame_rule(frames_->ReturnAddressRule(address).get()) : nullptr;
}

void CDWARF2::ReadDebugInfo() {
    const Guard guard(Mutex());
    // The entries must be read first: the store's size is what the counter starts from, and an
    // earlier start would give synthetic types the numbers of real entries. After 500 entries it
    // starts at 500.
    DIEReader().ReadAllEntries();
    // Synthetic type numbers start past the entries of the main pass.
    analyser_->SetSyntheticCounter(static_cast<std::uint32_t>(Entries().size()));
}

std::uint64_t CDWARF2::AnalyseTypeHandle(std::uint64_t handle) {
    const Guard guard(Mutex());
    // For example, handle 0x1201 gives entry number 0x12, that is 18, with the flag set, while
    // 0x1200 gives the same entry with the flag clear.
    const std::uint64_t number = (handle >> 8) & 0xFFFFFFFFu;
    // All ones means no type and is caught before the look-up, since its bits would otherwise
    // decode to entry number 0xFFFFFFFF.
    CDWARFEntry* entry = handle == ~std::uint64_t(0) ? nullptr : Entries().At(number);
    if (entry == nullptr)
        return ~std::uint64_t(0);
    return analyser_->Analyse(*entry, (handle & 1) != 0, handle)->Handle();
}

std::uint64_t CDWARF2::CanonicalTypeIndex(std::uint64_t index) {
    return AnalyseTypeHandle(index);
}

void CDWARF2::SetProducer(int producer) {
    const Guard guard(Mutex());
    // The line reader is started only while no producer is set, hence the test before the base
    // class is called. Line data and entries must agree on byte swapping, or the load is aborted;
    // a line reader without data is exempt.
    if (!ProducerSet() && lines_) {
        lines_->BeginLines(producer, 0);
        if (lines_->HasLineData() && lines_->NeedsSwap() != DIEReader().NeedsSwap())
            Abort(47039, std::string());
    }
    CDWARF::SetProducer(producer);
}

bool CDWARF2::HasSourceFile(std::uint32_t unit_offset, std::uint32_t file) {
    const Guard guard(Mutex());
    return UnitFilePosition(unit_offset, file) >= 0;
}

// The source passes can take the line reader away through OwnedLineReader, so the site answers
// once it is gone. After ReleaseLineReader neither is left, and the result is -1, which
// HasSourceFile reads as no such file.
std::int64_t CDWARF2::UnitFilePosition(std::uint32_t unit_offset, std::uint32_t file) {
    const Guard guard(Mutex());
    return lines_       ? lines_->UnitFilePosition(unit_offset, file)
           : line_site_ ? line_site_->UnitFilePosition(unit_offset, file)
                        : -1;
}

// The line reader goes first because it still refers to the site.
void CDWARF2::ReleaseLineReader() {
    const Guard guard(Mutex());
    lines_.reset();
    line_site_.reset();
}

std::int64_t CDWARF2::LineTableCount(std::int64_t& step) {
    const Guard guard(Mutex());
    step = 1;
    if (!lines_ || !lines_->HasLineData())
        return 0;
    const auto total = static_cast<std::int64_t>(lines_->AddressEntryCount());
    // Gives about a hundred progress steps: 2500 entries make a step of 25, while 40 entries would
    // make 0 and are raised to 1, so the step can serve as a divisor.
    step = std::max<std::int64_t>(1, total / 100);
    return total;
}

std::int64_t CDWARF2::FunctionRecordCount(std::int64_t& step) {
    const Guard guard(Mutex());
    const temp_s* state = TempState();
    const auto total = state == nullptr ? 0 : static_cast<std::int64_t>(state->funcs_blocks.size());
    // The same scheme with up to 512 steps: 5120 records make a step of 10, and fewer than 1024,
    // or no workspace at all, make a step of 1.
    step = std::max<std::int64_t>(1, total / 512);
    return total;
}

std::int64_t CDWARF2::FunctionInstanceCount(std::int64_t& step) {
    const Guard guard(Mutex());
    const temp_s* state = TempState();
    step = 1;
    return state == nullptr ? 0 : static_cast<std::int64_t>(state->function_instances.size());
}

std::int64_t CDWARF2::NoiseFunctionCount(std::int64_t& step) {
    const Guard guard(Mutex());
    const temp_s* state = TempState();
    step = 1;
    return state == nullptr ? 0 : static_cast<std::int64_t>(state->possible_noise_functions.size());
}

// The pointers are those held at this moment, and null for readers already gone. They do not keep
// the readers alive, so the extras must not be used past the release of the readers they name.
std::shared_ptr<CDWARFDIEExtras> CDWARF2::CreateDIEExtras() {
    const Guard guard(Mutex());
    auto extras = std::make_shared<CDWARF2DIEExtras>();
    extras->reader = this;
    extras->lines = lines_.get();
    extras->locations = location_lists_.get();
    extras->ranges = range_lists_.get();
    return extras;
}

void CDWARF2::FinishBuild() {
    const Guard guard(Mutex());
    if (frames_) {
        // The producer is passed on before the tables are asked whether they hold anything, and
        // tables without frame information are dropped, after which the call-frame queries answer
        // null.
        frames_->SetProducer(Producer());
        if (!frames_->HasFrameInformation())
            frames_.reset();
    }
    SetBuiltEntryCount(static_cast<std::uint32_t>(Entries().size()));
    // The .debug_ranges bytes go only when nothing reads them any more: the version 2 to 5
    // decoder tells whether its range lists are read from them; of another entry reader, the
    // range-list reader this reader held must be shared no more.
    const std::weak_ptr<CDWARF3Ranges> held = range_lists_;
    // This reader's own share goes before the test below, so that an unexpired weak pointer means
    // someone else still holds the range lists. If there was no range-list reader, the weak
    // pointer counts as expired from the start.
    range_lists_.reset();
    CObjFile* file = OwningObjFile();
    // In operating mode 1 the section bytes are kept whatever the range lists' state.
    if (file == nullptr || file->OperatingMode() == 1)
        return;
    if (const CDWARF2DIE* decoder = EntryDecoder()) {
        if (decoder->HoldsRangeLists())
            return;
    } else if (!held.expired())
        return;
    auto* sections = dynamic_cast<CELFSectionTable*>(file->SectionTable());
    const std::int64_t index = sections == nullptr ? -1 : sections->IndexOfName(".debug_ranges");
    // Index 0 is the reserved null section in ELF and -1 stands for no section table, so only a
    // positive index names contents to release.
    if (index > 0)
        sections->ReleaseContents(static_cast<std::uint64_t>(index));
}

} // namespace symbols
