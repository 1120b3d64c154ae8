#include "debug/download/download_section_list.h"

#include "debug/download/download_exception.h"
#include "debug/download/progress.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "objfile/obj_file_mux.h"
#include "objfile/section_table.h"

#include <limits>
#include <stdexcept>

namespace {

// Texts of the elements a download refuses; the element's kind and name follow.
const char* const no_contents_text =
    "Error: Program File is truncated - no contents in the file for ";
const char* const past_address_space_text =
    "Error: Program File places past the end of the address space the ";

constexpr std::uint8_t kSegmentAttribute = section_s;

// Segments have no names: they are known by their load address.
std::string ElementText(bool segment, const std::string& name, std::uint64_t load,
                        std::uint32_t kind) {
    if (name.empty())
        return std::string(segment ? "segment" : "section") + " at " +
               TargetAddress(load, kind).ToString();
    return std::string(segment ? "segment" : "section") + " \"" + name + "\"";
}

CDownLoadParms& ParametersOf(CDownLoadState& state) {
    if (!state.parameters)
        throw std::logic_error("Download sections are collected into the parameters of a load");
    return *state.parameters;
}

// Whether the file has 32-bit addresses.
bool IsNarrow(CObjFile* file) {
    return file != nullptr && file->address_kind() == 1;
}

bool BySections(CObjFile& file) {
    if (file.ABI() == 0)
        return true;
    const int architecture = file.Architecture();
    return file.ABI() == 9 && file.Information().family == 4 &&
           (architecture == 1 || architecture == 2);
}

// What a download does with an element of the table: segments alone in segment mode, else the
// standard sections and the ".bss" and ".sbss" ones, which only count when asked for; checked
// either way.
enum class ElementRole { skipped, checked, written };

ElementRole RoleOf(CSectionTable& table, const handles::SectionHandle& element, bool bySegments,
                   bool includeBss, std::uint64_t& bytes) {
    const std::uint8_t type = table.Type(element);
    const bool segment = (table.Attributes(element) & kSegmentAttribute) != 0;
    const std::uint64_t size = static_cast<std::uint64_t>(table.Size(element));
    if (bySegments) {
        if (type != section_standard || !segment)
            return ElementRole::skipped;
        bytes = includeBss ? table.MemorySize(element) : size;
        return ElementRole::written;
    }
    bytes = size;
    if (type == section_standard && !segment)
        return ElementRole::written;
    if (type == section_uninitialised && IsBssSectionName(table.Name(element)))
        return includeBss ? ElementRole::written : ElementRole::checked;
    return ElementRole::skipped;
}

} // namespace

std::uint64_t PlacedForThread(std::uint64_t address, std::uint32_t threadKind, bool narrowFile) {
    if (threadKind != TargetAddress::kind_64 || !narrowFile)
        return address;
    address &= 0xFFFFFFFFu;
    if ((address & 0x80000000u) != 0)
        address |= 0xFFFFFFFF00000000ull;
    return address;
}

TargetAddress ProgramEntryPoint(ProgramFileContext& context) {
    CObjFileMux& file = *context.ProgramFile();
    const std::uint32_t kind = context.OwningThread()->addressKind();
    return TargetAddress(
        PlacedForThread(file.EntryPoint().value, kind, IsNarrow(file.PrimaryFile())), kind);
}

bool IsBssSectionName(const std::string& name) {
    return name == ".bss" || name == ".sbss";
}

void CheckDownLoadSection(ProgramFileContext& context, CDownLoadState& state, CSectionTable& table,
                          const handles::SectionHandle& element) {
    if ((state.requestFlags & download_request::kCheckSections) == 0)
        return;
    CGenericThread& thread = *context.OwningThread();
    const std::uint32_t kind = thread.addressKind();
    CGenericThread::DownLoadSectionCheck check;
    check.wordSize = table.WordSize(element);
    check.alignment = static_cast<std::uint32_t>(table.Alignment(element));
    check.memorySize = table.MemorySize(element);
    check.size = static_cast<std::uint64_t>(table.Size(element));
    check.executable = (table.Attributes(element) & section_executable) != 0;
    check.addressSpace = table.AddressSpace(element);
    check.address = TargetAddress(table.AddrImpl(element), kind, 0);
    check.loadAddress = TargetAddress(table.LoadAddrImpl(element), kind, 0);
    check.name = table.Name(element);
    const std::string warning = thread.CheckDownLoadSection(check);
    if (!warning.empty() && state.progress != nullptr) {
        state.progress->Message("warning: " + warning);
        state.progress->Refresh();
    }
}

