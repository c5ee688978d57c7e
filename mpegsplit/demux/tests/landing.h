// Where a seek must leave a video stream, against ffprobe's key frames: what the seek tests and
// the random families' checker both hold a seek to.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "mpegsplit/demux/program_table.h"
#include "mpegsplit/demux/tests/key_frames.h"

// Why the stream's seek state after a seek to t (100 ns from the program's start) is wrong, or
// empty when it is right: decoding starts at most a packet margin before the key frame at or
// before t (before its sequence header's packet, where that is an earlier one), on a 512-byte
// step; the target is the picture shown at t, found by time stamps (not by position). picture: the stream's picture length, by which the target may lie before t and
// the pictures to skip are counted; window: the longest a picture shows (more than picture where
// fields are repeated, where the count is not checked), or negative where the pictures around t
// are not known (a stream cut short): then only the start is checked.
inline std::string LandingFault(const CStreamEntry& e, const std::map<int, std::vector<KeyFrame>>& keys,
                                REFERENCE_TIME t, REFERENCE_TIME picture, REFERENCE_TIME window = 0)
{
    const auto k = keys.find(e.program->number);
    if (k == keys.end())
        return "no key frames for its program";
    const KeyFrame* key = KeyFrameFor(k->second, t);
    if (!key)
        return "no key frame at or before the target";
    const auto at = [](int64_t v) { return std::to_string(v); };
    const auto seconds = [](REFERENCE_TIME v) { return std::to_string(v / 1e7) + " s"; };
    // (A position ffprobe could not give is not checked.)
    const int64_t header = std::min(key->position, key->headerPosition);
    if (key->position >= 0 && (e.seek.startPosition > key->position || e.seek.startPosition <= header - 2048 - 512))
        return "starts at byte " + at(e.seek.startPosition) + ", its key frame (" + seconds(key->time) + ") at " +
               at(key->position);
    if (e.seek.startPosition % 512 != 0)
        return "starts at byte " + at(e.seek.startPosition) + ", off a 512-byte step";
    if (window < 0)
        return "";
    const REFERENCE_TIME shown = window > picture ? window : picture;
    if (e.seek.targetTime > t || e.seek.targetTime <= t - shown)
        return "targets " + seconds(e.seek.targetTime) + " for " + seconds(t);
    if (window <= picture && (e.seek.targetTime - key->groupTime + picture / 2) / picture != e.seek.picturesToSkip)
        return "skips " + at(e.seek.picturesToSkip) + " pictures from its group's first shown (" +
               seconds(key->groupTime) + ") to " + seconds(e.seek.targetTime);
    if (e.seek.referenceIsPosition != 0)
        return "names its target by position";
    return "";
}
