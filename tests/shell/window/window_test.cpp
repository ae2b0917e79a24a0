// The real window on Qt's offscreen platform, over a Wine-style prefix made
// from the demo registry file in a fresh temporary folder. On Windows (the
// cross build, run under Wine) the same registry text is held in memory and
// drive C: of the registry's paths is the fixture's folder, so the tests never
// touch the registry or the drive of the machine they run on.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLayout>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyle>
#include <QTabBar>
#include <QTest>
#include <QTextBrowser>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#ifdef MIRELS_WEBVIEW_MODULE
#include <QWebEnginePage>
#include <QWebEngineView>
#endif

#include "app/shell/start/startup_sequence.h"
#include "app/shell/ui/application.h"
#include "app/shell/ui/bindings.h"
#include "app/shell/ui/form_main.h"
#include "app/shell/ui/welcome_view.h"
#include "foundation/log/logger.h"
#include "foundation/log/loginfo.h"
#include "foundation/log/remotelog.h"
#include "platform/device.h"
#include "platform/memory/memory_platform.h"
#include "platform/network.h"
#include "platform/pathmap.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/settings.h"
#include "tests/fileservice/fs_fixture.h"
#include "tests/log/viewer.h"
#include "tests/portable.h"

namespace fs = std::filesystem;
using namespace mirels::shell;
using mirels::testing::SetEnv;
using mirels::testing::UnsetEnv;

namespace {

fs::path SourceDir() {
  const char* s = std::getenv("MIRELS_SOURCE_DIR");
  return s ? fs::path(s) : fs::path(MIRELS_SOURCE_DIR_FALLBACK);
}

#ifdef _WIN32
// A hive whose text does not parse: every use fails as the file backend's
// reading of such a file does.
class UnreadableRegistry : public mirels::platform::Registry {
 public:
  explicit UnreadableRegistry(mirels::platform::ERegistryFileError why) : why_(std::move(why)) {}
  std::unique_ptr<mirels::platform::RegistryKeyBackend> openKeyBackend(std::string_view,
                                                                       mirels::platform::RegistryAccess,
                                                                       bool) override {
    throw why_;
  }
  bool keyExists(std::string_view) override { throw why_; }
  bool deleteKey(std::string_view) override { throw why_; }

