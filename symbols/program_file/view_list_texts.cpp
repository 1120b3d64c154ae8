#include "symbols/program_file/view_list_texts.h"

namespace {

// "[" the items' texts, each after ", " but the first, "]".
template <class List, class Text>
std::string JoinedListText(List& list, Text text) {
    std::string joined = "[";
    for (std::size_t i = 0; i < list.length(); ++i) {
        if (i != 0) {
            joined += ", ";
        }
        joined += text(list, i);
    }
    return joined + "]";
}

template <class List, class Same>
bool AnyListItem(List& list, Same same) {
    for (std::size_t i = 0; i < list.length(); ++i) {
        if (same(list, i)) {
            return true;
        }
    }
    return false;
}

} // namespace

namespace program_file {

std::string ListText(SymbolList& list) {
    return JoinedListText(list, [](SymbolList& l, std::size_t i) {
        return std::unique_ptr<Symbol>(l.item(i))->__str__();
    });
}

std::string ListText(SymbolScopeList& list) {
    return JoinedListText(list, [](SymbolScopeList& l, std::size_t i) {
        std::unique_ptr<SymbolScope> pair(l.item(i));
        return std::unique_ptr<Symbol>(pair->symbol())->__str__();
    });
}

std::string ListText(SectionList& list) {
    return JoinedListText(list, [](SectionList& l, std::size_t i) {
        return std::unique_ptr<Section>(l.item(i))->__str__();
    });
}

std::string ListText(ScopeList& list) {
    return JoinedListText(list, [](ScopeList& l, std::size_t i) {
        return std::unique_ptr<Scope>(l.item(i))->__str__();
    });
}

std::string ListText(SourceList& list) {
    return JoinedListText(list, [](SourceList& l, std::size_t i) {
        std::unique_ptr<Source> source(l.item(i));
        return source->filename() + ":" + std::to_string(source->line());
    });
}

std::string ListText(SourceFileList& list) {
    return JoinedListText(list, [](SourceFileList& l, std::size_t i) { return l.item(i); });
}

bool ListHolds(SymbolList& list, Symbol& wanted) {
    return AnyListItem(list, [&](SymbolList& l, std::size_t i) {
        return *std::unique_ptr<Symbol>(l.item(i)) == wanted;
    });
}

bool ListHolds(SymbolScopeList& list, Symbol& wanted) {
    return AnyListItem(list, [&](SymbolScopeList& l, std::size_t i) {
        std::unique_ptr<SymbolScope> pair(l.item(i));
        return *std::unique_ptr<Symbol>(pair->symbol()) == wanted;
    });
}

bool ListHolds(SectionList& list, Section& wanted) {
    return AnyListItem(list, [&](SectionList& l, std::size_t i) {
        return std::unique_ptr<Section>(l.item(i))->__repr__() == wanted.__repr__();
    });
}

bool ListHolds(ScopeList& list, Scope& wanted) {
    return AnyListItem(list, [&](ScopeList& l, std::size_t i) {
        return *std::unique_ptr<Scope>(l.item(i)) == wanted;
    });
}

bool ListHolds(SourceList& list, Source& wanted) {
    return AnyListItem(list, [&](SourceList& l, std::size_t i) {
        return std::unique_ptr<Source>(l.item(i))->__repr__() == wanted.__repr__();
    });
}

bool ListHolds(SourceFileList& list, const std::string& wanted) {
    return AnyListItem(list, [&](SourceFileList& l, std::size_t i) { return l.item(i) == wanted; });
}

} // namespace program_file
