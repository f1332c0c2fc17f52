// The engine's plugins, the registry the media framework keeps of them, and
// the source elements the engine refuses.
#include "engine/linux/plugin_registry.h"

#include <dirent.h>
#include <gst/gst.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/engine_log.h"
#include "engine/shielded.h"

namespace fs = std::filesystem;

namespace {

// The plugins the engine uses, by the name in their file (libgst<name>.so):
// the elements it builds, and what typefinding and decodebin need for MP3,
// AAC and HE-AAC, Ogg Vorbis (chained too), Opus, HLS and ICY titles over
// http and https, played through PulseAudio.
constexpr std::string_view EnginePlugins[] = {
    "coreelements",       // typefind, queue, multiqueue; fakesink for playlists
    "playback",           // decodebin
    "typefindfunctions",  // what a stream holds
    "soup",               // souphttpsrc
    "icydemux",           // ICY titles inside the stream
    "id3demux",           // ID3 tags ahead of MP3 audio
    "audioparsers",       // MP3 and AAC frames
    "mpg123",             // MP3
    // AAC and HE-AAC through libfaad2: gst-libav's decoder would map the
    // whole codec library and its dependencies (some 12 MiB private dirty).
    "faad",
    "ogg",     // Ogg, chained too
    "vorbis",  // Vorbis
    "opus",    // Opus
    // hlsdemux fetches segments, keys and variant playlists with source
    // elements, where the engine's refusal of every source but the HTTP one
    // holds.
    "hls",
    "mpegtsdemux",    // HLS segments in MPEG-TS
    "audioconvert",   // the pipeline's conversion,
    "audioresample",  // its resampling,
    "volume",         // its volume
    "pulseaudio",     // and its sink, pulsesink
};

// Typefinders of what those plugins play; the typefinding plugin brings some
// 150 (images, video, documents), each kept in memory with its caps.
constexpr std::string_view EngineTypefinders[] = {
    "audio/mpeg",          "audio/aac",         "application/ogg", "application/x-id3v2",
    "application/x-id3v1", "application/x-hls", "video/mpegts",
};

// A test setting: plugins of the list to leave out, by name, comma-separated.
constexpr char LeaveOutVariable[] = "VELNOR_ENGINE_WITHOUT_PLUGINS";

// What StartMediaFramework found, for PrepareRegistry to act on and log.
struct RegistryChoice {
    std::string folder;                // the engine's own plugin folder; empty: the system's
    std::vector<std::string> wanted;   // file names of the plugins to keep
    std::vector<std::string> missing;  // listed, but not in the system's plugin folder
    std::vector<std::string> leftOut;  // listed, but left out by the test setting
};
RegistryChoice Choice;

std::string PluginFile(std::string_view name) {
    std::string file = "libgst";
    file.append(name).append(".so");
    return file;
}

bool IsWanted(const std::string& file) {
    return std::find(Choice.wanted.begin(), Choice.wanted.end(), file) != Choice.wanted.end();
}

// The names in the test setting.
std::vector<std::string> LeftOutNames() {
    std::vector<std::string> names;
    const char* text = std::getenv(LeaveOutVariable);
    std::string_view rest = text ? text : "";
    while (!rest.empty()) {
        const size_t comma = std::min(rest.find(','), rest.size());
        names.emplace_back(rest.substr(0, comma));
        rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    return names;
}

void ChoosePlugins() {
    const std::vector<std::string> leftOut = LeftOutNames();
    for (std::string_view name : EnginePlugins) {
        std::error_code error;
        if (std::find(leftOut.begin(), leftOut.end(), name) != leftOut.end())
            Choice.leftOut.emplace_back(name);
        else if (fs::exists(fs::path(VELNOR_GST_PLUGIN_DIR) / PluginFile(name), error))
            Choice.wanted.push_back(PluginFile(name));
        else
            Choice.missing.push_back(PluginFile(name));
    }
}

bool SingleThreaded() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return false;
    int count = 0;
    while (dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(tasks);
    return count == 1;
}

// Makes folder hold exactly a link to each wanted plugin of the system's
// folder: the framework loads whatever it finds there. Two engines starting
// at once may both fix the same link; the one that loses finds it right.
bool LinkPlugins(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return false;
    fs::permissions(folder, fs::perms::owner_all, error);
    std::vector<fs::path> strays;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        if (!IsWanted(entry.path().filename().string()))
            strays.push_back(entry.path());
    if (error)
        return false;
    for (const fs::path& stray : strays)
        if (!fs::remove(stray, error) && error)
            return false;
    for (const std::string& file : Choice.wanted) {
        const fs::path link = folder / file;
        const fs::path target = fs::path(VELNOR_GST_PLUGIN_DIR) / file;
        if (fs::read_symlink(link, error) == target)
            continue;
        fs::remove(link, error);
        fs::create_symlink(target, link, error);
        if (error && fs::read_symlink(link, error) != target)
            return false;
    }
    return true;
}

// An environment variable as it was before the framework started.
struct SavedVariable {
    const char* name;
    std::optional<std::string> value;
};

std::vector<SavedVariable> SetVariables(
    const std::vector<std::pair<const char*, std::string>>& variables) {
    std::vector<SavedVariable> saved;
    for (const auto& [name, value] : variables) {
        const char* old = std::getenv(name);
        saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        setenv(name, value.c_str(), 1);
    }
    return saved;
}

void RestoreVariables(const std::vector<SavedVariable>& saved) {
    for (const SavedVariable& variable : saved) {
        if (variable.value)
            setenv(variable.name, variable.value->c_str(), 1);
        else
            unsetenv(variable.name);
    }
}

/* Source elements */

// Factories taken out of the registry, kept referenced for good: an element
// class made from one may still point at it.
std::vector<GstPluginFeature*> DroppedSources;

bool IsForeignUriSource(GstPluginFeature* feature) {
    if (!GST_IS_ELEMENT_FACTORY(feature))
        return false;
    return gst_element_factory_get_uri_type(GST_ELEMENT_FACTORY(feature)) == GST_URI_SRC &&
           GST_OBJECT_NAME(feature) != HttpSource;
}

void DropSource(GstRegistry* registry, GstPluginFeature* feature) {
    LogEngine(LogLevel::Debug, "no source element %s", GST_OBJECT_NAME(feature));
    DroppedSources.push_back(GST_PLUGIN_FEATURE(gst_object_ref(feature)));
    gst_registry_remove_feature(registry, feature);
}

// Loading a plugin registers its elements again: a source it brings back
// goes again at once.
void OnFeatureAdded(GstRegistry* registry, GstPluginFeature* feature, gpointer) {
    Shielded("feature-added", [&] {
        if (IsForeignUriSource(feature))
            DropSource(registry, feature);
    });
}

}  // namespace

bool StartMediaFramework() {
    ChoosePlugins();
    std::vector<SavedVariable> saved;
    // The variables are read by gst_init only; the path of a user's own
    // plugins goes too.
    if (!gst_is_initialized() && SingleThreaded()) {
        const fs::path root = fs::path(g_get_user_cache_dir()) / "velnor-radio" / "gstreamer-1.0";
        if (LinkPlugins(root / "plugins")) {
            Choice.folder = (root / "plugins").string();
            saved = SetVariables({{"GST_PLUGIN_SYSTEM_PATH_1_0", Choice.folder},
                                  {"GST_PLUGIN_PATH_1_0", ""},
                                  {"GST_REGISTRY_1_0", (root / "registry.bin").string()}});
        }
    }
    const bool started = gst_init_check(nullptr, nullptr, nullptr);
    RestoreVariables(saved);
    return started;
}

// Demuxers open the addresses inside a stream (HLS segments, keys and
// variant playlists) with whichever source element claims the address's
// scheme, some of them outside the pipeline where the pipeline's own watch
// cannot see them. Every such element but the HTTP source leaves the
// registry, so a file:// or any other address inside a stream finds no
// element at all.
void PrepareRegistry() {
    if (Choice.folder.empty())
        LogEngine(LogLevel::Info,
                  "threads ran before the engine started: the system's plugin registry, "
                  "cut down to the engine's plugins");
    else
        LogEngine(LogLevel::Info, "the engine's plugins, from %s", Choice.folder.c_str());
    for (const std::string& file : Choice.missing)
        LogEngine(LogLevel::Warning, "the engine's plugin %s is not in %s: what needs it fails",
                  file.c_str(), VELNOR_GST_PLUGIN_DIR);
    for (const std::string& name : Choice.leftOut)
        LogEngine(LogLevel::Warning, "the engine's plugin %s is left out (%s)", name.c_str(),
                  LeaveOutVariable);

    GstRegistry* registry = gst_registry_get();
    GList* plugins = gst_registry_get_plugin_list(registry);
    for (GList* item = plugins; item; item = item->next) {
        GstPlugin* plugin = GST_PLUGIN(item->data);
        const gchar* file = gst_plugin_get_filename(plugin);
        if (file && !IsWanted(fs::path(file).filename().string()))
            gst_registry_remove_plugin(registry, plugin);
    }
    gst_plugin_list_free(plugins);

    GList* finders = gst_registry_get_feature_list(registry, GST_TYPE_TYPE_FIND_FACTORY);
    for (GList* item = finders; item; item = item->next) {
        auto* finder = GST_PLUGIN_FEATURE(item->data);
        if (std::find(std::begin(EngineTypefinders), std::end(EngineTypefinders),
                      GST_OBJECT_NAME(finder)) == std::end(EngineTypefinders))
            gst_registry_remove_feature(registry, finder);
    }
    gst_plugin_feature_list_free(finders);

    GList* elements = gst_registry_get_feature_list(registry, GST_TYPE_ELEMENT_FACTORY);
    for (GList* item = elements; item; item = item->next)
        if (IsForeignUriSource(GST_PLUGIN_FEATURE(item->data)))
            DropSource(registry, GST_PLUGIN_FEATURE(item->data));
    gst_plugin_feature_list_free(elements);
    g_signal_connect(registry, "feature-added", G_CALLBACK(OnFeatureAdded), nullptr);
}
