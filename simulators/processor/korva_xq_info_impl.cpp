#include "simulators/processor/korva_xq_info_impl.h"

#include "cores/framework/simulator_processor.h"
#include "cores/framework/simulator_target_view.h"
#include "cores/framework/virtual_vrell_utilities.h"
#include "foundation/text/strings.h"
#include "probe_server/server_exception.h"
#include "simulators/processor/target_words.h"

namespace simulator {

namespace {

constexpr std::uint32_t revision_register = 0x04800000u;
constexpr std::uint32_t alternative_revision_register = 0x84000000u;
constexpr std::uint32_t pyrn_bit = 1u << 11;
constexpr std::uint8_t core_memory_type = 0;
constexpr std::uint8_t major_of_zib_family_2 = 254;
constexpr std::uint8_t code_not_supported = 5;

constexpr char version_format[] = "Read Version Number : %s-%d%d%d-%d";
constexpr char pyrn_name[] = "PYRN";
constexpr char korva_name[] = "Korva";
constexpr char pyrn_1_text[] = "PYRN version 1.1 is no longer supported";
constexpr char belvar_1_text[] = "Belvar 1 is no longer supported";

constexpr korva_identity_row row_a{6, 0x1010021du};
constexpr korva_identity_row row_b{5, 0x1010021du};
constexpr korva_identity_row row_c{4, 0x1050021du};
constexpr korva_identity_row row_d{4, 0x1040021du};
constexpr korva_identity_row row_e{3, 0xf154f00du};
constexpr korva_identity_row row_f{1, 0x1000121du};

enum version_byte { family = 0, major = 1, minor = 2, revision = 3 };

// Bits 23 to 20 of a core-id word are 1 for the Zib cores of family 2.
bool zib_core_id(std::uint32_t core_id) {
    return ((core_id >> 20) & 0xfu) == 1;
}

} // namespace

korva_xq_info_impl::korva_xq_info_impl(virtual_vrell_utilities& utilities, target_view& target,
                                       const korva_constants_lookup& constants,
                                       processor_maker maker)
    : utilities_(utilities), target_(target), maker_(std::move(maker)) {
    version_ = target_.description().identity;
    if (version_ == korva_version{}) {
        read_version(constants);
        target_.set_identity(version_);
    }
    pyrn_ = (read(revision_register) & pyrn_bit) != 0;
    core_id_word_ = pyrn_ ? 0 : read(constants(version_).core_id_register);

    if (version_[family] == 1) {
        if (pyrn_) {
            row_ = version_[major] == 2 ? row_c : row_d;
        } else if (version_[major] == 0) {
            row_ = row_f;
        } else if (version_[major] == 2) {
            row_ = row_e;
        } else {
            row_ = row_b;
        }
    } else {
        row_ = is_zib() ? row_a : row_b;
    }

    const std::string text =
        zel::format_text(version_format, pyrn_ ? pyrn_name : korva_name, version_[family],
                         version_[major], version_[minor], version_[revision]);
    utilities_.info(text);
}

std::uint32_t korva_xq_info_impl::read(std::uint32_t address) {
    return read_word32(target_, 0, address, core_memory_type);
}

void korva_xq_info_impl::read_version(const korva_constants_lookup& constants) {
    std::uint32_t word = read(revision_register);
    if (word == 0) {
        word = read(alternative_revision_register);
    }
    version_[family] = static_cast<std::uint8_t>(word >> 24);
    version_[major] = static_cast<std::uint8_t>(word >> 16);
    version_[minor] = static_cast<std::uint8_t>((word >> 4) & 0xfu);
    version_[revision] = 0;
    if ((word & pyrn_bit) != 0) {
        return;
    }
    const korva_constants detail_constants = constants(version_);
    const std::uint32_t detail = read(detail_constants.revision_detail_register);
    version_[revision] = static_cast<std::uint8_t>(detail & 0xffu);
    if (version_[major] < 2) {
        version_[minor] =
            static_cast<std::uint8_t>((detail & detail_constants.minor_revision_mask) >>
                                      detail_constants.minor_revision_shift);
    }
    if (version_[family] == 2 && zib_core_id(read(constants(version_).core_id_register))) {
        version_[major] = major_of_zib_family_2;
    }
}

bool korva_xq_info_impl::is_zib() const {
    return version_[family] == 2 && zib_core_id(core_id_word_);
}

korva_processor_kind korva_xq_info_impl::processor_kind() const {
    if (pyrn_) {
        if (version_[major] == 1) {
            exceptions::raise_probe_category_error(code_not_supported, pyrn_1_text);
        }
        return korva_processor_kind::simpyrn2;
    }
    if (version_[family] == 1) {
        if (version_[major] != 2) {
            exceptions::raise_probe_category_error(code_not_supported, belvar_1_text);
        }
        return korva_processor_kind::simkorvaip;
    }
    return is_zib() ? korva_processor_kind::simzib : korva_processor_kind::simkorva2;
}

std::unique_ptr<processor> korva_xq_info_impl::create_processor() {
    const korva_processor_kind kind = processor_kind();
    if (!maker_) {
        return nullptr;
    }
    return maker_(kind, utilities_, target_);
}

} // namespace simulator
