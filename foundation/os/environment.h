#pragma once

// A process environment: entries NAME=VALUE, with names matched without regard to letter case.
// It starts as a copy of the running program's environment, can be changed and read by name,
// expands $NAME references in texts, and becomes the environment of a child process.

#include "foundation/text/string_utils.h"

#include <optional>
#include <string>
#include <vector>

namespace ipc {

class environment {
public:
    using entry_list = std::vector<std::string>;
    using const_iterator = entry_list::const_iterator;

    // A copy of the running program's environment.
    environment();
    // The entries of a block laid out like the program's own: texts ended by a null pointer.
    explicit environment(const char* const* block);

    // Replaces the entry of the same name (the new entry's spelling of the name wins), or adds
    // one.
    void set(const std::string& entry);

    // The entry of that name, or entries().end(). Lookups may reorder the entries, which
    // invalidates positions found before; one thread at a time.
    const_iterator find(const std::string& name) const;
    // The text after the first "=" of the entry, or nothing when there is no such entry.
    std::optional<std::string> get(const std::string& name) const;
    std::string get(const std::string& name, const std::string& fallback) const;

    // get(name, "") of this environment; the function must not outlive it.
    zel::variable_lookup lookup_function() const;

    // The text with $NAME, ${NAME} and $(NAME) replaced, recursively, from this environment;
    // unknown names become the empty text.
    std::string expand(const std::string& text) const;

    // Takes the leading NAME=VALUE words of a command line into this environment, each value
    // expanded through lookup (all are expanded before any is set), and returns the rest of the
    // command line; empty when nothing but assignments was given.
    std::string apply_assignments(const std::string& command_line,
                                  const zel::variable_lookup& lookup);

    // In their stored order, as a child process gets them.
    const entry_list& entries() const noexcept { return entries_; }

private:
    void ensure_sorted() const;

    // Sorting is bookkeeping, not a change of content, so reads may do it.
    mutable bool sorted_ = true;
    mutable entry_list entries_;
};

} // namespace ipc
