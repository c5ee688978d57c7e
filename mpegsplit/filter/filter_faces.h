// The filter's internal faces onto its parts: the byte range of the input, the parser, and the
// output pins the parser creates. They are plain abstract classes without reference counting,
// bounded by their owner's lifetime.
#pragma once

#include "platform/dshow/dshow_base.h"

class CSourceReader;

// The range of source bytes to pull. Positions are byte offsets x 10,000,000.
class ISourceRange {
public:
    virtual ~ISourceRange() {}
    virtual HRESULT SetRange(LONGLONG start, LONGLONG stop) = 0;
    virtual LONGLONG GetTotalLength() = 0;
    virtual LONGLONG GetAvailableLength() = 0;
};

// The output pin's face for the parser.
class IStreamOutput {
public:
    virtual ~IStreamOutput() {}
    virtual HRESULT Deliver(const BYTE* pData, LONG length, REFERENCE_TIME time, BOOL timeValid, BOOL discontinuity,
                            double rate) = 0;
    virtual HRESULT AddMediaType(const CMediaType* pmt) = 0;
    virtual HRESULT GetConnectionMediaType(AM_MEDIA_TYPE* pmt) = 0;
};

// How the parser asks the filter for a new output pin.
class IStreamSink {
public:
    virtual ~IStreamSink() {}
    virtual HRESULT CreateOutputPin(LPCWSTR pName, IStreamOutput** ppOutput, int program, BYTE streamId) = 0;
};

// The parser as the filter drives it.
class CStreamParser {
public:
    virtual ~CStreamParser() {}
    // Reads the start of the source, recognises the container and creates the streams.
    virtual HRESULT AnalyseStream(CSourceReader* pReader) = 0;
    // May change the ring's buffer size and count.
    virtual void GetBufferRequirements(LONG* pBufferSize, LONG* pBufferCount) = 0;
    // Forgets partial state; the next bytes start anew.
    virtual void Restart() = 0;
    // Parses the contiguous unconsumed bytes; *pConsumed tells how many may be released.
    virtual HRESULT ProcessBuffer(const BYTE* pData, LONG length, LONG* pConsumed, BOOL discontinuity, LONG carry,
                                  LONGLONG position) = 0;
    virtual BOOL GetSubpictureOutput() = 0;
    virtual void SetSubpictureOutput(BOOL enabled) = 0;
    // After a seek: every stream waits for its next packet start.
    virtual void SeekReset() {}
    virtual BOOL IsTransportStream() { return FALSE; }
};

// One stream's state as the engine hands it to its output pin before every received sample:
// the video handler's mode, its seek state and the frame duration. Picture numbers and counts
// multiply with the frame duration in 64 bits.
struct StreamSnapshot {
    int mode;
    LONGLONG picturesToSkip;
    LONGLONG previousGroupPictures;
    LONGLONG firstPictureNumber;
    LONGLONG previousFirstPictureNumber;
    REFERENCE_TIME frameDuration;
};

// Time of a picture count at a frame duration; unset (-1) for a negative count or duration.
inline REFERENCE_TIME PictureTime(LONGLONG pictures, REFERENCE_TIME frameDuration)
{
    if (pictures < 0 || frameDuration < 0)
        return -1;
    REFERENCE_TIME t;
    if (__builtin_mul_overflow(pictures, frameDuration, &t))
        return 0x7FFFFFFFFFFFFFFFLL;
    return t;
}

// What the filter needs of an output pin. The pins hold the parser's streams; each has its own
// lifetime (the filter and downstream hold references), counted apart from the filter's.
class CSplitterOutputPinBase : public CDynamicOutputPin {
public:
    CSplitterOutputPinBase(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName, int program,
                           BYTE streamId);
    ~CSplitterOutputPinBase() override;

    // Downstream references keep the filter alive too.
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;
    // The filter's own hold, which does not count on the filter.
    void Hold();
    void Unhold();

    int Program() const { return m_program; }
    BYTE StreamId() const { return m_streamId; }

    virtual IStreamOutput* OutputFace() = 0;
    virtual void ConfigureHandler(const StreamSnapshot& snapshot) = 0;
    virtual BOOL IsFrameReady() = 0;
    virtual void SetSegment(REFERENCE_TIME start, REFERENCE_TIME stop) = 0;
    virtual void ResetHandler() = 0;
    // Sends a partly filled batch of the output queue.
    virtual void SendQueued() = 0;

private:
    void ReleaseOwn();

    volatile LONG m_cOwnRef;
    int m_program;
    BYTE m_streamId;
};
