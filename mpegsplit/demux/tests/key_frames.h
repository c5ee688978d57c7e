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
    int64_t time;      // 100 ns from the program's first key frame
    int64_t position;  // of the packet that starts the picture
    int64_t groupTime; // of its group's first picture shown (B pictures may be shown before it)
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
        int64_t first = pts;
        f >> first;
        if (!origin.count(program))
            origin[program] = pts;
        const int64_t period = int64_t(1) << 33;
        // Ticks from the origin, on across a wrap; a little before it stays before it.
        const auto since = [&](int64_t t) {
            int64_t d = ((t - origin[program]) % period + period) % period;
            if (d > period / 2)
                d -= period;
            return d * 1000 / 9;
        };
        keys[program].push_back(KeyFrame{since(pts), pos, since(first)});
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
