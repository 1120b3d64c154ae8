/* A header without an include guard: each inclusion defines its macro again. */
#undef SRC_TWICE
#define SRC_TWICE (SRC_TWICE_BASE * 2)
