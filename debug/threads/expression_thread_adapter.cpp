#include "debug/threads/expression_thread_adapter.h"

#include "debug/threads/generic_thread.h"
#include "targets/register_naming.h"

std::uint32_t ExpressionThreadAdapter::AddressKind() {
    return thread_.addressKind();
}

bool ExpressionThreadAdapter::IsBigEndian() {
    return thread_.description().threadWord != 0;
}

std::uint32_t ExpressionThreadAdapter::RegisterSize(std::uint32_t index) {
    return targets::register_size(thread_.abi(), index);
}

int ExpressionThreadAdapter::GetCallStackDepth() {
    return thread_.GetCallStackDepth();
}

bool ExpressionThreadAdapter::GetFrameLocation(TargetAddress& address, bool inFrame) {
    return thread_.GetFrameLocation(address, inFrame);
}

bool ExpressionThreadAdapter::GetStackPointer(TargetAddress& address, bool inFrame) {
    return thread_.GetFrameSP(address, inFrame);
}

std::uint32_t ExpressionThreadAdapter::MapRegisterNumber(std::int32_t number) {
    return thread_.MapRegisterNumber(number);
}

bool ExpressionThreadAdapter::ReadMemoryTranslated(const TargetAddress& address, std::uint32_t size,
                                                   std::uint8_t* buffer) {
    MemoryAccessOptions options;
    options.width = 1;
    return thread_.ReadLiveStack(address, size, buffer, options) ||
           thread_.ReadMemoryChecked(address, size, buffer, options).AllSucceeded();
}

bool ExpressionThreadAdapter::ReadRegisterInFrame(std::uint32_t index, integer_variant& value,
                                                  bool inFrame, int size) {
    return thread_.ReadRegisterInFrame(RegisterSpecification{index, 0, CGenericThread::kNoRegister},
                                       value, inFrame, size);
}
