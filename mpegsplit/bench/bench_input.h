// What the benchmarks share: the stream file read whole into memory, and their command line
//   BENCHMARK FILE [PASSES]
#pragma once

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
