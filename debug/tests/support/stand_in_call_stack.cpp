#include "debug/tests/support/stand_in_call_stack.h"

namespace xq_test {

namespace {

RegisterSpecification Numbered(std::uint32_t number) {
    RegisterSpecification reg;
    reg.number = number;
    return reg;
}

} // namespace

stand_in_frame::stand_in_frame(std::uint32_t pc, std::uint32_t sp, std::uint32_t base)
    : pc_(Numbered(pc)), sp_(Numbered(sp)), base_(Numbered(base)) {}

bool stand_in_frame::ReadRegister(const RegisterSpecification& reg, integer_variant& value,
                                  int width) {
    readWidths.push_back(width);
    value = integer_variant();
    const auto found = saved.find(reg.number);
    if (found == saved.end()) {
        return false;
    }
    value = integer_variant(found->second);
    return true;
}

bool stand_in_frame::KnowsRegister(const RegisterSpecification& reg) const {
    return saved.count(reg.number) != 0;
}

TargetAddress stand_in_frame::RegisterValue(const RegisterSpecification& reg) const {
    const auto found = saved.find(reg.number);
    return found == saved.end() ? TargetAddress()
                                : TargetAddress(found->second, TargetAddress::kind_32);
}

CFrame* stand_in_call_stack::GetCurrentFrame() {
    if (current < 0 || static_cast<std::size_t>(current) >= frames.size()) {
        return nullptr;
    }
    return &frames[static_cast<std::size_t>(current)];
}

CFrame* stand_in_call_stack::GetInnermostFrame(int unwind) {
    calls.push_back("GetInnermostFrame " + std::to_string(unwind));
    return frames.empty() ? nullptr : &frames.front();
}

bool stand_in_call_stack::FrameHoldsRegister(const RegisterSpecification& reg) const {
    return current >= 0 && static_cast<std::size_t>(current) < frames.size() &&
           frames[static_cast<std::size_t>(current)].KnowsRegister(reg);
}

void stand_in_call_stack::Refresh(int full, int depth) {
    calls.push_back("Refresh " + std::to_string(full) + " " + std::to_string(depth));
}

void stand_in_call_stack::Reset(std::uint32_t value) {
    calls.push_back("Reset " + std::to_string(value));
}

} // namespace xq_test
