// mpegsplit.dll as COM loads it: its class objects, unloading, registration with the filter
// mapper and through regsvr32, and a graph built with the file source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mpegsplit/filter/filter_mpeg.h"
#include "mpegsplit/filter/tests/com_server_harness.h"
#include "mpegsplit/filter/tests/splitter_harness.h"

namespace {

// The braced text form is 38 characters; 40 bytes leave room for the terminator.
std::string ClsidText(REFCLSID clsid = CLSID_MpegSplitter)
{
    char text[40] = {};
    FormatGuidText(clsid, text, sizeof(text));
    return text;
}

bool KeyExists(HKEY root, const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Whether the filter mapper offers our filter for a transport-stream input.
bool MapperFindsSplitter()
{
    // Asks for filters with an input pin taking the stream/transport type, at any merit down to
    // MERIT_DO_NOT_USE, so a low-merit registration still counts. Each match's CLSID is read from
    // its property bag and compared.
    IFilterMapper2* mapper = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(&mapper))))
        return false;
    GUID types[2] = {MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT};
    IEnumMoniker* found = nullptr;
    bool seen = false;
    if (SUCCEEDED(mapper->EnumMatchingFilters(&found, 0, FALSE, MERIT_DO_NOT_USE, TRUE, 1, types, nullptr, nullptr,
                                              FALSE, FALSE, 0, nullptr, nullptr, nullptr)) &&
        found) {
        IMoniker* moniker = nullptr;
        // The loop stops at the first moniker whose CLSID matches.
        while (!seen && found->Next(1, &moniker, nullptr) == S_OK) {
            IPropertyBag* bag = nullptr;
            if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
                VARIANT v;
                VariantInit(&v);
                if (SUCCEEDED(bag->Read(L"CLSID", &v, nullptr)) && v.vt == VT_BSTR) {
                    CLSID clsid;
                    seen = SUCCEEDED(CLSIDFromString(v.bstrVal, &clsid)) && clsid == CLSID_MpegSplitter;
                }
                VariantClear(&v);
                bag->Release();
            }
            moniker->Release();
        }
        found->Release();
    }
    mapper->Release();
    return seen;
}

DWORD RunProcess(const std::wstring& commandLine)
{
    // CreateProcessW may write into its command line, so the string is copied into a writable,
    // terminated buffer.
    std::vector<WCHAR> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return 0xFFFFFFFF;
    // After the 60-second wait, a process still running reports STILL_ACTIVE rather than 0. A
    // failed launch gives 0xFFFFFFFF; either way the exit-code checks fail.
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

class ComServer : public ::testing::Test {
protected:
    ComScope com;
};

TEST_F(ComServer, ClassObjects)
{
    Server server;
    // A CLSID that the server does not serve.
    const GUID unknown = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    struct Case {
        const CLSID* clsid;
        const IID* iid;
        HRESULT expected;
    } cases[] = {
        {&CLSID_MpegSplitter, &IID_IClassFactory, S_OK},
        {&CLSID_MpegSplitter, &IID_IUnknown, S_OK},
        {&unknown, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        // The interface is checked before the class is looked for.
        {&unknown, &IID_IBaseFilter, E_NOINTERFACE},
        {&CLSID_MpegSplitter, &IID_IBaseFilter, E_NOINTERFACE},
        {&CLSID_SplitterPropertyPage, &IID_IClassFactory, S_OK},
    };
    for (const Case& c : cases) {
        // The output starts non-null so the test can see that every failing call clears it.
        IUnknown* p = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(c.expected, server.getClassObject(*c.clsid, *c.iid, reinterpret_cast<void**>(&p)));
        if (c.expected == S_OK)
            p->Release();
        else
            EXPECT_EQ(nullptr, p);
    }
}

TEST_F(ComServer, UnloadsOnlyWhenNothingIsOutstanding)
{
    Server server;
    EXPECT_EQ(S_OK, server.canUnloadNow());
    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK, server.getClassObject(CLSID_MpegSplitter, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    EXPECT_EQ(S_FALSE, server.canUnloadNow());
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)));
    IUnknown* bad = nullptr;
    // COM aggregation requires asking for IUnknown, so an outer unknown with IBaseFilter must be
    // refused.
    EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(filter, IID_IBaseFilter, reinterpret_cast<void**>(&bad)));
    factory->LockServer(TRUE);
    factory->Release();
    EXPECT_EQ(S_FALSE, server.canUnloadNow());
    filter->Release();
    // Once the filter is released, only LockServer keeps the DLL from unloading.
    EXPECT_EQ(S_FALSE, server.canUnloadNow()) << "the server lock is still held";
    // The first factory is already released, so a fresh one is needed to drop the lock.
    ASSERT_EQ(S_OK, server.getClassObject(CLSID_MpegSplitter, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    factory->LockServer(FALSE);
    factory->Release();
    EXPECT_EQ(S_OK, server.canUnloadNow());
}

TEST_F(ComServer, RegistersForTheFilterMapperAndUnregisters)
{
    Server server;
    const std::string classKey = "CLSID\\" + ClsidText();
    const std::string pageKey = "CLSID\\" + ClsidText(CLSID_SplitterPropertyPage) + "\\InprocServer32";
    const std::string extraKey = "MpegSplit." + ClsidText();
    EXPECT_EQ('{', ClsidText()[0]);
    EXPECT_EQ(38u, ClsidText().size());
    EXPECT_EQ(S_OK, server.registerServer());
    // Registration must be repeatable without failing.
    EXPECT_EQ(S_OK, server.registerServer()) << "twice is fine";
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, classKey + "\\InprocServer32"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, extraKey));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, pageKey));
    WCHAR value[MAX_PATH] = {};
    // RegQueryValueW takes the buffer size in bytes. The default value of InprocServer32 must name
    // the loaded DLL, compared without case.
    LONG size = sizeof(value);
    RegQueryValueW(HKEY_CLASSES_ROOT, std::wstring(classKey.begin(), classKey.end()).append(L"\\InprocServer32").c_str(),
                   value, &size);
    EXPECT_EQ(0, lstrcmpiW(server.path.c_str(), value));
    EXPECT_TRUE(MapperFindsSplitter());

    // A registered filter is what a graph creates through COM.
    IBaseFilter* filter = nullptr;
    // CoCreateInstance finds the class only through the keys just written.
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_MpegSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void**>(&filter)));
    if (filter)
        filter->Release();
    IPropertyPage* page = nullptr;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_SplitterPropertyPage, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                     reinterpret_cast<void**>(&page)));
    if (page)
        page->Release();

    EXPECT_EQ(S_OK, server.unregisterServer());
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, classKey));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, extraKey));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, pageKey));
    EXPECT_FALSE(MapperFindsSplitter());
}

