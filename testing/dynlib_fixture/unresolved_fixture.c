/* A shared library with a reference that nothing defines: it loads only when symbols are bound
   lazily. */

extern int xq_fixture_nowhere_defined(void);

int xq_unresolved_call(void) {
    return xq_fixture_nowhere_defined();
}
