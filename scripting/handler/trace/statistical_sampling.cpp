/*
 * Connects the statistical collector of one thread to the debugger's registry. Samples enter
 * SharedDataAttribution through its counting methods, are put into the thread's address form and
 * are added to the shared data under its lock. The line tables are derived from those counts
 * afterwards, and the read methods turn both into lists for scripts. Prepare has to run before
 * samples are counted, because it reads the address kind and lists the program's functions;
 * FinishFunctions and ProcessLineInformation belong after the counting. Where a method needs both
 * the program's symbols and the shared data, it locks the symbols first.
 */
#include "scripting/handler/trace/statistical_sampling.h"

#include "debug/facade/locked_symbol_table.h"
#include "debug/facade/vorn.h"
#include "debug/targets/target_disassembly.h"
#include "debug/threads/generic_thread.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Scripting {

namespace {

constexpr std::uint32_t sample_channel = 4;
constexpr std::uint32_t wait_ms = 5000;
const char* const sampling_refused = "The target refused to sample the PC.";

// The program-file context of the thread the record holds locked; null without a program file.
ProgramFileContext* LockedContext(CVORN& registry, const STPID& thread,
                                  LockedSymbolTable& symbols) {
    // The context is reached through the thread in the caller's record, so the record has to stay
    // alive for as long as the returned pointer is used.
    registry.threadView.GetSymbolTable(symbols, thread);
    // The null test comes first because the thread is dereferenced on success. A failed object
    // file look-up ends in null too, so callers need only one test.
    return symbols.thread != nullptr && CVORN::ThreadView::GetObjectFileForProfiler(symbols)
               ? symbols.thread->GetProgramFileContext()
               : nullptr;
}

// Each record becomes a list of address, frame, number of addresses and number of instructions.
// Only the position tells the items apart, so their order is part of what scripts rely on.
Any CoverageList(const std::vector<CoverageRecord>& records) {
    std::vector<Any> list;
    list.reserve(records.size());
    for (const CoverageRecord& r : records) {
        list.push_back(Any::MakeList({Any::FromUInt64(r.address),
                                      Any::FromUInt32(static_cast<std::uint32_t>(r.frame)),
                                      Any::FromUInt32(static_cast<std::uint32_t>(r.addresses)),
                                      Any::FromUInt64(r.instructions)}));
    }
    return Any::MakeList(list);
}

} // namespace

// Keeps the registry by address and the thread by value, as the other classes here do: the
// registry must outlive the object, the caller's thread identifier need not.
FacadeSamplingTarget::FacadeSamplingTarget(CVORN& registry, const STPID& thread)
    : registry_(&registry), thread_(thread) {}

void FacadeSamplingTarget::SamplePC(std::uint32_t duration, std::uint32_t threads,
                                    std::uint32_t oversamples) {
    // A refusal comes back as false and leaves as an exception, so a caller cannot go on as if
    // sampling had started.
    if (!registry_->threadView.SamplePC(thread_, 0, duration, threads, oversamples)) {
        throw std::runtime_error(sampling_refused);
    }
}

void FacadeSamplingTarget::DrainSamples() {
    registry_->targetView.DrainChannel(thread_, sample_channel, ~std::uint64_t{0});
}

std::uint32_t FacadeSamplingTarget::ReadSamples(std::uint8_t* buffer, std::uint32_t size) {
    std::uint32_t count = 0;
    // The call fills count before either branch is evaluated. A failed read answers 0, the same as
    // a read that brought no bytes.
    return registry_->targetView.ChannelRead(thread_, sample_channel, size, buffer, count, false,
                                             wait_ms)
               ? count
               : 0;
}

bool FacadeSamplingTarget::BigEndianSamples() {
    return registry_->targetView.GetCommsState(thread_) != 0;
}

SampleFamily FacadeSamplingTarget::Family() {
    return SampleFamilyOfProbeKind(thread_.corePart.probe.type);
}

// Asks the registry on each call, whereas SharedDataAttribution works with the copy that Prepare
// took.
std::uint32_t FacadeSamplingTarget::AddressKind() {
    return registry_->threadView.GetAddressWidthMode(thread_);
}

