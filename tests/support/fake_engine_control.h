/*
 * Control side of the fake engine library (tests/fake-engine/libfmodex.so).
 *
 * The fake exports the same FMOD_* functions as the real engine; a test binds
 * it like the player does and scripts it through these extra functions, found
 * with dlsym on the same handle (or linked directly). Every FMOD_* call that
 * changes state is appended to a call log, e.g.
 * "Create;Init;CreateVovavi(http://a/b.mp3);PlaySound;SetVolume(0.75);Stop;Release".
 * Tag reads (GetNumTags, GetTag) are counted, not logged, and open-state
 * reads neither: the player polls them.
 * With FAKE_ENGINE_LOG naming a file, each entry is also appended to it as a line.
 */
#ifndef VELNOR_FAKE_ENGINE_CONTROL_H
#define VELNOR_FAKE_ENGINE_CONTROL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Back to the start: empty log, open result 0, no tags, every call succeeds,
 * opens not held. */
void FakeEngine_Reset(void);

/* Result of the next opens (FMOD_System_CreateVovavi). A blocking open
 * returns it (non-zero leaves the sound null); a non-blocking one returns
 * FMOD_OK with a sound whose open state reports it (PLAYING for 0, else
 * ERROR with it). */
void FakeEngine_SetOpenResult(int result);

/* While hold is non-zero, a non-blocking open stays CONNECTING until
 * FakeEngine_FinishOpen ends it; otherwise it has ended when the call returns.
 * Built with FAKE_ENGINE_WITHOUT_OPENSTATE the library lacks
 * FMOD_Sound_GetOpenState, as an engine older than the player does, and every
 * open blocks. */
void FakeEngine_HoldOpens(int hold);

/* Ends the pending open of the last sound with result (0: audio flows; a
 * PlaySound made meanwhile starts now). Logged as "OpenEnded(result)". 0 when
 * no open is pending: none was held, or the player abandoned it. */
int FakeEngine_FinishOpen(int result);

/* 1 while the last sound's open is pending (not ended, not abandoned). */
int FakeEngine_OpenPending(void);

/* The last sound, once opened, reports RECONNECTING (non-zero) or PLAYING
 * again (0). 0 when there is no such sound. */
int FakeEngine_SetReconnecting(int reconnecting);

/* The mode of the last FMOD_System_CreateVovavi call. */
unsigned int FakeEngine_LastOpenMode(void);

/* Replaces the tag set: count tags, each data the zero-terminated value
 * (datalen = its strlen). A null name or value gives a tag with that pointer null. */
void FakeEngine_SetTags(const char* const* names, const char* const* values, int count);

/* Appends one tag with raw data of datalen bytes (may hold zero bytes or
 * invalid UTF-8); data is copied and followed by one zero byte. */
void FakeEngine_AddTag(const char* name, const void* data, unsigned int datalen);

/* Result of FMOD_Sound_GetNumTags (on failure the count is left untouched). */
void FakeEngine_SetNumTagsResult(int result);

/* FMOD_Sound_GetTag fails with FMOD_ERR_TAGNOTFOUND for this index (-1: none). */
void FakeEngine_SetFailingTag(int index);

/* The call log, entries separated by ';'. Valid until the next FakeEngine_* or FMOD_* call. */
const char* FakeEngine_CallLog(void);
void FakeEngine_ClearLog(void);

/* Number of FMOD_Sound_GetNumTags and FMOD_Sound_GetTag calls since the reset. */
int FakeEngine_TagCalls(void);

/* 1 while a sound was started by PlaySound and not stopped since. */
int FakeEngine_IsPlaying(void);

/* Volume last set on the channel (-1 before any). */
float FakeEngine_Volume(void);

#ifdef __cplusplus
}
#endif

#endif /* VELNOR_FAKE_ENGINE_CONTROL_H */
