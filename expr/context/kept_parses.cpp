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

bool NamesAnything(const std::string& text) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto word = [&](char c) {
        return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    };
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (digit(c) || (c == '.' && at + 1 < text.size() && digit(text[at + 1]))) {
            // A number with its radix, exponent and suffixes: letters inside it name nothing. A
            // sign belongs to it only after the exponent letter of its radix, before a digit.
            const bool hex = c == '0' && at + 1 < text.size() && (text[at + 1] | 0x20) == 'x';
            for (++at; at < text.size(); ++at) {
                const char n = text[at];
                const char before = static_cast<char>(text[at - 1] | 0x20);
                const bool sign = (n == '+' || n == '-') && before == (hex ? 'p' : 'e') &&
                                  at + 1 < text.size() && digit(text[at + 1]);
                if (!word(n) && n != '.' && !sign)
                    break;
            }
        } else if (c == '\'' || c == '"') {
            for (++at; at < text.size() && text[at] != c; ++at) {
                if (text[at] == '\\')
                    ++at;
            }
            if (at >= text.size())
                return true; // unterminated: left to the parse, in the scope
            ++at;
        } else if (word(c) || static_cast<unsigned char>(c) >= 0x80 || c == '$' || c == '@' ||
                   c == '`' || c == '#') {
            return true;
        } else {
            ++at;
        }
    }
    return false;
}

bool KeyOf(CExpressionContext& context, const std::string& text, Key& key) {
    ProgramFileContext* files = context.programFileContext;
    if (files == nullptr || context.thread == nullptr || context.argumentParsesOwner != nullptr ||
        context.parseDepth != 0 || text.size() > kMaxKeptText || files->UsesOverlays())
        return false;
    key.text = text;
    key.thread = context.thread;
    key.generation = files->TablesGeneration();
    key.options = context.options;
    // A text that names nothing parses alike in every scope, so its key asks no frame for one.
    if (context.options.scope.has_value())
        key.scope = *context.options.scope;
    else if (NamesAnything(text))
        key.scope = files->CurrentScope(false);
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