FacadeInstructionSizer::FacadeInstructionSizer(CVORN& registry, const STPID& thread)
    : registry_(&registry), thread_(thread) {}

bool FacadeInstructionSizer::MinMaxSizesAt(const TargetAddress& address, std::uint32_t& smallest,
                                           std::uint32_t& largest) {
    std::uint8_t low = 0;
    std::uint8_t high = 0;
    // The facade reports sizes as single bytes, hence the two locals. The caller's values are
    // written only on success.
    if (!registry_->threadView.GetMinMaxInstrSizesAtAddress(thread_, address, low, high)) {
        return false;
    }
    smallest = low;
    largest = high;
    return true;
}

bool FacadeInstructionSizer::DisassembledSize(const TargetAddress& address, std::uint32_t& size) {
    DisassemblyResult decoded;
    if (!registry_->disassemblyView.DisassembleAt(thread_, address, decoded, false, false)) {
        return false;
    }
    size = decoded.size;
    return true;
}

bool FacadeInstructionSizer::Sizes(std::vector<std::uint32_t>& sizes) {
    std::vector<std::uint8_t> known;
    // An empty list counts as a failure, so true means at least one size; on false the caller's
    // vector keeps what it had.
    if (!registry_->threadView.GetInstrSizes(thread_, known) || known.empty()) {
        return false;
    }
    sizes.assign(known.begin(), known.end());
    return true;
}

FacadeTraceFileSource::FacadeTraceFileSource(CVORN& registry, const STPID& thread)
    : registry_(&registry), thread_(thread) {}

// Members are destroyed in reverse order of declaration, which would take the store away before
// the engine that points at it. Close releases them the right way round and removes the files
// made.
FacadeTraceFileSource::~FacadeTraceFileSource() {
    Close();
}

int FacadeTraceFileSource::ProcessorKind() {
    return registry_->threadView.GetProcessorKind(thread_);
}

namespace {

bool FileExists(const std::string& name) {
    if (std::FILE* file = std::fopen(name.c_str(), "rb")) {
        std::fclose(file);
        return true;
    }
    return false;
}

// The store's files of a trace file: every sample, then each thread's indexes from thread 0.
std::string StoreFileName(const std::string& base, int thread) {
    // For base "run.raw", thread -1 gives "run.raw.all_samples" and thread 2 gives
    // "run.raw.2_samples".
    return thread < 0 ? base + ".all_samples" : base + "." + std::to_string(thread) + "_samples";
}

} // namespace

void FacadeTraceFileSource::Load(const std::string& file, zel::progress& progress) {
    // Drops the engine, store and files of an earlier load first, so the existence test below does
    // not meet files this object made itself.
    Close();
    // The callbacks capture these copies instead of this object, and ask the registry only when
    // the engine calls them.
    CVORN* registry = registry_;
    const STPID thread = thread_;
    engine_ = std::make_unique<CMipsRealTimeTraceData>(CMipsRealTimeTraceData::ThreadOs{
        [registry, thread] { return registry->threadView.GetOSInfo(thread); },
        [registry, thread] { return registry->threadView.GetOSVersion(thread); }});
    store_ = std::make_unique<MipsTraceSampleStore>();
    // Files found beside the trace are another load's; the engine refuses to take them over.
    if (!FileExists(StoreFileName(file, -1))) {
        // Noted before the load starts, so that files of a load that throws part way are still
        // removed by the next Close.
        madeFiles_ = file;
    }
    engine_->LoadTraceFile(file, progress, *store_);
    store_->Flush();
}

MipsTraceSample FacadeTraceFileSource::Record(std::uint32_t index) {
    // With nothing loaded the answer is a default sample; with a store, the index is passed on
    // unchecked.
    return store_ ? store_->SampleAt(index) : MipsTraceSample();
}

