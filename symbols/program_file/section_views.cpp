#include "symbols/program_file/section_views.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "objfile/obj_file_mux.h"
#include "objfile/section_table.h"

namespace {

const char* const section_list_range = "SectionList index out of range";
const char* const section_container_not_segment = "containing section must be a segment";
const char* const section_candidate_segment = "candidate section must not be a segment";
// GetContents takes offsets below 2 GiB.
constexpr std::uint64_t section_offset_limit = 0x80000000u;

std::string PaddedSectionText(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

bool SectionHoldsByte(CSectionTable& table, const handles::SectionHandle& h, std::uint64_t offset) {
    std::uint8_t byte = 0;
    return table.GetContents(h, static_cast<std::uint32_t>(offset), &byte, 1) == 1;
}

} // namespace

namespace program_file {

const char* SectionKindName(int kind) {
    static const char* const names[] = {
        "Other",       "Standard", "Uninitialised", "SymbolTable", "StringTable", "Relocations",
        "Information", "Dynamic",  "Hash",          "DebugInfo",   "Phdr",        "Interpreter"};
    return kind >= 0 && kind < static_cast<int>(sizeof names / sizeof names[0])
               ? names[kind]
               : "Invalid Type value";
}

SectionList* SectionsOf(const FileShare& file, bool segments) {
    FileLock lock = file.Lock();
    CSectionTable& table = *file.File().SectionTable();
    std::vector<handles::SectionHandle> kept;
    for (TableRange<handles::SectionHandle> r = table.begin(); r != table.end();
         r.current = table.iterate(r.next)) {
        if (((table.Attributes(r.current) & section_s) != 0) == segments) {
            kept.push_back(r.current);
        }
    }
    return new SectionListImpl(file, std::move(kept));
}

std::uint64_t HeldContentsLength(CSectionTable& table, const handles::SectionHandle& section,
                                 std::int64_t size) {
    return HeldPrefixLength(
        size, [&](std::uint64_t offset) { return SectionHoldsByte(table, section, offset); });
}

std::uint64_t HeldPrefixLength(std::int64_t size, const std::function<bool(std::uint64_t)>& holds) {
    if (size <= 0) {
        return 0;
    }
    std::uint64_t missing =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(size), section_offset_limit);
    if (holds(missing - 1)) {
        return missing;
    }
    // The table holds a prefix of the section: find where it ends.
    std::uint64_t held = 0;
    while (missing - held > 1) {
        const std::uint64_t middle = held + (missing - held) / 2;
        if (holds(middle - 1)) {
            held = middle;
        } else {
            missing = middle;
        }
    }
    return held;
}

bool RangeHolds(std::uint64_t outer, std::uint64_t outer_size, std::uint64_t inner,
                std::uint64_t inner_size) {
    if (inner < outer) {
        return false;
    }
    const std::uint64_t offset = inner - outer;
    return offset <= outer_size && inner_size <= outer_size - offset;
}

} // namespace program_file

Section::~Section() = default;
SectionList::~SectionList() = default;

SectionImpl::SectionImpl(const program_file::FileShare& file, const handles::SectionHandle& handle)
    : file_(file), table_(file.File().SectionTable()), handle_(handle) {}

std::uint8_t SectionImpl::RawAttributes() {
    program_file::FileLock lock = file_.Lock();
    return table_->Attributes(handle_);
}

int SectionImpl::kind() {
    program_file::FileLock lock = file_.Lock();
    return table_->Type(handle_);
}

int SectionImpl::attributes() {
    const std::uint8_t raw = RawAttributes();
    return (raw & section_writable ? 1 : 0) | (raw & section_allocated ? 2 : 0) |
           (raw & section_executable ? 4 : 0);
}

std::string SectionImpl::name() {
    program_file::FileLock lock = file_.Lock();
    const char* name = table_->Name(handle_);
    return name == nullptr ? std::string() : std::string(name);
}

std::uint64_t SectionImpl::virtual_address() {
    program_file::FileLock lock = file_.Lock();
    return table_->Addr(handle_).value;
}

