#pragma once
// Threads that take work off the event loops: with a store that waits on a database over the network every
// query holds the thread that asks it, and a sync that merges whole datasets holds it for milliseconds; such
// requests run here, in one line for all the threads, and a loop only reads, writes and answers. Work runs in
// the order it was given (RunNext puts it first), as many at once as there are threads.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace plonk::server {

class WorkPool {
public:
    explicit WorkPool(int threads);
    // Finishes the work given so far, then joins.
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // From any thread. Work that throws has its exception dropped: answer failures inside it.
    void Run(std::function<void()> work);
    // Ahead of the work waiting: for the rest of work already under way, so it is not held behind new work.
    void RunNext(std::function<void()> work);

private:
    void Work();

    std::mutex mutex;
    std::condition_variable given;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    std::vector<std::thread> threads;
};

} // namespace plonk::server
