// The main window: the splash, the pages and the tray menu. What it shows is
// decided by MainWindowLogic; this class only puts it on the screen.
#pragma once

#include <QAction>
#include <QComboBox>
#include <QFuture>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>

#include "app/shell/logic/main_logic.h"
#include "app/shell/start/shell_start.h"
#include "app/shell/ui/animated_image.h"
#include "app/shell/ui/rows_view.h"
#include "app/shell/ui/tray.h"

namespace mirels::shell {

class TFormMain : public QMainWindow, public IMainView {
  Q_OBJECT
 public:
  // How much of the creation handler the constructor runs: all of it, or the
  // steps up to and including the tray icon, the rest then running from
  // FinishCreation() (the start-up lets the event loop put the icon up
  // before the later steps, which wait on the file server).
  enum class Creation { Whole, UntilTray };
  // Builds the widgets and runs the creation handler.
  // `errorSink` receives the failures caught at the edge of an event; by
  // default they are shown in a message box.
  TFormMain(IModelFactory& factory, IFolderShell& shell, const std::string& appDir, LaterSteps later = {},
            std::function<void(const std::string&)> errorSink = {}, QWidget* parent = nullptr,
            Creation creation = Creation::Whole);
  ~TFormMain() override;
  // The creation steps after the tray icon; nothing when they have run.
  void FinishCreation();

  MainWindowLogic& logic() { return *logic_; }
  // Where caught failures go; by default a message box.
  void setErrorSink(std::function<void(const std::string&)> sink) { errorSink_ = std::move(sink); }

  // The welcome page's view on the tab "Mirels": a further view takes the
  // field `edge` and the earlier ones stay. When it is ready it goes to the
  // address that `url` answers at that moment. When the browser engine
  // cannot start, no view is made (`edge` stays as it was), the tab says why
  // and the rest of the window goes on without it.
  void loadWB(std::function<std::string()> url);
  // The address the welcome view `edge` shows or loads; empty without one.
  QString WelcomeAddress() const;
  // The System page's edits.
  void ShowSystem(const SystemFacts& facts);
  // Button1 makes another welcome view, Button2 points `edge` at the test
  // page, Button3 runs `button3`. Failures are logged and shown.
  void BindMirelsButtons(std::function<std::string()> url, std::function<void()> button3);

  // IMainView
  void SetSplashLook() override;
  void CreateTray() override;
  void AlignSplash() override;
  void SetNormalLook() override;
  bool WindowVisible() const override;
  void ShowWindow() override;
  void HideWindow() override;
  void CloseWindow() override;
  void CentreOnMonitor() override;
  void HideOnTaskBar() override;
  void ShowOnTaskBar() override;
  void SetShowTimer(bool enabled) override;
  void SetHideTimer(bool enabled) override;
  void SetShowHideCaption(const std::string& caption) override;
  void AddVersion(const std::string& text, bool usable) override;
  void SelectVersion(int index) override;
  void ShowInspector(const std::vector<NameValue>& rows) override;
  void ShowXLib(const XLibState& state) override;
  void ShowXLibMode(const XLibMode& mode) override;
  void ShowVariables(const std::vector<NameValue>& rows) override;
  void ShowSystemVariables(const std::vector<NameValue>& rows) override;
  void ShowSpecialFolders(const std::vector<NameValue>& rows) override;
  void ShowPaths(std::vector<PathGroup> groups) override;
  void ShowRunningState(const RunningState& state) override;
  void ShowUpdated(const std::string& text) override;
  void ShowStartStopped(const std::string& text) override;
  void ShowNotice(const std::string& text) override;
  void RunInBackground(std::function<void()> work, std::function<void()> done) override;
  void ShowActions(const ActionState& state) override;
  void ShowToolsLine(const ToolsLine& line) override;
  void ShowError(const std::string& message) override;

