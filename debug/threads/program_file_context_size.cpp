// The sizes and element counts of the debug information's types as this thread sees them: an
// expression the table gives is evaluated at the thread's current location, or at the all-ones
// address when the lookup must not depend on the current frame.

#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"

#include <exception>

namespace {

class ThreadSizeContext : public symbols::CHiSymbolTable::CSizeContext {
public:
    explicit ThreadSizeContext(ProgramFileContext& context) : context_(context) {}

    int SymbolSize(const symbols::CHiSymbolTable::SymH& symbol) override {
        symbols::CHiSymbolTable* table = context_.HiSymbolTable();
        return table != nullptr ? TypeSize(table->TypeHandle(symbol)) : 0;
    }
    int ElementCount(const symbols::CHiSymbolTable::TypeH& type) override {
        symbols::CHiSymbolTable* table = context_.HiSymbolTable();
        return table != nullptr ? context_.EvaluateSizeExpression(table->ElementCountExpression(
                                      type, context_.SizeEvaluationBase()))
                                : 0;
    }
    int TypeSize(const symbols::CHiSymbolTable::TypeH& type) override {
        symbols::CHiSymbolTable* table = context_.HiSymbolTable();
        if (table == nullptr) {
            return 0;
        }
        // Only an array's count can depend on where the thread is; every other size is the
        // table's at any address, and the thread's PC is not read for it.
        const bool array = table->Type(type) == CHiSymbolTableTypes::bt_array;
        const TargetAddress base =
            array ? context_.SizeEvaluationBase() : context_.FrameIndependentSizeBase();
        return context_.EvaluateSizeExpression(table->SizeExpression(type, base));
    }

private:
    ProgramFileContext& context_;
};

} // namespace

std::shared_ptr<symbols::CHiSymbolTable::CSizeContext> ProgramFileContext::SizeContext() {
    return std::make_shared<ThreadSizeContext>(*this);
}

TargetAddress ProgramFileContext::FrameIndependentSizeBase() const {
    const std::uint32_t kind = thread_ != nullptr ? thread_->addressKind() : 1;
    return TargetAddress(kind == 1 ? 0xFFFFFFFFu : ~std::uint64_t(0), kind);
}

TargetAddress ProgramFileContext::SizeEvaluationBase() const {
    TargetAddress base = FrameIndependentSizeBase();
    if (!useFrame || thread_ == nullptr) {
        return base;
    }
    // A thread whose PC cannot be read (its comms refuse, say) reports none.
    try {
        TargetAddress pc;
        if (FramePC(pc, false)) {
            base = pc;
        }
    } catch (const std::exception&) {
    }
    return base;
}

std::int32_t ProgramFileContext::EvaluateSizeExpression(const ObjFileExprPtr& expression) const {
    if (!expression) {
        return 0;
    }
    std::int32_t value = 0;
    if (expression->IsConstant()) {
        expression->Rewind();
        CObjFileExpr::Operand operand;
        expression->NextSkippingEntryValues(operand);
        expression->Rewind();
        value = operand.Signed();
    } else {
        // A size that depends on the target (a variable-length array's bound, say) is the
        // location evaluator's to compute on the thread; until the thread evaluates locations,
        // such a size reads as unknown, 0.
        value = 0;
    }
    return value < 0 ? 0 : value;
}