void FacadeTraceFileSource::Close() {
    // The engine points at the store.
    engine_.reset();
    store_.reset();
    // Empty means there is nothing to remove: no load took place, or the store's files were there
    // before it. This also makes a repeated Close harmless.
    if (madeFiles_.empty()) {
        return;
    }
    std::remove(StoreFileName(madeFiles_, -1).c_str());
    // The removal is in the loop's condition, so the first file that cannot be removed ends it.
    // With files for threads 0 and 1, the attempt for 2 fails and the loop stops; it counts on
    // numbers without gaps.
    for (int thread = 0; thread < static_cast<int>(MipsTraceSampleStore::kMaxThreads) &&
                         std::remove(StoreFileName(madeFiles_, thread).c_str()) == 0;
         ++thread) {
    }
    madeFiles_.clear();
}

SharedDataAttribution::SharedDataAttribution(CVORN& registry, const STPID& thread)
    : registry_(&registry), thread_(thread), sizer_(registry, thread) {}

TargetAddress SharedDataAttribution::InThreadForm(const TargetAddress& address) const {
    // Only a 32-bit address on a 64-bit thread needs converting; the others pass through
    // unchanged.
    if (address.kind != TargetAddress::kind_32 || threadKind_ != TargetAddress::kind_64) {
        return address;
    }
    // A 64-bit thread runs 32-bit code at the sign extension of its 32-bit addresses, where the
    // program's tables have it.
    const auto extended = static_cast<std::uint64_t>(static_cast<std::int64_t>(
        static_cast<std::int32_t>(static_cast<std::uint32_t>(address.value))));
    // Bit 31 fills the upper half: 0x80001000 becomes 0xFFFFFFFF80001000, while 0x00401000 keeps
    // its value and changes only its kind.
    return TargetAddress(extended, TargetAddress::kind_64, address.space, address.flag);
}

void SharedDataAttribution::CountSample(const TargetAddress& address) {
    std::lock_guard<std::mutex> hold(shared_.lock);
    // An '=' record has no context, so -1 is passed where a frame number would go.
    shared_.AddSample(InThreadForm(address), -1);
}

void SharedDataAttribution::CountContextSample(const TargetAddress& address,
                                               const ReferenceFrame& context) {
    std::lock_guard<std::mutex> hold(shared_.lock);
    shared_.AddFrameSample(InThreadForm(address), context);
}

void SharedDataAttribution::CountSamples(const DecodedSample* samples, std::size_t count) {
    std::lock_guard<std::mutex> hold(shared_.lock);
    // InThreadForm would return these addresses as they are, so the chunk is counted without a
    // copy.
    if (threadKind_ != TargetAddress::kind_64) {
        shared_.AddDecoded(samples, count, std::cout);
        return;
    }
    // The caller's samples are const, so the addresses are rewritten in a member buffer, which is
    // refilled for each chunk and can reuse its memory.
    inThreadForm_.assign(samples, samples + count);
    for (DecodedSample& sample : inThreadForm_) {
        sample.address = InThreadForm(sample.address);
    }
    shared_.AddDecoded(inThreadForm_.data(), inThreadForm_.size(), std::cout);
}

void SharedDataAttribution::Reset() {
    {
        std::lock_guard<std::mutex> hold(shared_.lock);
        shared_.Reset();
    }
    // Outside the lock on purpose: the line tables belong to the script's thread and are not
    // covered by it.
    lines_ = LineTables();
}

void SharedDataAttribution::Prepare(const boost::shared_ptr<zel::progress>& progress) {
    // Tested before anything changes, so a cancelled call leaves the earlier function table and
    // address kind in place. The progress pointer must not be null.
    if (!progress->should_continue()) {
        throw cancelled_progress();
    }
    // No collector thread runs while the table is rebuilt.
    shared_.knownFunctions.Clear();
    threadKind_ = registry_->threadView.GetAddressWidthMode(thread_);
    LockedSymbolTable symbols;
    // Without a program file the function table simply stays empty after the clearing above.
    if (ProgramFileContext* context = LockedContext(*registry_, thread_, symbols)) {
        BuildKnownFunctions(shared_.knownFunctions, *context, *progress, 0, 50);
    }
}