void AddDownLoadSection(ProgramFileContext& context, CDownLoadState& state, CSectionTable& table,
                        const handles::SectionHandle& element) {
    CGenericThread& thread = *context.OwningThread();
    const std::uint32_t kind = thread.addressKind();
    const std::uint8_t attributes = table.Attributes(element);
    const bool segment = (attributes & kSegmentAttribute) != 0;
    const std::string name = table.Name(element);
    const std::int64_t size = table.Size(element);
    const std::uint8_t* contents = table.GetContentsPtr(element);
    std::uint64_t load = table.LoadAddrImpl(element);
    // Written as they stand, missing bytes would reach the target as zeros.
    if (table.Type(element) == section_standard && size > 0 && contents == nullptr)
        throw DownLoadException(DownLoadException::kError,
                                no_contents_text + ElementText(segment, name, load, kind));

    CObjFileMux* mux = context.ProgramFile();
    load = PlacedForThread(load, kind,
                           IsNarrow(mux != nullptr ? mux->FileOfOwner(element.Owner()) : nullptr));
    const std::int32_t space = table.AddressSpace(element);
    const std::uint32_t memoryType = thread.MemoryTypeFor(space, TargetAddress(load, kind, 0));
    // Load addresses and memory sizes count the memory type's own units (a Jov code unit is 3 or
    // 12 bytes), not the bytes of one access.
    const std::uint64_t unit = thread.MemoryUnitSize(memoryType);
    const std::uint64_t memorySize = table.MemorySize(element);

    // The element's bytes in memory must fit the record and end within the address space; a
    // size past it would otherwise be allocated and written round the top.
    const std::uint64_t limit =
        kind == TargetAddress::kind_32 ? 0xFFFFFFFFull : std::numeric_limits<std::uint64_t>::max();
    bool fits = unit != 0 && size >= 0 && static_cast<std::uint64_t>(size) <= 0xFFFFFFFFu &&
                memorySize <= 0xFFFFFFFFu / unit;
    std::uint64_t address = load * unit;
    if (fits && load != 0 && address / load != unit && kind != TargetAddress::kind_32)
        fits = false;
    if (kind == TargetAddress::kind_32)
        address &= 0xFFFFFFFFu;
    // The run address is placed and counted as the load address; only the bytes at the load
    // address are checked against the address space, as only they are written.
    std::uint64_t run =
        PlacedForThread(table.AddrImpl(element), kind,
                        IsNarrow(mux != nullptr ? mux->FileOfOwner(element.Owner()) : nullptr)) *
        unit;
    if (kind == TargetAddress::kind_32)
        run &= 0xFFFFFFFFu;
    const std::uint64_t bytes = fits ? memorySize * unit : 0;
    if (fits && bytes != 0 && bytes - 1 > limit - address)
        fits = false;
    if (!fits)
        throw DownLoadException(DownLoadException::kError,
                                past_address_space_text + ElementText(segment, name, load, kind));

    DownLoadSection record;
    record.attributes = attributes;
    record.size = static_cast<std::uint32_t>(size);
    record.memorySize = static_cast<std::uint32_t>(bytes);
    record.alignment = static_cast<std::uint32_t>(table.Alignment(element));
    record.address = TargetAddress(address, kind, 0);
    record.runAddress = TargetAddress(run, kind, 0);
    record.name = name;
    record.wordSize = table.WordSize(element);
    record.memoryType = static_cast<std::int32_t>(memoryType);
    record.contents = contents;
    ParametersOf(state).sections.push_back(record);
}

void HandLoadedSectionsToThread(CDownLoadState& state) {
    if (!state.parameters || state.parameters->bySegments || state.thread == nullptr)
        return;
    CGenericThread& thread = *state.thread;
    for (const DownLoadSection& record : state.parameters->sections) {
        if ((record.attributes & kSegmentAttribute) != 0)
            continue;
        CGenericThread::ProgramSection section;
        section.name = record.name;
        section.address = record.runAddress;
        section.loadAddress = record.address;
        section.memoryType = static_cast<std::uint32_t>(record.memoryType);
        section.loaded = true;
        section.size = record.size;
        section.memorySize = record.memorySize;
        section.flags = record.attributes;
        section.alignment = record.alignment;
        const std::string warning = thread.AddProgramSection(section);
        if (!warning.empty() && state.progress != nullptr) {
            state.progress->Message("warning: " + warning);
            state.progress->Refresh();
        }
    }
}

void CollectDownLoadSections(ProgramFileContext& context, CDownLoadState& state) {
    CDownLoadParms& parameters = ParametersOf(state);
    parameters.sections.clear();
    float total = 0;
    CObjFileMux* file = context.ProgramFile();
    if (file == nullptr || context.OwningThread() == nullptr)
        throw std::logic_error("Download sections are collected from a thread's program file");
    if (file->IsFailed())
        throw DownLoadException(DownLoadException::kError,
                                ComposeProgramFileError(*file, ProgramFileGenericError()));
    if (state.progress != nullptr)
        state.progress->SetSymbolsPhase((state.requestFlags & download_request::kSymbols) != 0);

    CSectionTable& table = *file->SectionTable();
    parameters.bySegments = !BySections(*file) && table.HasSegments();
    context.OwningThread()->ResetForDownLoad();
    const bool includeBss = (state.requestFlags & download_request::kIncludeBss) != 0;

    for (TableRange<handles::SectionHandle> r = table.begin(); r != table.end();
         r.current = table.iterate(r.next)) {
        const handles::SectionHandle& element = r.current;
        std::uint64_t bytes = 0;
        const ElementRole role = RoleOf(table, element, parameters.bySegments, includeBss, bytes);
        if (role == ElementRole::skipped)
            continue;
        CheckDownLoadSection(context, state, table, element);
        if (role == ElementRole::checked)
            continue;
        total += static_cast<float>(bytes);
        AddDownLoadSection(context, state, table, element);
    }
    state.byteTotal = total;
    parameters.byteTotal = total;
}
