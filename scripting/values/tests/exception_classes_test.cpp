#include "scripting/values/exception_classes.h"

#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace {

using namespace Scripting;

std::string name_at(std::size_t index) {
    return index < script_exception_class_count() ? script_exception_class(index).name : "<none>";
}

// The chain of bases from the class to the root, as the classes are made from the list.
std::string chain_of(const char* name) {
    std::string chain;
    for (std::size_t i = script_exception_index(name); i < script_exception_class_count();) {
        const ScriptExceptionClass& c = script_exception_class(i);
        chain += chain.empty() ? c.name : std::string(",") + c.name;
        if (c.base == nullptr) {
            break;
        }
        i = script_exception_index(c.base);
    }
    return chain;
}

TEST(ExceptionClassesTest, EveryNameIsUniqueAndEveryBaseComesFirst) {
    std::set<std::string> seen;
    for (std::size_t i = 0; i < script_exception_class_count(); ++i) {
        const ScriptExceptionClass& c = script_exception_class(i);
        EXPECT_TRUE(seen.insert(c.name).second) << c.name;
        if (c.base == nullptr) {
            EXPECT_EQ(i, script_exception_root()) << c.name;
        } else {
            EXPECT_LT(script_exception_index(c.base), i) << c.name << " before " << c.base;
        }
    }
    EXPECT_EQ(name_at(script_exception_root()), "Error");
    EXPECT_EQ(script_exception_index("Nonesuch"), script_exception_class_count());
}

TEST(ExceptionClassesTest, ChainsFollowTheFamilyAndTheProtocolCategories) {
    const struct {
        const char* name;
        const char* chain;
    } cases[] = {
        {"Error", "Error"},
        {"InvalidConversion", "InvalidConversion,InvalidArgError,Error"},
        {"LoadProgramFileNonFatalError",
         "LoadProgramFileNonFatalError,LoadProgramFileError,TargetError,Error"},
        {"ThreadInvalidError", "ThreadInvalidError,Error"},
        {"CommsTargetCommandNotAvailableError",
         "CommsTargetCommandNotAvailableError,CommsTargetError,CommsBaseError,Error"},
        {"CommsProbeTimeoutError", "CommsProbeTimeoutError,CommsProbeError,CommsBaseError,Error"},
        {"CommsUserAbortError", "CommsUserAbortError,CommsError,CommsBaseError,Error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chain_of(c.name), c.chain) << c.name;
    }
}

TEST(ExceptionClassesTest, ALibraryErrorTakesItsMostDerivedClass) {
    const struct {
        std::shared_ptr<Error> error;
        const char* name;
    } cases[] = {
        {std::make_shared<Error>("m"), "Error"},
        {std::make_shared<InvalidArgError>("m", "a"), "InvalidArgError"},
        {std::make_shared<InvalidConversion>("m", "a"), "InvalidConversion"},
        {std::make_shared<LoadProgramFileNonFatalError>("m"), "LoadProgramFileNonFatalError"},
        {std::make_shared<ThreadInvalidError>(), "ThreadInvalidError"},
        {std::make_shared<NoScriptSupport>("a"), "NoScriptSupport"},
        {std::make_shared<FailedToConnectToProbe>("m"), "FailedToConnectToProbe"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(name_at(script_exception_index_for(*c.error)), c.name);
    }
}

TEST(ExceptionClassesTest, AProtocolErrorTakesItsCodeOrElseItsCategory) {
    const struct {
        std::uint16_t category;
        std::uint16_t code;
        const char* name;
    } cases[] = {
        {2, 9, "CommsTargetCommandNotAvailableError"},
        {2, 14, "CommsTargetError"},
        {1, 11, "CommsProbeConnectionRefusedError"},
        {1, 7, "CommsProbeError"},
        {3, 18, "CommsUnsupportedError"},
        {3, 10, "CommsError"},
        {4, 1, "CommsBaseError"},
        {200, 7, "CommsBaseError"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(name_at(script_exception_index_for(c.category, c.code)), c.name)
            << c.category << "/" << c.code;
    }
}

} // namespace
