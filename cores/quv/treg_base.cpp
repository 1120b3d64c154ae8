#include "cores/quv/treg_base.h"

#include "cores/access/target_comms.h"
#include "cores/access/target_comms_korva.h"
#include "foundation/numbers/address_range.h"
#include "foundation/numbers/basic_accessor.h"

#include <exception>

namespace quv {

void jov_bus::prepare() {
    comms_->simple_action_value(0, comms_action::zelslow_poll_bits, 1);
}

bool jov_bus::read(std::uint32_t address, std::uint32_t& value) {
    return read_block(address, 1, &value);
}

bool jov_bus::write(std::uint32_t address, std::uint32_t value) {
    return write_block(address, 1, &value);
}

bool jov_bus::read_block(std::uint32_t address, std::uint32_t count, std::uint32_t* words) {
    try {
        prepare();
        memory::request request(0, zel::make_range32(address, count * 4),
                                reinterpret_cast<std::uint8_t*>(words), 0);
        return comms_->read(request, false);
    } catch (const std::exception&) {
        return false;
    }
}

bool jov_bus::write_block(std::uint32_t address, std::uint32_t count, const std::uint32_t* words) {
    try {
        prepare();
        const memory::request request(0, zel::make_range32(address, count * 4),
                                      reinterpret_cast<const std::uint8_t*>(words), 0);
        return comms_->write(request, false, false);
    } catch (const std::exception&) {
        return false;
    }
}

bool jov_bus::write_list(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& words) {
    try {
        prepare();
        std::vector<memory::request> requests;
        requests.reserve(words.size());
        for (const auto& word : words) {
            requests.emplace_back(0, zel::make_range32(word.first, 4),
                                  reinterpret_cast<const std::uint8_t*>(&word.second), 0);
        }
        return comms_->write_list(requests, false);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace quv
