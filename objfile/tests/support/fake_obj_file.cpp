#include "objfile/tests/support/fake_obj_file.h"

#include "objfile/extended_obj_file.h"
#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_progress.h"
#include "objfile/raw_reporter.h"

namespace objfile_testing {

FakeSectionTable::FakeSectionTable(FakeObjFile& file, std::vector<FakeSection> sections)
    : CSectionTable(&file), sections_(std::move(sections)) {}

const FakeSection* FakeSectionTable::at(const H& h) {
    if (h.Owner() == 0 || h.Owner() == handles::special_owner || h.Index() >= sections_.size())
        return nullptr;
    return &sections_[h.Index()];
}

bool FakeSectionTable::IsABadHandle(const H& h) {
    return at(h) == nullptr;
}

CSectionTable::H FakeSectionTable::iterate(H& h) {
    H previous = h;
    h = at(h) && h.Index() + 1 < sections_.size() ? H(h.Owner(), h.Index() + 1)
                                                  : handles::NullSectionHandle();
    return previous;
}

const char* FakeSectionTable::FileName() {
    return OwningObjFile()->SimpleName();
}

const char* FakeSectionTable::Name(const H& h) {
    const FakeSection* s = at(h);
    return s ? s->name.c_str() : "";
}

std::uint8_t FakeSectionTable::Attributes(const H& h) {
    const FakeSection* s = at(h);
    return s ? s->attributes : 0;
}

std::int64_t FakeSectionTable::Size(const H& h) {
    const FakeSection* s = at(h);
    return s ? s->size : 0;
}

std::uint64_t FakeSectionTable::AddrImpl(const H& h) {
    const FakeSection* s = at(h);
    return s ? s->address : ~std::uint64_t(0);
}

std::uint64_t FakeSectionTable::LowestAddress() {
    std::uint64_t low = ~std::uint64_t(0);
    for (const FakeSection& s : sections_)
        if (s.size > 0 && s.address < low)
            low = s.address;
    return low;
}

std::uint64_t FakeSectionTable::EndAddress() {
    std::uint64_t end = 0;
    for (const FakeSection& s : sections_)
        if (s.address + static_cast<std::uint64_t>(s.size) > end)
            end = s.address + static_cast<std::uint64_t>(s.size);
    return end;
}

CSectionTable::H FakeSectionTable::FirstHandleForOwner(std::uint32_t owner) {
    owner_ = owner;
    return sections_.empty() ? handles::NullSectionHandle() : H(owner, 0);
}

CSectionTable::H FakeSectionTable::HandleForOwner(std::uint32_t owner, const std::string& name) {
    for (std::size_t i = 0; i < sections_.size(); ++i)
        if (sections_[i].name == name)
            return H(owner, i);
    return handles::NullSectionHandle();
}

FakeObjFile::FakeObjFile(std::shared_ptr<CRawFile> raw, CObjFileMux& mux,
                         std::vector<FakeSection> sections, int address_kind,
                         FakeBehaviour behaviour)
    : CObjFile(std::move(raw), mux), address_kind_(address_kind), behaviour_(behaviour),
      sections_(*this, std::move(sections)), linkage_(this), dynamic_(this), debug_(this),
      files_(this) {
    SetExecutable(behaviour.executable);
}

void FakeObjFile::GiveExtendedDescriptions(ExtendedDescriptions& into) {
    ++descriptions_given;
    for (const std::string& d : behaviour_.extended_descriptions)
        into.Add(d);
}

CSectionTable* FakeObjFile::SectionTable() {
    ++section_reads;
    return &sections_;
}

symbols::CLoSymbolTable* FakeObjFile::LoSymbolTable() {
    ++linkage_reads;
    return &linkage_;
}

symbols::CLoSymbolTable* FakeObjFile::DynamicLoSymbolTable() {
    ++dynamic_reads;
    return &dynamic_;
}

symbols::CHiSymbolTable* FakeObjFile::HiSymbolTable() {
    ++debug_reads;
    if (behaviour_.abort_debug_tables)
        Reporter().Abort(47077, "debug tables", true);
    if (behaviour_.cancel_debug_tables) {
        const std::int64_t step = 1;
        Progress().StartStage(47401, 10, &step, nullptr);
        Progress().Advance(1);
    }
    return &debug_;
}

symbols::CFileTable* FakeObjFile::FileTable() {
    ++file_reads;
    return &files_;
}

bool FakeObjFile::IDAddressImpl(const handles::SectionHandle& h, std::uint64_t& out) {
    if (sections_.IsABadHandle(h))
        return false;
    out = sections_.AddrImpl(h);
    return true;
}

} // namespace objfile_testing
