// mpegsplit.dll loaded by path from beside the test program, as COM loads it, and a graph that
// connects the file source to a splitter.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "mpegsplit/filter/filter_mpeg.h"

typedef HRESULT(STDAPICALLTYPE* GetClassObjectFn)(REFCLSID, REFIID, void**);
typedef HRESULT(STDAPICALLTYPE* PlainFn)();

// GetProcAddress returns a generic pointer; the export's real type is restored through void*.
template <typename Fn> Fn Export(HMODULE module, const char* name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

inline std::wstring ModuleDir()
{
    WCHAR path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

// The DLL loaded by path, with its four exports.
class Server {
public:
    Server() : path(ModuleDir() + L"mpegsplit.dll"), module(LoadLibraryW(path.c_str()))
    {
        EXPECT_NE(nullptr, module);
        getClassObject = Export<GetClassObjectFn>(module, "DllGetClassObject");
        canUnloadNow = Export<PlainFn>(module, "DllCanUnloadNow");
        registerServer = Export<PlainFn>(module, "DllRegisterServer");
        unregisterServer = Export<PlainFn>(module, "DllUnregisterServer");
    }
    ~Server() { FreeLibrary(module); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    IBaseFilter* CreateFilter()
    {
        IClassFactory* factory = nullptr;
        EXPECT_EQ(S_OK, getClassObject(CLSID_MpegSplitter, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
        IBaseFilter* filter = nullptr;
        EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)));
        factory->Release();
        return filter;
    }

    std::wstring path;
    HMODULE module;
    GetClassObjectFn getClassObject = nullptr;
    PlainFn canUnloadNow = nullptr;
    PlainFn registerServer = nullptr;
    PlainFn unregisterServer = nullptr;
};

// The real transport stream the fixture step makes.
inline std::wstring TransportFixture()
{
    WCHAR path[MAX_PATH];
    GetFullPathNameW(L"fixtures\\ts\\av.ts", MAX_PATH, path, nullptr);
    return path;
}

inline IPin* FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted)
{
    IEnumPins* pins = nullptr;
    filter->EnumPins(&pins);
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION dir;
        pin->QueryDirection(&dir);
        if (dir == wanted)
            break;
        pin->Release();
        pin = nullptr;
    }
    pins->Release();
    return pin;
}

// A filter graph with the file source over a file and the given splitter, connected directly
// (intelligent connect may choose another splitter). Torn down at the end of the scope.
class FileGraph {
public:
    FileGraph(const std::wstring& file, IBaseFilter* splitter) : splitter(splitter)
    {
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void**>(&graph));
        CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                         reinterpret_cast<void**>(&source));
        if (!graph || !source) {
            ADD_FAILURE() << "no filter graph or file source";
            return;
        }
        IFileSourceFilter* load = nullptr;
        source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&load));
        EXPECT_EQ(S_OK, load->Load(file.c_str(), nullptr));
        load->Release();
        graph->AddFilter(source, L"File");
        graph->AddFilter(splitter, L"Splitter");
        IPin* out = FirstPin(source, PINDIR_OUTPUT);
        IPin* in = FirstPin(splitter, PINDIR_INPUT);
        connectResult = graph->ConnectDirect(out, in, nullptr);
        out->Release();
        in->Release();
    }
    ~FileGraph()
    {
        if (graph) {
            graph->RemoveFilter(splitter);
            if (source)
                graph->RemoveFilter(source);
            graph->Release();
        }
        if (source)
            source->Release();
    }
    FileGraph(const FileGraph&) = delete;
    FileGraph& operator=(const FileGraph&) = delete;

    IGraphBuilder* graph = nullptr;
    IBaseFilter* source = nullptr;
    IBaseFilter* splitter;
    HRESULT connectResult = E_FAIL;
};
