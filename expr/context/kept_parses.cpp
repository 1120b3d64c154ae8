#include "expr/context/kept_parses.h"

#include "debug/threads/program_file_context.h"
#include "expr/context/expression_context.h"

#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace kept_parses {
namespace {

struct Form {
    Key key;
    std::string expressionText;
    std::shared_ptr<const std::deque<TypedValueRecord>> sequence;
    std::uint32_t count = 0;
    std::uint32_t rpnListSize = 0;
    std::int32_t fixedPointFormat[2] = {-1, -1};
    ExpressionValue result;
};

bool SameScope(const CGenericScopeHandle& a, const CGenericScopeHandle& b) {
    return a.kind == b.kind && a.context == b.context && a.high == b.high && a.low == b.low;
}

bool SameOptions(const ExpressionOptions& a, const ExpressionOptions& b) {
    return a.allowHandleReferences == b.allowHandleReferences &&
           a.allowFunctionCalls == b.allowFunctionCalls && a.radix == b.radix &&
           a.carried == b.carried && a.mode == b.mode && a.readOnRunning == b.readOnRunning &&
           a.scope.has_value() == b.scope.has_value() &&
           (!a.scope.has_value() || SameScope(*a.scope, *b.scope));
}

bool SameKey(const Key& a, const Key& b) {
    return a.hash == b.hash && a.thread == b.thread && a.generation == b.generation &&
           SameScope(a.scope, b.scope) && SameOptions(a.options, b.options) && a.text == b.text;
}

void Mix(std::size_t& hash, std::size_t value) {
    hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
}

// Most recently used first, found through their keys' hashes.
struct Store {
    std::mutex mutex;
    std::list<Form> forms;
    std::unordered_multimap<std::size_t, std::list<Form>::iterator> byHash;

    void Erase(std::list<Form>::iterator form) {
        auto range = byHash.equal_range(form->key.hash);
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second == form) {
                byHash.erase(it);
                break;
            }
        }
        forms.erase(form);
    }
};

Store& Kept() {
    static Store store;
    return store;
}

} // namespace

bool KeyOf(CExpressionContext& context, const std::string& text, Key& key) {
    ProgramFileContext* files = context.programFileContext;
    if (files == nullptr || context.thread == nullptr || context.argumentParsesOwner != nullptr ||
        context.parseDepth != 0 || text.size() > kMaxKeptText || files->UsesOverlays())
        return false;
    key.text = text;
    key.thread = context.thread;
    key.generation = files->TablesGeneration();
    key.options = context.options;
    key.scope =
        context.options.scope.has_value() ? *context.options.scope : files->CurrentScope(false);
    std::size_t hash = std::hash<std::string>()(text);
    Mix(hash, std::hash<const void*>()(key.thread));
    Mix(hash, static_cast<std::size_t>(key.generation));
    Mix(hash, static_cast<std::size_t>(key.scope.high.Index()));
    Mix(hash, static_cast<std::size_t>(key.scope.high.Owner()));
    key.hash = hash;
    return true;
}

bool Find(const Key& key, CExpressionContext& context) {
    Store& store = Kept();
    std::lock_guard<std::mutex> lock(store.mutex);
    auto range = store.byHash.equal_range(key.hash);
    for (auto found = range.first; found != range.second; ++found) {
        const auto it = found->second;
        if (!SameKey(it->key, key))
            continue;
        store.forms.splice(store.forms.begin(), store.forms, it);
        const Form& form = store.forms.front();
        context.expressionText = form.expressionText;
        context.rpnList.clear();
        context.keptSequence = form.sequence;
        context.count = form.count;
        context.rpnListSize = form.rpnListSize;
        context.fixedPointFormat[0] = form.fixedPointFormat[0];
        context.fixedPointFormat[1] = form.fixedPointFormat[1];
        context.result = form.result;
        return true;
    }
    return false;
}

void Keep(Key key, const CExpressionContext& context) {
    Store& store = Kept();
    std::lock_guard<std::mutex> lock(store.mutex);
    // The forms of the program's earlier tables are never found again.
    const std::uint64_t generation = key.generation;
    const void* thread = key.thread;
    for (auto it = store.forms.begin(); it != store.forms.end();) {
        const auto next = std::next(it);
        if (it->key.thread == thread && it->key.generation != generation)
            store.Erase(it);
        it = next;
    }
    if (store.forms.size() >= kMaxForms)
        store.Erase(std::prev(store.forms.end()));
    Form form;
    form.key = std::move(key);
    form.expressionText = context.expressionText;
    form.sequence = std::make_shared<const std::deque<TypedValueRecord>>(context.rpnList);
    form.count = context.count;
    form.rpnListSize = context.rpnListSize;
    form.fixedPointFormat[0] = context.fixedPointFormat[0];
    form.fixedPointFormat[1] = context.fixedPointFormat[1];
    form.result = context.result;
    store.forms.push_front(std::move(form));
    store.byHash.emplace(store.forms.front().key.hash, store.forms.begin());
}

std::size_t Count() {
    Store& store = Kept();
    std::lock_guard<std::mutex> lock(store.mutex);
    return store.forms.size();
}

void ForgetAll() {
    Store& store = Kept();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.byHash.clear();
    store.forms.clear();
}

} // namespace kept_parses
