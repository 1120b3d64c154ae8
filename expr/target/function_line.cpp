#include "expr/target/function_line.h"

#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "expr/rpn/rpn_form.h"
#include "expr/values/expression_type.h"
#include "library/message_catalogue.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/hi_symbol_table.h"

#include <mutex>

namespace {

// First line at or after the one asked, as the line lookups number their modes.
constexpr int kFunctionLineAtOrAfter = 3;

// The line lookup's handle of the file whose line is at the address: the handles the lines
// answer are the tables' own, which the lookup by line does not take, so the file is found again
// by its name.
handles::FileHandle FunctionLineFile(ProgramFileContext& files, const TargetAddress& address) {
    TargetAddress lookedUp;
    const CGenericSourceHandle source = files.SourceHandleAtAddress(address, lookedUp, 0);
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    symbols::CHiSymbolTable* table = files.HiSymbolTable();
    if (table == nullptr || table->IsABadHandle(source.high))
        return handles::NullFileHandle();
    const char* name = table->FileName(source.high);
    return name != nullptr ? files.SourceFileHandle(name) : handles::NullFileHandle();
}

} // namespace

void EvaluateFunctionLine(CExpressionContext& context, CExpressionContext::EvaluationStack& stack,
                          std::int32_t& height) {
    CheckOperandCount(static_cast<std::uint32_t>(height), 2);
    context.result.ClearAddress();
    context.result.registerList.clear();
    TypedValueRecord& second = stack[static_cast<std::size_t>(height) - 2];
    const TypedValueRecord& top = stack[static_cast<std::size_t>(height) - 1];
    ProgramFileContext* files = context.programFileContext;
    CGenericThread* thread = context.thread;
    const std::uint32_t addressKind =
        thread != nullptr ? thread->addressKind() : TargetAddress::kind_32;
    std::uint64_t functionAddress = second.value.to_uint64();
    if (addressKind == TargetAddress::kind_32)
        functionAddress &= 0xffffffffu;
    const TargetAddress function(functionAddress, addressKind);
    const std::int64_t offset = top.value.to_int64();

    ProgramFileContext::SourceRecord start;
    if (files != nullptr)
        start = files->SourceAtAddress(function, 0);
    ProgramFileContext::SourceCoordinates wanted;
    const std::int64_t line = static_cast<std::int64_t>(start.line) + offset;
    TargetAddress found(0, addressKind);
    // Whatever the outcome, the line offset is used up; an error leaves the function's entry.
    --height;
    if (files == nullptr || start.line == 0 || line <= 0 || line > 0xffffffffLL) {
        context.SetErrorAndStop(Messages[msg::kInvalidLineOffset], false);
        return;
    }
    wanted.file = FunctionLineFile(*files, function);
    wanted.line = static_cast<std::uint32_t>(line);
    if (!files->AddressOfLine(wanted, found, kFunctionLineAtOrAfter)) {
        context.SetErrorAndStop(Messages[msg::kInvalidLineOffset], false);
        return;
    }
    // The function's last line: the line of the last address of the function scope around it.
    TargetAddress first;
    TargetAddress end;
    ProgramFileContext::SourceRecord last;
    if (files->FindFunctionRange(function, first, end) && end.value > first.value) {
        TargetAddress lastAddress = end;
        lastAddress.value -= 1;
        last = files->SourceAtAddress(lastAddress, 0);
    }
    if (last.line == 0 || !(last.file == start.file) || !(wanted.file == start.file) ||
        wanted.line < start.line || wanted.line > last.line) {
        context.SetErrorAndStop(Messages[msg::kSourceLineOutOfScope], false);
        return;
    }
    second.kind = record_kind::kCodeAddress;
    second.type.SetBasicKind(AddressKindIntegerKind(addressKind), true);
    second.value = variant(found.value);
    second.ClearLocation();
}

handles::FileHandle ResultScopeHandle(CExpressionContext& context) {
    if (context.count == 1 && context.RpnAt(0).kind == record_kind::kCodeAddress)
        return context.RpnAt(0).file;
    return handles::NullFileHandle();
}