 private:
  mirels::platform::ERegistryFileError why_;
};
#endif

// A prefix with the demo registry, the IDE executables of 21.0 to 23.0 (20.0
// has none) and the folders that the variables name.
struct Fixture {
  fs::path root;
  fs::path prefix;
  fs::path home;
  // The IDE processes that the watcher sees: none unless a test adds them.
  std::shared_ptr<mirels::platform::memory::MemoryProcessTable> processes =
      std::make_shared<mirels::platform::memory::MemoryProcessTable>();
#ifdef _WIN32
  // The hive, in memory (the Win32 backend would be the machine's own).
  std::shared_ptr<mirels::platform::Registry> registry;
  std::shared_ptr<mirels::platform::memory::MemoryRegistry> hive;
#endif
  explicit Fixture(bool xlibVariables = true, const std::string& registryText = {}, bool realProcesses = false) {
    root = mirels::testing::MakeTempDir("mirels-shell-");
    prefix = root / "wine";
    home = root / "home";
    fs::create_directories(prefix / "dosdevices");
    fs::create_directories(prefix / "drive_c");
    fs::create_directories(home);
#ifdef _WIN32
    std::string text = registryText;
    if (text.empty()) {
      std::ifstream in(SourceDir() / "app/shell/demo/user.reg", std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    hive = std::make_shared<mirels::platform::memory::MemoryRegistry>();
    try {
      hive->loadWineText(text);
      registry = hive;
    } catch (const mirels::platform::ERegistryFileError& e) {
      registry = std::make_shared<UnreadableRegistry>(e);
    }
    auto drives = std::make_shared<mirels::platform::memory::MemoryPathMapper>();
    drives->mapDrive('C', prefix / "drive_c");
#else
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    if (registryText.empty()) {
      fs::copy_file(SourceDir() / "app/shell/demo/user.reg", prefix / "user.reg");
    } else {
      std::ofstream(prefix / "user.reg") << registryText;
    }
#endif
    const fs::path studio = prefix / "drive_c/Program Files (x86)/Embarcadero/Studio";
    for (const char* v : {"21.0", "22.0", "23.0"}) {
      fs::create_directories(studio / v / "bin");
      std::ofstream(studio / v / "bin" / "bds.exe") << "";
    }
    fs::create_directories(prefix / "drive_c/dev/xLib/src");
    SetEnv("MIRELS_HOME", home.string().c_str());
    SetEnv("MIRELS_REGISTRY", (prefix / "user.reg").string().c_str());
    SetEnv("WINEPREFIX", prefix.string().c_str());
    SetEnv("MIRELS_LOG_HOST", "127.0.0.1");
    if (xlibVariables) {
      SetEnv("DLIB", "C:\\dev\\xLib");
      SetEnv("LIB", "C:\\dev\\ThirdParty");
    } else {
      UnsetEnv("DLIB");
      UnsetEnv("LIB");
    }
    // The platform made its services for an earlier fixture: start afresh.
    mirels::platform::ResetCurrentSettings();
#ifdef _WIN32
    mirels::platform::SetCurrentUserRegistry(registry);
    mirels::platform::SetCurrentPathMapper(drives);
#else
    mirels::platform::SetCurrentUserRegistry(nullptr);
    mirels::platform::SetCurrentPathMapper(nullptr);
#endif
    mirels::platform::SetCurrentProcessTable(realProcesses ? nullptr : processes);
  }
  ~Fixture() {
    mirels::platform::SetCurrentProcessTable(nullptr);
#ifdef _WIN32
    mirels::platform::SetCurrentUserRegistry(nullptr);
    mirels::platform::SetCurrentPathMapper(nullptr);
#endif
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

struct Window {
  std::unique_ptr<IModelFactory> factory = MakeModelFactory([this](const std::string& m) { messages.push_back(m); });
  std::unique_ptr<IFolderShell> shell = MakeFolderShell();
  std::vector<std::string> errors;
  std::vector<std::string> messages;
  std::unique_ptr<TFormMain> w;

  explicit Window(LaterSteps later = {}, std::unique_ptr<IFolderShell> folderShell = nullptr) {
    if (folderShell) shell = std::move(folderShell);
    w = std::make_unique<TFormMain>(*factory, *shell, ApplicationDir(), std::move(later),
                                    [this](const std::string& m) { errors.push_back(m); });
  }
  // The first show, the splash and both timers, as at start. The wait is long
  // because under Wine on a loaded machine the load step alone can take
  // seconds; it ends as soon as start-up does.
  bool startUp() {
    w->show();
    const bool done = QTest::qWaitFor([&] { return w->logic().Quit() && !w->isVisible() && !w->Splash->isVisible(); },
                                      20000);
    if (!done)
      ADD_FAILURE() << "start-up did not end: quit " << w->logic().Quit() << ", visible " << w->isVisible()
                    << ", splash visible " << w->Splash->isVisible() << ", shows " << w->logic().ShowCount();
    return done;
  }
};

std::vector<std::string> Column(RowsView* t, int col) {
  std::vector<std::string> out;
  for (int i = 0; i < t->topLevelItemCount(); ++i) out.push_back(t->text(i, col).toStdString());
  return out;
}

std::string Value(RowsView* t, const std::string& name) {
  for (int i = 0; i < t->topLevelItemCount(); ++i)
    if (t->text(i, 0).toStdString() == name) return t->text(i, 1).toStdString();
  return "<missing>";
}

std::vector<std::string> Items(QComboBox* c) {
  std::vector<std::string> out;
  for (int i = 0; i < c->count(); ++i) out.push_back(c->itemText(i).toStdString());
  return out;
}

bool ItemEnabled(QComboBox* c, int row) {
  auto* model = qobject_cast<QStandardItemModel*>(c->model());
  return model && model->item(row) && model->item(row)->isEnabled();
}

// The demo registry with one change: `from` replaced by `to` (once).
std::string DemoRegistryWith(const std::string& from, const std::string& to) {
  std::ifstream in(SourceDir() / "app/shell/demo/user.reg", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto at = text.find(from);
  if (at == std::string::npos)
    ADD_FAILURE() << "not in the demo registry: " << from;
  else
    text.replace(at, from.size(), to);
  return text;
}

// The page's notice, the Tools line and its icon, found by their names.
std::string Notice(TFormMain& w) {
  auto* l = w.findChild<QLabel*>("lbStartup");
  return l && !l->isHidden() ? l->text().toStdString() : std::string("<no notice>");
}
std::string ToolsText(TFormMain& w) {
  auto* l = w.findChild<QLabel*>("lbTools");
  return l ? l->text().toStdString() : std::string("<no Tools line>");
}
// The Tools line's icon is the style's information or warning icon.
bool ToolsIconIs(TFormMain& w, QStyle::StandardPixmap which) {
  auto* l = w.findChild<QLabel*>("imTools");
  if (!l || l->isHidden()) return false;
  const int size = w.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &w);
  const QImage expected = w.style()->standardIcon(which, nullptr, &w).pixmap(size, size).toImage();
  return l->pixmap().toImage() == expected;
}
QWidget* Busy(TFormMain& w) { return w.findChild<QProgressBar*>("pbBusy"); }

// With MIRELS_SHOTS_DIR set (tests/shell/window_shots.sh), the shown window
// with `page` in front is saved there as <name>.png.
void Shot(TFormMain& w, QWidget* page, QWidget* subPage, const char* name) {
  const char* dir = std::getenv("MIRELS_SHOTS_DIR");
  if (!dir || !*dir) return;
  if (!w.isVisible()) w.miShowHide->trigger();
  if (page) w.pc->setCurrentWidget(page);
  if (subPage) w.pcDelphi->setCurrentWidget(subPage);
  QTest::qWait(300);
  const QString file = QDir(QString::fromUtf8(dir)).filePath(QString::fromLatin1(name) + ".png");
  EXPECT_TRUE(w.grab().save(file)) << file.toStdString();
}

}  // namespace

TEST(ShellWindow, StartsOnTheRegistryFixtureAndFillsThePages) {
  Fixture fx;
  Window win;
  ASSERT_TRUE(win.startUp());
  TFormMain& w = *win.w;
  EXPECT_TRUE(win.errors.empty()) << win.errors.front();
  EXPECT_TRUE(w.logic().FailedCreationStep().empty());

  // Version list: the installed versions in registry order, the last chosen.
  EXPECT_EQ(Items(w.cbDelphis), (std::vector<std::string>{"Delphi Sydney", "Delphi Alexandria", "Delphi Athens"}));
  EXPECT_EQ(w.cbDelphis->currentIndex(), 2);

  // Installation tab.
  EXPECT_TRUE(w.ixd->isHeaderHidden());
  EXPECT_EQ(Value(w.ixd, "Installed"), "True");
  EXPECT_EQ(Value(w.ixd, "ProductVersion"), "29");
  EXPECT_EQ(Value(w.ixd, "ProductName"), "Delphi Athens");
  EXPECT_EQ(Value(w.ixd, "RootPath"), "C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0\\");
  ASSERT_GE(w.dtvS->topLevelItemCount(), 12);
  EXPECT_EQ(Value(w.dtvS, "BDS"), "C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0\\");
  EXPECT_EQ(Value(w.dtvS, "BDSBIN"), "C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0\\bin\\");

  // Variables and process variables.
  EXPECT_EQ(Column(w.dtvE, 0), (std::vector<std::string>{"Comps", "TMSWEB", "xLibSrc"}));
  EXPECT_EQ(Value(w.dtvE, "xLibSrc"), "$(DLIB)\\src");
  EXPECT_EQ(Value(w.dtvSys, "DLIB"), "C:\\dev\\xLib");

  // xLib tab.
  EXPECT_EQ(w.eDLib->text().toStdString(), "C:\\dev\\xLib");
  EXPECT_EQ(w.elib->text().toStdString(), "C:\\dev\\ThirdParty");
  EXPECT_EQ(w.lbxStatus->text().toStdString(), "All good");
  // "Local" is down, and its page is shown from the start.
  EXPECT_EQ(w.pv->currentIndex(), 0);
  EXPECT_EQ(w.pv->currentWidget()->objectName().toStdString(), "pLocal");
  EXPECT_TRUE(w.btnxLocal->isChecked());
  QEvent enter(QEvent::Enter), leave(QEvent::Leave);
  QCoreApplication::sendEvent(w.btnxOnline, &enter);
  EXPECT_EQ(w.pv->currentIndex(), 1);
  EXPECT_FALSE(w.btnxLocal->isChecked());
  QCoreApplication::sendEvent(w.btnxOnline, &leave);
  EXPECT_EQ(w.pv->currentIndex(), 0);
  EXPECT_TRUE(w.btnxLocal->isChecked());

  // Paths tab: the lists of the fixed library key, then WEBCORE.
  EXPECT_EQ(Column(w.dtv, 0),
            (std::vector<std::string>{"Android64 (2)", "Linux64 (0)", "Win32 (5)", "Win64 (3)", "WEBCORE (2)"}));
  ASSERT_EQ(w.dtv->childCount(2), 5);
  EXPECT_EQ(w.dtv->childText(2, 3).toStdString(), "C:\\Components\\Athens\\Win32");
  EXPECT_EQ(w.dtv->childCount(1), 0);
  EXPECT_EQ(w.dtv->childText(4, 1).toStdString(), "C:\\Components\\TMS FNC Core\\Web");

  // Running state: no IDE runs.
  EXPECT_EQ(w.lbDelphi->text().toStdString(), "Delphi is not running");
  EXPECT_FALSE(w.dwrun->isHidden());
  EXPECT_TRUE(w.dwKill->isHidden());
  EXPECT_TRUE(w.dwREstart->isHidden());
  EXPECT_EQ(w.lbd->text().left(9).toStdString(), "Updated: ");

  // Two readings of the path lists at start, two automatic backups.
  int autoFolders = 0;
  for (auto& e : fs::directory_iterator(fx.home / "Backups"))
    if (e.path().filename().string().rfind("AUTO ", 0) == 0) ++autoFolders;
  EXPECT_EQ(autoFolders, 2);
}

// A shell in which every folder exists and opening one is only noted.
struct NotingShell : IFolderShell {
  std::vector<std::string>* opened;
  explicit NotingShell(std::vector<std::string>* o) : opened(o) {}
  bool FolderExists(const std::string&) const override { return true; }
  void OpenFolder(const std::string& path) override { opened->push_back(path); }
};

// The start makes only what the tray needs: the splash, the timers and the
// tray menu. The pages are made during the splash's wait, before the load
// step fills them, every component under its name. The splash's see-through native window goes when it hides, and
// "Show" makes a plain one. The path tree opens its headings when first seen,
// and a double-click on a row of any tree hands its folder on.
TEST(ShellWindow, PagesComeWithTheirFirstFillAndTheSplashWindowGoesWhenItHides) {
  Fixture fx;
  std::vector<std::string> opened;
  Window win({}, std::make_unique<NotingShell>(&opened));
  TFormMain& w = *win.w;
  ASSERT_NE(w.tray, nullptr);
  for (const char* name : {"Splash", "pm", "ShowTimer", "HideTimer"})
    EXPECT_NE(w.findChild<QObject*>(name), nullptr) << name;
  EXPECT_EQ(w.pc, nullptr);
  for (const char* name : {"pc", "pDelphi", "dtv", "ixd"}) EXPECT_EQ(w.findChild<QObject*>(name), nullptr) << name;

  // The splash is held in its wait: only the wait itself can make the pages.
  w.show();
  ASSERT_TRUE(w.ShowTimer->isActive());
  w.ShowTimer->stop();
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.pc != nullptr; }, 20000));
  EXPECT_FALSE(w.logic().Quit());
  w.ShowTimer->start();
  ASSERT_TRUE(win.startUp());
  for (const char* name :
       {"pc",        "pMirels",  "Panel1",      "Button1",   "Button2",   "Button3",      "lbWelcome",  "pDelphi",
        "cbDelphis", "Panel4",   "lbDelphi",    "lbStartup", "skDelphi",  "SpeedButton1", "dwKill",     "dwREstart",
        "dwrun",     "pcDelphi", "scTabSheet2", "ixd",       "dtvS",      "pdPaths",      "dtv",        "pdVars",
        "dtvE",      "pdSys",    "dtvSys",      "pxLib",     "Panel6",    "btnxLocal",    "btnxOnline", "btnxManual",
        "pv",        "pLocal",   "pOnline",     "pManual",   "lbxStatus", "elib",         "eDLib",      "Button4",
        "pdTools",   "Button5",  "Button6",     "Button7",   "Button8",   "Button9",      "Panel5",     "lbd",
        "pSystem",   "SkSvg1",   "scPanel1",    "ePC",       "eIP",       "ePub",         "eMac",       "eScreen",
        "eOther"})
    EXPECT_NE(w.findChild<QWidget*>(name), nullptr) << name;
  EXPECT_EQ(w.windowHandle(), nullptr);
  // The icon is drawn from its picture at the size asked for.
  const QImage icon = w.windowIcon().pixmap(32, 32).toImage();
  ASSERT_EQ(icon.size(), QSize(32, 32));
  int painted = 0;
  for (int y = 0; y < icon.height(); ++y)
    for (int x = 0; x < icon.width(); ++x) painted += qAlpha(icon.pixel(x, y)) > 0 ? 1 : 0;
  EXPECT_GT(painted, 32 * 32 / 4);

  const QModelIndex win32 = w.dtv->model()->index(2, 0);
  EXPECT_FALSE(w.dtv->isExpanded(win32));
  w.miShowHide->trigger();
  ASSERT_NE(w.windowHandle(), nullptr);
  EXPECT_FALSE(w.windowHandle()->format().hasAlpha());
  w.pc->setCurrentWidget(w.pDelphi);
  w.pcDelphi->setCurrentIndex(1);
  ASSERT_TRUE(w.dtv->isVisible());
  EXPECT_TRUE(w.dtv->isExpanded(win32));
  EXPECT_EQ(w.dtv->model()->rowCount(win32), 5);

