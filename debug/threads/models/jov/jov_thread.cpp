/*
 * Keeps a Jov thread's register list, context buffers, memory spaces and address windows in step
 * with its core. Two caches shape most of the code: the general context is reused while its halt
 * mark holds, and the static configuration while staticConfigValid_ is set. Separately,
 * zizDirtyCount_ tells that the ZIZ words behind the windows may have changed. Invalidation,
 * resuming and writes to bus spaces raise that count; ReadStaticConfiguration then refreshes the
 * windows and, on a change, rebuilds the register list and notifies the manager. Breakpoint, step
 * and status answers combine the core's version with the rules in namespace jov.
 */
#include "debug/threads/models/jov/jov_thread.h"

#include "bsp/packages/settings_section.h"
#include "debug/breakpoints/generic_breakpoint.h"
#include "debug/breakpoints/quv_hardware_breakpoints.h"
#include "debug/callstack/jov/jov_call_stack.h"
#include "debug/targets/dis_quv.h"
#include "debug/targets/target.h"
#include "debug/targets/target_breakpoints.h"
#include "debug/targets/target_disassembly.h"
#include "debug/threads/models/model_support.h"
#include "debug/threads/previous_address.h"
#include "foundation/log/logger.h"
#include "targets/jov_config.h"
#include "targets/korva_jov_naming_schemes.h"

#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace {

// Addresses the thread reads in the JTAG memory space.
constexpr std::uint32_t kJtagSpace = 16;
constexpr std::uint32_t kVuUnitWord = 0x02040000u;
constexpr std::uint32_t kZizBlock = 0x0484E820u;
constexpr std::uint32_t kRegionCdBlock = 0x0204E910u;
// An offset, unlike the addresses above. Added to PeripheralBusBase it gives 0x0484E800 below
// version 330 and 0x0204E800 from there on.
constexpr std::uint32_t kLimitOffset = 0xE800u;
// This id goes into the configuration made for a description that carries none of the Jov type.
// The one below fills the first static configuration word when the configuration's own id is 0.
constexpr std::uint32_t kDefaultJovId = 0x0F010003u;
constexpr std::uint32_t kDefaultCoreId = 0x0F010001u;

const char* const kBreakpointsSectionName = "Breakpoints";
const char* const kSimulatorHardwareBreakKey = "JOVSimulatorHasHardwareBreakpointMechanism";

std::string HexText(std::uint64_t value) {
    return (boost::format("0x%x") % value).str();
}

// Rounds a width in bits up to whole bytes and takes four of them: 24 bits give 12, 32 bits give
// 16.
std::uint32_t Lane(std::uint32_t width) {
    return 4 * ((width + 7) / 8);
}

} // namespace

namespace jov {

bool SimulatorHasHardwareBreaks(bsp::ZizContext* board, std::int32_t version) {
    // The version supplies the default, and a board setting overrides it only when its text parses
    // as a boolean. A null board, a missing entry and unparsable text all leave the default in
    // place.
    bool answer = version >= 320;
    if (board == nullptr) {
        return answer;
    }
    try {
        const zel::persistence::iosection settings = bsp::GetSettingsSection(*board);
        zel::persistence::isection section(settings.impl());
        section /= kBreakpointsSectionName;
        bool value = false;
        if (CGenericThread::ParseSettingBoolean(section.get(kSimulatorHardwareBreakKey), value)) {
            answer = value;
        }
    } catch (const zel::persistence::error&) {
        // No such section or value: the generation decides.
    }
    return answer;
}

std::int32_t HardwareBreakpointClass(std::int32_t version) {
    // Each version takes the highest class not above it, and versions below 230 take 220: 520
    // gives 310 and 300 gives 230.
    return version >= 310 ? 310 : version >= 230 ? 230 : 220;
}

std::unique_ptr<CBreakpoint> MakeQuvHardwareBreakpoint(std::int32_t breakpointClass,
                                                       CGenericThread& thread,
                                                       const CBreakpointRequest& request) {
    switch (breakpointClass) {
    case 220:
        return std::make_unique<CBreakpointQUVFendrick220>(thread, request);
    case 230:
        return std::make_unique<CBreakpointQUVFendrick230>(thread, request);
    case 310:
        return std::make_unique<CBreakpointQUVFendrick310>(thread, request);
    default:
        return nullptr;
    }
}

} // namespace jov

using thread_models::NoRegister;
using thread_models::Register;

CThreadJOV::CThreadJOV(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                       CGenericTarget* target, CGenericThread* parent)
    : CGenericThread(id, comms, processor, nullptr, target, nullptr, parent, 1) {
    // Config() casts to a reference and would throw on a description of another type, so the
    // default must be in place before anything asks for the version. It has version word 0 and no
    // VU units.
    if (dynamic_cast<const targets::jov::config*>(description_.cpuInfo.get()) == nullptr) {
        description_.cpuInfo = boost::make_shared<targets::jov::config>(kDefaultJovId, 0, 0);
    }
    // Cores after version 309 save a status word with each return address.
    ownedCallStack_ = std::make_unique<CCallStack_JOV>(*this, Version() > 309);
    SetCallStack(ownedCallStack_.get());
    // The initial list uses 16 as the high bit of its bit fields without asking WideData. A later
    // rebuild, after the ZIZ words have been read, settles the real value.
    RebuildRegisterList(true);
    // Only a simulated core below version 320 keeps the plain comms. The wrapper holds the
    // translations that the window code installs through Quv().
    if (Version() >= 320 || !IsSimulator()) {
        comms_ = CommsPtr(new QuvComms(comms_));
    }
    ThreadConnection connection(*this, false);
    // Without a connection the configuration stays unread; the next general context fetch asks for
    // it again.
    if (connection.IsConnected()) {
        FetchContext(jov::kStaticConfigContext);
    }
}

CThreadJOV::~CThreadJOV() {
    // The call stack reads through the thread; it goes first.
    SetCallStack(nullptr);
    ownedCallStack_.reset();
}

bool CThreadJOV::Connect(bool stateProcessing, bool& madeConnection) {
    return CGenericThread::Connect(stateProcessing, madeConnection);
}

void CThreadJOV::Disconnect() {
    CGenericThread::Disconnect();
}

// ---- The core. ----

const targets::jov::config& CThreadJOV::Config() const {
    return dynamic_cast<const targets::jov::config&>(*description_.cpuInfo);
}

std::int32_t CThreadJOV::Version() const {
    return Config().version();
}

bool CThreadJOV::VariableLengthIsa() const {
    return Config().has_variable_length_isa();
}

bool CThreadJOV::WideData() const {
    // Below version 320 the answer is false whatever the ZIZ words hold. Region sizes and register
    // bit fields depend on it, so a change of ziz_[3] must be followed by ApplyGeometry and a new
    // register list.
    return Version() >= 320 && ziz_[3] == 0;
}

std::int32_t CThreadJOV::ThreadNumber() const {
    return Config().thread_number();
}

std::int32_t CThreadJOV::VuUnits() const {
    return Config().vu_units();
}

