#pragma once

// The paths that the build tree hands each test file, looked up by the name of the macro the file
// is given (cmake/xq.cmake writes the table with that of xq_test_paths).

#include "testing/test_main/test_paths.h"

// The test files (their paths from the top of the tree) and the names of the paths each is
// handed; ends with a row of null pointers; generated for each build tree.
struct xq_test_file_path_entry {
    const char* file;
    const char* name;
};
extern const xq_test_file_path_entry xq_test_file_paths[];

// The path for the macro name if the build tree hands it to the test file that runs, null if not:
// the file that --xq_test_file selects, else the file of the test (or test suite) that runs, else,
// outside every test, any file of the program. The headers that test files share look up with it
// the paths that only some files are handed: the files of a batch read those headers once, ahead
// of them all, so a macro could not tell one file's paths from another's there.
const char* xq_test_file_path(const char* name);