  emit w.dtv->doubleClicked(w.dtv->model()->index(3, 0, win32));
  emit w.dtvS->doubleClicked(w.dtvS->model()->index(0, 0));
  emit w.dtvSys->doubleClicked(w.dtvSys->model()->index(0, 0));
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0], "C:\\Components\\Athens\\Win32");
  EXPECT_EQ(opened[1], w.dtvS->text(0, 1).toStdString());
  EXPECT_EQ(opened[2], w.dtvSys->text(0, 1).toStdString());
  EXPECT_TRUE(win.errors.empty());
}

// The close box during the splash hides the window; start-up goes on and
// lets the splash's native window go at its end.
TEST(ShellWindow, ClosingDuringTheSplashHidesTheWindowAndStartUpGoesOn) {
  Fixture fx;
  Window win;
  TFormMain& w = *win.w;
  w.show();
  ASSERT_TRUE(w.isVisible());
  EXPECT_FALSE(w.close());
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(w.logic().Quit());
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.logic().Quit(); }, 20000));
  EXPECT_EQ(w.cbDelphis->count(), 3);
  EXPECT_EQ(w.windowHandle(), nullptr);
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(win.errors.empty());
}

// The trees' model keeps to the item-model rules through its refills.
TEST(ShellWindow, RowsModelKeepsTheModelRules) {
  RowsModel model({QStringLiteral("Path")});
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  std::vector<TextRow> rows;
  for (int g = 0; g < 4; ++g) {
    TextRow heading{QStringList{QStringLiteral("List %1").arg(g)}, {}, true};
    for (int i = 0; i < g * 3; ++i) heading.children.push_back("C:\\p" + std::to_string(g) + "\\" + std::to_string(i));
    rows.push_back(std::move(heading));
  }
  rows[1].children.push_back("C:\\Bibliothèque");  // UTF-8 in, Qt text out
  model.setRows(rows);
  ASSERT_EQ(model.rowCount(), 4);
  const QModelIndex third = model.index(2, 0);
  ASSERT_EQ(model.rowCount(third), 6);
  EXPECT_EQ(model.index(5, 0, third).data().toString(), QStringLiteral("C:\\p2\\5"));
  EXPECT_EQ(model.parent(model.index(5, 0, third)), third);
  EXPECT_EQ(model.index(3, 0, model.index(1, 0)).data().toString(), QStringLiteral("C:\\Biblioth\u00e8que"));
  EXPECT_TRUE(model.index(0, 0).data(Qt::FontRole).value<QFont>().bold());
  EXPECT_FALSE(model.index(0, 0, third).data(Qt::FontRole).isValid());
  model.setRows({});
  EXPECT_EQ(model.rowCount(), 0);
}

TEST(ShellWindow, TrayMenuShowsHidesAndQuits) {
  Fixture fx;
  Window win;
  ASSERT_TRUE(win.startUp());
  TFormMain& w = *win.w;
  std::vector<std::string> captions;
  for (QAction* a : w.pm->actions()) captions.push_back(a->text().toStdString());
  EXPECT_EQ(captions, (std::vector<std::string>{"Mirels Menu", "No Menu Items configured", "Quit", "", "Show"}));

  // Any press on the tray icon opens the menu, which names "Show" while hidden.
  for (auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick}) {
    emit w.tray->Tray->activated(reason);
    EXPECT_TRUE(w.pm->isVisible());
    EXPECT_EQ(w.miShowHide->text().toStdString(), "Show");
    w.pm->hide();
  }
  // Leaving the task bar twice is the same as once.
  w.tray->HideOnTaskBar();
  const auto once = w.tray->ExStyle();
  w.tray->HideOnTaskBar();
  EXPECT_EQ(w.tray->ExStyle(), once);
  EXPECT_EQ(once & (WS_EX_APPWINDOW | WS_EX_TOOLWINDOW), WS_EX_TOOLWINDOW);

  w.miShowHide->trigger();
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.pc->isVisible());
  EXPECT_FALSE(w.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(w.logic().ShowCount(), 2);
  emit w.pm->aboutToShow();
  EXPECT_EQ(w.miShowHide->text().toStdString(), "Hide");
  w.miShowHide->trigger();
  EXPECT_FALSE(w.isVisible());

  QSignalSpy quit(qApp, &QCoreApplication::aboutToQuit);
  w.miQuit->trigger();
  EXPECT_TRUE(w.logic().Quit());
  EXPECT_TRUE(win.errors.empty());
}

TEST(ShellWindow, ChoosingAVersionAndToolsButtons) {
  Fixture fx;
  Window win;
  ASSERT_TRUE(win.startUp());
  TFormMain& w = *win.w;
  emit w.cbDelphis->activated(0);
  EXPECT_EQ(Value(w.ixd, "ProductName"), "Delphi Sydney");
  EXPECT_EQ(Column(w.dtvE, 0), (std::vector<std::string>{"Comps"}));

  // "Backup Paths" writes one text file per list into DelphiPaths.
  w.Button5->click();
  for (const char* f : {"Android64.txt", "Linux64.txt", "Win32.txt", "Win64.txt", "WEBCORE.txt"})
    EXPECT_TRUE(fs::exists(fx.home / "DelphiPaths" / f)) << f;
  auto listLines = [&] {
#ifdef _WIN32
    std::istringstream in(fx.hive->wineText());
#else
    std::ifstream in(fx.prefix / "user.reg");
#endif
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
      if (line.rfind("\"Search Path\"", 0) == 0 || line.rfind("\"LibraryPaths\"", 0) == 0) out.push_back(line);
    return out;
  };
  const auto before = listLines();
  ASSERT_EQ(before.size(), 6u);
  const std::string wanted = "\"Search Path\"=\"C:\\\\New\\\\One;C:\\\\New\\\\Two\"";
  ASSERT_EQ(std::count(before.begin(), before.end(), wanted), 0);

  // Change one backed-up list, load it back ("Load Paths"): the store holds
  // it, the registry and the Paths tree do not yet.
  std::ofstream(fx.home / "DelphiPaths" / "Win32.txt", std::ios::trunc) << "C:\\New\\One;C:\\New\\Two";
  w.Button6->click();
  EXPECT_EQ(listLines(), before);
  EXPECT_EQ(Column(w.dtv, 0)[2], "Win32 (5)");

  // "Button9" writes the store to the registry, off the user-interface
  // thread: exactly that one list changed.
  w.Button9->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.Button9->isEnabled(); }, 20000));
  const auto after = listLines();
  ASSERT_EQ(after.size(), before.size());
  int changed = 0;
  for (std::size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i] ? 1 : 0;
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(std::count(after.begin(), after.end(), wanted), 1);
  EXPECT_EQ(Column(w.dtv, 0)[2], "Win32 (5)");  // no handler refreshes the tree

  // "R" reads the registry again: the tree shows the written list.
  w.SpeedButton1->click();
  EXPECT_EQ(Column(w.dtv, 0)[2], "Win32 (2)");
  ASSERT_EQ(w.dtv->childCount(2), 2);
  EXPECT_EQ(w.dtv->childText(2, 1).toStdString(), "C:\\New\\Two");
  EXPECT_EQ(Column(w.dtv, 0)[4], "WEBCORE (2)");
  EXPECT_TRUE(win.errors.empty()) << win.errors.front();
  EXPECT_TRUE(win.messages.empty()) << win.messages.front();
}

TEST(ShellWindow, MissingLibraryVariablesSetTheStatus) {
  Fixture fx(false);
  Window win;
  ASSERT_TRUE(win.startUp());
  EXPECT_EQ(win.w->lbxStatus->text().toStdString(), "Environment not setup correctly");
  EXPECT_EQ(win.w->eDLib->text().toStdString(), "");
}

TEST(ShellWindow, UnreadableRegistryIsReportedAndTheWindowStillComesUp) {
  Fixture fx(true, "WINE REGISTRY Version 2\n[Software\\\\Embarcadero\n\"broken\n");
  Window win;
  ASSERT_TRUE(win.startUp());
  ASSERT_FALSE(win.errors.empty());
  EXPECT_EQ(win.w->cbDelphis->count(), 0);
  win.w->miShowHide->trigger();
  EXPECT_TRUE(win.w->pc->isVisible());
  // Nothing that needs the model fails once more.
  win.w->Button5->click();
  win.w->SpeedButton1->click();
}

TEST(ShellWindow, IdeButtonsAndTheRunningStrip) {
  Fixture fx;
  Window win;
  ASSERT_TRUE(win.startUp());
  TFormMain& w = *win.w;
  const std::string bds = "C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0\\bin\\bds.exe";
  fx.processes->add(bds);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.lbDelphi->text() == "Delphi is running"; }, 6000))
      << w.lbDelphi->text().toStdString();
  EXPECT_TRUE(w.dwrun->isHidden());
  EXPECT_FALSE(w.dwKill->isHidden());
  EXPECT_FALSE(w.dwREstart->isHidden());
  fx.processes->add(bds);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.lbDelphi->text() == "Delphi is running 2 times!"; }, 6000));

  w.dwKill->click();
  EXPECT_EQ(fx.processes->terminated().size(), 2u);
  // The strip changes with the watcher's next count, not with the button.
  EXPECT_EQ(w.lbDelphi->text().toStdString(), "Delphi is running 2 times!");
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.lbDelphi->text() == "Delphi is not running"; }, 6000));
  EXPECT_FALSE(w.dwrun->isHidden());
  EXPECT_TRUE(w.dwKill->isHidden());

  w.dwrun->click();
  const auto started = fx.processes->started();
  ASSERT_EQ(started.size(), 1u);
  const auto& start = started.front();
