#include "task.hpp"

#include <deque>
#include <exception>
#include <vector>

#include "block_pool.hpp"
#include "game_object.hpp"
#include "log.hpp"
#include "time.hpp"

namespace {
// Frames above this size are rare (a task with a large local array) and go to the heap.
constexpr std::size_t kLargestPooledFrame = 4096; // bytes

// ---- scheduler entries

struct Entry {
    Task root;
    Component* owner = nullptr;
    std::coroutine_handle<> leaf; // where to resume: the innermost suspended coroutine
    TaskWait wait;
    uint32_t generation = 1;  // bumped when the entry is recycled; Coroutine handles compare it
    uint32_t order = 0;       // index in g_order while the task lives
    uint32_t nextFree = 0;    // free list link (slot + 1; 0 ends the list)
    uint32_t tag = 0;         // TaskScheduler::SetTag
    bool live = false;
    bool running = false;     // inside resume right now
    bool stopRequested = false;
};

constexpr uint32_t kNoSlot = uint32_t(-1);
std::deque<Entry> g_entries;           // stable addresses: a step keeps a pointer to its own entry
std::vector<uint32_t> g_order;         // live slots in start order; kNoSlot where a task has ended
uint32_t g_freeHead = 0;               // slot + 1
std::size_t g_live = 0;
std::size_t g_holes = 0;               // kNoSlot entries in g_order
int g_walking = 0;                     // walks over g_order in progress; it is only compacted outside them
Entry* g_current = nullptr;            // the entry being resumed; waits record themselves on it
std::vector<std::pair<const Component*, uint32_t>> g_tags; // owners' tags for the tasks they start

std::string ShortName(const char* pretty) {
    // "Task GamePlay::OnShowCombo(ComboType)" -> "GamePlay::OnShowCombo"
    std::string s = pretty ? pretty : "";
    auto paren = s.find('(');
    if (paren != std::string::npos) s.resize(paren);
    auto space = s.rfind(' ');
    if (space != std::string::npos) s.erase(0, space + 1);
    // Keep "Class::Method"; namespaces only make the label longer.
    auto last = s.rfind("::");
    if (last != std::string::npos && last > 0) {
        auto prev = s.rfind("::", last - 1);
        if (prev != std::string::npos) s.erase(0, prev + 2);
    }
    return s;
}

Entry* Find(const Coroutine& c) {
    if (c.Generation() == 0 || c.Slot() >= g_entries.size()) return nullptr;
    Entry& e = g_entries[c.Slot()];
    return e.live && e.generation == c.Generation() ? &e : nullptr;
}

void Record(std::coroutine_handle<> h, const TaskWait& wait) {
    if (!g_current) {
        // Awaited outside any scheduler run: nobody would resume it, so say so instead of hanging silently.
        Log::Error("Task: a wait was awaited outside a started task; it will never resume");
        return;
    }
    g_current->leaf = h;
    g_current->wait = wait;
}

bool Due(const Entry& e) {
    const TaskWait& w = e.wait;
    switch (w.kind) {
        case TaskWait::Kind::None: return true;
        case TaskWait::Kind::NextFrame: return Time::frameCount > w.frame;
        case TaskWait::Kind::Seconds: return Time::frameCount > w.frame && Time::time + 1e-9 >= w.until;
        case TaskWait::Kind::RealSeconds:
            return Time::frameCount > w.frame && Time::unscaledTime + 1e-9 >= w.until;
        case TaskWait::Kind::Until:
            return Time::frameCount > w.frame && (!w.predicate || !*w.predicate || (*w.predicate)());
        case TaskWait::Kind::Coroutine: return Time::frameCount > w.frame && !w.awaited.Running();
    }
    return true;
}

void RunStep(Entry& e, std::coroutine_handle<> h) {
    Entry* saved = g_current;
    g_current = &e;
    e.running = true;
    e.wait = {};
    e.leaf = {};
    h.resume();
    e.running = false;
    g_current = saved;
}

bool Ended(const Entry& e) { return e.root.Done() || e.stopRequested || !e.leaf; }

void Disown(Entry& e) {
    if (e.owner) --e.owner->runningTasks;
    e.owner = nullptr;
}

// Holes are swept once a frame, or sooner when they make up most of the list.
void CompactOrder(bool always = false) {
    if (g_walking || g_holes == 0 || (!always && g_holes * 2 < g_order.size())) return;
    std::size_t out = 0;
    for (uint32_t slot : g_order) {
        if (slot == kNoSlot) continue;
        g_entries[slot].order = uint32_t(out);
        g_order[out++] = slot;
    }
    g_order.resize(out);
    g_holes = 0;
}

void Erase(uint32_t slot) {
    Entry& e = g_entries[slot];
    if (!e.live) return;
    e.live = false;
    Disown(e);
    g_order[e.order] = kNoSlot;
    ++g_holes;
    --g_live;
    // The frame is destroyed after the entry is back in the free list: its destructors may start or stop
    // other tasks, which may take this very entry.
    Task dying = std::move(e.root);
    e.leaf = {};
    e.wait = {};
    e.stopRequested = false;
    ++e.generation;
    if (e.generation == 0) e.generation = 1; // 0 means "no task" in a Coroutine
    e.nextFree = g_freeHead;
    g_freeHead = slot + 1;
}

uint32_t Acquire() {
    if (g_freeHead) {
        const uint32_t slot = g_freeHead - 1;
        g_freeHead = g_entries[slot].nextFree;
        return slot;
    }
    g_entries.emplace_back();
    return uint32_t(g_entries.size() - 1);
}
} // namespace

