#include "mpegsplit/demux/seek_operation.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "mpegsplit/core/media_time.h"
#include "mpegsplit/demux/video_syntax.h"

namespace {

// A seek is close enough when it lands within a second of the target.
constexpr REFERENCE_TIME CLOSE_ENOUGH = 9999999;
// A picture further than this from the target (and than a fifth of it) means the index misled.
constexpr REFERENCE_TIME OVERSHOOT = 50000000;
// Decoding starts this far before the group's first packet, on a 512-byte boundary.
constexpr int64_t START_MARGIN = 2048;
constexpr int64_t START_ALIGNMENT = 512;
// Readings that go back for a key frame overlap by this much.
constexpr int64_t READ_BACK_OVERLAP = 8192;

// Decoding starts in the group itself: a previous group named by a reading given up must not
// be counted.
void ForgetPreviousGroup(CTimeRange* s)
{
    s->previousGroupCount = 0;
    s->previousFirstPictureNumber = 0;
}

REFERENCE_TIME Distance(REFERENCE_TIME a, REFERENCE_TIME b)
{
    const REFERENCE_TIME d = SaturatingSub(a, b);
    return d < 0 ? (d == MIN_TIME ? MAX_TIME : -d) : d;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Groups of pictures

size_t CEntryContainer::Append(const PictureEntry& e)
{
    if (entries_.empty()) {
        lowest_ = highest_ = e.number;
    } else {
        lowest_ = std::min(lowest_, e.number);
        highest_ = std::max(highest_, e.number);
    }
    entries_.push_back(e);
    return entries_.size();
}

const PictureEntry* CEntryContainer::Find(uint32_t number) const
{
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->number == number)
            return &*it;
    return nullptr;
}

void CEntryQueue::Clear()
{
    startPosition = -1;
    endPosition = -1;
    entries_.clear();
    lowest_ = highest_ = 0;
}

void CEntryQueue::RecomputeTimes()
{
    if (entries_.empty())
        return;
    std::vector<size_t> order(entries_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return entries_[a].number < entries_[b].number; });
    // A picture that shares its packet with an earlier one carries no stamp of its own (in
    // program streams often the intra picture itself): its time follows from one that does.
    REFERENCE_TIME before = 0;
    REFERENCE_TIME t = -1;
    for (size_t i : order) {
        if (entries_[i].time != -1) {
            t = SaturatingSub(entries_[i].time, before);
            break;
        }
        before = SaturatingAdd(before, entries_[i].duration);
    }
    if (t == -1)
        return;
    for (size_t i : order) {
        entries_[i].time = t;
        t = SaturatingAdd(t, entries_[i].duration);
    }
}

// ---------------------------------------------------------------------------------------------
// Interpolating seek

void CInterpolatingSeek::OnPicture(int64_t position, const CPictureHeaderSyntax& picture, int64_t pts)
{
    if (!picture.IsValid())
        return;
    const REFERENCE_TIME t = PictureTime(picture, pts, stream_->slots.frameTime);
    if (t == -1)
        return;
    lastTime_ = t;
    stream_->ptsIndex.AddIndexPoint(lastTime_, position);
}

void CInterpolatingSeek::OnGopHeader(int64_t, const CGopHeaderSyntax& header)
{
    if (header.IsValid())
        TakeTimeCode(header, stream_->slots.frameTime);
}

