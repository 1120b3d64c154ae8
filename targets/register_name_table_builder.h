#pragma once

// Builds a register name table from rows given in any order, for the tables whose rows follow
// from ranges and families of registers. Each is made once at start-up and kept for the
// program's life.

#include "targets/register_name_entry.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

namespace targets {

class register_name_table_builder {
public:
    register_name_table_builder() = default;
    // Entries point into the kept names; a copy would point into the original's.
    register_name_table_builder(const register_name_table_builder&) = delete;
    register_name_table_builder& operator=(const register_name_table_builder&) = delete;
    register_name_table_builder(register_name_table_builder&&) = default;
    register_name_table_builder& operator=(register_name_table_builder&&) = default;

    void add(std::string name, std::uint32_t index);
    // Rows whose names are static texts; the names are referred to, not copied.
    void add_rows(const register_name_entry* first, std::size_t count);
    template <std::size_t N>
    void add_rows(const register_name_entry (&rows)[N]) {
        add_rows(rows, N);
    }
    // prefix + N + suffix for N = first to last (decimal), each with index base + step * N.
    void add_family(const std::string& prefix, std::uint32_t first, std::uint32_t last,
                    std::uint32_t base, std::uint32_t step = 1, const std::string& suffix = "");
    // prefix + N with index base + N, for each listed N.
    void add_family(const std::string& prefix, std::initializer_list<std::uint32_t> numbers,
                    std::uint32_t base);
    // Sorts the entries by name in byte order; throws std::logic_error naming the first name
    // given twice.
    void finish();

    register_name_table table() const { return {entries_.data(), entries_.size()}; }

private:
    std::deque<std::string> names_; // a deque never moves what it holds
    std::vector<register_name_entry> entries_;
};

} // namespace targets
