// Work a process leaves until its answer is out: keeping what a query built for the next run.
//
// A process entry that runs a query splits in two before any thread starts: the process its
// caller waits for, which only relays an exit code, and the process that answers. Once the
// answer is written, the answering process puts /dev/null on its standard streams, leaves the
// caller's session, sends the exit code (the waiting process then ends with it) and only then
// finishes the work left, which lowers its priority once nothing else waits for it. So neither the
// caller nor a reader of the output (`archwarden rules | cat`) waits for the keeping, and the
// answer's bytes and exit code are those of the one process it was before. Until the code is sent
// the answering process dies with the waiting one, so a caller that kills the process it started
// stops the answer too; after that, a keeping that stops half-way leaves only temporaries,
// which the stores' pruning removes. A keeping still at work five minutes after the answer is
// ended: it waits on something that will not answer.
#pragma once

#include <functional>

namespace aw::cli::run {

// Splits the process as above and returns in the answering process only: the waiting process
// ends with the code the answering one sends, else as that one ended (its exit status, or the
// same signal). When the split fails the process goes on as one. Call before any thread starts.
void split_answer_from_keeping();

// Hands `work` to be done once the answer is written; false when nothing will do it (the
// process was not split: a server, a test, a command that answers in place), and the caller
// does the work itself. Safe from any thread.
bool leave_until_answered(std::function<void()> work);

// Whether this process was split, so that work handed to leave_until_answered is done after
// the answer rather than refused.
bool keeping_left_until_answered();

// Lowers every thread of the process to the lowest priority, so that what is left of the
// keeping takes only what the next command and the person at work leave. For work done after
// the answer, once it holds up nobody.
void lower_priority_for_keeping();

// In the answering process, after the answer is written: detaches as above with `exit_code`
// and does the work left, in the order it was left. Does nothing in a process that was not
// split.
void finish_after_answer(int exit_code);

}  // namespace aw::cli::run
