// Now-playing text from the open stream's tags.
#pragma once

// Reads the tags of Audio.VovaviSound through the bound engine and sets
// Audio.NowPlaying to "artist - title"; a stream with no tags (or no stream)
// leaves it unchanged.
void RefreshTags();
