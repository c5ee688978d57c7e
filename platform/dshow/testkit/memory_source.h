// A source filter for tests: one output pin offering IAsyncReader over bytes in memory. Its
// available length can be set below the total (a source still growing), reads can be made to
// fail, and a hook runs after every read so a test can grow the source while it is pulled.
#pragma once

#include <functional>
#include <vector>

#include "platform/dshow/dshow_base.h"

struct MemorySourceConfig {
    std::vector<BYTE> data;
    // Total length reported; defaults to the data size when negative.
    LONGLONG totalLength = -1;
    // Bytes readable now; defaults to the data size when negative.
    LONGLONG availableLength = -1;
    GUID subtype = GUID_NULL;
    // The 1-based read that fails with failResult; 0 for none.
    int failAtRead = 0;
    HRESULT failResult = E_FAIL;
    // Hand out an allocator of our own whatever the input pin prefers.
    bool insistOwnAllocator = false;
    // Alignment the reader demands of its allocator.
    LONG alignment = 1;
};

class CMemorySourcePin;

class CMemorySource : public CBaseFilter {
public:
    explicit CMemorySource(const MemorySourceConfig& config);
    ~CMemorySource() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    IPin* OutputPin();

    void SetAvailableLength(LONGLONG available);
    void SetTotalLength(LONGLONG total);
    // Runs after every SyncRead or SyncReadAligned with the 1-based read count.
    void SetReadHook(std::function<void(int)> hook);
    int ReadCount();
    // How often the reader's flush has begun.
    int FlushCount();
    // Byte offsets of every aligned read, in order.
    std::vector<LONGLONG> ReadOffsets();

private:
    friend class CMemorySourcePin;
    HRESULT ReadAt(LONGLONG position, LONG length, BYTE* pBuffer, LONG* pRead);

    CCritSec m_csFilter;
    CCritSec m_csData;
    MemorySourceConfig m_config;
    std::function<void(int)> m_hook;
    int m_reads;
    int m_flushes = 0;
    std::vector<LONGLONG> m_offsets;
    CMemorySourcePin* m_pPin;
};

// A memory source and its output pin's IAsyncReader, held for a test's length.
struct MemoryUpstream {
    CMemorySource* filter;
    IAsyncReader* reader = nullptr;

    explicit MemoryUpstream(const MemorySourceConfig& config) : filter(new CMemorySource(config))
    {
        filter->AddRef();
        filter->OutputPin()->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader));
    }
    ~MemoryUpstream()
    {
        if (reader)
            reader->Release();
        filter->Release();
    }
    MemoryUpstream(const MemoryUpstream&) = delete;
    MemoryUpstream& operator=(const MemoryUpstream&) = delete;
    // The reader's reference count.
    ULONG References()
    {
        reader->AddRef();
        return reader->Release();
    }
};
