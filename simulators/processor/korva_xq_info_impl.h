#pragma once

// The identity of a Korva target of a simulator. Made once per target: it takes the core's
// version from the target's description, or reads it from the core's revision registers when
// the description carries none, reads whether the core is a Pyrn and its core-id word, logs the
// version and picks the identity row and the processor class the core gets. Later calls never
// touch the core.

#include "cores/framework/xq_info.h"
#include "simulators/processor/korva_constants.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace simulator {

// The Korva simulator processor classes.
enum class korva_processor_kind { simpyrn2, simkorvaip, simzib, simkorva2 };

// One row of the Korva identity table.
struct korva_identity_row {
    std::uint8_t kind_code;
    std::uint32_t core_id;
};

class korva_xq_info_impl : public xq_info {
public:
    // Makes the processor of the chosen class from the record's utilities and target.
    using processor_maker = std::function<std::unique_ptr<processor>(
        korva_processor_kind, virtual_vrell_utilities&, target_view&)>;

    // Reads the core (thread 0, memory type 0) through the target; its failures pass unchanged
    // and no record is made. Neither reference is owned; both outlive the record and its
    // processors.
    korva_xq_info_impl(virtual_vrell_utilities& utilities, target_view& target,
                       const korva_constants_lookup& constants, processor_maker maker);

    std::uint8_t kind_code() override { return row_.kind_code; }
    std::uint32_t core_id() override { return row_.core_id; }
    // The chosen class's processor; null when the record was given no maker. Cores that are no
    // longer supported are refused with category 1, code 5.
    std::unique_ptr<processor> create_processor() override;

    const korva_version& version() const noexcept { return version_; }
    bool is_pyrn() const noexcept { return pyrn_; }
    // The core-id register's value; 0 for a Pyrn core.
    std::uint32_t core_id_word() const noexcept { return core_id_word_; }
    // The class create_processor makes, with its refusals.
    korva_processor_kind processor_kind() const;

private:
    void read_version(const korva_constants_lookup& constants);
    std::uint32_t read(std::uint32_t address);
    bool is_zib() const;

    virtual_vrell_utilities& utilities_;
    target_view& target_;
    processor_maker maker_;
    korva_version version_{};
    bool pyrn_ = false;
    std::uint32_t core_id_word_ = 0;
    korva_identity_row row_{};
};

} // namespace simulator
