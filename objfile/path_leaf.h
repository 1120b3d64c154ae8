#pragma once

#include <string>

// Removes the last component of the path and returns it: the text after the last "/" or "\",
// or, without either, after a drive's ":". What stays is the directory part without its
// trailing separator; a leaf directly below the root leaves the root ("/"), so that the rest
// still names the directory.
std::string SplitPathLeaf(std::string& path);
