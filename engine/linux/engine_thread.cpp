// The engine thread, its jobs and its timers.
#include "engine/linux/engine_thread.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

namespace {

// Lives on the stack of RunOnEngine, which stays blocked until Finished is set, so the engine
// thread's pointer to it remains valid.
struct EngineJob {
    std::function<void()> Work;
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    std::exception_ptr Failure;  // what Work threw, for the caller to throw again
};

// No exception leaves a GLib callback: a job that throws still wakes its
// caller, who gets the exception instead.
gboolean RunJob(gpointer data) {
    auto* job = static_cast<EngineJob*>(data);
    try {
        job->Work();
    } catch (...) {
        job->Failure = std::current_exception();
    }
    // Held across the notification: the caller can't see Finished, return and destroy the job
    // while notify_all still uses it.
    std::lock_guard<std::mutex> guard(job->Lock);
    job->Finished = true;
    job->Done.notify_all();
    return G_SOURCE_REMOVE;
}

gboolean QuitLoop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

}  // namespace

void StartEngineThread(EngineThread* engine, GSourceFunc first) {
    engine->Context = g_main_context_new();
    engine->Loop = g_main_loop_new(engine->Context, FALSE);
    // Attached before the thread exists; the context keeps the source until the loop runs.
    if (first)
        PostToEngine(*engine, first, nullptr, nullptr);
    engine->Thread = std::thread([context = engine->Context, loop = engine->Loop] {
        // GLib code on this thread that asks for the thread's default context now gets this one,
        // not the global default.
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    });
}

void StopEngineThread(EngineThread* engine) {
    // No context means never started or already stopped, so a second call does nothing.
    if (!engine->Context)
        return;
    // Quit from inside the loop: a quit before the thread entered it would
    // be lost. Nothing here throws, so the thread is always joined.
    GSource* quit = g_idle_source_new();
    g_source_set_priority(quit, G_PRIORITY_HIGH);
    g_source_set_callback(quit, QuitLoop, engine->Loop, nullptr);
    g_source_attach(quit, engine->Context);
    g_source_unref(quit);
    // The join comes before the unrefs because the thread uses loop and context until it has
    // popped the context.
    if (engine->Thread.joinable())
        engine->Thread.join();
    g_main_loop_unref(engine->Loop);
    g_main_context_unref(engine->Context);
    engine->Loop = nullptr;
    engine->Context = nullptr;
}

void RunOnEngine(EngineThread& engine, std::function<void()> work) {
    // Queuing from the engine thread itself would deadlock, as it would wait for a loop it is
    // keeping from running.
    if (std::this_thread::get_id() == engine.Thread.get_id()) {
        work();
        return;
    }
    EngineJob job;
    job.Work = std::move(work);
    GSource* source = g_idle_source_new();
    // Goes ahead of waiting timers and PostToEngine notices, which have lower priorities.
    g_source_set_priority(source, G_PRIORITY_HIGH);
    g_source_set_callback(source, RunJob, &job, nullptr);
    g_source_attach(source, engine.Context);
    g_source_unref(source);
    {
        std::unique_lock<std::mutex> guard(job.Lock);
        // The predicate covers a job that finished before the wait began, as well as spurious
        // wakeups.
        job.Done.wait(guard, [&] { return job.Finished; });
    }
    if (job.Failure)
        std::rethrow_exception(job.Failure);
}

GSource* AddTimer(EngineThread& engine, guint ms, GSourceFunc callback, gpointer data) {
    // A GLib timeout repeats until its callback returns G_SOURCE_REMOVE, so firing once is up to
    // the callback. The caller's reference outlives the firing and still needs DropTimer.
    GSource* source = g_timeout_source_new(ms);
    g_source_set_callback(source, callback, data, nullptr);
    g_source_attach(source, engine.Context);
    return source;
}

void DropTimer(GSource** timer) {
    if (*timer) {
        // Giving back the reference alone would not cancel the timer: the context holds its own
        // and would still fire it.
        g_source_destroy(*timer);
        g_source_unref(*timer);
        *timer = nullptr;
    }
}

void PostToEngine(EngineThread& engine, GSourceFunc callback, gpointer data,
                  GDestroyNotify destroy) {
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, callback, data, destroy);
    g_source_attach(source, engine.Context);
    // From here the context owns the source, and destroy runs when the source is removed or the
    // context is freed.
    g_source_unref(source);
}
