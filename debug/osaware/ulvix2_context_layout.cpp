// Where an Ulvix 2 task's registers are saved: the members of the kernel's KRN_CTX_T of one of
// three generations, told apart by the members the type has, and for DSP registers of the third
// generation an extension context found by its tag on the task's chain of linked contexts.

#include "debug/osaware/rtos_register_blocks.h"
#include "debug/osaware/ulvix_comms_impl.h"
#include "debug/threads/generic_thread.h"

#include <boost/format.hpp>

#include <iterator>
#include <set>
#include <utility>
#include <vector>

namespace {

// Register numbers of the MIPS thread model.
constexpr std::uint32_t kFirstFloating = 32;
constexpr std::uint32_t kFloatingRegisters = 32;
constexpr std::uint32_t kPc = 66;
constexpr std::uint32_t kFirstDsp = 328;
constexpr std::uint32_t kDspRegisters = 7;
constexpr std::size_t kReturnAddressWord = 31;
constexpr std::size_t kKernelWord = 27;

// The floating-point block's words beyond f0-f31 and the registers they hold.
constexpr std::pair<std::size_t, std::uint32_t> kFloatingControlWords[] = {
    {32, 67}, {33, 68}, {34, 70}, {35, 69}, {36, 71}};

using BlockWords = std::vector<std::pair<std::size_t, std::uint32_t>>;

// The words of the floating-point and DSP blocks and the registers they hold.
const BlockWords& FloatingWords() {
    // Built once, on first use, and kept until the program ends, so the returned reference stays
    // valid.
    static const BlockWords words = [] {
        BlockWords made;
        for (std::uint32_t i = 0; i < kFloatingRegisters; ++i) {
            // Words 0 to 31 hold registers 32 to 63.
            made.emplace_back(i, kFirstFloating + i);
        }
        // The control words follow as words 32 to 36. Words 34 and 35 are crossed: they hold
        // registers 70 and 69.
        made.insert(made.end(), std::begin(kFloatingControlWords), std::end(kFloatingControlWords));
        return made;
    }();
    return words;
}
const BlockWords& DspWords() {
    static const BlockWords words = [] {
        BlockWords made;
        for (std::uint32_t i = 0; i < kDspRegisters; ++i) {
            // Words 0 to 6 hold registers 328 to 334.
            made.emplace_back(i, kFirstDsp + i);
        }
        return made;
    }();
    return words;
}

// The kinds whose reads and writes succeed without touching anything.
bool WithoutData(std::uint32_t category) {
    // Reads and writes both ask this first, so these categories succeed before any size check or
    // context access.
    return category == 2 || category == 6 || category == 8 || category == 9;
}

std::string Indexed(const char* name, std::uint32_t index) {
    // The name "fpa.regs" with index 3 gives "fpa.regs[3]".
    return (boost::format("%s[%d]") % name % index).str();
}

// Column i names the member for register 328 + i. The second row serves generations 1 and 2;
// FillGroups puts "dsp." before it for generation 1.
const char* const kDspMembers[2][kDspRegisters] = {
    // Generation 0, whose accumulator 0 is hi[0] and lo[0] of the general registers.
    {"hi[1]", "lo[1]", "hi[2]", "lo[2]", "hi[3]", "lo[3]", "DSPControl"},
    {"hi[0]", "lo[0]", "hi[1]", "lo[1]", "hi[2]", "lo[2]", "dspc"},
};

} // namespace

Ulvix2CommsImpl::Ulvix2CommsImpl(CGenericThread& thread)
    : UlvixCommsBaseImpl(thread, kDefaultBlockSize) {
    // The order matters: FillGroups chooses member names by the generation that DetectLayout
    // finds, and PrepareContextRecords is given the filled groups.
    DetectLayout();
    FillGroups();
    PrepareContextRecords(groups_, contextType());
}

Ulvix2CommsImpl::~Ulvix2CommsImpl() = default;

