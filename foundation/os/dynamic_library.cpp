#include "foundation/os/dynamic_library.h"

#include "foundation/os/file_system.h"
#include "foundation/os/path_name.h"

#include <dlfcn.h>

namespace zel {
namespace dynamic {

namespace {

const char* const error_prefix = "dynamic library '";
const char* const error_infix = "' failed : ";
const char* const could_not_load = "could not load (";
const char* const could_not_load_end = ")";
const char* const not_found_suffix = "' not found";
const char* const candidate_separator = " : ";
const char* const no_names = "No dynamic library names specified";

std::string host_error() {
    const char* text = ::dlerror();
    return text != nullptr ? text : std::string();
}

} // namespace

error::error(const std::string& library, const std::string& reason)
    : std::runtime_error(error_prefix + library + error_infix + reason), library_(library),
      reason_(reason) {}

symbol_not_found::symbol_not_found(const std::string& library, const std::string& symbol)
    : error(library, "'" + symbol + not_found_suffix), symbol_(symbol) {}

library::library(const std::string& name) : name_(name) {
    if (name.empty()) {
        return;
    }
    void* handle = ::dlopen(name.c_str(), RTLD_NOW);
    if (handle == nullptr) {
        throw error(name, could_not_load + host_error() + could_not_load_end);
    }
    handle_ = shared_resource<void*, handle_traits>(handle, [](void* h) { ::dlclose(h); });
}

void* library::symbol(const std::string& name) const {
    void* address = find_symbol(name);
    if (address == nullptr) {
        throw symbol_not_found(name_, name);
    }
    return address;
}

void* library::find_symbol(const std::string& name) const noexcept {
    void* handle = handle_ ? handle_.get() : RTLD_DEFAULT;
    return ::dlsym(handle, name.c_str());
}

std::string library::file_name() const {
    std::string path = file_ops::module_path(handle_.get());
    return path.empty() ? name_ : path;
}

library load_first(const std::string& name, const std::vector<std::string>& candidates) {
    if (candidates.empty()) {
        throw error(name, no_names);
    }
    std::string reasons;
    for (const auto& candidate : candidates) {
        try {
            return library(candidate);
        } catch (const error& e) {
            if (!reasons.empty()) {
                reasons += '\n';
            }
            reasons += candidate + candidate_separator + e.reason();
        }
    }
    throw error(name, reasons);
}

library load_from(const std::string& file_name, const std::vector<std::string>& directories) {
    std::vector<std::string> candidates;
    if (file_ops::path_type_of(file_name) != file_ops::path_type::relative) {
        candidates.push_back(file_name);
    } else {
        for (const auto& directory : directories) {
            candidates.push_back(file_ops::join_path(directory, file_name, '/'));
        }
    }
    return load_first(file_name, candidates);
}

} // namespace dynamic
} // namespace zel
