// Functions of one name several times over, once, and once inside a namespace, for the count of
// functions a called name has. Never run; built only for its debug information.

int scale(int x) {
    return 2 * x;
}

int scale(int x, int y) {
    return x * y;
}

namespace geo {
int only_here(int x) {
    return x + 1;
}
} // namespace geo

int single(int x) {
    return x - 1;
}

extern "C" void _start() {
    scale(scale(1), 2);
    geo::only_here(single(3));
    for (;;) {
    }
}
