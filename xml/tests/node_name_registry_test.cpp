/*
 * Compares the two kinds of registry that map node names to ids and back. The automatic one
 * numbers a new name when its id is first asked for and takes no ids from outside; the fixed one
 * knows only what registerName gave it and refuses the rest. Both start with the reserved names,
 * whose ids are negative or otherwise apart from the numbers given to ordinary names.
 */
#include "xml/node_name_registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/tests/support/thrown_message.h"
#include "xml/dom_exception.h"

namespace {

using namespace xml;
using test_support::message_of;

TEST(NodeNameRegistry, BothKindsKnowTheReservedNames) {
    const std::pair<NodeNameId, std::string> reserved[] = {
        {invalid_id, "#invalid"},
        {comment_id, "#comment"},
        {text_id, "#text"},
        {document_id, "#document"},
        {processing_instruction_id, "#processing-instruction"},
        {cdata_section_id, "#cdata-section"},
    };
    for (const auto& registry : {NodeNameIdMap::Create(), NodeNameIdMap::CreateAuto()}) {
        for (const auto& entry : reserved) {
            EXPECT_EQ(registry->name(entry.first), entry.second);
            EXPECT_EQ(registry->id(entry.second), entry.first);
        }
        // A document type names itself, so its id is never registered.
        EXPECT_EQ(message_of<exceptions::NodeIdNotRegistered>([&] { registry->name(-7); }),
                  "NodeIdNotRegistered : -7 tag/id not registered in node map");
    }
}

TEST(NodeNameRegistry, AutomaticRegistryNumbersNamesInOrderOfFirstUse) {
    auto registry = NodeNameIdMap::CreateAuto();
    EXPECT_FALSE(registry->isRegistered("a"));
    // Asked twice because the question itself must not register the name. The id call below does,
    // and gives it the first number.
    EXPECT_FALSE(registry->isRegistered("a"));
    EXPECT_EQ(registry->id("a"), 1);
    EXPECT_EQ(registry->id("b"), 2);
    EXPECT_EQ(registry->id("a"), 1);
    EXPECT_EQ(registry->id("#text"), -3);
    EXPECT_EQ(registry->name(2), "b");
    EXPECT_TRUE(registry->isRegistered("b"));
    // The next number is 3: the repeated a, the reserved name and the isRegistered calls used none
    // up.
    EXPECT_EQ(registry->id("c"), 3);

    try {
        // This kind hands out the ids itself, so a caller cannot choose one, even if name and id
        // are both free.
        registry->registerName("z", 9);
        ADD_FAILURE() << "registered";
    } catch (const exceptions::NotSupportedErr& e) {
        EXPECT_EQ(std::string(e.what()), "NotSupportedErr");
        EXPECT_EQ(e.location(), Location{});
    }
    EXPECT_FALSE(registry->isRegistered("z"));
}

TEST(NodeNameRegistry, FixedRegistryKnowsOnlyItsVocabulary) {
    auto registry = NodeNameIdMap::Create();
    registry->registerName("colour", 7);
    registry->registerName("color", 7);
    registry->registerName("ab", 8);
    registry->registerName("cd", 8);
    registry->registerName("board", 1);

    // The shortest alias wins; among equally short ones, the first registered.
    EXPECT_EQ(registry->name(7), "color");
    EXPECT_EQ(registry->name(8), "ab");
    // Both spellings lead to the id, although only the shorter one comes back from it.
    EXPECT_EQ(registry->id("colour"), 7);
    EXPECT_EQ(registry->id("color"), 7);

    struct Case {
        std::function<void()> action;
        std::string text;
        int code;
    };
    // An unknown name is refused here, where the automatic registry would number it. Registering
    // fails for a reserved name and for a name that already has another id, while sharing an id
    // between names, as above, is allowed.
    const Case refusals[] = {
        {[&] { registry->id("colr"); },
         "NodeIdNotRegistered : colr tag/id not registered in node map", -5},
        {[&] { registry->name(9); }, "NodeIdNotRegistered : 9 tag/id not registered in node map",
         -5},
        {[&] { registry->registerName("#comment", 40); }, "NodeIdAlreadyRegistered : #comment", -6},
        {[&] { registry->registerName("board", 2); }, "NodeIdAlreadyRegistered : board", -6},
    };
    for (const Case& c : refusals) {
        try {
            c.action();
            ADD_FAILURE() << c.text;
        } catch (const DOMException& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.location(), Location{});
        }
    }
    // The refusals changed nothing.
    EXPECT_FALSE(registry->isRegistered("colr"));
    EXPECT_EQ(registry->id("board"), 1);
    EXPECT_EQ(registry->name(1), "board");
    EXPECT_EQ(registry->id("#comment"), comment_id);
    // The refused call offered 40 for a reserved name, and the id must not have been stored on the
    // way.
    EXPECT_EQ(message_of<exceptions::NodeIdNotRegistered>([&] { registry->name(40); }),
              "NodeIdNotRegistered : 40 tag/id not registered in node map");
}

} // namespace
