// The resource cache's store: the index (appended to, compacted when it grows), item bodies and header files,
// freshness and validators, the size limit, and the load hooks.
#include "core/net/CacheMgr.h"

#include "common/private/Memory.h"
#include "core/helper/DataStreamMgr.h"
#include "core/net/HttpLoader.h"
#include "core/net/KeyValueText.h"
#include "core/net/Md5List.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <atomic>
#include <vector>

namespace tovri {

namespace {

// Marks a stream whose body came from the items directory, for both a fresh copy and one that
// replaced a 304.
constexpr char kHintInCache[] = "inCache";
constexpr char kHeadSuffix[] = "_head";
// An index this small is never compacted on its own account.
constexpr uint32_t kCompactMinLines = 64;

int64_t systemNow() {
    return int64_t(::time(nullptr));
}

// Together with the process id it gives each replaceFile call its own temporary name, so two
// threads saving the same URL don't write into one another's file.
std::atomic<uint32_t> gTempSerial{0};

bool writeAll(int fd, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write may take only part of the bytes, so the loop goes on from where it stopped. A
        // return of 0 counts as failure, since repeating it might never end.
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// Writes the bytes beside path and renames them over it, so that a reader (or a process killed meanwhile) sees the
// old file or the new one, never a part. durable: fsync the file and its folder too.
bool replaceFile(const stringT& path, const void* data, size_t size, bool durable) {
    if (path.empty() || memchr(path.c_str(), '\0', path.size()))
        return false;
    // The temporary file is in the same folder as its target, because rename can't cross file
    // systems.
    const stringT temp = stringT::format("%s.%d.%u.tmp", path.c_str(), int(::getpid()), gTempSerial.fetch_add(1));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, data, size);
    if (ok && durable)
        ok = ::fsync(fd) == 0;
    // close comes first in the expression so that the descriptor is released even after a failed
    // write; its own error also counts, as some file systems report a failed write only there.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    if (durable) {
        const size_t slash = path.rfind('/');
        // For "/a/b" the folder is "/a"; for "/b" the slash is at 0 and one character is kept,
        // giving "/"; without a slash it is the working directory.
        const stringT dir = slash == stringT::npos ? stringT(".") : stringT(path.c_str(), unsigned(slash ? slash : 1));
        const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // The rename itself is a change of the folder, so it survives a power loss only once the
        // folder is synced. A failure here doesn't alter the result: the new file is already in
        // place.
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
    }
    return true;
}

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") as seconds since the epoch, read as UTC. The calendar record starts
// all zero and keeps what was read before a mismatch, so an empty or foreign text lands long before the epoch.
int64_t parseHttpDate(const stringT& text) {
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    if (!text.empty())
        ::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S %Z", &tm);
    // timegm takes the fields as UTC, where mktime would apply the local zone. An all-zero record
    // means day 0 of January 1900, that is 31 December 1899, or -2209075200.
    return int64_t(::timegm(&tm));
}

// atoi's reading (white space, a sign, digits up to the first other byte; 0 without digits), saturated.
int64_t readInteger(const char* p, const char* end) {
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    int64_t value = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        // Holding the value at INT_MAX + 1 keeps the next multiplication by ten far inside 64 bits
        // however many digits follow. "99999999999" ends as 2147483647 and "-99999999999" as
        // -2147483648.
        if (value > INT_MAX)
            value = int64_t(INT_MAX) + 1;
    }
    value = negative ? -value : value;
    return value > INT_MAX ? INT_MAX : (value < INT_MIN ? INT_MIN : value);
}

// The seconds of the first ';'-piece that names max-age (the text after its first '='); false without a '='.
bool readMaxAge(const stringT& control, int64_t& seconds) {
    size_t start = 0;
    while (start <= control.size()) {
        size_t end = control.find(';', start);
        if (end == stringT::npos)
            end = control.size();
        const stringT piece(control.c_str() + start, unsigned(end - start));
        if (piece.contains("max-age")) {
            const size_t eq = piece.find('=');
            if (eq == stringT::npos)
                return false;
            size_t valueEnd = piece.find('=', eq + 1);
            if (valueEnd == stringT::npos)
                valueEnd = piece.size();
            seconds = readInteger(piece.c_str() + eq + 1, piece.c_str() + valueEnd);
            return true;
        }
        start = end + 1;
    }
    return false;
}

} // namespace

