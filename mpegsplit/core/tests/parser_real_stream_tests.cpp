// Real streams written by ffmpeg through the parser: the verdict of the analysis for each kind
// of source, the payload of every stream against the elementary streams ffmpeg extracts, the
// time stamps, and the same results whatever the sizes of the pieces the bytes arrive in.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "mpegsplit/core/tests/parser_harness.h"

using namespace parsertest;

namespace {

// One stream the analysis must create: its stream id and format, and, where given, the file its
// delivered bytes must equal.
struct ExpectedStream {
    int streamId;
    StreamFormat format;
    const char* oracle; // the elementary stream ffmpeg extracts; null: not compared
};

// A file under fixtures/, the container kind the host must be told, and the streams the analysis
// must create. A stream may appear more than once with the same id and format.
struct Fixture {
    const char* file;
    ParserSourceKind kind;
    std::vector<ExpectedStream> streams;
};

// programs.ts lists each id twice, once for each of two programs. dvd.vob lists 0xBD twice, told
// apart by format.
const Fixture FIXTURES[] = {
    {"ts/av.ts", PARSER_SOURCE_TRANSPORT_STREAM,
     {{0xE0, STREAM_FORMAT_MPEG2_VIDEO, "ts/av.m2v"}, {0xC0, STREAM_FORMAT_MPEG_AUDIO, "ts/av.mp2"},
      {0xBD, STREAM_FORMAT_AC3, "ts/av.ac3"}}},
    {"ts/programs.ts", PARSER_SOURCE_TRANSPORT_STREAM,
     {{0xE0, STREAM_FORMAT_MPEG2_VIDEO, nullptr}, {0xE0, STREAM_FORMAT_MPEG2_VIDEO, nullptr},
      {0xC0, STREAM_FORMAT_MPEG_AUDIO, nullptr}, {0xC0, STREAM_FORMAT_MPEG_AUDIO, nullptr}}},
    {"ts/wrap.ts", PARSER_SOURCE_TRANSPORT_STREAM,
     {{0xE0, STREAM_FORMAT_MPEG2_VIDEO, nullptr}, {0xC0, STREAM_FORMAT_MPEG_AUDIO, nullptr}}},
    {"parser/dvd.vob", PARSER_SOURCE_PROGRAM_STREAM,
     {{0xE0, STREAM_FORMAT_MPEG2_VIDEO, "parser/dvd.vob.video.es"}, {0xBD, STREAM_FORMAT_AC3, "parser/dvd.vob.ac3"},
      {0xBD, STREAM_FORMAT_LPCM, nullptr}}},
    {"parser/mpeg1.mpg", PARSER_SOURCE_PROGRAM_STREAM,
     {{0xE0, STREAM_FORMAT_MPEG1_VIDEO, "parser/mpeg1.mpg.video.es"},
      {0xC0, STREAM_FORMAT_MPEG_AUDIO, "parser/mpeg1.mpg.mp2"}}},
    {"parser/es1.m1v", PARSER_SOURCE_VIDEO_ES, {{0xE0, STREAM_FORMAT_MPEG1_VIDEO, "parser/es1.m1v"}}},
    {"parser/es2.m2v", PARSER_SOURCE_VIDEO_ES, {{0xE0, STREAM_FORMAT_MPEG2_VIDEO, "parser/es2.m2v"}}},
};

// Google Test prints a parameter with this overload, so failure messages show the file name
// instead of the struct's bytes.
void PrintTo(const Fixture& f, std::ostream* os) { *os << f.file; }

// The tests read an empty result as a missing fixture.
Bytes LoadFixture(const std::string& name) { return LoadFile("fixtures/" + name); }

// The output's bytes, their deliveries (offset, length, time, valid) as one comparable record.
std::vector<std::vector<int64_t>> Shape(const RecordingOutput& o)
{
    // Only deliveries with a valid time are recorded, as offset and time, so how untimed bytes are
    // split between deliveries does not change the shape.
    std::vector<std::vector<int64_t>> shape;
    for (const Delivery& d : o.deliveries)
        if (d.timeValid)
            shape.push_back({static_cast<int64_t>(d.offset), d.time});
    return shape;
}

class RealStreams : public ::testing::TestWithParam<Fixture> {};

// The pairs are sorted before comparison, so the order in which outputs are created does not
// matter but their count does. GetVideoStreamId is 0 for a transport stream and 0xE0 for every
// other kind.
TEST_P(RealStreams, AnalysisFindsTheContainerAndEveryStream)
{
    const Fixture& f = GetParam();
    const Bytes bytes = LoadFixture(f.file);
    ASSERT_FALSE(bytes.empty()) << "fixture missing: " << f.file;
    ParserUnderTest run(bytes);
    ASSERT_EQ(run.analysis, S_OK);
    EXPECT_EQ(run.host.kind, f.kind);
    EXPECT_EQ(run.parser.IsTransportStream(), f.kind == PARSER_SOURCE_TRANSPORT_STREAM);
    EXPECT_EQ(run.parser.GetVideoStreamId(), f.kind == PARSER_SOURCE_TRANSPORT_STREAM ? 0 : 0xE0);
    std::vector<std::pair<int, int>> found, expected;
    for (const auto& o : run.host.outputs)
        found.emplace_back(o->streamId, o->description.format);
    for (const ExpectedStream& s : f.streams)
        expected.emplace_back(s.streamId, s.format);
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

TEST_P(RealStreams, EveryStreamCarriesWhatFfmpegExtracts)
{
    const Fixture& f = GetParam();
    const Bytes bytes = LoadFixture(f.file);
    ASSERT_FALSE(bytes.empty());
    ParserUnderTest run(bytes);
    ASSERT_EQ(run.analysis, S_OK);
    // Analysis alone delivers nothing compared here; the whole file is then played through in 64
    // KiB pieces.
    FeedInPieces(run.parser, bytes, 65536);
    for (const ExpectedStream& s : f.streams) {
        if (!s.oracle)
            continue;
        const Bytes oracle = LoadFixture(s.oracle);
        ASSERT_FALSE(oracle.empty()) << s.oracle;
        RecordingOutput* out = nullptr;
        // The output is picked by id and format together, since dvd.vob has two 0xBD streams; if
        // several match, the last is taken.
        for (RecordingOutput* o : run.host.Of(s.streamId))
            if (o->description.format == s.format)
                out = o;
        ASSERT_NE(out, nullptr) << s.oracle;
        // The sizes are compared first so that a length mismatch is reported as two numbers, which
        // the plain == below cannot show.
        EXPECT_EQ(out->bytes.size(), oracle.size()) << s.oracle;
        EXPECT_TRUE(out->bytes == oracle) << s.oracle;
    }
}

// Three parsers see the same bytes: in one buffer, in 64 KiB pieces, and in the pieces
// RandomPieces(7, 5000) yields. Outputs are paired by index, so all three must create them in the
// same order. For elementary video only the bytes are compared.
TEST_P(RealStreams, PieceSizesChangeNothing)
{
    const Fixture& f = GetParam();
    const Bytes bytes = LoadFixture(f.file);
    ASSERT_FALSE(bytes.empty());
    ParserUnderTest whole(bytes), pieces(bytes), shuffled(bytes);
    FeedInPieces(whole.parser, bytes, bytes.size());
    FeedInPieces(pieces.parser, bytes, 65536);
    Feed(shuffled.parser, bytes, RandomPieces(7, 5000));
    ASSERT_EQ(whole.host.outputs.size(), pieces.host.outputs.size());
    ASSERT_EQ(whole.host.outputs.size(), shuffled.host.outputs.size());
    for (size_t i = 0; i < whole.host.outputs.size(); ++i) {
        const RecordingOutput& w = *whole.host.outputs[i];
        EXPECT_FALSE(w.bytes.empty()) << w.name;
        EXPECT_TRUE(w.bytes == pieces.host.outputs[i]->bytes) << w.name;
        EXPECT_TRUE(w.bytes == shuffled.host.outputs[i]->bytes) << w.name;
        if (f.kind != PARSER_SOURCE_VIDEO_ES) {
            EXPECT_EQ(Shape(w), Shape(*pieces.host.outputs[i])) << w.name;
            EXPECT_EQ(Shape(w), Shape(*shuffled.host.outputs[i])) << w.name;
        }
    }
}

// Test names are built from the file path with every non-alphanumeric character turned to '_', so
// "ts/av.ts" becomes "ts_av_ts".
INSTANTIATE_TEST_SUITE_P(Fixtures, RealStreams, ::testing::ValuesIn(FIXTURES), [](const auto& info) {
    std::string name = info.param.file;
    // The cast to unsigned char keeps isalnum's argument in its defined range for bytes above 127.
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

// The first video stamp of each stream is the PES header's PTS in 100 ns units, and the audio
// and video of one program stay within a second of each other.
TEST(RealStreamTimes, StampsAreThePesTimesInHundredNanoseconds)
{
    const Bytes bytes = LoadFixture("parser/dvd.vob");
    ASSERT_FALSE(bytes.empty());
    ParserUnderTest run(bytes);
    ASSERT_EQ(run.analysis, S_OK);
    FeedInPieces(run.parser, bytes, 65536);
    // Find the first video PES with a PTS by hand.
    int64_t pts = -1;
    // The scan looks for a video PES start whose byte 7 has the PTS flag set. Stopping at i + 14
    // keeps the five PTS bytes at i + 9 to i + 13 in range.
    for (size_t i = 0; i + 14 < bytes.size() && pts < 0; ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xE0 && (bytes[i + 7] & 0x80))
            ReadPts(bytes.data() + i + 9, &pts);
    ASSERT_GE(pts, 0);
    const RecordingOutput* video = run.host.Of(0xE0).at(0);
    ASSERT_FALSE(video->deliveries.empty());
    EXPECT_TRUE(video->deliveries[0].timeValid);
    // 90 kHz ticks become 100 ns units by × 1000 / 9: 90000 ticks, one second, become 10,000,000.
    EXPECT_EQ(video->deliveries[0].time, pts * 1000 / 9);
    for (const RecordingOutput* audio : run.host.Of(0xBD)) {
        ASSERT_FALSE(audio->deliveries.empty());
        EXPECT_TRUE(audio->deliveries[0].timeValid);
        // 10,000,000 units of 100 ns is one second.
        EXPECT_LT(std::llabs(audio->deliveries[0].time - video->deliveries[0].time), 10000000);
    }
}

TEST(RealStreamTimes, WrappingStampsArriveAsTheyStand)
{
    const Bytes bytes = LoadFixture("ts/wrap.ts");
    ASSERT_FALSE(bytes.empty());
    ParserUnderTest run(bytes);
    ASSERT_EQ(run.analysis, S_OK);
    FeedInPieces(run.parser, bytes, 65536);
    const RecordingOutput* video = run.host.Of(0xE0).at(0);
    int64_t highest = 0;
    bool wrapped = false;
    for (const Delivery& d : video->deliveries)
        if (d.timeValid) {
            // A stamp more than a second below the highest seen so far counts as a wrap.
            wrapped = wrapped || d.time < highest - 10000000;
            highest = std::max(highest, d.time);
            // Stamps are delivered without unwrapping, so none may exceed the 33-bit range
            // converted to 100 ns units.
            EXPECT_LE(d.time, (int64_t(1) << 33) * 1000 / 9);
        }
    EXPECT_TRUE(wrapped);
}

TEST(RealStreamTimes, ElementaryVideoHasOneValidTimeOfZeroAtTheStart)
{
    const Bytes bytes = LoadFixture("parser/es2.m2v");
    ASSERT_FALSE(bytes.empty());
    ParserUnderTest run(bytes);
    ASSERT_EQ(run.analysis, S_OK);
    FeedInPieces(run.parser, bytes, 65536);
    const RecordingOutput* video = run.host.Of(0xE0).at(0);
    ASSERT_GE(video->deliveries.size(), 1u);
    EXPECT_TRUE(video->deliveries[0].timeValid);
    EXPECT_EQ(video->deliveries[0].time, 0);
    for (size_t i = 1; i < video->deliveries.size(); ++i)
        EXPECT_FALSE(video->deliveries[i].timeValid);
    // The fourth argument here, TRUE, is the one the restart test uses to signal a discontinuity.
    // After SeekReset the next delivery must carry a valid time again, and all 100 bytes are
    // taken.
    run.parser.SeekReset();
    LONG used = 0;
    run.parser.ProcessBuffer(bytes.data(), 100, &used, TRUE, 0, 0);
    EXPECT_EQ(used, 100);
    EXPECT_TRUE(video->deliveries.back().timeValid);
}

TEST(RealStreamTimes, AfterASeekElementaryVideoResumesAtTheNextKeyFrame)
{
    const uint8_t header[] = {0, 0, 1, 0xB3};
    for (const char* file : {"parser/es1.m1v", "parser/es2.m2v"}) {
        SCOPED_TRACE(file);
        const Bytes bytes = LoadFixture(file);
        ASSERT_FALSE(bytes.empty());
        ParserUnderTest run(bytes);
        ASSERT_EQ(run.analysis, S_OK);
        RecordingOutput* video = run.host.Of(0xE0).at(0);
        // A seek reads from inside a picture; the bytes come in pieces that split start codes.
        for (size_t from : {size_t(1000), size_t(20001), bytes.size() / 2}) {
            SCOPED_TRACE(from);
            video->deliveries.clear();
            video->bytes.clear();
            run.parser.SeekReset();
            Feed(run.parser, Bytes(bytes.begin() + static_cast<long>(from), bytes.end()), RandomPieces(7, 3000));
            // The search begins at from itself, so a sequence header starting exactly there counts
            // as the next one.
            const auto next = std::search(bytes.begin() + static_cast<long>(from), bytes.end(), header, header + 4);
            ASSERT_NE(bytes.end(), next);
            ASSERT_FALSE(video->deliveries.empty());
            EXPECT_TRUE(video->deliveries.front().timeValid);
            EXPECT_EQ(0, video->deliveries.front().time);
            // Everything before that header is dropped, and the output starts with it at time 0.
            EXPECT_TRUE(video->bytes == Bytes(next, bytes.end())) << "the stream from the next sequence header on";
        }
    }
}

} // namespace

namespace {

// The index of every 188-byte packet of a PID with its continuity counter.
std::vector<std::pair<size_t, int>> PacketsOf(const Bytes& ts, int pid)
{
    // Packets are taken as 188-byte slots from offset 0. The PID is the low five bits of byte 1
    // with byte 2, and the continuity counter is the low nibble of byte 3. The packet's index, not
    // its byte offset, is kept.
    std::vector<std::pair<size_t, int>> found;
    for (size_t i = 0; (i + 1) * 188 <= ts.size(); i++) {
        const uint8_t* p = ts.data() + i * 188;
        if (p[0] == 0x47 && ((p[1] & 0x1F) << 8 | p[2]) == pid)
            found.push_back({i, p[3] & 0x0F});
    }
    return found;
}

bool IsPrefixOf(const Bytes& prefix, const Bytes& whole)
{
    // An empty prefix is a prefix of anything.
    return prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

} // namespace

TEST(RealStreamRestart, APidsFirstPacketIsNotTakenForADuplicateOfWhatWasParsedBefore)
{
    // The video PID's counters run 0-15 from its first packet. The stream is cut where a packet
    // carries the first counter again, within what the analysis reads whole, so the analysis
    // ends on the very counter that playback meets first; a mid-stream stop is placed the same.
    const Bytes full = LoadFile("fixtures/ts/av.ts");
    const Bytes video = LoadFile("fixtures/ts/av.m2v");
    ASSERT_FALSE(full.empty());
    ASSERT_FALSE(video.empty());
    const auto packets = PacketsOf(full, 0x101);
    ASSERT_GT(packets.size(), 40u);
    const int first = packets[0].second;
    size_t cut = 0;
    size_t stop = 0;
    // A later packet carrying the first counter again, ending within 32768 bytes, moves cut to
    // that packet's end and moves the previous cut into stop. Both thus end on the first counter,
    // stop at the second-to-last such repeat.
    for (const auto& p : packets)
        if (p.first > packets[0].first && p.second == first && (p.first + 1) * 188 < 32768) {
            stop = cut;
            cut = (p.first + 1) * 188;
        }
    ASSERT_GT(stop, 0u) << "two repeats of the first counter in the analysed part";
    const Bytes bytes(full.begin(), full.begin() + static_cast<long>(cut));

    // The parser is built by hand so the analysis reads only the cut bytes, through a
    // MemorySource.
    RecordingHost host;
    CPlainParserEngine engine;
    CMpegStreamParser parser(&host, &engine);
    MemorySource source(bytes);
    ASSERT_EQ(S_OK, parser.AnalyseStream(&source));
    const std::vector<RecordingOutput*> outputs = host.Of(0xE0);
    ASSERT_EQ(1u, outputs.size());
    RecordingOutput& out = *outputs[0];

    parser.Restart();
    FeedInPieces(parser, bytes, 65536);
    ASSERT_GE(out.bytes.size(), 4u);
    EXPECT_EQ(Bytes({0, 0, 1, 0xB3}), Bytes(out.bytes.begin(), out.bytes.begin() + 4)) << "the first PES is whole";
    // The output must be a prefix of ffmpeg's elementary stream, so no packet was dropped as a
    // repeat and none was added.
    EXPECT_TRUE(IsPrefixOf(out.bytes, video));

    // Stopped where the video's last packet carries the first counter, then played again.
    parser.Restart();
    // Playback stops at stop. The output is cleared, so only the second, full play is checked.
    FeedInPieces(parser, Bytes(bytes.begin(), bytes.begin() + static_cast<long>(stop)), 65536);
    out.bytes.clear();
    out.deliveries.clear();
    parser.Restart();
    FeedInPieces(parser, bytes, 65536);
    ASSERT_GE(out.bytes.size(), 4u);
    EXPECT_EQ(Bytes({0, 0, 1, 0xB3}), Bytes(out.bytes.begin(), out.bytes.begin() + 4)) << "again after a stop";
    EXPECT_TRUE(IsPrefixOf(out.bytes, video));

    // A discontinuity in the input forgets the counters too.
    out.bytes.clear();
    out.deliveries.clear();
    parser.Restart();
    FeedInPieces(parser, Bytes(bytes.begin(), bytes.begin() + static_cast<long>(stop)), 65536);
    out.bytes.clear();
    out.deliveries.clear();
    LONG used = 0;
    EXPECT_EQ(S_OK, parser.ProcessBuffer(bytes.data(), static_cast<LONG>(bytes.size()), &used, TRUE, 0, 0));
    ASSERT_GE(out.bytes.size(), 4u);
    EXPECT_EQ(Bytes({0, 0, 1, 0xB3}), Bytes(out.bytes.begin(), out.bytes.begin() + 4)) << "after a discontinuity";
}

namespace {

// A source that says it is still growing and counts what is read of it.
class GrowingSource : public IAnalysisSource {
public:
    // data_ is held by reference, so the vector must outlive the source. position_ is public so
    // the test can see how far the analysis read.
    explicit GrowingSource(const Bytes& data) : data_(data) {}
    HRESULT TotalLength(int64_t* total) override
    {
        *total = static_cast<int64_t>(data_.size()) + 1;
        return S_OK;
    }
    HRESULT AvailableLength(int64_t* available) override
    {
        *available = static_cast<int64_t>(data_.size());
        return S_OK;
    }
    HRESULT Read(BYTE* buffer, LONG count, LONG* read) override
    {
        const size_t n = std::min(static_cast<size_t>(count), data_.size() - position_);
        std::copy(data_.begin() + static_cast<long>(position_), data_.begin() + static_cast<long>(position_ + n), buffer);
        position_ += n;
        *read = static_cast<LONG>(n);
        // A short read returns S_FALSE with the bytes it did copy.
        return n == static_cast<size_t>(count) ? S_OK : S_FALSE;
    }
    void Wait(int) override {}
    size_t position_ = 0;

private:
    const Bytes& data_;
};

} // namespace

TEST(RealStreamAnalysis, AGrowingProgramStreamIsScannedToAQuarterOfItsVideoRate)
{
    // dvd.vob's video runs at 400 kbit/s: a growing source is read to about 100,000 bytes, plus
    // the read step that crosses the limit, however long it already is.
    Bytes bytes;
    const Bytes vob = LoadFile("fixtures/parser/dvd.vob");
    ASSERT_FALSE(vob.empty());
    // dvd.vob is repeated until the source holds at least 2,000,000 bytes, far more than the
    // limit.
    while (bytes.size() < 2000000)
        bytes.insert(bytes.end(), vob.begin(), vob.end());
    RecordingHost host;
    CPlainParserEngine engine;
    CMpegStreamParser parser(&host, &engine);
    GrowingSource source(bytes);
    ASSERT_EQ(S_OK, parser.AnalyseStream(&source));
    ASSERT_EQ(400000u, host.video.video.bitRate);
    // A quarter of 400,000 gives the 100,000-byte limit; two 32768-byte steps are allowed beyond
    // it.
    EXPECT_LE(source.position_, 100000u + 2 * 32768u);
}

namespace {

// A source whose n-th read, or n-th length query, fails.
class FailingSource : public MemorySource {
public:
    // Calls are counted from 1, so a failure index of 0 never fires and gives a source that never
    // fails.
    FailingSource(const Bytes& data, int failRead, int failLength)
        : MemorySource(data), failRead_(failRead), failLength_(failLength)
    {
    }
    HRESULT TotalLength(int64_t* total) override
    {
        return ++lengths == failLength_ ? E_FAIL : MemorySource::TotalLength(total);
    }
    HRESULT Read(BYTE* buffer, LONG count, LONG* read) override
    {
        // The read count is set to 0 before failing, so nothing stale is reported as read.
        if (++reads == failRead_) {
            *read = 0;
            return E_FAIL;
        }
        return MemorySource::Read(buffer, count, read);
    }
    int reads = 0;
    int lengths = 0;

private:
    int failRead_;
    int failLength_;
};

} // namespace

// A source that fails while the analysis looks for streams fails the analysis: what was found
// before the failure is not taken for the whole source.
TEST(RealStreamAnalysis, AFailingSourceFailsTheAnalysisNeverLosesAStream)
{
    // A clean run counts the reads and length queries the analysis makes. Then each of them, from
    // the first to the last, is made to fail in turn on a fresh parser, and every one of those
    // analyses must fail. AvailableLength is not overridden and never fails.
    for (const char* file : {"fixtures/parser/dvd.vob", "fixtures/ts/av.ts"}) {
        SCOPED_TRACE(file);
        const Bytes bytes = LoadFile(file);
        ASSERT_FALSE(bytes.empty());
        RecordingHost whole;
        CPlainParserEngine engine;
        FailingSource clean(bytes, 0, 0);
        {
            CMpegStreamParser parser(&whole, &engine);
            ASSERT_EQ(S_OK, parser.AnalyseStream(&clean));
        }
        // At least two reads make the loop fail reads past the first one.
        ASSERT_GE(clean.reads, 2);
        for (bool length : {false, true}) {
            const int calls = length ? clean.lengths : clean.reads;
            for (int n = 1; n <= calls; n++) {
                SCOPED_TRACE(std::string(file) + (length ? ": length query " : ": read ") + std::to_string(n) + " fails");
                RecordingHost host;
                CMpegStreamParser parser(&host, &engine);
                FailingSource source(bytes, length ? 0 : n, length ? n : 0);
                if (SUCCEEDED(parser.AnalyseStream(&source)))
                    ADD_FAILURE() << "an analysis with " << host.outputs.size() << " of " << whole.outputs.size() << " streams";
            }
        }
    }
}

TEST(RealStreamDelivery, AFailedDeliveryIsAnsweredByTheBuffer)
{
    for (const char* file : {"fixtures/ts/av.ts", "fixtures/parser/mpeg1.mpg", "fixtures/parser/es2.m2v"}) {
        SCOPED_TRACE(file);
        const Bytes bytes = LoadFile(file);
        ParserUnderTest p(bytes);
        ASSERT_EQ(S_OK, p.analysis);
        p.parser.Restart();
        // The first stream's output fails; the rest of the buffer is still parsed.
        class FailingOutput : public RecordingOutput {
        public:
            // The delivery is recorded before E_OUTOFMEMORY is returned, so the test can see the
            // output was reached.
            HRESULT Deliver(const BYTE* data, LONG length, REFERENCE_TIME time, BOOL timeValid, BOOL discontinuity,
                            double rate) override
            {
                RecordingOutput::Deliver(data, length, time, timeValid, discontinuity, rate);
                return E_OUTOFMEMORY;
            }
        };
        ASSERT_FALSE(p.host.outputs.empty());
        FailingOutput failing;
        const StreamNode* node = nullptr;
        // The first node found among stream ids 0xBC to 0xFF has its output swapped for the
        // failing one.
        for (int id = 0xBC; id <= 0xFF && !node; id++)
            node = p.parser.FirstNode(static_cast<BYTE>(id));
        ASSERT_NE(nullptr, node);
        const_cast<StreamNode*>(node)->output = &failing;
        LONG used = 0;
        // The output's error is what ProcessBuffer returns, yet used shows the buffer was still
        // consumed.
        EXPECT_EQ(E_OUTOFMEMORY, p.parser.ProcessBuffer(bytes.data(), static_cast<LONG>(bytes.size()), &used, FALSE, 0, 0));
        EXPECT_GT(used, 0);
        EXPECT_FALSE(failing.deliveries.empty());
        // An empty buffer then returns S_OK, so the earlier failure is not carried into the next
        // call.
        EXPECT_EQ(S_OK, p.parser.ProcessBuffer(bytes.data(), 0, &used, FALSE, 0, 0)) << "a new buffer starts clean";
    }
}
