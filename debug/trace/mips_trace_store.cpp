#include "debug/trace/mips_trace_store.h"

const char* const kMipsSampleDescriptionFormat = "%s at 0x%llx";

MipsTraceStore::~MipsTraceStore() = default;
