#pragma once

// The account the server runs as, for the "$(USER)" of the allow-remotes patterns: the USER
// variable, else LOGNAME, else the name that the password database gives the effective user
// id (a service or container started without a login has neither variable). A variable set to
// an empty text counts as unset. Empty only when all three are missing.

#include <string>

std::string server_user_name();

// The password database's name for the user id; empty when it has none.
std::string account_name_of(unsigned uid);