#ifdef _WIN32
  // The IDE itself, at the file its registry path names (here below the fixture).
  EXPECT_EQ(start.program, mirels::platform::MapToLocal(bds).string());
#else
  EXPECT_EQ(start.program, "wine");  // the launcher setting's default
  ASSERT_EQ(start.args.size(), 1u);
  EXPECT_NE(start.args[0].find("bds.exe"), std::string::npos);
#endif
  EXPECT_TRUE(win.errors.empty());
}

TEST(ShellWindow, WatcherCountsRealProcesses) {
  Fixture fx(true, {}, true);
  // A program that the process table sees as the IDE: a copy of sleep (on
  // Windows, of the stand-in IDE) named bds.exe.
  const fs::path ide = fx.root / "bds.exe";
#ifdef _WIN32
  fs::copy_file(MIRELS_BDS_STANDIN, ide);
#else
  fs::copy_file("/bin/sleep", ide);
#endif
  Window win;
  ASSERT_TRUE(win.startUp());
  QProcess p;
  p.start(QString::fromStdString(ide.string()), {QStringLiteral("30")});
  ASSERT_TRUE(p.waitForStarted(5000));
  // Other tests may run IDE stand-ins of their own: only "running" is certain.
  EXPECT_TRUE(QTest::qWaitFor([&] { return win.w->lbDelphi->text().startsWith("Delphi is running"); }, 8000))
      << win.w->lbDelphi->text().toStdString();
  EXPECT_TRUE(win.w->dwrun->isHidden());
  EXPECT_FALSE(win.w->dwKill->isHidden());
  EXPECT_FALSE(win.w->dwREstart->isHidden());
  p.kill();
  p.waitForFinished(5000);
}

TEST(ShellWindow, ApplicationCatchesWhatAnEventHandlerLetsEscape) {
  struct Thrower : QObject {
    bool event(QEvent*) override { throw std::runtime_error("handler failed"); }
  } thrower;
  auto* app = static_cast<TApplication*>(QCoreApplication::instance());
  std::vector<std::string> shown;
  auto keep = app->showException;
  app->showException = [&](const std::string& m) { shown.push_back(m); };
  QEvent e(QEvent::User);
  QCoreApplication::sendEvent(&thrower, &e);
  app->showException = keep;
  EXPECT_EQ(shown, (std::vector<std::string>{"handler failed"}));
}

// A loopback port that nothing listens on: taken from the system, then let go.
// A loopback port that nothing listens on: bound, served and stopped, so the
// socket is closed again (a server that never listened keeps it open, and a
// connection to it would wait for an answer instead of being refused).
int ClosedPort() {
  httplib::Server s;
  const int port = s.bind_to_any_port("127.0.0.1");
  std::thread serving([&s] { s.listen_after_bind(); });
  while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  s.stop();
  serving.join();
  return port;
}

TEST(ShellWindow, AbsentFileServerStopsCreationAndTheStartPagesStillWork) {
  Fixture fx;
  SetEnv("MIRELS_FILE_SERVER", ("127.0.0.1:" + std::to_string(ClosedPort())).c_str());
  SetEnv("MIRELS_WELCOME_HOST", "welcome.test");
  mirels::platform::ResetCurrentSettings();
  mirels::tLogInfo facts;  // read mode: the fields are the facts
  facts.FDeviceName = "pc1";
  facts.FDeviceIP = "10.0.0.5";
  facts.FDeviceIPs = "10.0.0.5,192.168.1.9";
  facts.FDeviceMAC = "00-11-22-33-44-55";

  ShellStart start(ApplicationDir());
  TFormMain* form = nullptr;
  auto url = [&start] { return start.WelcomeURL(); };
  Window win(start.Steps([&] { form->loadWB(url); }, [&] { form->ShowSystem(ReadSystemFacts(facts)); }));
  form = win.w.get();
  form->BindMirelsButtons(url, [&start] { start.Button3Click(); });
  UnsetEnv("MIRELS_FILE_SERVER");
  UnsetEnv("MIRELS_WELCOME_HOST");

  EXPECT_EQ(form->logic().FailedCreationStep(), "loadFS");
  ASSERT_EQ(win.errors.size(), 1u);
  EXPECT_TRUE(start.CFG && start.Icons);
  EXPECT_TRUE(fs::exists(fx.home / "CFG" / "(tMirel64CFG).json"));
  EXPECT_EQ(form->logic().Installations(), nullptr);

  ASSERT_TRUE(win.startUp());
  EXPECT_EQ(form->cbDelphis->count(), 0);
  EXPECT_EQ(form->ePC->text().toStdString(), "pc1");
  EXPECT_EQ(form->eIP->text().toStdString(), "10.0.0.5");
  EXPECT_EQ(form->eOther->toPlainText().toStdString(), "10.0.0.5,192.168.1.9");
  EXPECT_EQ(form->eMac->text().toStdString(), "00-11-22-33-44-55");
  EXPECT_EQ(form->ePub->text().toStdString(), "eIP");
  // The start-up stopped: the Delphi page says where and why.
  EXPECT_EQ(form->lbDelphi->text().toStdString(), "Start-up stopped");
  EXPECT_NE(form->lbStartup->text().indexOf("step 8 of 11 (starting from the file server)"), -1);
  // The welcome view still comes (the browser engine's, or in a build
  // without it the simple HTML view), with the built-in address.
  ASSERT_NE(form->edge, nullptr);
  QWidget* first = form->edge;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->WelcomeAddress().isEmpty(); }, 30000));
  EXPECT_EQ(form->WelcomeAddress().toStdString(), "https://welcome.test");

  form->Button1->click();  // a further view takes the field; the first stays
  ASSERT_NE(form->edge, first);
  EXPECT_EQ(first->parent(), form->pMirels);
  EXPECT_EQ(form->edge->parent(), form->pMirels);
  form->Button2->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->WelcomeAddress() == "https://example.com/"; }, 30000))
      << form->WelcomeAddress().toStdString();
  form->Button3->click();  // no client: said, not used
  EXPECT_EQ(win.errors.size(), 2u);
  form->Button7->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return win.errors.size() == 3u; }, 20000));
}

// The file server of a test: the path map, the configuration file below its
// first root, and the welcome page the configuration names.
struct ServedStart {
  fstest::TempDir dir;
  fstest::TestServer server{dir.path()};
  std::string welcome;

  explicit ServedStart(const std::string& welcomePath = "/welcome") {
    welcome = server.base() + welcomePath;
    fstest::WriteFile(dir.path() / "data/Dev/Mirels/cfg.json", R"({"urlWelcome":")" + welcome + R"("})");
    server.On(welcomePath, [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body><h1>Welcome</h1></body></html>", "text/html");
    });
    SetEnv("MIRELS_FILE_SERVER", ("127.0.0.1:" + std::to_string(server.port())).c_str());
    mirels::platform::ResetCurrentSettings();
  }
  ~ServedStart() {
    UnsetEnv("MIRELS_FILE_SERVER");
    mirels::platform::ResetCurrentSettings();
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(server.port()); }
  int requests(const std::string& path) { return static_cast<int>(server.seen(path).size()); }
};

// The whole start as the program runs it: the start-up objects, the web view
// and the System page from `facts`.
struct StartedWindow {
  ShellStart start{ApplicationDir()};
  TFormMain* form = nullptr;
  std::unique_ptr<Window> win;
  explicit StartedWindow(mirels::tLogInfo& facts) {
    auto url = [this] { return start.WelcomeURL(); };
    win = std::make_unique<Window>(
        start.Steps([this, url] { form->loadWB(url); }, [this, &facts] { form->ShowSystem(ReadSystemFacts(facts)); }));
    form = win->w.get();
    form->BindMirelsButtons(url, [this] { start.Button3Click(); });
  }
};

// The welcome view is made while the window is still hidden and asks the
// server for the page that the server's configuration names, before anyone
// picks "Show". Run as root (as CI does), the engine starts without its
// sandbox; it renders in software on the offscreen platform. (A build
// without the engine asks with its simple HTML view.)
TEST(ShellWindow, WelcomeViewRequestsTheConfiguredPageBeforeTheFirstShow) {
  Fixture fx;
  ServedStart served;
  mirels::tLogInfo facts;
  StartedWindow s(facts);
  ASSERT_TRUE(s.form->logic().FailedCreationStep().empty()) << s.win->errors.front();
  EXPECT_EQ(s.start.WelcomeURL(), served.welcome);
  ASSERT_TRUE(s.win->startUp());
  ASSERT_NE(s.form->edge, nullptr);
  EXPECT_TRUE(s.form->lbWelcome->isHidden());
  ASSERT_TRUE(QTest::qWaitFor([&] { return served.requests("/welcome") > 0; }, 60000))
      << "root: " << mirels::platform::RunningAsRootUser()
      << ", QTWEBENGINE_DISABLE_SANDBOX=" << qgetenv("QTWEBENGINE_DISABLE_SANDBOX").toStdString();
  EXPECT_FALSE(s.form->isVisible());
  EXPECT_EQ(s.form->WelcomeAddress().toStdString(), served.welcome);
  EXPECT_EQ(s.form->logic().ShowCount(), 1);
  EXPECT_TRUE(s.win->errors.empty()) << s.win->errors.front();
}

