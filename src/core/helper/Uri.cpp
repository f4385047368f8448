/*
 * Splits an address into its parts and resolves links against it. set() picks a kind from the
 * start of the text; http, https, ws and wss texts then go through WebUrl, which fills the parts,
 * while the others are cut by prefix length and by splitPath(). resolveLink() divides the same
 * way: a web address with a host leaves the joining to WebUrl, and the other kinds are joined here
 * from the stored scheme, host, port and path.
 */
#include "core/helper/Uri.h"

#include "common/private/BxUtil.h"
#include "core/helper/WebUrl.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tovri {

namespace {

bool isLetter(char c) {
    // The cast is needed because isalpha() is undefined for negative char values.
    return isalpha((unsigned char)c) != 0;
}

stringT sub(const stringT& s, size_t pos, size_t len = stringT::npos) {
    return s.substr(pos, len);
}

stringT fromStd(const std::string& s) {
    return stringT(s.data(), uint32_t(s.size()));
}

// The prefix matches when the text is at least as long and starts with it (byte for byte).
bool hasPrefix(const stringT& text, const char* prefix) {
    const size_t n = strlen(prefix);
    return text.size() >= n && memcmp(text.c_str(), prefix, n) == 0;
}

// Both spellings of a row have the same length, so set() can cut the path by the length of lower
// whichever one matched.
struct SchemeRow {
    const char* lower;
    const char* upper;
    int32_t kind;
    const char* scheme;
};

// No prefix is the start of another, so the order of the rows does not decide a match.
const SchemeRow kSchemeRows[] = {
    {"http://", "HTTP://", Uri::kHttp, "http"}, {"https://", "HTTPS://", Uri::kHttps, "https"},
    {"ws://", "WS://", Uri::kWs, "ws"},         {"wss://", "WSS://", Uri::kWss, "wss"},
    {"apk://", "APK://", Uri::kApk, "apk"},     {"unity://", "UNITY://", Uri::kUnity, "unity"},
    {"file://", "FILE://", Uri::kFile, "file"},
};

bool isUrlSplitKind(int32_t kind) {
    return kind == Uri::kHttp || kind == Uri::kHttps || kind == Uri::kWs || kind == Uri::kWss;
}

// "C:..." : a letter and a colon at the start.
bool startsWithDrive(const stringT& s) {
    return s.size() >= 2 && isLetter(s[0]) && s[1] == ':';
}

} // namespace

bool hf_isWebAddress(const Uri& uri) {
    const int32_t kind = uri.getKind();
    // The parts of a web address are filled only when the web's parser took it (with a host).
    return isUrlSplitKind(kind) && !uri.getHost().empty();
}

// The map belongs to mHints. A copy taken before the first hint has no map to share and makes its
// own.
KVMap* Uri::ensureHints() {
    if (!mHints) {
        mHints = new KVMap();
    }
    return mHints.get();
}

// text must not refer to one of this object's own parts, since they are cleared before it is read.
void Uri::set(const stringT& text) {
    mFullText = text;
    mKind = kRelative;
    mScheme = stringT();
    mUserName = stringT();
    mPassword = stringT();
    mHost = stringT();
    mPort = stringT();
    mPath = stringT();
    mFragment = stringT();
    mQuery = stringT();

    bool matched = false;
    bool fromFilePrefix = false;
    for (const auto& row : kSchemeRows) {
        if (hasPrefix(text, row.lower) || hasPrefix(text, row.upper)) {
            mKind = row.kind;
            mScheme = row.scheme;
            if (!isUrlSplitKind(row.kind)) {
                mPath = sub(text, strlen(row.lower));
                fromFilePrefix = row.kind == kFile;
            }
            matched = true;
            break;
        }
    }
    if (!matched && hasPrefix(text, "jar:") && text.find('!') != stringT::npos) {
        const size_t bang = text.find('!');
        mKind = kJar;
        mScheme = "jar";
        // For "jar:x!/y" the first "!" is at 5, so the host is the one character from 4, "x", and
        // the path is "/y".
        mHost = sub(text, 4, bang - 4);
        mPath = sub(text, bang + 1);
        matched = true;
    }
    if (!matched && hasPrefix(text, "about://")) {
        mKind = kAbout;
        mScheme = "about";
        mPath = sub(text, 8);
        matched = true;
    }
    if (!matched) {
        const size_t sep = text.find("://");
        // Only 1 to 8 characters before "://" count as a scheme; with a longer run the text goes
        // on to the tests below.
        if (sep != stringT::npos && sep >= 1 && sep <= 8) {
            mKind = kOtherScheme;
            mScheme = sub(text, 0, sep);
            mPath = sub(text, sep + 3);
        } else if ((!text.empty() && text[0] == '/') || startsWithDrive(text)) {
            mKind = kFile;
            mScheme = "file";
            mPath = text;
        } else {
            mKind = kRelative;
            mPath = text;
        }
    }

    if (isUrlSplitKind(mKind)) {
        // One parser for every web address: what a check reads here is what the connection is made to.
        WebUrl web;
        // When the parser refuses the text, kind and scheme stay set, the other parts stay empty
        // and the full text stays as given.
        if (WebUrl::parse(std::string_view(text.c_str(), text.size()), nullptr, web) && web.hasHost() &&
            !web.hostname().empty()) {
            mUserName = fromStd(web.username());
            mPassword = fromStd(web.password());
            mHost = fromStd(web.hostname());
            mPort = fromStd(web.port());
            mPath = fromStd(web.pathname());
            mQuery = fromStd(web.query());
            // hash() begins with "#", which the fragment is stored without.
            mFragment = web.hash().empty() ? stringT() : fromStd(web.hash().substr(1));
            mFullText = fromStd(web.href());
        }
    } else {
        // "/C:/dir" from a file URL is the drive path "C:/dir".
        if (fromFilePrefix && mPath.size() >= 3 && mPath[0] == '/' && isLetter(mPath[1]) && mPath[2] == ':') {
            mPath = sub(mPath, 1);
        }
        splitPath();
    }

    if (hasPrefix(text, "file://") && text.size() > 8 && isLetter(text[7]) && text[8] == ':') {
        mFullText = stringT("file:///") + sub(text, 7);
    }
}

