#pragma once

// A canonical text of a document tree, one line per node, made both from our tree and from
// Python's xml.dom.minidom (expat), so that the two readers can be compared. The XML declaration
// and document types are left out, since minidom keeps neither as a node.

#include <string>
#include <vector>

namespace xml {
class Node;
}

namespace xml_test {

std::string DumpTree(const xml::Node& document);

// minidom's dump of each file, in order; "error: " and Python's message for a file it refuses.
std::vector<std::string> MinidomDumps(const std::vector<std::string>& paths);

} // namespace xml_test
