#pragma once

// Shared libraries loaded at run time: by name, from the first of several candidate names, or
// from a list of directories. A library stays loaded while any copy of its object (or of a
// function taken from it) lives.

#include "foundation/base/shared_resource.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zel {
namespace dynamic {

class error : public std::runtime_error {
public:
    error(const std::string& library, const std::string& reason);
    const std::string& library() const noexcept { return library_; }
    const std::string& reason() const noexcept { return reason_; }

private:
    std::string library_;
    std::string reason_;
};

class symbol_not_found : public error {
public:
    symbol_not_found(const std::string& library, const std::string& symbol);
    const std::string& symbol() const noexcept { return symbol_; }

private:
    std::string symbol_;
};

class library {
public:
    // The running program itself: symbols come from the program's global scope.
    library() = default;
    // Loads the library with every symbol resolved at once; an empty name loads nothing and
    // stands for the program.
    explicit library(const std::string& name);

    // Never null: a missing symbol raises symbol_not_found.
    void* symbol(const std::string& name) const;
    void* find_symbol(const std::string& name) const noexcept;
    std::string file_name() const;
    const std::string& name() const noexcept { return name_; }

private:
    struct handle_traits {
        static void* none() noexcept { return nullptr; }
        static bool valid(void* handle) noexcept { return handle != nullptr; }
    };

    std::string name_;
    shared_resource<void*, handle_traits> handle_;
};

// A function of a library, called like the function itself. It keeps the library loaded, so it
// can serve as the release action of an object that the library made and must free itself.
template <typename Sig>
class function;

template <typename R, typename... Args>
class function<R(Args...)> {
public:
    using pointer = R (*)(Args...);

    function(const library& from, const std::string& symbol)
        : library_(from), pointer_(reinterpret_cast<pointer>(from.symbol(symbol))) {}

    R operator()(Args... args) const { return pointer_(std::forward<Args>(args)...); }
    pointer get() const noexcept { return pointer_; }

private:
    library library_;
    pointer pointer_;
};

// The first of the candidates that loads; otherwise an error naming each candidate's reason.
library load_first(const std::string& name, const std::vector<std::string>& candidates);

// The file from the first of the directories that holds a loadable one; a file name with a root
// is tried alone. The host's own library search path is not used.
library load_from(const std::string& file_name, const std::vector<std::string>& directories);

} // namespace dynamic
} // namespace zel