void SharedDataAttribution::FinishFunctions() {
    std::lock_guard<std::mutex> hold(shared_.lock);
    // Removing entries shifts the indexes that ReadFunctionSamples pages by, so paging should
    // begin after this.
    shared_.hitFunctions.RemoveUnhit();
}

void SharedDataAttribution::ProcessLineInformation(bool coverage) {
    LockedSymbolTable symbols;
    ProgramFileContext* context = LockedContext(*registry_, thread_, symbols);
    // Taken after the symbol table, as in the two coverage reads. Reversing the order in one of
    // them could leave two threads waiting for each other.
    std::lock_guard<std::mutex> hold(shared_.lock);
    if (context == nullptr) {
        // Drops the tables of an earlier collection, which would otherwise still be read as if
        // they belonged to this one.
        lines_ = LineTables();
        return;
    }
    lines_.Process(shared_.addressCounts, *context, coverage);
}

std::uint32_t SharedDataAttribution::NumberOfFunctionSamples() const {
    std::lock_guard<std::mutex> hold(shared_.lock);
    return static_cast<std::uint32_t>(shared_.hitFunctions.Size());
}

std::uint32_t SharedDataAttribution::NumberOfAddressSamples() const {
    std::lock_guard<std::mutex> hold(shared_.lock);
    std::uint32_t number = 0;
    // Counts are kept per frame, so an address hit in two frames counts twice. Frames with 3 and 2
    // addresses give 5, matching the indexes ReadAddressSamples uses.
    for (const auto& frame : shared_.addressCounts) {
        number += static_cast<std::uint32_t>(frame.second.size());
    }
    return number;
}

std::uint32_t SharedDataAttribution::NumberOfLineSamples() const {
    return static_cast<std::uint32_t>(lines_.lineSamples.size());
}

namespace {

// Whether the index lies in [first, first + count), without int overflow.
bool InPage(std::int64_t index, int first, int count) {
    // The sum is made in 64 bits: first 2147483647 with count 1 ends at 2147483648 and still
    // admits its one index.
    return index >= first && index < static_cast<std::int64_t>(first) + count;
}

} // namespace

Any SharedDataAttribution::ReadFunctionSamples(int first, int count) const {
    std::lock_guard<std::mutex> hold(shared_.lock);
    std::vector<Any> records;
    if (first < 0 || count <= 0) {
        return Any::MakeList(records);
    }
    std::int64_t index = 0;
    for (const auto& entry : shared_.hitFunctions.Entries()) {
        const FunctionRange& range = entry.second;
        // The index advances for each entry, inside the page or not. First 2 and count 2 pick the
        // third and fourth entries.
        if (InPage(index++, first, count)) {
            records.push_back(
                Any::MakeList({Any::FromString(range.name),
                               Any::FromUInt32(static_cast<std::uint32_t>(range.count)),
                               Any::FromUInt64(range.start.value), Any::FromUInt64(range.end.value),
                               Any::FromUInt32(static_cast<std::uint32_t>(range.frame))}));
        }
    }
    return Any::MakeList(records);
}

Any SharedDataAttribution::ReadAddressSamples(int first, int count) const {
    std::lock_guard<std::mutex> hold(shared_.lock);
    std::vector<Any> records;
    if (first < 0 || count <= 0) {
        return Any::MakeList(records);
    }
    std::int64_t index = 0;
    for (const auto& frame : shared_.addressCounts) {
        // The index runs on from one frame to the next: with 3 and 2 addresses, first 2 and count
        // 2 give the last of one frame and the first of the next.
        for (const auto& sampled : frame.second) {
            if (InPage(index++, first, count)) {
                records.push_back(
                    Any::MakeList({Any::FromUInt64(sampled.first.value),
                                   Any::FromUInt32(static_cast<std::uint32_t>(sampled.second)),
                                   Any::FromUInt32(static_cast<std::uint32_t>(frame.first))}));
            }
        }
    }
    return Any::MakeList(records);
}

