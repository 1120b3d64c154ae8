#pragma once

// The Korva and Jov naming schemes: each is an index-name array, a name table and a list of
// contexts, and the register naming operations treat both alike.

#include "targets/korva_jov_register_tables.h"
#include "targets/register_naming.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace targets {

struct named_context {
    const char* name;
    std::uint32_t number;
    context_register_list registers;
};

struct naming_scheme {
    // The scheme's name in its error texts.
    const char* name;
    // One entry per index: the names separated by single blanks, the preferred first; an
    // empty entry is an index without names.
    std::vector<std::string> index_names;
    // Lower-case names to indexes, sorted for binary search.
    register_name_table names;
    // In the order in which a context name is compared.
    std::vector<named_context> contexts;
};

const naming_scheme& korva_naming_scheme();
const naming_scheme& jov_naming_scheme();

// Size in bytes of a Jov register: 1 for the DS registers of every copy, 2 for the stack
// counters, 4 for the others.
std::uint32_t jov_register_size(std::uint32_t index);

// Registers first to last of a context, each size bytes.
struct register_run {
    std::uint32_t first;
    std::uint32_t last;
    std::uint32_t size = 4;
};

// A context of the registers of its runs, in the order given.
named_context make_context(const char* name, std::uint32_t number,
                           std::initializer_list<register_run> runs);

} // namespace targets
