// The framework's components: the objects a demultiplexer hands each recognised header to. A
// component raises events on its event source; links attached to it read each event and pass it
// on to the stream router. Components made on the heap while a stream is read are entered in the
// process-wide component registry, which is how a parent knows to delete them when it disposes of
// them (components that are members of a demultiplexer are never entered).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mpegsplit/demux/header_record.h"

class CDemuxLink;

// One list of heap components for the whole process, shared by the containers of every filter.
// Every operation takes the registry's lock, so graphs on several threads cannot corrupt it.
class CComponentRegistry {
public:
    // The first user creates the registry, the last one frees it.
    static void AddUser();
    static void RemoveUser();
    static int UseCount();

    static void Enter(const void* object);
    // Removes every entry equal to the object.
    static void Remove(const void* object);
    static bool Contains(const void* object);

private:
    std::vector<const void*> entries_;
    int uses_ = 0;
};

extern CComponentRegistry* g_ComponentRegistry;

// Holds a use of the registry for its lifetime.
class CComponentRegistryUse {
public:
    CComponentRegistryUse() { CComponentRegistry::AddUser(); }
    ~CComponentRegistryUse() { CComponentRegistry::RemoveUser(); }
    CComponentRegistryUse(const CComponentRegistryUse&) = delete;
    CComponentRegistryUse& operator=(const CComponentRegistryUse&) = delete;
};

class CRegisteredObject {
public:
    CRegisteredObject() = default;
    CRegisteredObject(const CRegisteredObject&) = delete;
    CRegisteredObject& operator=(const CRegisteredObject&) = delete;
    virtual ~CRegisteredObject() { CComponentRegistry::Remove(this); }
    bool IsRegistered() const { return CComponentRegistry::Contains(this); }

protected:
    void Register() { CComponentRegistry::Enter(this); }
};

// Event kinds of the system-layer components (program stream, MPEG-1, transport stream, PVA). The
// video syntax components raise the video header kinds of video_syntax.h instead.
enum SystemEventKind {
    SYSTEM_EVENT_NONE = 0,
    SYSTEM_EVENT_HEADER = 1,        // the record of a packet, pack or PES header
    SYSTEM_EVENT_PROGRAM_LIST = 2,  // a programme association was read
    SYSTEM_EVENT_PROGRAM_MAP = 3,   // a programme map was read
    SYSTEM_EVENT_NEW_CHILD = 6,     // a video syntax component appeared for a stream
};

class CDemuxComponent : public CRegisteredObject {
public:
    static constexpr size_t NAME_SIZE = 128;

    explicit CDemuxComponent(const char* name);
    ~CDemuxComponent() override;

    // The header the parser context recognised. The component raises its events and may set
    // span, the count of bytes to pass over from the header's first byte; a span past the bytes in
    // hand is the component's to carry (ContinuePacket). Returns non-zero when it acted.
    virtual int OnHeader(CHeaderEventRecord* record, uint32_t* span) = 0;
    // The bytes at the start of a feed that belong to a packet begun in an earlier feed: the
    // component takes what is its packet's and returns the count, which is passed over unscanned.
    virtual uint32_t ContinuePacket(int64_t position, const uint8_t* data, uint32_t length);
    // True while a packet still runs on after what ContinuePacket took: the rest of the feed is
    // held back unscanned until more bytes arrive.
    virtual bool PacketOpen() const { return false; }
    // Forgets the event and any packet in progress, then resets every component it feeds.
    virtual void Reset();
    // Disposes of the children (deleting the registered ones), lets the links forget this
    // component, and deletes it when it is registered.
    void Dispose();

    // False when the link is attached already.
    bool AttachLink(CDemuxLink* link);
    // False when the link was not attached.
    bool DetachLink(CDemuxLink* link);
    // Every attached link reads the current event.
    void NotifyLinks();

    void AddSink(CDemuxComponent* sink) { sinks_.push_back(sink); }
    std::vector<CDemuxComponent*> SnapshotSinks() const { return sinks_; }
    void NotifyAllSinks();
    // Takes ownership of a registered heap component; it is fed by this one.
    void AddChild(CDemuxComponent* child);
    void RemoveChild(CDemuxComponent* child);

    const char* Name() const { return name_; }
    int EventKind() const { return eventKind_; }
    const CHeaderEventRecord* EventRecord() const { return eventRecord_; }
    CDemuxComponent* EventChild() const { return eventChild_; }

protected:
    // Makes (kind, record, child) the current event and lets every link read it.
    void Raise(int kind, const CHeaderEventRecord* record, CDemuxComponent* child = nullptr);
    void ClearEvent();

private:
    void ForgetSink(CDemuxComponent* sink);

    char name_[NAME_SIZE];
    int eventKind_ = 0;
    const CHeaderEventRecord* eventRecord_ = nullptr;
    CDemuxComponent* eventChild_ = nullptr;
    std::vector<CDemuxComponent*> sinks_;
    std::vector<CDemuxComponent*> children_;
    std::vector<CDemuxLink*> links_;
};
