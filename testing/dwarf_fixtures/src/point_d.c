/* A unit whose struct point differs from the others'. */
struct point {
    long x;
    long y;
    long z;
};

static struct point corner;

int area_e(struct point* p) {
    corner.z = p->z;
    return (int)(p->x * p->y * corner.z);
}
