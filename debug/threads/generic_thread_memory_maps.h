// Memory maps, the call-stack memory cache and the remaining register and memory operations of a
// thread (inside CGenericThread).

// ---- Memory types and memory maps. ----
// The thread's memory types; the base has one, 0 "Ram".
virtual MemoryTypeMap GetMemoryTypes();
// The memory types as the model keeps them between changes of what they are built from, for the
// questions every access asks (HasMemoryType, MemoryUnitSize); null when the model builds them
// at every question, as the base does.
virtual const MemoryTypeMap* KeptMemoryTypes() {
    return nullptr;
}
// Adds the model's default regions to a map no board description configured, logging what it
// added; true when it added any. The base adds none (and so does nothing when
// alreadyConfigured is set).
virtual bool BuildDefaultMemoryMap(bool alreadyConfigured, MemoryMap& map, zel::logger& logger);
// The thread model's description of a memory type; the base answers the unit of
// GetMemoryAccessUnit, a map of its own, no fixed access size, and flag 1 for type 0.
virtual MemoryTypeDescription GetMemoryTypeDescription(std::uint32_t memoryType);
// The map of the memory type, made on demand; types that alias another share its map, and a
// child sharing its parent's memory uses the parent's. User regions added since the last
// call are placed in it first.
MemoryMapPtr GetMemoryMap(std::uint32_t memoryType);
// Sets enabled to whether the map of the type describes memory (its default otherwise);
// under Linux or child-thread awareness enabled is left alone. Always true.
bool IsMemoryMapEnabled(bool& enabled, std::uint32_t memoryType);
// One access attribute byte per byte of the range (3: read-write); false when it cannot be had.
bool QueryMemoryMap(std::uint32_t memoryType, const TargetAddress& address, std::uint64_t size,
                    std::uint8_t* attributes);
bool IsMemoryTypeOfWidth(std::uint32_t memoryType, std::uint32_t width);
// The address the memory maps know an access at the address by; the base takes it as it is.
virtual TargetAddress MemoryMapAddress(const TargetAddress& address);
// The map's form of an address: MemoryMapAddress in the thread's address kind.
TargetAddress MapForm(const TargetAddress& address);
// The access rules of the range for an access of that direction, access mode and access size:
// the map's validity ranges cut to the range (and to the type's own extent when it has one),
// sorted, at the caller's addresses whatever form the map knows them by.
MemoryAccessRequests BuildAccessRequests(std::uint32_t memoryType, const TargetAddress& address,
                                         std::uint64_t size, std::int32_t direction,
                                         std::int32_t accessMode, std::int32_t accessSize);
// Whether the thread lists the memory type.
bool HasMemoryType(std::uint32_t memoryType);
// Bytes per address unit of the type's description; 1 for a type the thread does not list.
std::uint32_t MemoryUnitSize(std::uint32_t memoryType);
// A count of the type's units in bytes; memory type 0 counts bytes.
std::uint64_t UnitsToBytes(std::uint32_t memoryType, std::uint64_t count);
// Keeps the region for the memory maps and marks them for a rebuild; answers "".
std::string AddLoadedSection(const MemoryRegionRequest& region);
// Forgets the first kept region equal to this one, so that maps made from now on leave it out
// (a map made already keeps its range); false when none was kept.
bool RemoveLoadedSection(const MemoryRegionRequest& region);
// A section of a loaded program as the thread keeps it for its memory map.
struct ProgramSection {
    std::string name;
    TargetAddress address;
    TargetAddress loadAddress;
    std::uint32_t memoryType = 0;
    // Set when the section's bytes are in target memory.
    bool loaded = false;
    std::uint64_t size = 0;
    std::uint64_t memorySize = 0;
    std::uint32_t flags = 0;
    std::uint32_t info = 0;
    std::uint32_t alignment = 0;
};
// Keeps a section of a loaded program and marks the memory maps for a rebuild, which opens the
// parts of the section that the map of its memory type has no rule for (a map that restricts
// nothing stays as it is); the answer is a warning about the section, "" from the base. The
// sections are kept until the next download.
virtual std::string AddProgramSection(const ProgramSection& section);
const std::vector<ProgramSection>& ProgramSections() const {
    return programSections_;
}
// Forgets the user regions and every map, then has the target reload its board description.
void ClearUserRegions();
const std::vector<MemoryRegionRequest>& UserRegions() const {
    return userRegions_;
}
// Takes up a (re)loaded board support: unless the thread shares its parent's memory, every
// memory map is rebuilt from the board's memory blocks and register sections of its type (each
// type's outcome reported to progress) and marked for a rebuild at level 2; then the thread's
// program-file and call-stack caches are forgotten in any case.
void TakeUpBoardSupport(const bsp::ZizContext& support, zel::progress& progress);
static const char* const kMemoryTypeCollected;
static const char* const kMemoryTypeMissing;
// Whether code at the address may be reached: true without a map of type 0, when the map
// cannot answer or every byte of a longest instruction is accessible; otherwise whether the
// accessible bytes at least hold a breakpoint instruction.
bool IsAccessibleAt(const TargetAddress& address);
// The size of the software-breakpoint instruction the thread would plant at the address.
virtual std::uint32_t GetBreakInstructionSize(const TargetAddress& address);

