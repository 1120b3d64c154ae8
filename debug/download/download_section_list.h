#pragma once

// The sections, or the segments, of a program file that a download writes into target memory,
// with the target addresses, memory types and byte counts the block writers need, and the byte
// total that drives the progress display.

#include "foundation/numbers/target_address.h"
#include "objfile/handles.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGenericThread;
class CProgressEx;
class CSectionTable;
class ProgramFileContext;

struct DownLoadSection {
    // The section table's attribute byte: 0x08 executable, 0x40 a segment.
    std::uint32_t attributes = 0;
    // Bytes in the file.
    std::uint32_t size = 0;
    // In bytes: the element's memory size times the unit of its memory type.
    std::uint32_t memorySize = 0;
    std::uint32_t alignment = 0;
    TargetAddress address;
    std::string name;
    std::int32_t wordSize = 0;
    std::int32_t memoryType = 0;
    // Held by the program file, valid while it is loaded; null when the element has none.
    const std::uint8_t* contents = nullptr;
};

// Request bits that the collection reads.
namespace download_request {
constexpr std::uint32_t kSymbols = 0x2;
constexpr std::uint32_t kIncludeBss = 0x80;
constexpr std::uint32_t kGapFilling = 0x2000;
constexpr std::uint32_t kCheckSections = 0x8000;
} // namespace download_request

// What the writers of one load work from.
struct CDownLoadParms {
    ProgramFileContext* context = nullptr;
    std::uint32_t flags = 0;
    CProgressEx* progress = nullptr;
    std::vector<DownLoadSection> sections;
    float byteTotal = 0;
    TargetAddress entryPoint;
    bool bySegments = true;
    bool verify = false;
    bool includeBss = false;
};

// The state of one load, as far as the collection of its sections uses it.
struct CDownLoadState {
    std::uint32_t requestFlags = 0;
    CProgressEx* progress = nullptr;
    CGenericThread* thread = nullptr;
    std::unique_ptr<CDownLoadParms> parameters;
    float byteTotal = 0;
    bool includeBss = false;
};

// True for ".bss" and ".sbss" only.
bool IsBssSectionName(const std::string& name);

// Fills the parameters' list from the context's program file, by sections or by segments, and
// stores the byte total. A failed program file, an element whose bytes the file lacks and an
// element that would pass the end of the address space throw DownLoadException (severity 2).
void CollectDownLoadSections(ProgramFileContext& context, CDownLoadState& state);
// Hands the element to the thread's section check when the request asks for it; a warning is
// shown on the progress object.
void CheckDownLoadSection(ProgramFileContext& context, CDownLoadState& state, CSectionTable& table,
                          const handles::SectionHandle& element);
void AddDownLoadSection(ProgramFileContext& context, CDownLoadState& state, CSectionTable& table,
                        const handles::SectionHandle& element);
