// libcurl is linked statically on Windows: the table holds its functions.
#include "platform/curl_api.h"

namespace mirels::platform {

// Fills the caller's table with the addresses of the libcurl functions linked into the program, so
// no library is loaded at run time. An empty library name is the one request that succeeds; a
// named library is refused with a reason in why, before an entry of the table is written.
const char* CurlLibraryName() { return ""; }

bool LoadCurlApi(const std::string& library, CurlApi& api, std::string& why) {
  if (!library.empty()) {
    why = "libcurl is linked into the program";
    return false;
  }
  api.global_init = &curl_global_init;
  api.easy_init = &curl_easy_init;
  api.easy_cleanup = &curl_easy_cleanup;
  api.easy_setopt = &curl_easy_setopt;
  api.easy_getinfo = &curl_easy_getinfo;
  api.easy_perform = &curl_easy_perform;
  api.easy_strerror = &curl_easy_strerror;
  api.slist_append = &curl_slist_append;
  api.slist_free_all = &curl_slist_free_all;
  api.multi_init = &curl_multi_init;
  api.multi_cleanup = &curl_multi_cleanup;
  api.multi_add_handle = &curl_multi_add_handle;
  api.multi_remove_handle = &curl_multi_remove_handle;
  api.multi_perform = &curl_multi_perform;
  api.multi_info_read = &curl_multi_info_read;
  api.multi_poll = &curl_multi_poll;
  return true;
}

}  // namespace mirels::platform
