// Plain threads with a 2 MiB stack.
#include "base/worker_thread.h"

#include <pthread.h>

#include <string>

#include "base/file_io.h"

namespace aw::base {

// The constructor starts a POSIX thread on run_body, which runs the body and notes in this struct
// whether it threw; join() turns that into a Status. The struct is on the heap, so the pointer
// given to the thread stays good until the owner has joined. There is no lock: `abnormal` is read
// only after pthread_join.
struct WorkerThread::State {
  std::function<void()> body;
  pthread_t thread{};
  bool started = false;
  bool joined = false;
  bool abnormal = false;
  int start_error = 0;
};

namespace {

std::string thread_error_text(int error_number) {
  return os_error_text(error_number) + " (os error " + std::to_string(error_number) + ")";
}

void* run_body(void* raw) {
  auto* state = static_cast<WorkerThread::State*>(raw);
  // An exception leaving a thread's start routine would end the whole process.
  try {
    state->body();
  } catch (...) {
    state->abnormal = true;
  }
  return nullptr;
}

}  // namespace

WorkerThread::WorkerThread(std::function<void()> body) : state_(std::make_unique<State>()) {
  // Set before pthread_create, as the new thread may call it at once.
  state_->body = std::move(body);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::size_t{2} << 20);
  int rc = pthread_create(&state_->thread, &attr, run_body, state_.get());
  pthread_attr_destroy(&attr);
  if (rc == 0) {
    state_->started = true;
  } else {
    state_->start_error = rc;
  }
}

WorkerThread::~WorkerThread() {
  if (state_ && state_->started && !state_->joined) {
    pthread_join(state_->thread, nullptr);
  }
}

bool WorkerThread::started() const {
  return state_->started;
}

Status WorkerThread::join() {
  if (!state_->started) {
    return fail(ErrorKind::kIo,
                "failed to spawn thread: " + thread_error_text(state_->start_error));
  }
  // Joining a pthread twice is undefined, so a later call skips it and reports `abnormal` again.
  if (!state_->joined) {
    int rc = pthread_join(state_->thread, nullptr);
    state_->joined = true;
    if (rc != 0) {
      return fail(ErrorKind::kInternal, "failed to join thread: " + thread_error_text(rc));
    }
  }
  if (state_->abnormal) {
    return fail(ErrorKind::kInternal, "the thread ended abnormally");
  }
  return ok();
}

}  // namespace aw::base
