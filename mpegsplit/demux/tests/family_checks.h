// One stream of a random family (tools/fixtures/families.py) checked against ffprobe, through
// the engine's own scans and seeks (the seek tests' connected source):
//  - the duration: the connection's length of the stream against the end of ffprobe's pictures
//    (FILE.keys), within the longest picture. ffprobe's end is where its pictures stop showing:
//    in a stream with stamps the latest stamp of the video packets its parser delivers plus that
//    picture's length, from the first key frame's stamp (a stream cut at a random byte ends with
//    the largest stamp read, its picture perhaps cut too; B pictures cut away before it do not
//    shorten it); in bare video the length of all its pictures as shown, repeated fields
//    included. The container's own duration field is not used: for bare video ffprobe guesses
//    it from the bit rate, and everywhere it includes the sound.
//  - what the connection read: never more than the file (the probe's head included), and the
//    rate it chose not marked unreliable;
//  - random seeks by time stamps, as the engine seeks (CSeekOperation::SeekByIndex), to targets
//    from the start to the last picture by ffprobe's end: a seek that fails or leaves a video
//    stream without a start is unplaced; a start or target not where LandingFault says it must
//    be is a wrong landing (in a stream cut short, past its last key frame, where pictures may
//    be missing, only the start is checked); a fallback to the byte rate and a seek that reads more than the
//    file are counted apart. A seek keeps up to 4 MB of what it reads (CSeekOperation::KEPT_READS)
//    so that it reads no byte twice: where the target's group is larger than that, reading it
//    back may read bytes again, and more than the file in a file of one such group; such a seek
//    is counted, not a fault.
//  - bare video whose time codes jump an hour (FILE.keys ends with "unreliable BYTE": the jump
//    from that byte on, 0 for one back) must have its duration marked unreliable, which then
//    comes from a rate and is not checked; its seeks into the groups from the first key frame at
//    or after BYTE on have no time codes to go by and are counted apart, unchecked.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "mpegsplit/demux/tests/landing.h"
#include "mpegsplit/demux/tests/scan_harness.h"

struct FamilyReport {
    std::string file;
    std::string fault; // the first fault, or why the file could not be checked
    std::vector<std::string> faults; // every fault, in order
    bool checked = false;
    REFERENCE_TIME duration = 0; // the engine's
    REFERENCE_TIME expected = 0; // ffprobe's
    REFERENCE_TIME longest = 0;  // picture
    bool durationWrong = false;
    bool unreliable = false;
    bool unreliableExpected = false;
    int64_t length = 0;
    uint64_t connectBytes = 0;
    int seeks = 0;
    int unplaced = 0;
    int wrong = 0;
    int fallbacks = 0;
    int overreads = 0;
    int largeGroupOverreads = 0; // in groups larger than a seek keeps: not faults
    int pastJump = 0;            // past a time-code jump the duration is unreliable for: not checked

    bool Passed() const
    {
        return checked && !durationWrong && unreliable == unreliableExpected && connectBytes <= uint64_t(length) &&
               unplaced == 0 && wrong == 0 && fallbacks == 0 && overreads == 0;
    }
    // One line: the verdict, the file, the figures.
    std::string Line() const
    {
        char text[1024];
        if (!checked) {
            snprintf(text, sizeof text, "FAIL %s: %s", file.c_str(), fault.c_str());
            return text;
        }
        snprintf(text, sizeof text,
                 "%s %s: %.3f s (ffprobe %.3f s, picture %.1f ms)%s, connect read %llu of %lld bytes; %d seeks: %d "
                 "unplaced, %d wrong, %d fell back, %d read more than the file%s%s%s%s",
                 Passed() ? "pass" : "FAIL", file.c_str(), duration / 1e7, expected / 1e7, longest / 1e4,
                 unreliable ? (unreliableExpected ? " marked unreliable, as expected" : " marked unreliable")
                            : (unreliableExpected ? " not marked unreliable" : ""),
                 static_cast<unsigned long long>(connectBytes), static_cast<long long>(length), seeks, unplaced, wrong,
                 fallbacks, overreads,
                 largeGroupOverreads == 0 ? "" : (" (" + std::to_string(largeGroupOverreads) +
                                                  " more in groups larger than a seek keeps)").c_str(),
                 pastJump == 0 ? "" : (", " + std::to_string(pastJump) + " past a time-code jump").c_str(),
                 fault.empty() ? "" : "; first: ", fault.c_str());
        return text;
    }
};

// Each file its own seek targets, the same every run wherever its folder is.
inline uint32_t FamilySeekSeed(const std::string& path, uint32_t seed = 1)
{
    uint32_t h = 2166136261u ^ seed;
    for (char c : path.substr(path.rfind('/') + 1))
        h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h;
}

// The bytes of the group a seek to t lands in, in the video stream of each program: from its key
// frame (its sequence header's packet, where that is an earlier one) to the next one's, or to the
// end of the file; the largest.
inline int64_t LargestTargetGroup(const std::map<int, std::vector<KeyFrame>>& keys, REFERENCE_TIME t, int64_t length)
{
    int64_t largest = 0;
    for (const auto& program : keys) {
        const std::vector<KeyFrame>& k = program.second;
        const KeyFrame* key = KeyFrameFor(k, t);
        if (!key)
            continue;
        const auto start = [](const KeyFrame& f) { return std::min(f.position, f.headerPosition); };
        const size_t next = size_t(key - k.data()) + 1;
        const int64_t end = next < k.size() ? start(k[next]) : length;
        largest = std::max(largest, end - start(*key));
    }
    return largest;
}