bool CThreadJOV::IsSimulator() {
    // The value -1 means not asked yet, and InvalidateContext puts it back. Without comms the core
    // counts as hardware.
    if (isSimulator_ == -1) {
        isSimulator_ = comms_ && comms_->IsSimulator(id().corePart.probe) ? 1 : 0;
    }
    return isSimulator_ == 1;
}

QuvComms* CThreadJOV::Quv() const {
    // Gives null when comms_ is no QuvComms, as on a simulator below version 320. InstallWindows
    // uses the result unchecked, so it may be called only after ReadZizConfiguration has tested
    // it.
    return dynamic_cast<QuvComms*>(comms_.get());
}

// ---- Static configuration. ----

void CThreadJOV::ApplyDefaults() {
    const bool vl = VariableLengthIsa();
    const std::uint32_t id = Config().id();
    // The order is the one DescribeSpace reads: words 2 and 3 are code base and size, 4 and 5
    // region A, 6 and 7 region B, 8 and 9 the peripheral space, 12 to 15 widths in bits, 17 to 20
    // unit sizes in bytes. Words 12 and 17 must agree: 96 bits are 12 bytes, 24 bits are 3.
    const std::uint32_t words[jov::kStaticConfigWords] = {id != 0 ? id : kDefaultCoreId,
                                                          0x00010001u,
                                                          0,
                                                          0x8000,
                                                          0,
                                                          0x8000,
                                                          0x8000,
                                                          0x7000,
                                                          0x10000,
                                                          0x10000,
                                                          0xF000,
                                                          0x1000,
                                                          vl ? 24u : 96u,
                                                          24,
                                                          16,
                                                          32,
                                                          32,
                                                          vl ? 3u : 12u,
                                                          4,
                                                          4,
                                                          4,
                                                          4};
    std::copy(std::begin(words), std::end(words), staticConfig_.begin());
}

void CThreadJOV::ApplyGeometry() {
    const bool vl = VariableLengthIsa();
    const bool wide = WideData();
    // Region B starts where region A ends, which is why one value serves as the size of A, the
    // base of B and the size of B. On a wide core A covers 0 to 0xFFFFF and B 0x100000 to
    // 0x1FFFFF. Words 0 to 3 and 9 to 11 keep what was read.
    const std::uint32_t region = wide ? 0x100000u : 0x18000u;
    staticConfig_[4] = 0;
    staticConfig_[8] = 0;
    staticConfig_[5] = region;
    staticConfig_[6] = region;
    staticConfig_[7] = region;
    staticConfig_[12] = vl ? 24 : 96;
    staticConfig_[13] = 24;
    staticConfig_[14] = wide ? 24 : 16;
    staticConfig_[15] = 24;
    staticConfig_[16] = 32;
    staticConfig_[17] = vl ? 3 : 12;
    for (std::size_t word = 18; word < 22; ++word) {
        staticConfig_[word] = 4;
    }
}

bool CThreadJOV::ReadStaticConfiguration(bool force) {
    // With force a valid configuration is still fetched, but ReadStaticConfigContext then skips
    // the block itself and looks only at the ZIZ words. That is what callers want when
    // zizDirtyCount_ alone has been raised.
    if (!force && staticConfigValid_) {
        return true;
    }
    // Should a fetch lead back here, two calls may nest; a third is answered from the present
    // state, which ends the chain.
    if (staticConfigRecursion_ > 1) {
        return staticConfigValid_ != 0;
    }
    struct Nesting {
        std::uint32_t& count;
        explicit Nesting(std::uint32_t& c) : count(c) { ++count; }
        // Being a destructor, this lowers the count even when the fetch throws. Otherwise the
        // depth test above would in time refuse every read.
        ~Nesting() { --count; }
    } nesting(staticConfigRecursion_);
    return FetchContext(jov::kStaticConfigContext);
}

// Refreshes in two stages: the configuration block if it is not valid, then the ZIZ words if they
// are marked stale. The answer reports the block; a failed ZIZ read does not turn it into false.
bool CThreadJOV::ReadStaticConfigContext() {
    bool rebuild = false;
    bool result = true;
    if (!staticConfigValid_) {
        // The valid bit is dropped first so that the base does not take the old block for a
        // current one.
        contextValidMask_ &= ~jov::kStaticConfigContext;
        const bool ok = CGenericThread::FetchContext(jov::kStaticConfigContext);
        staticConfigValid_ = ok ? 1 : 0;
        rebuild = true;
        // From version 320 on the region words follow from WideData, not from the block, so even a
        // successful read is overwritten in part by ApplyGeometry.
        if (Version() >= 320) {
            if (ok) {
                ApplyGeometry();
            } else {
                ApplyDefaults();
            }
            result = ok;
        } else if (!ok || staticConfig_[4] == staticConfig_[6]) {
            // On older cores a block giving regions A and B the same base is replaced by the
            // defaults too, though the read still counts as successful.
            ApplyDefaults();
            result = ok;
        }
    }
    // True means the VU unit count or the ZIZ words changed. The rebuild sends the registers event
    // itself, so returning here keeps the notice below from going out a second time.
    if (ReadZizConfiguration()) {
        RebuildRegisterList(false);
        return result;
    }
    if (rebuild && result) {
        NotifyManager(kRegistersChangedEvent);
        return true;
    }
    return result;
}

bool CThreadJOV::ReadWords(std::uint32_t address, std::uint32_t* words, std::uint32_t count) {
    MemoryAccessOptions request;
    request.memoryType = {kJtagSpace, 0, 0, 0};
    request.width = 4;
    // The words land in a local buffer first, so a failed read leaves the caller's array
    // untouched. ReadZizConfiguration relies on this when it reads over a copy of ziz_.
    std::vector<std::uint32_t> buffer(count);
    const MemoryAccessResults results = ReadMemoryChecked(
        TargetAddress(address, TargetAddress::kind_32), 4ull * count, buffer.data(), request);
    if (!results.AllSucceeded()) {
        return false;
    }
    std::copy(buffer.begin(), buffer.end(), words);
    return true;
}

bool CThreadJOV::ReadWord(std::uint32_t address, std::uint32_t& word) {
    return ReadWords(address, &word, 1);
}

void CThreadJOV::InstallWindows(const jov::Windows& windows) {
    // The reasons are kept for later even when there is no logger. The map is replaced as a whole,
    // so a space that was left out also loses the window it had before.
    windowsLeftOut_ = windows.leftOut;
    if (zel::logger* logger = MessageLogger()) {
        for (const std::string& line : windows.leftOut) {
            logger->warning(id().ToString() + ": " + line);
        }
    }
    Quv()->translations = windows.translations;
}

