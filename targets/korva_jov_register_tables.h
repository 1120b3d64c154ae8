#pragma once

// The static Korva and Jov register tables that the naming scheme searches, and the Korva
// constant sets. The data lives in the register description tables library.

#include "targets/korva_constants.h"
#include "targets/register_name_entry.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace targets {

// A name table: its first entry and its number of entries.
struct register_name_table {
    const register_name_entry* first;
    std::size_t count;
};

// Korva register names to Korva register indexes (0 to 327): 355 entries.
register_name_table korva_register_names();
// Jov register names to Jov register indexes (0 to 2433): 2430 entries.
register_name_table jov_register_names();

// The four Korva constant sets; callers reach them through select_korva_constants.
extern const korva_constants korvaip_constants;
extern const korva_constants belvar_constants;
extern const korva_constants fasker_constants;
extern const korva_constants pyrn2_constants;

// Builds a name table from rows given in any order: keeps the names, sorts the entries by
// name in byte order and refuses a name given twice. Tables whose rows follow from ranges
// and families are made this way once at start-up.
class register_name_table_builder {
public:
    register_name_table_builder() = default;
    // Entries point into the kept names; a copy would point into the original's.
    register_name_table_builder(const register_name_table_builder&) = delete;
    register_name_table_builder& operator=(const register_name_table_builder&) = delete;
    register_name_table_builder(register_name_table_builder&&) = default;
    register_name_table_builder& operator=(register_name_table_builder&&) = default;

    void add(std::string name, std::uint32_t index);
    // prefix + N + suffix for N = first to last (decimal), each with index base + step * N.
    void add_family(const std::string& prefix, std::uint32_t first, std::uint32_t last,
                    std::uint32_t base, std::uint32_t step = 1, const std::string& suffix = "");
    // Sorts the entries; throws std::logic_error naming the first duplicate.
    void finish();

    register_name_table table() const { return {entries_.data(), entries_.size()}; }

private:
    std::deque<std::string> names_; // a deque never moves what it holds
    std::vector<register_name_entry> entries_;
};

} // namespace targets
