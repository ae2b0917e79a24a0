// The settings-change broadcast that tells running programs that the
// environment changed: a top-level window of this process hears it.
#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ide/installations.h"

using namespace mirels;

#ifdef _WIN32
namespace {

// One received message. The text is copied because the pointer in lParam need only be good while
// the message is handled; hasText tells a null pointer from an empty string.
struct Heard {
  WPARAM wParam;
  bool hasText;
  std::wstring text;
};

// The window procedure gets no pointer to the test, so it finds the vector here. While this is
// null, messages pass unrecorded.
std::vector<Heard>* gHeard = nullptr;

LRESULT CALLBACK Listen(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_SETTINGCHANGE && gHeard)
    gHeard->push_back({wParam, lParam != 0, lParam ? std::wstring(reinterpret_cast<const wchar_t*>(lParam)) : L""});
  return ::DefWindowProcW(window, msg, wParam, lParam);
}

}  // namespace

TEST(EnvironmentBroadcast, TopLevelWindowHearsTheThreeSettingChangesInOrder) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = Listen;
  wc.hInstance = instance;
  wc.lpszClassName = L"MirelsSettingChangeListener";
  ASSERT_NE(::RegisterClassW(&wc), 0);
  // No parent and no message-only window: a broadcast reaches top-level windows only.
  HWND window = ::CreateWindowExW(0, wc.lpszClassName, L"listener", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                  instance, nullptr);
  if (!window) {
    ::UnregisterClassW(wc.lpszClassName, instance);
    // Wine without a display and without its null display driver makes no window.
    GTEST_SKIP() << "no window can be made here (under Wine: no display, and the prefix's graphics driver "
                    "(HKCU\\Software\\Wine\\Drivers, Graphics) is not \"null\")";
  }
  std::vector<Heard> heard;
  // Set after the window exists, so messages sent during its creation are not counted.
  gHeard = &heard;

  TDelphiInstallation inst("SOFTWARE\\Embarcadero\\BDS\\none");
  inst.NotifyEnvironmentChanges();
  // Whatever reached the window's queue meanwhile.
  MSG m;
  while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&m);

  // Cleared before the window goes, so that nothing sent during destruction is added.
  gHeard = nullptr;
  ::DestroyWindow(window);
  ::UnregisterClassW(wc.lpszClassName, instance);
  // Must stop the test on a mismatch, as the entries are indexed below.
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_TRUE(heard[0].hasText);
  EXPECT_EQ(heard[0].text, L"Environment");
  EXPECT_FALSE(heard[1].hasText);
  EXPECT_FALSE(heard[2].hasText);
  for (const Heard& h : heard) EXPECT_EQ(h.wParam, 0u);
}
#else
// Same test name as on Windows; here the call only has to return without an error.
TEST(EnvironmentBroadcast, TopLevelWindowHearsTheThreeSettingChangesInOrder) {
  TDelphiInstallation inst("SOFTWARE\\Embarcadero\\BDS\\none");
  inst.NotifyEnvironmentChanges();  // nothing to tell here
  GTEST_SKIP() << "the settings-change message is a Windows message; on Linux nothing is sent";
}
#endif
