// A GoogleTest runner that ends the ways a test process can: whole, with a failure, in the middle
// of its run (the test EndsTheProcess), or at once with no output at all (--end-at-once).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

TEST(Probe, Passes) {}

TEST(Probe, Fails) { FAIL() << "as asked"; }

TEST(Probe, EndsTheProcess) { ExitProcess(0); }

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--end-at-once") == 0) return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
