// The sizes and element counts of the debug information's types as this thread sees them: an
// expression the table gives is evaluated at the thread's current location, or at the all-ones
// address when the lookup must not depend on the current frame.

#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "objfile/support/symbol_access_lock.h"

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>

namespace {

class ThreadSizeContext : public symbols::CHiSymbolTable::CSizeContext {
public:
    explicit ThreadSizeContext(ProgramFileContext& context) : context_(context) {}

    int SymbolSize(const symbols::CHiSymbolTable::SymH& symbol) override {
        return context_.DebugSymbolSize(symbol);
    }
    int ElementCount(const symbols::CHiSymbolTable::TypeH& type) override {
        symbols::CHiSymbolTable* table = context_.HiSymbolTable();
        return table != nullptr ? context_.EvaluateSizeExpression(table->ElementCountExpression(
                                      type, context_.SizeEvaluationBase()))
                                : 0;
    }
    int TypeSize(const symbols::CHiSymbolTable::TypeH& type) override {
        return context_.DebugTypeSize(type);
    }

private:
    ProgramFileContext& context_;
};

} // namespace

std::shared_ptr<symbols::CHiSymbolTable::CSizeContext> ProgramFileContext::SizeContext() {
    if (!sizeContext_) {
        sizeContext_ = std::make_shared<ThreadSizeContext>(*this);
    }
    return sizeContext_;
}

std::int32_t ProgramFileContext::KeptOrFoundSize(const KeptSizeKey& key,
                                                 const std::function<KeptSize()>& find) {
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    if (key.table == nullptr) {
        return 0;
    }
    std::int32_t size = 0;
    if (FindKeptSize(key, size)) {
        return size;
    }
    const KeptSize found = find();
    if (found.keep) {
        keptSizes_[key] = found;
    }
    return found.size;
}

bool ProgramFileContext::FindKeptSize(const KeptSizeKey& key, std::int32_t& size) const {
    const auto kept = keptSizes_.find(key);
    if (kept == keptSizes_.end() ||
        (kept->second.array && !(kept->second.base == SizeEvaluationBase()))) {
        return false;
    }
    size = kept->second.size;
    return true;
}

bool ProgramFileContext::KeptHandleSize(SizedAs sized, std::uint32_t owner, std::uint64_t index,
                                        std::int32_t& size) {
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    symbols::CHiSymbolTable* table = HiSymbolTable();
    return table != nullptr && FindKeptSize({table, sized, owner, index}, size);
}

bool ProgramFileContext::KeptSymbolSize(const symbols::CHiSymbolTable::SymH& symbol,
                                        std::int32_t& size) {
    return KeptHandleSize(SizedAs::kSymbol, symbol.Owner(), symbol.Index(), size);
}

bool ProgramFileContext::KeptTypeSize(const symbols::CHiSymbolTable::TypeH& type,
                                      std::int32_t& size) {
    return KeptHandleSize(SizedAs::kType, type.Owner(), type.Index(), size);
}

std::int32_t ProgramFileContext::DebugTypeSize(const symbols::CHiSymbolTable::TypeH& type) {
    symbols::CHiSymbolTable* table = HiSymbolTable();
    return KeptOrFoundSize({table, SizedAs::kType, type.Owner(), type.Index()}, [&] {
        KeptSize found;
        // Only an array's count can depend on where the thread is; every other size is the
        // table's at any address, and the thread's PC is not read for it.
        found.array = table->Type(type) == CHiSymbolTableTypes::bt_array;
        found.base = found.array ? SizeEvaluationBase() : FrameIndependentSizeBase();
        const ObjFileExprPtr expression = table->SizeExpression(type, found.base);
        found.size = EvaluateSizeExpression(expression);
        // A size the target would compute is not kept.
        found.keep = !expression || expression->IsConstant();
        return found;
    });
}

std::int32_t ProgramFileContext::DebugSymbolSize(const symbols::CHiSymbolTable::SymH& symbol) {
    symbols::CHiSymbolTable* table = HiSymbolTable();
    return KeptOrFoundSize({table, SizedAs::kSymbol, symbol.Owner(), symbol.Index()}, [&] {
        // The symbol's size is its type's, kept as long as that is.
        const symbols::CHiSymbolTable::TypeH type = table->TypeHandle(symbol);
        const std::int32_t size = DebugTypeSize(type);
        const auto typeKept =
            keptSizes_.find(KeptSizeKey{table, SizedAs::kType, type.Owner(), type.Index()});
        KeptSize found = typeKept != keptSizes_.end() ? typeKept->second : KeptSize();
        found.size = size;
        return found;
    });
}

std::int32_t ProgramFileContext::TableTypeSize(symbols::CHiSymbolTable& table,
                                               const symbols::CHiSymbolTable::TypeH& type) {
    return KeptOrFoundSize({&table, SizedAs::kTableType, type.Owner(), type.Index()}, [&] {
        // The table alone evaluates constants only: its answer holds for the program's life.
        KeptSize found;
        found.size = table.Size(type);
        found.keep = true;
        return found;
    });
}

bool ProgramFileContext::KeptSymbolType(const symbols::CHiSymbolTable& table,
                                        const symbols::CHiSymbolTable::SymH& symbol,
                                        symbols::CHiSymbolTable::TypeH& type, int& typeKind) {
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    const auto kept = keptSymbolTypes_.find(
        KeptSizeKey{&table, SizedAs::kSymbol, symbol.Owner(), symbol.Index()});
    if (kept == keptSymbolTypes_.end())
        return false;
    type = kept->second.type;
    typeKind = kept->second.typeKind;
    return true;
}

void ProgramFileContext::KeepSymbolType(const symbols::CHiSymbolTable& table,
                                        const symbols::CHiSymbolTable::SymH& symbol,
                                        const symbols::CHiSymbolTable::TypeH& type, int typeKind) {
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    if (keptSymbolTypes_.size() >= kMaxKeptSymbolTypes)
        keptSymbolTypes_.clear();
    keptSymbolTypes_[KeptSizeKey{&table, SizedAs::kSymbol, symbol.Owner(), symbol.Index()}] =
        KeptSymbolTypeEntry{type, typeKind};
}

std::uint64_t ProgramFileContext::NextTablesGeneration() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

std::uint64_t ProgramFileContext::TablesGeneration() const {
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    return tablesGeneration_;
}

bool ProgramFileContext::KeptAsComplete(const symbols::CHiSymbolTable& table,
                                        const symbols::CHiSymbolTable::TypeH& type) {
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    return keptCompleteTypes_.count(
               KeptSizeKey{&table, SizedAs::kType, type.Owner(), type.Index()}) != 0;
}

void ProgramFileContext::KeepAsComplete(const symbols::CHiSymbolTable& table,
                                        const symbols::CHiSymbolTable::TypeH& type) {
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    if (keptCompleteTypes_.size() >= kMaxKeptSymbolTypes)
        keptCompleteTypes_.clear();
    keptCompleteTypes_.insert(KeptSizeKey{&table, SizedAs::kType, type.Owner(), type.Index()});
}

std::size_t ProgramFileContext::KeptSizeCount() const {
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    return keptSizes_.size();
}

void ProgramFileContext::ForgetKeptSizes() {
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    keptSizes_.clear();
    keptLookups_.clear();
    keptChoices_.clear();
    keptSymbolTypes_.clear();
    keptCompleteTypes_.clear();
    tablesGeneration_ = NextTablesGeneration();
}

std::size_t ProgramFileContext::KeptLookupCount() const {
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    return keptLookups_.size();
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
