#include "task.hpp"

#include <algorithm>
#include <exception>

#include "log.hpp"
#include "time.hpp"

namespace {
std::vector<std::shared_ptr<Coroutine::Entry>> g_entries;
Coroutine::Entry* g_current = nullptr; // the entry being resumed; waits record themselves on it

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

void Record(std::coroutine_handle<> h, TaskWait wait) {
    if (!g_current) {
        // Awaited outside any scheduler run: nobody would resume it, so say so instead of hanging silently.
        Log::Error("Task: a wait was awaited outside a started task; it will never resume");
        return;
    }
    g_current->leaf = h;
    g_current->wait = std::move(wait);
}

bool Due(const Coroutine::Entry& e) {
    const TaskWait& w = e.wait;
    switch (w.kind) {
        case TaskWait::Kind::None: return true;
        case TaskWait::Kind::NextFrame: return Time::frameCount > w.frame;
        case TaskWait::Kind::Seconds: return Time::frameCount > w.frame && Time::time + 1e-9 >= w.until;
        case TaskWait::Kind::RealSeconds:
            return Time::frameCount > w.frame && Time::unscaledTime + 1e-9 >= w.until;
        case TaskWait::Kind::Until: return Time::frameCount > w.frame && (!w.predicate || w.predicate());
    }
    return true;
}

void RunStep(const std::shared_ptr<Coroutine::Entry>& e, std::coroutine_handle<> h) {
    Coroutine::Entry* saved = g_current;
    g_current = e.get();
    e->running = true;
    e->wait = {};
    e->leaf = {};
    h.resume();
    e->running = false;
    g_current = saved;
    if (e->root.Done()) e->finished = true;
}

void Erase(Coroutine::Entry* e) {
    // Frames are destroyed outside the vector walk: a destructor may start or stop other tasks.
    std::shared_ptr<Coroutine::Entry> keep;
    auto it = std::find_if(g_entries.begin(), g_entries.end(), [e](auto& p) { return p.get() == e; });
    if (it == g_entries.end()) return;
    keep = *it;
    g_entries.erase(it);
    keep->finished = true;
    Task dying = std::move(keep->root);
}
} // namespace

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
    auto e = entry_.lock();
    return e && !e->finished && !e->stopRequested;
}

std::string Coroutine::Name() const {
    auto e = entry_.lock();
    return e ? e->root.Name() : std::string();
}

void Coroutine::await_suspend(std::coroutine_handle<> h) const {
    auto weak = entry_;
    Record(h, TaskWait{TaskWait::Kind::Until, Time::frameCount, 0, [weak] { return !Coroutine(weak).Running(); }});
}

void NextFrame::await_suspend(std::coroutine_handle<> h) const {
    Record(h, TaskWait{TaskWait::Kind::NextFrame, Time::frameCount, 0, {}});
}
void WaitForSeconds::await_suspend(std::coroutine_handle<> h) const {
    Record(h, TaskWait{TaskWait::Kind::Seconds, Time::frameCount, Time::time + seconds, {}});
}
void WaitForSecondsRealtime::await_suspend(std::coroutine_handle<> h) const {
    Record(h, TaskWait{TaskWait::Kind::RealSeconds, Time::frameCount, Time::unscaledTime + seconds, {}});
}
void WaitUntil::await_suspend(std::coroutine_handle<> h) const {
    Record(h, TaskWait{TaskWait::Kind::Until, Time::frameCount, 0, predicate});
}

Coroutine TaskScheduler::Start(Component* owner, Task task) {
    auto e = std::make_shared<Coroutine::Entry>();
    e->owner = owner;
    e->root = std::move(task);
    if (!e->root.Valid() || e->root.Done()) {
        e->finished = true;
        return Coroutine(e);
    }
    g_entries.push_back(e);
    RunStep(e, e->root.GetHandle());
    if (e->finished || e->stopRequested) Erase(e.get());
    return Coroutine(e);
}

void TaskScheduler::Stop(const Coroutine& c) {
    auto e = c.GetEntry().lock();
    if (!e) return;
    e->stopRequested = true;
    if (!e->running) Erase(e.get());
}

void TaskScheduler::StopAll(Component* owner) {
    std::vector<Coroutine::Entry*> doomed;
    for (auto& e : g_entries)
        if (e->owner == owner) doomed.push_back(e.get());
    for (auto* e : doomed) {
        e->stopRequested = true;
        e->owner = nullptr;
        // A task that destroys its own owner is finished off once its current step returns.
        if (!e->running) Erase(e);
    }
}

void TaskScheduler::ResumeDue() {
    // Tasks started during this pass ran their first step already; their waits are for later frames.
    // The buffers keep their capacity, so a running level resumes tasks without allocating.
    static std::vector<std::shared_ptr<Coroutine::Entry>> snapshot;
    static std::vector<Coroutine::Entry*> done;
    snapshot.assign(g_entries.begin(), g_entries.end());
    for (auto& e : snapshot) {
        if (e->finished || e->stopRequested || !e->leaf) continue;
        if (!Due(*e)) continue;
        RunStep(e, e->leaf);
    }
    snapshot.clear();
    done.clear();
    for (auto& e : g_entries)
        if (e->finished || e->stopRequested || !e->leaf) done.push_back(e.get());
    for (auto* e : done) Erase(e);
    done.clear();
}

size_t TaskScheduler::RunningCount() { return g_entries.size(); }

void TaskScheduler::Clear() {
    auto all = std::move(g_entries);
    g_entries.clear();
    for (auto& e : all) {
        e->finished = true;
        Task dying = std::move(e->root);
    }
}
