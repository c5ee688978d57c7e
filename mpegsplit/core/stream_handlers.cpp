#include "mpegsplit/core/stream_handlers.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <new>

// ---------------------------------------------------------------------------------------------
// Audio

HRESULT CAudioResyncHandler::LearnFormat(AudioResyncMode mode, const BYTE* format, size_t length)
{
    if (mode == AUDIO_RESYNC_NONE)
        return S_OK;
    if (!format || length < sizeof(WaveFormatRecord))
        return E_INVALIDARG;
    std::memset(format_, 0, sizeof(format_));
    std::memcpy(format_, format, length < sizeof(format_) ? length : sizeof(format_));
    mode_ = mode;
    return S_OK;
}

bool CAudioResyncHandler::SameFormatAt(const BYTE* data, size_t count, long* at) const
{
    if (mode_ == AUDIO_RESYNC_AC3) {
        Ac3WaveFormatRecord found;
        *at = ParseAc3Header(data, count, &found);
        WaveFormatRecord kept;
        std::memcpy(&kept, format_, sizeof(kept));
        return *at >= 0 && SameAc3Format(found.wfx, kept);
    }
    Mpeg1WaveFormatRecord parsed;
    *at = ParseMpegAudioHeader(data, count, &parsed);
    if (*at < 0)
        return false;
    // A layer-3 header is compared in the layer-3 record's shape, read through the same fields.
    Mpeg1WaveFormatRecord found = {};
    if (parsed.fwHeadLayer == MPEG_LAYER3) {
        const Mpeg3WaveFormatRecord layer3 = MakeLayer3Format(parsed);
        std::memcpy(&found, &layer3, sizeof(layer3));
    } else {
        found = parsed;
    }
    Mpeg1WaveFormatRecord kept;
    std::memcpy(&kept, format_, sizeof(kept));
    return SameMpegAudioFormat(found, kept);
}

long CAudioResyncHandler::FindMatchingFrame(const BYTE* data, size_t count) const
{
    if (mode_ == AUDIO_RESYNC_NONE)
        return 0;
    size_t pos = 0;
    while (pos < count) {
        long at = -1;
        const bool same = SameFormatAt(data + pos, count - pos, &at);
        if (at < 0)
            return -1;
        if (same)
            return static_cast<long>(pos) + at;
        pos += static_cast<size_t>(at) + 1;
    }
    return -1;
}

HRESULT CAudioResyncHandler::Receive(const BYTE* data, LONG count, REFERENCE_TIME time, BOOL discontinuity)
{
    if (!discontinuity || mode_ == AUDIO_RESYNC_NONE)
        return output_->DeliverBytes(data, count, time);
    const long at = count > 0 ? FindMatchingFrame(data, static_cast<size_t>(count)) : -1;
    if (at < 0)
        return S_FALSE; // dropped; the discontinuity stays pending on the pin
    return output_->DeliverBytes(data + at, count - static_cast<LONG>(at), time);
}

// ---------------------------------------------------------------------------------------------
// Video

namespace {

const BYTE PICTURE_START = 0x00;
const BYTE SEQUENCE_HEADER = 0xB3;
const BYTE SEQUENCE_END = 0xB7;

// The next 00 00 01 at or after from with more than three bytes from it to the end, or -1.
long NextStartCode(const BYTE* p, size_t length, size_t from)
{
    for (size_t i = from; i + 3 < length; i++) {
        if (p[i + 2] > 1) {
            i += 2;
            continue;
        }
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1)
            return static_cast<long>(i);
    }
    return -1;
}

// The joined bytes end where a start code could still begin.
bool EndsInPossibleStartCode(const BYTE* p, size_t length)
{
    if (length >= 1 && p[length - 1] == 0)
        return true;
    return length >= 3 && p[length - 3] == 0 && p[length - 2] == 0 && p[length - 1] == 1;
}

bool IsUsableSequenceHeader(const BYTE* p)
{
    const int aspect = p[7] >> 4;
    const int frameRate = p[7] & 15;
    return aspect >= 1 && aspect <= 14 && frameRate >= 1 && frameRate <= 8;
}

} // namespace

