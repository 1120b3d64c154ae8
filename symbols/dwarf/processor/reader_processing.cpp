// The reader's run of passes and its structure equivalence pass, over the reader's own tables
// and version hooks.

#include "symbols/dwarf/processor/reader_processing.h"

#include <string>

#include "objfile/obj_file_messages.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/processor/processing_driver.h"

namespace symbols {

namespace {

// The passes as the reader runs them. The one whose work other parts of the reader do not do
// yet (the overlay dump) has nothing to do here.
class CReaderPasses : public CProcessingPasses {
public:
    explicit CReaderPasses(CDWARF& reader) : reader_(reader) {}

    void ResetTempState() override { reader_.StartReaderLoad(); }
    int ProcessorFamily() override { return reader_.ProcessorFamilyCode(); }
    void SetProducer(int producer) override { reader_.SetProducer(producer); }
    void ReadDebugInfo() override { reader_.ReadDebugInfo(); }
    void IndexReferences() override { reader_.ConvertOffsetMaps(); }
    void ReadLineTables() override { reader_.ReadLineTables(); }
    void AnalyseMacros() override { reader_.AnalyseMacros(); }
    void AnalyseSymbolCoordinates() override { reader_.AnalyseSymbolCoordinates(); }
    void AnalyseAnonymousMembers() override { reader_.AnalyseAnonymousMembers(); }
    void AppendStagedEntries() override { reader_.AppendPendingEntryGroups(); }
    void SetDecoderEntryCount(std::size_t) override {}
    void AnalyseFunctionAddresses() override { reader_.AnalyseFunctionAddresses(); }
    void AnalyseFunctions() override { reader_.AnalyseFunctions(); }
    void AnalyseFunctionsNoisePhase1() override { reader_.AnalyseFunctionsNoisePhase1(); }
    void AnalyseFunctionsNoisePhase2() override { reader_.AnalyseFunctionsNoisePhase2(); }
    void DumpOverlayMap() override {}
    void FixupRefsToSpecs() override { reader_.FixupRefsToSpecs(); }
    void FixupSUCTagRefsToSpecs() override { reader_.FixupSUCTagRefsToSpecs(); }
    void EquivalenceStructures() override { reader_.EquivalenceStructures(); }
    void RemovePossibleNoiseSymbols() override { reader_.RemovePossibleNoiseSymbols(); }
    std::size_t EntryCount() override { return reader_.Entries().size(); }
    CObjFile* OwningFile() override { return reader_.OwningObjFile(); }
    void InitialiseTables() override { reader_.FinishLoad(); }
    void FinishBuild() override { reader_.FinishBuild(); }
    void CloseProgress() override { reader_.StartProgressStage(progress_phase_not_required, 0, 1); }

private:
    CDWARF& reader_;
};

// The equivalence pass's view of the reader. Two definitions of one name are alike when they
// lie in matching namespaces and enclosing classes (up to the first one's unit), are of the same
// class kind and lay out the same data. In matching places, a structure and a union of one name,
// or two definitions (not mere declarations) that lay out different data, are a difference
// worth a warning.
class CReaderEquivalence : public CEquivalenceServices {
public:
    CReaderEquivalence(CDWARF& reader, StructureEquivalenceTables& tables)
        : reader_(reader), tables_(tables) {}

    CDWARFEntryList& Entries() override { return reader_.Entries(); }
    NameIndex& Names() override { return reader_.Names(); }
    CDWARFBaseTypes::StructureGroupMap& StructureGroups() override {
        return reader_.TempState()->structure_groups;
    }
    StructureClassMap& StructureClasses() override { return tables_.classes; }
    void RegisterStructure(std::uint32_t index) override { tables_.representatives.insert(index); }
    Comparison StructuresEquivalent(const CDWARFEntry* unit, unsigned, const CDWARFEntry& s1,
                                    const CDWARFEntry& s2) override {
        Comparison answer;
        if (!reader_.EquivalentDefinitions(unit, 1, s1, s2, answer.report))
            return answer;
        bool more = false;
        answer.equivalent =
            s1.declaration == s2.declaration && reader_.SameDataLayout(s1, s2, &more);
        answer.report = !answer.equivalent && !s1.declaration && !s2.declaration;
        // Every later part of a class is compared with its first one, which the pass keeps.
        if (answer.equivalent && more)
            tables_.classes_with_more.insert(s1.index);
        return answer;
    }
    bool AlreadyReported(int, std::uint32_t unit) override {
        return !tables_.warned_units.insert(unit).second;
    }
    void ReportWarning(int message, const std::string& text) override {
        reader_.ReportWarning(message, text);
    }
    void StartProgress(int stage, std::int64_t total, std::int64_t step) override {
        reader_.StartProgressStage(stage, total, step);
    }
    void AdvanceProgress() override { reader_.AdvanceProgress(); }

private:
    CDWARF& reader_;
    StructureEquivalenceTables& tables_;
};

} // namespace

std::shared_ptr<CDWARFFileTable> CDWARF::Process() {
    const Guard guard(mutex_);
    bool processed = load_started_;
    CReaderPasses passes(*this);
    RunProcessingPasses(passes, processed);
    return file_table_;
}

void CDWARF::EquivalenceStructures() {
    const Guard guard(mutex_);
    if (TempState() == nullptr)
        return;
    if (!structure_equivalence_)
        structure_equivalence_ = std::make_shared<StructureEquivalenceTables>();
    CReaderEquivalence services(*this, *structure_equivalence_);
    CStructureEquivalence(services).EquivalenceStructures();
}

} // namespace symbols