// Answers true when the register list has to be rebuilt. False covers a core with nothing to
// reread as well as a failed read with no new VU count.
bool CThreadJOV::ReadZizConfiguration() {
    QuvComms* quv = Quv();
    const std::int32_t version = Version();
    // Below version 320 no ZIZ words are read. A hardware core gets its single code window once,
    // while the map is still empty, and the register list is not affected.
    if (version < 320) {
        if (quv == nullptr || IsSimulator()) {
            return false;
        }
        if (quv->translations.empty()) {
            InstallWindows(jov::BuildCodeOnlyWindow(staticConfig_[2], staticConfig_[3]));
        }
        return false;
    }
    if (zizDirtyCount_ == 0 || quv == nullptr) {
        return false;
    }
    // The count is cleared before the reads because the memory hooks test it: an access made from
    // here finds nothing stale and starts no second round. It also stays cleared when a read below
    // fails, until something raises it again.
    zizDirtyCount_ = 0;
    const bool simulator = IsSimulator();
    const std::uint32_t targetSpace = simulator ? kJtagSpace : 12;
    // The ZIZ words are themselves read in the JTAG space, so an empty map first needs a window
    // for that space. Later rounds find one in the full map, which contains space 16 too.
    if (!simulator && quv->translations.empty()) {
        quv->translations = jov::BootstrapWindows();
    }
    bool vuChanged = false;
    if (version >= 510 && id().corePart.probe.type != VrellSerialNum::ZaZez) {
        std::uint32_t word = 0;
        if (ReadWord(kVuUnitWord, word)) {
            // The unit count sits from bit 10 upward: a word of 0x1000 gives 4.
            const std::int32_t count = static_cast<std::int32_t>(word >> 10);
            vuChanged = count != VuUnits();
            if (vuChanged) {
                // A new object replaces the configuration instead of the shared one being altered,
                // so a reference taken from Config() earlier no longer describes the thread. The
                // thread number is no constructor argument and has to be carried over by hand.
                auto changed = boost::make_shared<targets::jov::config>(
                    Config().id(), Config().version_word(), count);
                changed->set_thread_number(ThreadNumber());
                description_.cpuInfo = changed;
            }
        }
    }
    std::array<std::uint32_t, 6> read = ziz_;
    const std::uint32_t thread = static_cast<std::uint32_t>(ThreadNumber());
    // Version 320 alone has one 16-byte block per thread, so its thread 2 reads at 0x0484E820 + 32
    // = 0x0484E840. Later versions use the same block for every thread.
    const std::uint32_t block = kZizBlock + (version == 320 ? 16 * thread : 0);
    if (!ReadWords(block, read.data(), 4)) {
        return vuChanged;
    }
    if (version >= 520) {
        // Each thread has 8 bytes here, so thread 1 reads at 0x0204E918. The result is not tested:
        // on failure the two words keep the values copied from ziz_.
        ReadWords(kRegionCdBlock + 8 * thread, read.data() + 4, 2);
    } else {
        read[4] = 0;
        read[5] = 0;
    }
    // Equal words end the round early, so the windows are neither rebuilt nor announced. A new VU
    // count is still reported.
    if (read == ziz_) {
        return vuChanged;
    }
    // The new words must be stored before ApplyGeometry, because WideData looks at ziz_[3]. The
    // window inputs below then take the region bases that ApplyGeometry has just set.
    ziz_ = read;
    ApplyGeometry();

    jov::WindowInputs inputs;
    inputs.version = version;
    inputs.wide = WideData();
    inputs.targetSpace = targetSpace;
    inputs.staticConfig = staticConfig_;
    inputs.ziz = ziz_;
    // This read still goes through the windows installed so far. If it fails, the flag makes
    // BuildWindows use its fixed extent.
    inputs.limitReadOk = ReadWord(jov::PeripheralBusBase(version) + kLimitOffset, inputs.limitWord);
    InstallWindows(jov::BuildWindows(inputs));
    NotifyManager(kWindowsChangedEvent);
    return true;
}

void CThreadJOV::NotifyManager(std::uint32_t code) {
    // The manager's notifier passes the change on: scripts learn of it as an event of the thread,
    // as they do of a MIPS thread's.
    NotifyBreakpointManager(code, BreakpointNotice());
}

// ---- Contexts. ----

void* CThreadJOV::GetContext(std::uint32_t contextClass) {
    // Class 0 is another name for the general context. The hard-break context has no buffer here
    // and gives null, since IsHardwareBreakHit reads it into a local array.
    switch (contextClass) {
    case 0:
    case jov::kGeneralContext:
        return general_.data();
    case jov::kStaticConfigContext:
        return staticConfig_.data();
    case jov::kCallStackContext:
        return callStack_.data();
    default:
        return nullptr;
    }
}

std::uint16_t CThreadJOV::GetContextSize(std::uint32_t contextClass) {
    switch (contextClass) {
    case 0:
    case jov::kGeneralContext:
        return 4 * jov::kGeneralWords;
    case jov::kStaticConfigContext:
        return 4 * jov::kStaticConfigWords;
    case jov::kCallStackContext:
        // Registers 197 to 204 take the 32 bytes from offset 68, so they fit only in the longer
        // block of version 310 and later.
        return Version() < 310 ? jov::kOldCallStackBytes : jov::kCallStackBytes;
    default:
        return 0;
    }
}

// A general fetch may reuse the block of the same halt and afterwards checks that the static
// configuration is current. The static context has its own reader, and other classes go straight
// to the base.
bool CThreadJOV::FetchContext(std::uint32_t contextClass) {
    if (contextClass == 0 || contextClass == jov::kGeneralContext) {
        bool result = false;
        {
            // The connection is open (and its stop processing done) before the kept context is
            // judged: a connection starts with no context read.
            ThreadConnection connection(*this, true);
            const HaltMark before = CurrentHaltMark();
            if (connection.IsConnected() && KeepsGeneralContext()) {
                // With the bit set, the base fetch below can take the buffer as already read.
                contextValidMask_ |= jov::kGeneralContext;
            }
            result = CGenericThread::FetchContext(contextClass);
            // A write sent since the stamp was taken ends the halt it stamps.
            generalMark_ = CurrentHaltMark();
            // The block is kept only if the fetch succeeded, the connection stood, and the stamps
            // before and after are equal and not zero. A core that left its halt during the read
            // therefore gets a fresh read next time.
            generalKept_ = result && connection.IsConnected() && generalMark_.stamp != 0 &&
                           generalMark_.stamp == before.stamp;
        }
        // This comes after the inner block has ended its connection. It is not forced, so a valid
        // configuration returns at once, and its failure does not change the answer about the
        // general context.
        ReadStaticConfiguration(false);
        return result;
    }
    if (contextClass == jov::kStaticConfigContext) {
        return ReadStaticConfigContext();
    }
    return CGenericThread::FetchContext(contextClass);
}

bool CThreadJOV::LoadRegisterCategory(std::uint32_t category) {
    // A class without a buffer is refused before anything is fetched.
    return GetContext(category) != nullptr && FetchContext(category);
}