REFERENCE_TIME CountedPictureTime(const VideoSeekState& seek, int64_t base, int temporalReference,
                                  REFERENCE_TIME frameDuration)
{
    const int64_t ref = seek.previousGroupPictures != 0 && base == 0 ? seek.previousFirstPictureNumber
                                                                     : seek.firstPictureNumber;
    const int64_t n = SaturatingAdd(SaturatingSub(SaturatingSub(temporalReference, seek.picturesToSkip), ref), base);
    return MulDivSaturating(n, static_cast<uint32_t>(frameDuration), 1);
}

CVideoStreamHandler::CVideoStreamHandler(IHandlerOutput* output) : CStreamHandler(output)
{
    Reset();
}

CVideoStreamHandler::~CVideoStreamHandler()
{
    DropHeld();
}

void CVideoStreamHandler::Configure(int mode, const VideoSeekState& seek, REFERENCE_TIME frameDuration)
{
    CRecursiveLockGuard guard(lock_);
    mode_ = mode;
    seek_ = seek;
    frameDuration_ = frameDuration;
    if (mode == 0)
        DeliverHeldLocked();
}

void CVideoStreamHandler::Reset()
{
    CRecursiveLockGuard guard(lock_);
    DeliverHeldLocked();
    mode_ = 0;
    firstTime_ = 0;
    time_ = MAX_TIME;
    headersTime_ = MAX_TIME;
    heldPayloadTime_ = MAX_TIME;
    state_ = PictureState();
    seek_ = VideoSeekState{};
    frameDuration_ = 1;
}

void CVideoStreamHandler::SetRate(double rate)
{
    CRecursiveLockGuard guard(lock_);
    rate_ = rate;
}

void CVideoStreamHandler::DeliverPending()
{
    CRecursiveLockGuard guard(lock_);
    DeliverHeldLocked();
}

void CVideoStreamHandler::DiscardPending()
{
    CRecursiveLockGuard guard(lock_);
    DropHeld();
}

std::vector<CVideoStreamHandler::HeldPiece> CVideoStreamHandler::TakeHeld()
{
    std::vector<HeldPiece> pieces;
    pieces.swap(held_);
    heldLength_ = 0;
    return pieces;
}

void CVideoStreamHandler::DeliverHeldLocked()
{
    // Bytes held before the first group are what the seek read ahead of it: left out, as the
    // count would have left them.
    if (!state_.started && !state_.headersOpen && !state_.givenUp) {
        DropHeld();
        return;
    }
    // A picture held whole with its time (the first group's headers waiting for it) keeps it.
    // Headers still waiting for their picture go out as the pin would have sent them: with the
    // time of the payload they came in, not as an untimed start of the segment.
    if (state_.headersOpen && time_ == MAX_TIME)
        time_ = headersTime_;
    for (const HeldPiece& piece : TakeHeld()) {
        output_->DeliverHeld(piece.token, time_);
        time_ = MAX_TIME;
    }
}

void CVideoStreamHandler::DropHeld()
{
    for (const HeldPiece& piece : TakeHeld())
        output_->ReleaseHeld(piece.token);
}

int CVideoStreamHandler::Mode()
{
    CRecursiveLockGuard guard(lock_);
    return mode_;
}

BOOL CVideoStreamHandler::FrameReady()
{
    CRecursiveLockGuard guard(lock_);
    return state_.frameReady ? TRUE : FALSE;
}

BOOL CVideoStreamHandler::TargetSeen()
{
    CRecursiveLockGuard guard(lock_);
    return state_.targetSeen ? TRUE : FALSE;
}

REFERENCE_TIME CVideoStreamHandler::FirstTime()
{
    CRecursiveLockGuard guard(lock_);
    return firstTime_;
}

