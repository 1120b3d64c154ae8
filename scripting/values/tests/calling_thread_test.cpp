#include "scripting/values/calling_thread.h"

#include "scripting/values/any.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using Scripting::CheckCallingThread;

// Whether each signature may be called from a new thread.
std::vector<bool> passes_on_other_thread(const std::vector<std::string>& signatures) {
    std::vector<bool> result;
    std::thread other([&] {
        for (const std::string& signature : signatures) {
            try {
                CheckCallingThread(signature);
                result.push_back(true);
            } catch (const Scripting::ThreadInvalidError& e) {
                EXPECT_EQ(e.argument_name(), "");
                result.push_back(false);
            }
        }
    });
    other.join();
    return result;
}

// The state is process-wide and cannot be switched off, so the whole life of it is one test.
TEST(CallingThreadTest, DeclarationMovesTheCheckAndExemptsNamesWhateverTheirArguments) {
    const std::vector<std::string> signatures{"CreateXQ()", "CreateXQ(int)", "Other()",
                                              "SectionList::__getitem__(size_t) const", "NoParens"};
    // Before any declaration every thread passes.
    EXPECT_EQ(passes_on_other_thread(signatures), std::vector<bool>(5, true));

    Scripting::SetCallingThread(
        Scripting::Any(std::vector<std::string>{"CreateXQ()", "NoParens(x)"}));
    EXPECT_EQ(passes_on_other_thread(signatures),
              (std::vector<bool>{true, true, false, false, true}));
    for (const std::string& signature : signatures) {
        EXPECT_NO_THROW(CheckCallingThread(signature));
    }

    // A single text is one name, not a list of characters.
    Scripting::SetCallingThread(Scripting::Any("Other(double)"));
    EXPECT_EQ(passes_on_other_thread(signatures),
              (std::vector<bool>{false, false, true, false, false}));

    // A declaration from another thread with nothing exempt makes that thread the only one.
    std::thread declarer([] { Scripting::DeclareCallingThread({}); });
    declarer.join();
    EXPECT_THROW(CheckCallingThread("Other()"), Scripting::ThreadInvalidError);
    EXPECT_THROW(CheckCallingThread(std::string("CreateXQ()").c_str()),
                 Scripting::ThreadInvalidError);

    // Checks running while declarations replace the state see either the old or the new one.
    std::thread first([] { Scripting::DeclareCallingThread({"Always()"}); });
    first.join();
    std::thread owner([] {
        for (int i = 0; i < 2000; ++i) {
            Scripting::DeclareCallingThread({"Always(int)", "Sometimes()"});
            Scripting::DeclareCallingThread({"Always()"});
        }
    });
    std::atomic<int> refused{0};
    for (int i = 0; i < 2000; ++i) {
        CheckCallingThread("Always()");
        try {
            CheckCallingThread("Never()");
        } catch (const Scripting::ThreadInvalidError&) {
            ++refused;
        }
    }
    owner.join();
    EXPECT_EQ(refused.load(), 2000);
}

} // namespace
