/*
 * The contract between the player and the audio engine library.
 *
 * The player loads the library at run time (libfmodex.so in its own folder)
 * and binds these functions by name. Every function returns FMOD_OK (0) or a
 * non-zero error code; nothing is ever thrown through them. Engine threads
 * never call into the player: tags and state are kept under a lock inside
 * the engine and read by these calls.
 *
 * Threads. Any thread may call any function. Calls on one system (its
 * channel and its sounds included) are carried out one at a time: a call
 * waits while a call of another thread on the same system runs, an open
 * included (about 15 s at most). FMOD_System_Release is the exception that
 * does not wait behind an open: it makes an open blocking on another thread
 * give up at once with FMOD_ERR_UNINITIALIZED, then waits for it to return.
 * The two tag calls never wait for an open. Handles are numbers that are
 * never given out twice: once released, a system, channel or sound handle
 * is refused with FMOD_ERR_INVALID_PARAM without the engine reading any
 * memory through it. The player makes all its calls from its GUI thread.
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

VV_ENGINE_API FMOD_RESULT FMOD_System_Create(FMOD_SYSTEM** system);
VV_ENGINE_API FMOD_RESULT FMOD_System_Init(FMOD_SYSTEM* system, int maxchannels, unsigned int flags,
                                           void* extradriverdata);
/* Blocks until audio flows (0) or the open failed (non-zero), about 15 s at most. */
VV_ENGINE_API FMOD_RESULT FMOD_System_CreateVovavi(FMOD_SYSTEM* system, const char* url,
                                                   unsigned int mode, void* exinfo,
                                                   FMOD_SOUND** sound);
/*
 * Starts the opened sound; after a failed open (sound null) it starts
 * nothing. A playing stream that drops, or sends no audio for about 15 s,
 * is reconnected by itself after a pause that doubles up to 30 s and starts
 * again from 1 s once audio has flowed steadily for 5 s.
 */
VV_ENGINE_API FMOD_RESULT FMOD_System_PlaySound(FMOD_SYSTEM* system, int channelid,
                                                FMOD_SOUND* sound, int paused,
                                                FMOD_CHANNEL** channel);
VV_ENGINE_API FMOD_RESULT FMOD_Sound_Release(FMOD_SOUND* sound);
VV_ENGINE_API FMOD_RESULT FMOD_Channel_SetVolume(FMOD_CHANNEL* channel, float volume);
/* Harmless when nothing plays or channel is null. */
VV_ENGINE_API FMOD_RESULT FMOD_Channel_Stop(FMOD_CHANNEL* channel);
/* Frees everything: no thread, pipeline or bus watch survives it. */
VV_ENGINE_API FMOD_RESULT FMOD_System_Release(FMOD_SYSTEM* system);
VV_ENGINE_API FMOD_RESULT FMOD_Sound_GetNumTags(FMOD_SOUND* sound, int* numtags,
                                                int* numtagsupdated);
VV_ENGINE_API FMOD_RESULT FMOD_Sound_GetTag(FMOD_SOUND* sound, const char* name, int index,
                                            FMOD_TAG* tag);

#ifdef __cplusplus
}
#endif

#endif /* VELNOR_VOVAVI_ENGINE_H */
