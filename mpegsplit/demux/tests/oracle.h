// What ffprobe reports of a fixture stream (FILE.oracle, made at build time by
// tools/fixtures/ffprobe_oracle.py): its streams, every packet's position and PTS as ffprobe's
// demultiplexer delivers them unparsed, and the video pictures in display order.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

struct OracleStream {
    int index = 0;
    int program = 0;
    int streamId = -1;
    int subStreamId = -1;
    int width = -1;
    int height = -1;
    std::vector<std::pair<int64_t, int64_t>> packets; // position, PTS
    std::string pictureTypes;                         // display order
    std::vector<int64_t> picturePts;                  // display order, -1 for none
    std::vector<std::string> gopTimeCodes;
};

inline std::vector<OracleStream> ReadOracle(const std::string& path)
{
    std::vector<OracleStream> streams;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string what;
        int index = 0;
        f >> what >> index;
        if (what == "stream") {
            OracleStream s;
            s.index = index;
            f >> s.program >> s.streamId >> s.subStreamId >> s.width >> s.height;
            streams.push_back(s);
            continue;
        }
        if (index < 0 || index >= static_cast<int>(streams.size()))
            continue;
        OracleStream& s = streams[index];
        if (what == "packet") {
            int64_t pos = 0, pts = 0;
            f >> pos >> pts;
            s.packets.emplace_back(pos, pts);
        } else if (what == "frame") {
            std::string type, code;
            int64_t pts = 0;
            f >> type >> pts >> code;
            s.pictureTypes += type;
            s.picturePts.push_back(pts);
            if (code != "-")
                s.gopTimeCodes.push_back(code);
        }
    }
    return streams;
}