REFERENCE_TIME CVideoStreamHandler::ComputeTimeStamp(int temporalReference, int codingType)
{
    CRecursiveLockGuard guard(lock_);
    PictureState& s = state_;
    if (s.groupStart || codingType == 1) {
        if (seek_.previousGroupPictures == 0 && !s.targetSeen)
            s.count = 0;
        if (!s.started)
            s.count = 0;
        s.base += s.count;
        s.count = 0;
        s.started = true;
    }
    const bool wasTarget = s.targetSeen;
    if (wasTarget)
        s.frameReady = true;
    REFERENCE_TIME t = CountedPictureTime(seek_, s.base, temporalReference, frameDuration_);
    // A rate of 1 leaves the time as it is; a rate that is not a positive number is never
    // divided by.
    if (rate_ != 1.0 && rate_ > 0 && std::isfinite(rate_)) {
        const double scaled = static_cast<double>(t) / rate_;
        t = scaled >= 9.2e18 ? MAX_TIME : scaled <= -9.2e18 ? MIN_TIME : static_cast<REFERENCE_TIME>(scaled);
    }
    if (wasTarget && s.groupStart)
        s.givenUp = true;
    if (!wasTarget && s.started) {
        s.targetSeen = t == 0;
        s.lastWasP = codingType == 2;
    }
    if (s.total > VIDEO_HANDLER_PICTURE_LIMIT) {
        t = 0;
        s.targetSeen = true;
        s.givenUp = true;
    }
    s.groupStart = false;
    s.count++;
    s.total++;
    return t;
}

namespace {

// Calls op(data, length) for each part of the joined range [offset, offset + length) in the
// order the parts lie: the held pieces, then the payload.
template <typename Piece, typename Op>
bool ForEachPart(const std::vector<Piece>& held, const BYTE* data, size_t count, size_t offset, size_t length, Op op)
{
    size_t at = 0;
    const size_t end = offset + length;
    auto visit = [&](const BYTE* p, size_t n) {
        const size_t from = offset > at ? offset - at : 0;
        const size_t to = end <= at ? 0 : std::min(n, end - at);
        at += n;
        return from >= to || op(p + from, to - from);
    };
    for (const Piece& piece : held) {
        if (!visit(piece.data, piece.length))
            return false;
    }
    return visit(data, count);
}

} // namespace

void CVideoStreamHandler::DeliverRange(size_t offset, size_t length, const BYTE* data, size_t count)
{
    ForEachPart(held_, data, count, offset, length, [&](const BYTE* p, size_t n) {
        output_->DeliverBytes(p, static_cast<LONG>(n), time_);
        time_ = MAX_TIME;
        return true;
    });
}

bool CVideoStreamHandler::HoldRange(size_t offset, const BYTE* data, size_t count, std::vector<HeldPiece>* pieces)
{
    const size_t total = heldLength_ + count;
    return ForEachPart(held_, data, count, offset, total - offset, [&](const BYTE* p, size_t n) {
        void* token = output_->HoldBytes(p, static_cast<LONG>(n));
        if (!token)
            return false;
        try {
            pieces->push_back(HeldPiece{token, p, n});
        } catch (const std::bad_alloc&) {
            output_->ReleaseHeld(token);
            return false;
        }
        return true;
    });
}

