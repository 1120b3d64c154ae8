#pragma once

// The script module's exception classes, as both language bindings make them: each class's name,
// its base and the library errors it stands for. The Python and the Java translation raise the
// class this table picks, so a failure reaches either language as the same class with the same
// chain of bases.

#include <cstddef>
#include <cstdint>

namespace Scripting {

class Error;

struct ScriptExceptionClass {
    const char* name;
    const char* base;                  // null for the root
    bool (*takes)(const Error& error); // null for the classes of the probe protocol
    int category;                      // the protocol category taken (0: any), or -1
    int code;                          // the protocol code taken, or -1 for the whole category
};

// All classes, every base before the classes derived from it.
std::size_t script_exception_class_count() noexcept;
const ScriptExceptionClass& script_exception_class(std::size_t index) noexcept;
// The index of the class of that name, or the count when there is none.
std::size_t script_exception_index(const char* name) noexcept;

// The index of the most derived class standing for a library error (the root when none of the
// others does), and of the class for a protocol error of that category and code (the index of
// CommsBaseError at least).
std::size_t script_exception_index_for(const Error& error) noexcept;
std::size_t script_exception_index_for(std::uint16_t category, std::uint16_t code) noexcept;

// The index of the root class, "Error".
std::size_t script_exception_root() noexcept;

} // namespace Scripting
