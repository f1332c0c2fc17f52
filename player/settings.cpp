#include "player/settings.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include "audio/audio_state.h"
#include "catalogue/catalogue_state.h"
#include "messages/messages.h"
#include "platform/files.h"
#include "platform/text.h"
#include "player/settings_store.h"
#include "player/state.h"
#include "velnor_config.h"

namespace {

constexpr char PrefsGroup[] = "USERPREF";

// VOL as a number with "." as decimal point whatever the locale; text that
// does not start with a number reads as 0.
float VolumeFromText(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars would also take "inf" and "nan", which are no volume.
    bool startsWithDigit = !text.empty() && text.front() >= '0' && text.front() <= '9';
    bool startsWithPoint = text.size() >= 2 && text[0] == '.' && text[1] >= '0' && text[1] <= '9';
    if (!startsWithDigit && !startsWithPoint)
        return 0.0f;
    double value = 0.0;
    auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    (void)end;
    if (error != std::errc())
        return 0.0f;
    if (value > std::numeric_limits<float>::max())
        return 0.0f;
    return static_cast<float>(negative ? -value : value);
}

int8_t PlanFromText(std::string_view text) {
    // Clamped, not wrapped, so any non-zero PLAN stays non-zero.
    return static_cast<int8_t>(std::clamp<int64_t>(TextToInt64(text), INT8_MIN, INT8_MAX));
}

// The first-run contents of USERPREF and its credit comments.
void WriteFirstRunSettings() {
    SelectGroup(PrefsGroup);
    WriteSetting("LAST", DefaultStation);
    WriteSetting("PLAN", "0");
    WriteSetting("WX", "0");
    WriteSetting("WY", "0");
    WriteSetting("VOL", "0.75");
    WriteSetting("LNG", "FR");
    WriteComment(" Velnor Vovavi Radio " + Shell.AppVersion);
    WriteComment(" Coded : Ilmari Vesterholm");
    WriteComment(" Thanks : Odile Brevard, Tomasz Wierzba, Kaori Mitsuhashi");
    WriteComment(" Ce logiciel utilise Fmod Ex : http://www.vovavi-engine.example ");
}

}  // namespace

void LoadSettings() {
    std::string last, plan, vol;
    SettingsFileScope file;
    // A save cut short by the end of its player leaves a temporary file.
    if (!Shell.SettingsPath.empty())
        RemoveStaleTemporaryFiles(Shell.SettingsPath);
    PathKind kind = LookAtPath(Shell.SettingsPath);
    if (kind == PathKind::Missing || kind == PathKind::Folder) {
        // First run (missing, or a folder of that name): create it with defaults.
        // Any other failure to look at it is an unreadable file, read below.
        if (!CreateSettingsFile(Shell.SettingsPath, CompactPairs | GroupSpacing))
            return;
        WriteFirstRunSettings();
        last = DefaultStation;
        plan = "0";
        vol = "0.75";
        Shell.StoredWindowX = "0";
        Shell.StoredWindowY = "0";
        Msg.Language = "FR";
    } else {
        OpenSettingsFile(Shell.SettingsPath, CompactPairs | GroupSpacing);
        SelectGroup(PrefsGroup);
        last = ReadSetting("LAST", DefaultStation);
        plan = ReadSetting("PLAN", "0");
        Shell.StoredWindowX = ReadSetting("WX", "0");
        Shell.StoredWindowY = ReadSetting("WY", "0");
        Msg.Language = ReadSetting("LNG", "FR");
        vol = ReadSetting("VOL", "0.75");
    }
    Audio.Volume = VolumeFromText(vol);
    size_t comma = last.find(',');
    Catalogue.CurrentStationName =
        comma == std::string::npos ? std::string() : last.substr(0, comma);
    Shell.AlwaysOnTop = PlanFromText(plan);
}

bool SaveSettings(int windowLeft, int windowTop, std::string* reason) {
    SettingsFileScope file;
    OpenSettingsFile(Shell.SettingsPath, CompactPairs | GroupSpacing);
    SelectGroup(PrefsGroup);
    WriteSetting("LAST", Catalogue.CurrentStationName + "," + Catalogue.CurrentStationUrl);
    WriteSetting("LNG", Msg.Language);
    WriteSetting("VOL", VolumeText(Audio.Volume));
    WriteSetting("PLAN", std::to_string(Shell.AlwaysOnTop));
    WriteSetting("WX", std::to_string(windowLeft));
    WriteSetting("WY", std::to_string(windowTop));
    return file.Close(reason);
}

std::string VolumeText(float volume) {
    // to_chars, unlike printf, ignores the locale's decimal point.
    char buffer[400];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(volume),
                                      std::chars_format::fixed, 10);
    if (error != std::errc())
        return "0";
    std::string text(buffer, end);
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    if (text == "-0" || text.empty())
        text = "0";
    return text;
}
