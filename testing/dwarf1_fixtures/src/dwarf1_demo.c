/* The program that the hand-written DWARF 1 fixture describes (dwarf1_demo.S). */
enum colour { red = 1, crimson = 1, green = 2, blue = 4 };
struct point { int x; int y; };
struct flags { unsigned a : 3; unsigned b : 5; };
class base { public: int tag; static int count; };
class derived : public base { public: short extra; struct node { node* next; }; int get(); };
typedef struct point point_t;
int counter = 5;
int table[4][3];
int base::count = 2;
int derived::get() {
    return extra;
}
static int square(int v) {
    int r = v * v;
    return r;
}
int twice(int n);
int main(void) {
    int i = 3;
    counter = square(counter);
    {
        int j = 1;
        counter += j;
    }
    counter = twice(counter);
done:
    return counter;
}
inline int twice(int n) {
    return n + n;
}
