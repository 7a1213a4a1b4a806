#pragma once
// libcurl bound at run time, on the first request: it brings some twenty libraries of its own
// (TLS, Kerberos, LDAP, SSH …) that a start which makes no request does not load. Types and
// constants come from curl's own header; every call goes through Curl(), after BindCurl() said
// yes.
#include <curl/curl.h>

#define TB_CURL_ENTRY_POINTS(X)                                                              \
  X(curl_global_init) X(curl_easy_init) X(curl_easy_cleanup) X(curl_easy_setopt)              \
  X(curl_easy_getinfo) X(curl_easy_strerror) X(curl_slist_append) X(curl_slist_free_all)      \
  X(curl_multi_init) X(curl_multi_cleanup) X(curl_multi_add_handle) X(curl_multi_remove_handle) \
  X(curl_multi_perform) X(curl_multi_poll) X(curl_multi_info_read) X(curl_url)                \
  X(curl_url_cleanup) X(curl_url_set) X(curl_url_get) X(curl_free)

namespace tb::http {

struct CurlApi {
#define TB_CURL_SLOT(name) decltype(&::name) name;
  TB_CURL_ENTRY_POINTS(TB_CURL_SLOT)
#undef TB_CURL_SLOT
};

// Loads, binds and initialises libcurl once, whichever thread asks first. True when every entry
// point is there; a failure is kept, with the loader's reason in CurlBindError().
bool BindCurl();
const char* CurlBindError();

// The bound entry points; valid only once BindCurl() returned true.
const CurlApi& Curl();

}  // namespace tb::http
