// Links carry a component's events to the stream router. A link attaches to one component and
// reads its event source whenever the component raises an event; a link that sees a new child
// component appear makes the link for that child. The router's link list owns every link.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CDemuxComponent;
class CStreamRouter;
class CHeaderEventRecord;

class CDemuxLink {
public:
    explicit CDemuxLink(CStreamRouter* router) : router_(router) {}
    virtual ~CDemuxLink();
    CDemuxLink(const CDemuxLink&) = delete;
    CDemuxLink& operator=(const CDemuxLink&) = delete;

    // The component raised an event; the link reads its kind and acts. Returns the kind.
    virtual int OnEvent(CDemuxComponent* from) = 0;
    // The component is going away: the link forgets it when it is the one attached.
    void OnSourceGone(CDemuxComponent* component);
    // Detaches from any previous component and attaches to this one.
    void AttachTo(CDemuxComponent* component);
    void Detach();
    CDemuxComponent* Component() const { return component_; }

protected:
    // Makes an event visitor for a video syntax child (a child of another type is ignored).
    void LinkVideoChild(CDemuxComponent* child);

    CStreamRouter* router_;

private:
    CDemuxComponent* component_ = nullptr;
};

// The link of a video syntax component: every video header kind goes to its handler; the
// sequence, GOP, picture and the two coding extension headers go on to the router.
class CDemuxEventVisitor : public CDemuxLink {
public:
    explicit CDemuxEventVisitor(CStreamRouter* router) : CDemuxLink(router) {}
    int OnEvent(CDemuxComponent* from) override { return Visit(from); }
    int Visit(CDemuxComponent* from);

    uint32_t PictureCount() const { return pictures_; }
    uint64_t GopCount() const { return gops_; }
    void ZeroCounters()
    {
        pictures_ = 0;
        gops_ = 0;
    }

private:
    void OnSequenceHeader(int64_t position, const CHeaderEventRecord& record);
    void OnGopHeader(int64_t position, const CHeaderEventRecord& record);
    void OnPictureHeader(int64_t position, const CHeaderEventRecord& record);
    void OnExtension(int64_t position, const CHeaderEventRecord& record);
    void Ignore(int64_t, const CHeaderEventRecord&) {}

    uint32_t pictures_ = 0;
    uint64_t gops_ = 0;
};

// The top link of a system-layer component (program stream, MPEG-1, transport stream, PVA): a new
// child gets its event visitor; headers and programme tables go to the format's handlers.
class CSystemLink : public CDemuxLink {
public:
    explicit CSystemLink(CStreamRouter* router) : CDemuxLink(router) {}
    int OnEvent(CDemuxComponent* from) override;

protected:
    virtual void OnHeader(const CHeaderEventRecord& record) = 0;
    virtual void OnProgramList(CDemuxComponent*) {}
    virtual void OnProgramMap(CDemuxComponent*) {}
};

// The top link of a bare video stream: it links the video syntax child once there is one.
class CVideoEsLink : public CDemuxLink {
public:
    explicit CVideoEsLink(CStreamRouter* router) : CDemuxLink(router) {}
    int OnEvent(CDemuxComponent* from) override;
};

// Owns the links of a router, in the order they were made.
class CLinkList {
public:
    CLinkList() = default;
    ~CLinkList() { Clear(); }
    CLinkList(const CLinkList&) = delete;
    CLinkList& operator=(const CLinkList&) = delete;

    // Takes ownership; returns the new count.
    size_t Append(std::unique_ptr<CDemuxLink> link);
    // Detaches every link from its component and deletes it.
    void Clear();
    size_t Count() const { return links_.size(); }

private:
    std::vector<std::unique_ptr<CDemuxLink>> links_;
};
