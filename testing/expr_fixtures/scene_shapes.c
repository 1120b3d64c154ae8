/*
 * Defines the scene program's globals and points g_area at box_area, which multiplies a box's
 * sides.
 */
#include "scene_fixture.h"

word_t g_status = 0x5A5A0001u;
struct shape g_shapes[3] = {
    {1, 0x10u, {{0, 0}, {2, 3}}},
    {-2, 0x20u, {{-1, -2}, {4, 6}}},
    {3, 0x30u, {{5, 5}, {9, 7}}},
};
area_fn g_area = box_area;

int box_area(const struct box *b) {
    return (b->hi.x - b->lo.x) * (b->hi.y - b->lo.y);
}
