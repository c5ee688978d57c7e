/*
 * Carries component events to the stream router through links that each attach to one component.
 * AttachTo and Detach keep the link and its component paired, and the destructor detaches before
 * the link is freed. A system or bare-video top link reacts to a new-child event by making an
 * event visitor for that child and handing it to the router's list. The visitor maps each video
 * event kind to a handler through a table of member pointers.
 */
#include "mpegsplit/demux/demux_link.h"

#include <new>

#include "mpegsplit/demux/demux_component.h"
#include "mpegsplit/demux/stream_router.h"
#include "mpegsplit/demux/video_syntax.h"

CDemuxLink::~CDemuxLink()
{
    // Tells the attached component to drop this link before the link itself goes away.
    Detach();
}

void CDemuxLink::OnSourceGone(CDemuxComponent* component)
{
    // A notice about any other component is ignored, so one link can hear several and keep its
    // own.
    if (component_ == component) {
        component_->DetachLink(this);
        component_ = nullptr;
    }
}

void CDemuxLink::AttachTo(CDemuxComponent* component)
{
    Detach();
    // The link records the component only when AttachLink accepts it; on refusal or a null
    // component it stays detached, since Detach already cleared it.
    if (component && component->AttachLink(this))
        component_ = component;
}

void CDemuxLink::Detach()
{
    if (component_)
        component_->DetachLink(this);
    component_ = nullptr;
}

void CDemuxLink::LinkVideoChild(CDemuxComponent* child)
{
    // Only a CPvaVideoComponent child gets a visitor; any other type, or a null child, is passed
    // over.
    if (!dynamic_cast<CPvaVideoComponent*>(child))
        return;
    std::unique_ptr<CDemuxLink> visitor(new (std::nothrow) CDemuxEventVisitor(router_));
    if (!visitor)
        return;
    visitor->AttachTo(child);
    // Attached before the router's list takes ownership, so its first event already has a link to
    // reach.
    router_->Links().Append(std::move(visitor));
}

int CDemuxEventVisitor::Visit(CDemuxComponent* from)
{
    typedef void (CDemuxEventVisitor::*Handler)(int64_t, const CHeaderEventRecord&);
    // One handler per video event kind.
    static const Handler HANDLERS[VIDEO_EVENT_KIND_COUNT] = {
        nullptr,
        &CDemuxEventVisitor::OnSequenceHeader, // 1
        &CDemuxEventVisitor::OnGopHeader,      // 2
        &CDemuxEventVisitor::OnPictureHeader,  // 3
        &CDemuxEventVisitor::OnExtension,      // 4 sequence extension
        &CDemuxEventVisitor::OnExtension,      // 5 picture coding extension
        &CDemuxEventVisitor::Ignore,           // 6 sequence display extension
        &CDemuxEventVisitor::Ignore,           // 7 quant matrix extension
        &CDemuxEventVisitor::Ignore,           // 8 sequence scalable extension
        &CDemuxEventVisitor::Ignore,           // 9 picture display extension
        &CDemuxEventVisitor::Ignore,           // 10 picture spatial scalable extension
        &CDemuxEventVisitor::Ignore,           // 11 picture temporal scalable extension
        &CDemuxEventVisitor::Ignore,           // 12 slice
        &CDemuxEventVisitor::Ignore,           // 13 user data
        &CDemuxEventVisitor::Ignore,           // 14
    };
    const int kind = from->EventKind();
    const CHeaderEventRecord* record = from->EventRecord();
    // Slot 0 of the table is null, so this guard must run first; kind 3, for example, reaches
    // OnPictureHeader.
    if (kind <= 0 || kind >= VIDEO_EVENT_KIND_COUNT || !record)
        return kind;
    (this->*HANDLERS[kind])(record->Position(), *record);
    return kind;
}

void CDemuxEventVisitor::OnSequenceHeader(int64_t position, const CHeaderEventRecord& record)
{
    router_->Deliver(position, record);
}

void CDemuxEventVisitor::OnGopHeader(int64_t position, const CHeaderEventRecord& record)
{
    ++gops_;
    router_->Deliver(position, record);
}

void CDemuxEventVisitor::OnPictureHeader(int64_t position, const CHeaderEventRecord& record)
{
    ++pictures_;
    // Only picture headers go through DeliverTimed; the other forwarded kinds use Deliver.
    router_->DeliverTimed(position, record);
}

void CDemuxEventVisitor::OnExtension(int64_t position, const CHeaderEventRecord& record)
{
    router_->Deliver(position, record);
}

int CSystemLink::OnEvent(CDemuxComponent* from)
{
    const int kind = from->EventKind();
    switch (kind) {
    case SYSTEM_EVENT_HEADER:
        if (from->EventRecord())
            OnHeader(*from->EventRecord());
        break;
    case SYSTEM_EVENT_PROGRAM_LIST: OnProgramList(from); break;
    case SYSTEM_EVENT_PROGRAM_MAP: OnProgramMap(from); break;
    case SYSTEM_EVENT_NEW_CHILD: LinkVideoChild(from->EventChild()); break;
    default: break;
    }
    return kind;
}

int CVideoEsLink::OnEvent(CDemuxComponent* from)
{
    const int kind = from->EventKind();
    if (kind == SYSTEM_EVENT_NEW_CHILD)
        LinkVideoChild(from->EventChild());
    return kind;
}

size_t CLinkList::Append(std::unique_ptr<CDemuxLink> link)
{
    links_.push_back(std::move(link));
    return links_.size();
}

void CLinkList::Clear()
{
    // Each link detaches first, so no component keeps a pointer to a link deleted by the clear.
    for (std::unique_ptr<CDemuxLink>& link : links_)
        link->Detach();
    links_.clear();
}
