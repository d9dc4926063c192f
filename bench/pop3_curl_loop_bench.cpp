// The bare libcurl loop that receiving is measured against: one POP3 connection kept by one easy handle,
// LIST, then RETR and DELE for each mail, one request at a time, nothing decoded or stored; QUIT when the
// handle is cleaned up (the server removes the deleted mails then, as it does for every client).
// Usage: pop3_curl_loop_bench PORT USER PASSWORD   prints the number of mails and bytes read.
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

size_t keepText(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

size_t countBytes(char*, size_t size, size_t count, void* total)
{
    *static_cast<size_t*>(total) += size * count;
    return size * count;
}

bool perform(CURL* curl, const char* what)
{
    const CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK) {
        std::fprintf(stderr, "%s: %s\n", what, curl_easy_strerror(rc));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PORT USER PASSWORD\n", argv[0]);
        return 2;
    }
    const std::string base = std::string("pop3://127.0.0.1:") + argv[1] + "/";
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_USERNAME, argv[2]);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, argv[3]);

    std::string list;
    curl_easy_setopt(curl, CURLOPT_URL, base.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keepText);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &list);
    if (!perform(curl, "LIST"))
        return 1;
    size_t count = 0;
    for (char c : list)
        count += c == '\n';

    size_t bytes = 0;
    for (size_t n = 1; n <= count; ++n) {
        const std::string url = base + std::to_string(n);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, countBytes);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bytes);
        if (!perform(curl, "RETR"))
            return 1;
        const std::string dele = "DELE " + std::to_string(n);
        curl_easy_setopt(curl, CURLOPT_URL, base.c_str());
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, dele.c_str());
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        if (!perform(curl, "DELE"))
            return 1;
    }
    curl_easy_cleanup(curl);  // QUIT
    curl_global_cleanup();
    std::printf("%zu mails, %zu bytes\n", count, bytes);
    return 0;
}
