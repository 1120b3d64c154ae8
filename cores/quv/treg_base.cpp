#include "cores/quv/treg_base.h"

#include "cores/access/target_comms.h"
#include "cores/access/target_comms_korva.h"
#include "foundation/numbers/address_range.h"
#include "foundation/numbers/basic_accessor.h"
#include "jtag/tap/tap.h"
#include "jtag/tap/zel_fast_transfer.h"

#include <exception>
#include <memory>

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
    if (jtag_ != nullptr) {
        jov_batch batch(*this);
        for (const auto& word : words) {
            batch.write(word.first, word.second);
        }
        return batch.run();
    }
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

jov_batch::jov_batch(jov_bus& bus) : bus_(bus) {}

jov_batch::~jov_batch() = default;

void jov_batch::read(std::uint32_t address, std::uint32_t& into) {
    queued_.push_back({address, 0, &into});
}

void jov_batch::write(std::uint32_t address, std::uint32_t value) {
    queued_.push_back({address, value, nullptr});
}

bool jov_batch::run() {
    bool ok = false;
    if (bus_.jtag_ != nullptr && bus_.jtag_->high_latency() && !queued_.empty()) {
        try {
            ok = run_together();
        } catch (const std::exception&) {
            // A busy port or a refused list: the polled transfers decide.
            ok = false;
        }
    }
    if (!ok) {
        ok = run_one_at_a_time();
    }
    queued_.clear();
    return ok;
}

bool jov_batch::run_together() {
    bus_.prepare();
    target_comms_korva& comms = *bus_.comms_;
    // The slow-access register takes the transfers, as it takes the polled ones.
    comms.simple_action_enable(0, comms_action::is_korva_slow, true);
    std::vector<std::uint32_t> addresses(queued_.size());
    std::vector<std::unique_ptr<zel_fast_transfer>> transfers;
    transfers.reserve(queued_.size());
    std::vector<list_scan> scans;
    for (std::size_t k = 0; k < queued_.size(); ++k) {
        transfer& t = queued_[k];
        addresses[k] = t.address;
        if (t.into != nullptr) {
            transfers.push_back(std::make_unique<zel_fast_transfer>(scan_kind::zel_fast_r, 32, 1,
                                                                    &addresses[k], &t.value));
        } else {
            transfers.push_back(std::make_unique<zel_fast_transfer>(scan_kind::zel_fast_w, 32, 1,
                                                                    &t.value, &addresses[k]));
        }
        const std::vector<list_scan>& own = transfers.back()->scans();
        scans.insert(scans.end(), own.begin(), own.end());
    }
    bus_.jtag_->scan_list(comms.device(), scans);
    // Throws on the first status without the ready bit; nothing is handed out before all passed.
    for (const auto& t : transfers) {
        t->finish(comms.device());
    }
    for (const transfer& t : queued_) {
        if (t.into != nullptr) {
            *t.into = t.value;
        }
    }
    return true;
}

bool jov_batch::run_one_at_a_time() {
    for (const transfer& t : queued_) {
        const bool ok =
            t.into != nullptr ? bus_.read(t.address, *t.into) : bus_.write(t.address, t.value);
        if (!ok) {
            return false;
        }
    }
    return true;
}

} // namespace quv
