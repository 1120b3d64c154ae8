/* Inlined functions whose blocks lie outside the inlined copy at -O2 with strict DWARF 2, where
   gcc gives a copy or a block only the first stretch of its code: the rarely taken block of
   update_bbox lies past the copy's range; the copy of widen_bbox, whose rare block calls a cold
   function, keeps no code at all, and its blocks lie outside it. */
struct box { int lo_x, lo_y, hi_x, hi_y; };
volatile int sink;
struct box scene_box, wide_box;
int points[16];

__attribute__((cold, noinline)) void note_wide(int w) { sink = w; }

static inline void update_bbox(struct box *b, const int *p, int n) {
    for (int i = 0; i + 1 < n; i += 2) {
        int x = p[i], y = p[i + 1];
        if (__builtin_expect(x > b->hi_x, 0)) {
            int wide = x * 3 + sink;
            sink = wide;
            b->hi_x = wide + sink;
        }
        if (y < b->lo_y) b->lo_y = y;
    }
}

static inline void widen_bbox(struct box *b, const int *p, int n) {
    for (int i = 0; i + 1 < n; i += 2) {
        int x = p[i], y = p[i + 1];
        if (x > b->hi_x) {
            int wide = x * 3 + sink;
            note_wide(wide);
            b->hi_x = wide + sink;
        }
        if (y < b->lo_y) b->lo_y = y;
    }
}

int main(void) {
    for (int i = 0; i < 16; ++i)
        points[i] = sink + i;
    update_bbox(&scene_box, points, sink);
    widen_bbox(&wide_box, points, sink);
    return scene_box.hi_x + wide_box.hi_x;
}
