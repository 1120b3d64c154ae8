#pragma once

// What keeps a document alive while scripts hold any of its nodes. A node moved from one
// document into another is owned by the receiving one from then on, while scripts may still
// reach it through objects made before the move: so the documents that exchanged nodes are
// kept alive together, for as long as any script object of either lives.

#include <memory>
#include <vector>

namespace xml {
class Document;
}

namespace Scripting {

struct DocumentKeeper {
    // Set when this keeper's documents were joined with others: the joint keeper holds them all.
    std::shared_ptr<DocumentKeeper> joined;
    std::vector<std::shared_ptr<xml::Document>> documents;
};

// The keeper that script objects of the document hold.
std::shared_ptr<DocumentKeeper> KeepDocument(xml::Document& document);

// From now on, every script object of either document keeps both alive.
void KeepTogether(xml::Document& first, xml::Document& second);

} // namespace Scripting
