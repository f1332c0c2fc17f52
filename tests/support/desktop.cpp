// A desktop for end-to-end tests, driven from outside.
#include "tests/support/desktop.h"

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

namespace vvtest {

namespace {

// Wraps text for the shell as one word, so spaces and characters such as $ stay literal. The text
// must hold no single quote, since that would end the quoting.
std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

}  // namespace

// Packs a pixel as 0xRRGGBB. A pixel's top byte is zero, so the 0xdeadbeef given for a point
// outside the shot can't be mistaken for a colour.
uint32_t Screenshot::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= Width || y >= Height)
        return 0xdeadbeef;
    // Rows follow each other without padding, three bytes a pixel: in a shot 640 wide, (2, 1)
    // starts at (640 + 2) * 3 = 1926.
    const size_t i =
        (static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x)) * 3;
    // The inner casts come first because char may be signed: a byte of 0x80 or more would
    // otherwise widen with its high bits set and spoil the other channels.
    return static_cast<uint32_t>(static_cast<uint8_t>(Rgb[i])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(Rgb[i + 1])) << 8 |
           static_cast<uint8_t>(Rgb[i + 2]);
}

int Desktop::Run(const std::string& command, Seconds limit) const {
    return RunCommand("DISPLAY=" + Display + " " + command + " >/dev/null 2>&1", limit);
}

// The command's standard output goes through one file that each call overwrites. An empty result
// can mean a failed command as well as one that printed nothing.
std::string Desktop::Output(const std::string& command, Seconds limit) const {
    const std::string out = Folder + "/output.txt";
    if (RunCommand("DISPLAY=" + Display + " " + command + " >" + Quoted(out) + " 2>/dev/null",
                   limit) != 0)
        return {};
    return ReadFile(out);
}

namespace {

// The caller makes sure that four bytes exist from at onwards.
uint32_t Big32(const std::string& data, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(data[at])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(data[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(data[at + 2])) << 8 |
           static_cast<uint8_t>(data[at + 3]);
}

// The pixels of an xwd dump of a 24-bit TrueColor screen (three or four
// bytes a pixel, red in the high byte), as Xvfb's screens are: read
// directly, which is several times quicker than a conversion per shot.
bool ReadXwd(const std::string& data, Screenshot* shot) {
    if (data.size() < 100)
        return false;
    const uint32_t headerSize = Big32(data, 0), format = Big32(data, 8), width = Big32(data, 16),
                   height = Big32(data, 20), byteOrder = Big32(data, 28),
                   bitsPerPixel = Big32(data, 44), bytesPerLine = Big32(data, 48),
                   redMask = Big32(data, 56), colours = Big32(data, 76);
    // Lines may be longer than their pixels (Xvfb pads 24-bit lines).
    const uint32_t bytesPerPixel = bitsPerPixel / 8;
    // Format 2 is ZPixmap, where each pixel's bytes lie together.
    if (format != 2 || (bytesPerPixel != 3 && bytesPerPixel != 4) || redMask != 0xff0000u)
        return false;
    // The pixels follow the header, whose stated size includes the window's name, and the colour
    // map of 12 bytes an entry.
    const size_t pixels = static_cast<size_t>(headerSize) + static_cast<size_t>(colours) * 12;
    // A dump cut short is refused here, before shot is changed.
    if (data.size() < pixels + static_cast<size_t>(bytesPerLine) * height)
        return false;
    shot->Width = static_cast<int>(width);
    shot->Height = static_cast<int>(height);
    shot->Rgb.resize(static_cast<size_t>(width) * height * 3);
    // Least significant byte first: blue, green, red; else (unused,) red,
    // green, blue.
    const size_t skip = bytesPerPixel - 3;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const size_t from = pixels + static_cast<size_t>(y) * bytesPerLine + x * bytesPerPixel;
            const size_t to = (static_cast<size_t>(y) * width + x) * 3;
            // For red (c = 0) in a four-byte pixel, that is byte 2 when the least significant byte
            // comes first, else byte 1.
            for (size_t c = 0; c < 3; ++c)
                shot->Rgb[to + c] = byteOrder == 0 ? data[from + 2 - c] : data[from + skip + c];
        }
    }
    return true;
}

}  // namespace

bool Desktop::Shot(Screenshot* shot) const {
    const std::string xwd = Folder + "/root.xwd";
    if (Run("xwd -root -silent -out " + Quoted(xwd)) != 0)
        return false;
    return ReadXwd(ReadFile(xwd), shot);
}

std::string Desktop::ReadText(int x, int y, int w, int h, bool lightOnDark, bool lines) const {
    const std::string xwd = Folder + "/text.xwd";
    if (!KeepShot(xwd))
        return {};
    return ReadTextOf(xwd, x, y, w, h, lightOnDark, lines);
}

