// What the benchmarks share: the stream file read whole into memory, and their command line
//   BENCHMARK FILE [PASSES]
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

inline std::vector<uint8_t> ReadFile(const char* path)
{
    std::vector<uint8_t> data;
    FILE* f = fopen(path, "rb");
    if (!f)
        return data;
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    if (size > 0) {
        data.resize(static_cast<size_t>(size));
        if (fread(data.data(), 1, data.size(), f) != data.size())
            data.clear();
    }
    fclose(f);
    return data;
}

// The file and the number of timed passes (5 unless given); false after printing why not.
inline bool LoadBenchInput(int argc, char** argv, std::vector<uint8_t>* data, int* passes)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE [PASSES]\n", argv[0]);
        return false;
    }
    *passes = argc > 2 ? atoi(argv[2]) : 5;
    if (*passes < 1)
        *passes = 1;
    *data = ReadFile(argv[1]);
    if (data->empty()) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return false;
    }
    return true;
}

// Seconds since a moment of the steady clock.
inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the timed pass the given number of times; run answers its seconds, or a negative number
// when the pass failed (then the best time is not set and false comes back).
template <typename Run> bool BestOfPasses(int passes, Run run, double* best)
{
    *best = 1e30;
    for (int i = 0; i < passes; ++i) {
        const double seconds = run();
        if (seconds < 0)
            return false;
        if (seconds < *best)
            *best = seconds;
    }
    return true;
}

inline void PrintRate(const char* what, size_t bytes, double best, int passes)
{
    const double mb = static_cast<double>(bytes) / 1e6;
    printf("%s: %.3f ms, %.0f MB/s (best of %d)\n", what, best * 1e3, mb / best, passes);
}
