// SPDX-License-Identifier: MIT
#include "work_off_the_loop.hpp"

#include <tk.h>

#include <exception>
#include <thread>

namespace tessolan {

namespace {

// The event that the work's thread queues for the event loop's thread when it has ended: its
// handling ends the wait.
struct WorkEnded {
  Tcl_Event header;
  bool* ended;
};

// Tcl event procedure of WorkEnded. Result 1: handled, Tcl frees the event.
int end_the_wait(Tcl_Event* event, int) {
  *reinterpret_cast<WorkEnded*>(event)->ended = true;
  return 1;
}

// Tk restrict procedure while the work runs: input is deferred (it stays queued in its order
// and is handled once the restriction is lifted); everything else keeps the window alive.
Tk_RestrictAction defer_input(ClientData, XEvent* event) {
  switch (event->type) {
    case KeyPress:
    case KeyRelease:
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
    case EnterNotify:
    case LeaveNotify:
    case MouseWheelEvent:
      return TK_DEFER_EVENT;
    default:
      return TK_PROCESS_EVENT;
  }
}

// Installs defer_input for its lifetime, and puts back whatever restriction was there before.
class InputDeferred {
 public:
  InputDeferred() { previous_ = Tk_RestrictEvents(defer_input, nullptr, &previous_argument_); }
  ~InputDeferred() {
    ClientData ours = nullptr;
    Tk_RestrictEvents(previous_, previous_argument_, &ours);
  }
  InputDeferred(const InputDeferred&) = delete;
  InputDeferred& operator=(const InputDeferred&) = delete;

 private:
  Tk_RestrictProc* previous_ = nullptr;
  ClientData previous_argument_ = nullptr;
};

}  // namespace

void run_off_the_loop(const std::function<void()>& work) {
  const Tcl_ThreadId loop_thread = Tcl_GetCurrentThread();
  bool ended = false;
  std::exception_ptr failure;
  const InputDeferred deferred;
  std::jthread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    // Tcl frees the event once it has been handled; queueing it is safe from any thread.
    auto* event = reinterpret_cast<WorkEnded*>(Tcl_Alloc(sizeof(WorkEnded)));
    event->header.proc = end_the_wait;
    event->header.nextPtr = nullptr;
    event->ended = &ended;
    Tcl_ThreadQueueEvent(loop_thread, &event->header, TCL_QUEUE_TAIL);
    Tcl_ThreadAlert(loop_thread);
  });
  while (!ended) Tcl_DoOneEvent(TCL_ALL_EVENTS);
  worker.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tessolan
