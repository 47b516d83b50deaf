/*
 * Moves elements across their parent over time, all of them driven by one shared frame timer.
 * Apply places the element at the start point and hands a Move to the runner, which also keeps a
 * reference to the element so it stays alive while it moves. On each 15 ms tick the runner eases
 * every move toward its end point. It drops moves that are finished or whose element was
 * destroyed, and it removes its timer callback once none are left. A zero duration cancels any
 * running move of the element and places it at the end at once.
 */
#include "VOReduRozoGUI/xu/Animation.h"

#include <map>

#include "VOReduRozoGUI/tessel/Timer.h"

namespace xu {

namespace {

const UINT kFrameMilliseconds = 15;
int g_default_duration = 300;

struct Move {
  POINT from;
  POINT to;
  DWORD start;
  int duration;
};

// Runs every move on one timer; stops the timer when none is left.
class MoveRunner : public tessel::ITimerCallback {
 public:
  void Start(Element* target, const Move& move) {
    moves_[target] = move;
    held_[target] = target;
    tessel::WNTimer::SetTimerCallback(this, 1, kFrameMilliseconds);
  }
  void Cancel(Element* target) {
    moves_.erase(target);
    held_.erase(target);
  }
  size_t Count() const { return moves_.size(); }

 private:
  void OnTimer(UINT) override {
    const DWORD now = GetTickCount();
    // Loops over a copy, because finished moves are erased from moves_ inside the loop and that
    // would invalidate iterators into it.
    std::map<Element*, Move> moves = moves_;
    for (const auto& entry : moves) {
      Element* target = entry.first;
      const Move& move = entry.second;
      // Unsigned subtraction keeps elapsed correct across a GetTickCount wrap.
      const DWORD elapsed = now - move.start;
      const bool done = target->IsDestroyed() || static_cast<int>(elapsed) >= move.duration;
      if (!target->IsDestroyed()) {
        const double t = done ? 1.0 : static_cast<double>(elapsed) / move.duration;
        // For a 300 ms move at 150 ms, t is 0.5 and eased is 0.75, so x goes from 0 toward 100 and
        // lands at 75.
        const double eased = 1.0 - (1.0 - t) * (1.0 - t);  // quick start, soft landing
        target->SetPos(move.from.x + static_cast<int>((move.to.x - move.from.x) * eased),
                       move.from.y + static_cast<int>((move.to.y - move.from.y) * eased));
      }
      if (done) {
        moves_.erase(target);
        held_.erase(target);
      }
    }
    if (moves_.empty()) tessel::WNTimer::EraseTimerCallback(this, 1);
  }

  std::map<Element*, Move> moves_;
  // The Ref keeps the element alive until its move ends or is cancelled.
  std::map<Element*, Ref<Element>> held_;
};

MoveRunner& Runner() {
  // Created once and never deleted.
  static auto* runner = new MoveRunner();
  return *runner;
}

}  // namespace

Ref<Animation> Animation::Create() { return Ref<Animation>(new Animation()); }

void Animation::Configure(POINT from, POINT to, int duration_ms) {
  from_ = from;
  to_ = to;
  duration_ = duration_ms;
}

bool Animation::Apply(Element* target) {
  if (kind_ != kKindMove || !target || target->IsDestroyed()) return false;
  // A negative duration falls back to the default, which SetDefaultDuration keeps at 0 or more.
  const int duration = duration_ < 0 ? g_default_duration : duration_;
  if (duration == 0) {
    Runner().Cancel(target);
    target->SetPos(to_.x, to_.y);
    return true;
  }
  target->SetPos(from_.x, from_.y);
  Runner().Start(target, Move{from_, to_, GetTickCount(), duration});
  return true;
}

void Animation::SetDefaultDuration(int duration_ms) { g_default_duration = duration_ms < 0 ? 0 : duration_ms; }

int Animation::DefaultDuration() { return g_default_duration; }

size_t Animation::RunningCount() { return Runner().Count(); }

}  // namespace xu
