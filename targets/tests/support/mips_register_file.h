#pragma once

// Target registers for tests of the MIPS descriptions and cache reads: an in-memory register
// file behind the register accessor interfaces, with a log of every transfer. A register that
// was never placed does not exist: reading it fails and has_register answers false.

#include "foundation/numbers/integer_variant.h"
#include "targets/cache_reader.h"
#include "targets/cpu_info.h"

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

template <typename Interface>
class register_file_base : public Interface {
public:
    struct write_record {
        std::vector<std::uint32_t> indexes;
        std::vector<integer_variant> values;
    };

    void place(std::uint32_t index, std::uint64_t value) { values_[index] = value; }
    // Only the bits of mask take what is written; the others keep their value.
    void mask_writes(std::uint32_t index, std::uint64_t mask) { masks_[index] = mask; }
    // Reading the register fails from the nth read of it on (n counts from 1).
    void fail_reads_of(std::uint32_t index, unsigned nth = 1) { failing_[index] = nth; }
    void fail_writes() { fail_writes_ = true; }

    std::uint64_t value(std::uint32_t index) const {
        auto found = values_.find(index);
        if (found == values_.end()) {
            throw std::logic_error("register " + std::to_string(index) + " was never placed");
        }
        return found->second;
    }
    bool holds(std::uint32_t index) const { return values_.count(index) != 0; }

    std::vector<integer_variant>
    read_registers(const std::vector<std::uint32_t>& indexes) override {
        reads.push_back(indexes);
        std::vector<integer_variant> result;
        for (std::uint32_t index : indexes) {
            auto failing = failing_.find(index);
            if (failing != failing_.end() && ++read_counts_[index] >= failing->second) {
                throw std::runtime_error("cannot read register " + std::to_string(index));
            }
            auto found = values_.find(index);
            if (found == values_.end()) {
                throw std::runtime_error("no register " + std::to_string(index));
            }
            result.emplace_back(found->second);
        }
        return result;
    }

    void write_registers(const std::vector<std::uint32_t>& indexes,
                         const std::vector<integer_variant>& values) override {
        writes.push_back({indexes, values});
        if (fail_writes_) {
            throw std::runtime_error("cannot write registers");
        }
        for (std::size_t i = 0; i < indexes.size(); ++i) {
            auto found = values_.find(indexes[i]);
            if (found == values_.end()) {
                throw std::runtime_error("no register " + std::to_string(indexes[i]));
            }
            auto mask = masks_.find(indexes[i]);
            const std::uint64_t bits = mask == masks_.end() ? ~std::uint64_t(0) : mask->second;
            found->second = (found->second & ~bits) | (values.at(i).to_uint64() & bits);
        }
    }

    bool has_register(std::uint32_t index) override {
        asked.push_back(index);
        return values_.count(index) != 0;
    }

    // Every transfer, in order.
    std::vector<std::vector<std::uint32_t>> reads;
    std::vector<write_record> writes;
    std::vector<std::uint32_t> asked;

private:
    std::map<std::uint32_t, std::uint64_t> values_;
    std::map<std::uint32_t, std::uint64_t> masks_;
    std::map<std::uint32_t, unsigned> failing_;
    std::map<std::uint32_t, unsigned> read_counts_;
    bool fail_writes_ = false;
};

// A live target as a description refines itself from it; it has no memory.
class register_file : public register_file_base<targets::accessor> {
public:
    std::uint32_t read_word(const TargetAddress&, std::uint32_t) override {
        throw std::runtime_error("no target memory here");
    }
};

} // namespace test_support
