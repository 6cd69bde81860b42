/*
 * Posts the bytes of one file over HTTP with libcurl and stores the reply body in another file.
 * PostRequestFile owns the handles and calls Exchange, which sets up the session, URL and options,
 * reads the request, runs the transfer, checks the reply and writes it out, returning at the first
 * step that fails. While the transfer runs, libcurl calls back into ReplyCollector, which gathers
 * the body in memory, and StallWatch, which ends a transfer that stands still. The response file
 * is opened after the reply has passed its checks, so a failure before that point leaves an
 * earlier reply untouched.
 */
#include "transfer/post_exchange.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "transfer/file_retry.h"
#include "transfer/transfer_log.h"
#include "transfer/wiretrans.h"

namespace qarn::transfer {

namespace {

constexpr const char* kContentType = "Content-Type: text/xml";
// Requests of 33 to 159 bytes are padded with CR LF pairs to at least 160.
constexpr size_t kPadFrom = 33;
constexpr size_t kPadBelow = 160;
// Padding stops at 160 or 161 bytes, so the loop that writes the pairs stays inside this buffer
// without growing it.
constexpr size_t kPadBuffer = 170;
// Behind an unpadded request these bytes stay zero, so the text has an end even when the file
// holds no zero byte.
constexpr size_t kSpareBytes = 10;

// Out of memory keeps its errno value; another code is moved up by the base, so
// CURLE_URL_MALFORMAT (3) becomes 12003.
int32_t CurlResult(CURLcode code) {
    return code == CURLE_OUT_OF_MEMORY ? ENOMEM : WIRETRANS_CURL_ERROR_BASE + code;
}

// The URL functions number their errors differently from CURLcode. Adding the base to them would
// give a number that reads as some other libcurl error, so they share one code.
int32_t UrlResult(CURLUcode code) {
    return code == CURLUE_OUT_OF_MEMORY ? ENOMEM : WIRETRANS_CURL_ERROR_BASE + CURLE_URL_MALFORMAT;
}

// The read and write loops clear errno before each call. A call that returns 0 sets no errno, and
// then the fallback is returned instead of a stale error.
int32_t LastErrorOr(int32_t fallback) {
    return errno != 0 ? errno : fallback;
}

// The reply as libcurl hands it over: only a body with a Content-Length of at
// most the limit is taken in; anything else stops the transfer at once.
struct ReplyCollector {
    CURL* curl = nullptr;
    // 0 refuses every body, so the limit has to be set before the transfer starts.
    uint64_t maxBytes = 0;
    std::vector<char> body;
    // An exception must not pass through libcurl's C code; this flag carries the failure out to
    // Exchange, which turns it into -2.
    bool outOfMemory = false;

    // libcurl calls this for each piece of the body. Returning any count other than the bytes
    // offered makes curl_easy_perform stop with a write error.
    static size_t Write(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<ReplyCollector*>(user);
        const size_t bytes = size * count;
        // libcurl also reports -1 when the reply gave no length, so a chunked reply is refused by
        // the test below.
        curl_off_t length = -1;
        curl_easy_getinfo(self->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // With a length of 100 and 90 bytes held, a piece of 20 is refused, because 110 would pass
        // the length.
        if (length <= 0 || static_cast<uint64_t>(length) > self->maxBytes ||
            self->body.size() + bytes > static_cast<uint64_t>(length)) {
            return 0;  // the checks after the transfer tell why
        }
        try {
            // The first piece reserves room for the whole body, so later pieces do not move it.
            // The length was checked against maxBytes above, so a reply header cannot ask for more
            // memory than the limit and the spare bytes.
            if (self->body.empty()) {
                self->body.reserve(static_cast<size_t>(length) + kSpareBytes);
            }
            self->body.insert(self->body.end(), data, data + bytes);
        } catch (const std::bad_alloc&) {
            self->outOfMemory = true;
            return 0;
        }
        return bytes;
    }
};

// The send and receive time-outs: the exchange ends when no byte has moved
// either way for the time-out. libcurl calls in at least once a second.
struct StallWatch {
    // 0 switches the stall check off.
    std::chrono::milliseconds limit{0};
    std::chrono::steady_clock::time_point lastMove = std::chrono::steady_clock::now();
    curl_off_t sent = 0;
    curl_off_t received = 0;