// ---- index ----

bool CacheMgr::readMapIndex(const stringT& path, Map& map) {
    uint32_t size = 0;
    void* data = load(path, &size);
    if (!data)
        return false;
    parseKeyValueText(static_cast<const char*>(data), size, map);
    memory::Free(data);
    return true;
}

void CacheMgr::writeMapIndex(const stringT& path, const Map& map) {
    const stringT text = formatKeyValueText(map);
    writeFile(path, text.c_str(), text.size());
}

// Rebuilds all index state from disk, so it also serves a change of root. The caller holds mMutex.
// A missing index file simply leaves the cache empty, and opening for append creates it.
void CacheMgr::openIndexLocked() {
    if (mIndexFd >= 0) {
        ::close(mIndexFd);
        mIndexFd = -1;
    }
    mIndexMap.clear();
    mEntries.clear();
    mLru.clear();
    mStoredBytes = 0;
    mIndexLines = 0;
    const stringT path = mRoot + mIndexFileName;
    uint32_t size = 0;
    void* data = load(path, &size);
    bool damaged = false;
    if (data) {
        mIndexLines = uint32_t(parseIndexText(static_cast<const char*>(data), size, mIndexMap, &damaged));
        memory::Free(data);
    }
    // Sizes and recency of the stored items: least recently written first.
    std::vector<std::pair<int64_t, const stringT*>> byAge;
    byAge.reserve(mIndexMap.size());
    // An item whose body is missing keeps age 0 and is therefore the first to be evicted. The
    // vector points at keys inside mIndexMap, so the map must not change until the recency list is
    // built.
    for (const auto& kv : mIndexMap) {
        struct stat body, head;
        uint64_t bytes = 0;
        int64_t age = 0;
        const stringT item = mItemsDir + kv.first;
        if (::stat(item.c_str(), &body) == 0) {
            bytes += uint64_t(body.st_size);
            age = int64_t(body.st_mtim.tv_sec) * 1000000000 + body.st_mtim.tv_nsec;
        }
        if (::stat((item + kHeadSuffix).c_str(), &head) == 0)
            bytes += uint64_t(head.st_size);
        mEntries[kv.first].bytes = bytes;
        mStoredBytes += bytes;
        byAge.emplace_back(age, &kv.first);
    }
    // Equal times fall back to the key, which makes the order the same on every run.
    std::sort(byAge.begin(), byAge.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : *a.second < *b.second;
    });
    for (const auto& entry : byAge) {
        // Each push goes to the front, so the last one, the most recently written, ends up there
        // and the oldest at the back, where evictLocked takes its victims.
        mLru.push_front(*entry.second);
        mEntries[*entry.second].lru = mLru.begin();
    }
    // A damaged index is rewritten at once, so that new lines aren't appended behind a torn one.
    // compactIndexLocked opens the descriptor itself.
    if (damaged || needsCompactionLocked())
        compactIndexLocked();
    else
        mIndexFd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // Runs last because eviction appends to the index and needs the finished list and sizes. The
    // limit may be lower than what an earlier run stored.
    evictLocked(stringT());
}

// With 65 lines, 32 live entries call for compaction (65 > 64) but 33 don't (65 < 66). As
// compaction brings the lines down to the live count, the file must more than double before the
// next one, which keeps the cost per append small.
bool CacheMgr::needsCompactionLocked() const {
    return mIndexLines > kCompactMinLines && mIndexLines > 2 * mIndexMap.size();
}

