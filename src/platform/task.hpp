#pragma once
// Frame-stepped tasks: C++20 coroutines resumed by the engine once per frame.
//
//   Task GamePlay::OnShowCombo(ComboType type) {
//       co_await WaitForSeconds(2);
//       ...
//   }
//   StartCoroutine(OnShowCombo(type));   // first step runs before this returns
//
// A Task is a move-only owner of its coroutine frame and starts only when started or awaited. Awaiting a
// Task runs it at once, inline, and resumes the awaiter when it has ended. A started task belongs to the
// component that started it and is destroyed with it. An exception inside a task is logged and ends that
// task; whoever awaits it just sees it end.
//
// A wait of zero seconds or less (WaitForSeconds, WaitForSecondsRealtime) does not suspend: the task goes
// straight on in the same step. Headless runs set every timing to 0 and must not pay a frame per wait. Any
// positive wait, however small, lasts at least until the next frame; NextFrame and WaitUntil always do.
//
// Coroutine frames come from recycled blocks and scheduler entries are reused, so a warm game starts, waits
// on and ends tasks without touching the heap.
//
// The scheduler is an object: the engine owns one (Engine::Scheduler()) and resumes it once per frame. A task
// knows the scheduler that started it, so its waits are kept there and nowhere else.
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "task_owner.hpp"

class TaskScheduler;

// Where coroutine frames live: blocks of the shared block pool (block_pool.hpp), so a level that keeps starting
// tasks of the same shapes stops allocating after its first moves. Frames above 4 KiB come from the heap.
class TaskFramePool {
public:
    static void* Allocate(std::size_t size);
    static void Free(void* p, std::size_t size) noexcept;
    // Blocks in the free lists right now (for tests of reuse).
    static std::size_t FreeBlocks();
};

class Task {
public:
    struct promise_type {
        std::coroutine_handle<> continuation;
        const char* function;
        TaskScheduler* scheduler = nullptr; // set when started, or when awaited by a task that has one
        explicit promise_type(std::source_location where = std::source_location::current())
            : function(where.function_name()) {}

        static void* operator new(std::size_t size) { return TaskFramePool::Allocate(size); }
        static void operator delete(void* p, std::size_t size) noexcept { TaskFramePool::Free(p, size); }

        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
                auto next = h.promise().continuation;
                return next ? next : std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    Task(Task&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            Reset();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { Reset(); }

    bool Valid() const { return bool(handle_); }
    bool Done() const { return !handle_ || handle_.done(); }
    // The debug label: the coroutine's name, "GamePlay::OnShowCombo".
    std::string Name() const;
    Handle GetHandle() const { return handle_; }

    struct Awaiter {
        Handle child;
        bool await_ready() const noexcept { return !child || child.done(); }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> parent) noexcept {
            child.promise().continuation = parent;
            child.promise().scheduler = parent.promise().scheduler;
            return child;
        }
        void await_resume() const noexcept {}
    };
    Awaiter operator co_await() const& noexcept { return {handle_}; }

private:
    explicit Task(Handle h) : handle_(h) {}
    void Reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    Handle handle_;
};

// A running, started task. Returned by StartCoroutine; awaiting it waits until it has ended. It names a
// scheduler entry by slot and generation: once the task has ended its entry is reused for other tasks, and
// the old handle reads as ended rather than as the newcomer.
class Coroutine {
public:
    Coroutine() = default;
    Coroutine(const TaskScheduler* scheduler, uint32_t slot, uint32_t generation)
        : scheduler_(scheduler), slot_(slot), generation_(generation) {}
    bool Running() const;
    std::string Name() const;
    uint32_t Slot() const { return slot_; }
    uint32_t Generation() const { return generation_; }

