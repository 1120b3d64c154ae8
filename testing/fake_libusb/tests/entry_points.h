#pragma once

// The entry points of a stand-in library loaded with dlopen from its file, reached as its users
// reach them. A test declares a struct with a member `void* handle` (the dlopen result) followed
// by one STAND_IN_ENTRY(name) per entry point.

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace stand_in_test {

// The symbol as a function of the given type; throws std::runtime_error when it is missing.
template <typename Function>
Function* resolve(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) {
        throw std::runtime_error(std::string("missing symbol ") + name);
    }
    return reinterpret_cast<Function*>(symbol);
}

} // namespace stand_in_test

#define STAND_IN_ENTRY(name)                                                                       \
    decltype(&::name) name = stand_in_test::resolve<decltype(::name)>(handle, #name)
