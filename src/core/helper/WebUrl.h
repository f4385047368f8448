#pragma once
// Addresses as the web parses them: the URL standard's basic parser (special schemes, hosts with IDNA, IPv4 and IPv6,
// percent-encoding), its serialisation, origin and setters, and the application/x-www-form-urlencoded lists of
// search parameters. Texts are UTF-8; a value, safe to copy to any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovri {

class Uri;

// Whether uri is an http(s) or ws(s) address the web's parser took (with a host): then its parts and full text are
// that parser's (Uri::set parses such texts with WebUrl, its full text the serialisation, and resolveLink against it
// resolves as browsers do, an empty text for what is no address).
bool hf_isWebAddress(const Uri& uri);

class WebUrl {
public:
    // Where a parse starts when it changes one part of a parsed address (the setters).
    enum class State : uint8_t {
        kNone,
        kSchemeStart,
        kScheme,
        kNoScheme,
        kSpecialRelativeOrAuthority,
        kPathOrAuthority,
        kRelative,
        kRelativeSlash,
        kSpecialAuthoritySlashes,
        kSpecialAuthorityIgnoreSlashes,
        kAuthority,
        kHost,
        kHostname,
        kPort,
        kFile,
        kFileSlash,
        kFileHost,
        kPathStart,
        kPath,
        kOpaquePath,
        kQuery,
        kFragment,
    };

    // Parses input against base (may be null) into out; false when the text is no URL.
    static bool parse(std::string_view input, const WebUrl* base, WebUrl& out);
    // Parses input with base, itself parsed first; false when either is no URL.
    static bool parse(std::string_view input, std::string_view base, WebUrl& out);

    // The serialisation ("href"); the fragment left out when excludeFragment.
    std::string href(bool excludeFragment = false) const;
    // "scheme://host[:port]" for http(s), ws(s), ftp and blob: of those; "null" otherwise.
    std::string origin() const;
    bool isSpecial() const { return schemeIsSpecial(mScheme); }
    // The port the connection goes to: the given one, else the scheme's, else -1.
    int effectivePort() const;

    // The parts as the script class reads them.
    std::string protocol() const { return mScheme + ":"; }
    const std::string& scheme() const { return mScheme; }
    const std::string& username() const { return mUsername; }
    const std::string& password() const { return mPassword; }
    std::string host() const;
    std::string hostname() const { return mHasHost ? mHost : std::string(); }
    std::string port() const { return mPort < 0 ? std::string() : std::to_string(mPort); }
    std::string pathname() const;
    std::string search() const;
    std::string hash() const;
    bool hasHost() const { return mHasHost; }
    bool hasQuery() const { return mHasQuery; }
    const std::string& query() const { return mQuery; }
    bool hasOpaquePath() const { return mOpaque; }
    bool includesCredentials() const { return !mUsername.empty() || !mPassword.empty(); }

    // The setters; each leaves the address unchanged where the standard ignores the value. setHref answers false for
    // a text that is no URL.
    bool setHref(std::string_view value);
    void setProtocol(std::string_view value);
    void setUsername(std::string_view value);
    void setPassword(std::string_view value);
    void setHost(std::string_view value);
    void setHostname(std::string_view value);
    void setPort(std::string_view value);
    void setPathname(std::string_view value);
    void setSearch(std::string_view value);
    void setHash(std::string_view value);
    // Sets the query to an already encoded text (the search parameters' serialisation); empty makes none.
    void setEncodedQuery(const std::string& query);
    void clearCredentials() {
        mUsername.clear();
        mPassword.clear();
    }

    static bool schemeIsSpecial(std::string_view scheme);
    static int defaultPort(std::string_view scheme);

    // application/x-www-form-urlencoded: the name-value list of text, and the serialisation of a list.
    using Params = std::vector<std::pair<std::string, std::string>>;
    static Params parseForm(std::string_view text);
    static std::string serializeForm(const Params& params);

    // The host parser on its own (failure = false); opaque for the host of a non-special scheme.
    static bool parseHost(std::string_view input, bool opaque, std::string& out);

private:
    bool basicParse(std::string_view input, const WebUrl* base, State override);
    void shortenPath();
    void stripTrailingSpacesFromOpaquePath();
    bool cannotHaveCredentialsOrPort() const { return !mHasHost || mHost.empty() || mScheme == "file"; }

    std::string mScheme;
    std::string mUsername;
    std::string mPassword;
    std::string mHost;
    bool mHasHost = false;
    int mPort = -1;
    bool mOpaque = false;
    std::string mOpaquePath;
    std::vector<std::string> mPath;
    std::string mQuery;
    bool mHasQuery = false;
    std::string mFragment;
    bool mHasFragment = false;
};

} // namespace tovri