int CInterpolatingSeek::SeekByInterpolation(REFERENCE_TIME target, int64_t* position)
{
    const CTimePositionIndex& index = stream_->ptsIndex;
    const int64_t total = container_->Source() ? container_->Source()->Length() : 0;
    int64_t lastGuess = -1;
    for (int guesses = 0; guesses < MAX_GUESSES; guesses++) {
        TimeIndexPoint n;
        // A stream whose index holds nothing has nothing to interpolate from.
        if (index.FindNearest(target, &n) != 0)
            return 1;
        // Every stamp read went into the index: one read step can hold seconds of a stream of
        // low rate, so the nearest point is looked at after every guess, not only the last read.
        if (Distance(n.time, target) <= CLOSE_ENOUGH) {
            *position = n.position;
            return 0;
        }
        TimeIndexPoint m;
        if ((n.time < target ? index.FindAtOrAfter(target, &m) : index.FindBefore(target, &m)) != 0)
            return PlaceInGroup(n.position, position);
        if (m.time == n.time)
            return 1;
        // Clamped between the two points before it becomes an integer, so no guess leaves the
        // bracket or the source, whatever the points hold.
        const double fraction = double(target - n.time) / double(m.time - n.time);
        double guess = fraction * double(m.position - n.position) + double(n.position);
        guess = std::clamp(guess, double(std::min(n.position, m.position)), double(std::max(n.position, m.position)));
        int64_t p = static_cast<int64_t>(guess);
        if (total > 0)
            p = std::min(p, total - 1);
        p = std::max<int64_t>(p, 0);
        if (p == lastGuess)
            return PlaceInGroup(p, position);
        lastGuess = p;
        container_->Reset(p);
        if (counters_)
            counters_->repositions++;
        lastTime_ = -1;
        while (lastTime_ == -1) {
            const int step = container_->ReadStep();
            if (counters_)
                counters_->readSteps++;
            if (step != READ_STEP_MORE && lastTime_ == -1)
                return step == READ_STEP_END ? PlaceInGroup(p, position) : step;
        }
    }
    return 1;
}

