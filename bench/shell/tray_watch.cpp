// Tells when a program's tray icon is in the tray, as the tray host sees it:
// the first time a window of the given process (_NET_WM_PID) is viewable
// inside another window than the root, which is where a tray host embeds an
// icon's window (XEMBED). Polls the window tree about once a millisecond and
// prints one line, "tray-visible", on standard output when it sees the icon;
// it ends then, after `timeout` seconds, or when the process has gone.
// Usage: mirels_tray_watch PID [TIMEOUT_S]   (on the display named by DISPLAY)
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

// Every window below `root`, each with its parent.
void Walk(xcb_connection_t* c, xcb_window_t root, std::vector<std::pair<xcb_window_t, xcb_window_t>>& out) {
  std::vector<xcb_window_t> level{root};
  while (!level.empty()) {
    std::vector<xcb_query_tree_cookie_t> cookies;
    cookies.reserve(level.size());
    for (xcb_window_t w : level) cookies.push_back(xcb_query_tree(c, w));
    std::vector<xcb_window_t> next;
    for (std::size_t i = 0; i < level.size(); ++i) {
      xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, cookies[i], nullptr);
      if (!r) continue;
      const xcb_window_t* kids = xcb_query_tree_children(r);
      for (int k = 0; k < xcb_query_tree_children_length(r); ++k) {
        out.emplace_back(kids[k], level[i]);
        next.push_back(kids[k]);
      }
      std::free(r);
    }
    level.swap(next);
  }
}

bool ProcessAlive(long pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return false;
  std::fclose(f);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PID [TIMEOUT_S]\n", argv[0]);
    return 2;
  }
  const long pid = std::strtol(argv[1], nullptr, 10);
  const double timeout = argc > 2 ? std::strtod(argv[2], nullptr) : 60.0;
  int screenNo = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNo);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screenNo; ++i) xcb_screen_next(&it);
  const xcb_window_t root = it.data->root;
  const xcb_atom_t pidAtom = Atom(c, "_NET_WM_PID");
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  std::vector<std::pair<xcb_window_t, xcb_window_t>> windows;
  for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
    windows.clear();
    Walk(c, root, windows);
    // Windows inside another window than the root: their owner and state.
    std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_window_attributes_cookie_t>> asks;
    std::vector<xcb_window_t> inner;
    for (auto [w, parent] : windows) {
      if (parent == root) continue;
      inner.push_back(w);
      asks.emplace_back(xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), xcb_get_window_attributes(c, w));
    }
    bool seen = false;
    for (auto& [prop, attrs] : asks) {
      xcb_get_property_reply_t* p = xcb_get_property_reply(c, prop, nullptr);
      xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c, attrs, nullptr);
      if (p && a && xcb_get_property_value_length(p) == 4 &&
          *static_cast<std::uint32_t*>(xcb_get_property_value(p)) == static_cast<std::uint32_t>(pid) &&
          a->map_state == XCB_MAP_STATE_VIEWABLE)
        seen = true;
      std::free(p);
      std::free(a);
    }
    if (seen) {
      std::printf("tray-visible\n");
      std::fflush(stdout);
      xcb_disconnect(c);
      return 0;
    }
    if (round % 64 == 0 && !ProcessAlive(pid)) break;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  xcb_disconnect(c);
  return 1;
}
