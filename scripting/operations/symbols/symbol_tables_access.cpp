#include "scripting/operations/symbols/symbol_tables_access.h"

#include "debug/threads/generic_thread.h"
#include "scripting/operations/symbols/handle_text.h"
#include "scripting/operations/symbols/symbol_description.h"
#include "scripting/values/script_error.h"

namespace symbol_access {

namespace {

constexpr const char* kNoProgramFile = "No program file with symbols is loaded on the target.";

} // namespace

ProgramSymbolTables* TablesIfAny(CVORN& registry, const STPID& target, LockedSymbolTable& record) {
    registry.threadView.GetSymbolTable(record, target);
    return dynamic_cast<ProgramSymbolTables*>(record.programFile);
}

ProgramSymbolTables& TablesOf(CVORN& registry, const STPID& target, LockedSymbolTable& record) {
    ProgramSymbolTables* tables = TablesIfAny(registry, target, record);
    if (tables == nullptr) {
        Scripting::ThrowError(kNoProgramFile);
    }
    return *tables;
}

ProgramFileContext* ProgramContextIfAny(CVORN& registry, const STPID& target,
                                        LockedSymbolTable& record) {
    registry.threadView.GetSymbolTable(record, target);
    CGenericThread* thread = record.thread;
    ProgramFileContext* context = thread != nullptr ? thread->GetProgramFileContext() : nullptr;
    return context != nullptr && context->HasProgramFile() ? context : nullptr;
}

ProgramFileContext& ProgramContextOf(CVORN& registry, const STPID& target,
                                     LockedSymbolTable& record) {
    ProgramFileContext* context = ProgramContextIfAny(registry, target, record);
    if (context == nullptr) {
        Scripting::ThrowError(kNoProgramFile);
    }
    return *context;
}

namespace {

template <class H>
H ParseHandleArgument(const std::string& text, const std::string& argumentName) {
    H handle;
    if (!symbol_texts::ReadHandle(text, handle)) {
        Scripting::ThrowInvalidArg("'" + text + "' is a badly formatted handle.", argumentName);
    }
    return handle;
}

} // namespace

handles::FileHandle ParseFileHandle(const std::string& text, const std::string& argumentName) {
    return ParseHandleArgument<handles::FileHandle>(text, argumentName);
}

handles::HiTypeHandle ParseTypeHandle(const std::string& text, ProgramSymbolTables& tables,
                                      const std::string& argumentName) {
    const handles::HiTypeHandle handle =
        ParseHandleArgument<handles::HiTypeHandle>(text, argumentName);
    const TableKind kind =
        handles::IsIOHandle(handle) ? TableKind::ProcessorObject : TableKind::DebugInformation;
    if (!tables.ValidType(handle, kind)) {
        Scripting::ThrowInvalidArg("'" + text + "' is not a valid type handle.", argumentName);
    }
    return handle;
}

handles::HiTypeHandle StripPointer(ProgramSymbolTables& tables, const handles::HiTypeHandle& type) {
    handles::HiTypeHandle pointed;
    if (tables.TypeKind(type) == Scripting::SymbolDescription::kTypePointer &&
        tables.TargetType(type, pointed)) {
        return pointed;
    }
    return type;
}

} // namespace symbol_access
