// The MPEG parser as the filter drives it: the filter's faces (source reader, output-pin sink,
// source information, subpicture setting) turned into the parser's small portable ones.
#pragma once

#include <memory>
#include <vector>

#include "mpegsplit/filter/filter_faces.h"
#include "mpegsplit/core/mpeg_parser.h"
#include "mpegsplit/core/payload_reader.h"
#include "mpegsplit/filter/splitter_info.h"

class CMpegParserAdapter : public CStreamParser, private IParserHost {
public:
    // The engine face is borrowed; null uses plain stamp conversion until the engine is built.
    CMpegParserAdapter(IStreamSink* pSink, CSplitterInfo* pInfo, IParserEngine* pEngine);
    ~CMpegParserAdapter() override;

    HRESULT AnalyseStream(CSourceReader* pReader) override;
    void GetBufferRequirements(LONG* pBufferSize, LONG* pBufferCount) override;
    void Restart() override { m_parser.Restart(); }
    HRESULT ProcessBuffer(const BYTE* pData, LONG length, LONG* pConsumed, BOOL discontinuity, LONG carry,
                          LONGLONG position) override;
    BOOL GetSubpictureOutput() override { return m_parser.GetSubpictureOutput(); }
    void SetSubpictureOutput(BOOL enabled) override { m_parser.SetSubpictureOutput(enabled); }
    void SeekReset() override { m_parser.SeekReset(); }
    BOOL IsTransportStream() override { return m_parser.IsTransportStream(); }

    CMpegStreamParser& Parser() { return m_parser; }
    // A reader over the upstream source for the engine (which deletes it): PES bytes of the
    // programs in a transport stream, else the plain bytes.
    HRESULT CreateReader(IAsyncReader* pSource, CPlainReader** ppReader);

private:
    class COutputFace;

    HRESULT CreateOutput(const char* name, int program, BYTE streamId, const StreamDescription& description,
                         IParserOutput** output) override;
    void SetVideoDescription(const StreamDescription& description) override;
    void SetSourceKind(ParserSourceKind kind) override;
    BOOL ReadSubpictureSetting() override;

    IStreamSink* m_pSink;
    CSplitterInfo* m_pInfo;
    CPlainParserEngine m_plainEngine;
    std::vector<std::unique_ptr<COutputFace>> m_outputs;
    CMpegStreamParser m_parser; // last: its construction calls back into the members above
};