bool Desktop::KeepShot(const std::string& file) const {
    return Run("xwd -root -silent -out " + Quoted(file)) == 0;
}

// Cuts the box out of a kept dump, turns it into dark text on light, enlarges it four times and
// has tesseract read it. A failed step gives an empty string.
std::string Desktop::ReadTextOf(const std::string& xwd, int x, int y, int w, int h,
                                bool lightOnDark, bool lines) const {
    const std::string png = Folder + "/text.png";
    const std::string box = std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) +
                            "+" + std::to_string(y);
    if (RunCommand("convert xwd:" + Quoted(xwd) + " -crop " + box + " +repage -colorspace Gray" +
                       (lightOnDark ? " -negate" : "") + " -resize 400% " + Quoted(png) +
                       " >/dev/null 2>&1",
                   Seconds(20)) != 0)
        return {};
    // Mode 6 reads a block of lines, mode 7 a single line.
    std::string text =
        Output("tesseract " + Quoted(png) + " - --psm " + (lines ? "6" : "7"), Seconds(30));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\f' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Takes shots until the limit has passed and reads them only afterwards, so slow text recognition
// doesn't widen the gaps between shots. The call therefore lasts the whole limit even when the
// text shows at once. The result is the time from `from` to the first shot with the text.
std::optional<Seconds> Desktop::TextWithin(int x, int y, int w, int h, bool lightOnDark,
                                           const std::string& text, Clock::time_point from,
                                           Seconds limit, std::string* last) const {
    std::vector<std::pair<std::string, Clock::time_point>> shots;
    while (Clock::now() < from + limit) {
        const std::string file = Folder + "/within-" + std::to_string(shots.size()) + ".xwd";
        if (KeepShot(file))
            shots.emplace_back(file, Clock::now());
    }
    std::optional<Seconds> seen;
    for (const auto& [file, at] : shots) {
        const std::string read = ReadTextOf(file, x, y, w, h, lightOnDark);
        if (last)
            *last = read;
        // The last shot may start before the limit and end after it: it is still read into last,
        // but doesn't count as seen.
        if (!seen && at <= from + limit && read.find(text) != std::string::npos)
            seen = at - from;
        std::remove(file.c_str());
        if (seen)
            break;
    }
    // Covers the shots left unread after an early find; removing the others a second time does no
    // harm.
    for (const auto& shot : shots)
        std::remove(shot.first.c_str());
    return seen;
}

// The box carries the search pattern as its name, not the window's real title.
std::optional<WindowBox> Desktop::Window(const std::string& pattern) const {
    const std::string found =
        Output("xdotool search --onlyvisible --name " + Quoted(pattern) + " getwindowgeometry");
    std::smatch m;
    if (!std::regex_search(
            found, m,
            std::regex("Position: (-?[0-9]+),(-?[0-9]+)[^\\n]*\\n\\s*Geometry: ([0-9]+)x([0-9]+)")))
        return std::nullopt;
    return WindowBox{pattern, std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
}

std::vector<WindowBox> Desktop::Windows() const {
    // Lines like:  0x400014 "name": ("res" "class")  199x54+0+0  +475+558
    std::istringstream tree(Output("xwininfo -root -tree"));
    // The sample line gives name, 199, 54, 475 and 558: the size comes from the first geometry,
    // the position from the absolute pair at the end. A window without a name gets an empty one.
    const std::regex line(
        "0x[0-9a-f]+ (?:\"([^\"]*)\"|\\(has no "
        "name\\)).*\\s([0-9]+)x([0-9]+)[-+]-?[0-9]+[-+]-?[0-9]+"
        "\\s+\\+?(-?[0-9]+)\\+?(-?[0-9]+)\\s*$");
    std::vector<WindowBox> windows;
    for (std::string text; std::getline(tree, text);) {
        std::smatch m;
        if (std::regex_search(text, m, line))
            windows.push_back(
                {m[1], std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[2]), std::stoi(m[3])});
    }
    return windows;
}

// Finds the list by its exact left edge and width, as no name is compared. Windows 20 pixels high
// or less are passed over, and of several matches the last in the tree wins.
std::optional<WindowBox> Desktop::OpenList(int x, int width) const {
    std::optional<WindowBox> list;
    for (const WindowBox& w : Windows())
        if (w.X == x && w.Width == width && w.Height > 20)
            list = w;
    return list;
}

// xprop prints "window id" only when the root window has this property, which a running EWMH
// window manager sets.
bool WindowManagerRuns(const Desktop& desktop) {
    return desktop.Output("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") !=
           std::string::npos;
}

}  // namespace vvtest
