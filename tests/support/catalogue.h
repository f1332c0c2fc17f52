// Catalogues of many stations for the tests: one country's directory
// holds about 5,000. Header only.
#pragma once

#include <string>

namespace vvtest {

// stations lines "(Genre) Station NNNN,url" of twelve genres (addresses on
// a port nobody listens on), with line inserted before the last quarter:
// the catalogue as a directory export makes it, unsorted.
inline std::string ManyStations(int stations, const std::string& line) {
    static const char* const genres[] = {"Pop",  "Rock",    "Jazz", "News", "Talk",  "Dance",
                                         "Folk", "Country", "80s",  "Soul", "Blues", "Latin"};
    std::string body;
    for (int i = 0; i < stations; ++i) {
        if (i == stations * 3 / 4)
            body += line + "\r\n";
        const std::string number = std::to_string(10000 + i).substr(1);
        body += std::string("(") + genres[i % 12] + ") Station " + number +
                ",http://127.0.0.1:9/s" + number + ".mp3\r\n";
    }
    return body;
}

}  // namespace vvtest
