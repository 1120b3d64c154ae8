/* The scene fixture's declarations: typedef names, and globals declared here and defined in
   scene_shapes.c alone. */
typedef unsigned int word_t;
typedef long long wide_t;
typedef signed char tiny_t;
typedef int coord_t;

struct point {
    coord_t x;
    coord_t y;
};

struct box {
    struct point lo;
    struct point hi;
};

struct shape {
    tiny_t kind;
    word_t flags;
    struct box bounds;
};

typedef int (*area_fn)(const struct box*);

extern word_t g_status;
extern struct shape g_shapes[3];
extern area_fn g_area;

int box_area(const struct box* b);
