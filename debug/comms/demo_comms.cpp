/*
 * Stands in for a probe by keeping a target's state in memory: two register stores, two banks of
 * memory pages and a run state. Register blocks, single registers and run control first go through
 * CheckCurrent, which clears the session state if the target is not the current one; memory
 * transfers use ValidateSession instead. No target code is executed, so running and stopping just
 * change the state that Inquiry reports. CDemoProcComms builds on this and describes one
 * processor, whose type follows from the start of the probe's serial.
 */
#include "debug/comms/demo_comms.h"

#include "debug/comms/demo_trace_store.h"
#include "debug/comms/probe_description.h"
#include "library/processor_type_codes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

#include <boost/make_shared.hpp>

namespace {

const char* const kWriteSettingUnsupported = "WriteSetting not supported";
const char* const kReadSettingUnsupported = "ReadSetting not supported";
const char* const kReadRegistersUnsupported = "DEMOComms does not support ReadRegisters by index";
const char* const kWriteRegistersUnsupported = "DEMOComms does not support WriteRegisters by index";
// Both names are used as snprintf formats with a single int argument, so each has to keep exactly
// one %d.
const char* const kMipsProcessorName = "VPE%d";
const char* const kOtherProcessorName = "Thread%d";

// Register ids that exist on every target but carry nothing here.
constexpr std::uint32_t kReadOnlyNoData[] = {0, 8, 16, 32, 64, 128, 256, 262, 512, 1024, 2048};
// Shorter than kReadOnlyNoData: 512, 1024 and 2048 can be read without effect, but writing them is
// refused as an unknown id.
constexpr std::uint32_t kWriteIgnored[] = {0, 8, 16, 32, 64, 128, 256, 262};

constexpr std::uint32_t kMipsFamily = 5;
constexpr std::uint32_t kMips32Type = 0x2000;
constexpr std::uint32_t kArmType = 0x801;
constexpr std::uint32_t kQlv1Type = 0x1000;

// A single register by index is an 8-byte slot of its block's store.
constexpr std::uint32_t kSlotSize = 8;

// Takes the array by reference so that its length is deduced; as a pointer it would lose the
// length that std::end needs.
template <std::size_t N>
bool Contains(const std::uint32_t (&ids)[N], std::uint32_t id) {
    return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

bool StartsWithCaseBlind(const std::string& text, const char* prefix) {
    const std::size_t length = std::strlen(prefix);
    // Keeps the loop from reading past the end of a text shorter than the prefix; an empty serial
    // matches none of the prefixes used here.
    if (text.size() < length) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

} // namespace

std::uint32_t DemoProcessorType(const std::string& serial) {
    if (StartsWithCaseBlind(serial, "mips")) {
        return kMips32Type;
    }
    if (StartsWithCaseBlind(serial, "arm")) {
        return kArmType;
    }
    if (StartsWithCaseBlind(serial, "qlv1")) {
        return kQlv1Type;
    }
    // A serial with none of the known prefixes, or an empty one, gets the same type as "mips":
    // "ARM7" gives 0x801, but "ZA-1" gives 0x2000.
    return kMips32Type;
}

std::unique_ptr<MipsTraceStore> CDEMOComms::MakeMipsTraceStore(const STPID&) {
    return std::make_unique<CDemoMipsTraceStore>();
}

std::unique_ptr<KorvaTraceRecording> CDEMOComms::MakeKorvaTraceRecording(const STPID&) {
    return MakeDemoKorvaTraceRecording();
}

std::string ProcessorEntryName(std::uint32_t processorType, std::uint32_t index) {
    const char* format =
        ProcessorFamilyOf(processorType) == kMipsFamily ? kMipsProcessorName : kOtherProcessorName;
    // Large enough for the longer format with any int. Index 2 gives "VPE2" for the MIPS family
    // and "Thread2" for the others.
    char name[32];
    std::snprintf(name, sizeof(name), format, static_cast<int>(index));
    return name;
}

// The register stores get their size here, because ResetContents fills them without resizing.
CDEMOComms::CDEMOComms(zel::logger& logger, CommsNotifier notify)
    : CGenericCommsImpl(logger, std::move(notify)), registersA(kRegisterStoreSize),
      registersB(kRegisterStoreSize) {
    ResetContents(true);
}

std::vector<std::string> CDEMOComms::GetDiagnosticFileList(const STPID&) {
    return {};
}

std::string CDEMOComms::GetDiagnosticFile(const STPID&, const std::string&) {
    return {};
}

std::vector<std::string> CDEMOComms::ReadSettingList(const STPID&) {
    return {};
}

void CDEMOComms::WriteSetting(const STPID&, const std::string&, const integer_variant&,
                              std::uint32_t) {
    throw std::runtime_error(kWriteSettingUnsupported);
}

integer_variant CDEMOComms::ReadSetting(const STPID&, const std::string&) {
    throw std::runtime_error(kReadSettingUnsupported);
}

// Not a plain query: a mismatch also sets the session state to (0, 0), so callers just return
// false without reporting anything further.
bool CDEMOComms::CheckCurrent(const STPID& target) {
    if (IsCurrentTarget(target)) {
        return true;
    }
    SetSessionState(0, 0);
    return false;
}

bool CDEMOComms::Inquiry(const STPID& target, StatusWords& status) {
    // Cleared before the check, so a failed call leaves zeros instead of the caller's old values.
    // On success the first word stays 0 and the second is the run state.
    status = StatusWords(0, 0);
    if (!CheckCurrent(target)) {
        return false;
    }
    status.second = runState;
    return true;
}

// Returns null for an id that has no store. Otherwise the pointer covers kRegisterStoreSize bytes,
// and callers check their size or index against that before using it.
std::uint8_t* CDEMOComms::Store(std::uint32_t type) {
    if (type == kRegistersA) {
        return registersA.data();
    }
    if (type == kRegistersB) {
        return registersB.data();
    }
    return nullptr;
}

CDEMOComms::BlockResult CDEMOComms::ReadBlock(std::uint32_t type, void* buffer,
                                              std::uint32_t size) {
    if (std::uint8_t* store = Store(type)) {
        // The whole size is checked: a request beyond the store would read past it.
        if (size > kRegisterStoreSize) {
            return BlockResult::tooLarge;
        }
        std::memcpy(buffer, store, size);
        return BlockResult::done;
    }
    // These ids succeed without touching the buffer, so the caller keeps whatever it held. The
    // size is not checked for them.
    return Contains(kReadOnlyNoData, type) ? BlockResult::done : BlockResult::unknownId;
}

CDEMOComms::BlockResult CDEMOComms::WriteBlock(std::uint32_t type, const void* buffer,
                                               std::uint32_t size) {
    if (std::uint8_t* store = Store(type)) {
        if (size > kRegisterStoreSize) {
            return BlockResult::tooLarge;
        }
        // A block starts at the beginning of the store, and bytes beyond the given size keep their
        // old values.
        std::memcpy(store, buffer, size);
        return BlockResult::done;
    }
    return Contains(kWriteIgnored, type) ? BlockResult::done : BlockResult::unknownId;
}

bool CDEMOComms::ReadRegisterBuffer(const STPID& target, std::uint32_t type, void* buffer,
                                    std::uint32_t size) {
    if (!CheckCurrent(target)) {
        return false;
    }
    // A block that is too large and an unknown id look the same to the caller: false, with the
    // session state cleared.
    if (ReadBlock(type, buffer, size) != BlockResult::done) {
        SetSessionState(0, 0);
        return false;
    }
    return true;
}

bool CDEMOComms::WriteRegisterBuffer(const STPID& target, std::uint32_t type, const void* buffer,
                                     std::uint32_t size) {
    if (!CheckCurrent(target)) {
        return false;
    }
    if (WriteBlock(type, buffer, size) != BlockResult::done) {
        SetSessionState(0, 0);
        return false;
    }
    return true;
}

bool CDEMOComms::ReadRegister(const STPID& target, std::uint32_t type, integer_variant& value,
                              std::uint32_t index) {
    if (!CheckCurrent(target)) {
        return false;
    }
    if (std::uint8_t* store = Store(type)) {
        // Tested before the multiplication, which could wrap in 32 bits: index 0x20000000 times 8
        // would come out as 0 and read the first slot. Index 3 reads bytes 24 to 31.
        if (index >= kRegisterStoreSize / kSlotSize) {
            SetSessionState(0, 0);
            return false;
        }
        value = integer_variant::from_bytes(store + index * kSlotSize, kSlotSize, false);
        return true;
    }
    // Succeeds with the value left as the caller passed it and the index unchecked.
    if (Contains(kReadOnlyNoData, type)) {
        return true;
    }
    SetSessionState(0, 0);
    return false;
}

bool CDEMOComms::WriteRegister(const STPID& target, std::uint32_t type,
                               const integer_variant& value, std::uint32_t index) {
    if (!CheckCurrent(target)) {
        return false;
    }
    if (std::uint8_t* store = Store(type)) {
        if (index >= kRegisterStoreSize / kSlotSize) {
            SetSessionState(0, 0);
            return false;
        }
        value.to_bytes(store + index * kSlotSize, kSlotSize);
        return true;
    }
    // Accepts fewer ids than ReadRegister: id 512 reads successfully but fails here and clears the
    // session state.
    if (Contains(kWriteIgnored, type)) {
        return true;
    }
    SetSessionState(0, 0);
    return false;
}

// Unlike ReadRegister, this throws whatever the target and leaves the session state alone.
std::vector<integer_variant> CDEMOComms::ReadRegisters(const STPID&,
                                                       const std::vector<std::uint32_t>&) {
    throw std::runtime_error(kReadRegistersUnsupported);
}

void CDEMOComms::WriteRegisters(const STPID&, const std::vector<std::uint32_t>&,
                                const std::vector<integer_variant>&) {
    throw std::runtime_error(kWriteRegistersUnsupported);
}

// Moves data between the caller and the two banks. Exactly one of read and write may be non-null,
// and read decides the direction. Only the masked part of an address reaches a bank, so addresses
// on the same side of highStart with equal masked bits share the same bytes.
void CDEMOComms::CopyMemory(std::uint64_t address, std::uint64_t size, std::uint8_t* read,
                            const std::uint8_t* write) {
    const std::uint64_t highStart = HighMemoryStart();
    while (size != 0) {
        const std::uint64_t offset = address & kBankOffsetMask;
        // Ends each chunk at the end of the bank, as MemoryBank::Copy does not check its offset
        // against the page table. The bank is chosen once per chunk, from the chunk's first
        // address.
        const std::uint64_t chunk = std::min(kBankSize - offset, size);
        MemoryBank& bank = address < highStart ? memoryLow : memoryHigh;
        bank.Copy(offset, chunk, read, write);
        // Advances just the pointer in use; arithmetic on the null one would be undefined.
        if (read != nullptr) {
            read += chunk;
        } else {
            write += chunk;
        }
        address += chunk;
        size -= chunk;
    }
}

bool CDEMOComms::ReadDataBuffer(const STPID& target, std::uint32_t, const TargetAddress& address,
                                std::uint64_t size, void* data, std::uint32_t,
                                std::uint64_t& transferred, std::uint32_t) {
    ValidateSession(target);
    CopyMemory(address.value, size, static_cast<std::uint8_t*>(data), nullptr);
    // The copy has no partial outcome, so the full size is reported whenever it returns.
    transferred = size;
    return true;
}

bool CDEMOComms::WriteDataBuffer(const STPID& target, std::uint32_t, const TargetAddress& address,
                                 std::uint64_t size, const void* data, std::uint32_t,
                                 std::uint64_t& transferred, std::uint32_t) {
    ValidateSession(target);
    CopyMemory(address.value, size, nullptr, static_cast<const std::uint8_t*>(data));
    transferred = size;
    return true;
}

// Clears registers, memory and a pending step in either case. Without full, the run state
// survives, so a stopped target still reports as stopped.
void CDEMOComms::ResetContents(bool full) {
    std::fill(registersA.begin(), registersA.end(), 0);
    std::fill(registersB.begin(), registersB.end(), 0);
    if (full) {
        runState = kJustReset;
    }
    stepPending = false;
    memoryLow.Reset(MemoryFillByte());
    memoryHigh.Reset(0);
}

void CDEMOComms::MemoryBank::Reset(std::uint8_t fillByte) {
    // Clearing first frees the old pages. Resizing alone would change nothing when the size is
    // already right, and the old contents would stay readable.
    pages.clear();
    pages.resize(kBankSize / kPageSize);
    fill = fillByte;
}

// Pages are allocated on first write, and a page without storage reads as the fill byte. Offset
// plus size must stay within the bank, which CopyMemory ensures. A copy of 5 bytes starting 2
// before the end of a page takes two passes, of 2 and 3 bytes.
void CDEMOComms::MemoryBank::Copy(std::uint64_t offset, std::uint64_t size, std::uint8_t* read,
                                  const std::uint8_t* write) {
    while (size != 0) {
        const std::uint64_t within = offset % kPageSize;
        const std::uint64_t chunk = std::min(kPageSize - within, size);
        // A reference, so that a page allocated below is stored in the table and not in a local.
        std::unique_ptr<std::uint8_t[]>& page = pages[offset / kPageSize];
        if (read != nullptr) {
            if (page) {
                std::memcpy(read, page.get() + within, chunk);
            } else {
                std::memset(read, fill, chunk);
            }
            read += chunk;
        } else {
            if (!page) {
                page = std::make_unique<std::uint8_t[]>(kPageSize);
                // The whole page is filled before the partial write, so bytes around the written
                // ones still read as the fill byte.
                std::memset(page.get(), fill, kPageSize);
            }
            std::memcpy(page.get() + within, write, chunk);
            write += chunk;
        }
        offset += chunk;
        size -= chunk;
    }
}

bool CDEMOComms::Reset(const STPID& target, std::uint32_t kind) {
    if (!CheckCurrent(target)) {
        return false;
    }
    // Kind 1 gives the full reset; any other value keeps the run state.
    ResetContents(kind == 1);
    return true;
}

bool CDEMOComms::GetTargetStatus(const STPID& target, std::uint32_t& status,
                                 std::uint32_t& detail) {
    // Set before the check, so a target that is not current leaves 1 in both outputs; success
    // replaces them with 0.
    status = 1;
    detail = 1;
    if (!CheckCurrent(target)) {
        return false;
    }
    status = 0;
    detail = 0;
    return true;
}

void CDEMOComms::EnableHWSingleStep(const STPID& target) {
    if (CheckCurrent(target)) {
        // Just arms the step; the next successful Run uses it up. With no return value, a wrong
        // target shows only in the cleared session state.
        stepPending = true;
    }
}

bool CDEMOComms::Run(const STPID& target, std::uint32_t, std::uint32_t, bool,
                     const std::vector<STPID>&) {
    if (!CheckCurrent(target)) {
        return false;
    }
    // Nothing executes here, so a single step is over as soon as it starts.
    runState = stepPending ? kTraced : kRunning;
    // Makes the step count once: after EnableHWSingleStep the first Run gives kTraced and the
    // second kRunning. A Run refused by CheckCurrent leaves the step pending.
    stepPending = false;
    return true;
}

bool CDEMOComms::Stop(const STPID& target, bool) {
    if (!CheckCurrent(target)) {
        return false;
    }
    // Leaves a pending step armed, so a step enabled before Stop still applies to the next Run.
    runState = kStopped;
    return true;
}

bool CDEMOComms::UpdateStatus(const STPID&, bool) {
    return true;
}

STPID CDEMOComms::TranslateSTPID(const STPID& target) {
    return target;
}

Nail::OptionMap CDEMOComms::GetProbeOptions(const VrellSerialNum&) {
    return {};
}

bool CDEMOComms::AcquireTarget(const STPID&) {
    return true;
}

bool CDEMOComms::ReleaseTarget(const STPID&) {
    return true;
}

bool CDEMOComms::CheckTargetAvailable(const STPID&) {
    return true;
}

std::uint64_t CDEMOComms::HighMemoryStart() {
    // With the largest 64-bit value as the limit, all addresses below it use memoryLow.
    return std::numeric_limits<std::uint64_t>::max();
}

std::uint8_t CDEMOComms::MemoryFillByte() {
    return 0;
}

CDemoProcComms::CDemoProcComms(zel::logger& logger, CommsNotifier notify)
    : CDEMOComms(logger, std::move(notify)) {
    // Repeats the reset of the base constructor at a point where virtual calls resolve to this
    // class; during the base constructor they reach the base's versions.
    ResetContents(true);
}

boost::shared_ptr<ProbeDescription>
CDemoProcComms::TryConnectDevice(const VrellSerialNum& probe, ScanDeviceUI&,
                                 const Nail::OptionMap& options) {
    auto description = boost::make_shared<ProbeDescription>(probe, std::string(), options);
    ConnectedCore& core = description->AddSoC(0).AddCore();
    // The index is not set here, so it comes from NewProcessor, and the name is built from it. The
    // entry is filled in completely before AddProcessor hands it to the core.
    ProcessorEntry processor = core.NewProcessor();
    processor.processorType = DemoProcessorType(probe.serial);
    processor.threadWord = 0;
    processor.name = ProcessorEntryName(processor.processorType, processor.index);
    core.AddProcessor(processor);
    return description;
}