  // Components, named as the window's design names them. Only the splash,
  // the timers and the tray menu exist from the start; the page control and
  // everything on its pages are made when a page is first filled or the
  // window first takes its normal look (null until then).
  TAnimatedImage* Splash = nullptr;
  QTabWidget* pc = nullptr;
  QWidget* pMirels = nullptr;
  QWidget* pDelphi = nullptr;
  QWidget* pSystem = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
  QWidget* edge = nullptr;  // the welcome page's browser view
  QComboBox* cbDelphis = nullptr;
  QWidget* Panel4 = nullptr;
  QLabel* lbDelphi = nullptr;
  QLabel* lbStartup = nullptr;  // the notice: why the page shows less than it should; hidden when nothing is amiss
  TAnimatedImage* skDelphi = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QPushButton* dwKill = nullptr;
  QPushButton* dwREstart = nullptr;
  QPushButton* dwrun = nullptr;
  QTabWidget* pcDelphi = nullptr;
  RowsView* ixd = nullptr;
  RowsView* dtvS = nullptr;
  RowsView* dtv = nullptr;
  RowsView* dtvE = nullptr;
  RowsView* dtvSys = nullptr;
  QWidget* pxLib = nullptr;
  QWidget* Panel6 = nullptr;
  TAnimatedImage* SkSvg1 = nullptr;
  QToolButton* btnxLocal = nullptr;
  QToolButton* btnxOnline = nullptr;
  QToolButton* btnxManual = nullptr;
  QStackedWidget* pv = nullptr;
  QLabel* lbxStatus = nullptr;
  QLineEdit* elib = nullptr;
  QLineEdit* eDLib = nullptr;
  QPushButton* Button5 = nullptr;
  QPushButton* Button6 = nullptr;
  QPushButton* Button7 = nullptr;
  QPushButton* Button8 = nullptr;
  QPushButton* Button9 = nullptr;
  QWidget* Panel5 = nullptr;
  QLabel* lbd = nullptr;
  QLabel* imTools = nullptr;       // the Tools line's icon: information, warning or work under way
  QLabel* lbTools = nullptr;       // the Tools line: what the last action did or why it failed
  QProgressBar* pbBusy = nullptr;  // shown while work runs off the user-interface thread
  QLabel* lbWelcome = nullptr;     // why the welcome page cannot be shown; hidden while it can
  QLineEdit* ePC = nullptr;
  QLineEdit* eIP = nullptr;
  QLineEdit* ePub = nullptr;
  QLineEdit* eMac = nullptr;
  QLineEdit* eScreen = nullptr;  // the device facts' displays
  QPlainTextEdit* eOther = nullptr;
  QMenu* pm = nullptr;
  QAction* miQuit = nullptr;
  QAction* miShowHide = nullptr;
  QTimer* ShowTimer = nullptr;
  QTimer* HideTimer = nullptr;
  TFMXTrayItem* tray = nullptr;

  void setVisible(bool visible) override;

 signals:
  // The splash's end has run: the load step is over, done or stopped, and
  // the window has its normal look.
  void loadFinished();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildWidgets();
  void EnsurePages();
  void BindMirelsButtonsNow();
  QWidget* BuildMirelsPage();
  QWidget* BuildDelphiPage();
  QWidget* BuildSystemPage();
  QWidget* BuildXLibPage();
  QWidget* BuildToolsPage();
  void BuildTrayMenu();
  static void FillNameValueTree(RowsView* tree, const std::vector<NameValue>& rows);

  std::unique_ptr<MainWindowLogic> logic_;
  std::function<void(const std::string&)> errorSink_;
  QWidget* central_ = nullptr;
  bool localDown_ = false;
  int xLibPage_ = 2;  // the page viewer's page, kept until the page exists
  bool normalLook_ = false;
  bool inClose_ = false;
  bool firstShowHandled_ = false;  // the first show's handler has run
  bool inFirstShow_ = false;       // showing after that handler ran
  bool mirelsButtonsBound_ = false;
  QHash<quint64, QFuture<void>> background_;  // work under way off the user-interface thread
  quint64 backgroundIds_ = 0;
  bool closing_ = false;  // the window goes: the end of work is not reported
  std::function<std::string()> welcomeUrl_;
  std::function<void()> button3_;
};

}  // namespace mirels::shell