std::uint64_t SectionImpl::physical_address() {
    program_file::FileLock lock = file_.Lock();
    return table_->LoadAddr(handle_).value;
}

int SectionImpl::address_space() {
    program_file::FileLock lock = file_.Lock();
    return table_->AddressSpace(handle_);
}

std::int64_t SectionImpl::size() {
    program_file::FileLock lock = file_.Lock();
    return table_->Size(handle_);
}

std::int64_t SectionImpl::memory_size() {
    program_file::FileLock lock = file_.Lock();
    return static_cast<std::int64_t>(table_->MemorySize(handle_));
}

std::int64_t SectionImpl::alignment() {
    program_file::FileLock lock = file_.Lock();
    return static_cast<std::int64_t>(table_->Alignment(handle_));
}

int SectionImpl::word_size() {
    program_file::FileLock lock = file_.Lock();
    return table_->WordSize(handle_);
}

Scripting::Any SectionImpl::contents() {
    program_file::FileLock lock = file_.Lock();
    const std::uint8_t* bytes = table_->GetContentsPtr(handle_);
    if (bytes == nullptr) {
        return Scripting::Any(Scripting::Blob());
    }
    const std::uint64_t held = program_file::HeldContentsLength(*table_, handle_, size());
    // The blob's buffer keeps the program file, and so the table's contents, alive.
    std::shared_ptr<const char> data(file_.Owned(), reinterpret_cast<const char*>(bytes));
    return Scripting::Any(Scripting::Blob(std::move(data), static_cast<std::size_t>(held)));
}

bool SectionImpl::contains(const Section& other) {
    if ((RawAttributes() & section_s) == 0) {
        program_file::ThrowProgramFileError(section_container_not_segment);
    }
    auto& candidate = const_cast<SectionImpl&>(dynamic_cast<const SectionImpl&>(other));
    if ((candidate.RawAttributes() & section_s) != 0) {
        program_file::ThrowProgramFileError(section_candidate_segment);
    }
    return program_file::RangeHolds(virtual_address(), static_cast<std::uint64_t>(memory_size()),
                                    candidate.virtual_address(),
                                    static_cast<std::uint64_t>(candidate.size()));
}

std::string SectionImpl::__repr__() {
    return program_file::HandleText(handle_);
}

std::string SectionImpl::__str__() {
    program_file::FileLock lock = file_.Lock();
    const std::string address = file_.AddressText(virtual_address());
    const std::string kind_name = PaddedSectionText(program_file::SectionKindName(kind()), 13);
    char text[256];
    if ((RawAttributes() & section_s) != 0) {
        const int flags = attributes();
        std::string f;
        f += (flags & 1) ? "W" : "";
        f += (flags & 2) ? "A" : "";
        f += (flags & 4) ? "X" : "";
        std::snprintf(text, sizeof text,
                      "Segment(%s 0x%08" PRIx64 " %s %s 0x%08" PRIx64 " 0x%08" PRIx64
                      " %s 0x%" PRIx64 ")",
                      kind_name.c_str(), table_->DataOffset(handle_), address.c_str(),
                      file_.AddressText(physical_address()).c_str(),
                      static_cast<std::uint64_t>(size()), static_cast<std::uint64_t>(memory_size()),
                      PaddedSectionText(f, 3).c_str(), static_cast<std::uint64_t>(alignment()));
        return text;
    }
    std::string section_name = name();
    if (section_name.empty()) {
        section_name = "(no name)";
    }
    std::snprintf(text, sizeof text, "0x%08" PRIx64, static_cast<std::uint64_t>(size()));
    return "Section(" + PaddedSectionText(section_name, 18) + " " + address + " " + kind_name +
           " " + text + ")";
}

Section* SectionListImpl::item(std::size_t index) {
    if (index >= handles_.size()) {
        throw std::out_of_range(section_list_range);
    }
    return new SectionImpl(file_, handles_[index]);
}
