#pragma once
// The host curl behind the framework's function table: libcurl's easy and multi entry points over handles of our
// own. Each handle wraps a real libcurl handle. Addresses with the schemes "ws", "wss" and "tcp" become transfers
// of the layer over a real connect-only handle: the WebSocket opening handshake and framing, or a plain byte pipe,
// are done here, and the engine exchanges data with them through its read and write functions (WebSocket data in
// chunks behind a 25-byte header). Real transfers may only use http and https. A multi handle and its transfers
// belong to one thread.

#include <curl/curl.h>

namespace Vardel {
namespace Plugin {
namespace hostcurl {

// Options of the host curl that never reach libcurl.
constexpr int kOptWebSocketEnd = 306;         // long: 1 ends an open WebSocket transfer
constexpr int kOptWebSocketProtocols = 10305; // text: the requested sub-protocols, comma-separated

// The chunk header exchanged with the engine for WebSocket data: marker, type, final flag, payload length.
constexpr char kChunkMarker[] = "libcurlwebsocket";
constexpr int kChunkMarkerSize = 16;
constexpr int kChunkHeaderSize = kChunkMarkerSize + 9;

// The environment setting that names a file of trusted certificate authorities for every handle (when set).
constexpr char kCaFileSetting[] = "TwCaFile";

// How long a WebSocket may wait for the server's answer to its opening request, or to its closing frame.
constexpr long kHandshakeTimeoutMs = 10000;
constexpr long kClosingTimeoutMs = 5000;

CURL* easyInit();
void easyCleanup(CURL* handle);
void easyReset(CURL* handle);
CURL* easyDuphandle(CURL* handle);
char* easyEscape(CURL* handle, const char* text, int length);
CURLcode easySetopt(CURL* handle, CURLoption option, ...);
CURLcode easyGetinfo(CURL* handle, CURLINFO info, ...);

CURLM* multiInit();
CURLMcode multiCleanup(CURLM* multi);
CURLMcode multiAddHandle(CURLM* multi, CURL* handle);
CURLMcode multiRemoveHandle(CURLM* multi, CURL* handle);
CURLMcode multiWait(CURLM* multi, curl_waitfd extra[], unsigned count, int timeoutMs, int* numfds);
CURLMcode multiPerform(CURLM* multi, int* running);
// Messages of real transfers first, then those of the layer's transfers.
CURLMsg* multiInfoRead(CURLM* multi, int* queued);
CURLMcode multiSetopt(CURLM* multi, CURLMoption option, ...);

} // namespace hostcurl
} // namespace Plugin
} // namespace Vardel
