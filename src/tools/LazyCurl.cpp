// libcurl for tarnwick-data-mail, loaded the first time a command sends a mail instead of at every start.
// libcurl and the sixteen libraries it brings (TLS, SSH, LDAP, Kerberos, RTMP…) are only for SMTP; receive,
// import, export and quarantine never call it, and loading them (with their start-up code) was a large part
// of the program's start. Linked into tarnwick-data-mail only, ahead of libcurl, so these definitions stand for
// libcurl's own there (the link drops libcurl as unneeded); the window and the test programs link libcurl itself.
// Only the calls the mail library makes are here.
#include <curl/curl.h>

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// The library, loaded on first use; a program that cannot load it ends as the loader would have ended it.
void* library() {
    static void* const handle = [] {
        void* h = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            std::fprintf(stderr, "tarnwick-data: cannot load libcurl.so.4: %s\n", ::dlerror());
            std::fflush(stderr);
            std::_Exit(127);
        }
        return h;
    }();
    return handle;
}

template <typename F>
F resolve(const char* name) {
    void* symbol = ::dlsym(library(), name);
    if (!symbol) {
        std::fprintf(stderr, "tarnwick-data: libcurl.so.4 has no %s\n", name);
        std::fflush(stderr);
        std::_Exit(127);
    }
    return reinterpret_cast<F>(symbol);
}

// The real function of the same name, looked up once.
#define TARNWICK_REAL(name) static const auto real = resolve<decltype(&(name))>(#name)

}  // namespace

extern "C" {

CURLcode(curl_global_init)(long flags) {
    TARNWICK_REAL(curl_global_init);
    return real(flags);
}

CURL*(curl_easy_init)(void) {
    TARNWICK_REAL(curl_easy_init);
    return real();
}

void(curl_easy_cleanup)(CURL* curl) {
    TARNWICK_REAL(curl_easy_cleanup);
    real(curl);
}

void(curl_easy_reset)(CURL* curl) {
    TARNWICK_REAL(curl_easy_reset);
    real(curl);
}

CURLcode(curl_easy_perform)(CURL* curl) {
    TARNWICK_REAL(curl_easy_perform);
    return real(curl);
}

const char*(curl_easy_strerror)(CURLcode code) {
    TARNWICK_REAL(curl_easy_strerror);
    return real(code);
}

// curl.h declares these two with an enum before the `...`; clang warns that va_start after an enum parameter is
// not portable, but the enum is int-sized here and the signature is libcurl's to choose, not ours.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

// The option's number tells the type of its one argument (curl.h: CURLOPTTYPE_*).
CURLcode(curl_easy_setopt)(CURL* curl, CURLoption option, ...) {
    TARNWICK_REAL(curl_easy_setopt);
    va_list ap;
    va_start(ap, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = real(curl, option, va_arg(ap, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = real(curl, option, va_arg(ap, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        result = real(curl, option, va_arg(ap, void (*)()));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = real(curl, option, va_arg(ap, curl_off_t));
    } else {
        result = real(curl, option, va_arg(ap, void*));
    }
    va_end(ap);
    return result;
}

// Every CURLINFO takes a pointer to where the answer goes.
CURLcode(curl_easy_getinfo)(CURL* curl, CURLINFO info, ...) {
    TARNWICK_REAL(curl_easy_getinfo);
    va_list ap;
    va_start(ap, info);
    void* where = va_arg(ap, void*);
    va_end(ap);
    return real(curl, info, where);
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

curl_slist*(curl_slist_append)(curl_slist* list, const char* text) {
    TARNWICK_REAL(curl_slist_append);
    return real(list, text);
}

void(curl_slist_free_all)(curl_slist* list) {
    TARNWICK_REAL(curl_slist_free_all);
    real(list);
}

curl_version_info_data*(curl_version_info)(CURLversion version) {
    TARNWICK_REAL(curl_version_info);
    return real(version);
}

CURLM*(curl_multi_init)(void) {
    TARNWICK_REAL(curl_multi_init);
    return real();
}

CURLMcode(curl_multi_cleanup)(CURLM* multi) {
    TARNWICK_REAL(curl_multi_cleanup);
    return real(multi);
}

CURLMcode(curl_multi_add_handle)(CURLM* multi, CURL* curl) {
    TARNWICK_REAL(curl_multi_add_handle);
    return real(multi, curl);
}

CURLMcode(curl_multi_remove_handle)(CURLM* multi, CURL* curl) {
    TARNWICK_REAL(curl_multi_remove_handle);
    return real(multi, curl);
}

CURLMcode(curl_multi_perform)(CURLM* multi, int* running) {
    TARNWICK_REAL(curl_multi_perform);
    return real(multi, running);
}

CURLMcode(curl_multi_poll)(CURLM* multi, struct curl_waitfd extra[], unsigned int count, int timeoutMs, int* ret) {
    TARNWICK_REAL(curl_multi_poll);
    return real(multi, extra, count, timeoutMs, ret);
}

CURLMsg*(curl_multi_info_read)(CURLM* multi, int* queued) {
    TARNWICK_REAL(curl_multi_info_read);
    return real(multi, queued);
}

}  // extern "C"