    // libcurl passes running totals, so a change in either one means that bytes moved. A result
    // other than 0 aborts the transfer. With a limit of 1000 ms and the last move at 3.2 s, a call
    // at 4.0 s lets it go on and one at 4.3 s ends it.
    static int Check(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
        auto* self = static_cast<StallWatch*>(user);
        const auto now = std::chrono::steady_clock::now();
        if (sent != self->sent || received != self->received) {
            self->sent = sent;
            self->received = received;
            self->lastMove = now;
            return 0;
        }
        return self->limit.count() > 0 && now - self->lastMove >= self->limit ? 1 : 0;
    }
};

// The handles of one exchange.
struct ExchangeHandles {
    CURL* session = nullptr;  // libcurl's easy handle plays the session
    CURLU* url = nullptr;     // host and port ("connection"), then the object path
    curl_slist* headers = nullptr;
    // Holds the request file first and the response file later; -1 means that none is open.
    int file = -1;
    StallWatch stall;

    // The libcurl clean-up functions accept null, so Exchange may return after any step without
    // tidying up.
    ~ExchangeHandles() {
        // PostRequestFile closes the file itself to see the result; this covers an exception that
        // leaves Exchange early.
        if (file >= 0) {
            ::close(file);
        }
        // The easy handle refers to the URL and the header list: it goes first.
        curl_easy_cleanup(session);
        curl_url_cleanup(url);
        curl_slist_free_all(headers);
    }
};

// Every option the exchange depends on, set here rather than left to
// libcurl's defaults or the environment (no proxy, no netrc, no redirects).
CURLcode SetSessionOptions(CURL* curl, std::string agent) {
    // The agent goes into a header line: control characters (a CR LF would
    // start a header of its own) are left out.
    std::erase_if(agent, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    // curl_easy_setopt is variadic and reads a long here; a plain int would be passed with the
    // wrong type.
    struct Option {
        CURLoption option;
        long value;
    };
    // CURLOPT_NOPROGRESS is turned off again in Exchange, because the stall check depends on
    // progress calls. Content decoding stays off so that the body is stored as it came.
    const Option longOptions[] = {
        {CURLOPT_NOSIGNAL, 1L},
        {CURLOPT_VERBOSE, 0L},
        {CURLOPT_NOPROGRESS, 1L},
        {CURLOPT_HEADER, 0L},
        {CURLOPT_FAILONERROR, 0L},
        {CURLOPT_FOLLOWLOCATION, 0L},
        {CURLOPT_NETRC, CURL_NETRC_IGNORED},
        {CURLOPT_FORBID_REUSE, 1L},
        {CURLOPT_FRESH_CONNECT, 1L},
        {CURLOPT_TCP_KEEPALIVE, 0L},
        {CURLOPT_HTTP_TRANSFER_DECODING, 1L},
        {CURLOPT_HTTP_CONTENT_DECODING, 0L},
        {CURLOPT_IPRESOLVE, CURL_IPRESOLVE_WHATEVER},
    };
    for (const Option& option : longOptions) {
        if (const CURLcode code = curl_easy_setopt(curl, option.option, option.value);
            code != CURLE_OK) {
            return code;
        }
    }
    // A null value means that the header is not sent. libcurl copies these strings, so agent may
    // go when this function returns.
    const struct {
        CURLoption option;
        const char* value;
    } textOptions[] = {
        {CURLOPT_PROTOCOLS_STR, "http"},
        {CURLOPT_REDIR_PROTOCOLS_STR, "http"},
        {CURLOPT_PROXY, ""},  // direct access, whatever http_proxy says
        {CURLOPT_ACCEPT_ENCODING, nullptr},
        {CURLOPT_USERAGENT, agent.empty() ? nullptr : agent.c_str()},
    };
    for (const auto& option : textOptions) {
        if (const CURLcode code = curl_easy_setopt(curl, option.option, option.value);
            code != CURLE_OK) {
            return code;
        }
    }
    return CURLE_OK;
}

// Reads the request file as the body: up to its first zero byte; a request of
// 33 to 159 bytes padded with CR LF pairs to 160 or 161 bytes.
int32_t ReadRequestBody(int file, std::vector<char>& body, bool& padded) {
    struct stat info {};
    if (::fstat(file, &info) != 0 || info.st_size < 0) {
        return -2;
    }
    const auto size = static_cast<size_t>(info.st_size);
    // The file size decides, not the length of the text: a 40-byte file whose text ends after 13
    // bytes is padded too.
    padded = size >= kPadFrom && size < kPadBelow;
    try {
        body.assign(padded ? kPadBuffer : size + kSpareBytes, '\0');
    } catch (const std::bad_alloc&) {
        return -2;
    }
    size_t done = 0;
    // A read may deliver less than asked. A result of 0 means the file became shorter after fstat,
    // and that fails instead of sending part of a request.
    while (done < size) {
        errno = 0;
        const ssize_t got = ::read(file, body.data() + done, size - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // The two sizes report differently: a read that fails with EIO gives EIO for a
            // 100-byte file and -2 for a 200-byte one.
            return padded ? LastErrorOr(-2) : -2;
        }
        done += static_cast<size_t>(got);
    }
    size_t length = ::strnlen(body.data(), body.size());
    if (padded) {
        // A text of 33 bytes takes 64 pairs and ends at 161; one of 40 bytes takes 60 and ends at
        // 160.
        while (length < kPadBelow) {
            body[length++] = '\r';
            body[length++] = '\n';
        }
        TransferLog("HttpSendRequest 1");
    } else {
        TransferLog("HttpSendRequest 2");
    }
    // Cuts off the zero bytes, so that the vector's size is exactly the number of bytes to send.
    body.resize(length);
    return 0;
}

// Logs the low 32 bits of the handle and two lengths, but no request text. The two formats differ
// by one space after the second tab.
void LogSendLine(CURL* request, bool padded, size_t bodyLength) {
    char line[260];
    std::snprintf(line, sizeof line,
                  padded ? "hRequest - %08X\t_tcslen(TextT) - %d\tsizeof(char)*strlen(pData) - %d"
                         : "hRequest - %08X\t_tcslen(TextT) - %d\t sizeof(char)*strlen(pData) - %d",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(request)),
                  static_cast<int>(std::strlen(kContentType)), static_cast<int>(bodyLength));
    TransferLog(line);
}

// Goes on after partial writes. On an error the file keeps what was written up to then.
int32_t WriteAll(int file, const std::vector<char>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        errno = 0;
        const ssize_t put = ::write(file, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return LastErrorOr(EIO);
        }
        done += static_cast<size_t>(put);
    }
    return 0;
}

// The declaration may stand anywhere in the body, so text in front of it does not matter. The
// search leaves out the literal's closing zero byte.
bool ContainsXmlDeclaration(const std::vector<char>& body) {
    static constexpr char kDeclaration[] = "<?xml version";
    const auto end = body.end();
    return std::search(body.begin(), end, kDeclaration, kDeclaration + sizeof kDeclaration - 1) !=
           end;
}

// Returns with the response file still open in handles, so that PostRequestFile can count a failed
// close as a failed exchange.
int32_t Exchange(const PostTarget& target, uint32_t timeoutMs, uint64_t maxReplyBytes,
                 ExchangeHandles& handles) {
    TransferLog("InternetOpen");
    handles.session = curl_easy_init();
    if (handles.session == nullptr) {
        return ENOMEM;
    }
    CURL* curl = handles.session;
    if (const CURLcode code = SetSessionOptions(curl, target.agent); code != CURLE_OK) {
        return CurlResult(code);
    }

    TransferLog("InternetSetOption");
    if (const CURLcode code =
            curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
        code != CURLE_OK) {
        return CurlResult(code);
    }

    TransferLog("InternetConnect");
    handles.url = curl_url();
    if (handles.url == nullptr) {
        return ENOMEM;
    }
    const std::string port = std::to_string(target.port);
    // Each part is set and checked by itself, so a host containing "/" or "?" is refused and
    // cannot change the path.
    for (const auto& [part, value] :
         {std::pair{CURLUPART_SCHEME, std::string("http")}, std::pair{CURLUPART_HOST, target.host},
          std::pair{CURLUPART_PORT, port}}) {
        if (const CURLUcode code = curl_url_set(handles.url, part, value.c_str(), 0);
            code != CURLUE_OK) {
            return UrlResult(code);
        }
    }

    TransferLog("HttpOpenRequest");
    const std::string path = target.objectPath.empty() ? "/" : target.objectPath;
    if (const CURLUcode code = curl_url_set(handles.url, CURLUPART_PATH, path.c_str(), 0);
        code != CURLUE_OK) {
        return UrlResult(code);
    }
    for (const auto& [option, value] :
         {std::pair{CURLOPT_POST, 1L}, std::pair{CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_0}},
          std::pair{CURLOPT_NOPROGRESS, 0L}}) {
        if (const CURLcode code = curl_easy_setopt(curl, option, value); code != CURLE_OK) {
            return CurlResult(code);
        }
    }
    // Send and receive time-outs, and the deadlines of the whole exchange.
    handles.stall.limit = std::chrono::milliseconds(timeoutMs);
    if (timeoutMs > 0) {
        // Rounded up to whole seconds: 1500 ms gives 2, and 1 ms gives 1, where rounding down
        // would give 0 and switch the check off.
        const long lowSpeedSeconds = static_cast<long>((timeoutMs + 999) / 1000);
        // Widened before the multiplication so that it is not done in 32 bits; 20000 ms gives
        // 120000 ms.
        const long totalMs = static_cast<long>(uint64_t{timeoutMs} * kExchangeTimeouts);
        for (const auto& [option, value] :
             {std::pair{CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond},
              std::pair{CURLOPT_LOW_SPEED_TIME, lowSpeedSeconds},
              std::pair{CURLOPT_TIMEOUT_MS, totalMs}}) {
            if (const CURLcode code = curl_easy_setopt(curl, option, value); code != CURLE_OK) {
                return CurlResult(code);
            }
        }
    }
    if (const CURLcode code = curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &StallWatch::Check);
        code != CURLE_OK) {
        return CurlResult(code);
    }
    // libcurl keeps this address, which stays valid because the session is cleaned up before the
    // members of handles go.
    if (const CURLcode code = curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &handles.stall);
        code != CURLE_OK) {
        return CurlResult(code);
    }
    if (const CURLcode code = curl_easy_setopt(curl, CURLOPT_CURLU, handles.url);
        code != CURLE_OK) {
        return CurlResult(code);
    }

    // The one header line; the empty ones take away what libcurl would add.
    for (const char* header : {kContentType, "Expect:", "Accept:"}) {
        // A failed append returns null and leaves the old list alone, so the old pointer is kept
        // for the destructor to free.
        curl_slist* grown = curl_slist_append(handles.headers, header);
        if (grown == nullptr) {
            return ENOMEM;
        }
        handles.headers = grown;
    }
    if (const CURLcode code = curl_easy_setopt(curl, CURLOPT_HTTPHEADER, handles.headers);
        code != CURLE_OK) {
        return CurlResult(code);
    }

    int result = 0;
    handles.file = OpenWithRetries(target.requestFile, O_RDONLY, result);
    if (handles.file < 0) {
        return result;
    }
    std::vector<char> body;
    bool padded = false;
    if (const int32_t read = ReadRequestBody(handles.file, body, padded); read != 0) {
        return read;
    }
    ::close(handles.file);
    // The slot is used again for the response file. A stale number here would be closed a second
    // time on a later failure.
    handles.file = -1;
    LogSendLine(curl, padded, body.size());

    // libcurl keeps plain pointers to this object and to the body's bytes, so both must stay in
    // place until curl_easy_perform has returned.
    ReplyCollector reply;
    reply.curl = curl;
    reply.maxBytes = maxReplyBytes;
    for (const auto& [option, value] :
         {std::pair<CURLoption, const void*>{CURLOPT_POSTFIELDS, body.data()},
          std::pair<CURLoption, const void*>{CURLOPT_WRITEDATA, &reply}}) {
        if (const CURLcode code = curl_easy_setopt(curl, option, value); code != CURLE_OK) {
            return CurlResult(code);
        }
    }
    // The size is given because the body has no closing zero byte that libcurl could count up to.
    if (const CURLcode code = curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                                               static_cast<curl_off_t>(body.size()));
        code != CURLE_OK) {
        return CurlResult(code);
    }
    if (const CURLcode code = curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &ReplyCollector::Write);
        code != CURLE_OK) {
        return CurlResult(code);
    }

    // Opening the request file may have waited for its folder; that time must not count as a
    // stall.
    handles.stall.lastMove = std::chrono::steady_clock::now();
    const CURLcode sent = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // The status is compared with 0 alone, so a reply with status 500 and an XML body is stored
    // like any other.
    if (status == 0) {
        TransferLog("!bRes");  // no reply came back at all
        return -5;
    }

    TransferLog("HttpQueryInfo");
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
        length <= 0 || static_cast<uint64_t>(length) > maxReplyBytes) {
        return -5;
    }
    // This comes before the check of sent: running out of memory also makes the transfer fail, and
    // -2 would be lost behind -5.
    if (reply.outOfMemory) {
        return -2;
    }
    TransferLog("HttpQueryInfo");
    // A body cut short of its Content-Length counts as not read.
    if (sent != CURLE_OK) {
        TransferLog("!bRes");
        return -5;
    }
    if (reply.body.empty()) {
        TransferLog("nTrans == 0");
        return -5;
    }
    if (!ContainsXmlDeclaration(reply.body)) {
        TransferLog("<?xml version");
        return -5;
    }

    TransferLog("CreateFile");
    // O_TRUNC empties the previous reply, so this has to follow all the checks.
    handles.file = OpenWithRetries(target.responseFile, O_WRONLY | O_CREAT | O_TRUNC, result);
    if (handles.file < 0) {
        return result;
    }
    TransferLog("WriteFile");
    return WriteAll(handles.file, reply.body);
}

}  // namespace

int32_t PostRequestFile(const PostTarget& target, uint32_t timeoutMs, uint64_t maxReplyBytes) {
    // curl_global_init has to run before the first handle is made; the flag lets it run once even
    // if two first calls meet.
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    int32_t result = 0;
    {
        // The inner scope releases the session, URL and headers before the result is returned.
        ExchangeHandles handles;
        result = Exchange(target, timeoutMs, maxReplyBytes, handles);
        TransferLog("CloseHandle");
        if (handles.file >= 0) {
            // A close error replaces a success but not an earlier failure, whose code says more.
            if (::close(handles.file) != 0 && result == 0) {
                result = LastErrorOr(EIO);  // the reply may not have reached the file
            }
            handles.file = -1;
        }
        TransferLog("InternetCloseHandle");
    }
    return result;
}

}  // namespace qarn::transfer
