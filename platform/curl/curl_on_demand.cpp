// The part of libcurl's API the app calls, with the library loaded the first
// time one of these runs instead of at start: the account and update requests
// and the browser's address checks come after the first page, when at all,
// and libcurl brought thirteen libraries nothing else loads at start
// (OpenSSL, GnuTLS, LDAP, SSH and RTMP among them), each mapped and relocated
// before the first window. Targets link CURL::libcurl and include
// <curl/curl.h> as they would the real library; each function here forwards
// to the library's own. A function the code starts calling is added here, or
// the link fails.
#define CURL_DISABLE_TYPECHECK  // its macros would rewrite the definitions below
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace {

[[noreturn]] void fail(const char* what, const char* reason) {
  std::fprintf(stderr, "cannot load libcurl (%s): %s\n", what, reason ? reason : "unknown reason");
  std::fflush(stderr);
  std::abort();
}

// Every function below, by name.
#define BRIVANE_CURL_FUNCTIONS(X)                                                                          \
  X(curl_global_init) X(curl_free) X(curl_slist_append) X(curl_slist_free_all) X(curl_easy_init)          \
  X(curl_easy_setopt) X(curl_easy_perform) X(curl_easy_getinfo) X(curl_easy_reset) X(curl_easy_cleanup) \
  X(curl_easy_strerror) X(curl_multi_init) X(curl_multi_setopt) X(curl_multi_add_handle)                 \
  X(curl_multi_remove_handle) X(curl_multi_socket_action) X(curl_multi_info_read) X(curl_multi_cleanup)  \
  X(curl_multi_strerror) X(curl_url) X(curl_url_set) X(curl_url_get) X(curl_url_cleanup) X(curl_url_strerror)

struct Library {
#define BRIVANE_SLOT(name) decltype(&::name) name;
  BRIVANE_CURL_FUNCTIONS(BRIVANE_SLOT)
#undef BRIVANE_SLOT

  Library() {
    // Never closed: OpenSSL, below it, registers exit handlers.
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle) fail("libcurl.so.4", dlerror());
    auto find = [handle](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
      if (!slot) fail(name, dlerror());
    };
#define BRIVANE_FIND(name) find(name, #name);
    BRIVANE_CURL_FUNCTIONS(BRIVANE_FIND)
#undef BRIVANE_FIND
  }
};

const Library& curl() {
  static const Library library;
  return library;
}

using AnyFunction = void (*)();

// An option's number says the type of its one argument (CURLOPTTYPE_*), so
// the argument is read and passed on as that type; the multi interface's
// options use the same ranges.
template <typename Result, typename Handle, typename Option>
Result forward_option(Result (*set)(Handle*, Option, ...), Handle* handle, Option option, std::va_list arguments) {
  if (option < CURLOPTTYPE_OBJECTPOINT) return set(handle, option, va_arg(arguments, long));
  if (option < CURLOPTTYPE_FUNCTIONPOINT) return set(handle, option, va_arg(arguments, void*));
  if (option < CURLOPTTYPE_OFF_T) return set(handle, option, va_arg(arguments, AnyFunction));
  if (option < CURLOPTTYPE_BLOB) return set(handle, option, va_arg(arguments, curl_off_t));
  return set(handle, option, va_arg(arguments, curl_blob*));
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) { return curl().curl_global_init(flags); }
void curl_free(void* p) { curl().curl_free(p); }
curl_slist* curl_slist_append(curl_slist* list, const char* text) { return curl().curl_slist_append(list, text); }
void curl_slist_free_all(curl_slist* list) { curl().curl_slist_free_all(list); }

CURL* curl_easy_init() { return curl().curl_easy_init(); }
CURLcode curl_easy_perform(CURL* handle) { return curl().curl_easy_perform(handle); }
void curl_easy_reset(CURL* handle) { curl().curl_easy_reset(handle); }
void curl_easy_cleanup(CURL* handle) { curl().curl_easy_cleanup(handle); }
const char* curl_easy_strerror(CURLcode code) { return curl().curl_easy_strerror(code); }

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  std::va_list arguments;
  va_start(arguments, option);
  CURLcode code = forward_option(curl().curl_easy_setopt, handle, option, arguments);
  va_end(arguments);
  return code;
}

// Every CURLINFO_* takes one pointer, to where the answer goes.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  std::va_list arguments;
  va_start(arguments, info);
  CURLcode code = curl().curl_easy_getinfo(handle, info, va_arg(arguments, void*));
  va_end(arguments);
  return code;
}

CURLM* curl_multi_init() { return curl().curl_multi_init(); }
CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) { return curl().curl_multi_add_handle(multi, easy); }
CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) { return curl().curl_multi_remove_handle(multi, easy); }
CURLMcode curl_multi_socket_action(CURLM* multi, curl_socket_t socket, int mask, int* running) {
  return curl().curl_multi_socket_action(multi, socket, mask, running);
}
CURLMsg* curl_multi_info_read(CURLM* multi, int* left) { return curl().curl_multi_info_read(multi, left); }
CURLMcode curl_multi_cleanup(CURLM* multi) { return curl().curl_multi_cleanup(multi); }
const char* curl_multi_strerror(CURLMcode code) { return curl().curl_multi_strerror(code); }

CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...) {
  std::va_list arguments;
  va_start(arguments, option);
  CURLMcode code = forward_option(curl().curl_multi_setopt, multi, option, arguments);
  va_end(arguments);
  return code;
}

CURLU* curl_url() { return curl().curl_url(); }
CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
  return curl().curl_url_set(url, part, text, flags);
}
CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** text, unsigned int flags) {
  return curl().curl_url_get(url, part, text, flags);
}
void curl_url_cleanup(CURLU* url) { curl().curl_url_cleanup(url); }
const char* curl_url_strerror(CURLUcode code) { return curl().curl_url_strerror(code); }

}  // extern "C"
