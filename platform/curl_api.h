// The libcurl functions the HTTP client calls, as one table. On Linux the
// library is opened only when the first HTTP call is made (it and its TLS
// and protocol libraries cost start-up time and memory the first screen does
// not need); on Windows, where libcurl is linked statically, the table holds
// the functions themselves. Only platform/http_curl.cpp uses it.
#pragma once

#include <curl/curl.h>

#include <string>

namespace mirels::platform {

struct CurlApi {
  CURLcode (*global_init)(long flags) = nullptr;
  CURL* (*easy_init)() = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
  curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
  void (*slist_free_all)(curl_slist*) = nullptr;
  CURLM* (*multi_init)() = nullptr;
  CURLMcode (*multi_cleanup)(CURLM*) = nullptr;
  CURLMcode (*multi_add_handle)(CURLM*, CURL*) = nullptr;
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*) = nullptr;
  CURLMcode (*multi_perform)(CURLM*, int*) = nullptr;
  CURLMsg* (*multi_info_read)(CURLM*, int*) = nullptr;
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd[], unsigned, int, int*) = nullptr;
};

// Fills `api` from the library `library` (a file name the system's loader
// finds, or a path; empty: the one this program was built against). Returns
// false with the reason in `why` when the library or one of the functions is
// missing; `api` is then left incomplete and must not be used. The library
// stays loaded for the life of the process.
bool LoadCurlApi(const std::string& library, CurlApi& api, std::string& why);

// The table, loaded (and libcurl initialised) on the first call; later calls
// return the same table. Throws EHttpError, saying which library could not
// be loaded and why, when it cannot be had: each call tries no further once
// the first attempt failed.
const CurlApi& Curl();

// The library file Curl() loads ("" where libcurl is linked in).
const char* CurlLibraryName();

}  // namespace mirels::platform
