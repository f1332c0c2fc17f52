/*
 * The contract between the player and the audio engine library.
 *
 * The player loads the library at run time (libfmodex.so, on Windows
 * fmodex.dll, in its own folder) and binds these functions by name. Every
 * function returns FMOD_OK (0) or a non-zero error code; nothing is ever
 * thrown through them. The stream address is UTF-8. Engine threads
 * never call into the player: tags and state are kept under a lock inside
 * the engine and read by these calls.
 *
 * Threads. Any thread may call any function. Calls on one system (its
 * channel and its sounds included) are carried out one at a time: a call
 * waits while a call of another thread on the same system runs, a blocking
 * open included (about 15 s at most); a non-blocking open holds up no call.
 * FMOD_System_Release is the exception that does not wait behind an open:
 * it makes an open blocking on another thread give up at once with
 * FMOD_ERR_UNINITIALIZED, then waits for it to return. The two tag calls
 * and FMOD_Sound_GetOpenState never wait for an open. Handles are numbers
 * that are never given out twice: once released, a system, channel or
 * sound handle is refused with FMOD_ERR_INVALID_PARAM without the engine
 * reading any memory through it. The player makes all its calls from its
 * GUI thread.
 */
#ifndef VELNOR_VOVAVI_ENGINE_H
#define VELNOR_VOVAVI_ENGINE_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define VV_ENGINE_API __declspec(dllexport)
#else
#define VV_ENGINE_API __attribute__((visibility("default")))
#endif

/* File name of the engine library, looked up in the player's own folder. */
#if defined(_WIN32)
#define VV_ENGINE_LIBRARY_NAME "fmodex.dll"
#else
#define VV_ENGINE_LIBRARY_NAME "libfmodex.so"
#endif

typedef int FMOD_RESULT;

/* Result codes. */
#define FMOD_OK 0
#define FMOD_ERR_INVALID_PARAM 1 /* a null, unknown or released handle, or a null pointer */
#define FMOD_ERR_NET_CONNECT 2   /* server unreachable, refused, HTTP error */
#define FMOD_ERR_FILE_NOTFOUND 3 /* 404 or a playlist with no playable entry */
#define FMOD_ERR_FORMAT 4        /* no decodable audio in the stream */
#define FMOD_ERR_TIMEOUT 5       /* nothing playable within the open time limit */
#define FMOD_ERR_UNSUPPORTED 6   /* a scheme other than http or https, also inside a stream */
#define FMOD_ERR_INTERNAL 7      /* the media framework or the engine itself failed */
#define FMOD_ERR_TAGNOTFOUND 8   /* tag index out of range */
#define FMOD_ERR_UNINITIALIZED 9 /* system not initialised, or released during the open */

/* Flags and modes. */
#define FMOD_INIT_NORMAL 0x0
#define FMOD_CREATEVOVAVI 0x80
/* With FMOD_CREATEVOVAVI: FMOD_System_CreateVovavi returns at once and the
 * open goes on inside the engine; FMOD_Sound_GetOpenState tells how it goes. */
#define FMOD_NONBLOCKING 0x10000

/* Open states (FMOD_Sound_GetOpenState). */
#define FMOD_OPENSTATE_PLAYING 0      /* opened: audio flows (held paused until PlaySound) */
#define FMOD_OPENSTATE_CONNECTING 1   /* a non-blocking open is under way */
#define FMOD_OPENSTATE_RECONNECTING 2 /* a playing stream dropped or went quiet: opened again */
#define FMOD_OPENSTATE_ERROR 3        /* the open failed, with the result a blocking open gives */

typedef struct FMOD_SYSTEM FMOD_SYSTEM;
typedef struct FMOD_SOUND FMOD_SOUND;
typedef struct FMOD_CHANNEL FMOD_CHANNEL;

/*
 * One tag of the open stream. name is zero-terminated UTF-8; data is datalen
 * bytes of UTF-8 text (1 KiB at most), also zero-terminated. Both stay valid
 * until the next FMOD_Sound_GetNumTags or FMOD_Sound_GetTag call on that
 * sound, from whichever thread, or until the sound is released.
 */
typedef struct FMOD_TAG {
    const char* name;
    const void* data;
    unsigned int datalen;
} FMOD_TAG;

/*
 * Creates a system. The first one of a process starts the engine's media
 * framework. On Linux, created while the process has a single thread (before
 * a GUI toolkit starts threads), the framework gets a plugin registry of the
 * engine's own, a fraction of the memory of the system's; later it gets the
 * system's registry, cut down to the same plugins.
 */
VV_ENGINE_API FMOD_RESULT FMOD_System_Create(FMOD_SYSTEM** system);
VV_ENGINE_API FMOD_RESULT FMOD_System_Init(FMOD_SYSTEM* system, int maxchannels, unsigned int flags,
                                           void* extradriverdata);