    bool await_ready() const noexcept { return !Running(); }
    void await_suspend(Task::Handle h) const;
    void await_resume() const noexcept {}

private:
    const TaskScheduler* scheduler_ = nullptr;
    uint32_t slot_ = 0;
    uint32_t generation_ = 0; // 0: no task
};

// What a suspended task is waiting for; kept by the running task's scheduler entry.
struct TaskWait {
    enum class Kind { None, NextFrame, Seconds, RealSeconds, Until, Coroutine };
    Kind kind = Kind::None;
    long frame = 0;   // frame at which the wait began
    double until = 0; // seconds (scaled or unscaled per kind)
    // Until: the awaiting WaitUntil's predicate, which lives in the suspended frame. Coroutine: the awaited one.
    const std::function<bool()>* predicate = nullptr;
    Coroutine awaited;
};

// Awaitables.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h) const;
    void await_resume() const noexcept {}
};
struct WaitForSeconds {
    double seconds; // scaled game time; 0 or less goes straight on
    explicit WaitForSeconds(double s) : seconds(s) {}
    bool await_ready() const noexcept { return seconds <= 0; }
    void await_suspend(Task::Handle h) const;
    void await_resume() const noexcept {}
};
struct WaitForSecondsRealtime {
    double seconds; // unscaled; 0 or less goes straight on
    explicit WaitForSecondsRealtime(double s) : seconds(s) {}
    bool await_ready() const noexcept { return seconds <= 0; }
    void await_suspend(Task::Handle h) const;
    void await_resume() const noexcept {}
};
struct WaitUntil {
    std::function<bool()> predicate; // tested once per frame, from the next frame on
    explicit WaitUntil(std::function<bool()> p) : predicate(std::move(p)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h) const;
    void await_resume() const noexcept {}
};

// The engine's list of started tasks, resumed in the order they were started. The engine owns one; a test
// or tool may make its own and resume it by hand.
class TaskScheduler {
public:
    TaskScheduler() = default;
    TaskScheduler(const TaskScheduler&) = delete;
    TaskScheduler& operator=(const TaskScheduler&) = delete;

    Coroutine Start(TaskOwner* owner, Task task);
    void Stop(const Coroutine& c);
    void StopAll(TaskOwner* owner);
    // Resumes every task whose wait is over; called once per frame by the engine.
    void ResumeDue();
    size_t RunningCount() const { return live_; }
    // The tasks `owner` starts from now on carry `tag`; a task started by a running task of the same owner
    // carries that task's tag instead, so whatever an earlier tag's tasks set going keeps their tag. Lets an
    // owner tell when all the work of one phase (a board) has ended while other work goes on.
    void SetTag(const TaskOwner* owner, uint32_t tag);
    // Running tasks of `owner` that carry `tag`.
    size_t RunningTagged(const TaskOwner* owner, uint32_t tag) const;
    void Clear();

    bool Running(const Coroutine& c) const;
    std::string Name(const Coroutine& c) const;
    // A task of this scheduler suspends on `wait`; the awaitables call it.
    void Record(std::coroutine_handle<> h, const TaskWait& wait);

private:
    struct Entry {
        Task root;
        TaskOwner* owner = nullptr;
        std::coroutine_handle<> leaf; // where to resume: the innermost suspended coroutine
        TaskWait wait;
        uint32_t generation = 1; // bumped when the entry is recycled; Coroutine handles compare it
        uint32_t order = 0;      // index in order_ while the task lives
        uint32_t nextFree = 0;   // free list link (slot + 1; 0 ends the list)
        uint32_t tag = 0;        // SetTag
        bool live = false;
        bool running = false; // inside resume right now
        bool stopRequested = false;
    };
    Entry* Find(const Coroutine& c);
    const Entry* Find(const Coroutine& c) const;
    bool Due(const Entry& e) const;
    void RunStep(Entry& e, std::coroutine_handle<> h);
    static bool Ended(const Entry& e);
    void Disown(Entry& e);
    void CompactOrder(bool always = false);
    void Erase(uint32_t slot);
    uint32_t Acquire();

    std::deque<Entry> entries_;   // stable addresses: a step keeps a pointer to its own entry
    std::vector<uint32_t> order_; // live slots in start order; kNoSlot where a task has ended
    uint32_t freeHead_ = 0;       // slot + 1
    std::size_t live_ = 0;
    std::size_t holes_ = 0;    // kNoSlot entries in order_
    int walking_ = 0;          // walks over order_ in progress; it is only compacted outside them
    Entry* current_ = nullptr; // the entry being resumed; waits record themselves on it
    std::vector<std::pair<const TaskOwner*, uint32_t>> tags_; // owners' tags for the tasks they start
};
