// Member functions called through an object and through a pointer: overloads told apart by
// their parameters, one returning a structure, one taking a structure by value, and a virtual
// one. Built with its debug information for the member-call checks, for the simulated board (the
// board programs' start-up code calls main) and as a static Linux program for qemu-user
// (MEMBER_CALLS_LINUX, entered at __start); the tests' calls run the functions on the target,
// the program itself loops through member_calls_hit, where the tests stop it. Nothing runs the
// constructors of globals: polygon's function table is never set up, and never used.

struct Corner {
    int x;
    int y;
};

struct Box {
    int width;
    int height;
    __attribute__((noipa)) int scaled(int factor) const { return width * factor; }
    __attribute__((noipa)) long scaled(int by_width, int by_height) const {
        return static_cast<long>(width) * by_width + static_cast<long>(height) * by_height;
    }
    __attribute__((noipa)) int area() const { return width * height; }
    __attribute__((noipa)) Corner corner(int shift) const { return Corner{width + shift, height}; }
    __attribute__((noipa)) int reach(Corner at) const { return at.x + at.y + width; }
    __attribute__((noipa)) int grow(int by) {
        width += by;
        return width;
    }
};

// A class whose function is virtual: a call must go through the object's table of functions.
struct Polygon {
    int count;
    __attribute__((noipa)) virtual int sides() const { return count; }
};

Box box = {3, 4};
Polygon polygon;
Box* box_pointer = &box;
Corner origin = {0, 0};
volatile int member_calls_sink;

__attribute__((noipa)) void member_calls_hit(int pass) {
    member_calls_sink = pass;
}

__attribute__((noipa)) void member_calls_loop() {
    for (int pass = 0;; ++pass)
        member_calls_hit(pass + box.scaled(2) + static_cast<int>(box.scaled(1, 2)) + box.area() +
                         box.corner(1).x + box.reach(origin) + box_pointer->grow(0) +
                         polygon.sides());
}

int main() {
    member_calls_loop();
    return 0;
}

#ifdef MEMBER_CALLS_LINUX
extern "C" void __start() {
    member_calls_loop();
}
#endif
