#include "transfer/engines/common/WorkerPool.h"

#include "Util/ScopedComApartment.h"

namespace DiskTransfer {

namespace {
// The pool whose thread this is (none on other threads).
thread_local const void* t_pool = nullptr;
}  // namespace

CWorkerPool::CWorkerPool(bool enterCom) : state_(std::make_shared<State>()) { state_->enterCom = enterCom; }

CWorkerPool::~CWorkerPool() { Stop(); }

bool CWorkerPool::Post(Job job) {
  // Held throughout, so a thread made here is always in the list that Stop joins.
  std::lock_guard<std::mutex> threadsHold(threadsLock_);
  bool grow;
  {
    std::lock_guard<CSlimMutex> hold(state_->lock);
    if (state_->stopping) return false;
    state_->queue.push_back(std::move(job));
    grow = state_->waiting < state_->queue.size();
    if (grow) ++state_->threads;
  }
  if (!grow) {
    state_->wake.notify_one();
    return true;
  }
  std::shared_ptr<State> state = state_;
  threads_.emplace_back([state] { ThreadMain(state); });
  return true;
}

void CWorkerPool::ThreadMain(std::shared_ptr<State> state) {
  t_pool = state.get();
  std::unique_ptr<ScopedComApartment> com;
  if (state->enterCom) com = std::make_unique<ScopedComApartment>();
  WorkerScratch scratch;
  std::unique_lock<CSlimMutex> hold(state->lock);
  for (;;) {
    ++state->waiting;
    state->wake.wait(hold, [&] { return state->stopping || !state->queue.empty(); });
    --state->waiting;
    if (state->stopping) break;
    Job job = std::move(state->queue.front());
    state->queue.pop_front();
    ++state->running;
    hold.unlock();
    job(scratch);
    job = nullptr;  // what the job holds goes before the pool hears it is done
    hold.lock();
    --state->running;
    state->idle.notify_all();
  }
  --state->threads;
}

void CWorkerPool::WaitIdle() {
  std::unique_lock<CSlimMutex> hold(state_->lock);
  const size_t self = t_pool == state_.get() ? 1 : 0;
  state_->idle.wait(hold, [&] { return state_->queue.empty() && state_->running <= self; });
}

void CWorkerPool::Stop() {
  std::vector<std::thread> threads;
  std::deque<Job> dropped;  // what they hold goes outside the lock
  {
    std::lock_guard<std::mutex> threadsHold(threadsLock_);
    {
      std::lock_guard<CSlimMutex> hold(state_->lock);
      state_->stopping = true;
      dropped.swap(state_->queue);
    }
    threads.swap(threads_);
  }
  state_->wake.notify_all();
  for (auto& t : threads) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else {
      t.join();
    }
  }
}

size_t CWorkerPool::Threads() {
  std::lock_guard<CSlimMutex> hold(state_->lock);
  return state_->threads;
}

}  // namespace DiskTransfer