// Qt's own messages go to the log: the Windows program has no console.
TEST(ShellWindow, QtMessagesGoToTheLog) {
  std::mutex m;
  std::vector<std::string> seen;
  mirels::quern().SetOnLogSentSimples([&](const std::string& msg, const std::string&) {
    std::lock_guard<std::mutex> lock(m);
    seen.push_back(msg);
  });
  qWarning("a warning of Qt's, number %d", 42);
  mirels::quern().SetOnLogSentSimples(nullptr);
  std::lock_guard<std::mutex> lock(m);
  EXPECT_TRUE(
      std::any_of(seen.begin(), seen.end(),
                  [](const std::string& s) { return s.find("a warning of Qt's, number 42") != std::string::npos; }))
      << seen.size() << " records";
}

// The Mirels page shows the welcome page that the server's configuration
// names: in a build without the browser engine (the Windows build), in the
// simple HTML view, heading and all.
TEST(ShellWindow, MirelsPageShowsTheWelcomePagesHeading) {
#ifndef MIRELS_WELCOME_TEXT_VIEW
  GTEST_SKIP() << "this build shows the page with the browser engine, whose text the window cannot read "
                  "(WelcomeViewRequestsTheConfiguredPageBeforeTheFirstShow checks it is asked for)";
#else
  Fixture fx;
  ServedStart served;
  served.server.On("/welcome", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><body><h1>Welcome to Mirels</h1><p>Your paths, your versions.</p></body></html>",
                    "text/html");
  });
  mirels::tLogInfo facts;
  StartedWindow s(facts);
  ASSERT_TRUE(s.form->logic().FailedCreationStep().empty()) << s.win->errors.front();
  ASSERT_TRUE(s.win->startUp());
  auto* view = qobject_cast<QTextBrowser*>(s.form->edge);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return view->toPlainText().contains(QLatin1String("Welcome to Mirels")); }, 30000))
      << view->toPlainText().toStdString();
  EXPECT_TRUE(s.form->lbWelcome->isHidden());
  EXPECT_EQ(s.form->WelcomeAddress().toStdString(), served.welcome);
  EXPECT_TRUE(s.win->errors.empty()) << s.win->errors.front();
#endif
}

// Shown, the Mirels page keeps its buttons at the top, whether the welcome
// page has its view or only the line that says why it has none.
TEST(ShellWindow, MirelsPageKeepsItsButtonsAtTheTop) {
  Fixture fx;
  ServedStart served;
  mirels::tLogInfo facts;
#ifndef MIRELS_WELCOME_TEXT_VIEW
  // No browser module: no view, the line says why.
  const QString module = WebViewModulePath();
  SetWebViewModulePath(QString::fromStdString((fx.root / "no-such-module").string()));
#endif
  StartedWindow s(facts);
  ASSERT_TRUE(s.win->startUp());
  s.form->resize(900, 700);
  s.form->miShowHide->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.form->isVisible(); }, 5000));
  QWidget* page = s.form->pMirels;
  auto* panel = page->findChild<QWidget*>(QStringLiteral("Panel1"));
  ASSERT_NE(panel, nullptr);
  const int top = page->layout()->contentsMargins().top();
  EXPECT_LE(panel->geometry().top(), top + 2) << "the buttons are " << panel->geometry().top() << " px down";
  QWidget* below = s.form->edge ? s.form->edge : static_cast<QWidget*>(s.form->lbWelcome);
  EXPECT_TRUE(below->isVisible());
  EXPECT_GE(below->geometry().top(), panel->geometry().bottom());
  EXPECT_GT(below->height(), page->height() / 2);
#ifndef MIRELS_WELCOME_TEXT_VIEW
  EXPECT_EQ(s.form->edge, nullptr);
  SetWebViewModulePath(module);
#endif
}

TEST(ShellWindow, WebEngineSettingsForRootAndSoftwareRendering) {
  // Set once by the test program as by the tool, before the application.
  const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  EXPECT_NE(flags.indexOf("--disable-gpu"), -1);
  EXPECT_EQ(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"), mirels::platform::RunningAsRootUser());
  // Set for little memory; the zygote processes go only where the sandbox does.
  EXPECT_NE(flags.indexOf("--enable-low-end-device-mode"), -1);
  EXPECT_NE(flags.indexOf("--js-flags=--lite-mode"), -1);
  EXPECT_EQ(flags.indexOf("--no-zygote") != -1, qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"));
}

// No engine module: no view and no page; the tab says why and the rest of
// the window works.
// (A build without the browser engine has no module to be without: it shows
// the page in the simple HTML view.)
#ifndef MIRELS_WELCOME_TEXT_VIEW
TEST(ShellWindow, WithoutTheBrowserModuleTheWindowWorksWithoutAPage) {
  Fixture fx;
  const QString module = WebViewModulePath();
  SetWebViewModulePath(QString::fromStdString((fx.root / "no-such-module").string()));
  ServedStart served;
  mirels::tLogInfo facts;
  StartedWindow s(facts);
  const bool started = s.win->startUp();
  SetWebViewModulePath(module);
  ASSERT_TRUE(started);
  EXPECT_EQ(s.form->edge, nullptr);
  EXPECT_FALSE(s.form->lbWelcome->isHidden());
  EXPECT_NE(s.form->lbWelcome->text().indexOf("cannot be shown"), -1);
  EXPECT_EQ(s.form->cbDelphis->count(), 3);
  EXPECT_TRUE(s.win->errors.empty());
  QTest::qWait(300);
  EXPECT_EQ(served.requests("/welcome"), 0);
}
#endif

// A file server that answers 500: the window says where start-up stopped and
// why, naming the server and the operation, and shows none of its design
// texts; the tray menu still shows, hides and quits.
TEST(ShellWindow, FileServerErrorStopsStartUpAndTheWindowSaysSo) {
  Fixture fx;
  ServedStart served;
  served.server.On("/fs2/iFS/GetPathMap", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("<html>oops</html>", "text/html");
  });
  mirels::tLogInfo facts;
  StartedWindow s(facts);
  TFormMain& w = *s.form;
  const std::string message = "Reading the path map from the file server " + served.host() + " failed: File server " +
                              served.host() + " answered GetPathMap with 500 Internal Server Error";
  ASSERT_EQ(s.win->errors, (std::vector<std::string>{message}));
  EXPECT_EQ(w.logic().FailedCreationStep(), "loadFS");
  ASSERT_TRUE(s.win->startUp());

  EXPECT_EQ(w.lbDelphi->text().toStdString(), "Start-up stopped");
  EXPECT_FALSE(w.lbStartup->isHidden());
  EXPECT_EQ(w.lbStartup->text().toStdString(),
            "Start-up stopped at step 8 of 11 (starting from the file server): " + message);
  for (QWidget* b : std::initializer_list<QWidget*>{w.SpeedButton1, w.dwKill, w.dwREstart, w.dwrun})
    EXPECT_TRUE(b->isHidden()) << b->objectName().toStdString();
  EXPECT_TRUE(w.skDelphi->isHidden());
  EXPECT_EQ(w.lbd->text().toStdString(), "");
  EXPECT_EQ(w.cbDelphis->count(), 0);
  EXPECT_EQ(served.requests("/fs2/iFS/DownloadFileText"), 0);

  ASSERT_NE(w.tray, nullptr);
  emit w.pm->aboutToShow();
  EXPECT_EQ(w.miShowHide->text().toStdString(), "Show");
  w.miShowHide->trigger();
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.pc->isVisible());
  w.miShowHide->trigger();
  EXPECT_FALSE(w.isVisible());
  w.miQuit->trigger();
  EXPECT_TRUE(w.logic().Quit());
  EXPECT_EQ(s.win->errors.size(), 1u);
}