// ---- Call-stack memory. ----
// A checked read through the "CallStack" cache, made on first use from the board
// description's "CacheSize" and "CacheWays". Part units give code 3, a range that would
// wrap past the top of the address space code 7.
MemoryAccessResults ReadCallStackMemory(const TargetAddress& address, std::uint64_t size,
                                        void* buffer, const MemoryAccessOptions& request);
// An evaluation's read of the halted thread's live stack (from the innermost frame's stack
// pointer up, where the frames hold their words), in target order, made as the request asks
// (its memory type, access mode, flags and masking): an aligned stretch at a time through the
// "CallStack" cache, which keeps it apart from blocks read in another type or mode, as long as
// the cache lasts (until a run, step or write, and never past the script call). False, with
// nothing read, for any other memory, for a read in the one-shot mode (the stretch would touch
// bytes the caller did not ask for) and for a stretch that cannot be read whole: the caller
// reads that as it would otherwise.
bool ReadLiveStack(const TargetAddress& address, std::uint64_t size, void* buffer,
                   const MemoryAccessOptions& request);
// Null until the first call-stack read.
const CallStackMemoryCache* GetCallStackMemoryCache() const {
    return callStackMemory_.get();
}

// ---- Other memory operations. ----
// Writes value under mask to every 32-bit word of the range with the comms' read-modify-write,
// in pieces the comms accepts; stretches the memory map refuses answer code 5. Then the
// call-stack memory is forgotten.
MemoryAccessResults FillMemory(const TargetAddress& address, std::uint64_t size,
                               std::uint32_t fillFlag, std::uint32_t value, std::uint32_t mask,
                               std::uint32_t memoryType);
struct InstructionBytes {
    // The instruction's length in bytes, as a decoder found it.
    std::uint8_t length = 0;
    // The instruction's address; after the read, the address of the first byte read.
    TargetAddress address;
    std::vector<std::uint8_t> bytes;
    // Where in bytes the instruction starts: a model whose decoder looks at the code around an
    // instruction reads from below it.
    std::uint32_t offset = 0;
    bool result = false;
};
// Reads GetMaxInstrSize bytes at the record's address with breakpoints masked (offset 0).
virtual bool ReadInstructionBytes(InstructionBytes& instruction);
// Reads length bytes of code at the record's address into its bytes, as ReadInstructionBytes
// reads an instruction.
bool ReadCodeBytes(InstructionBytes& instruction, std::size_t length);
// Translates an access of length target-order bytes at address between the thread's view of
// code and the form the code has in memory: a read after it is made, a write before it is. A
// read that ends in the first half of an instruction sets incomplete; limit (kind 0: none) is the
// end of the visible range. False when the access needs no translation, which leaves the buffer
// alone; the base has none to make.
virtual bool TranslateCodeAccess(bool read, const TargetAddress& address, std::uint64_t length,
                                 std::uint8_t* buffer, bool& incomplete,
                                 const TargetAddress& limit);
