/*
 * Defines the single shared playback state, which starts stopped, at volume zero.
 */
#include "audio/audio_state.h"

AudioState Audio;
