#include "symbols/dwarf/processor/processing_driver.h"

#include <string>

#include "objfile/obj_file_errors.h"

namespace symbols {

namespace {

// The processor family whose debug information comes from the Parvane tools.
constexpr int kQuvProcessorFamily = 4;
constexpr int kParvaneProducer = 2;

} // namespace

void RunProcessingPasses(CProcessingPasses& passes, bool& processed) {
    if (processed)
        return;
    processed = true;
    passes.ResetTempState();
    if (passes.ProcessorFamily() == kQuvProcessorFamily)
        passes.SetProducer(kParvaneProducer);
    passes.ReadDebugInfo();
    passes.IndexReferences();
    passes.ReadLineTables();
    passes.AnalyseMacros();
    passes.AnalyseSymbolCoordinates();
    passes.AnalyseAnonymousMembers();
    passes.AppendStagedEntries();
    passes.SetDecoderEntryCount(passes.EntryCount());
    passes.AnalyseFunctionAddresses();
    passes.AnalyseFunctions();
    passes.AnalyseFunctionsNoisePhase1();
    passes.AnalyseFunctionsNoisePhase2();
    passes.DumpOverlayMap();
    passes.FixupRefsToSpecs();
    passes.FixupSUCTagRefsToSpecs();
    passes.EquivalenceStructures();
    passes.RemovePossibleNoiseSymbols();
    if (passes.EntryCount() == 0)
        throw ObjFile::processing_aborted(passes.OwningFile(), std::string());
    passes.InitialiseTables();
    passes.FinishBuild();
    passes.CloseProgress();
}

} // namespace symbols