/*
 * Opens url (http or https; a stream, or a PLS or M3U playlist whose entries
 * are tried in turn). The sound that was open before is released first: one
 * stream plays at a time.
 *
 * Without FMOD_NONBLOCKING in mode: blocks until audio flows (0) or the
 * open failed (non-zero), about 15 s at most.
 *
 * With FMOD_NONBLOCKING: returns at once. A fault of the call itself (a
 * bad handle or pointer, a system not initialised) is returned with no
 * sound; otherwise the result is FMOD_OK with a sound whose open state is
 * FMOD_OPENSTATE_CONNECTING, and everything about the address, its scheme
 * included, is reported by FMOD_Sound_GetOpenState: PLAYING once audio flows
 * (the sound then waits for FMOD_System_PlaySound, as after a blocking open),
 * or ERROR with the result the blocking open would have returned. No call
 * waits for a pending open. Releasing the sound (or the system) abandons a
 * pending open at once: when the call returns no thread, socket or pipeline
 * of it is left, and a late answer of the server starts nothing.
 */
VV_ENGINE_API FMOD_RESULT FMOD_System_CreateVovavi(FMOD_SYSTEM* system, const char* url,
                                                   unsigned int mode, void* exinfo,
                                                   FMOD_SOUND** sound);
/*
 * The open state of a sound (FMOD_OPENSTATE_*) and, in state ERROR, the
 * open's result in *openresult (FMOD_OK otherwise); either pointer may be
 * null. A sound that plays reports RECONNECTING from the moment its stream
 * dropped or went quiet until audio flows again. Never waits for an open or
 * for another call. Optional: a player finds it missing in an older engine
 * and then opens with the blocking open.
 */
VV_ENGINE_API FMOD_RESULT FMOD_Sound_GetOpenState(FMOD_SOUND* sound, int* openstate,
                                                  FMOD_RESULT* openresult);
/*
 * Starts the opened sound; after a failed open (sound null, or a sound in
 * state ERROR) it starts nothing, and a sound still connecting starts once
 * audio flows. A playing stream that drops, or sends no audio for about 15 s,
 * is reconnected by itself: tried again about every second for the first
 * minute after the drop, then after pauses doubling from 2 s up to 30 s,
 * each pause spread by up to a fifth either way so that many players don't
 * come back in step. Audio flowing steadily for 5 s ends the outage: the
 * next drop starts again from the one-second tries.
 */
VV_ENGINE_API FMOD_RESULT FMOD_System_PlaySound(FMOD_SYSTEM* system, int channelid,
                                                FMOD_SOUND* sound, int paused,
                                                FMOD_CHANNEL** channel);
VV_ENGINE_API FMOD_RESULT FMOD_Sound_Release(FMOD_SOUND* sound);
VV_ENGINE_API FMOD_RESULT FMOD_Channel_SetVolume(FMOD_CHANNEL* channel, float volume);
/* Harmless when nothing plays or channel is null. A pending non-blocking
 * open is abandoned too: its sound's state becomes ERROR with
 * FMOD_ERR_UNINITIALIZED and nothing of it plays later. */
VV_ENGINE_API FMOD_RESULT FMOD_Channel_Stop(FMOD_CHANNEL* channel);
/* Frees everything: no thread, pipeline or bus watch survives it. */
VV_ENGINE_API FMOD_RESULT FMOD_System_Release(FMOD_SYSTEM* system);
VV_ENGINE_API FMOD_RESULT FMOD_Sound_GetNumTags(FMOD_SOUND* sound, int* numtags,
                                                int* numtagsupdated);
VV_ENGINE_API FMOD_RESULT FMOD_Sound_GetTag(FMOD_SOUND* sound, const char* name, int index,
                                            FMOD_TAG* tag);

/*
 * The engine's version in *version: (major << 16) | (minor << 8) | patch of
 * the release it was built for, so 1.08.3 is 0x010803; a later release has a
 * greater number. Needs no system; FMOD_ERR_INVALID_PARAM for a null pointer.
 *
 * The library file states the same number, so that a player can tell an
 * installed engine's version without loading it (a loaded library can't be
 * replaced on Windows, and stays mapped once loaded on Linux): on Linux an
 * ELF note of owner "Vovavi", type 1, whose four bytes are the number; on
 * Windows the file version of its version resource, major.minor.patch.0.
 * A library that states no version is older than this call.
 */
VV_ENGINE_API FMOD_RESULT FMOD_Engine_GetVersion(unsigned int* version);

#ifdef __cplusplus
}
#endif

#endif /* VELNOR_VOVAVI_ENGINE_H */
