#include "debug/osaware/linux_thread_details.h"

#include "debug/comms/comms_notification.h"
#include "debug/osaware/rtos_comms_impl.h"
#include "debug/osaware/rtos_expressions.h"
#include "debug/osaware/rtos_register_blocks.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"

#include <algorithm>
#include <vector>

namespace {

// Expressions and sizes are written in decimal.
constexpr std::int32_t kLinuxRadix = 10;
// The register-type values whose blocks a saved context holds: the general registers.
constexpr std::uint32_t kLinuxGeneralRegisters = 2;
constexpr std::uint32_t kLinuxStubGeneralRegisters = 262;
constexpr std::uint64_t kLinuxLowHalf = 0xFFFFFFFFu;

bool LinuxTaskIsNull(const TargetAddress& address) {
    return address.kind == TargetAddress::kind_unset || address.value == 0;
}

} // namespace

LinuxThreadDetails::LinuxThreadDetails(CGenericThread& thread, const ExpressionTable& table)
    : thread_(thread) {
    const std::uint64_t base = EvaluateMember(table.base).to_uint64();
    initial_ = AddressOf(base);
    for (std::size_t index = 0; index < kMemberCount; ++index) {
        const std::string member = table.members[index];
        Member& record = members_[index];
        record.size = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(EvaluateMember("sizeof(" + member + ")").to_uint64()));
        record.offset = integer_variant(EvaluateMember("&" + member).to_uint64() - base);
    }
    selected_ = FindTaskByPid(thread.id().softwareThread);
}

LinuxThreadDetails::LinuxThreadDetails(CGenericThread& thread, const LinuxThreadDetails& layout)
    : thread_(thread), initial_(layout.initial_), members_(layout.members_) {
    selected_ = FindTaskByPid(thread.id().softwareThread);
}

integer_variant LinuxThreadDetails::EvaluateMember(const std::string& text) {
    const RtosValue value = EvaluateRtosExpression(thread_, text, kLinuxRadix);
    if (!value.valid()) {
        throw Error();
    }
    return integer_variant(value.number);
}

TargetAddress LinuxThreadDetails::AddressOf(std::uint64_t value) const {
    return TargetAddress(value, thread_.addressKind());
}

integer_variant LinuxThreadDetails::ReadMember(const TargetAddress& task, MemberIndex index) {
    const Member& member = members_[index];
    // Only sizes a number has are read: any other size reads nothing.
    if (member.size != 1 && member.size != 2 && member.size != 4 && member.size != 8) {
        return integer_variant();
    }
    TargetAddress at = task;
    at += member.offset;
    std::uint8_t bytes[8] = {};
    const auto size = static_cast<std::size_t>(member.size);
    if (!RTOSCommsImpl::ReadThreadMemory(thread_, at, size, bytes)) {
        return integer_variant();
    }
    return integer_variant::from_bytes(
        rtos_blocks::LoadTarget(bytes, size, RTOSCommsImpl::TargetIsBigEndian(thread_)),
        static_cast<std::uint32_t>(size), false);
}

std::uint32_t LinuxThreadDetails::ReadMemberWord(const TargetAddress& task, MemberIndex index) {
    const integer_variant value = ReadMember(task, index);
    return value.valid() ? static_cast<std::uint32_t>(value.to_uint64()) : 0;
}

std::string LinuxThreadDetails::ReadMemberText(const TargetAddress& task, MemberIndex index) {
    const Member& member = members_[index];
    if (member.size <= 0 || member.size > kMaxMemberBytes) {
        return std::string();
    }
    TargetAddress at = task;
    at += member.offset;
    std::vector<char> text(static_cast<std::size_t>(member.size) + 1, 0);
    if (!RTOSCommsImpl::ReadThreadMemory(thread_, at, static_cast<std::uint64_t>(member.size),
                                         text.data())) {
        return std::string();
    }
    return std::string(text.data());
}

TargetAddress LinuxThreadDetails::NextTask(const TargetAddress& task) {
    const integer_variant next = ReadMember(task, kNextTask);
    return AddressOf(next.valid() ? next.to_uint64() : 0);
}

TargetAddress LinuxThreadDetails::FindTaskByPid(std::uint32_t processId) {
    // The links are the kernel's: the walk also ends after a fixed number of tasks and at a
    // task it has passed before.
    TaskWalkBound bound;
    for (TargetAddress task = initial_; bound.AdmitRound(task, initial_); task = NextTask(task)) {
        if (ReadMemberWord(task, kProcessId) == processId) {
            return task;
        }
    }
    return TargetAddress();
}

void LinuxThreadDetails::Announce(std::uint32_t processId, std::uint32_t event,
                                  const std::string& name) {
    CGenericTarget* target = thread_.target();
    if (target == nullptr) {
        return;
    }
    STPID id = thread_.id();
    id.softwareThread = static_cast<std::uint16_t>(processId);
    CNotifyParmeter information;
    if (event == kTaskAppeared) {
        information.words[0] = 1;
        information.word = kAnnouncedFlags;
        information.text = name;
    }
    target->NotifyTargets({id}, event, information);
}

