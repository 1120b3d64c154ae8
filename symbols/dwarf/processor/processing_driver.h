#pragma once

// The one run of passes in which a DWARF reader builds its tables, the first time its object
// file asks for them. The reader answers the passes; the driver fixes their order and runs them
// at most once: the flag is set before the first pass, so a run that fails part way is not
// repeated.

#include <cstddef>

class CObjFile;

namespace symbols {

class CProcessingPasses {
public:
    virtual ~CProcessingPasses() = default;

    // Preparation: a fresh temporary state; the object file's processor family; the producer
    // kind the reader assumes for the whole file.
    virtual void ResetTempState() = 0;
    virtual int ProcessorFamily() = 0;
    virtual void SetProducer(int producer) = 0;

    virtual void ReadDebugInfo() = 0;
    // Re-keys the reference map from .debug_info offsets to entry indices.
    virtual void IndexReferences() = 0;
    virtual void ReadLineTables() = 0;
    virtual void AnalyseMacros() = 0;
    virtual void AnalyseSymbolCoordinates() = 0;
    virtual void AnalyseAnonymousMembers() = 0;
    // Records the entry count as the raw element count, then appends the staged entries.
    virtual void AppendStagedEntries() = 0;
    // Tells the DIE decoder how many entries there are.
    virtual void SetDecoderEntryCount(std::size_t count) = 0;
    virtual void AnalyseFunctionAddresses() = 0;
    virtual void AnalyseFunctions() = 0;
    virtual void AnalyseFunctionsNoisePhase1() = 0;
    virtual void AnalyseFunctionsNoisePhase2() = 0;
    virtual void DumpOverlayMap() = 0;
    virtual void FixupRefsToSpecs() = 0;
    virtual void FixupSUCTagRefsToSpecs() = 0;
    virtual void EquivalenceStructures() = 0;
    virtual void RemovePossibleNoiseSymbols() = 0;

    // Completion: the entry count, the three table initialisers (lines, the name conversion,
    // labels; the reader runs them once), the version's completion of its tables and the close
    // of the progress.
    virtual std::size_t EntryCount() = 0;
    virtual CObjFile* OwningFile() = 0;
    virtual void InitialiseTables() = 0;
    virtual void FinishBuild() = 0;
    virtual void CloseProgress() = 0;
};

// Runs the passes in their order when `processed` is false, setting it first. Exceptions of the
// passes pass through; a reader that read no entries ends with ObjFile::processing_aborted.
void RunProcessingPasses(CProcessingPasses& passes, bool& processed);

} // namespace symbols
