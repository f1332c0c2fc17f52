// Process layer: the program's own folder, its environment, and starting
// another program.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

// Called first thing in each program's main: system libraries are then
// loaded from the system's own folder only, never from the program's
// folder or the current one, where someone else may have put a library of
// that name (Windows; elsewhere nothing to do).
void RestrictLibrarySearch();

// The folder of the running program, ending in '/'; "./" when it can't be
// told.
std::string ProgramFolder();

// The value of an environment variable; nothing when it is not set.
std::optional<std::string> EnvironmentValue(const char* name);

// Starts the program at path without arguments, in the current directory,
// in a session of its own, and does not wait for it. It inherits the
// environment but no open files beyond the three standard ones. Returns its
// process id, or -1 when it could not be started (missing, not executable).
// The caller ends soon after; a caller that lives on reaps it itself.
pid_t StartDetached(const std::string& path);

// This process's id and start time, as one text of digits and a dot
// ("<id>.<start>"). It names the process over its whole life: an id the
// system hands out again later comes with another start time.
std::string ProcessStamp();

// False only when no process with the stamp's id and start time runs any
// more (its writer has ended); true while it runs, and when it can't be told
// (a stamp not of this form, a process list that can't be read).
bool ProcessStampAlive(std::string_view stamp);

// Called before any thread starts: the threads share two heaps instead of
// taking one each (glibc's arenas, each keeping free memory of its own).
// Nothing on Windows.
void LimitHeapArenas();

// Gives back to the system the free heap that the work so far (start-up,
// opening a stream) left behind. Mapped files' pages are left alone: they
// live in the page cache, shared, whatever this process does with them.
void ReleaseUnusedMemory();
