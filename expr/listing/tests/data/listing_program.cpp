// The aggregates the listing tests display: a structure and an array at fixed addresses (their
// own sections), nested structures, one of twenty members, classes with bases, long arrays and
// chains of pointers.

struct pair {
    int a;
    int b;
};

struct inner {
    int x;
};

struct middle {
    inner in;
    int y;
};

struct outer {
    middle mid;
    int z;
};

struct twenty {
    pair first;
    int m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19;
};

struct base {
    int b1;
    int b2;
};

struct derived : base {
    int d1;
    int d2;
    int sum() const { return d1 + d2; }
};

struct tenBase {
    int c0, c1, c2, c3, c4, c5, c6, c7, c8, c9;
};

struct tenMore : tenBase, base {
    int e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14;
};

__attribute__((section(".pairs"))) pair s = {1, 2};
__attribute__((section(".arrays"))) int a[3] = {7, 8, 9};
outer o = {{{11}, 12}, 13};
twenty t = {{1, 2}, 101, 102, 103, 104, 105, 106, 107, 108, 109,
            110,    111, 112, 113, 114, 115, 116, 117, 118, 119};
derived d = {{3, 4}, 5, 6};
tenMore m = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
             {30, 31},
             10,
             11,
             12,
             13,
             14,
             15,
             16,
             17,
             18,
             19,
             20,
             21,
             22,
             23,
             24};
int forty[40] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
pair pairs[2] = {{21, 22}, {23, 24}};
int five = 5;
int* p = &five;
int* nullPointer = 0;
int* p1 = &five;
int** p2 = &p1;
int*** p3 = &p2;
int**** p4 = &p3;
int***** p5 = &p4;
int****** p6 = &p5;
int******* p7 = &p6;
int******** p8 = &p7;
int********* p9 = &p8;
int********** p10 = &p9;
void* untyped = &five;
// Points to itself; the test makes its type, the one float pointer type, point to itself too.
float* loopy = (float*)&loopy;

extern "C" int main() {
    return s.a + a[0] + o.z + t.m1 + d.sum() + m.e0 + forty[1] + pairs[1].a + **********p10 +
           (untyped != 0) + (nullPointer != 0) + (loopy != 0);
}