int CInterpolatingSeek::PlaceInGroup(int64_t p, int64_t* position) const
{
    // Bare video is timed from each GOP header on: a reading that begins inside the target's
    // group times nothing before the next group (or the end of the data), so where groups last
    // longer than a second no reading comes closer than this place (and the scans time the last
    // group only from its header to the end of their window). The seek reads the group from
    // before it.
    if (!stream_->slots.timedByTimeCodes)
        return 1;
    *position = p;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Seek probes

CSeekProbe::CSeekProbe(CStreamEntry* stream, CSeekOperation* operation)
    : CRegisteredProbe(stream), seek_(&stream->seek), operation_(operation)
{
}

void CSeekProbe::OnPicture(int64_t position, const CPictureHeaderSyntax& picture, int64_t pts)
{
    // Pictures without a stamp take part too: a group is numbered from its intra picture, which
    // in a program stream often shares its packet, and so the packet's stamp, with the pictures
    // before it. Their times follow from the group's stamped pictures.
    TakePicture(position, &picture, pts);
}

void CSeekProbe::TakePicture(int64_t position, const CPictureHeaderSyntax* picture, int64_t pts)
{
    if (current_.valid) {
        if (groupPending_) {
            if (groupOpen_) {
                collecting_.endPosition = current_.position;
                completed_ = collecting_;
                collecting_.Clear();
                completed_.RecomputeTimes();
                Step(completed_, false);
            } else {
                collecting_.Clear();
                groupOpen_ = true;
                FirstGroupOpens(current_);
            }
            collecting_.startPosition = currentWhole_ ? current_.position : -1;
            groupPending_ = false;
        }
        current_.duration = pictureDuration_;
        collecting_.Append(current_);
    }
    current_ = PictureEntry();
    if (!picture)
        return;
    // Where the picture's access unit begins is known when nothing of it can lie before the
    // reading: the reading began at the source's start, or read the picture before it, or the
    // unit begins with a sequence header, which nothing of a unit precedes. Otherwise a header
    // before it (in a packet before the reading, perhaps split across packets with sound
    // between) may have gone unread.
    currentWhole_ = operation_->ReadingStart() == 0 || pictureRead_ || sequenceHeaderAhead_;
    pictureRead_ = true;
    sequenceHeaderAhead_ = false;
    if (!picture->IsValid())
        return;
    current_.valid = true;
    current_.number = static_cast<uint32_t>(picture->temporal_reference);
    current_.kind = picture->picture_coding_type;
    current_.position = position;
    current_.time = PictureTime(*picture, pts, operation_->Engine().frameTime);
    pictureDuration_ = operation_->Engine().frameTime;
    if (current_.kind == PICTURE_I)
        boundary_ = true;
    if (boundary_) {
        groupPending_ = true;
        boundary_ = false;
    }
}

// Both random-access headers come before the first picture of their group: they only mark the
// boundary, which that picture turns into a pending group. Marking the group pending at the
// header already would put the previous group's last picture into the new group.
void CSeekProbe::OnSequenceHeader(int64_t, const CSequenceHeaderSyntax& header)
{
    if (header.IsValid())
        boundary_ = sequenceHeaderAhead_ = true;
}

void CSeekProbe::OnGopHeader(int64_t, const CGopHeaderSyntax& header)
{
    if (!header.IsValid())
        return;
    TakeTimeCode(header, operation_->Engine().frameTime);
    if (!groupPending_)
        boundary_ = true;
}

void CSeekProbe::OnSequenceExtension(int64_t, const CSequenceExtensionSyntax& header)
{
    if (header.IsValid())
        progressiveSequence_ = header.progressive_sequence;
}

void CSeekProbe::OnPictureCodingExtension(int64_t, const CPictureCodingExtensionSyntax& header)
{
    if (!header.IsValid())
        return;
    const int64_t f = operation_->Engine().frameTime;
    pictureDuration_ = f;
    if (header.progressive_frame && header.repeat_first_field) {
        // A repeated field shows the picture for three fields; a progressive sequence repeats
        // whole frames instead.
        if (progressiveSequence_)
            pictureDuration_ = header.top_field_first ? 3 * f : 2 * f;
        else
            pictureDuration_ = f + f / 2;
    }
    // The group's time code counts the frames shown before it, rounded down: where its first
    // picture starts on the field opposite the stream's first, an odd count of fields came
    // before it, and it begins half a frame later.
    const int firstTop = stream_->slots.firstFieldTop;
    const int FRAME_PICTURE = 3;
    if (stream_->slots.timedByTimeCodes && current_.valid && current_.number == 0 && current_.time != -1 &&
        !progressiveSequence_ && header.picture_structure == FRAME_PICTURE && firstTop != -1 &&
        int(header.top_field_first) != firstTop)
        current_.time = SaturatingAdd(current_.time, f / 2);
}

void CSeekProbe::OnQuery()
{
    TakePicture(0, nullptr, -1);
    collecting_.RecomputeTimes();
    Step(collecting_, true);
}

void CSeekProbe::OnReset()
{
    CRegisteredProbe::OnReset();
    previous_.Clear();
    collecting_.Clear();
    completed_.Clear();
    current_ = PictureEntry();
    state_ = PROBE_UNDECIDED;
    pictureDuration_ = DEFAULT_PICTURE_DURATION;
    groupPending_ = groupOpen_ = boundary_ = progressiveSequence_ = false;
    pictureRead_ = sequenceHeaderAhead_ = currentWhole_ = false;
}

void CSeekProbe::Stop()
{
    state_ = PROBE_STOPPED;
    previous_.Clear();
}

const PictureEntry* CSeekProbe::FillSeekState(const PictureEntry* c, const CEntryQueue& P, const CEntryQueue& g, bool final,
                                              bool* needsPrevious)
{
    CTimeRange& s = *seek_;
    placed_ = true;
    if (needsPrevious)
        *needsPrevious = false;
    const int64_t lowest = g.Lowest();
    if (final) {
        // The group may end early: the target is the last whole picture up to it. Where the
        // data ended, the last picture read ends with it and is whole.
        c = nullptr;
        const PictureEntry* last = g.Empty() || operation_->ReadingEnded() ? nullptr : &g.Entries().back();
        for (int64_t n = lowest; n <= lowest + s.picturesToSkip; n++) {
            const PictureEntry* e = g.Find(static_cast<uint32_t>(n));
            if (!e || e == last)
                break;
            c = e;
        }
        if (c) {
            s.picturesToSkip = int64_t(c->number) - lowest;
        } else {
            s.picturesToSkip = lowest;
            if (P.HasBothPositions()) {
                s.picturesToSkip = int64_t(P.Highest()) - P.Lowest() - 1;
                c = s.picturesToSkip >= 0 ? P.Find(static_cast<uint32_t>(s.picturesToSkip)) : nullptr;
            }
        }
    }
    if (operation_->KeyFrame()) {
        const auto& entries = g.Entries();
        const auto key = std::find_if(entries.begin(), entries.end(), [](const PictureEntry& e) { return e.kind == 1; });
        if (key != entries.end()) {
            // The skip names the picture the key frame replaces; none replaced, none skipped.
            s.picturesToSkip = c ? c->number : 0;
            c = &*key;
            s.startPosition = g.startPosition;
            s.firstPictureNumber = lowest;
            ForgetPreviousGroup(&s);
        }
    } else {
        const bool leading = s.picturesToSkip <= lowest + 3 && !(c && c->kind == 1) && !g.Empty() &&
                             s.picturesToSkip <= int64_t(g.Entries().front().number);
        if (needsPrevious)
            *needsPrevious = leading;
        if (leading && !P.Empty()) {
            // A picture shown before its group's intra picture needs the previous group decoded.
            s.startPosition = P.startPosition;
            s.previousGroupCount = static_cast<int64_t>(P.Count());
            s.picturesToSkip += static_cast<int64_t>(P.Count());
            s.firstPictureNumber = lowest;
            s.previousFirstPictureNumber = P.Lowest();
        } else {
            s.startPosition = g.startPosition;
            s.firstPictureNumber = lowest;
            ForgetPreviousGroup(&s);
        }
    }
    if (s.startPosition > START_MARGIN)
        s.startPosition -= START_MARGIN;
    if (s.startPosition >= 0)
        s.startPosition -= s.startPosition % START_ALIGNMENT;
    s.stopPosition = c ? c->position : g.startPosition;
    return c;
}

void CIndexSeekProbe::OnPicture(int64_t position, const CPictureHeaderSyntax& picture, int64_t pts)
{
    // Bare video's pictures are timed by their time codes (after the GOP header that came first).
    if (picture.IsValid()) {
        if (const REFERENCE_TIME t = PictureTime(picture, pts, operation_->Engine().frameTime); t != -1) {
            nearest_ = std::min(nearest_, Distance(t, targetTime_));
            timed_ = true;
        }
        else if (!SawBoundary())
            untimedBefore_ = true;
    }
    CSeekProbe::OnPicture(position, picture, pts);
    DecideBeforeGroupEnds();
}

void CIndexSeekProbe::DecideBeforeGroupEnds()
{
    // Once the group being read has shown a picture after the target, and every picture shown
    // before that one, the decision is the one its end would bring: reading on to the end of
    // the group (seconds, with long groups) would tell nothing more.
    const CEntryQueue& collecting = Collecting();
    if (state_ != PROBE_UNDECIDED || collecting.Empty() || !GroupOpen())
        return;
    // Its first picture shown is known once one shown after its first picture read has come:
    // the pictures shown before the intra picture follow it at once.
    const auto& entries = collecting.Entries();
    if (entries.front().number != 0 && entries.back().number <= entries.front().number)
        return;
    // The times count back from the first stamped picture shown to the first shown (in a program
    // stream the intra picture often shares its packet, and so that packet's stamp, with a
    // picture before it): each picture between them must have come, or every time comes out a
    // picture late for each one still to come.
    for (uint32_t n = collecting.Lowest();; n++) {
        const PictureEntry* e = collecting.Find(n);
        if (!e)
            return;
        if (e->time != -1)
            break;
    }
    CEntryQueue g = collecting;
    g.RecomputeTimes();
    for (uint32_t n = g.Lowest(); n <= g.Highest(); n++) {
        const PictureEntry* e = g.Find(n);
        if (!e || e->time == -1)
            return; // a picture shown before it is still to come
        if (e->time > targetTime_) {
            Step(g, false);
            return;
        }
    }
}

void CIndexSeekProbe::FirstGroupOpens(const PictureEntry& first)
{
    // The first group the reading can place begins after the target: the target's group, or the
    // group its decoding starts in, began before the reading did. Reading on to the end of this
    // group (seconds, with long groups) would tell nothing more.
    if (state_ != PROBE_UNDECIDED || first.time == -1 || first.time <= targetTime_)
        return;
    if (!Misled())
        Stop();
}

void CIndexSeekProbe::OnReset()
{
    CSeekProbe::OnReset();
    bestTime_ = 0;
    bestSet_ = false;
    candidate_ = PictureEntry();
    nearest_ = MAX_TIME;
    untimedBefore_ = false;
    timed_ = false;
}

bool CIndexSeekProbe::Misled()
{
    // A key frame far from the target is only wrong when the reading never came near the target:
    // a group that holds the target may begin seconds before it, and the groups before it are
    // read on the way.
    // Pictures read before the first random-access point that had no time yet (bare video is
    // timed from its GOP headers) may have been the target's own: a long group, not a wrong index.
    if (!untimedBefore_ && nearest_ != MAX_TIME && nearest_ > OVERSHOOT && nearest_ > targetTime_ / 5)
        state_ = PROBE_OVERSHOOT;
    return state_ == PROBE_OVERSHOOT;
}

void CIndexSeekProbe::Stop()
{
    CSeekProbe::Stop();
    bestTime_ = 0;
    bestSet_ = false;
    candidate_ = PictureEntry();
}

void CIndexSeekProbe::Step(const CEntryQueue& g, bool final)
{
    if (state_ == PROBE_FOUND)
        return;
    const REFERENCE_TIME programStart = stream_->program->firstTime;
    // A group none of whose pictures has a time cannot be placed; it only precedes the next.
    // Where the reading began inside it and ends in it (bare video times nothing before its next
    // GOP header, and a reading may end right behind that header), it is read from its start.
    if (!g.Empty() && g.Find(g.Lowest())->time == -1) {
        if (final && g.startPosition == -1) {
            Stop();
            return;
        }
        previous_ = g;
        return;
    }
    for (int64_t n = g.Lowest(); !g.Empty() && n <= g.Highest(); n++) {
        const PictureEntry* e = g.Find(static_cast<uint32_t>(n));
        if (!e)
            continue;
        // Time 0 is a time like any other (time codes from 00:00:00:00 start there).
        if (!bestSet_) {
            bestTime_ = e->time;
            bestSet_ = true;
        }
        nearest_ = std::min(nearest_, Distance(e->time, targetTime_));
        if (bestTime_ > targetTime_ || e->time <= targetTime_) {
            candidate_ = *e;
            bestTime_ = e->time;
            continue;
        }
        // e is the first picture after the target.
        const bool usePrevious = e->number == g.Lowest() && previous_.HasBothPositions();
        const CEntryQueue& used = usePrevious ? previous_ : g;
        if (!candidate_.valid)
            candidate_ = *e;
        seek_->picturesToSkip = int64_t(candidate_.number) - used.Lowest();
        const PictureEntry candidate = candidate_;
        // The previous group was read whole: only the group the reading ended in may have an
        // unfinished last picture.
        bool needsPrevious = false;
        FillSeekState(&candidate, previous_, used, final && !usePrevious, &needsPrevious);
        seek_->targetTime = SaturatingSub(bestTime_, programStart);
        seek_->referenceValue = bestTime_;
        seek_->referenceIsPosition = 0;
        // Found, unless the target or the start of its decoding lies in a previous group not yet
        // read whole: with groups of seconds, reading from before the previous group for a target
        // it plays no part in would read a group more for nothing.
        const bool targetInGroup = e->number != g.Lowest() && used.startPosition != -1;
        if (previous_.HasBothPositions() || (targetInGroup && !needsPrevious))
            state_ = PROBE_FOUND;
        else
            Stop();
        return;
    }
    // No picture passed the target.
    if (g.Empty() || g.Find(g.Lowest())->time <= targetTime_) {
        if (final && Misled())
            return;
        if (final && !g.Empty() && g.startPosition == -1) {
            // The reading began inside the group it ended in: read it from its start.
            Stop();
            return;
        }
        // Where the reading ends the target lies past every picture read: the last whole
        // picture of the group is shown at it, and its stamp places the segment's start.
        if (final && !g.Empty())
            seek_->picturesToSkip = int64_t(g.Highest()) - g.Lowest();
        const PictureEntry* shown = FillSeekState(nullptr, previous_, g, final);
        if (final && shown && g.Find(shown->number) == shown && shown->time != -1) {
            seek_->targetTime = SaturatingSub(shown->time, programStart);
            seek_->referenceValue = shown->time;
            seek_->referenceIsPosition = 0;
        }
        previous_ = g;
        state_ = PROBE_UNDECIDED;
        return;
    }
    // The group starts after the target: read again from earlier.
    if (state_ == PROBE_STOPPED || Misled())
        return;
    const PictureEntry first = *g.Find(g.Lowest());
    seek_->picturesToSkip = 0;
    seek_->targetTime = SaturatingSub(first.time, programStart);
    FillSeekState(&first, previous_, g, final);
    Stop();
}

void CRateSeekProbe::Step(const CEntryQueue& g, bool final)
{
    if (state_ == PROBE_FOUND)
        return;
    if (g.startPosition == -1) {
        Stop();
        return;
    }
    const SeekEngineValues& engine = operation_->Engine();
    // Bytes per picture; a rate too low to give one byte counts as one.
    const int64_t b = std::max<int64_t>(MulDivSaturating(engine.frameTime, engine.bitRate, 80000000), 1);
    const int64_t groupPicture = g.startPosition / b;
    if (g.startPosition > targetPosition_) {
        if (state_ == PROBE_STOPPED)
            return;
        seek_->targetTime = MulDivSaturating(groupPicture, engine.frameTime, 1);
        Stop();
        seek_->picturesToSkip = 0;
        FillSeekState(g.Empty() ? nullptr : g.Find(g.Lowest()), previous_, g, final);
    }
    if (g.endPosition < targetPosition_)
        state_ = PROBE_UNDECIDED;
    if (g.startPosition <= targetPosition_ && (targetPosition_ < g.endPosition || final)) {
        if (previous_.HasBothPositions())
            state_ = PROBE_FOUND;
        else
            Stop();
        int32_t k = static_cast<int32_t>(targetPictures_ - groupPicture - 1);
        if (k >= 1024)
            k = 0;
        const uint32_t lowest = g.Lowest();
        const uint32_t bound = lowest + static_cast<uint32_t>(k);
        const PictureEntry* w = nullptr;
        int64_t s = k;
        uint32_t n = lowest;
        for (;; n++) {
            if (n > bound)
                break; // the walk reached its bound
            const PictureEntry* e = g.Find(n);
            if (!e) {
                s = w ? int64_t(w->number) - lowest : 0;
                break;
            }
            w = e;
            if (n == UINT32_MAX)
                break;
        }
        seek_->picturesToSkip = s;
        seek_->targetTime = MulDivSaturating(SaturatingAdd(groupPicture, s), engine.frameTime, 1);
        if (w) {
            seek_->referenceValue = w->time;
            seek_->referenceIsPosition = 0;
        }
        FillSeekState(w, previous_, g, final);
    }
    if (&g != &previous_)
        previous_ = g;
}

// ---------------------------------------------------------------------------------------------
// The operation

int64_t CSeekOperation::StartBefore(int64_t position) const
{
    const int64_t second = engine_.bitRate / 8;
    int64_t start = std::max<int64_t>(SaturatingSub(position, second), 0);
    start = std::min(start, engine_.totalLength - second);
    return std::max<int64_t>(start, 0);
}

void CSeekOperation::Reposition(int64_t position)
{
    readingStart_ = position;
    container_->Reset(position);
    readingEnded_ = false;
    counters_.repositions++;
}

int CSeekOperation::ReadStep()
{
    counters_.readSteps++;
    return container_->ReadStep();
}

HRESULT CSeekOperation::SeekByByteRate(REFERENCE_TIME time, int64_t pictures, bool keyFrame)
{
    mode_ = MODE_BYTE_RATE;
    keyFrame_ = keyFrame;
    const int64_t bytesPerPicture = MulDivSaturating(engine_.frameTime, engine_.bitRate, 80000000);
    targetPosition_ = MulDivSaturating(std::max<int64_t>(pictures, 0), bytesPerPicture, 1);
    targetPictures_ = pictures;
    targetTime_ = time;
    start_ = StartBefore(targetPosition_);
    const HRESULT hr = CreateSeekProbes();
    if (FAILED(hr))
        return hr;
    return RunSeekProbes(start_);
}

HRESULT CSeekOperation::SeekByIndex(REFERENCE_TIME time, int64_t pictures, int* fellBack, bool keyFrame)
{
    mode_ = MODE_INDEX;
    keyFrame_ = keyFrame;
    bool found = false;
    int64_t position = 0;
    for (const auto& program : table_->programs) {
        program->UpdateFirstTime();
        if (!program->HasFirstTime())
            continue;
        for (const auto& s : program->streams) {
            if (!s->video)
                continue;
            CInterpolatingSeek seek(container_, s.get(), &counters_);
            if (!seek.Register(&container_->Router()))
                return E_OUTOFMEMORY;
            int64_t p = 0;
            const int result = seek.SeekByInterpolation(SaturatingAdd(program->firstTime, time), &p);
            if (result < 0)
                return result;
            if (result == 0) {
                found = true;
                position = p;
                break;
            }
        }
    }
    if (!found) {
        if (fellBack)
            *fellBack = 1;
        counters_.fallbacks++;
        return SeekByByteRate(time, pictures, keyFrame);
    }
    start_ = StartBefore(position);
    targetPictures_ = pictures;
    targetTime_ = time;
    HRESULT hr = CreateSeekProbes();
    if (FAILED(hr))
        return hr;
    hr = RunSeekProbes(start_);
    if (FAILED(hr))
        return hr;
    // A key frame out of reach of the reading leaves its stream unplaced: the byte rate places it.
    if (mode_ == MODE_INDEX && !AllPlaced()) {
        hr = SeekByByteRate(time, pictures, keyFrame);
        if (FAILED(hr))
            return hr;
    }
    if (mode_ == MODE_BYTE_RATE)
        counters_.fallbacks++;
    if (fellBack)
        *fellBack = mode_ == MODE_BYTE_RATE ? 1 : 0;
    return S_OK;
}

HRESULT CSeekOperation::CreateSeekProbes()
{
    ReleaseProbes();
    HRESULT hr = S_OK;
    const auto make = [&](CStreamEntry* s) -> CSeekProbe* {
        if (mode_ == MODE_BYTE_RATE)
            return new (std::nothrow) CRateSeekProbe(s, this, targetPosition_, targetPictures_);
        return new (std::nothrow) CIndexSeekProbe(s, this, SaturatingAdd(s->program->firstTime, targetTime_));
    };
    hr = MakeProbes(*table_, &container_->Router(), &probes_, make);
    return hr;
}

HRESULT CSeekOperation::RunSeekProbes(int64_t start)
{
    // Eight seconds of data at the engine's rate (the rate the stream's stamps and length gave,
    // not a header's claim): a reading that passes this far beyond the first reposition without
    // a decision ends with what the probes hold.
    const int64_t limit = std::max<int64_t>(int64_t(engine_.bitRate), CDemuxContainer::READ_STEP_SIZE);
    const int64_t latest = SaturatingAdd(start, limit);
    // The target's key frame lies at most a group before it, and a group counts at most 1,024
    // pictures: a probe that needs the reading to begin earlier is read for from that far back.
    const int64_t pictureBytes = MulDivSaturating(engine_.frameTime, engine_.bitRate, 80000000);
    const int64_t reach = std::max(limit, MulDivSaturating(pictureBytes, MAX_GROUP_PICTURES, 1));
    const int64_t earliest = std::max<int64_t>(SaturatingSub(start, reach), 0);
    // Each reading again begins a second of data (in whole read steps) further back than the one
    // before and, until it meets a random-access point, reads only up to where that one began:
    // the bytes read back come to the distance to the key frame and a second at most.
    const int64_t stepSize = CDemuxContainer::READ_STEP_SIZE;
    const int64_t back = std::max<int64_t>((engine_.bitRate / 8 + stepSize - 1) / stepSize, 1) * stepSize;
    int64_t readBefore = -1;
    for (;;) {
        const int64_t farthest = SaturatingAdd(start, reach);
        Reposition(start);
        bool end = false;
        bool queried = false;
        bool blind = false;
        for (;;) {
            const int step = ReadStep();
            if (step < 0)
                return step;
            end = step == READ_STEP_END;
            readingEnded_ = end;
            const CSeekProbe* open = FirstOpenProbe();
            if (!open)
                break;
            if (open->State() == PROBE_OVERSHOOT)
                return SeekByByteRate(targetTime_, targetPictures_, keyFrame_);
            if (readBefore != -1 && container_->GetPosition() >= readBefore && !OpenProbeSawBoundary()) {
                // Nothing here the reading before did not see: begin further back.
                blind = true;
                break;
            }
            if (end || container_->GetPosition() > latest) {
                if (!OpenProbeSawBoundary()) {
                    // No random-access point all the way: the reading began inside a group
                    // longer than it (bare video times none of its pictures before the next).
                    blind = true;
                    break;
                }
                // Inside a group whose pictures up to the target's successor have not all come,
                // the last picture read is not the target: read on, as far as a group can reach.
                if (!end && container_->GetPosition() <= farthest && OpenProbeBeforeTarget())
                    continue;
                // The probes decide on what they hold; one may still ask for an earlier start.
                container_->Router().QueryAllOutputs();
                queried = true;
                if (const CSeekProbe* misled = FirstOpenProbe(); misled && misled->State() == PROBE_OVERSHOOT)
                    return SeekByByteRate(targetTime_, targetPictures_, keyFrame_);
                break;
            }
        }
        const bool stopped = blind || std::any_of(probes_.begin(), probes_.end(),
                                                  [](const auto& p) { return p->State() == PROBE_STOPPED; });
        if (!stopped || start <= earliest) {
            if (end && !queried)
                container_->Router().QueryAllOutputs();
            return S_OK;
        }
        // A probe needs the group before the one it found, or the target's group began before
        // the reading: read again from earlier. The readings overlap by a few packets: a key
        // frame whose packet began just before the last reading did would be seen by neither.
        readBefore = SaturatingAdd(start, READ_BACK_OVERLAP);
        start = std::max(SaturatingSub(readBefore, back), earliest);
    }
}

bool CSeekOperation::OpenProbeSawBoundary() const
{
    return std::any_of(probes_.begin(), probes_.end(),
                       [](const auto& p) { return p->State() == PROBE_UNDECIDED && p->SawBoundary(); });
}

bool CSeekOperation::OpenProbeBeforeTarget() const
{
    return std::any_of(probes_.begin(), probes_.end(), [](const auto& p) { return p->BeforeTarget(); });
}

bool CSeekOperation::AllPlaced() const
{
    return std::all_of(probes_.begin(), probes_.end(), [](const auto& p) { return p->Placed(); });
}

const CSeekProbe* CSeekOperation::FirstOpenProbe() const
{
    // The first probe in list order that is undecided or overshot decides what happens next.
    const auto open = std::find_if(probes_.begin(), probes_.end(), [](const auto& p) {
        return p->State() == PROBE_UNDECIDED || p->State() == PROBE_OVERSHOOT;
    });
    return open == probes_.end() ? nullptr : open->get();
}
