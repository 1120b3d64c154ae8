// The 64-bit program-load fixture with one MiB more initialised data, for the load benchmark.
#include "download.S"
#include "../programs/download_blob.S"
