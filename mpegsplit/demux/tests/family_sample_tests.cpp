// A fixed sample of each random family of streams (tools/fixtures/make_family_samples.sh), checked
// as tools/check_families.sh checks whole families: the duration within a picture of ffprobe's (or
// marked unreliable where the family expects it), a connection that reads no more than the file,
// and a hundred seeks by time stamps that each land on ffprobe's key frame and target, without
// falling back or reading more than the file.
#include <gtest/gtest.h>

#include "mpegsplit/demux/tests/family_checks.h"

namespace {

class FamilySamples : public ::testing::TestWithParam<const char*> {};

TEST_P(FamilySamples, TheDurationAndEverySeekAreFfprobes)
{
    const std::string path = "fixtures/families/" + std::string(GetParam());
    const FamilyReport r = CheckFamilyStream(path, 100, FamilySeekSeed(path));
    std::string faults;
    for (const std::string& f : r.faults)
        faults += "\n  " + f;
    EXPECT_TRUE(r.Passed()) << r.Line() << faults;
}

std::string SampleName(const ::testing::TestParamInfo<const char*>& info)
{
    std::string name = info.param;
    name = name.substr(name.rfind('/') + 1);
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Families, FamilySamples,
                         ::testing::Values("gop-3/gop-3-0.m1v", "gop-11/gop-11-0.vob", "mixed-8/mixed-8-0.vob",
                                           "mixed-2/mixed-2-0.mpg", "pulldown-6/pulldown-6-0.m2v",
                                           "ps_audio-8/ps_audio-8-0.vob", "es_groups-9/es_groups-9-0.m2v",
                                           "cut-5/cut-5-0.ts", "cut-6/cut-6-0.m1v",
                                           // Declaring less than half its rate; one group.
                                           "pulldown-12/pulldown-12-0.m2v", "es_groups-12/es_groups-12-0.m1v",
                                           // Sound beside groups of 6-15 pictures (seeks once started
                                           // a group early).
                                           "ps_audio-36/ps_audio-36-20.mpg",
                                           // Bare video of a few groups (seeks once read more than
                                           // the file).
                                           "es_groups-4/es_groups-4-0.m2v",
                                           // Seeks to the last pictures, B pictures before the last
                                           // reference picture: the data's end ends the last picture.
                                           "es_groups-10/es_groups-10-0.m1v",
                                           // Groups longer than eight seconds of its data: a seek
                                           // reads on to its target.
                                           "es_groups-36/es_groups-36-9.m2v",
                                           // Cut after B pictures shown before its last reference
                                           // picture (seeks once read more than the file).
                                           "cut-10/cut-10-0.ts",
                                           // Soft pull-down whose groups begin half a frame after
                                           // their time codes (seeks once started a group late),
                                           // without and with B pictures.
                                           "pulldown-36/pulldown-36-0.m2v", "pulldown-36/pulldown-36-5.m2v",
                                           // Seeks to the last tick of a three-field picture.
                                           "pulldown-36/pulldown-36-32.m2v",
                                           // Program streams whose last pictures carry no stamp (timed
                                           // short once): stamps that time them, stamps and time codes
                                           // that agree.
                                           "ps_tail-36/ps_tail-36-38.mpg", "ps_tail-53/ps_tail-53-37.vob",
                                           "ps_tail-7/ps_tail-7-5.vob", "ps_tail-7/ps_tail-7-31.mpg",
                                           // One group larger than a seek keeps: reading it back reads
                                           // bytes again, and more than the file.
                                           "es_groups-53/es_groups-53-2.m2v", "mixed-53/mixed-53-5.ts",
                                           // Sequence headers split around sound (seeks once started
                                           // in the header's second packet); bare video cut behind a
                                           // GOP header (seeks once fell back to the byte rate).
                                           "ps_split-36/ps_split-36-25.vob", "es_cut_gop-36/es_cut_gop-36-8.m1v",
                                           // Time codes that jump or restart while the stamps run on
                                           // (timed by the time codes once); bare video whose time codes
                                           // jump an hour, marked unreliable (timed an hour long once).
                                           "timecode-36/timecode-36-0.ts", "timecode-36/timecode-36-2.vob",
                                           "timecode-36/timecode-36-21.m1v"),
                         SampleName);

} // namespace