const std::uint8_t* CThreadJOV::GetRegisterBlock(std::uint32_t category, std::size_t& size) {
    size = 0;
    void* block = GetContext(category);
    // Nothing is read here, so LoadRegisterCategory has to come first. Category 0 shares no bit
    // with the mask and gives null. The returned pointer is the thread's own buffer and shows
    // later fetches as well.
    if (block == nullptr || (ValidContexts() & category) == 0) {
        return nullptr;
    }
    size = GetContextSize(category);
    return static_cast<const std::uint8_t*>(block);
}

bool CThreadJOV::KeepsGeneralContext() {
    return generalKept_ && HaltMarkHolds(generalMark_);
}

bool CThreadJOV::FlushContext(std::uint32_t contextClass, bool forced) {
    // The result matters for the cache as well as for the caller, since a failed write leaves
    // buffer and core apart.
    const bool written = CGenericThread::FlushContext(contextClass, forced);
    // A context the core did not take no longer says what the core holds.
    if (!written && (contextClass == 0 || contextClass == jov::kGeneralContext)) {
        generalKept_ = false;
    }
    return written;
}

bool CThreadJOV::RegistersNeedReload(std::uint32_t number) {
    ThreadRegisterEntry entry;
    // These are the registers in no context: LayoutOf gives index -1, ContextIdOfIndex turns it
    // into 0, and AddJovRegister stores that. The unit copies from id 210 on belong here. A number
    // missing from the list answers false.
    return registerList().FindByNumber(number, entry) && entry.contextClass == 0;
}

void CThreadJOV::OnContextLoaded(std::uint32_t contextClass, bool) {
    if (contextClass == 0) {
        generalKept_ = false;
    }
}

void CThreadJOV::InvalidateContext() {
    CGenericThread::InvalidateContext();
    // Every cache goes at once. With the valid flag down and the count raised, the next general
    // fetch rereads both the configuration block and the ZIZ words, and the comms are asked again
    // whether this is a simulator.
    generalKept_ = false;
    staticConfigValid_ = 0;
    ++zizDirtyCount_;
    isSimulator_ = -1;
}

RegisterSpecification CThreadJOV::GetPCRegister() {
    return Register(jov::kPcRegister);
}

RegisterSpecification CThreadJOV::GetSPRegister() {
    return NoRegister();
}

RegisterSpecification CThreadJOV::GetFramePointerRegister() {
    return NoRegister();
}

// ---- Register list. ----

std::uint32_t CThreadJOV::RegisterGroup(std::uint32_t id) const {
    const auto found = registerGroups_.find(id);
    return found == registerGroups_.end() ? 0 : found->second;
}

void CThreadJOV::AddJovRegister(std::uint32_t id, std::uint32_t group, std::uint32_t attributes,
                                const jov::Bits& bits) {
    const jov::LayoutEntry layout = jov::LayoutOf(id);
    ThreadRegisterEntry entry;
    entry.number = id;
    entry.contextOffset = layout.offset;
    entry.size = targets::jov_register_size(id);
    entry.flags = attributes;
    entry.contextClass = jov::ContextIdOfIndex(layout.contextIndex);
    const std::vector<std::string>& names = targets::jov_naming_scheme().index_names;
    if (id < names.size()) {
        const std::string& all = names[id];
        // The table holds all names of an id in one string parted by spaces, and the first is
        // used. Without a space find gives npos and the whole string is taken. Ids past the table
        // stay unnamed.
        entry.name = all.substr(0, all.find(' '));
    }
    // The list keeps the first entry of a number, so the bits go in with it.
    if (bits.valueKind != 0) {
        entry.bitFieldKind = bits.valueKind;
        entry.firstBit = bits.firstBit;
        entry.lastBit = bits.lastBit;
    }
    registerList().Add(entry);
    registerGroups_[id] = group;
}

void CThreadJOV::AddJovRegisterRange(jov::IdRange range, std::uint32_t group,
                                     std::uint32_t attributes, const jov::Bits& bits) {
    // MapUnitRegisterRange marks an impossible unit or id with -1, which adds nothing here.
    if (range.first < 0) {
        return;
    }
    for (std::int32_t id = range.first; id <= range.second; ++id) {
        AddJovRegister(static_cast<std::uint32_t>(id), group, attributes, bits);
    }
}

void CThreadJOV::AddUnitRegisters(std::int32_t unit, std::int32_t bank, std::uint8_t hb) {
    struct Range {
        std::int32_t first;
        std::int32_t last;
        std::uint32_t group;
        std::uint32_t attributes;
        std::uint32_t kind;
        std::uint8_t firstBit;
        std::uint8_t lastBit;
    };
    constexpr std::uint8_t kHigh = 0xFE; // stands for the high bit of the build
    // Each row gives first and last local id, group, attributes, and the bit-field kind with its
    // first and last bit. Kind 0 means no bit field, so AddJovRegister ignores the bits of those
    // rows. The ids become the unit's own through MapUnitRegisterRange.
    static const Range kGeneralAndAddress[] = {
        {0, 15, 8192, 0, 0, 0, 0},     {16, 31, 8192, 0, 0, 0, 0},    {32, 35, 1, 0, 2, 0, 5},
        {36, 43, 8192, 8, 0, 0, 0},    {44, 51, 16384, 8, 0, 0, 0},   {52, 59, 16384, 8, 0, 0, 0},
        {60, 67, 16384, 8, 0, 0, 0},   {68, 75, 16384, 8, 0, 0, 0},   {76, 79, 16384, 8, 0, 0, 0},
        {80, 83, 16384, 8, 0, 0, 0},   {92, 95, 8192, 8, 0, 0, 0},    {96, 99, 8192, 8, 0, 0, 0},
        {100, 103, 1, 8, 2, 26, 31},   {84, 87, 1, 8, 2, 26, 31},     {104, 111, 1, 0, 1, 0, kHigh},
        {112, 119, 1, 0, 1, 0, kHigh}, {120, 123, 1, 0, 2, 0, kHigh}, {124, 127, 1, 0, 2, 0, kHigh},
        {128, 128, 1, 0, 1, 0, kHigh}, {129, 131, 1, 0, 1, 0, kHigh},
    };
    const auto add = [&](const Range& r, jov::IdRange ids) {
        AddJovRegisterRange(ids, r.group, r.attributes,
                            {r.kind, r.firstBit, r.lastBit == kHigh ? hb : r.lastBit});
    };
    for (const Range& r : kGeneralAndAddress) {
        add(r, jov::MapUnitRegisterRange(r.first, r.last, unit, bank));
    }
    // The conditions mirror the gaps that MapUnitRegisterRange closes: 132 to 134 are missing from
    // bank 1, and 135 to 137 from every unit copy. Adding them anyway would reuse ids that belong
    // to other registers.
    if (bank == 0) {
        add({132, 134, 1, 8, 1, 0, kHigh}, jov::MapUnitRegisterRange(132, 134, unit, bank));
    }
    if (unit == -1) {
        add({135, 137, 1, 8, 1, 0, kHigh}, jov::MapUnitRegisterRange(135, 137, unit, bank));
    }
    add({138, 139, 1, 0, 1, 0, kHigh}, jov::MapUnitRegisterRange(138, 139, unit, bank));
    if (unit == -1) {
        add({140, 141, 1, 0, 1, 0, kHigh}, {140, 141});
    }
    // These two ids lie between the last bank-0 copy, which ends at 1305, and the first bank-1
    // copy at 1308. They belong to no single unit and are added once, along with unit 0.
    if (bank == 1 && unit == 0) {
        add({1306, 1307, 1, 0, 1, 0, kHigh}, {1306, 1307});
    }
}

