/*
 * Stops two register numbers with an emptied value and passes other reads to the base frame.
 */
#include "debug/threads/shader/shader_call_stack.h"

bool CStackFrame_Shader::ReadRegister(std::int32_t reg, variant& value) {
    if (reg == 0 || reg == CFrameInfo::kNoRegister) {
        value = variant();
        return false;
    }
    return TStackFrame<CFrameInfo_Shader>::ReadRegister(reg, value);
}