void Ulvix2CommsImpl::DetectLayout() {
    // Each probe takes a member's address from a null base, so it asks about the type and needs no
    // live context.
    const auto evaluates = [this](const std::string& text) {
        return EvaluateRtosExpression(thread(), text, kRadix).valid();
    };
    // Kept apart from the generation. When set, a floating-point read leaves the caller's block
    // alone and a write sets no register values.
    floatingBlock_ = evaluates((boost::format("&((%s *)0)->fpa.acl") % contextType()).str());
    // No gp member means generation 0. With gp, either dsp.dspc or fpa.fcsr is enough for
    // generation 1, and neither of them means generation 2.
    if (!evaluates("&(((KRN_CTX_T *)0)->gp.at)")) {
        layout_ = 0;
    } else if (evaluates("&(((KRN_CTX_T *)0)->dsp.dspc)") ||
               evaluates("&(((KRN_CTX_T *)0)->fpa.fcsr)")) {
        layout_ = 1;
    } else {
        layout_ = 2;
    }
}

void Ulvix2CommsImpl::FillGroups() {
    groups_.clear();
    ContextRecord& general = groups_[kGeneralGroup];
    FillMipsContextMemberNames(general);
    general.registerMembers[0] = "zero";
    if (layout_ == 0) {
        // Generation 0 lists register 84 in the floating-point group as sr, so it must not stay in
        // the general group too.
        general.registerMembers.erase(84);
        general.registerMembers[64] = "hi[0]";
        general.registerMembers[65] = "lo[0]";
    } else {
        if (layout_ == 2) {
            // Added before the loop below so that it gets the prefix as well and becomes
            // "gp.link".
            general.registerMembers[kLinkMember] = "link";
        }
        for (auto& [reg, member] : general.registerMembers) {
            member = "gp." + member;
        }
    }
    ContextRecord& floating = groups_[kFloatingGroup];
    if (layout_ == 0) {
        floating.registerMembers[84] = "sr";
        for (std::uint32_t i = 0; i < kFloatingRegisters; ++i) {
            floating.registerMembers[kFirstFloating + i] = Indexed("fpa.regs", i);
        }
    }
    ContextRecord& dsp = groups_[kDspGroup];
    for (std::uint32_t i = 0; i < kDspRegisters; ++i) {
        // Register 328 is "hi[1]" in generation 0, "dsp.hi[0]" in generation 1 and plain "hi[0]"
        // in generation 2, where it is a member of the extension context.
        const std::string member = kDspMembers[layout_ == 0 ? 0 : 1][i];
        dsp.registerMembers[kFirstDsp + i] = layout_ == 1 ? "dsp." + member : member;
    }
    if (layout_ == 2) {
        // The header at the start of each linked context. LinkedContext loads it at every step: id
        // is compared with the wanted tag, next leads on.
        ContextRecord& header = groups_[kLinkGroup];
        header.typeName = "struct linkctx";
        header.registerMembers[kTagMember] = "id";
        header.registerMembers[kLinkMember] = "next";
    }
}

int Ulvix2CommsImpl::EndContextRecord() {
    // An exclusive end: generation 2 has one group more, the link header that FillGroups makes for
    // it alone.
    return layout_ == 2 ? 4 : 3;
}

bool Ulvix2CommsImpl::OverlaysCoreRegisters() {
    // The same flag lets a general read replace the return address in a core's own registers.
    return deferred_;
}

std::string Ulvix2CommsImpl::ContextMemberName(std::uint32_t reg) {
    // The first group with a non-empty name for the register wins; a register that no group names
    // gives an empty string.
    for (int group = FirstContextRecord(); group < EndContextRecord(); ++group) {
        const auto record = groups_.find(static_cast<std::uint32_t>(group));
        if (record == groups_.end()) {
            continue;
        }
        const auto member = record->second.registerMembers.find(reg);
        if (member != record->second.registerMembers.end() && !member->second.empty()) {
            return member->second;
        }
    }
    return std::string();
}

bool Ulvix2CommsImpl::GroupValue(std::uint32_t group, std::uint32_t reg,
                                 std::uint64_t& value) const {
    // Goes from register to member name to held value. When a step finds nothing, value is left
    // untouched, so callers that preset 0 go on with 0.
    const auto record = groups_.find(group);
    if (record == groups_.end()) {
        return false;
    }
    const auto member = record->second.registerMembers.find(reg);
    if (member == record->second.registerMembers.end()) {
        return false;
    }
    const auto held = record->second.values.find(member->second);
    if (held == record->second.values.end() || !held->second.present()) {
        return false;
    }
    value = held->second.bits;
    return true;
}

