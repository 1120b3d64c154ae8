#pragma once

// The fixed texts of the OS awareness, overlay, cache, TLB and performance-counter operations
// (the overlay texts are the program-file context's).

namespace Scripting {
namespace os_texts {

inline const char* const kNoDebugStub =
    "Unable to connect to debug stub, please check connection or debug stub version";
inline const char* const kUnidentifiedOs = "Unable to identify operating system";
inline const char* const kInvalidOsFeature = "Invalid OSFeature";
inline const char* const kInvalidNewValue = "Invalid NewValue";
inline const char* const kInvalidOsType = "Invalid OS type";
inline const char* const kInvalidOsStatus = "Invalid OS status";
inline const char* const kBadOverlayMode = "OverlayMode must be 0, 1 or 2";
inline const char* const kBadCacheElementSize =
    "The cache read answered an element size of %u; only 1, 2, 4 and 8 are known";

} // namespace os_texts
} // namespace Scripting
