// A release server on loopback for the update tests: the test sets the
// answer to each path; any other path gets 404.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "tests/support/loopback.h"
#include "velnor_config.h"

using vvtest::HttpResponse;
using vvtest::LoopbackServer;
using vvtest::RequestPath;

struct ReleaseServer {
    void Answer(const std::string& path, const std::string& response) {
        std::lock_guard<std::mutex> lock(mutex);
        answers[path] = response;
    }
    // The three files of a release, served with 200.
    void Publish(const std::string& versionFile, const std::string& release,
                 const std::string& signature) {
        Answer(VersionFilePath, HttpResponse("200 OK", versionFile));
        Answer(ReleaseFilePath, HttpResponse("200 OK", release));
        Answer(SignatureFilePath, HttpResponse("200 OK", signature));
    }
    bool Asked(const std::string& path) {
        for (const std::string& r : server.Requests())
            if (RequestPath(r) == path)
                return true;
        return false;
    }
    // Scheme, host and port, as VELNOR_CATALOGUE_SERVER takes it.
    std::string Address() const { return server.Url(""); }

    std::mutex mutex;
    std::map<std::string, std::string> answers;
    LoopbackServer server{[this](const std::string& request, bool*) {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = answers.find(RequestPath(request));
        return it != answers.end() ? it->second : HttpResponse("404 Not Found", "<h1>404</h1>");
    }};
};
