// What a program download asks of a thread before it writes a program (inside CGenericThread).

// One section or segment as the thread's section check sees it.
struct DownLoadSectionCheck {
    std::int32_t wordSize = 0;
    std::uint32_t alignment = 0;
    std::uint64_t memorySize = 0;
    std::uint64_t size = 0;
    bool executable = false;
    std::int32_t addressSpace = 0;
    TargetAddress address;
    TargetAddress loadAddress;
    std::string name;
};
// Drops the thread's per-program caches before a new program's sections are collected.
virtual void ResetForDownLoad();
// A warning for a section the thread will not accept or treats specially; empty when none (the
// base accepts every section).
virtual std::string CheckDownLoadSection(const DownLoadSectionCheck& section);
// One problem the thread's code check found in code about to be written.
struct DownLoadCodeProblem {
    // A message of the catalogue that says what is wrong.
    std::string message;
    TargetAddress address;
    // The offending instruction word.
    std::uint32_t instruction = 0;
};
// Checks length bytes of code (a section with the executable attribute) that are about to be
// written at the address; the base finds no problem.
virtual std::vector<DownLoadCodeProblem>
CheckDownLoadCode(const TargetAddress& address, std::uint64_t length, const std::uint8_t* data);
// The memory type that holds a load address of an address space; the base has only type 0.
virtual std::uint32_t MemoryTypeFor(std::int32_t addressSpace, const TargetAddress& address);
