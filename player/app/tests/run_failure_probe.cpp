// Stands in for a player.exe that fails before it shows a window: it says why on its output
// and ends with exit code 3.
#include <cstdio>

int main() {
    std::puts("probe: the main window could not be created");
    std::fflush(stdout);
    std::fputs("probe: giving up\n", stderr);
    return 3;
}
