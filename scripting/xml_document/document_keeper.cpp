#include "scripting/xml_document/document_keeper.h"

#include <map>
#include <mutex>

#include "xml/node.h"

namespace Scripting {

namespace {

std::mutex keepers_lock;
// The current keeper of each document that scripts hold. A keeper holds its documents, so an
// entry whose keeper has gone names a document that scripts no longer reach (and that may be
// gone too); such entries are replaced or dropped.
std::map<const xml::Document*, std::weak_ptr<DocumentKeeper>> keepers;

std::shared_ptr<DocumentKeeper> Root(std::shared_ptr<DocumentKeeper> keeper) {
    while (keeper->joined)
        keeper = keeper->joined;
    return keeper;
}

} // namespace

std::shared_ptr<DocumentKeeper> KeepDocument(xml::Document& document) {
    std::lock_guard<std::mutex> lock(keepers_lock);
    std::shared_ptr<DocumentKeeper> keeper = keepers[&document].lock();
    if (keeper)
        return keeper;
    for (auto entry = keepers.begin(); entry != keepers.end();) {
        if (entry->second.expired() && entry->first != &document)
            entry = keepers.erase(entry);
        else
            ++entry;
    }
    keeper = std::make_shared<DocumentKeeper>();
    keeper->documents.push_back(document.shared_from_this());
    keepers[&document] = keeper;
    return keeper;
}

void KeepTogether(xml::Document& first, xml::Document& second) {
    if (&first == &second)
        return;
    std::shared_ptr<DocumentKeeper> a = Root(KeepDocument(first));
    std::shared_ptr<DocumentKeeper> b = Root(KeepDocument(second));
    if (a == b)
        return;
    // Both keepers point to one joint keeper that holds the documents of both; those who hold
    // either keeper reach all of them, and no keeper holds another in a cycle.
    auto joint = std::make_shared<DocumentKeeper>();
    joint->documents = a->documents;
    joint->documents.insert(joint->documents.end(), b->documents.begin(), b->documents.end());
    std::lock_guard<std::mutex> lock(keepers_lock);
    a->joined = joint;
    b->joined = joint;
    for (const auto& document : joint->documents)
        keepers[document.get()] = joint;
}

} // namespace Scripting
