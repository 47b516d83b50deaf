#pragma once

#include <cstddef>
#include <memory_resource>

// The memory of what exists once per queued task: the tasks themselves (CSyncTask's operator new)
// and the task manager's entries for them (the queue and its indexes, the paths it marks). A first
// sync queues a task for every file at once; in the C runtime's heap the blocks that outlive the
// burst (the record cache's, SQLite's, the log's) would land among these, and Wine's heap gives a
// region back only once all of it is free, so the burst's memory would stay committed after the
// last task went. In a heap of their own, nothing else lies between them.
//
// Threads: any (the heap serialises its calls).
void* AllocateTaskMemory(size_t bytes) noexcept;  // null when the heap has none left
void FreeTaskMemory(void* block) noexcept;
// The same heap for containers; blocks aligned beyond what the heap gives go to the default
// resource.
std::pmr::memory_resource* TaskMemory();
