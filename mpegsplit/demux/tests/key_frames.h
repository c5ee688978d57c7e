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
    int64_t headerPosition; // of the packet with its sequence header: before position where the
                            // header and the picture lie in different packets
};

// 90 kHz ticks t as 100 ns from origin, on across a wrap; a little before it stays before it.
inline int64_t TicksSince(int64_t origin, int64_t t)
{
    const int64_t period = int64_t(1) << 33;
    int64_t d = ((t - origin) % period + period) % period;
    if (d > period / 2)
        d -= period;
    return d * 1000 / 9;
}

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
        int64_t first = pts, header = pos;
        f >> first >> header;
        if (!origin.count(program))
            origin[program] = pts;
        keys[program].push_back(
            KeyFrame{TicksSince(origin[program], pts), pos, TicksSince(origin[program], first), header});
    }
    return keys;
}

// Where a program's pictures end, as ffprobe shows them.
struct PicturesEnd {
    int64_t time;     // 100 ns from the program's first key frame: the end of its last picture
    int64_t shortest; // the pictures' lengths, 100 ns
    int64_t longest;
};

// The end line of each program of FILE.keys that has key frames.
inline std::map<int, PicturesEnd> ReadPicturesEnds(const std::string& path)
{
    std::map<int, PicturesEnd> ends;
    std::map<int, int64_t> origin;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string what;
        int program = 0;
        int64_t pts = 0, shortest = 0, longest = 0;
        if (!(f >> what >> program >> pts))
            continue;
        if (what == "key" && !origin.count(program))
            origin[program] = pts;
        if (what == "end" && origin.count(program) && f >> shortest >> longest)
            ends[program] = PicturesEnd{TicksSince(origin[program], pts), shortest * 1000 / 9, longest * 1000 / 9};
    }
    return ends;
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
