/*
 * Defines the register port's virtual destructor out of line, in one translation unit.
 */
#include "debug/trace/korva_trace_register_handle.h"

KorvaRegisterPort::~KorvaRegisterPort() = default;
