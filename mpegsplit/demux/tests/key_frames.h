// ffprobe's video key frames of a fixture stream (FILE.keys, made at build time), as times from
// the first key frame of their program: what a seek must land on.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

struct KeyFrame {
    int64_t time;     // 100 ns from the program's first key frame
    int64_t position; // of the packet that starts the picture
};

// Key frames by program, in stream order; stamps that wrap are read on from the first one.
inline std::map<int, std::vector<KeyFrame>> ReadKeyFrames(const std::string& path)
{
    std::map<int, std::vector<KeyFrame>> keys;
    std::map<int, int64_t> origin;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string what;
        int program = 0;
        int64_t pts = 0, pos = 0;
        if (!(f >> what >> program >> pts >> pos) || what != "key")
            continue;
        if (!origin.count(program))
            origin[program] = pts;
        const int64_t period = int64_t(1) << 33;
        const int64_t ticks = ((pts - origin[program]) % period + period) % period;
        keys[program].push_back(KeyFrame{ticks * 1000 / 9, pos});
    }
    return keys;
}

// The key frame a seek to t (100 ns from the program's start) decodes from: the last at or
// before t.
inline const KeyFrame* KeyFrameFor(const std::vector<KeyFrame>& keys, int64_t t)
{
    const KeyFrame* found = nullptr;
    for (const KeyFrame& k : keys)
        if (k.time <= t && (!found || k.time > found->time))
            found = &k;
    return found;
}
