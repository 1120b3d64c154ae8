#pragma once

#include <string>
#include <utility>

// Removes the last component of the path and returns it: the text after the last "/" or "\",
// or, without either, after a drive's ":". What stays is the directory part without the run of
// separators before the leaf, except where that run is a root: "/" for one leading separator,
// "//" for a longer leading run, and a drive's root ("C:\") keeps its separator.
std::string SplitPathLeaf(std::string& path);

// (directory part, last component) of a copy of the path, split as SplitPathLeaf does.
std::pair<std::string, std::string> PathLeaf(std::string path);
