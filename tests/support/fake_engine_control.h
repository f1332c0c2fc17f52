/*
 * Control side of the fake engine library (tests/fake-engine/libfmodex.so).
 *
 * The fake exports the same FMOD_* functions as the real engine; a test binds
 * it like the player does and scripts it through these extra functions, found
 * with dlsym on the same handle (or linked directly). Every FMOD_* call that
 * changes state is appended to a call log, e.g.
 * "Create;Init;CreateVovavi(http://a/b.mp3);PlaySound;SetVolume(0.75);Stop;Release".
 * Tag reads (GetNumTags, GetTag) are counted, not logged: the player polls them.
 * With FAKE_ENGINE_LOG naming a file, each entry is also appended to it as a line.
 */
#ifndef VELNOR_FAKE_ENGINE_CONTROL_H
#define VELNOR_FAKE_ENGINE_CONTROL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Back to the start: empty log, open result 0, no tags, every call succeeds. */
void FakeEngine_Reset(void);

/* Result of the next opens (FMOD_System_CreateVovavi); non-zero leaves the sound null. */
void FakeEngine_SetOpenResult(int result);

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