// A refused setting and a file server that answers 500: the window's
// start-up text names the refused value after the failure (its default may
// be why the exchange failed).
TEST(ShellWindow, ARefusedSettingIsNamedInTheStartUpText) {
  Fixture fx;
  fstest::WriteFile(fx.home / "mirels.ini", "LogQueueBytes=1\n");
  ServedStart served;
  served.server.On("/fs2/iFS/GetPathMap", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  mirels::tLogInfo facts;
  StartedWindow s(facts);
  const std::string refused = "Settings file " + (fx.home / "mirels.ini").string() +
                              ", line 1: LogQueueBytes '1' is refused (accepted: a whole number of bytes from 65536 "
                              "to 1073741824); the default '67108864' is used";
  const std::string message = "Reading the path map from the file server " + served.host() + " failed: File server " +
                              served.host() + " answered GetPathMap with 500 Internal Server Error\n" + refused;
  ASSERT_EQ(s.win->errors, (std::vector<std::string>{message}));
  ASSERT_TRUE(s.win->startUp());
  EXPECT_EQ(s.form->lbStartup->text().toStdString(),
            "Start-up stopped at step 8 of 11 (starting from the file server): " + message);
}

// The System page from live device facts: the offscreen platform's screen
// through the shell's display source, and the hardware address of the
// adapter that carries the device's address (the in-memory network facts
// list a down adapter with a hardware address first).
TEST(ShellWindow, SystemPageShowsTheScreenAndTheMacOfTheDeviceAddress) {
  Fixture fx;
  ServedStart served;
  auto network = std::make_shared<mirels::platform::memory::MemoryNetwork>();
  mirels::platform::NetworkAdapter ifb0, eth0;
  ifb0.name = "ifb0";
  ifb0.address = "2e:e8:3c:ec:13:a3";
  eth0.name = "eth0";
  eth0.address = "02:fc:00:00:00:01";
  eth0.ipAddress = {"192.0.2.2"};
  network->adapterList = {ifb0, eth0};
  network->ips = {"192.0.2.2"};
  network->macs = {ifb0.address, eth0.address};
  auto keep = mirels::platform::SetCurrentNetwork(network);
  auto facts = mirels::tLogInfo::createAndGet();
  facts->GetInfo();
  StartedWindow s(*facts);
  ASSERT_TRUE(s.win->startUp());
  mirels::platform::SetCurrentNetwork(keep);

  TFormMain& w = *s.form;
  EXPECT_EQ(w.eIP->text().toStdString(), "192.0.2.2");
  EXPECT_EQ(w.eMac->text().toStdString(), "02:fc:00:00:00:01");
  const QRect g = QGuiApplication::primaryScreen()->geometry();
  const QString expected = QStringLiteral("%1 screen%2, primary %3x%4 at scale %5")
                               .arg(QGuiApplication::screens().size())
                               .arg(QGuiApplication::screens().size() == 1 ? "" : "s")
                               .arg(g.width())
                               .arg(g.height())
                               .arg(QGuiApplication::primaryScreen()->devicePixelRatio());
  EXPECT_EQ(w.eScreen->text(), expected);
  EXPECT_GT(g.width(), 0);
  EXPECT_EQ(facts->FDeviceWidth, g.width());
}

// No registry file: the window says so, naming the file and what chose it.
// It shows the running state the watcher knows, no "R" (no version is
// shown), and none of its design texts.
TEST(ShellWindow, NoRegistryFileIsSaidWithItsPathAndTheSettingThatChoosesIt) {
  if (mirels::testing::kWindows) GTEST_SKIP() << "on Windows the hive is the user's own: it is always there";
  for (bool fromIni : {false, true}) {
    Fixture fx;
    const fs::path reg = fx.root / "elsewhere" / "user.reg";
    std::string chosenBy = "the environment variable MIRELS_REGISTRY";
    if (fromIni) {
      UnsetEnv("MIRELS_REGISTRY");
      std::ofstream(fx.home / "mirels.ini") << "Registry=" << reg.string() << "\n";
      chosenBy = "the setting Registry in " + (fx.home / "mirels.ini").string() +
                 " (the environment variable MIRELS_REGISTRY overrides it)";
    } else {
      SetEnv("MIRELS_REGISTRY", reg.string().c_str());
    }
    mirels::platform::ResetCurrentSettings();
    Window win;
    ASSERT_TRUE(win.startUp());
    TFormMain& w = *win.w;
    EXPECT_EQ(Notice(w), "No registry was found at " + reg.string() + ". It is chosen by " + chosenBy + ".");
    EXPECT_EQ(w.cbDelphis->count(), 0);
    EXPECT_EQ(w.lbDelphi->text().toStdString(), "Delphi is not running");
    EXPECT_FALSE(w.skDelphi->isHidden());
    EXPECT_FALSE(w.dwrun->isHidden());
    for (QWidget* b : std::initializer_list<QWidget*>{w.SpeedButton1, w.dwKill, w.dwREstart})
      EXPECT_TRUE(b->isHidden()) << b->objectName().toStdString();
    EXPECT_EQ(w.lbd->text().toStdString(), "");
    EXPECT_EQ(w.dtv->topLevelItemCount(), 0);
    EXPECT_TRUE(win.errors.empty());
    EXPECT_FALSE(fs::exists(reg));  // looking made nothing
    if (!fromIni) Shot(w, w.pDelphi, nullptr, "1-no-registry");
    UnsetEnv("MIRELS_REGISTRY");
  }
}

// One value of the wrong type costs only its version: the version is listed
// with its problem (key, value, expected type) and cannot be picked, the
// others load, and the later start-up steps (the System page, the welcome
// page) run.
TEST(ShellWindow, AValueOfTheWrongTypeCostsOnlyItsVersion) {
  Fixture fx(true, DemoRegistryWith("\"ProductVersion\"=\"28\"", "\"ProductVersion\"=dword:0000001d"));
  ServedStart served;
  mirels::tLogInfo facts;
  facts.FDeviceName = "pc1";
  facts.FDeviceIPs = "10.0.0.5,192.168.1.9";
  StartedWindow s(facts);
  ASSERT_TRUE(s.win->startUp());
  TFormMain& w = *s.form;
  const std::string what =
      "the value \"ProductVersion\" holds REG_DWORD 0x0000001d (29) where text (REG_SZ) is expected";
  EXPECT_EQ(Items(w.cbDelphis),
            (std::vector<std::string>{"Delphi Sydney", "22.0 cannot be read: " + what, "Delphi Athens"}));
  EXPECT_TRUE(ItemEnabled(w.cbDelphis, 0));
  EXPECT_FALSE(ItemEnabled(w.cbDelphis, 1));
  EXPECT_EQ(w.cbDelphis->currentIndex(), 2);
  EXPECT_EQ(Value(w.ixd, "ProductName"), "Delphi Athens");
  EXPECT_EQ(Notice(w), "HKEY_CURRENT_USER\\SOFTWARE\\Embarcadero\\BDS\\22.0 cannot be read: " + what +
                           ". This version is not loaded.");
  // The later steps ran.
  EXPECT_EQ(w.ePC->text().toStdString(), "pc1");
  EXPECT_EQ(w.eOther->toPlainText().toStdString(), "10.0.0.5,192.168.1.9");
  EXPECT_TRUE(w.edge != nullptr || !w.lbWelcome->isHidden());
  EXPECT_TRUE(s.win->errors.empty()) << s.win->errors.front();
  Shot(w, w.pDelphi, nullptr, "2-wrong-type");
  if (std::getenv("MIRELS_SHOTS_DIR")) {
    // The version list as it opens.
    w.cbDelphis->showPopup();
    QTest::qWait(300);
    const QString file = QDir(QString::fromUtf8(std::getenv("MIRELS_SHOTS_DIR"))).filePath("2-wrong-type-list.png");
    EXPECT_TRUE(w.cbDelphis->view()->window()->grab().save(file));
    w.cbDelphis->hidePopup();
  }
  // The other readable version can be picked.
  w.cbDelphis->setCurrentIndex(0);
  emit w.cbDelphis->activated(0);
  EXPECT_EQ(Value(w.ixd, "ProductName"), "Delphi Sydney");
}

// After start-up stopped (the strip hidden), a version that loads brings back
// "R" and the running indicator.
TEST(ShellWindow, RefreshAndTheIndicatorComeBackOnceAVersionLoads) {
  Fixture fx;
  Window win;
  ASSERT_TRUE(win.startUp());
  TFormMain& w = *win.w;
  w.ShowStartStopped("Start-up stopped at loading the installations: test");
  ASSERT_TRUE(w.SpeedButton1->isHidden());
  ASSERT_TRUE(w.skDelphi->isHidden());
  emit w.cbDelphis->activated(0);
  EXPECT_FALSE(w.SpeedButton1->isHidden());
  EXPECT_FALSE(w.skDelphi->isHidden());
  EXPECT_EQ(w.lbDelphi->text().toStdString(), "Delphi is not running");
  EXPECT_FALSE(w.dwrun->isHidden());
}

// Every Tools action ends with one line that says what it did, or why it
// failed with the warning icon.
TEST(ShellWindow, ToolsActionsEachEndWithALineSayingWhatTheyDid) {
  Fixture fx;
  Window win;
  ASSERT_TRUE(win.startUp());
  TFormMain& w = *win.w;
  const std::string saved = (fx.home / "DelphiPaths").string();
  w.Button5->click();
  EXPECT_EQ(ToolsText(w), "Backup Paths saved 5 lists to " + saved + ".");
  EXPECT_TRUE(ToolsIconIs(w, QStyle::SP_MessageBoxInformation));
  Shot(w, w.pDelphi, w.pcDelphi->widget(w.pcDelphi->count() - 1), "4-tools-backup");
  w.Button6->click();
  EXPECT_EQ(ToolsText(w), "Loaded 5 lists from " + saved +
                              " (Android64, Linux64, WEBCORE, Win32 and Win64); they reach the registry with Button9.");
  EXPECT_TRUE(ToolsIconIs(w, QStyle::SP_MessageBoxInformation));
  w.Button8->click();
  EXPECT_EQ(ToolsText(w), "No list was loaded from " + (fx.home / "dl" / "DelphiPaths").string() +
                              ": it holds no text file named after a list.");
  EXPECT_TRUE(ToolsIconIs(w, QStyle::SP_MessageBoxWarning));

  const std::string below =
      " to the registry below HKEY_CURRENT_USER\\Software\\Embarcadero\\BDS\\23.0\\Library and "
      "HKEY_CURRENT_USER\\Software\\tmssoftware\\TMS WEB Core";
  w.Button9->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.Button9->isEnabled(); }, 20000));
  EXPECT_EQ(ToolsText(w), "Wrote 5 lists" + below + ".");
  EXPECT_TRUE(ToolsIconIs(w, QStyle::SP_MessageBoxInformation));

  // A list whose key has gone since the reading is not written: the line
  // says so with the warning icon, and the store's message reaches the user.
  ASSERT_TRUE(mirels::platform::CurrentUserRegistry().deleteKey("Software\\Embarcadero\\BDS\\23.0\\Library\\Win64"));
  w.Button9->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.Button9->isEnabled(); }, 20000));
  const std::string failed =
      "SavetoREg failed: Registry key not found: Software\\Embarcadero\\BDS\\23.0\\Library\\Win64";
  EXPECT_EQ(ToolsText(w), "Wrote 4 of 5 lists" + below + "; " + failed);
  EXPECT_TRUE(ToolsIconIs(w, QStyle::SP_MessageBoxWarning));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !win.messages.empty(); }, 5000));
  EXPECT_EQ(win.messages, (std::vector<std::string>{failed}));
  Shot(w, w.pDelphi, w.pcDelphi->widget(w.pcDelphi->count() - 1), "4-tools-write-failed");
  EXPECT_TRUE(win.errors.empty());
}

