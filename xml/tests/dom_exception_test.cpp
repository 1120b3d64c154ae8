/*
 * Throws exceptions of the DOM hierarchy and reads them back in handlers, to prove that code,
 * name, text and location survive a catch through the base class. A table pairs a throwing
 * function with the values expected from it, and each row runs with a filled and an empty message.
 * Two smaller tests cover the exception built without a position and the printed form of a
 * Location.
 */
#include "xml/dom_exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace xml;

TEST(DomException, EachClassCarriesItsCodeNameAndText) {
    const Location where{3, 7};
    // The throw sits inside a function because it uses the static type of its operand; a table of
    // DOMException values would slice the entries to the base class. The lambdas hold where by
    // reference, so it must outlive the table.
    struct Case {
        std::function<void(const std::string&)> raise;
        int code;
        std::string name;
    };
    const Case cases[] = {
        {[&](const std::string& m) { throw exceptions::InvalidCharacterErr(m, where); }, 5,
         "InvalidCharacterErr"},
        {[&](const std::string& m) { throw exceptions::NoModificationAllowedErr(m, where); }, 7,
         "NoModificationAllowedErr"},
        {[&](const std::string& m) { throw exceptions::NotFoundErr(m, where); }, 8, "NotFoundErr"},
        {[&](const std::string& m) { throw exceptions::NotSupportedErr(m, where); }, 9,
         "NotSupportedErr"},
        {[&](const std::string& m) { throw exceptions::InuseAttributeErr(m, where); }, 10,
         "InuseAttributeErr"},
        {[&](const std::string& m) { throw exceptions::SyntaxErr(m, where); }, 12, "SyntaxErr"},
        {[&](const std::string& m) { throw exceptions::InvalidAccessErr(m, where); }, 15,
         "InvalidAccessErr"},
        {[&](const std::string& m) { throw exceptions::BadDocument(m, where); }, -1, "BadDocument"},
        {[&](const std::string& m) { throw exceptions::NullObject(m, where); }, -2, "NullObject"},
        {[&](const std::string& m) { throw exceptions::LoadAborted(m, where); }, -3, "LoadAborted"},
        {[&](const std::string& m) { throw exceptions::NodeIdNotRegistered(m, where); }, -5,
         "NodeIdNotRegistered"},
        {[&](const std::string& m) { throw exceptions::NodeIdAlreadyRegistered(m, where); }, -6,
         "NodeIdAlreadyRegistered"},
    };
    for (const Case& c : cases) {
        for (const std::string message : {"Expected '<'", ""}) {
            try {
                c.raise(message);
                // Reached only when raise returns normally. Without it a row that throws nothing
                // would pass, since the checks are all in the handler.
                ADD_FAILURE() << c.name << " was not thrown";
            } catch (const DOMException& e) {
                EXPECT_EQ(e.code(), c.code) << c.name;
                EXPECT_EQ(e.name(), c.name);
                EXPECT_EQ(e.location(), where) << c.name;
                // An empty message leaves the name alone, without the separator.
                EXPECT_EQ(std::string(e.what()),
                          message.empty() ? c.name : c.name + " : " + message);
            }
        }
    }
}

TEST(DomException, MalformedAttributeIsASyntaxErrorWithoutLocation) {
    try {
        // Catching SyntaxErr rather than DOMException is part of the check: an unrelated class
        // would escape and fail the test.
        throw common::malformed_attribute("Value for attribute 'a' expected");
    } catch (const exceptions::SyntaxErr& e) {
        EXPECT_EQ(std::string(e.what()), "SyntaxErr : Value for attribute 'a' expected");
        EXPECT_EQ(e.code(), SYNTAX_ERR);
        EXPECT_EQ(e.location(), Location{});
    }
    EXPECT_THROW(throw common::malformed_attribute(""), DOMException);
}

TEST(DomException, LocationsPrintAsUnsignedPairs) {
    EXPECT_EQ(to_string(Location{12, 5}), "(12, 5)");
    EXPECT_EQ(to_string(Location{}), "(0, 0)");
    // As a 32-bit unsigned value -1 wraps to 2^32 - 1 = 4294967295, so no minus sign appears.
    EXPECT_EQ(to_string(Location{-1, 1}), "(4294967295, 1)");
}

} // namespace
