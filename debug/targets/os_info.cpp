/*
 * A set hasStub flag is ignored while osKind is kNoOS.
 */
#include "debug/targets/os_info.h"

bool HasStub(const COSInfo& info) {
    return info.osKind != COSInfo::kNoOS && info.hasStub;
}