void CThreadJOV::RebuildRegisterList(bool initial) {
    // The group map is keyed by the same ids as the list, so the two are emptied and filled
    // together.
    registerList().Clear();
    registerGroups_.clear();
    const std::uint8_t hb = initial ? 16 : (WideData() ? 23 : 16);
    AddUnitRegisters(-1, 0, hb);
    AddJovRegisterRange({147, 148}, 1, 8);
    AddJovRegisterRange({151, 152}, 1, 8);
    AddJovRegisterRange({153, 154}, 1, 8);
    // The count comes from the core or its description and is held to 0 to 8, because the unit
    // base tables have eight entries.
    const std::int32_t n = std::min<std::int32_t>(std::max(VuUnits(), 0), jov::kMaxVuUnits);
    if (n > 0) {
        // Bank-0 copies appear from two units on, bank-1 copies from one. A core with one unit
        // thus gets the current view, the bank-1 copy from id 1308 and the further ranges below.
        if (n >= 2) {
            for (std::int32_t unit = 0; unit < n; ++unit) {
                AddUnitRegisters(unit, 0, hb);
            }
        }
        for (std::int32_t unit = 0; unit < n; ++unit) {
            AddUnitRegisters(unit, 1, hb);
        }
        static const struct {
            std::int32_t first;
            std::int32_t last;
            std::uint32_t attributes;
        } kFurther[] = {{2380, 2380, 0}, {2394, 2401, 0}, {2402, 2409, 0}, {2410, 2417, 0},
                        {2418, 2420, 0}, {2421, 2423, 0}, {2381, 2383, 0}, {2384, 2384, 0},
                        {2424, 2426, 0}, {2427, 2429, 0}, {2385, 2387, 0}, {2430, 2431, 8},
                        {2432, 2433, 8}, {2388, 2388, 0}, {2389, 2392, 8}, {2393, 2393, 0}};
        for (const auto& r : kFurther) {
            AddJovRegisterRange({r.first, r.last}, 1, r.attributes);
        }
    }
    NotifyManager(kRegistersChangedEvent);
}

// ---- Memory spaces. ----

MemoryTypeMap CThreadJOV::GetMemoryTypes() {
    return GetMemoryTypes(false);
}

MemoryTypeMap CThreadJOV::GetMemoryTypes(bool withComplex) {
    const std::int32_t v = Version();
    const bool later = v >= 320;
    const bool wide = WideData();
    struct Space {
        std::uint32_t id;
        const char* later;
        const char* earlier;
        bool present;
        bool complex;
    };
    // A row holds the space id, its name from version 320 on, its name before that, whether the
    // core has it, and whether it is complex. Rows with an empty earlier name have a condition
    // that fails below version 320, so the empty name is not shown.
    const Space spaces[] = {
        {0, "Code Memory", "Code Memory", true, false},
        {8, "Region A Memory", "Wide Data Memory", true, false},
        {9, "Region B Memory", "Narrow Data Memory", true, false},
        {20, "Region C Memory", "", v >= 520, false},
        {22, "Region D Memory", "", v >= 520, false},
        {17, "Region L Memory", "", later && wide, false},
        {14, "Complex Region A Memory", "Complex Wide Data Memory", true, true},
        {15, "Complex Region B Memory", "Complex Narrow Data Memory", true, true},
        {21, "Complex Region C Memory", "", v >= 520, true},
        {23, "Complex Region D Memory", "", v >= 520, true},
        {18, "Complex Region L Memory", "", later && wide, true},
        {10, "Peripheral Memory", "Peripheral Memory", true, false},
        {12, "JOV System Bus Registers", "JOV System Bus Registers", true, false},
        {13, "Bulk Memory", "Bulk Memory", true, false},
        {16, "JTag Memory", "", later, false},
    };
    MemoryTypeMap types;
    for (const Space& s : spaces) {
        // Complex spaces are listed only on request, as SpaceUnit does to learn their unit.
        if (!s.present || (s.complex && !withComplex)) {
            continue;
        }
        types[s.id] =
            MemoryTypeInfo(static_cast<std::int32_t>(s.id), later ? s.later : s.earlier, 2, this);
    }
    return types;
}

MemoryTypeDescription CThreadJOV::GetMemoryTypeDescription(std::uint32_t memoryType) {
    // The extents come from staticConfig_, so it is brought up to date first. Skipping this could
    // describe regions with the bounds of an earlier configuration.
    ReadStaticConfiguration(false);
    return DescribeSpace(memoryType);
}

MemoryTypeDescription CThreadJOV::DescribeSpace(std::uint32_t space) {
    const std::int32_t v = Version();
    const auto& w = staticConfig_;
    const auto make = [](const std::string& name, const std::string& shortName, std::uint64_t base,
                         std::uint64_t size, std::uint32_t unit, std::uint32_t width, bool data,
                         const std::string& text, std::int32_t last) {
        // The extent is the range [base, base + size), its end in 64 bits.
        const std::uint64_t end = base + size;
        MemoryTypeDescription d(
            name, shortName, static_cast<std::int32_t>(base & 0xFFFFFFFFu),
            static_cast<std::int32_t>(base >> 32), static_cast<std::int32_t>(end & 0xFFFFFFFFu),
            static_cast<std::int32_t>(end >> 32), unit, width, false, text, "", "", last);
        d.flags = data ? 1 : 0;
        return d;
    };
    const auto bits = [](std::uint32_t width) { return std::to_string(width) + "-bit"; };
    const bool later = v >= 320;
    switch (space) {
    case 0:
        // With variable-length instructions the size word is multiplied by four: 0x8000 becomes
        // 0x20000 units of 3 bytes, the same 0x60000 bytes as 0x8000 units of 12.
        return make("", "", w[2], std::uint64_t{w[3]} * (VariableLengthIsa() ? 4 : 1), w[17], w[12],
                    false, "pc", 16);
    case 8:
        return make(later ? "Region A" : bits(w[13]), "__Wide", w[4], w[5], w[18], w[13], true,
                    HexText(w[4]), static_cast<std::int32_t>(Lane(w[13])));
    case 9:
        return make(later ? "Region B" : bits(w[14]), "__Narrow", w[6], w[7], w[19], w[14], true,
                    HexText(w[6]), static_cast<std::int32_t>(Lane(w[14])));
    case 10:
        return make(bits(w[15]), "__PMR", w[8], w[9], w[20], w[15], true, HexText(w[8]), 16);
    case 12: {
        const std::uint32_t base = jov::BusRegisterBase(v);
        return make("", "", base, v < 330 ? 0x8000u : 0x2808000u, 1, 8, true, HexText(base), 16);
    }
    case 13:
        return make("", "", 0xB0000000u, 0x200000u, 1, 8, true, "0xb0000000", 16);
    case 16:
        if (!later) {
            break;
        }
        return make("JTag Memory", "__Jtag", 0, 0xFFFFFFFFu, 1, 8, true, "0x04800000", 16);
    case 17:
        if (!later) {
            break;
        }
        return make("Region L", "__RegionL", 0x7F0000u, 0x10000u, w[18], w[13], true, "0x7f0000",
                    static_cast<std::int32_t>(Lane(w[13])));
    case 20:
    case 22:
        if (v < 520) {
            break;
        }
        return make(space == 20 ? "Region C" : "Region D", space == 20 ? "__RegionC" : "__RegionD",
                    space == 20 ? 0x200000u : 0x300000u, 0x100000u, w[18], w[13], true,
                    space == 20 ? "0x200000" : "0x300000", static_cast<std::int32_t>(Lane(w[13])));
    case 14:
    case 15:
    case 18:
    case 21:
    case 23: {
        const std::uint32_t underlying = space == 14   ? 8
                                         : space == 15 ? 9
                                         : space == 18 ? 17
                                         : space == 21 ? 20
                                                       : 22;
        // A complex space takes extent, unit and width from its plain partner, 14 from 8 for
        // example, and names it in sharedMapType. If this version lacks the partner, the complex
        // space gets no description either.
        MemoryTypeDescription d = DescribeSpace(underlying);
        if (!d.filled) {
            break;
        }
        d.name = "complex " + d.name;
        d.sharedMapType = static_cast<std::int32_t>(underlying);
        return d;
    }
    default:
        break;
    }
    // An unknown or absent space gets an unfilled description, so callers test filled before using
    // the extent.
    return MemoryTypeDescription();
}

