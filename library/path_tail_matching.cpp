/*
 * Compares two paths from the end by cutting off their roots and walking the remaining components
 * backwards. SplitRoot measures the root in the slash-normalized text, TailOf applies it to a
 * rejoined path, and CompareTails counts the shared components and turns that count into an index.
 */
#include "library/path_tail_matching.h"

#include <algorithm>
#include <vector>

#include "foundation/os/path_name.h"

namespace path_util {

namespace {

std::string ForwardSlashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

struct Tail {
    std::string root;
    // Last component first.
    std::vector<std::string> components;
};

Tail TailOf(const Path& path) {
    Tail tail;
    tail.components = file_ops::path_components(SplitRoot(JoinPath(path, '/'), tail.root));
    return tail;
}

} // namespace

std::string SplitRoot(const std::string& text, std::string& root) {
    const std::string slashed = ForwardSlashes(text);
    const Path path = SplitPath(slashed);
    std::size_t rest = 0;
    switch (path.root_kind) {
    case kRooted:
        rest = 1;
        break;
    case kDrive:
        rest = slashed.size() > 2 && slashed[2] == '/' ? 3 : 2;
        break;
    case kNetwork: {
        const std::string share = ShareOf(path);
        // For //host/share/dir this is 3 + 4 + 5 = 12, the length of //host/share; the slash after
        // it is skipped below and belongs to neither part.
        rest = share.empty() ? 2 + HostOf(path).size() : 3 + HostOf(path).size() + share.size();
        break;
    }
    default:
        break;
    }
    root = slashed.substr(0, std::min(rest, slashed.size()));
    if (path.root_kind == kNetwork && rest < slashed.size() && slashed[rest] == '/') {
        ++rest;
    }
    return rest >= slashed.size() ? std::string() : slashed.substr(rest);
}

int CompareTails(const Path& first, const Path& second, std::size_t& position) {
    const Tail a = TailOf(first);
    const Tail b = TailOf(second);
    const std::size_t shorter = std::min(a.components.size(), b.components.size());
    std::size_t shared = 0;
    while (shared < shorter && SameComponent(a.components[shared], b.components[shared])) {
        ++shared;
    }
    const std::size_t count = first.components.size();
    // A path with nothing after its root also ends here, since it has no component to share.
    if (shared == 0) {
        position = count;
        return kDifferentTails;
    }
    if (shared == a.components.size() && count == second.components.size() &&
        SameComponent(a.root, b.root)) {
        position = 0;
        return kSamePath;
    }
    // For a/b/c.c and x/b/C.c two components match, so position is 3 - 2 = 1, the index of b.
    position = count - std::min(shared, count);
    return kSharedTail;
}

} // namespace path_util
