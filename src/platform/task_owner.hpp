#pragma once
// What the task scheduler needs of whoever starts a task: a count of its running tasks, kept by the scheduler,
// so that stopping the tasks of an owner that has none skips the search. Components are task owners; the
// scheduler knows nothing else of them.
class TaskOwner {
protected:
    TaskOwner() = default;
    ~TaskOwner() = default;

private:
    friend class TaskScheduler;
    int runningTasks_ = 0; // started tasks it owns
};
