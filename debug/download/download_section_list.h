#pragma once

// The sections, or the segments, of a program file that a download writes into target memory,
// with the target addresses, memory types and byte counts the block writers need, and the byte
// total that drives the progress display.

#include "debug/download/download_state.h"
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

// An address of a file with 32-bit addresses as a thread with 64-bit addresses places it:
// sign-extended, so that an address in kseg0 stays there rather than landing in the user
// segment. Other addresses are returned as they are.
std::uint64_t PlacedForThread(std::uint64_t address, std::uint32_t threadKind, bool narrowFile);
// The entry point of the context's program file, placed for the context's thread.
TargetAddress ProgramEntryPoint(ProgramFileContext& context);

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
// After the image of a load by sections is written: hands each section written to the thread's
// section list, as loaded; a warning it gives is shown on the progress object. A load by
// segments knows no sections and hands none.
void HandLoadedSectionsToThread(CDownLoadState& state);
