// Errors of the media framework as result codes of the contract.
#include "engine/linux/error_rules.h"

#include <gst/gst.h>

FMOD_RESULT ResultOfError(const GError* error) {
    if (!error)
        return FMOD_ERR_INTERNAL;
    if (error->domain == GST_RESOURCE_ERROR) {
        switch (error->code) {
            case GST_RESOURCE_ERROR_NOT_FOUND:
                return FMOD_ERR_FILE_NOTFOUND;
            case GST_RESOURCE_ERROR_OPEN_READ:
            case GST_RESOURCE_ERROR_READ:
            case GST_RESOURCE_ERROR_OPEN_READ_WRITE:
            case GST_RESOURCE_ERROR_NOT_AUTHORIZED:
            case GST_RESOURCE_ERROR_SEEK:
                return FMOD_ERR_NET_CONNECT;
            default:
                return FMOD_ERR_INTERNAL;
        }
    }
    // A flow error with no message of its own: the source stopped delivering
    // (refused connection, reset, broken transfer).
    if (error->domain == GST_STREAM_ERROR && error->code == GST_STREAM_ERROR_FAILED)
        return FMOD_ERR_NET_CONNECT;
    if (error->domain == GST_STREAM_ERROR)
        return FMOD_ERR_FORMAT;
    if (error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN)
        return FMOD_ERR_FORMAT;
    return FMOD_ERR_INTERNAL;
}
