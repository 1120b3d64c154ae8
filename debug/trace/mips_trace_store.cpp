#include "debug/trace/mips_trace_store.h"

MipsTraceStore::~MipsTraceStore() = default;
