// The Vorbis decoder of libstb-dev (push-data only), compiled once here.
#define STB_VORBIS_NO_PULLDATA_API
#define STB_VORBIS_NO_STDIO
#include <stb_vorbis.h>
