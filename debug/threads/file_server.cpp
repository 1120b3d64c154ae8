#include "debug/threads/file_server.h"

#include <strings.h>

bool FileServer::PositionOrder::operator()(const AssertPosition& a, const AssertPosition& b) const {
    const int files = strcasecmp(a.first.c_str(), b.first.c_str());
    return files != 0 ? files < 0 : a.second < b.second;
}

void FileServer::SuppressAssert(const AssertPosition& position) {
    suppressedAsserts_.insert(position);
}

bool FileServer::IsAssertSuppressed(const AssertPosition& position) const {
    return suppressedAsserts_.count(position) != 0;
}

void FileServer::SuppressAssertAddress(const TargetAddress& address) {
    suppressedAssertAddresses_.insert(address);
}

bool FileServer::IsAssertAddressSuppressed(const TargetAddress& address) const {
    return suppressedAssertAddresses_.count(address) != 0;
}

void FileServer::ClearSuppressedAsserts() {
    suppressedAsserts_.clear();
    suppressedAssertAddresses_.clear();
}

bool FileServer::HasSuppressedAsserts() const {
    return !suppressedAsserts_.empty() || !suppressedAssertAddresses_.empty();
}
