#pragma once

// The paths of the peers, fixtures and folders of the build tree that the tests use, looked up
// by the name of the macro that a test file is given (cmake/xq.cmake turns XQ_X="<path>" into
// XQ_X=xq_test_path("XQ_X")). Keeping build-tree paths out of the compile commands lets every
// checkout take the test files from the compiler cache.

struct xq_test_path_entry {
    const char* name;
    const char* path;
};

// Ends with a row of null pointers; generated for each build tree.
extern const xq_test_path_entry xq_test_paths[];

// The path for the macro name; ends the program with a message for a name it does not know.
const char* xq_test_path(const char* name);

// Whether the build tree handed any test file the path of that macro name: whether it builds the
// peer or fixture at all.
bool xq_test_path_known(const char* name);
