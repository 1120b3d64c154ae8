// The order of the processing passes, run once whatever happens in them.

#include "symbols/dwarf/processor/processing_driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "objfile/obj_file_errors.h"

namespace {

// A version reader that records every pass it is asked for.
struct RecordingPasses : symbols::CProcessingPasses {
    void ResetTempState() override { hook("ResetTempState"); }
    // The answer steers the run: with the default of 5 no SetProducer call is recorded, while 4
    // brings one in before ReadDebugInfo.
    int ProcessorFamily() override {
        hook("ProcessorFamily");
        return family;
    }
    void SetProducer(int producer) override { hook("SetProducer " + std::to_string(producer)); }
    void ReadDebugInfo() override { hook("ReadDebugInfo"); }
    void IndexReferences() override { hook("IndexReferences"); }
    void ReadLineTables() override { hook("ReadLineTables"); }
    void AnalyseMacros() override { hook("AnalyseMacros"); }
    void AnalyseSymbolCoordinates() override { hook("AnalyseSymbolCoordinates"); }
    void AnalyseAnonymousMembers() override { hook("AnalyseAnonymousMembers"); }
    void AppendStagedEntries() override { hook("AppendStagedEntries"); }
    // The count is part of the recorded text, so the default of 7 entries appears as
    // "SetDecoderEntryCount 7" and a wrong count breaks the comparison with kPassOrder.
    void SetDecoderEntryCount(std::size_t count) override {
        hook("SetDecoderEntryCount " + std::to_string(count));
    }
    void AnalyseFunctionAddresses() override { hook("AnalyseFunctionAddresses"); }
    void AnalyseFunctions() override { hook("AnalyseFunctions"); }
    void AnalyseFunctionsNoisePhase1() override { hook("AnalyseFunctionsNoisePhase1"); }
    void AnalyseFunctionsNoisePhase2() override { hook("AnalyseFunctionsNoisePhase2"); }
    void DumpOverlayMap() override { hook("DumpOverlayMap"); }
    void FixupRefsToSpecs() override { hook("FixupRefsToSpecs"); }
    void FixupSUCTagRefsToSpecs() override { hook("FixupSUCTagRefsToSpecs"); }
    void EquivalenceStructures() override { hook("EquivalenceStructures"); }
    void RemovePossibleNoiseSymbols() override { hook("RemovePossibleNoiseSymbols"); }
    // Not recorded, so asking for the count, however often, leaves the expected calls unchanged.
    std::size_t EntryCount() override { return entries; }
    CObjFile* OwningFile() override { return nullptr; }
    void InitialiseTables() override { hook("InitialiseTables"); }
    void FinishBuild() override { hook("FinishBuild"); }
    void CloseProgress() override { hook("CloseProgress"); }

    // Records before it throws, so a failing pass is still the last element of calls. The match is
    // on the whole recorded text: to fail a pass that takes an argument, fail_at needs the
    // argument too, as in "SetDecoderEntryCount 7".
    void hook(const std::string& name) {
        calls.push_back(name);
        if (name == fail_at)
            throw std::runtime_error("failed in " + name);
    }

    std::vector<std::string> calls;
    std::string fail_at;
    std::size_t entries = 7;
    int family = 5;
};

// The 22 calls of a full run with the defaults of RecordingPasses. Changing entries or family
// there changes this list too: the count is spelled out in it, and family 4 would add a
// SetProducer call.
const std::vector<std::string> kPassOrder = {"ResetTempState",
                                             "ProcessorFamily",
                                             "ReadDebugInfo",
                                             "IndexReferences",
                                             "ReadLineTables",
                                             "AnalyseMacros",
                                             "AnalyseSymbolCoordinates",
                                             "AnalyseAnonymousMembers",
                                             "AppendStagedEntries",
                                             "SetDecoderEntryCount 7",
                                             "AnalyseFunctionAddresses",
                                             "AnalyseFunctions",
                                             "AnalyseFunctionsNoisePhase1",
                                             "AnalyseFunctionsNoisePhase2",
                                             "DumpOverlayMap",
                                             "FixupRefsToSpecs",
                                             "FixupSUCTagRefsToSpecs",
                                             "EquivalenceStructures",
                                             "RemovePossibleNoiseSymbols",
                                             "InitialiseTables",
                                             "FinishBuild",
                                             "CloseProgress"};

TEST(ProcessingDriver, RunsEveryPassOnceInItsOrder) {
    RecordingPasses passes;
    bool processed = false;
    symbols::RunProcessingPasses(passes, processed);
    EXPECT_TRUE(processed);
    EXPECT_EQ(passes.calls, kPassOrder);
    // The flag set by the first run is passed in again, so this call must add nothing; a rerun
    // would leave 44 names instead of 22.
    symbols::RunProcessingPasses(passes, processed);
    EXPECT_EQ(passes.calls, kPassOrder);
}

TEST(ProcessingDriver, TheQuvFamilyReadsAsTheParvaneToolchain) {
    RecordingPasses passes;
    // ResetTempState and ProcessorFamily take places 0 and 1, so the producer is set at place 2,
    // after the family is known and before any debug information is read.
    passes.family = 4;
    bool processed = false;
    symbols::RunProcessingPasses(passes, processed);
    ASSERT_GE(passes.calls.size(), 3u);
    EXPECT_EQ(passes.calls[2], "SetProducer 2");
    EXPECT_EQ(passes.calls[3], "ReadDebugInfo");
}

TEST(ProcessingDriver, AFailingPassLeavesTheRunDone) {
    // The failures are spread over the run: two reading passes, a late analysis pass, and
    // InitialiseTables, which comes after the check for an empty entry list.
    for (const char* const failing :
         {"ReadDebugInfo", "ReadLineTables", "EquivalenceStructures", "InitialiseTables"}) {
        SCOPED_TRACE(failing);
        RecordingPasses passes;
        passes.fail_at = failing;
        bool processed = false;
        EXPECT_THROW(symbols::RunProcessingPasses(passes, processed), std::runtime_error);
        // The flag must be set even though the call left by an exception, or the next call would
        // start the passes again.
        EXPECT_TRUE(processed);
        // Nothing may run after the failure, CloseProgress included.
        EXPECT_EQ(passes.calls.back(), failing);
        const auto made = passes.calls.size();
        // The object is still set to fail, so a rerun would show up twice: as an exception here
        // and as extra calls. For "ReadDebugInfo" the size stays at 3.
        symbols::RunProcessingPasses(passes, processed);
        EXPECT_EQ(passes.calls.size(), made);
    }
}

TEST(ProcessingDriver, AReaderWithoutEntriesIsAborted) {
    RecordingPasses passes;
    passes.entries = 0;
    bool processed = false;
    // A try block instead of EXPECT_THROW, because the message is checked as well; ADD_FAILURE
    // covers a run that returns normally.
    try {
        symbols::RunProcessingPasses(passes, processed);
        ADD_FAILURE() << "no abort";
    } catch (const ObjFile::processing_aborted& e) {
        EXPECT_STREQ(e.what(), "processing aborted");
    }
    // The empty list is noticed after the analysis passes, not at their start, and before
    // InitialiseTables.
    EXPECT_EQ(passes.calls.back(), "RemovePossibleNoiseSymbols");
    EXPECT_TRUE(processed);
}

} // namespace