// A hive whose first write waits: the registry write-back is slow.
class SlowWrites : public mirels::platform::Registry {
 public:
  SlowWrites(std::shared_ptr<mirels::platform::Registry> inner, std::chrono::milliseconds wait)
      : inner_(std::move(inner)), wait_(wait) {}
  std::unique_ptr<mirels::platform::RegistryKeyBackend> openKeyBackend(std::string_view path,
                                                                       mirels::platform::RegistryAccess access,
                                                                       bool create) override {
    if (access == mirels::platform::RegistryAccess::ReadWrite && !waited_.exchange(true))
      std::this_thread::sleep_for(wait_);
    return inner_->openKeyBackend(path, access, create);
  }
  bool keyExists(std::string_view path) override { return inner_->keyExists(path); }
  bool deleteKey(std::string_view path) override { return inner_->deleteKey(path); }

 private:
  std::shared_ptr<mirels::platform::Registry> inner_;
  std::chrono::milliseconds wait_;
  std::atomic<bool> waited_{false};
};

// The path-list download and the registry write-back run off the
// user-interface thread: a tab clicked while they run answers within 100 ms;
// the window shows that work is under way, and the buttons that would start
// the same work, or use what it uses, wait until it ends.
TEST(ShellWindow, DownloadAndWriteBackLeaveTheWindowAnswering) {
  Fixture fx;
  ServedStart served;
  // Two path lists, each taking 1.5 s to come.
  for (const char* f : {"Win32.txt", "Win64.txt"})
    fstest::WriteFile(served.dir.path() / "dev/delphi/Paths" / f, std::string("C:\\From\\") + f);
  served.server.On("/fs2/iFS/GetItems", [&served](const httplib::Request&, httplib::Response& res) {
    nlohmann::json files = nlohmann::json::array();
    for (const char* f : {"Win32.txt", "Win64.txt"}) {
      auto r = served.server.Record(std::string("d:\\dev\\delphi\\Paths\\") + f);
      r["fJustFN"] = f;
      files.push_back(r);
    }
    res.set_content(
        nlohmann::json{{"root", "d:\\dev\\delphi\\Paths"}, {"fExists", true}, {"url", ""}, {"files", files}}.dump(),
        "application/json");
  });
  served.server.On("/fs2/iFS/DownloadFile", [&served](const httplib::Request& req, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const fs::path p = served.server.Local(nlohmann::json::parse(req.body)["apath"].get<std::string>());
    res.set_content(fstest::ReadFile(p), "application/octet-stream");
  });
  mirels::tLogInfo facts;
  StartedWindow s(facts);
  ASSERT_TRUE(s.win->startUp());
  TFormMain& w = *s.form;
  w.miShowHide->trigger();
  w.pc->setCurrentWidget(w.pDelphi);

  // Clicks the tab "System" 300 ms after the start of `act`, and answers
  // how long after that the tab was shown.
  auto answerWhile = [&](const std::function<void()>& act) {
    w.pc->setCurrentWidget(w.pDelphi);
    QElapsedTimer t;
    qint64 shown = -1;
    auto c = QObject::connect(w.pc, &QTabWidget::currentChanged, [&] { shown = t.elapsed(); });
    QTimer::singleShot(
        300, &w, [&] { QTest::mouseClick(w.pc->tabBar(), Qt::LeftButton, {}, w.pc->tabBar()->tabRect(2).center()); });
    t.start();
    act();
    const bool answered = QTest::qWaitFor([&] { return shown >= 0; }, 20000);
    QObject::disconnect(c);
    return answered ? shown - 300 : qint64(999999);
  };

  qint64 late = answerWhile([&] {
    w.Button7->click();
    // Under way: said, shown, and "dl", "Load" and "Button3" wait.
    EXPECT_FALSE(w.Button7->isEnabled());
    EXPECT_FALSE(w.Button8->isEnabled());
    EXPECT_FALSE(w.Button3->isEnabled());
    EXPECT_TRUE(w.Button9->isEnabled());
    EXPECT_TRUE(Busy(w) && !Busy(w)->isHidden());
    EXPECT_EQ(ToolsText(w), "Downloading the path lists of d:\\dev\\delphi\\Paths from the file server...");
  });
  EXPECT_LT(late, 100) << "the tab answered " << late << " ms late while the download ran";
  EXPECT_EQ(w.pc->currentWidget(), w.pSystem);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.Button7->isEnabled(); }, 20000));
  EXPECT_TRUE(w.Button8->isEnabled() && w.Button3->isEnabled());
  EXPECT_TRUE(Busy(w) && Busy(w)->isHidden());
  const fs::path dl = fx.home / "dl" / "DelphiPaths";
  EXPECT_EQ(ToolsText(w), "Downloaded 2 path lists from d:\\dev\\delphi\\Paths on the file server " + served.host() +
                              " to " + dl.string() + ".");
  EXPECT_EQ(fstest::ReadFile(dl / "Win64.txt"), "C:\\From\\Win64.txt");

  // The write-back: its first write waits 1.5 s.
  auto hive = std::make_shared<mirels::platform::memory::MemoryRegistry>();
#ifdef _WIN32
  hive->loadWineText(fx.hive->wineText());
#else
  hive->loadWineText(fstest::ReadFile(fx.prefix / "user.reg"));
#endif
  auto keep = mirels::platform::SetCurrentUserRegistry(
      std::make_shared<SlowWrites>(hive, std::chrono::milliseconds(1500)));
  emit w.cbDelphis->activated(2);  // the store reads the lists from this hive
  late = answerWhile([&] {
    w.Button9->click();
    for (QWidget* b :
         std::initializer_list<QWidget*>{w.Button9, w.Button5, w.Button6, w.Button8, w.SpeedButton1, w.cbDelphis})
      EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(w.Button7->isEnabled());
    EXPECT_TRUE(Busy(w) && !Busy(w)->isHidden());
    EXPECT_EQ(ToolsText(w), "Writing 5 lists to the registry...");
  });
  EXPECT_LT(late, 100) << "the tab answered " << late << " ms late while the write-back ran";
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.Button9->isEnabled(); }, 20000));
  EXPECT_TRUE(w.cbDelphis->isEnabled() && w.SpeedButton1->isEnabled());
  EXPECT_EQ(ToolsText(w).rfind("Wrote 5 lists to the registry below ", 0), 0u) << ToolsText(w);
  mirels::platform::SetCurrentUserRegistry(keep);
  EXPECT_TRUE(s.win->errors.empty()) << s.win->errors.front();
}

// With no file server, the welcome tab shows a page of our own that says the
// welcome page could not be loaded, from where and why, instead of the
// browser engine's error page.
TEST(ShellWindow, WelcomePageThatCannotBeLoadedIsSaidByAPageOfOurOwn) {
#if !defined(MIRELS_WEBVIEW_MODULE) && !defined(MIRELS_WELCOME_TEXT_VIEW)
  GTEST_SKIP() << "this build has no browser module (no Qt WebEngine): no welcome view";
#else
  Fixture fx;
  const std::string welcome = "127.0.0.1:" + std::to_string(ClosedPort());
  SetEnv("MIRELS_FILE_SERVER", ("127.0.0.1:" + std::to_string(ClosedPort())).c_str());
  SetEnv("MIRELS_WELCOME_HOST", welcome.c_str());
  mirels::platform::ResetCurrentSettings();
  mirels::tLogInfo facts;
  StartedWindow s(facts);
  UnsetEnv("MIRELS_FILE_SERVER");
  UnsetEnv("MIRELS_WELCOME_HOST");
  ASSERT_TRUE(s.win->startUp());
  TFormMain& w = *s.form;
  auto text = std::make_shared<QString>();
#ifdef MIRELS_WEBVIEW_MODULE
  auto* view = qobject_cast<QWebEngineView*>(w.edge);
  ASSERT_NE(view, nullptr);
  // The page's text, asked for again once the last answer came.
  auto asking = std::make_shared<bool>(false);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        if (!*asking) {
          *asking = true;
          view->page()->toPlainText([text, asking](const QString& t) {
            *text = t;
            *asking = false;
          });
        }
        return text->contains(QStringLiteral("could not be loaded"));
      },
      60000))
      << text->toStdString();