void* TaskFramePool::Allocate(std::size_t size) {
    return size <= kLargestPooledFrame ? BlockPool::Get(size) : ::operator new(size);
}

void TaskFramePool::Free(void* p, std::size_t size) noexcept {
    if (size <= kLargestPooledFrame) BlockPool::Put(p, size);
    else ::operator delete(p);
}

std::size_t TaskFramePool::FreeBlocks() { return BlockPool::FreeBlocks(); }

void Task::promise_type::unhandled_exception() {
    std::string what = "unknown error";
    try {
        throw;
    } catch (const std::exception& ex) {
        what = ex.what();
    } catch (...) {
    }
    Log::Error("Task " + ShortName(function) + " failed: " + what + "; the task ends");
}

std::string Task::Name() const { return handle_ ? ShortName(handle_.promise().function) : std::string(); }

bool Coroutine::Running() const {
    const Entry* e = Find(*this);
    return e && !e->stopRequested && !e->root.Done();
}

std::string Coroutine::Name() const {
    const Entry* e = Find(*this);
    return e ? e->root.Name() : std::string();
}

void Coroutine::await_suspend(std::coroutine_handle<> h) const {
    TaskWait w{TaskWait::Kind::Coroutine, Time::frameCount, 0, nullptr, *this};
    Record(h, w);
}

void NextFrame::await_suspend(std::coroutine_handle<> h) const {
    Record(h, TaskWait{TaskWait::Kind::NextFrame, Time::frameCount, 0, nullptr, {}});
}
void WaitForSeconds::await_suspend(std::coroutine_handle<> h) const {
    Record(h, TaskWait{TaskWait::Kind::Seconds, Time::frameCount, Time::time + seconds, nullptr, {}});
}
void WaitForSecondsRealtime::await_suspend(std::coroutine_handle<> h) const {
    Record(h, TaskWait{TaskWait::Kind::RealSeconds, Time::frameCount, Time::unscaledTime + seconds, nullptr, {}});
}
void WaitUntil::await_suspend(std::coroutine_handle<> h) const {
    // The awaiter lives in the suspended frame until it resumes, so the entry can point at its predicate.
    Record(h, TaskWait{TaskWait::Kind::Until, Time::frameCount, 0, &predicate, {}});
}

Coroutine TaskScheduler::Start(Component* owner, Task task) {
    if (!task.Valid() || task.Done()) return {};
    const uint32_t slot = Acquire();
    Entry& e = g_entries[slot];
    e.live = true;
    e.root = std::move(task);
    e.owner = owner;
    if (owner) ++owner->runningTasks;
    e.tag = 0;
    if (g_current && g_current->owner == owner) {
        e.tag = g_current->tag;
    } else {
        for (const auto& [o, tag] : g_tags)
            if (o == owner) e.tag = tag;
    }
    e.order = uint32_t(g_order.size());
    g_order.push_back(slot);
    ++g_live;
    const Coroutine handle(slot, e.generation);
    RunStep(e, e.root.GetHandle());
    if (e.live && Ended(e)) Erase(slot);
    CompactOrder();
    return handle;
}

void TaskScheduler::Stop(const Coroutine& c) {
    Entry* e = Find(c);
    if (!e) return;
    e->stopRequested = true;
    if (!e->running) Erase(c.Slot());
}

void TaskScheduler::StopAll(Component* owner) {
    if (!owner || owner->runningTasks <= 0) return;
    // Walks by index: erasing only punches holes, and tasks started meanwhile belong to the owner's next life.
    ++g_walking;
    const std::size_t n = g_order.size();
    for (std::size_t i = 0; i < n && owner->runningTasks > 0; ++i) {
        const uint32_t slot = g_order[i];
        if (slot == kNoSlot) continue;
        Entry& e = g_entries[slot];
        if (e.owner != owner) continue;
        e.stopRequested = true;
        Disown(e);
        // A task that destroys its own owner is finished off once its current step returns.
        if (!e.running) Erase(slot);
    }
    --g_walking;
    CompactOrder();
}

void TaskScheduler::ResumeDue() {
    // Tasks started during this pass ran their first step already; their waits are for later frames.
    ++g_walking;
    const std::size_t n = g_order.size();
    for (std::size_t i = 0; i < n; ++i) {
        const uint32_t slot = g_order[i];
        if (slot == kNoSlot) continue;
        Entry& e = g_entries[slot];
        if (!Ended(e) && Due(e)) RunStep(e, e.leaf);
        if (e.live && !e.running && Ended(e)) Erase(slot);
    }
    --g_walking;
    CompactOrder(true);
}

size_t TaskScheduler::RunningCount() { return g_live; }

void TaskScheduler::SetTag(const Component* owner, uint32_t tag) {
    for (auto& [o, t] : g_tags)
        if (o == owner) {
            t = tag;
            return;
        }
    g_tags.emplace_back(owner, tag);
}

size_t TaskScheduler::RunningTagged(const Component* owner, uint32_t tag) {
    size_t n = 0;
    for (uint32_t slot : g_order) {
        if (slot == kNoSlot) continue;
        const Entry& e = g_entries[slot];
        // One inside its step right now counts too: it may go on with what it holds once the step returns.
        n += e.live && e.owner == owner && e.tag == tag && (e.running || !Ended(e));
    }
    return n;
}

void TaskScheduler::Clear() {
    g_tags.clear();
    ++g_walking;
    for (std::size_t i = 0; i < g_order.size(); ++i)
        if (g_order[i] != kNoSlot) Erase(g_order[i]);
    --g_walking;
    CompactOrder(true);
}