TEST_F(ComServer, Regsvr32RegistersAndUnregisters)
{
    Server server;
    const std::string classKey = "CLSID\\" + ClsidText();
    // /s suppresses regsvr32's dialogs; exit code 0 means the export succeeded.
    EXPECT_EQ(0u, RunProcess(L"regsvr32.exe /s \"" + server.path + L"\""));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, classKey));
    EXPECT_TRUE(MapperFindsSplitter());
    EXPECT_EQ(0u, RunProcess(L"regsvr32.exe /u /s \"" + server.path + L"\""));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, classKey));
}

// A file of no known container in the temporary folder.
std::wstring OtherFile(const wchar_t* name)
{
    WCHAR path[MAX_PATH];
    GetTempPathW(MAX_PATH, path);
    const std::wstring file = std::wstring(path) + name;
    // All bytes after the four-character RIFF tag are 0xFF. CREATE_ALWAYS replaces a file left by
    // an earlier run.
    std::vector<BYTE> bytes(188 * 500 + 17, 0xFF);
    memcpy(bytes.data(), "RIFF", 4);
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return file;
}

TEST_F(ComServer, TheFileSourceConnectsAndTheContentDecides)
{
    Server server;
    struct Case {
        const wchar_t* name;
        bool transport;
        bool connects;
    } cases[] = {{L"av.ts", true, true}, {L"split_other.bin", false, false}};
    for (const Case& c : cases) {
        // The fixture stays for the other tests; the other file goes.
        const std::wstring file = c.transport ? TransportFixture() : OtherFile(c.name);
        IBaseFilter* splitter = server.CreateFilter();
        {
            FileGraph g(file, splitter);
            // The content decides: the same file source connects for the transport stream and
            // fails for the other file.
            EXPECT_EQ(c.connects, SUCCEEDED(g.connectResult)) << std::hex << g.connectResult;
            if (c.connects) {
                ISplitterInfo* info = nullptr;
                splitter->QueryInterface(IID_ISplitterInfo, reinterpret_cast<void**>(&info));
                int type = 0;
                info->GetStreamType(&type);
                EXPECT_EQ(3, type);
                info->Release();
                IMediaControl* control = nullptr;
                g.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
                // Two rounds check that a stopped graph can run again. Run may return S_FALSE
                // while the change is pending, hence SUCCEEDED.
                for (int round = 0; round < 2; round++) {
                    EXPECT_TRUE(SUCCEEDED(control->Run()));
                    Sleep(100);
                    EXPECT_EQ(S_OK, control->Stop());
                }
                control->Release();
            }
        }
        // The splitter is released only after the graph's scope has removed it from the graph.
        splitter->Release();
        if (!c.transport)
            DeleteFileW(file.c_str());
    }
}

} // namespace