// The address plus the record's instruction length, in the address's own width.
virtual TargetAddress AdvanceAddress(const TargetAddress& address,
                                     const InstructionBytes& instruction);
virtual MemoryAccessResults CompareMemory(const std::uint8_t* memory, const std::uint8_t* file,
                                          std::uint64_t length, const TargetAddress& start);
// Where a read or write of the address is served from instead of the target; the base has
// no shadow memory.
virtual bool GetShadowLocationForRead(std::uint32_t memoryType, const TargetAddress& address,
                                      TargetAddress& location, std::uint32_t& bytes);
virtual bool GetShadowLocationForWrite(const TargetAddress& address, std::uint32_t bytes,
                                       TargetAddress& location);

private:
void ResetCallStackMemory(std::uint32_t value);
// Places the user regions in the maps that exist.
void ApplyUserRegions();
// Opens, in the maps that exist, the parts of the program sections that no rule covers.
void ApplyProgramSections();

std::map<std::uint32_t, MemoryMapPtr> memoryMaps_;
std::map<std::uint32_t, MemoryTypeDescription> memoryTypeDetails_;
std::vector<MemoryRegionRequest> userRegions_;
std::vector<ProgramSection> programSections_;
std::shared_ptr<CallStackMemoryCache> callStackMemory_;

public:
// ---- Register partners and sub-registers. ----
// A piece of a register that the target keeps in another register: that register's number,
// part and instance, and where the piece lies in the value (bytes up from bit 0).
struct SubRegisterPiece {
    std::uint32_t number = 0;
    std::uint8_t part = 0;
    std::uint32_t instance = 0;
    std::uint32_t offset = 0;
    std::uint32_t count = 0;
};
// The pieces a register is written as; the base splits none (false).
virtual bool ExtractSubRegister(const RegisterSpecification& reg,
                                std::vector<SubRegisterPiece>& pieces);
// A context register read for a wanted width in bytes (-1: its own). A register narrower
// than that is joined with its partner (GetRegisterPartner) into one 64-bit value, the
// partner the high half on a little-endian core and the low half on a big-endian one.
bool ReadRegisterFromContext(std::uint32_t number, integer_variant& value, int width);
// Splits a value wider than the register between it and its partner as the read joins them.
// Both must be writable, else nothing is written.
bool WriteRegisterToContext(std::uint32_t number, const integer_variant& value, int width);
// Keeps a register write for the flush: split into the model's pieces when it names any
// (each at most 8 bytes from the value's low 8), else under its own number when it has at
// most 4 bytes; a later write of a number replaces the earlier one.
void RecordPendingWrite(const RegisterSpecification& reg, std::uint32_t size,
                        const integer_variant& value);

// A register write as a script asks for it: a context register is written for the wanted
// width (see WriteRegisterToContext). After a successful write, unless quiet, the target's
// breakpoint managers hear of it (kRegisterWrittenEvent) with the thread's stop reason and
// detail for a software thread or thread context, 0 and 0 for a hardware thread.
bool WriteRegister(std::uint32_t number, const integer_variant& value, bool quiet, int width);
static constexpr std::uint32_t kRegisterWrittenEvent = 7;

private:
void NotifyRegisterWritten();
// Where a register that aliases another lies in a big-endian context held in target order:
// a 4-byte register aliasing an 8-byte one is its low word, 4 bytes further on (the entry's
// offset is moved); true for an 8-byte register aliasing 4-byte ones, whose halves are
// swapped.
bool ApplyAliasLayout(ThreadRegisterEntry& entry);
// The partner of a context register narrower than width; false when it has none.
bool FindWidePartner(const ThreadRegisterEntry& entry, int width, ThreadRegisterEntry& partner);

public:
