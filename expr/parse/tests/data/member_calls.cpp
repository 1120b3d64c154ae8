// Member functions called through an object and through a pointer: overloads told apart by
// their parameters, one returning a structure and one taking a structure by value. Built with
// its debug information for the member-call checks; runs under qemu-user for gdb's values.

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

Box box = {3, 4};
Box* box_pointer = &box;
Corner origin = {0, 0};
volatile int member_calls_sink;

extern "C" void _start() {
    member_calls_sink = box.scaled(2) + static_cast<int>(box.scaled(1, 2)) + box.area() +
                        box.corner(1).x + box.reach(origin) + box_pointer->grow(0);
    for (;;) {
    }
}