std::uint32_t CThreadJOV::TranslateMemoryType(std::uint32_t memoryType,
                                              const TargetAddress& address) {
    // Only space 8 from version 320 on is redirected. The first candidate whose extent holds the
    // address wins: on a wide version 520 core 0x250000 lies past regions A and B and gives space
    // 20. An address in none of them stays in space 8.
    if (memoryType != 8 || Version() < 320) {
        return memoryType;
    }
    std::vector<std::uint32_t> candidates = {8, 9};
    if (Version() >= 520) {
        candidates.push_back(20);
        candidates.push_back(22);
    }
    candidates.push_back(17);
    // An address that already names a space is not looked up.
    if (address.space != 0) {
        return 8;
    }
    const std::uint64_t value =
        address.kind == TargetAddress::kind_64 ? address.value : (address.value & 0xFFFFFFFFull);
    for (std::uint32_t candidate : candidates) {
        const MemoryTypeDescription d = GetMemoryTypeDescription(candidate);
        if (d.filled && value >= d.FirstValue() && value < d.SecondValue()) {
            return candidate;
        }
    }
    return 8;
}

std::uint32_t CThreadJOV::SpaceUnit(std::uint32_t space) {
    const MemoryTypeMap types = GetMemoryTypes(true);
    if (types.find(space) == types.end()) {
        return 1;
    }
    // The unit is at least 1 because TranslateMatchAddress divides by it. Spaces the core does not
    // have count in bytes.
    return std::max<std::uint32_t>(GetMemoryTypeDescription(space).unit, 1);
}

TargetAddress CThreadJOV::TranslateAddress(const TargetAddress& address) {
    TargetAddress result = address;
    // Units of the address's own space become bytes: code address 0x100 on a core with 12-byte
    // units becomes 0xC00. The space is cleared afterwards, so the unit has to be looked up first.
    result.value = address.value * SpaceUnit(address.space);
    if (address.kind != TargetAddress::kind_64) {
        result.value &= 0xFFFFFFFFull;
    }
    result.space = 0;
    result.flag = 0;
    return result;
}

TargetAddress CThreadJOV::TranslateMatchAddress(const TargetAddress& address) {
    TargetAddress result = address;
    // The reverse of TranslateAddress by integer division, so any byte inside a unit gives that
    // unit: 0xC00 and 0xC05 both give 0x100 with 12-byte units.
    result.value = address.value / SpaceUnit(address.space);
    result.space = 0;
    result.flag = 0;
    return result;
}

CommsPtr CThreadJOV::CreateDefaultOSComms(const CommsPtr& comms) {
    if (Version() < 320 && IsSimulator()) {
        return CGenericThread::CreateDefaultOSComms(comms);
    }
    // Clearing these words makes the next ZIZ read of a version 520 core differ from ziz_ whenever
    // the core holds nonzero values there, and a difference is what gets the windows built again.
    ziz_[4] = 0;
    ziz_[5] = 0;
    return CommsPtr(new QuvComms(comms));
}

namespace {

bool RereadsBeforeAccess(std::uint32_t space, std::int32_t version) {
    if (version < 320) {
        return false;
    }
    // These are the spaces whose windows start at an address taken from a ZIZ word, with their
    // complex partners. The JTAG space is absent, so the configuration reads, which use it, do not
    // ask for another refresh.
    switch (space) {
    case 8:
    case 9:
    case 14:
    case 15:
    case 17:
    case 18:
        return true;
    default:
        return version >= 520 && space >= 20 && space <= 23;
    }
}

} // namespace

void CThreadJOV::OnMemoryRead(const TargetAddress&, std::uint64_t,
                              const MemoryAccessDescriptor& memoryType) {
    // Nothing is reread while the count is zero, which keeps ordinary accesses cheap. The read is
    // forced because the configuration block may still be valid when only the ZIZ words are stale.
    if (zizDirtyCount_ != 0 && RereadsBeforeAccess(memoryType[0], Version())) {
        ReadStaticConfiguration(true);
    }
}

void CThreadJOV::OnMemoryWritten(const TargetAddress&, std::uint64_t,
                                 const MemoryAccessDescriptor& memoryType, const void*) {
    if (zizDirtyCount_ != 0 && RereadsBeforeAccess(memoryType[0], Version())) {
        ReadStaticConfiguration(true);
    }
}

void CThreadJOV::OnMemoryWriteKind(const MemoryAccessDescriptor& memoryType) {
    const std::uint32_t space = memoryType[0];
    // A write to the peripheral, system bus or JTAG space can change the very words the windows
    // are built from. They are marked stale and reread at once, not left for the next region
    // access.
    if (space == 10 || space == 12 || space == kJtagSpace) {
        ++zizDirtyCount_;
        ReadStaticConfiguration(true);
    }
}

void CThreadJOV::PrepareResume(const ResumeRecord& resume) {
    CGenericThread::PrepareResume(resume);
    // Running code can change registers and ZIZ words, so both are marked stale. The reread
    // normally waits for the next access that needs it; once the count passes 256 it is made here,
    // which from version 320 on sets the count back to zero.
    generalKept_ = false;
    ++zizDirtyCount_;
    if (zizDirtyCount_ > 256) {
        ReadStaticConfiguration(true);
    }
}

