#pragma once

// What a kind of callback object must offer: its name for messages, and the members the library
// calls on it, each described for the script's reader and for the Java look-up.

#include <vector>

namespace Scripting {

struct CallBackMember {
    const char* return_type;
    const char* name;
    const char* parameters;
    // The JNI signature, by which a Java object is asked for the member.
    const char* signature;
};

struct CallBackKind {
    const char* name;
    std::vector<CallBackMember> members;
};

} // namespace Scripting