#else
  // The simple HTML view of a build without the browser engine.
  auto* view = qobject_cast<QTextBrowser*>(w.edge);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        *text = view->toPlainText();
        return text->contains(QStringLiteral("could not be loaded"));
      },
      60000))
      << text->toStdString();
#endif
  EXPECT_TRUE(text->startsWith(QStringLiteral("The welcome page could not be loaded"))) << text->toStdString();
  EXPECT_TRUE(text->contains(QString::fromStdString("From: https://" + welcome))) << text->toStdString();
#ifdef MIRELS_WEBVIEW_MODULE
  EXPECT_TRUE(text->contains(QStringLiteral(
      "Why: nothing answers at that address (the connection was refused) (net::ERR_CONNECTION_REFUSED)")))
      << text->toStdString();
  EXPECT_FALSE(text->contains(QStringLiteral("can't be reached")));
#else
  // Why, in the words of the program's HTTP client.
  const qsizetype why = text->indexOf(QStringLiteral("Why: "));
  ASSERT_NE(why, -1) << text->toStdString();
  EXPECT_GT(text->mid(why + 5).trimmed().size(), 0) << text->toStdString();
#endif
  // The address stays the one the view was sent to.
  EXPECT_EQ(w.WelcomeAddress().toStdString(), "https://" + welcome);
  Shot(w, w.pMirels, nullptr, "5-welcome-not-loaded");
#endif
}

// The demo set-up starts a stand-in IDE, never Wine, and leaves its own
// files (the prefix with its registry) as they were.
TEST(ShellWindow, DemoSetUpStartsAStandInIdeAndLeavesItsFilesAlone) {
  if (mirels::testing::kWindows) GTEST_SKIP() << "the demo set-up is a Linux shell script";
  const fs::path demo = mirels::testing::MakeTempDir("mirels-demo-");
  QProcess sh;
  sh.start(
      QStringLiteral("bash"),
      {QStringLiteral("-c"),
       QStringLiteral("set -e; root=$1; demo=$2; fileserver=/nonexistent; source \"$root/scripts/demo-setup.sh\"; "
                      "env -0"),
       QStringLiteral("demo"), QString::fromStdString(SourceDir().string()), QString::fromStdString(demo.string())});
  ASSERT_TRUE(sh.waitForFinished(30000));
  ASSERT_EQ(sh.exitCode(), 0) << sh.readAllStandardError().toStdString();
  const QList<QByteArray> vars = sh.readAllStandardOutput().split('\0');
  std::map<std::string, std::string> env;
  for (const QByteArray& v : vars) {
    const int eq = v.indexOf('=');
    if (eq > 0) env[v.left(eq).toStdString()] = v.mid(eq + 1).toStdString();
  }
  const std::string launcher = env["MIRELS_IDE_LAUNCHER"];
  ASSERT_FALSE(launcher.empty());
  EXPECT_EQ(launcher.find("wine"), std::string::npos);
  for (const char* name : {"MIRELS_HOME", "MIRELS_REGISTRY", "WINEPREFIX", "MIRELS_IDE_LAUNCHER", "DLIB", "LIB"})
    SetEnv(name, env[name].c_str());
  mirels::platform::ResetCurrentSettings();
  mirels::platform::SetCurrentUserRegistry(nullptr);
  mirels::platform::SetCurrentPathMapper(nullptr);
  mirels::platform::SetCurrentProcessTable(nullptr);  // the machine's own

  // The demo's own files, as the set-up left them.
  auto files = [&] {
    std::map<std::string, std::string> out;
    for (const char* part : {"wine", "standin"})
      for (auto& e : fs::recursive_directory_iterator(demo / part))
        if (e.is_regular_file() && !e.is_symlink()) out[e.path().string()] = fstest::ReadFile(e.path());
    return out;
  };
  const auto before = files();
  ASSERT_TRUE(before.count((demo / "wine" / "user.reg").string()));

  std::vector<mirels::platform::ProcessId> standIns;
  {
    Window win;
    ASSERT_TRUE(win.startUp());
    TFormMain& w = *win.w;
    // (Another program on this machine may run one already: then the button
    // is hidden and its handler is called as the button would.)
    if (!w.dwrun->isHidden())
      w.dwrun->click();
    else
      w.logic().dwrunClick();
    // What runs is the stand-in itself, not a Wine loader.
    const std::string standIn = (demo / "standin" / "bds.exe").string();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          standIns.clear();
          for (auto& p : mirels::platform::CurrentProcessTable().listByExecutable("bds.exe"))
            if (p.exePath == standIn) standIns.push_back(p.pid);
          return !standIns.empty();
        },
        10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.lbDelphi->text().startsWith("Delphi is running"); }, 8000))
        << w.lbDelphi->text().toStdString();
    EXPECT_TRUE(win.errors.empty());
  }
  // Only the stand-ins this test started are ended.
  for (auto pid : standIns) mirels::platform::CurrentProcessTable().terminate(pid);
  EXPECT_EQ(files(), before);
  for (const char* name : {"MIRELS_IDE_LAUNCHER", "MIRELS_REGISTRY", "WINEPREFIX"}) UnsetEnv(name);
  mirels::platform::ResetCurrentSettings();
  std::error_code ec;
  fs::remove_all(demo, ec);
}

// The program's start-up sequence, run in this process against a log viewer
// and a file server on loopback. Before the event loop runs: the
// announcement and then the information text, naming this platform's
// screens, have gone to the viewer, and the window is made up to its tray
// icon, the file server not yet asked. The event loop then runs the other
// creation steps and the first show, and the splash to its end, which it
// reports once.
TEST(ShellStartupSequence, RunsItsPhasesInOrder) {
  Fixture fx;
  ServedStart served;
  mirels::testing::Viewer viewer;
  SetEnv("MIRELS_LOG_HOST", ("127.0.0.1:" + std::to_string(viewer.port())).c_str());
  mirels::platform::ResetCurrentSettings();
  auto* app = static_cast<TApplication*>(QCoreApplication::instance());
  {
    StartupSequence start(*app);
    start.Run();
    TFormMain* w = start.window();
    ASSERT_NE(w, nullptr);
    EXPECT_NE(w->tray, nullptr);
    ASSERT_FALSE(w->logic().CreationStepsRun().empty());
    EXPECT_EQ(w->logic().CreationStepsRun().back(), "tray");
    EXPECT_EQ(served.requests("/fs2/iFS/GetPathMap"), 0);
    EXPECT_FALSE(w->isVisible());

    QSignalSpy finished(w, &TFormMain::loadFinished);
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 20000));
    EXPECT_EQ(w->logic().CreationStepsRun(), MainWindowLogic::CreationStepNames());
    EXPECT_EQ(served.requests("/fs2/iFS/GetPathMap"), 1);
    EXPECT_TRUE(w->logic().Quit());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(Items(w->cbDelphis), (std::vector<std::string>{"Delphi Sydney", "Delphi Alexandria", "Delphi Athens"}));
    EXPECT_FALSE(w->eScreen->text().isEmpty());
    QTest::qWait(50);
    EXPECT_EQ(finished.count(), 1);
  }

  auto connected = viewer.WaitForText("connected", 10000);
  ASSERT_TRUE(connected);
  EXPECT_EQ(connected->rec.DataFormat, -1);
  auto info = viewer.Next(10000);
  ASSERT_TRUE(info);
  const std::string text = info->rec.MessageText;
  const QRect g = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(text.rfind("!n=", 0), 0u) << text;
  EXPECT_NE(text.find("\r\nDeviceScreenCount=" + std::to_string(QGuiApplication::screens().size()) + "\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\r\nDeviceScreenSize=" + std::to_string(g.width()) + "x" + std::to_string(g.height()) + "\r\n"),
            std::string::npos)
      << text;

  // The rest of this program's tests log as before: not connected, the
  // threshold back at its start.
  mirels::quern().disConnect();
  mirels::quern().setenabled(true);
  mirels::RemoteLog::SetLogLevel(mirels::Warning);
  SetEnv("MIRELS_LOG_HOST", "127.0.0.1");
  mirels::platform::ResetCurrentSettings();
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // (Under Wine no QT_ variable reaches the program: it sets its own.)
  if (!std::getenv("QT_QPA_PLATFORM")) SetEnv("QT_QPA_PLATFORM", "offscreen");
  // Never the home folder: every fixture gets its own folder, and until the
  // first one there is an empty one.
  const fs::path start = mirels::testing::MakeTempDir("mirels-shell-start-");
  SetEnv("MIRELS_HOME", start.string().c_str());
  // The loggers and the hand-off run as in the tool; no connection to a log server.
  PrepareWebEngineEnvironment();
  InstallLogging();
  int rc = 0;
  {
    TApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    TrySetLightStyle(app);
    InstallDisplaySource();
#ifdef MIRELS_WEBVIEW_MODULE
    SetWebViewModulePath(QStringLiteral(MIRELS_WEBVIEW_MODULE));
#endif
    rc = RUN_ALL_TESTS();
  }
  StopLogging();
  std::error_code ec;
  fs::remove_all(start, ec);
  return rc;
}