std::string CThreadJOV::GetCoreName(const std::string& familyName) {
    return familyName + std::to_string(Version());
}

std::string CThreadJOV::IgnoredSectionText(const std::string& name, const TargetAddress& address,
                                           std::uint64_t size) {
    const std::string at = address.kind == TargetAddress::kind_64
                               ? (boost::format("0x%016x") % address.value).str()
                               : (boost::format("0x%08x") % (address.value & 0xFFFFFFFFull)).str();
    return (boost::format("Ignoring section '%s' @ %s, size = %d bytes. JOV targets have dynamic "
                          "ZIZ definitions based on information extracted from core.") %
            name % at % size)
        .str();
}

// ---- Instructions. ----

std::uint8_t CThreadJOV::GetBytesPerCodeAddress() {
    // Code addresses count these units, not bytes, so a 6-byte instruction of a variable-length
    // core takes up two addresses.
    return VariableLengthIsa() ? 3 : 12;
}

std::vector<std::uint8_t> CThreadJOV::GetInstrSizes() {
    if (VariableLengthIsa()) {
        return {12, 3, 6};
    }
    return {12};
}

TargetAddress CThreadJOV::AlignToInstruction(const TargetAddress& address) {
    TargetAddress previous = address;
    // Steps back one code unit without looking at what is stored there. Address 0 becomes
    // 0xFFFFFFFF in 32 bits, which the comparison below recognises as a wrap and reports by an
    // exception.
    previous.value = address.value - 1;
    if (address.kind != TargetAddress::kind_64) {
        previous.value &= 0xFFFFFFFFull;
    }
    if (previous.value >= address.value) {
        throw PreviousAddressWouldWrap();
    }
    return previous;
}

TargetAddress CThreadJOV::AdvanceAddress(const TargetAddress& address,
                                         const InstructionBytes& instruction) {
    // The decoders of this thread report no extra code unit. A length that is no Jov instruction
    // size (the data directive of an undecoded word) is replaced by the size the thread decodes
    // at the address, else the smallest one (as the break op-code falls back to it): a step never
    // stays where it starts.
    std::uint32_t length = instruction.length;
    const std::vector<std::uint8_t> sizes = GetInstrSizes();
    if (std::find(sizes.begin(), sizes.end(), length) == sizes.end()) {
        // A failed decode, an unknown size and an exception all end in the smallest size, so the
        // address moves on by at least one unit.
        std::uint32_t decoded = 0;
        try {
            length = DecodeInstructionSize(address, decoded) &&
                             std::find(sizes.begin(), sizes.end(), decoded) != sizes.end()
                         ? decoded
                         : GetMinInstrSize();
        } catch (const std::exception&) {
            length = GetMinInstrSize();
        }
    }
    return jov::NextCodeAddress(address, length, false, GetBytesPerCodeAddress());
}

bool CThreadJOV::AnalyseStep(std::uint32_t flags, const StepRecord& step, const TargetAddress&,
                             TargetAddress& next, ThreadStopState& stop, bool& skip) {
    jov::StepInput input;
    // The instruction class arrives in stop.kind. Results go back through the reference parameters
    // only where PrepareStep marked them as set; otherwise next, skip and stop.hit keep the
    // caller's values.
    input.instructionClass = static_cast<std::uint32_t>(stop.kind);
    input.flags = flags;
    // The first address of the step's first range is where a step that leaves its instruction
    // goes on.
    if (!step.ranges.empty() && !step.ranges.front().addresses.empty()) {
        input.hasCandidate = true;
        input.candidate = step.ranges.front().addresses.front();
    }
    const jov::StepDecision decision = jov::PrepareStep(input);
    if (decision.followSet) {
        stop.hit = decision.follow;
    }
    if (decision.stopSet) {
        skip = decision.stop;
    }
    if (decision.targetSet) {
        next = decision.target;
    }
    return decision.answer;
}

bool CThreadJOV::GetSingleStepSupport(bool& hardware, bool& software) {
    hardware = true;
    software = false;
    return true;
}

std::shared_ptr<CGenericDisassembler> CThreadJOV::CreateDisassembler() {
    return std::make_shared<Dis_QUV>(*this);
}

// ---- Breakpoints. ----

bool CThreadJOV::HasHardwareBreakMechanism() {
    if (!IsSimulator()) {
        return true;
    }
    // For a simulator the answer depends on the board settings and is remembered after the first
    // question. LoadBreakpointSettings clears the mark so that the settings are read again.
    if (hardwareBreakKnown_) {
        return hardwareBreakMechanism_ != 0;
    }
    hardwareBreakKnown_ = 1;
    const bool answer = jov::SimulatorHasHardwareBreaks(
        target() != nullptr ? target()->GetBoardSupport() : nullptr, Version());
    hardwareBreakMechanism_ = answer ? 1 : 0;
    return answer;
}

void CThreadJOV::LoadBreakpointSettings(bsp::ZizContext* boardSupport) {
    hardwareBreakKnown_ = 0;
    CGenericThread::LoadBreakpointSettings(boardSupport);
}

bool CThreadJOV::GetUseSoftBreaks(bool& changeable) {
    if (HasHardwareBreakMechanism()) {
        return CGenericThread::GetUseSoftBreaks(changeable);
    }
    // Without comparators software breaks are the only way to stop, so the setting is reported as
    // on and fixed. SetUseSoftBreaks likewise turns every request into true.
    changeable = false;
    return true;
}

void CThreadJOV::SetUseSoftBreaks(bool use) {
    CGenericThread::SetUseSoftBreaks(HasHardwareBreakMechanism() ? use : true);
}

bool CThreadJOV::GetAutoSoftBreakPolicy(bool& value, bool& userSettable) const {
    value = true;
    userSettable = false;
    return true;
}

bool CThreadJOV::SupportsBreakpointKind(std::uint32_t type, std::uint32_t mechanism,
                                        std::uint32_t creationKind) {
    if (type != 1) {
        return false;
    }
    // The target makes a software breakpoint as an op-code breakpoint (creation kind 1): a Jov
    // that refused it would never plant its break word.
    if (creationKind == 1) {
        return mechanism == 0 || mechanism == 1;
    }
    if (creationKind != 0 && creationKind != 3) {
        return false;
    }
    // Mechanism 2 needs a comparator, so it is offered only when the core or simulator has them,
    // and for creation kinds 0 and 3 but not for 1.
    return mechanism == 0 || mechanism == 1 || (mechanism == 2 && HasHardwareBreakMechanism());
}

std::unique_ptr<CBreakpoint> CThreadJOV::MakeHardwareBreakpoint(const CBreakpointRequest& request) {
    // This is narrower than SupportsBreakpointKind: creation kind 0 with mechanism 2 is accepted
    // there, but only kind 3 is built here. Every other request gets null, which CreateBreakpoint
    // reports as false.
    if (request.mechanism != 2 || request.creation_kind != 3 || !HasHardwareBreakMechanism()) {
        return nullptr;
    }
    return jov::MakeQuvHardwareBreakpoint(jov::HardwareBreakpointClass(Version()), *this, request);
}

