// The signals of the harness. It resets SIGCHLD (an ignored SIGCHLD,
// inherited from a caller, would make the kernel reap every run before the
// harness could wait for it) and ignores SIGPIPE (a verbose echo into a
// closed pipe ends the echo, not the batch). SIGINT, SIGTERM and SIGHUP end
// the batch: the run going on is killed with its whole tree and gets no
// row, and the harness then ends by the same signal. A signal that was
// ignored when the harness started stays ignored, as a shell leaves it, so
// that nohup and background jobs keep working. The tool gets the
// dispositions and the mask the harness was started with, SIGCHLD at its
// default.
#pragma once

// Call first.
void prepareSignals();

// Whether SIGPIPE was at its default when the harness started; the child
// puts it back before it executes the tool.
bool pipeWasDefault();

// Whether SIGALRM was ignored when the harness started (the harness uses it
// for its ticks; the child puts it back).
bool alarmWasIgnored();

// SIGINT, SIGTERM or SIGHUP when one arrived, else 0. Each interrupts a wait.
int pendingInterrupt();

// Interrupts a wait of the harness every `seconds` with SIGALRM, until
// stopTicks().
void armTicks(double seconds);
void stopTicks();

// Ends the harness by `signal`, as if it had not caught it.
[[noreturn]] void endByInterrupt(int signal);
