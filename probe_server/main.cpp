#include <cstdio>

int main() {
    std::puts("XQ-sim");
    return 0;
}