bool CThreadJOV::CreateBreakpoint(std::shared_ptr<CBreakpoint>& breakpoint,
                                  const CBreakpointRequest& request) {
    // A breakpoint whose comparators are all taken is still made: the target reports its error.
    breakpoint = MakeHardwareBreakpoint(request);
    return breakpoint != nullptr;
}

std::unique_ptr<CBreakpoint> CThreadJOV::CreateOwnBreakpoint(const CBreakpointRequest& request) {
    std::unique_ptr<CBreakpoint> made = MakeHardwareBreakpoint(request);
    // CreateBreakpoint hands out an enabled breakpoint that got no comparator, while this path
    // refuses it. A request that is not enabled needs no comparator yet and passes.
    if (made && request.enabled && !made->IsActive()) {
        // A part without its comparator would look set while the core never stops there.
        const std::string refusal = made->GetLastError();
        // The refusal text was copied first because this destroys the breakpoint that supplied it.
        made.reset();
        if (refusal.empty()) {
            throw BreakpointError(refusal);
        }
        throw BreakpointResourcesInUse(refusal);
    }
    return made;
}

bool CThreadJOV::GetBreakpointValueLimits(std::uint32_t, std::uint32_t& width,
                                          std::uint64_t& maximum, std::uint64_t& mask,
                                          bool& supported) {
    width = 0;
    maximum = 0;
    mask = 0;
    supported = false;
    return true;
}

// Reads the bytes at the address and takes the size the disassembler reports. The size parameter
// is written only on success. Reading or decoding may also throw, which is why both callers wrap
// the call in a try block.
bool CThreadJOV::DecodeInstructionSize(const TargetAddress& address, std::uint32_t& size) {
    InstructionBytes instruction;
    instruction.address = address;
    if (!ReadInstructionBytes(instruction)) {
        return false;
    }
    DisassemblyRequest request;
    request.address = address;
    request.buffer = instruction.bytes.data();
    request.length = static_cast<std::uint32_t>(instruction.bytes.size());
    DisassemblyResult result;
    if (!DisassembleInstruction(request, result)) {
        return false;
    }
    size = result.size;
    return true;
}

std::vector<std::uint8_t> CThreadJOV::GetBreakpointInstruction(const TargetAddress& address,
                                                               std::uint32_t) {
    // A fixed-length core answers without touching memory, since its op-code does not depend on
    // the address.
    if (!VariableLengthIsa()) {
        return jov::BreakOpcode(false, false, 0);
    }
    std::uint32_t size = 0;
    bool decoded = false;
    try {
        // The op-code takes the length of the instruction now at the address. When that cannot be
        // read or decoded, BreakOpcode falls back to three bytes.
        decoded = DecodeInstructionSize(address, size);
    } catch (const std::exception&) {
        decoded = false;
    }
    return jov::BreakOpcode(true, decoded, size);
}

bool CThreadJOV::IsBreakpointInstructionAt(const TargetAddress& address,
                                           const std::vector<std::uint8_t>& bytes) {
    // On a variable-length core the expected bytes depend on what decodes at the address at this
    // moment. The vectors must agree in length too: 35 FF FF does not match a six-byte op-code.
    const std::vector<std::uint8_t> opcode = GetBreakpointInstruction(address, 0);
    return bytes == opcode;
}

std::int32_t CThreadJOV::GetBreakpointInstructionSize(const TargetAddress& address) {
    // On a variable-length core this reads and decodes memory, so the size can differ from one
    // address to the next.
    return static_cast<std::int32_t>(GetBreakpointInstruction(address, 0).size());
}

void CThreadJOV::DescribeErrorCode(StatusWords code, std::string& text, std::string& detail) {
    jov::DescribeStatusWord(code.first, code.second, text, detail);
}

std::uint32_t CThreadJOV::DecodeRunStatus() {
    const StatusWords words = ErrorCode();
    const std::uint32_t base = CGenericThread::DecodeRunStatus();
    // The Jov flags refine a single case, base status 13 with status kind 1. Everything else is
    // the base's answer unchanged.
    if (base != 13 || words.first != 1) {
        return base;
    }
    const std::uint32_t status = jov::RunStatusFromFlags(words.second, Version());
    if (status != jov::kHardwareBreakCheck) {
        return status;
    }
    TargetAddress pc;
    // The tests run left to right, so the comparators are read only once the program counter is
    // known. A matching comparator is not enough: a breakpoint at that address that is not a
    // software one must exist as well, else the last stop reason decides.
    const bool hit =
        GetProgramCounterAddress(pc) && IsHardwareBreakHit(pc) && IsBreakpointAtAddress(pc);
    return jov::RunStatusAfterBreakCheck(hit, stopReason_);
}

std::string CThreadJOV::GetStopDetailText(std::uint32_t stopCode) {
    const StatusWords words = ErrorCode();
    // RunStatusFromFlags gives 18 when the low three bits are 4, whereas the text needs the whole
    // flags word to be 4.
    if (stopCode == 18 && words.first == 1 && words.second == 4) {
        return "-CPRETURN";
    }
    return std::string();
}

bool CThreadJOV::IsHardwareBreakHit(const TargetAddress& address) {
    const std::int32_t v = Version();
    // Comparators are four-byte words: four from version 310 on, two from 230, one before that.
    const std::uint32_t bytes = v >= 310 ? 16 : v >= 230 ? 8 : 4;
    std::uint32_t words[4] = {};
    try {
        // A read that fails or throws counts as no hit, so DecodeRunStatus can still settle on a
        // status.
        if (!comms_->ReadRegisterBuffer(id(), jov::kHardBreakContext, words, bytes)) {
            return false;
        }
    } catch (const std::runtime_error&) {
        return false;
    }
    // A comparator holds the address in its low bits with bit 31 as its enable bit.
    const std::uint32_t at = static_cast<std::uint32_t>(address.value) & 0x7FFFFFFFu;
    for (std::uint32_t word = 0; word < bytes / 4; ++word) {
        // A word of 0x80000100 is enabled and matches address 0x100, while 0x00000100 is not
        // enabled and is passed over.
        if ((words[word] & 0x80000000u) != 0 && (words[word] & 0x7FFFFFFFu) == at) {
            return true;
        }
    }
    return false;
}

bool CThreadJOV::IsBreakpointAtAddress(const TargetAddress& address) {
    if (!HasHardwareBreakMechanism()) {
        return false;
    }
    TargetAddress at = address;
    // The lookup is made with a 32-bit address whatever kind the program counter came with.
    at.kind = TargetAddress::kind_32;
    for (const GatheredBreakpointEntry& entry : BreakpointsAt(at, 0, 0, 0)) {
        // Only mechanism 1 is ruled out, so a request that left the mechanism at 0 counts as well.
        if (entry.breakpoint != nullptr && entry.breakpoint->GetRequest(false).mechanism != 1) {
            return true;
        }
    }
    return false;
}
