// The unnamed members of anonymous.c built as C++.
#include "anonymous.c"