void CacheMgr::compactIndexLocked() {
    if (mRoot.empty())
        return;
    // The rename puts a new file under the path; a descriptor kept open would go on appending to
    // the old one, which no longer has a name.
    if (mIndexFd >= 0) {
        ::close(mIndexFd);
        mIndexFd = -1;
    }
    const stringT path = mRoot + mIndexFileName;
    const stringT text = formatKeyValueText(mIndexMap);
    // On failure the old file and its line count both stay, so a later append tries the compaction
    // again.
    if (replaceFile(path, text.c_str(), text.size(), true))
        mIndexLines = uint32_t(mIndexMap.size());
    mIndexFd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

// Callers change mIndexMap first and append afterwards: this call may compact, and compaction
// writes the map as it stands. In the other order a removed entry would be written back as live,
// or a new one left out.
void CacheMgr::appendIndexLocked(const stringT& key, const stringT& value) {
    if (mRoot.empty())
        return;
    // Retries an open that failed earlier, so the index file resumes as soon as it can be opened.
    if (mIndexFd < 0) {
        const stringT path = mRoot + mIndexFileName;
        mIndexFd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (mIndexFd < 0)
            return;
    }
    stringT line;
    appendKeyValueLine(line, key, value);
    // One write with O_APPEND: a crash leaves at most this line torn, and the next open drops it.
    if (writeAll(mIndexFd, line.c_str(), line.size()))
        ++mIndexLines;
    if (needsCompactionLocked())
        compactIndexLocked();
}

// Removes the key from the map, the entries and the recency list together, as these must agree. It
// doesn't touch the index file; callers append an empty value for that. key must not refer to the
// list's own string, which is destroyed here before key is used again.
void CacheMgr::forgetLocked(const stringT& key, bool deleteFiles) {
    auto it = mEntries.find(key);
    if (it != mEntries.end()) {
        mStoredBytes -= std::min(mStoredBytes, it->second.bytes);
        mLru.erase(it->second.lru);
        mEntries.erase(it);
    }
    mIndexMap.erase(key);
    if (deleteFiles && !mItemsDir.empty()) {
        const stringT item = mItemsDir + key;
        ::unlink(item.c_str());
        ::unlink((item + kHeadSuffix).c_str());
    }
}

void CacheMgr::touchLocked(const stringT& key) {
    auto it = mEntries.find(key);
    // splice moves the node without copying it, so the iterator stored in the entry stays valid.
    if (it != mEntries.end())
        mLru.splice(mLru.begin(), mLru, it->second.lru);
}

// Drops items from the back of the list until the total fits. keep names an item just stored,
// which must survive: with a limit of 100, an old item of 60 and keep of 70, the old one goes and
// 70 remain.
void CacheMgr::evictLocked(const stringT& keep) {
    while (mStoredBytes > mSizeLimit && !mLru.empty()) {
        // A copy, because forgetLocked erases the list node that holds this string.
        const stringT victim = mLru.back();
        // Without this stop a lone keep larger than the limit would be moved to the front for
        // ever.
        if (victim == keep && mLru.size() == 1)
            break;
        if (victim == keep) {
            touchLocked(keep);
            continue;
        }
        forgetLocked(victim, true);
        appendIndexLocked(victim, stringT());
    }
}

// ---- the Part's operations ----

bool CacheMgr::isInCache(const Uri& url) {
    const stringT key = md5(url.getFullText());
    bx::MutexScope lock(mMutex);
    return mIndexMap.find(key) != mIndexMap.end();
}

stringT CacheMgr::getItemPath(const Uri& url) const {
    return mItemsDir + md5(url.getFullText());
}

// Sets the item's size and makes it the most recent. A new entry starts with 0 bytes so that both
// cases share the sum below: with 100 stored, an item going from 40 to 10 gives 100 - 40 + 10 =
// 70.
void CacheMgr::recordLocked(const stringT& key, uint64_t bytes) {
    auto it = mEntries.find(key);
    if (it == mEntries.end()) {
        mLru.push_front(key);
        it = mEntries.emplace(key, Entry{0, mLru.begin()}).first;
    } else {
        mLru.splice(mLru.begin(), mLru, it->second.lru);
    }
    mStoredBytes -= std::min(mStoredBytes, it->second.bytes);
    it->second.bytes = bytes;
    mStoredBytes += bytes;
}

// The files must be written before this call, since their sizes are taken from disk; one that is
// absent counts as 0 bytes.
void CacheMgr::saveIndexMap(const Uri& url, const stringT& path) {
    const stringT key = md5(url.getFullText());
    uint64_t bytes = 0;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        bytes += uint64_t(st.st_size);
    if (::stat((path + kHeadSuffix).c_str(), &st) == 0)
        bytes += uint64_t(st.st_size);
    // Taken only after the two stat calls, so other threads don't wait for them.
    bx::MutexScope lock(mMutex);
    mIndexMap[key] = path;
    recordLocked(key, bytes);
    appendIndexLocked(key, path);
    evictLocked(key);
}

void CacheMgr::saveFile(const stringT& itemPath, const ObjectPtr<DataStream>& stream) {
    if (!stream)
        return;
    replaceFile(itemPath, stream->getData(), stream->getLength(), false);
    const stringT head = formatKeyValueText(stream->copyHints());
    replaceFile(itemPath + kHeadSuffix, head.c_str(), head.size(), false);
}

bool CacheMgr::readValidator(const Uri& url, Map& headers, stringT& validator) {
    stringT item;
    {
        // Only the path is copied under the lock; the header file is read after it is released.
        bx::MutexScope lock(mMutex);
        auto it = mIndexMap.find(md5(url.getFullText()));
        if (it == mIndexMap.end())
            return false;
        item = it->second;
    }
    if (!readMapIndex(item + kHeadSuffix, headers))
        return false;
    // count comes first because operator[] would add an empty entry to the caller's map.
    const stringT etag = headers.count("ETAG") ? headers["ETAG"] : stringT();
    const stringT modified = headers.count("LAST-MODIFIED") ? headers["LAST-MODIFIED"] : stringT();
    // An entity tag wins over a date, being the more exact of the two. With neither, validator is
    // left as the caller passed it.
    if (!etag.empty())
        validator = "If-None-Match:" + etag;
    else if (!modified.empty())
        validator = "If-Modified-Since:" + modified;
    return true;
}

// "no-cache" beats "max-age", which beats "Expires"; a control text with neither word, such as
// "public", falls through to "Expires". An item that isn't indexed or whose header file can't be
// read counts as expired, with validator untouched.
bool CacheMgr::isCacheExpire(const Uri& url, stringT& validator) {
    Map headers;
    if (!readValidator(url, headers, validator))
        return true;
    const int64_t now = mClock ? mClock() : systemNow();
    const int64_t date = parseHttpDate(headers["DATE"]);
    const stringT& control = headers["CACHE-CONTROL"];
    if (!control.empty()) {
        if (control.contains("no-cache"))
            return true;
        if (control.contains("max-age")) {
            int64_t maxAge = 0;
            if (!readMaxAge(control, maxAge))
                return true; // "max-age" without a value
            // With a date of 1000 and max-age 60 the copy is fresh up to 1060 and expired from
            // 1061. A missing date reads as 1899, more than INT_MAX seconds before the epoch, so
            // even the largest max-age has then run out.
            return now - date > maxAge;
        }
    }
    const stringT& expires = headers["EXPIRES"];
    if (expires.empty())
        return true;
    return now > parseHttpDate(expires);
}

stringT CacheMgr::parseTag(const Uri& url) {
    Map headers;
    stringT validator;
    // The result isn't needed: when the item is unknown, validator simply stays empty.
    readValidator(url, headers, validator);
    return validator;
}

void CacheMgr::clearCache() {}

void CacheMgr::setSizeLimit(uint64_t bytes) {
    bx::MutexScope lock(mMutex);
    mSizeLimit = bytes;
    // A lowered limit takes effect at once, and no item is spared.
    evictLocked(stringT());
}

uint64_t CacheMgr::getSizeLimit() const {
    // The mutex isn't declared mutable, so a const method needs the cast to lock it.
    bx::MutexScope lock(const_cast<bx::Mutex&>(mMutex));
    return mSizeLimit;
}

uint64_t CacheMgr::getStoredBytes() const {
    bx::MutexScope lock(const_cast<bx::Mutex&>(mMutex));
    return mStoredBytes;
}

uint32_t CacheMgr::getIndexLines() const {
    bx::MutexScope lock(const_cast<bx::Mutex&>(mMutex));
    return mIndexLines;
}

void CacheMgr::setClock(int64_t (*clock)()) {
    mClock = clock;
}

// ---- the load hooks ----

void CacheMgr::init() {
    if (mHooked)
        return;
    mHooked = true;
    // The closures hold a bare this, so the handles are kept for unhook to remove them before the
    // object goes.
    mHookHandles[0] = DataStreamMgr::sigOnPreLoadInEtagMode +=
        [this](int wid, const Uri& uri, ObjectPtr<DataStream>& stream) { onPreLoadInEtagMode(wid, uri, stream); };
    mHookHandles[1] = DataStreamMgr::sigOnPreLoad +=
        [this](int wid, const Uri& uri, ObjectPtr<DataStream>& stream) { onPreLoad(wid, uri, stream); };
    mHookHandles[2] = DataStreamMgr::sigOnPostLoad +=
        [this](int wid, const Uri& uri, ObjectPtr<DataStream>& stream) { onPostLoad(wid, uri, stream); };
}

void CacheMgr::unhook() {
    if (!mHooked)
        return;
    mHooked = false;
    DataStreamMgr::sigOnPreLoadInEtagMode -= mHookHandles[0];
    DataStreamMgr::sigOnPreLoad -= mHookHandles[1];
    DataStreamMgr::sigOnPostLoad -= mHookHandles[2];
}

namespace {
bool isHttp(const Uri& uri) {
    return uri.getKind() == Uri::kHttp || uri.getKind() == Uri::kHttps;
}
// Hooks get the request as const, but its hint map is the one its copies share: the loaders read it from there.
void setUriHint(const Uri& uri, const char* key, const stringT& value) {
    const_cast<Uri&>(uri).setHint(key, value);
}
} // namespace

bool CacheMgr::hasRoot() {
    bx::MutexScope lock(mMutex);
    return !mItemsDir.empty();
}

void CacheMgr::onPreLoad(int, const Uri& uri, ObjectPtr<DataStream>& stream) {
    if (!mEnabled || !isHttp(uri) || !isInCache(uri))
        return;
    stringT validator;
    // validator may be set even for a fresh copy, but it is used only when the copy has expired.
    if (!isCacheExpire(uri, validator)) {
        const stringT item = getItemPath(uri);
        // An unreadable body leaves the slot null and sets no validator here, as a 304 would then
        // have no stored body to stand in for it.
        stream = loadFile(item);
        if (stream) {
            stream->setHint(kHintInCache, "true");
            bx::MutexScope lock(mMutex);
            // This changes the order in memory only. After a restart recency comes from the files'
            // write times again.
            touchLocked(md5(uri.getFullText()));
        }
        return;
    }
    if (!validator.empty())
        setUriHint(uri, net::kHintValidateFlag, validator);
}

void CacheMgr::onPostLoad(int, const Uri& uri, ObjectPtr<DataStream>& stream) {
    // Without a root the item paths would name files in the working directory.
    if (!mEnabled || !stream || !isHttp(uri) || !hasRoot())
        return;
    const stringT status = stream->getHint(net::kHintStatusCode);
    const stringT item = getItemPath(uri);
    if (status != "304") {
        if (uint64_t(stream->getLength()) > getSizeLimit())
            return; // could never stay
        // The order matters: saveIndexMap measures the files that saveFile has just put in place.
        saveFile(item, stream);
        saveIndexMap(uri, item);
        return;
    }
    // A 304 for a URL that was never stored has nothing to be replaced with: the answer goes on as it came.
    if (!isInCache(uri))
        return;
    // The 304 answer gives way to the stored body. The new stream starts without the answer's
    // hints, so the status is set on it again.
    stream = loadFile(item);
    if (stream) {
        stream->setHint(net::kHintStatusCode, "304");
        stream->setHint(kHintInCache, "true");
    } else {
        const stringT key = md5(uri.getFullText());
        bx::MutexScope lock(mMutex);
        // The body can't be read, so the entry is dropped from the map and the index, and the next
        // load of this URL is made without a validator from the cache. The stream is null at this
        // point.
        forgetLocked(key, false);
        appendIndexLocked(key, stringT());
    }
    // Copies of the request share its hints, so a validator left there would make a later load
    // with them conditional again.
    setUriHint(uri, net::kHintValidateFlag, stringT());
}

// Unlike onPreLoad it never fills the stream: even a fresh copy only yields its validator, which
// leaves it to the server to say whether the copy still holds.
void CacheMgr::onPreLoadInEtagMode(int, const Uri& uri, ObjectPtr<DataStream>&) {
    if (!isHttp(uri) || !isInCache(uri))
        return;
    const stringT tag = parseTag(uri);
    if (!tag.empty())
        setUriHint(uri, net::kHintValidateFlag, tag);
}

} // namespace tovri