void Ulvix2CommsImpl::SetGroupValue(std::uint32_t group, std::uint32_t reg, std::uint32_t value) {
    ContextRecord& record = groups_[group];
    // A register for which this generation has no member is skipped silently, so callers can pass
    // the whole word list of a block.
    const auto member = record.registerMembers.find(reg);
    if (member == record.registerMembers.end()) {
        return;
    }
    ContextRecord::Value& held = record.values[member->second];
    held.kind = ContextRecord::kIntegerKind;
    held.size = 4;
    held.bits = value;
}

void Ulvix2CommsImpl::CopyGroupToBlock(
    std::uint32_t group, const std::vector<std::pair<std::size_t, std::uint32_t>>& words,
    void* block) const {
    std::uint64_t value = 0;
    for (const auto& [word, reg] : words) {
        // Words without a held value keep what the caller's block contained.
        if (GroupValue(group, reg, value)) {
            rtos_blocks::SetBlockWord(block, word, static_cast<std::uint32_t>(value));
        }
    }
}

TargetAddress Ulvix2CommsImpl::LinkedContext(CGenericThread& thread, const STPID& id,
                                             std::uint32_t tag) {
    // An id not seen before gets an empty entry here; its unset address skips the walk and the
    // lookup below finds nothing.
    LinkedContexts& entry = linked_[id];
    if (!entry.chainRead && entry.first.kind != TargetAddress::kind_unset &&
        entry.first.value != 0) {
        // The chain is the kernel's: it may run in a circle or on through damaged memory, so it
        // ends at a context seen before and after a fixed number of contexts.
        std::set<std::uint64_t> seen;
        ContextRecord& header = groups_[kLinkGroup];
        for (std::uint64_t at = entry.first.value;
             at != 0 && seen.size() < kMaxLinkedContexts && seen.insert(at).second;) {
            const TargetAddress context(at, TargetAddress::kind_64);
            // A failed load ends the walk but keeps the contexts found so far.
            if (!LoadContextRecord(thread, context, header)) {
                break;
            }
            std::uint64_t found = 0;
            if (GroupValue(kLinkGroup, kTagMember, found)) {
                // When a tag occurs twice, emplace keeps the context nearer to the start of the
                // chain.
                entry.byTag.emplace(static_cast<std::uint32_t>(found), context);
            }
            std::uint64_t next = 0;
            if (!GroupValue(kLinkGroup, kLinkMember, next)) {
                break;
            }
            at = next;
        }
        // Set after a broken walk too, so the chain is not read again until a general read
        // replaces the entry.
        entry.chainRead = true;
    }
    const auto found = entry.byTag.find(tag);
    return found == entry.byTag.end() ? TargetAddress() : found->second;
}