Any SharedDataAttribution::ReadLineSamples(int first, int count) const {
    // The end is clipped to the samples, summed without int overflow; a negative first index
    // fails as an indexed read of the samples does.
    const std::int64_t end =
        std::min<std::int64_t>(static_cast<std::int64_t>(first) + count, lines_.lineSamples.size());
    std::vector<Any> records;
    // With 5 samples, first 3 and count 10, the end is clipped from 13 to 5 and indexes 3 and 4
    // are read. A first index at or past the end gives an empty list.
    for (std::int64_t index = first; index < end; ++index) {
        // A negative index converts to a huge size_t, for which at throws std::out_of_range. If
        // the end is not above first, the loop never gets here and the list is empty.
        const LineSample& sample = lines_.lineSamples.at(static_cast<std::size_t>(index));
        records.push_back(
            Any::MakeList({Any::FromUInt64(sample.address.value),
                           Any::FromUInt32(static_cast<std::uint32_t>(sample.count)),
                           Any::FromUInt32(static_cast<std::uint32_t>(sample.frame))}));
    }
    return Any::MakeList(records);
}

Any SharedDataAttribution::ReadLineCoverage() const {
    LockedSymbolTable symbols;
    ProgramFileContext* context = LockedContext(*registry_, thread_, symbols);
    if (context == nullptr) {
        return Any::MakeList({});
    }
    std::vector<std::uint32_t> sizes;
    // Without sizes every record counts nothing.
    sizer_.Sizes(sizes);
    std::lock_guard<std::mutex> hold(shared_.lock);
    return CoverageList(
        lines_.ReadLineCoverage(*context, shared_.referenceFrames.size(), sizes, sizer_));
}

Any SharedDataAttribution::ReadFunctionCoverage() const {
    std::vector<std::uint32_t> sizes;
    LockedSymbolTable symbols;
    ProgramFileContext* context = LockedContext(*registry_, thread_, symbols);
    // Missing sizes end the read here, while ReadLineCoverage carries on without them. The context
    // is tested first, so sizes are not fetched when there is no program.
    if (context == nullptr || !sizer_.Sizes(sizes)) {
        return Any::MakeList({});
    }
    std::lock_guard<std::mutex> hold(shared_.lock);
    // Works from the function hits and address counts alone, so it does not depend on
    // ProcessLineInformation having run.
    return CoverageList(
        LineTables::ReadFunctionCoverage(shared_.hitFunctions, shared_.addressCounts, *context,
                                         shared_.referenceFrames.size(), sizes, sizer_));
}

Any SharedDataAttribution::GetReferenceFrame(std::uint32_t index) const {
    std::lock_guard<std::mutex> hold(shared_.lock);
    for (const auto& known : shared_.referenceFrames) {
        // The frames are keyed by their contents and numbered by value, so finding a number takes
        // a walk through them. An unknown number ends in an empty Any, not an empty list.
        if (static_cast<std::uint32_t>(known.second) == index) {
            const ReferenceFrame& frame = known.first;
            return Any::MakeList({Any::FromUInt32(static_cast<std::uint32_t>(frame.asid)),
                                  Any::FromUInt8(frame.tc_id), Any::FromUInt16(frame.guest_id),
                                  Any::FromUInt8(frame.pom),
                                  Any::FromUInt32(static_cast<std::uint32_t>(frame.context_id)),
                                  Any::FromBool(frame.IsEvaKernelMode()),
                                  Any::FromString(frame.ToString())});
        }
    }
    return Any();
}

std::unique_ptr<StatisticalCollector> MakeStatisticalCollector(CVORN& registry,
                                                               const STPID& thread) {
    // Kind n + 2 is hardware thread n.
    const std::uint32_t index = thread.kind >= 2 ? thread.kind - 2u : 0u;
    return std::make_unique<StatisticalSampleCollector>(
        std::make_unique<FacadeSamplingTarget>(registry, thread),
        std::make_unique<SharedDataAttribution>(registry, thread), index,
        std::make_unique<FacadeTraceFileSource>(registry, thread));
}

} // namespace Scripting
