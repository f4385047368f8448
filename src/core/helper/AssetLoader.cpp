/*
 * Turns a URI into a stream over a file's bytes, read whole from an application bundle. The URI's
 * text picks the bundle, the main one unless it holds a marker with an identifier, and is then
 * joined to that bundle's directory. The joined path must stay inside the directory before the
 * disk is read. Every failure returns null, an empty file included.
 */
#include "core/helper/AssetLoader.h"

#include "bundle/bundle.h"
#include "bx/filepath.h"
#include "core/helper/Log.h"

#include <string>

namespace tovri {

namespace {

const char kBundleMarker[] = "bundleWithIdentifier:";

// Lexically normalised; empty when it does not fit.
std::string normalized(const std::string& path) {
    char buffer[bx::kMaxFilePath];
    if (bx::normalizeFilePath(buffer, sizeof(buffer), bx::StringView(path.c_str(), (int32_t)path.size())) < 0) {
        return std::string();
    }
    return buffer;
}

// Whether path stays inside dir once "." and ".." are folded.
bool staysInside(const std::string& dir, const std::string& path) {
    const std::string d = normalized(dir);
    const std::string p = normalized(path);
    if (d.empty() || p.empty()) {
        return false;
    }
    // The prefix test below would refuse "/a" under "/", since its second character is no slash.
    if (d == "/") {
        return true;
    }
    if (d == ".") {
        return p != ".." && p.compare(0, 3, "../") != 0 && p[0] != '/';
    }
    // The slash after the prefix keeps siblings out: with dir "/app/res", "/app/resource/x"
    // matches eight characters, but the next is 'o'.
    return p == d || (p.size() > d.size() && p.compare(0, d.size(), d) == 0 && p[d.size()] == '/');
}

} // namespace

ObjectPtr<DataStream> AssetLoader::loadData(const Uri& uri) {
    const int32_t kind = uri.getKind();
    const stringT& nameText = (kind == Uri::kHttp || kind == Uri::kHttps) ? uri.getFullText() : uri.getPath();
    const std::string name(nameText.c_str(), nameText.size());

    std::string dir;
    const size_t marker = name.find(kBundleMarker);
    if (marker != std::string::npos) {
        // The identifier runs to the next "," (or to the end of the name when there is none).
        const size_t begin = marker + sizeof(kBundleMarker) - 1;
        const size_t comma = name.find(',', begin);
        // For "bundleWithIdentifier:a.b,x.png" this gives "a.b".
        const std::string identifier =
            name.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
        const bool found = twbundle::bundlePathForIdentifier(identifier, dir);
        TW_LOG("bundle with identifier : %s", found ? dir.c_str() : "(null)");
        if (!found) {
            // An empty dir is the failure signal tested below, whatever the lookup wrote.
            dir.clear();
        }
    } else {
        dir = twbundle::mainBundlePath();
    }
    if (dir.empty()) {
        return nullptr;
    }

    const std::string path = twbundle::appendPathComponent(dir, name);
    // Comes before the file calls, so a name that climbs out with ".." reaches neither of them.
    if (!staysInside(dir, path)) {
        TW_LOGW("AssetLoader: refused a path outside the bundle: %s", name.c_str());
        return nullptr;
    }
    if (!twbundle::fileExists(path)) {
        return nullptr;
    }
    twbundle::Data data;
    if (!twbundle::readWholeFile(path, data) || data.length() == 0) {
        return nullptr;
    }
    ObjectPtr<DataStream> stream(new DataStream());
    stream->setData(data.bytes(), data.length(), false);
    return stream;
}

} // namespace tovri