bool Ulvix2CommsImpl::ReadThreadRegisters(CGenericThread& os, const STPID& id,
                                          const TargetAddress& context, std::uint32_t category,
                                          std::uint16_t size, void* destination) {
    if (WithoutData(category)) {
        return true;
    }
    switch (category) {
    case rtos_blocks::kGeneral: {
        if (!LoadContextRecord(os, context, groups_[kGeneralGroup])) {
            return false;
        }
        std::uint64_t link = 0;
        GroupValue(kGeneralGroup, kLinkMember, link);
        LinkedContexts& entry = linked_[id];
        // Drops the tags found for an earlier context, so that a later DSP read walks the chain
        // from the new link. A link of 0, also left when the member has no value, means no chain.
        entry = LinkedContexts();
        entry.first = TargetAddress(link, TargetAddress::kind_64);
        if (id.NamesThread()) {
            return LoadRegisterImage32(os, groups_[kGeneralGroup], destination, size);
        }
        // The core's own registers, read already: while a task's switch is deferred and the
        // kernel's register k1 is clear, the core returns to where that task's context resumes.
        const std::size_t slot = GeneralSlotBytes(os);
        std::uint64_t pc = 0;
        // HoldsGeneral has to come before BlockWord, which reads the caller's buffer. Generation 0
        // is left out, and the return address stays as it is when the context gave no pc.
        if (deferred_ && layout_ != 0 && rtos_blocks::HoldsGeneral(size, slot) &&
            rtos_blocks::BlockWord(destination, kKernelWord, slot) == 0 &&
            GroupValue(kGeneralGroup, kPc, pc)) {
            rtos_blocks::SetBlockWord(destination, kReturnAddressWord,
                                      static_cast<std::uint32_t>(pc), slot);
        }
        return true;
    }
    case rtos_blocks::kFloatingPoint: {
        if (!rtos_blocks::Holds(category, size) ||
            !LoadContextRecord(os, context, groups_[kFloatingGroup])) {
            return false;
        }
        // The context was still loaded above, so an unreadable one fails even though no word is
        // copied.
        if (floatingBlock_) {
            return true;
        }
        CopyGroupToBlock(kFloatingGroup, FloatingWords(), destination);
        return true;
    }
    case rtos_blocks::kDsp: {
        if (!rtos_blocks::Holds(category, size)) {
            return false;
        }
        TargetAddress at = context;
        if (layout_ == 2) {
            // The chain starts at the general context's link, which a general read of this walk
            // has kept; without one it is read here.
            if (linked_.count(id) == 0) {
                std::uint64_t link = 0;
                // A failed load leaves link at 0, so the entry has no chain and the read ends in
                // false below.
                if (LoadContextRecord(os, context, groups_[kGeneralGroup])) {
                    GroupValue(kGeneralGroup, kLinkMember, link);
                }
                linked_[id].first = TargetAddress(link, TargetAddress::kind_64);
            }
            // Without a context tagged for them the task saved no DSP registers.
            at = LinkedContext(os, id, kDspTag);
            if (at.kind == TargetAddress::kind_unset || at.value == 0) {
                return false;
            }
        }
        // For generations 0 and 1 this is still the task's own context, where the DSP members lie
        // beside the general ones.
        if (!LoadContextRecord(os, at, groups_[kDspGroup])) {
            return false;
        }
        CopyGroupToBlock(kDspGroup, DspWords(), destination);
        return true;
    }
    default:
        return false;
    }
}

bool Ulvix2CommsImpl::WriteThreadRegisters(CGenericThread& os, const STPID&,
                                           const TargetAddress& context, std::uint32_t category,
                                           std::uint16_t size, const void* source) {
    if (WithoutData(category)) {
        return true;
    }
    switch (category) {
    case rtos_blocks::kGeneral: {
        ContextRecord& general = groups_[kGeneralGroup];
        // Runs before the pc is taken from the source, so a block it refuses is neither read
        // further nor stored.
        if (!StoreRegisterImage32(os, general, source, size)) {
            return false;
        }
        // pc and EPC are one member: the task resumes at the pc it is given.
        SetGroupValue(kGeneralGroup, kPc,
                      rtos_blocks::BlockWord(source, rtos_blocks::kPcWord, GeneralSlotBytes(os)));
        return StoreContextRecord(os, context, general);
    }
    case rtos_blocks::kFloatingPoint:
    case rtos_blocks::kDsp: {
        if (!rtos_blocks::Holds(category, size)) {
            return false;
        }
        const bool dsp = category == rtos_blocks::kDsp;
        const std::uint32_t group = dsp ? kDspGroup : kFloatingGroup;
        // The groups are shared by all threads, so values left from another thread's read are
        // cleared before this block's are set.
        ClearContextValues(groups_[group]);
        if (dsp || !floatingBlock_) {
            // The same word lists serve the read, so each word goes back to the register it was
            // read from.
            for (const auto& [word, reg] : dsp ? DspWords() : FloatingWords()) {
                SetGroupValue(group, reg, rtos_blocks::BlockWord(source, word));
            }
        }
        return StoreContextRecord(os, context, groups_[group]);
    }
    default:
        return false;
    }
}