HRESULT CVideoStreamHandler::JoinData(const BYTE* data, LONG count, REFERENCE_TIME time, BOOL discontinuity)
{
    CRecursiveLockGuard guard(lock_);
    if (state_.givenUp) {
        DeliverHeldLocked();
        return S_FALSE;
    }
    if (count < 0 || (!data && count > 0))
        return E_POINTER;
    const size_t length = static_cast<size_t>(count);
    bool timeValid = time != MAX_TIME;
    const size_t held = heldLength_;
    const size_t total = held + length;
    try {
        work_.resize(total);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // The joined bytes only serve the search; what is delivered points where the bytes lie.
    BYTE* joined = work_.data();
    ForEachPart(held_, data, length, 0, total, [&](const BYTE* p, size_t n) {
        std::memcpy(joined, p, n);
        joined += n;
        return true;
    });
    joined = work_.data();

    size_t pieceStart = 0;
    // Held bytes that begin at a start code already dealt with are searched from their second
    // byte (from after the picture that held headers met); held bytes that begin anywhere else
    // (a start code left for more data, or the middle of a picture) are searched from their
    // first, so no start code is passed over.
    bool pieceStartDealt = held && heldStartDealt_;
    size_t search = held ? heldSearchFrom_ : 0;
    bool endFlag = false;
    // Where the bytes not yet searched to the end begin: a start code left for more data, or
    // the last bytes that could still begin one.
    size_t searchedTo = total;
    // Where the first group's headers met their picture in these bytes.
    size_t headersJoined = SIZE_MAX;
    for (;;) {
        const long found = NextStartCode(joined, total, search);
        if (found < 0) {
            endFlag = !EndsInPossibleStartCode(joined, total);
            searchedTo = std::max(search, total >= 3 ? total - 3 : 0);
            break;
        }
        const size_t p = static_cast<size_t>(found);
        search = p + 4;
        const size_t remaining = total - p;
        if (remaining < VIDEO_HANDLER_LOOKAHEAD) {
            endFlag = remaining >= 4 && joined[p + 3] == SEQUENCE_END;
            searchedTo = p;
            break;
        }
        const BYTE* code = joined + p;
        if (code[3] == PICTURE_START) {
            const int codingType = (code[5] >> 3) & 7;
            if (codingType < 1 || codingType > 4)
                continue;
            const int temporalReference = code[4] * 4 + (code[5] >> 6);
            const bool started = state_.started;
            const REFERENCE_TIME t = ComputeTimeStamp(temporalReference, codingType);
            if (timeValid) {
                firstTime_ = t;
                timeValid = false;
            }
            // After a discontinuity the bytes before the first picture go out with its time,
            // unless they are a picture still held with its own.
            if (discontinuity) {
                if (time_ == MAX_TIME)
                    time_ = t;
                discontinuity = FALSE;
            }
            // The first group's headers go out with its first picture, in one sample with
            // that picture's time.
            if (!state_.headersOpen) {
                if (started)
                    DeliverRange(pieceStart, p - pieceStart, data, length);
                pieceStart = p;
            } else {
                headersJoined = p;
            }
            state_.headersOpen = false;
            time_ = t;
            pieceStartDealt = true;
        } else if (code[3] == SEQUENCE_HEADER && IsUsableSequenceHeader(code)) {
            // A new group starts here. Before the first group the bytes are what the seek read
            // ahead of it, and are not delivered (nor is the time of a picture among them);
            // once pictures are counted, every byte is.
            state_.groupStart = true;
            if (!state_.started) {
                pieceStart = p;
                pieceStartDealt = true;
                state_.headersOpen = true;
                time_ = MAX_TIME;
                headersTime_ = p >= held ? time : heldPayloadTime_;
            }
        }
    }
    // Held bytes up to where the search stopped go out now, so the held pieces never pile up;
    // the bytes from there on stay with the new payload's tail. Headers waiting for their
    // picture stay held, within a bound.
    const size_t cut = std::min(held, searchedTo);
    const bool headersWait = state_.headersOpen && total - pieceStart <= VIDEO_HANDLER_HEADER_HOLD;
    // Nor are headers cut off the picture they met.
    const bool cutWaits = headersWait || (headersJoined != SIZE_MAX && cut <= headersJoined);
    // Bytes read ahead of the first group are left out here too, whatever the payloads' cut:
    // otherwise a picture of the group before goes out with its counted time.
    const bool deliverable = state_.started || state_.headersOpen || state_.givenUp;
    if (pieceStart < cut && !cutWaits) {
        if (deliverable)
            DeliverRange(pieceStart, cut - pieceStart, data, length);
        pieceStart = cut;
        pieceStartDealt = false;
    }

    if (state_.givenUp || (endFlag && !headersWait)) {
        if (deliverable)
            DeliverRange(pieceStart, total - pieceStart, data, length);
        time_ = MAX_TIME;
        DropHeld();
        return S_OK;
    }
    std::vector<HeldPiece> pieces;
    const bool kept = HoldRange(pieceStart, data, length, &pieces);
    // The new tokens keep the bytes alive before the old ones let go of them.
    DropHeld();
    if (!kept) {
        for (const HeldPiece& piece : pieces)
            output_->ReleaseHeld(piece.token);
        return E_OUTOFMEMORY;
    }
    held_.swap(pieces);
    if (pieceStart >= held)
        heldPayloadTime_ = time;
    heldLength_ = total - pieceStart;
    heldStartDealt_ = pieceStartDealt;
    // Held headers joined to their picture: that picture's start code is dealt with too.
    heldSearchFrom_ = headersJoined != SIZE_MAX && headersJoined >= pieceStart ? headersJoined - pieceStart + 1
                      : pieceStartDealt                                         ? 1
                                                                                : 0;
    return S_OK;
}
