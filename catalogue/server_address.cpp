/*
 * Picks the server address for a run from up to three sources and explains a refusal in a warning.
 * The first override that is not empty is checked; if it fails, the built-in address is used and
 * no further override is tried.
 */
#include "catalogue/server_address.h"

#include "platform/installed_settings.h"
#include "platform/process.h"
#include "platform/text.h"
#include "velnor_config.h"

namespace {

// True for "http://host…" or "https://host…" without blanks, control
// characters, a query or a fragment: paths such as "/radiolist07.rqt" are
// appended to it as they are.
bool UsableServer(std::string_view value) {
    size_t rest;
    if (EqualsIgnoreAsciiCase(value.substr(0, 7), "http://"))
        rest = 7;
    else if (EqualsIgnoreAsciiCase(value.substr(0, 8), "https://"))
        rest = 8;
    else
        return false;
    if (value.size() <= rest || value[rest] == '/')
        return false;
    // Unsigned, so that bytes from 0x80 up do not turn negative where char is signed and get
    // refused as control characters.
    for (unsigned char c : value) {
        if (c <= 0x20 || c == 0x7F || c == '?' || c == '#')
            return false;
    }
    return true;
}

// The refused value as it may be printed: control characters would reach
// the user's terminal.
std::string Printable(std::string_view value) {
    std::string out;
    for (unsigned char c : value.substr(0, 200))
        out += (c < 0x20 || c == 0x7F) ? '?' : char(c);
    return out;
}

}  // namespace

ServerChoice ChooseCatalogueServer(const std::optional<std::string>& variable,
                                   const std::optional<std::string>& installed,
                                   std::string_view builtIn) {
    ServerChoice choice;
    choice.server = std::string(builtIn);
    const bool fromVariable = variable && !variable->empty();
    const std::optional<std::string>& given = fromVariable ? variable : installed;
    // builtIn is returned as it is, neither checked nor trimmed, so it must come without a
    // trailing '/'.
    if (!given || given->empty())
        return choice;
    if (!UsableServer(*given)) {
        const std::string source =
            fromVariable ? std::string(CatalogueServerVariable)
                         : "the installed setting " + std::string(CatalogueServerSetting);
        choice.warning = source + " is not an http or https address, using " + choice.server +
                         ": " + Printable(*given);
        return choice;
    }
    choice.server = *given;
    while (choice.server.size() > 1 && choice.server.back() == '/')
        choice.server.pop_back();
    return choice;
}

ServerChoice ChooseCatalogueServerAtStart() {
    return ChooseCatalogueServer(EnvironmentValue(CatalogueServerVariable),
                                 InstalledSetting(CatalogueServerSetting), CatalogueServer);
}
