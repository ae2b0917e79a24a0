// libcurl opened at run time: the program does not link it, so the library
// and what it pulls in (TLS, HTTP/2, SSH, LDAP, ...) are mapped only when
// the first HTTP call is made.
#include <dlfcn.h>

#include "platform/curl_api.h"

#ifndef MIRELS_CURL_LIBRARY
#define MIRELS_CURL_LIBRARY "libcurl.so.4"
#endif

namespace mirels::platform {

namespace {

// F is deduced from the slot, so the cast follows the field's declared type. Nothing checks that
// type against the library: a wrong declaration in CurlApi compiles and still binds.
template <class F>
bool Bind(void* lib, const char* name, F& slot, std::string& why) {
  // Clears any older message, so that the dlerror() below can only report this lookup.
  dlerror();
  void* p = dlsym(lib, name);
  if (!p) {
    const char* e = dlerror();
    why = std::string("function ") + name + " not found" + (e ? std::string(": ") + e : std::string());
    return false;
  }
  slot = reinterpret_cast<F>(p);
  return true;
}

}  // namespace

const char* CurlLibraryName() { return MIRELS_CURL_LIBRARY; }

// An empty library name selects the default. The api may be used only after a true result; the
// library is then left open, because the bound pointers lead into it.
bool LoadCurlApi(const std::string& library, CurlApi& api, std::string& why) {
  const std::string name = library.empty() ? std::string(CurlLibraryName()) : library;
  // RTLD_NOW makes an unresolvable function fail here instead of at its first call; RTLD_LOCAL
  // keeps the library's symbols from serving libraries loaded later.
  void* lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* e = dlerror();
    why = e ? e : "not found";
    return false;
  }
  // The chain stops at the first missing function, so why names exactly that one.
  bool ok = Bind(lib, "curl_global_init", api.global_init, why) && Bind(lib, "curl_easy_init", api.easy_init, why) &&
            Bind(lib, "curl_easy_cleanup", api.easy_cleanup, why) &&
            Bind(lib, "curl_easy_setopt", api.easy_setopt, why) &&
            Bind(lib, "curl_easy_getinfo", api.easy_getinfo, why) &&
            Bind(lib, "curl_easy_perform", api.easy_perform, why) &&
            Bind(lib, "curl_easy_strerror", api.easy_strerror, why) &&
            Bind(lib, "curl_slist_append", api.slist_append, why) &&
            Bind(lib, "curl_slist_free_all", api.slist_free_all, why) &&
            Bind(lib, "curl_multi_init", api.multi_init, why) &&
            Bind(lib, "curl_multi_cleanup", api.multi_cleanup, why) &&
            Bind(lib, "curl_multi_add_handle", api.multi_add_handle, why) &&
            Bind(lib, "curl_multi_remove_handle", api.multi_remove_handle, why) &&
            Bind(lib, "curl_multi_perform", api.multi_perform, why) &&
            Bind(lib, "curl_multi_info_read", api.multi_info_read, why) &&
            Bind(lib, "curl_multi_poll", api.multi_poll, why);
  if (!ok) dlclose(lib);
  return ok;
}

}  // namespace mirels::platform
