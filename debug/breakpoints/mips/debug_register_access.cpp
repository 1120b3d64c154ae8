#include "debug/breakpoints/mips/debug_register_access.h"

#include "debug/threads/mips/mips_thread.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace drseg {
namespace {

using wide = unsigned __int128;

wide to_wide(const integer_variant& value) {
    if (!value.valid()) {
        return 0;
    }
    unsigned char bytes[16];
    value.to_bytes(bytes, 16);
    wide result = 0;
    for (int i = 15; i >= 0; --i) {
        result = (result << 8) | bytes[i];
    }
    return result;
}

integer_variant from_wide(wide value, std::uint32_t width) {
    if (width < 16) {
        return integer_variant::from_bytes(static_cast<std::uint64_t>(value), width, false);
    }
    unsigned char bytes[16];
    for (unsigned char& byte : bytes) {
        byte = static_cast<unsigned char>(value);
        value >>= 8;
    }
    return integer_variant::from_bytes(bytes, 16, false);
}

// Equal for the cache: both valid, of the same kind and width, with the same value.
bool same_value(const integer_variant& a, const integer_variant& b) {
    return a.valid() && b.valid() && a.kind() == b.kind() && a.width() == b.width() && a == b;
}

} // namespace

integer_variant register_accessor::read_register(IDXMIPS id) {
    const std::vector<integer_variant> values = read_registers({id});
    return values.empty() ? integer_variant() : values.front();
}

void register_accessor::write_register(IDXMIPS id, const integer_variant& value) {
    write_registers({id}, {value});
}

register_accessor::~register_accessor() = default;

modify_operation register_modify_operation(const std::string& operation, std::uint64_t value) {
    modify_operation op;
    op.value = value;
    std::string text = operation;
    if (text == "-") {
        text = "+";
        op.value = ~value + 1;
    }
    static const std::string codes = "=+^";
    const std::size_t position = text.size() == 1 ? codes.find(text[0]) : std::string::npos;
    op.code = position == std::string::npos ? 3 : static_cast<std::uint8_t>(position);
    return op;
}

integer_variant modified_register_value(const integer_variant& old, const modify_operation& op,
                                        const integer_variant& mask) {
    const std::uint32_t width = old.valid() ? old.width() : 8;
    const wide before = to_wide(old);
    wide f = 0;
    switch (op.code) {
    case 0:
        f = op.value;
        break;
    case 1:
        f = before + op.value;
        break;
    case 2:
        f = before ^ op.value;
        break;
    default:
        return from_wide(before, width);
    }
    const wide bits = to_wide(mask);
    return from_wide((before & ~bits) | (f & bits), width);
}

std::vector<integer_variant> emulated_modify_registers(register_accessor& registers,
                                                       const std::vector<IDXMIPS>& ids,
                                                       const integer_variant& value,
                                                       const integer_variant& mask,
                                                       std::vector<integer_variant>* old_values,
                                                       bool restore, const std::string& operation) {
    const std::vector<integer_variant> old = registers.read_registers(ids);
    if (old_values != nullptr) {
        *old_values = old;
    }
    const modify_operation op = register_modify_operation(operation, value.to_uint64());
    std::vector<integer_variant> changed;
    changed.reserve(old.size());
    for (const integer_variant& before : old) {
        changed.push_back(modified_register_value(before, op, mask));
    }
    registers.write_registers(ids, changed);
    registers.flush();
    for (IDXMIPS id : ids) {
        registers.invalidate(id);
    }
    std::vector<integer_variant> result = registers.read_registers(ids);
    if (restore) {
        registers.write_registers(ids, old);
        registers.flush();
    }
    return result;
}

// ---- drseg_by_register ----

std::vector<integer_variant> drseg_by_register::read_registers(const std::vector<IDXMIPS>& ids) {
    const std::vector<std::uint32_t> numbers(ids.begin(), ids.end());
    std::vector<integer_variant> values = thread_.comms()->ReadRegisters(thread_.id(), numbers);
    if (values.size() != numbers.size()) {
        throw std::runtime_error("The debug register read gave " + std::to_string(values.size()) +
                                 " values for " + std::to_string(numbers.size()) + " registers");
    }
    return values;
}

void drseg_by_register::write_registers(const std::vector<IDXMIPS>& ids,
                                        const std::vector<integer_variant>& values) {
    const std::size_t pairs = std::min(ids.size(), values.size());
    const std::vector<std::uint32_t> numbers(ids.begin(), ids.begin() + pairs);
    thread_.comms()->WriteRegisters(
        thread_.id(), numbers,
        std::vector<integer_variant>(values.begin(), values.begin() + pairs));
}

