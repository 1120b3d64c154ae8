#pragma once

// The user's configuration in a scratch home for as long as the object lives: HOME and HOMEPATH
// name a new scratch directory (path(), with its trailing separator), and the variables that
// would place the user's home or configuration elsewhere are unset.

#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"

#include <string>

namespace test_support {

class scratch_home {
public:
    std::string path() const { return home_.path(); }

private:
    scratch_directory home_;
    scoped_environment homeVariable_{"HOME", home_.path().c_str()};
    scoped_environment homePath_{"HOMEPATH", home_.path().c_str()};
    scoped_environment userHome_{"ZELKIN_USER_HOME", nullptr};
    scoped_environment userConfig_{"ZELKIN_USER_CONFIG", nullptr};
};

} // namespace test_support
