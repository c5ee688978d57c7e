/*
 * Implements the process-wide registry of heap components and the component base class. The
 * registry exists only while users hold it: the first AddUser creates it, the last RemoveUser
 * deletes it, and while it is absent Enter and Remove do nothing and Contains answers false.
 * Components keep children (each also a sink), sinks to reset in turn, and links to notify.
 * Dispose deletes a component only when the registry contains it.
 */
#include "mpegsplit/demux/demux_component.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "mpegsplit/demux/demux_link.h"

CComponentRegistry* g_ComponentRegistry = nullptr;

namespace {
std::mutex& RegistryLock()
{
    // A function-local static is built on first call, so the lock exists before any registry
    // operation whatever the static initialisation order.
    static std::mutex lock;
    return lock;
}
} // namespace

void CComponentRegistry::AddUser()
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    if (!g_ComponentRegistry)
        g_ComponentRegistry = new CComponentRegistry;
    ++g_ComponentRegistry->uses_;
}

void CComponentRegistry::RemoveUser()
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    // uses_ is decremented only while the registry exists, so an extra RemoveUser after it is
    // freed does nothing.
    if (g_ComponentRegistry && --g_ComponentRegistry->uses_ <= 0) {
        delete g_ComponentRegistry;
        g_ComponentRegistry = nullptr;
    }
}

int CComponentRegistry::UseCount()
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    return g_ComponentRegistry ? g_ComponentRegistry->uses_ : 0;
}

void CComponentRegistry::Enter(const void* object)
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    if (g_ComponentRegistry)
        g_ComponentRegistry->entries_.push_back(object);
}

void CComponentRegistry::Remove(const void* object)
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    if (g_ComponentRegistry) {
        std::vector<const void*>& e = g_ComponentRegistry->entries_;
        e.erase(std::remove(e.begin(), e.end(), object), e.end());
    }
}

bool CComponentRegistry::Contains(const void* object)
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    if (!g_ComponentRegistry)
        return false;
    const std::vector<const void*>& e = g_ComponentRegistry->entries_;
    return std::find(e.begin(), e.end(), object) != e.end();
}

CDemuxComponent::CDemuxComponent(const char* name)
{
    // Copies at most 127 bytes and the next line terminates the copy, so a longer name is cut
    // short; a null name becomes empty.
    strncpy(name_, name ? name : "", NAME_SIZE - 1);
    name_[NAME_SIZE - 1] = 0;
}

CDemuxComponent::~CDemuxComponent()
{
    // Each child is unlinked before its Dispose, so it is never reached again through children_ or
    // sinks_; Dispose deletes it only when registered.
    while (!children_.empty()) {
        CDemuxComponent* child = children_.back();
        RemoveChild(child);
        child->Dispose();
    }
    // No link may keep a pointer to a component that is gone.
    for (CDemuxLink* link : std::vector<CDemuxLink*>(links_))
        link->OnSourceGone(this);
}

uint32_t CDemuxComponent::ContinuePacket(int64_t, const uint8_t*, uint32_t)
{
    return 0;
}

void CDemuxComponent::Reset()
{
    ClearEvent();
    NotifyAllSinks();
}

void CDemuxComponent::Dispose()
{
    while (!children_.empty()) {
        CDemuxComponent* child = children_.back();
        RemoveChild(child);
        child->Dispose();
    }
    sinks_.clear();
    // Iterates a copy, so the loop survives any change OnSourceGone makes to links_.
    for (CDemuxLink* link : std::vector<CDemuxLink*>(links_))
        link->OnSourceGone(this);
    // Must stay the last step, since no member may be touched after delete this; an unregistered
    // component is left to its owner.
    if (IsRegistered())
        delete this;
}

bool CDemuxComponent::AttachLink(CDemuxLink* link)
{
    if (!link || std::find(links_.begin(), links_.end(), link) != links_.end())
        return false;
    links_.push_back(link);
    return true;
}

bool CDemuxComponent::DetachLink(CDemuxLink* link)
{
    const auto it = std::find(links_.begin(), links_.end(), link);
    if (it == links_.end())
        return false;
    links_.erase(it);
    return true;
}

void CDemuxComponent::NotifyLinks()
{
    // By index: a link may attach a new link to this component's child while it runs.
    for (size_t i = 0; i < links_.size(); ++i)
        links_[i]->OnEvent(this);
}

void CDemuxComponent::NotifyAllSinks()
{
    // Iterates a copy of sinks_, so a change to the list during a reset cannot invalidate the
    // loop.
    for (CDemuxComponent* sink : SnapshotSinks())
        sink->Reset();
}

void CDemuxComponent::AddChild(CDemuxComponent* child)
{
    children_.push_back(child);
    AddSink(child);
}

void CDemuxComponent::RemoveChild(CDemuxComponent* child)
{
    children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
    ForgetSink(child);
}

void CDemuxComponent::ForgetSink(CDemuxComponent* sink)
{
    sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

void CDemuxComponent::Raise(int kind, const CHeaderEventRecord* record, CDemuxComponent* child)
{
    // The event stays current after the links read it, until ClearEvent or the next Raise.
    eventKind_ = kind;
    eventRecord_ = record;
    eventChild_ = child;
    NotifyLinks();
}

void CDemuxComponent::ClearEvent()
{
    eventKind_ = 0;
    eventRecord_ = nullptr;
    eventChild_ = nullptr;
}