std::vector<integer_variant> drseg_by_register::modify_registers(
    const std::vector<IDXMIPS>& ids, const integer_variant& value, const integer_variant& mask,
    std::vector<integer_variant>* old_values, bool restore, const std::string& operation) {
    const modify_operation op = register_modify_operation(operation, value.to_uint64());
    Nail::ReadModWriteOptions options;
    options.restore = restore ? 1 : 0;
    options.new_values = 1;
    options.old_values = old_values != nullptr ? 1 : 0;
    options.operation = op.code;
    Nail::ReadModWriteResult result = thread_.comms()->ReadModWriteRegisterList(
        thread_.id(), std::vector<std::uint32_t>(ids.begin(), ids.end()), op.value,
        mask.to_uint64(), options);
    if (old_values != nullptr) {
        *old_values = std::move(result.first);
    }
    return std::move(result.second);
}

// ---- drseg_register_cache ----

drseg_register_cache::drseg_register_cache(std::shared_ptr<register_accessor> underlying)
    : underlying_(std::move(underlying)) {}

std::vector<integer_variant> drseg_register_cache::read_registers(const std::vector<IDXMIPS>& ids) {
    std::vector<IDXMIPS> missing;
    for (IDXMIPS id : ids) {
        if (cache_.count(id) == 0) {
            missing.push_back(id);
        }
    }
    if (!missing.empty()) {
        const std::vector<integer_variant> values = underlying_->read_registers(missing);
        for (std::size_t i = 0; i < missing.size() && i < values.size(); ++i) {
            cache_[missing[i]] = values[i];
        }
    }
    std::vector<integer_variant> answer;
    answer.reserve(ids.size());
    for (IDXMIPS id : ids) {
        const auto found = cache_.find(id);
        answer.push_back(found == cache_.end() ? integer_variant() : found->second);
    }
    return answer;
}

void drseg_register_cache::write_registers(const std::vector<IDXMIPS>& ids,
                                           const std::vector<integer_variant>& values) {
    for (std::size_t i = 0; i < ids.size() && i < values.size(); ++i) {
        const auto known = cache_.find(ids[i]);
        if (known == cache_.end() || !same_value(known->second, values[i])) {
            pending_[ids[i]] = values[i];
        }
    }
    for (const auto& write : pending_) {
        cache_[write.first] = write.second;
    }
}

std::vector<integer_variant> drseg_register_cache::modify_registers(
    const std::vector<IDXMIPS>& ids, const integer_variant& value, const integer_variant& mask,
    std::vector<integer_variant>* old_values, bool restore, const std::string& operation) {
    if (!restore) {
        send_pending(ids);
    }
    const std::vector<integer_variant> result =
        underlying_->modify_registers(ids, value, mask, old_values, restore, operation);
    if (!restore) {
        for (std::size_t i = 0; i < ids.size() && i < result.size(); ++i) {
            cache_[ids[i]] = result[i];
        }
    }
    return result;
}

void drseg_register_cache::invalidate_all() {
    cache_.clear();
}

void drseg_register_cache::invalidate(IDXMIPS id) {
    cache_.erase(id);
}

void drseg_register_cache::flush() {
    if (pending_.empty()) {
        return;
    }
    std::map<IDXMIPS, integer_variant> writes;
    writes.swap(pending_);
    send(std::move(writes));
}

void drseg_register_cache::send_pending(const std::vector<IDXMIPS>& ids) {
    std::map<IDXMIPS, integer_variant> writes;
    for (IDXMIPS id : ids) {
        const auto found = pending_.find(id);
        if (found != pending_.end()) {
            writes.insert(*found);
            pending_.erase(found);
        }
    }
    if (!writes.empty()) {
        send(std::move(writes));
    }
}

void drseg_register_cache::send(std::map<IDXMIPS, integer_variant> writes) {
    std::vector<IDXMIPS> ids;
    std::vector<integer_variant> values;
    for (auto& write : writes) {
        ids.push_back(write.first);
        values.push_back(std::move(write.second));
    }
    try {
        underlying_->write_registers(ids, values);
    } catch (...) {
        // The target may have none of these values: what the cache knew of them goes too.
        for (IDXMIPS id : ids) {
            cache_.erase(id);
        }
        throw;
    }
}

std::shared_ptr<register_accessor>
make_cached_register_accessor(std::shared_ptr<register_accessor> underlying) {
    return std::make_shared<drseg_register_cache>(std::move(underlying));
}

std::shared_ptr<register_accessor> make_thread_register_accessor(CThreadMIPS& thread) {
    return make_cached_register_accessor(std::make_shared<drseg_by_register>(thread));
}

} // namespace drseg
