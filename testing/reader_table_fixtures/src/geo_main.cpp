/*
 * Feeds a shared polygon corners while turning a heading, then spins once main returns.
 */
#include "geo.h"

geo::Vec g_unit(1, 1);
geo::Shape g_poly;
static geo::Dir s_heading = geo::East;
const geo::Dir* g_heading = &s_heading;

namespace {
int steps;
}

static int walk(int n) {
    for (int i = 0; i < n; ++i) {
        g_poly.add(geo::Vec(i, n - i));
        s_heading = static_cast<geo::Dir>(geo::turn(s_heading));
        ++steps;
    }
    // The first walk(3) adds (0,3), (1,2), (2,1): 6 + 4, plus 3 steps, gives 13.
    return g_poly.perimeter_hint() + steps;
}

int main() {
    return walk(3) + g_unit.dot(g_unit);
}

extern "C" void _start() {
    main();
    for (;;) {
    }
}
