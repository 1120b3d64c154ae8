// The handler's call frame operations: counting, selecting and describing the frames of the
// current thread's call stack.

#include "debug/callstack/call_stack.h"
#include "debug/facade/vorn.h"
#include "debug/threads/generic_thread.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/symbols/frame_position.h"
#include "scripting/operations/symbols/symbol_description.h"
#include "scripting/operations/symbols/symbol_tables_access.h"
#include "scripting/values/any.h"
#include "scripting/values/result_builders.h"
#include "scripting/values/script_error.h"

#include <memory>
#include <vector>

namespace Scripting {

namespace {

// Answers script queries about the current target's call stack: how many frames it has, which one
// is selected and what the frames hold. A method connects to the target before it takes the stack,
// then reads the selection or moves the stack to a level and describes the frame it stands on.
// PositionedFrame turns a level that cannot be reached into an error, so the code after it can
// rely on the position.
constexpr const char* kNoLocals = "Locals symbols are not available at this level";

// The stack positioned at the level, or the level's error when it does not reach it.
class PositionedFrame : public FramePosition {
public:
    // The base is fully built by this point, so its destructor still runs if the error leaves this
    // constructor as an exception.
    PositionedFrame(CCallStack& stack, int level) : FramePosition(stack, level) {
        if (!reached()) {
            RaiseUnreachableFrame(level);
        }
    }
};

Any DetailsEntry(const FrameDescription& frame) {
    return MakeTuple(frame.address, frame.symbol, frame.offset, frame.field, frame.firstFlag,
                     frame.secondFlag, frame.firstSpecial, frame.thirdFlag);
}

} // namespace

std::int32_t Handler::FrameCount() {
    BeginCall();
    std::unique_ptr<CVORN::ScopedConnection> connection;
    ConnectOrRaise(connection, CurrentTarget());
    const std::shared_ptr<CCallStack> stack = CurrentCallStack();
    // Checks that level 0 can be reached, so a stack without such a frame raises an error instead
    // of returning a count.
    PositionedFrame frame(*stack, 0);
    return stack->GetFrameCount();
}

std::int32_t Handler::FrameGetCurrent() {
    BeginCall();
    std::unique_ptr<CVORN::ScopedConnection> connection;
    ConnectOrRaise(connection, CurrentTarget());
    return CurrentCallStack()->GetCurrentFrameIndex();
}

std::int32_t Handler::FrameSetCurrent(std::int32_t level) {
    BeginCall();
    const STPID target = CurrentTarget();
    std::unique_ptr<CVORN::ScopedConnection> connection;
    ConnectOrRaise(connection, target);
    const std::shared_ptr<CCallStack> stack = CurrentCallStack();
    const std::int32_t previous = stack->GetCurrentFrameIndex();
    // Both tests are needed, since a returned frame alone does not show that the stack stands on
    // the asked level. If level 7 is asked while 1 is selected and the index ends elsewhere, 1 is
    // selected again and the error names 7.
    if (stack->SelectFrame(level) == nullptr || stack->GetCurrentFrameIndex() != level) {
        if (previous >= 0) {
            stack->SelectFrame(previous);
        }
        RaiseUnreachableFrame(level);
    }
    // The stack already holds the registry lock, so the thread stays registered.
    if (CGenericThread* thread = registry_->FindThread(target)) {
        ProgramFileContext* context = thread->GetProgramFileContext();
        if (context != nullptr && context->programFile() != nullptr) {
            context->ClearSyncAddresses();
        }
    }
    return previous;
}

Any Handler::FrameDetails(std::int32_t level) {
    BeginCall();
    std::unique_ptr<CVORN::ScopedConnection> connection;
    ConnectOrRaise(connection, CurrentTarget());
    const std::shared_ptr<CCallStack> stack = CurrentCallStack();
    PositionedFrame frame(*stack, level);
    const Any entry = DetailsEntry(frame.stack().DescribeFrame());
    registry_->FrameDetails(CurrentTarget(), level, entry);
    return entry;
}

Any Handler::FrameAllDetails() {
    BeginCall();
    std::unique_ptr<CVORN::ScopedConnection> connection;
    ConnectOrRaise(connection, CurrentTarget());
    const std::shared_ptr<CCallStack> stack = CurrentCallStack();
    // The plain FramePosition does not raise here, so a stack that cannot reach level 0 gives an
    // empty list.
    FramePosition frame(*stack, 0);
    std::vector<Any> entries;
    for (CStackFrame* at = frame.reached() ? stack->GetCurrentFrame() : nullptr; at != nullptr;
         at = stack->UnwindNextFrame()) {
        // DescribeFrame takes no frame and reads the stack's own position, so the entry must be
        // made before UnwindNextFrame moves on.
        entries.push_back(DetailsEntry(stack->DescribeFrame()));
    }
    return Any::MakeList(entries);
}

Any Handler::FrameLocals(std::int32_t level) {
    BeginCall();
    const STPID target = CurrentTarget();
    std::unique_ptr<CVORN::ScopedConnection> connection;
    ConnectOrRaise(connection, target);
    const std::shared_ptr<CCallStack> stack = CurrentCallStack();
    PositionedFrame frame(*stack, level);
    LockedSymbolTable record;
    ProgramSymbolTables& tables = symbol_access::TablesOf(*registry_, target, record);
    std::vector<std::vector<handles::HiSymHandle>> scopes;
    // A failed look-up is an error, while a successful one that finds no variables gives an empty
    // list.
    if (!tables.ScopesAt(frame.stack().DescribeFrame().address, scopes)) {
        ThrowError(kNoLocals);
    }
    std::vector<Any> locals;
    for (const std::vector<handles::HiSymHandle>& scope : scopes) {
        for (const handles::HiSymHandle& symbol : scope) {
            // Variables of all scopes go into one list in scope order, and a name declared in two
            // scopes appears twice.
            if (tables.SymbolKind(symbol) == SymbolDescription::kSymbolVariable) {
                locals.push_back(SymbolDescription(symbol, tables, std::string()).ToAny());
            }
        }
    }
    return Any::MakeList(locals);
}

} // namespace Scripting
