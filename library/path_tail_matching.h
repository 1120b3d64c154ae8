#pragma once

// Compares two paths from their last component backwards: the same path, a shared tail of
// components, or different ends. Program files and the source names they record often differ
// in directory prefix, separators or letter case. Text only.

#include <cstddef>
#include <string>

#include "library/path_value.h"

namespace path_util {

// The text after the path's root, with "\" turned into "/"; the root text ("/", "C:" or "C:/",
// "//host" or "//host/share", empty for relative and device paths) goes to root.
std::string SplitRoot(const std::string& text, std::string& root);

enum TailMatch : int {
    kDifferentTails = 0, // position: the end of first's components
    kSharedTail = 1,     // position: first's component where the shared tail starts
    kSamePath = 2,       // position: first's first component
};

// Compares the components after the roots from the last one backwards, without regard to case;
// position is an index into first.components.
int CompareTails(const Path& first, const Path& second, std::size_t& position);

} // namespace path_util
