/* A second unit of the hand-written DWARF 1 fixture (dwarf1_extra.S). */
int extra_value = 7;
int extra_get(void) {
    return extra_value;
}