void LinuxThreadDetails::ScanThreads() {
    std::vector<std::pair<std::uint32_t, TargetAddress>> before = known_;
    std::vector<std::pair<std::uint32_t, TargetAddress>> found;
    TaskWalkBound bound;
    for (TargetAddress task = initial_; bound.AdmitRound(task, initial_); task = NextTask(task)) {
        const std::uint32_t processId = ReadMemberWord(task, kProcessId);
        const std::uint32_t state = ReadMemberWord(task, kState);
        const bool known = std::any_of(before.begin(), before.end(),
                                       [&](const auto& entry) { return entry.first == processId; });
        if (!known) {
            if (processId != 0 && state != kDeadState) {
                // Of the tasks with a memory descriptor (user processes) only init is shown; an
                // unreadable descriptor is not 0.
                const integer_variant memory = ReadMember(task, kMemoryDescriptor);
                if (processId == 1 || (memory.valid() && memory.to_uint64() == 0)) {
                    found.emplace_back(processId, task);
                    Announce(processId, kTaskAppeared, ReadMemberText(task, kName));
                }
            }
        } else if (state != kDeadState) {
            found.emplace_back(processId, task);
            before.erase(std::remove_if(before.begin(), before.end(),
                                        [&](const auto& entry) {
                                            return entry.first == processId && entry.second == task;
                                        }),
                         before.end());
        }
    }
    for (const auto& [processId, task] : before) {
        Announce(processId, kTaskGone, std::string());
    }
    known_ = std::move(found);
}

bool LinuxThreadDetails::ReadThreadRegisters(std::uint32_t blockCode, void* buffer,
                                             std::uint32_t size) {
    if (LinuxTaskIsNull(selected_)) {
        return true;
    }
    if ((blockCode == kLinuxGeneralRegisters || blockCode == kLinuxStubGeneralRegisters) &&
        !thread_.IsCurrentThread()) {
        return ReadSavedContext(selected_, buffer, size);
    }
    return true;
}

void LinuxThreadDetails::SelectThread(std::uint64_t value) {
    selected_ = FindTaskByPid(static_cast<std::uint32_t>(value));
}

// --- Korva. ---

const LinuxThreadDetails::ExpressionTable KORVALinuxThreadDetails::kExpressions{
    "init_tasks[0]",
    {"init_tasks[0]->comm", "init_tasks[0]->pid", "init_tasks[0]->state", "init_tasks[0]->mm",
     "init_tasks[0]->next_task", "init_tasks[0]->thread.kernel_context->CurrPC",
     "init_tasks[0]->thread.kernel_context"}};

KORVALinuxThreadDetails::KORVALinuxThreadDetails(CGenericThread& thread)
    : LinuxThreadDetails(thread, kExpressions) {}

KORVALinuxThreadDetails::KORVALinuxThreadDetails(CGenericThread& thread,
                                                 const KORVALinuxThreadDetails& layout)
    : LinuxThreadDetails(thread, layout) {}

bool KORVALinuxThreadDetails::GetCurrentThreadInfo(OSThreadRecord& record) {
    std::uint32_t status = 0;
    if (!thread().QueryRunStatus(status) || status == kRunningStatus) {
        return false;
    }
    try {
        const TargetAddress task = AddressOf(EvaluateMember("current").to_uint64() & kLinuxLowHalf);
        record.identifier = ReadMemberWord(task, kProcessId);
        return true;
    } catch (const Error&) {
        return false;
    }
}

std::unique_ptr<OSThreadDetails> KORVALinuxThreadDetails::CreateForThread(CGenericThread& thread) {
    return std::make_unique<KORVALinuxThreadDetails>(thread, *this);
}

bool KORVALinuxThreadDetails::ReadSavedContext(const TargetAddress& task, void* buffer,
                                               std::uint32_t size) {
    if (size < kBlockWords * rtos_blocks::kWordBytes) {
        return false;
    }
    const TargetAddress context = AddressOf(ReadMemberWord(task, kSavedContext));
    std::uint8_t saved[kContextWords * rtos_blocks::kWordBytes] = {};
    if (!RTOSCommsImpl::ReadThreadMemory(thread(), context, sizeof(saved), saved)) {
        return false;
    }
    const bool big = RTOSCommsImpl::TargetIsBigEndian(thread());
    const auto word = [&](std::size_t index) { return rtos_blocks::FrameWord(saved, index, big); };
    // The context keeps the data and address register pairs from word 2 on, then the units'
    // registers; word 1 is the program counter.
    rtos_blocks::SetBlockWord(buffer, 96, word(1));
    for (std::size_t i = 0; i < 8; ++i) {
        rtos_blocks::SetBlockWord(buffer, i, word(2 + 2 * i));
        rtos_blocks::SetBlockWord(buffer, 32 + i, word(3 + 2 * i));
    }
    constexpr std::pair<std::size_t, std::size_t> kUnitWords[] = {{64, 22}, {80, 23}, {65, 24},
                                                                  {81, 25}, {66, 28}, {82, 29}};
    for (const auto& [block, from] : kUnitWords) {
        rtos_blocks::SetBlockWord(buffer, block, word(from));
    }
    rtos_blocks::SetBlockWord(buffer, 97, 0);
    return true;
}
