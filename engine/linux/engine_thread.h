// The engine's own thread: a GLib main context of its own, run by a thread
// of its own, where every pipeline is built, changed and torn down. Calls
// from the player hand work to it and wait; timers and notices from
// streaming threads run on it, one at a time.
#pragma once

#include <glib.h>

#include <functional>
#include <thread>

struct EngineThread {
    GMainContext* Context = nullptr;  // run by Thread; the player's toolkit may run the default one
    GMainLoop* Loop = nullptr;        // quit by StopEngineThread
    std::thread Thread;               // runs Loop until StopEngineThread
};

// Starts the thread. first (may be null) runs on it before anything else.
void StartEngineThread(EngineThread* engine, GSourceFunc first);

// Ends the loop, joins the thread and frees the context with whatever
// timers or notices it still holds. Never called on the engine thread.
void StopEngineThread(EngineThread* engine);

// Runs work on the engine thread (at once when called there) and waits for
// it. An exception thrown by work is thrown again here, in the caller, after
// the engine thread has gone back to its loop.
void RunOnEngine(EngineThread& engine, std::function<void()> work);

// A one-shot timer calling callback(data) on the engine thread after ms.
// The caller keeps the returned reference and gives it back with DropTimer.
GSource* AddTimer(EngineThread& engine, guint ms, GSourceFunc callback, gpointer data);

// Cancels a timer (if *timer is set) and clears *timer.
void DropTimer(GSource** timer);

// Calls callback(data) on the engine thread soon; destroy(data) follows,
// also when the thread ends first and the call never happens.
void PostToEngine(EngineThread& engine, GSourceFunc callback, gpointer data,
                  GDestroyNotify destroy);
