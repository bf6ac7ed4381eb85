#include "task.hpp"

#include <deque>
#include <exception>
#include <vector>

#include "block_pool.hpp"
#include "log.hpp"
#include "time.hpp"

namespace {
// Frames above this size are rare (a task with a large local array) and go to the heap.
constexpr std::size_t kLargestPooledFrame = 4096; // bytes

constexpr uint32_t kNoSlot = uint32_t(-1);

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

bool Coroutine::Running() const { return scheduler_ && scheduler_->Running(*this); }

std::string Coroutine::Name() const { return scheduler_ ? scheduler_->Name(*this) : std::string(); }

namespace {
// Where a suspending task's wait goes: the scheduler that runs it.
void Record(Task::Handle h, const TaskWait& wait) {
    TaskScheduler* scheduler = h.promise().scheduler;
    if (!scheduler) {
        // Awaited outside any scheduler run: nobody would resume it, so say so instead of hanging silently.
        Log::Error("Task: a wait was awaited outside a started task; it will never resume");
        return;
    }
    scheduler->Record(h, wait);
}
} // namespace

void Coroutine::await_suspend(Task::Handle h) const {
    TaskWait w{TaskWait::Kind::Coroutine, Time::frameCount, 0, nullptr, *this};
    Record(h, w);
}

void NextFrame::await_suspend(Task::Handle h) const {
    Record(h, TaskWait{TaskWait::Kind::NextFrame, Time::frameCount, 0, nullptr, {}});
}
void WaitForSeconds::await_suspend(Task::Handle h) const {
    Record(h, TaskWait{TaskWait::Kind::Seconds, Time::frameCount, Time::time + seconds, nullptr, {}});
}
void WaitForSecondsRealtime::await_suspend(Task::Handle h) const {
    Record(h, TaskWait{TaskWait::Kind::RealSeconds, Time::frameCount, Time::unscaledTime + seconds, nullptr, {}});
}
void WaitUntil::await_suspend(Task::Handle h) const {
    // The awaiter lives in the suspended frame until it resumes, so the entry can point at its predicate.
    Record(h, TaskWait{TaskWait::Kind::Until, Time::frameCount, 0, &predicate, {}});
}

TaskScheduler::Entry* TaskScheduler::Find(const Coroutine& c) {
    return const_cast<Entry*>(std::as_const(*this).Find(c));
}

const TaskScheduler::Entry* TaskScheduler::Find(const Coroutine& c) const {
    if (c.Generation() == 0 || c.Slot() >= entries_.size()) return nullptr;
    const Entry& e = entries_[c.Slot()];
    return e.live && e.generation == c.Generation() ? &e : nullptr;
}

void TaskScheduler::Record(std::coroutine_handle<> h, const TaskWait& wait) {
    if (!current_) {
        Log::Error("Task: a wait was awaited while its scheduler runs no step; it will never resume");
        return;
    }
    current_->leaf = h;
    current_->wait = wait;
}

bool TaskScheduler::Due(const Entry& e) const {
    const TaskWait& w = e.wait;
    switch (w.kind) {
    case TaskWait::Kind::None: return true;
    case TaskWait::Kind::NextFrame: return Time::frameCount > w.frame;
    case TaskWait::Kind::Seconds: return Time::frameCount > w.frame && Time::time + 1e-9 >= w.until;
    case TaskWait::Kind::RealSeconds: return Time::frameCount > w.frame && Time::unscaledTime + 1e-9 >= w.until;
    case TaskWait::Kind::Until:
        return Time::frameCount > w.frame && (!w.predicate || !*w.predicate || (*w.predicate)());
    case TaskWait::Kind::Coroutine: return Time::frameCount > w.frame && !w.awaited.Running();
    }
    return true;
}

void TaskScheduler::RunStep(Entry& e, std::coroutine_handle<> h) {
    Entry* saved = current_;
    current_ = &e;
    e.running = true;
    e.wait = {};
    e.leaf = {};
    h.resume();
    e.running = false;
    current_ = saved;
}

bool TaskScheduler::Ended(const Entry& e) { return e.root.Done() || e.stopRequested || !e.leaf; }

void TaskScheduler::Disown(Entry& e) {
    if (e.owner) --e.owner->runningTasks_;
    e.owner = nullptr;
}

// Holes are swept once a frame, or sooner when they make up most of the list.
void TaskScheduler::CompactOrder(bool always) {
    if (walking_ || holes_ == 0 || (!always && holes_ * 2 < order_.size())) return;
    std::size_t out = 0;
    for (uint32_t slot : order_) {
        if (slot == kNoSlot) continue;
        entries_[slot].order = uint32_t(out);
        order_[out++] = slot;
    }
    order_.resize(out);
    holes_ = 0;
}

void TaskScheduler::Erase(uint32_t slot) {
    Entry& e = entries_[slot];
    if (!e.live) return;
    e.live = false;
    Disown(e);
    order_[e.order] = kNoSlot;
    ++holes_;
    --live_;
    // The frame is destroyed after the entry is back in the free list: its destructors may start or stop
    // other tasks, which may take this very entry.
    Task dying = std::move(e.root);
    e.leaf = {};
    e.wait = {};
    e.stopRequested = false;
    ++e.generation;
    if (e.generation == 0) e.generation = 1; // 0 means "no task" in a Coroutine
    e.nextFree = freeHead_;
    freeHead_ = slot + 1;
}

uint32_t TaskScheduler::Acquire() {
    if (freeHead_) {
        const uint32_t slot = freeHead_ - 1;
        freeHead_ = entries_[slot].nextFree;
        return slot;
    }
    entries_.emplace_back();
    return uint32_t(entries_.size() - 1);
}

bool TaskScheduler::Running(const Coroutine& c) const {
    const Entry* e = Find(c);
    return e && !e->stopRequested && !e->root.Done();
}

std::string TaskScheduler::Name(const Coroutine& c) const {
    const Entry* e = Find(c);
    return e ? e->root.Name() : std::string();
}

Coroutine TaskScheduler::Start(TaskOwner* owner, Task task) {
    if (!task.Valid() || task.Done()) return {};
    const uint32_t slot = Acquire();
    Entry& e = entries_[slot];
    e.live = true;
    e.root = std::move(task);
    e.owner = owner;
    if (owner) ++owner->runningTasks_;
    e.tag = 0;
    if (current_ && current_->owner == owner) {
        e.tag = current_->tag;
    } else {
        for (const auto& [o, tag] : tags_)
            if (o == owner) e.tag = tag;
    }
    e.order = uint32_t(order_.size());
    order_.push_back(slot);
    ++live_;
    e.root.GetHandle().promise().scheduler = this;
    const Coroutine handle(this, slot, e.generation);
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

void TaskScheduler::StopAll(TaskOwner* owner) {
    if (!owner || owner->runningTasks_ <= 0) return;
    // Walks by index: erasing only punches holes, and tasks started meanwhile belong to the owner's next life.
    ++walking_;
    const std::size_t n = order_.size();
    for (std::size_t i = 0; i < n && owner->runningTasks_ > 0; ++i) {
        const uint32_t slot = order_[i];
        if (slot == kNoSlot) continue;
        Entry& e = entries_[slot];
        if (e.owner != owner) continue;
        e.stopRequested = true;
        Disown(e);
        // A task that destroys its own owner is finished off once its current step returns.
        if (!e.running) Erase(slot);
    }
    --walking_;
    CompactOrder();
}

void TaskScheduler::ResumeDue() {
    // Tasks started during this pass ran their first step already; their waits are for later frames.
    ++walking_;
    const std::size_t n = order_.size();
    for (std::size_t i = 0; i < n; ++i) {
        const uint32_t slot = order_[i];
        if (slot == kNoSlot) continue;
        Entry& e = entries_[slot];
        if (!Ended(e) && Due(e)) RunStep(e, e.leaf);
        if (e.live && !e.running && Ended(e)) Erase(slot);
    }
    --walking_;
    CompactOrder(true);
}

void TaskScheduler::SetTag(const TaskOwner* owner, uint32_t tag) {
    for (auto& [o, t] : tags_)
        if (o == owner) {
            t = tag;
            return;
        }
    tags_.emplace_back(owner, tag);
}

size_t TaskScheduler::RunningTagged(const TaskOwner* owner, uint32_t tag) const {
    size_t n = 0;
    for (uint32_t slot : order_) {
        if (slot == kNoSlot) continue;
        const Entry& e = entries_[slot];
        // One inside its step right now counts too: it may go on with what it holds once the step returns.
        n += e.live && e.owner == owner && e.tag == tag && (e.running || !Ended(e));
    }
    return n;
}

void TaskScheduler::Clear() {
    tags_.clear();
    ++walking_;
    for (std::size_t i = 0; i < order_.size(); ++i)
        if (order_[i] != kNoSlot) Erase(order_[i]);
    --walking_;
    CompactOrder(true);
}