inline FamilyReport CheckFamilyStream(const std::string& path, int seeks, uint32_t seed)
{
    FamilyReport r;
    r.file = path;
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    const auto keys = ReadKeyFrames(path + ".keys");
    const auto ends = ReadPicturesEnds(path + ".keys");
    if (bytes.empty() || keys.empty() || ends.empty()) {
        r.fault = bytes.empty() ? "cannot be read" : "no key frames or end in " + path + ".keys";
        return r;
    }
    for (const auto& end : ends) {
        if (end.second.time > r.expected) {
            r.expected = end.second.time;
            r.longest = end.second.longest;
        }
    }
    const REFERENCE_TIME shortest = ends.begin()->second.shortest;
    // A stream cut short: families.py ends its key frames with the line "cut". Bare video whose
    // time codes jump an hour from a byte on: "unreliable BYTE".
    bool cut = false;
    int64_t jumpPosition = -1;
    {
        std::ifstream in(path + ".keys");
        for (std::string line; std::getline(in, line);) {
            cut = cut || line == "cut";
            std::istringstream words(line);
            std::string what;
            int64_t at = -1;
            if (words >> what >> at && what == "unreliable" && at >= 0)
                jumpPosition = at;
        }
    }
    r.unreliableExpected = jumpPosition >= 0;
    // Targets from the first picture shown of the first group at or after the jump on (B pictures
    // of an open group are shown before its key frame) have no time codes to go by.
    REFERENCE_TIME jumpTime = MAX_TIME;
    for (const auto& program : keys)
        for (const KeyFrame& k : program.second)
            if (r.unreliableExpected && k.position >= jumpPosition)
                jumpTime = std::min({jumpTime, k.time, k.groupTime});
    ScannedSource s(bytes);
    r.length = s.length;
    if (s.probe != S_OK || s.Connect() != 0) {
        r.fault = "does not connect";
        return r;
    }
    r.checked = true;
    r.connectBytes = s.BytesRead();
    r.duration = s.Duration();
    r.unreliable = s.estimate.unreliable;
    // An unreliable duration comes from a rate.
    r.durationWrong = !r.unreliableExpected && std::llabs(r.duration - r.expected) > r.longest;
    const auto note = [&](const std::string& fault) {
        if (r.fault.empty())
            r.fault = fault;
        r.faults.push_back(fault);
    };
    if (r.durationWrong)
        note("duration " + std::to_string(r.duration / 1e7) + " s");
    if (r.unreliable != r.unreliableExpected)
        note(r.unreliable ? "marked unreliable" : "not marked unreliable");
    const REFERENCE_TIME picture = s.Engine().frameTime;
    if (picture <= 0) {
        note("no picture length");
        r.checked = false;
        return r;
    }
    // Pictures of one length: the count of pictures to skip is checked; repeated fields: not.
    // ffprobe gives lengths in whole 90 kHz ticks: a three-field picture at 30000/1001 lasts
    // 4504.5 ticks and is written 4504, so the longest picture may last up to a tick more.
    const REFERENCE_TIME tick = UNITS_PER_SECOND / 90000;
    const REFERENCE_TIME window = r.longest > shortest + shortest / 100 ? r.longest + tick : 0;
    std::mt19937 random(seed);
    const REFERENCE_TIME last = std::max<REFERENCE_TIME>(0, r.expected - std::max<REFERENCE_TIME>(shortest, 1));
    for (int n = 0; n < seeks; n++) {
        const REFERENCE_TIME t = std::uniform_int_distribution<REFERENCE_TIME>(0, last)(random);
        const std::string at = " (seek to " + std::to_string(t / 1e7) + " s)";
        s.table.ResetSeekStates();
        const uint64_t before = s.BytesRead();
        CSeekOperation op(&s.container, &s.table, s.Engine());
        int fellBack = 0;
        const HRESULT hr = op.SeekByIndex(t, t / picture, &fellBack, false);
        r.seeks++;
        if (t >= jumpTime) {
            r.pastJump++;
            continue;
        }
        if (s.BytesRead() - before > uint64_t(s.length)) {
            if (LargestTargetGroup(keys, t, s.length) >= int64_t(CSeekOperation::KEPT_READS)) {
                r.largeGroupOverreads++;
            } else {
                r.overreads++;
                note("read " + std::to_string(s.BytesRead() - before) + " bytes" + at);
            }
        }
        if (fellBack) {
            r.fallbacks++;
            note("fell back to the byte rate" + at);
        }
        bool unplaced = hr != S_OK, wrong = false;
        if (!unplaced) {
            s.table.ForEachVideoStream([&](CStreamEntry& e) {
                if (e.seek.startPosition < 0 || e.seek.targetTime == MAX_TIME) {
                    unplaced = true;
                    return;
                }
                const auto k = keys.find(e.program->number);
                const bool tail = cut && k != keys.end() && !k->second.empty() && t >= k->second.back().time;
                const std::string fault = LandingFault(e, keys, t, picture, tail ? -1 : window);
                if (!fault.empty() && !fellBack) {
                    wrong = true;
                    note(fault + at);
                }
            });
        }
        if (unplaced) {
            r.unplaced++;
            note("unplaced" + at);
        }
        r.wrong += wrong ? 1 : 0;
    }
    return r;
}