// The first "?" or "#" ends the path; after a "?" the query runs to the first "#", after a "#" the
// rest is the fragment.
void Uri::splitPath() {
    size_t q = mPath.find('?');
    size_t h = mPath.find('#');
    if (q == stringT::npos && h == stringT::npos) {
        return;
    }
    stringT path = mPath;
    if (q != stringT::npos && (h == stringT::npos || q < h)) {
        if (h != stringT::npos) {
            // For "a?b=1#c" q is 1 and h is 5, so the query is the three characters from 2, "b=1",
            // and the fragment is "c".
            mQuery = sub(path, q + 1, h - q - 1);
            mFragment = sub(path, h + 1);
        } else {
            mQuery = sub(path, q + 1);
        }
        mPath = sub(path, 0, q);
    } else {
        mFragment = sub(path, h + 1);
        mPath = sub(path, 0, h);
    }
}

// The cases are tried in order: web base, empty link, fragment or query, link with a colon, and
// last the joining of paths.
stringT Uri::resolveLink(const stringT& linkIn) const {
    if (hf_isWebAddress(*this)) {
        // Against a web address a link resolves as browsers resolve it; what is no address gives the empty text.
        WebUrl base;
        WebUrl link;
        if (!WebUrl::parse(std::string_view(mFullText.c_str(), mFullText.size()), nullptr, base) ||
            !WebUrl::parse(std::string_view(linkIn.c_str(), linkIn.size()), &base, link))
            return stringT();
        return fromStd(link.href());
    }
    if (linkIn.empty()) {
        return mFullText;
    }
    // A fragment replaces this address's fragment, a query its query and fragment: the path stays.
    if (linkIn[0] == '#' || linkIn[0] == '?') {
        size_t end = mFullText.find('#');
        // npos is the largest value, so the smaller of the two is the first mark present. With
        // "a?b#c" the link "?d" gives "a?d" and "#d" gives "a?b#d".
        if (linkIn[0] == '?')
            end = std::min(end, mFullText.find('?'));
        return sub(mFullText, 0, end == stringT::npos ? mFullText.size() : end) + linkIn;
    }
    // A colon anywhere makes the link count as absolute, so a drive path such as "C:/x" comes back
    // unchanged.
    if (linkIn.find(':') != stringT::npos) {
        return linkIn;
    }

    stringT origin = mHost;
    if (!mPort.empty()) {
        origin += ':';
        origin += mPort;
    }
    if (mKind == kFile && startsWithDrive(mPath)) {
        origin += '/';
    }

    stringT link = linkIn;
    stringT directory;
    if (link[0] == '/') {
        if (mKind == kFile) {
            size_t drive = stringT::npos;
            if (mPath.size() >= 3 && mPath[0] == '/' && isLetter(mPath[1]) && mPath[2] == ':') {
                drive = 1;
            } else if (startsWithDrive(mPath)) {
                drive = 0;
            }
            if (drive != stringT::npos) {
                origin = stringT("/") + sub(mPath, drive, 2);
            }
        }
    } else {
        // The directory is kept without its closing slash. For "/a/b/c" and "../d" it goes from
        // "/a/b" to "/a", and the result ends in "/a/d".
        const size_t slash = mPath.rfind('/');
        if (slash != stringT::npos) {
            directory = sub(mPath, 0, slash);
        }
        // Each pass removes at least one byte of the link, so the loop always ends.
        while (!link.empty() && link[0] == '.') {
            const size_t end = link.find('/');
            const stringT segment = end == stringT::npos ? link : sub(link, 0, end);
            if (segment == "..") {
                const size_t up = directory.rfind('/');
                directory = up != stringT::npos ? sub(directory, 0, up) : stringT();
            } else if (end == stringT::npos && segment != ".") {
                break; // ".hidden" alone names a file
            }
            link = end == stringT::npos ? stringT() : sub(link, end + 1);
        }
        // With neither origin nor directory no slash is added, so a link against a bare name stays
        // relative.
        if (!origin.empty() || !directory.empty()) {
            link = stringT("/") + link;
        }
    }

    switch (mKind) {
    case kJar:
        return mScheme + ":" + origin + "!" + directory + link;
    case kOtherScheme: {
        stringT joined = directory + link;
        // The path of this kind is stored without a slash after "://", so a joined path must not
        // bring one in.
        if (!joined.empty() && joined[0] == '/') {
            joined = sub(joined, 1);
        }
        return mScheme + "://" + joined;
    }
    case kRelative:
        return origin + directory + link;
    default:
        return mScheme + "://" + origin + directory + link;
    }
}

Uri Uri::fromRelativePath(const stringT& relPath) {
    stringT text = stringT::format("file://%s/%s", bxutil::getWorkPath().c_str(), relPath.c_str());
    // Backslashes go first, so that "\.\" has become "/./" and is folded too.
    text = bxutil::replaceAll(text, "\\", "/");
    text = bxutil::replaceAll(text, "/./", "/");
    return Uri(text);
}

} // namespace tovri
