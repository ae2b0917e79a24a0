/*
 * Builds the main window and connects it both ways with MainWindowLogic: clicks, timers and window
 * events go to logic_, and the logic answers through the view methods that fill widgets or change
 * the window's look. The constructor makes the splash, the timers and the tray menu, then the
 * logic. The tab pages come later from EnsurePages, which the methods that fill them call first;
 * state that arrives earlier waits in members such as xLibPage_ and localDown_. Background work
 * runs in Qt's pool, reports back on the window's thread and is waited for in the destructor.
 */
#include "app/shell/ui/form_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScreen>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QStyle>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

#include "app/shell/ui/application.h"
#include "app/shell/ui/startup_marks.h"
#include "app/shell/ui/svg_picture.h"
#include "app/shell/ui/welcome_view.h"
#include "core/object.h"

namespace mirels::shell {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Returns its argument, so that a widget can be created, named and assigned in one expression
// without losing its type.
template <typename W>
W* Named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}

RowsView* MakeTree(const char* name, QStringList columns) { return Named(new RowsView(std::move(columns)), name); }

}  // namespace

TFormMain::TFormMain(IModelFactory& factory, IFolderShell& shell, const std::string& appDir, LaterSteps later,
                     std::function<void(const std::string&)> errorSink, QWidget* parent, Creation creation)
    : QMainWindow(parent), errorSink_(std::move(errorSink)) {
  // Without a sink from the caller, errors go to a message box owned by this window.
  if (!errorSink_)
    errorSink_ = [this](const std::string& message) {
      QMessageBox::critical(this, QStringLiteral("Diradu64"), Q(message));
    };
  // The order matters: the widgets load registered pictures, and the logic receives this window as
  // its view. The creation steps run outside the logic's constructor, when logic_ is already set
  // for handlers that reach through it.
  InitShellResources();
  BuildWidgets();
  logic_ = std::make_unique<MainWindowLogic>(*this, factory, shell, appDir, std::move(later));
  if (creation == Creation::Whole)
    logic_->FormCreate();
  else
    logic_->FormCreateUntilTray();
}

// Second half of a creation that the constructor began with FormCreateUntilTray; a window made
// with Creation::Whole has been through FormCreate instead.
void TFormMain::FinishCreation() { logic_->FormCreateRest(); }

TFormMain::~TFormMain() {
  // Both timers' handlers go through logic_, so they stop before anything is taken down.
  ShowTimer->stop();
  HideTimer->stop();
  // Work under way uses the objects the logic owns: it ends first. Its end
  // is not reported any more (the wait may run the work, and then its end,
  // on this thread).
  closing_ = true;
  // The loop walks its own copy of the futures, so nothing that runs during a wait can change the
  // container under it.
  const auto running = std::exchange(background_, {});
  for (QFuture<void> f : running) f.waitForFinished();
  logic_.reset();  // stops the watcher before the widgets it updates go
}

void TFormMain::BuildWidgets() {
  setObjectName("FormMain");
  setWindowTitle(QStringLiteral("Mirels"));
  setWindowIcon(SvgIcon(QStringLiteral(":/mirels/mirels.svg")));
  // 1983 by 1555 pixels at 192 pixels per inch.
  resize(992, 778);

  central_ = new QWidget(this);
  auto* layout = new QVBoxLayout(central_);
  layout->setContentsMargins(18, 18, 18, 18);
  Splash = Named(new TAnimatedImage(QStringLiteral(":/mirels/splash.svg"), central_), "Splash");
  layout->addWidget(Splash, 1);
  setCentralWidget(central_);

  // The handlers look logic_ up when they fire, not here, where it is still null. ShowTimer
  // repeats every 100 ms until SetShowTimer(false) or the destructor stops it.
  ShowTimer = Named(new QTimer(this), "ShowTimer");
  ShowTimer->setInterval(100);
  ShowTimer->setSingleShot(false);
  connect(ShowTimer, &QTimer::timeout, this, [this] { logic_->ShowTimerTimer(); });
  HideTimer = Named(new QTimer(this), "HideTimer");
  // A QTimer repeats by default, so this one too goes on firing until it is stopped through
  // SetHideTimer(false).
  HideTimer->setInterval(2);
  connect(HideTimer, &QTimer::timeout, this, [this] {
    logic_->HideTimerTimer();
    // Sent after the load step has returned, so a listener finds its results in place; an
    // exception out of the step skips the signal.
    emit loadFinished();
  });

  BuildTrayMenu();
}

// The start needs the splash, the timers and the tray menu; the pages wait
// for the splash's wait, or until something is put on them or the window
// takes its normal look, whichever comes first.
void TFormMain::EnsurePages() {
  // The tab widget doubles as the "already built" flag. It is set before the pages are made, so a
  // nested call returns here as well.
  if (pc) return;
  pc = Named(new QTabWidget(central_), "pc");
  pc->setIconSize(QSize(20, 20));
  pc->addTab(BuildMirelsPage(), SvgIcon(QStringLiteral(":/mirels/tab_mirels.svg")), QStringLiteral("Mirels"));
  pc->addTab(BuildDelphiPage(), SvgIcon(QStringLiteral(":/mirels/tab_delphi.svg")), QStringLiteral("Delphi"));
  pc->addTab(BuildSystemPage(), SvgIcon(QStringLiteral(":/mirels/tab_system.svg")), QStringLiteral("System"));
  pc->setCurrentIndex(0);
  pcDelphi->setCurrentIndex(0);
  // Replaces the page chosen while building with the state ShowXLibMode may have stored before the
  // pages existed.
  pv->setCurrentIndex(xLibPage_);
  btnxLocal->setChecked(localDown_);
  // The cast relies on BuildWidgets having given central_ a QVBoxLayout. Splash and tabs share
  // that layout, and the tabs stay hidden until the normal look.
  static_cast<QVBoxLayout*>(central_->layout())->addWidget(pc, 1);
  pc->setVisible(normalLook_);
  if (mirelsButtonsBound_) BindMirelsButtonsNow();
}

QWidget* TFormMain::BuildMirelsPage() {
  pMirels = Named(new QWidget, "pMirels");
  auto* v = new QVBoxLayout(pMirels);
  auto* Panel1 = Named(new QWidget, "Panel1");
  auto* h = new QHBoxLayout(Panel1);
  // Addresses of the members, so that one loop can create each button and store it in its field.
  QPushButton** buttons[] = {&Button1, &Button2, &Button3};
  const char* names[] = {"Button1", "Button2", "Button3"};
  for (int i = 0; i < 3; ++i) {
    // Their actions belong to the welcome page and the file-server client.
    *buttons[i] = Named(new QPushButton(QString::fromLatin1(names[i])), names[i]);
    h->addWidget(*buttons[i]);
  }
  h->addStretch(1);
  v->addWidget(Panel1);
  lbWelcome = Named(new QLabel, "lbWelcome");
  lbWelcome->setWordWrap(true);
  lbWelcome->hide();
  // Without a view the text takes the page's height from the top, so the
  // buttons stay where the view would have them.
  lbWelcome->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  v->addWidget(lbWelcome, 1);
  return pMirels;
}

void TFormMain::loadWB(std::function<std::string()> url) {
  EnsurePages();
  // The view exists before it reports ready; the callback finds it here.
  auto made = std::make_shared<QPointer<QWidget>>();
  // Both callbacks share the pointer, which is filled only after CreateWelcomeView has returned.
  // It turns null when the view is destroyed, so a late ready does nothing and a late failure
  // shows no page.
  auto ready = [made, url = std::move(url)] {
    if (!*made) return;
    // Ready: go to the address the configuration holds at this moment.
    const std::string address = url ? url() : std::string();
    MainLogger().Send("Welcome page", Variant(address), xNormal);
    NavigateWelcomeView(*made, Q(address));
  };
  auto loaded = [made](bool ok, const QString& why) {
    // A successful load needs only the mark below. On failure the address is read from the view
    // before the view's content is replaced.
    if (!ok && *made) {
      // Our own page, from where and why, in place of the engine's.
      const QString address = WelcomeViewAddress(*made);
      MainLogger().warn(
          "Welcome page",
          Variant("The welcome page could not be loaded from " + address.toStdString() + ": " + why.toStdString()),
          xWarn);
      ShowWelcomeViewHtml(*made, Q(WelcomeFailureHtml(address.toStdString(), why.toStdString())));
    }
    StartupMark("page-loaded");
  };
  StartupMark("welcome-view");
  QString error;
  QWidget* view = CreateWelcomeView(pMirels, ready, loaded, &error);
  if (!view) {
    // No engine: no page; the tab says why and everything else goes on.
    MainLogger().warn("Welcome page", Variant(error.toStdString()), xWarn);
    lbWelcome->setText(QStringLiteral("The welcome page cannot be shown. ") + error);
    lbWelcome->show();
    // Set here as well, so a view that could not be created leaves the same mark as a finished
    // load.
    StartupMark("page-loaded");
    return;
  }
  view->setObjectName("edge");
  *made = view;
  // The hidden lbWelcome has the same stretch but takes no room, so the view gets the whole height
  // below the buttons.
  if (auto* v = qobject_cast<QVBoxLayout*>(pMirels->layout())) v->addWidget(view, 1);
  edge = view;
}

QString TFormMain::WelcomeAddress() const { return WelcomeViewAddress(edge); }

void TFormMain::ShowSystem(const SystemFacts& facts) {
  EnsurePages();
  ePC->setText(Q(facts.ePC));
  eIP->setText(Q(facts.eIP));
  eMac->setText(Q(facts.eMac));
  eOther->setPlainText(Q(facts.eOther));
  eScreen->setText(Q(facts.eScreen));
}

// May come before or after the pages are made: the functions are kept, and the buttons are
// connected now or at the end of EnsurePages. Call it once, since connections made by an earlier
// call stay in force.
void TFormMain::BindMirelsButtons(std::function<std::string()> url, std::function<void()> button3) {
  welcomeUrl_ = std::move(url);
  button3_ = std::move(button3);
  mirelsButtonsBound_ = true;
  if (pc) BindMirelsButtonsNow();
}

void TFormMain::BindMirelsButtonsNow() {
  auto url = welcomeUrl_;
  auto button3 = button3_;
  // Catches at the click, so the log names the button's event and the message goes to the window's
  // own sink. Anything not derived from std::exception passes on to TApplication::notify, which
  // logs it under "Application".
  auto guarded = [this](const char* event, std::function<void()> body) {
    try {
      body();
    } catch (const std::exception& e) {
      MainLogger().error(event, Variant(std::string(e.what())), xError);
      ShowError(e.what());
    }
  };
  // The inner lambdas may capture by reference because guarded runs them before it returns; the
  // outer ones outlive this method and hold copies.
  connect(Button1, &QPushButton::clicked, this,
          [this, url, guarded] { guarded("Button1Click", [&] { loadWB(url); }); });
  connect(Button2, &QPushButton::clicked, this, [this, guarded] {
    guarded("Button2Click", [&] {
      // Until loadWB has created a view there is nothing to navigate, and the click has no effect.
      if (edge) NavigateWelcomeView(edge, QStringLiteral("https://example.com/"));
    });
  });
  connect(Button3, &QPushButton::clicked, this, [button3, guarded] {
    guarded("Button3Click", [&] {
      if (button3) button3();
    });
  });
}

QWidget* TFormMain::BuildDelphiPage() {
  pDelphi = Named(new QWidget, "pDelphi");
  auto* v = new QVBoxLayout(pDelphi);

  cbDelphis = Named(new QComboBox, "cbDelphis");
  cbDelphis->setEditable(false);
  // Only a choice of the user loads a version; selecting from code does not.
  connect(cbDelphis, &QComboBox::activated, this, [this](int i) { logic_->cbDelphisChange(i); });
  v->addWidget(cbDelphis);

  Panel4 = Named(new QWidget, "Panel4");
  auto* h = new QHBoxLayout(Panel4);
  h->setContentsMargins(4, 4, 4, 4);
  skDelphi = Named(new TAnimatedImage(QStringLiteral(":/mirels/running.svg")), "skDelphi");
  skDelphi->setFixedSize(36, 36);
  // Nothing is said and no button offered until the state is known.
  lbDelphi = Named(new QLabel, "lbDelphi");
  QFont f = lbDelphi->font();
  // Scales the style's own size instead of fixing one: 9 points become 11.7.
  f.setPointSizeF(f.pointSizeF() * 1.3);
  lbDelphi->setFont(f);
  SpeedButton1 = Named(new QToolButton, "SpeedButton1");
  SpeedButton1->setText(QStringLiteral("R"));
  dwKill = Named(new QPushButton(QStringLiteral("Kill Delphi")), "dwKill");
  dwREstart = Named(new QPushButton(QStringLiteral("Restart Delphi")), "dwREstart");
  dwrun = Named(new QPushButton(QStringLiteral("Start Delphi")), "dwrun");
  h->addWidget(skDelphi);
  h->addWidget(lbDelphi);
  h->addStretch(1);
  h->addWidget(SpeedButton1);
  h->addWidget(dwKill);
  h->addWidget(dwREstart);
  h->addWidget(dwrun);
  // Widgets hidden explicitly stay hidden when their parent is shown, so none of these flashes up
  // with Panel4. ShowRunningState then decides about each one separately.
  for (QWidget* w : std::initializer_list<QWidget*>{skDelphi, lbDelphi, SpeedButton1, dwKill, dwREstart, dwrun})
    w->hide();
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { logic_->SpeedButton1Click(); });
  connect(dwKill, &QPushButton::clicked, this, [this] { logic_->dwKillClick(); });
  connect(dwREstart, &QPushButton::clicked, this, [this] { logic_->dwREstartClick(); });
  connect(dwrun, &QPushButton::clicked, this, [this] { logic_->dwrunClick(); });
  v->addWidget(Panel4);
  // Holds the notice; it takes no room until ShowNotice is given a text that is not empty.
  lbStartup = Named(new QLabel, "lbStartup");
  lbStartup->setWordWrap(true);
  lbStartup->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lbStartup->hide();
  v->addWidget(lbStartup);

  pcDelphi = Named(new QTabWidget, "pcDelphi");
  pcDelphi->setTabPosition(QTabWidget::South);

  auto* scTabSheet2 = Named(new QWidget, "scTabSheet2");
  auto* iv = new QVBoxLayout(scTabSheet2);
  ixd = MakeTree("ixd", {QStringLiteral("Name"), QStringLiteral("Value")});
  ixd->setMaximumHeight(160);
  dtvS = MakeTree("dtvS", {QStringLiteral("Name"), QStringLiteral("Path")});
  iv->addWidget(ixd);
  iv->addWidget(dtvS, 1);
  pcDelphi->addTab(scTabSheet2, QStringLiteral("Installation"));

  auto* pdPaths = Named(new QWidget, "pdPaths");
  auto* pv_ = new QVBoxLayout(pdPaths);
  dtv = MakeTree("dtv", {QStringLiteral("Path")});
  // Here the rows have children: ShowPaths puts the paths under group headings, which need the
  // expand marks.
  dtv->setRootIsDecorated(true);
  pv_->addWidget(dtv);
  pcDelphi->addTab(pdPaths, QStringLiteral("Paths"));

  auto* pdVars = Named(new QWidget, "pdVars");
  (new QVBoxLayout(pdVars))->addWidget(dtvE = MakeTree("dtvE", {QStringLiteral("Name"), QStringLiteral("Path")}));
  pcDelphi->addTab(pdVars, QStringLiteral("Variables"));

  auto* pdSys = Named(new QWidget, "pdSys");
  (new QVBoxLayout(pdSys))->addWidget(dtvSys = MakeTree("dtvSys", {QStringLiteral("Name"), QStringLiteral("Path")}));
  pcDelphi->addTab(pdSys, QStringLiteral("System Variables"));

  pcDelphi->addTab(BuildXLibPage(), QStringLiteral("xLib"));
  pcDelphi->addTab(BuildToolsPage(), QStringLiteral("Tools"));

  // Whichever cell is hit, the logic gets the texts of the row's first two columns and the tree it
  // came from. An invalid index gives an empty text.
  auto dbl = [this](RowsView* tree, RowSource src) {
    connect(tree, &QTreeView::doubleClicked, this, [this, src](const QModelIndex& index) {
      logic_->RowDoubleClick(src, index.siblingAtColumn(0).data().toString().toStdString(),
                             index.siblingAtColumn(1).data().toString().toStdString());
    });
  };
  dbl(ixd, RowSource::Inspector);
  dbl(dtvS, RowSource::SpecialFolders);
  dbl(dtvE, RowSource::Variables);
  dbl(dtvSys, RowSource::SystemVariables);
  dbl(dtv, RowSource::Paths);
  v->addWidget(pcDelphi, 1);

  Panel5 = Named(new QWidget, "Panel5");
  auto* h5 = new QHBoxLayout(Panel5);
  h5->setContentsMargins(4, 2, 4, 2);
  // The Tools line: what the last action did, or what runs now.
  imTools = Named(new QLabel, "imTools");
  imTools->hide();
  lbTools = Named(new QLabel, "lbTools");
  lbTools->setWordWrap(true);
  lbTools->setTextInteractionFlags(Qt::TextSelectableByMouse);
  pbBusy = Named(new QProgressBar, "pbBusy");
  pbBusy->setRange(0, 0);  // under way, for as long as it takes
  pbBusy->setTextVisible(false);
  pbBusy->setFixedWidth(120);
  pbBusy->hide();
  lbd = Named(new QLabel, "lbd");
  h5->addWidget(imTools);
  h5->addWidget(lbTools, 1);
  h5->addWidget(pbBusy);
  h5->addWidget(lbd);
  v->addWidget(Panel5);
  return pDelphi;
}

// Builds the row of mode buttons and, below it, the stack with one page per mode. The mouse over
// the buttons is followed through eventFilter, while ShowXLibMode switches the page.
QWidget* TFormMain::BuildXLibPage() {
  pxLib = Named(new QWidget, "pxLib");
  auto* v = new QVBoxLayout(pxLib);
  Panel6 = Named(new QWidget, "Panel6");
  auto* h = new QHBoxLayout(Panel6);
  h->addWidget(new QLabel(QStringLiteral("Dev mode")));
  int tag = 0;
  for (auto [ptr, caption, name] :
       {std::tuple{&btnxLocal, "Local", "btnxLocal"}, std::tuple{&btnxOnline, "Online", "btnxOnline"},
        std::tuple{&btnxManual, "Manual", "btnxManual"}}) {
    auto* b = Named(new QToolButton, name);
    b->setText(QString::fromLatin1(caption));
    b->setCheckable(tag == 0);  // only "Local" shows a down state
    // Counts up after the checkable test above, so Local gets 0, Online 1 and Manual 2.
    // eventFilter passes this number to btnxLocalMouseEnter.
    b->setProperty("tag", tag++);
    b->installEventFilter(this);
    h->addWidget(b);
    *ptr = b;
  }
  h->addStretch(1);
  // Pressing a mode button does nothing: "Local" keeps the state the mouse gave it.
  connect(btnxLocal, &QToolButton::clicked, this, [this] { btnxLocal->setChecked(localDown_); });
  // The panel is watched for the mouse leaving it; eventFilter passes over its Enter events.
  Panel6->installEventFilter(this);
  v->addWidget(Panel6);

  // The order in which pages are added fixes their numbers: 0 local, 1 online, 2 manual.
  // XLibMode::page uses them as they are, so a new page must not shift them.
  pv = Named(new QStackedWidget, "pv");
  auto* pLocal = Named(new QWidget, "pLocal");
  auto* lv = new QVBoxLayout(pLocal);
  auto* intro = new QLabel(
      QStringLiteral("Sources are stored locally and are updated by this program. New versions either "
                     "overwrite old ones or are added as new files"));
  intro->setWordWrap(true);
  lv->addWidget(intro);
  auto* form = new QFormLayout;
  lbxStatus = Named(new QLabel(QStringLiteral("All good")), "lbxStatus");
  form->addRow(QStringLiteral("Status"), lbxStatus);
  elib = Named(new QLineEdit, "elib");
  elib->setReadOnly(true);
  form->addRow(QStringLiteral("Third Party sources"), elib);
  eDLib = Named(new QLineEdit, "eDLib");
  eDLib->setReadOnly(true);
  form->addRow(QStringLiteral("xLib sources"), eDLib);
  lv->addLayout(form);
  auto* check = Named(new QPushButton(QStringLiteral("Check Libraries")), "Button4");
  lv->addWidget(check, 0, Qt::AlignLeft);
  lv->addStretch(1);
  pv->addWidget(pLocal);

  auto page = [](const char* name, std::initializer_list<const char*> lines) {
    auto* w = Named(new QWidget, name);
    auto* l = new QVBoxLayout(w);
    for (const char* line : lines) l->addWidget(new QLabel(QString::fromLatin1(line)));
    l->addStretch(1);
    return w;
  };
  pv->addWidget(page("pOnline", {"Hopefully not for much longer...", "Work directly on the master copies",
                                 "This option is not currently available"}));
  pv->addWidget(
      page("pManual", {"Not managed", "Copy files manually from the file server and adjust Delphi/system variables",
                       "This option is not currently available"}));
  // Holds only while building: EnsurePages sets the page from xLibPage_ right afterwards.
  pv->setCurrentIndex(2);
  v->addWidget(pv, 1);
  return pxLib;
}

QWidget* TFormMain::BuildToolsPage() {
  auto* pdTools = Named(new QWidget, "pdTools");
  auto* v = new QVBoxLayout(pdTools);
  // Takes the button by reference to fill the member, and the action as a member function pointer.
  // The click handler copies that pointer and looks up logic_ at the click, since this helper is
  // gone by then.
  auto add = [&](QPushButton*& b, const char* caption, const char* name, void (MainWindowLogic::*fn)()) {
    b = Named(new QPushButton(QString::fromLatin1(caption)), name);
    b->setMinimumWidth(160);
    connect(b, &QPushButton::clicked, this, [this, fn] { (logic_.get()->*fn)(); });
    v->addWidget(b, 0, Qt::AlignLeft);
  };
  add(Button5, "Backup Paths", "Button5", &MainWindowLogic::Button5Click);
  add(Button6, "Load Paths", "Button6", &MainWindowLogic::Button6Click);
  add(Button7, "dl", "Button7", &MainWindowLogic::Button7Click);
  add(Button8, "Load", "Button8", &MainWindowLogic::Button8Click);
  add(Button9, "Button9", "Button9", &MainWindowLogic::Button9Click);
  v->addStretch(1);
  return pdTools;
}

QWidget* TFormMain::BuildSystemPage() {
  pSystem = Named(new QWidget, "pSystem");
  auto* h = new QHBoxLayout(pSystem);
  SkSvg1 = Named(new TAnimatedImage(QStringLiteral(":/mirels/system.svg")), "SkSvg1");
  SkSvg1->setFixedSize(220, 220);
  h->addWidget(SkSvg1, 0, Qt::AlignTop);
  auto* scPanel1 = Named(new QWidget, "scPanel1");
  auto* v = new QVBoxLayout(scPanel1);
  // Read-only fields rather than labels, so the values can still be selected and copied.
  auto edit = [&](QLineEdit*& e, const char* name) {
    e = Named(new QLineEdit(QStringLiteral("eIP")), name);
    e->setReadOnly(true);
  };
  edit(ePC, "ePC");
  edit(eIP, "eIP");
  edit(ePub, "ePub");
  edit(eMac, "eMac");
  v->addWidget(ePC);
  v->addWidget(eIP);
  v->addWidget(new QLabel(QStringLiteral("Public IP")));
  v->addWidget(ePub);
  v->addWidget(eMac);
  v->addWidget(new QLabel(QStringLiteral("Screens")));
  eScreen = Named(new QLineEdit, "eScreen");
  eScreen->setReadOnly(true);
  v->addWidget(eScreen);
  v->addWidget(new QLabel(QStringLiteral("Other IPs")));
  eOther = Named(new QPlainTextEdit(QStringLiteral("eOther")), "eOther");
  eOther->setReadOnly(true);
  v->addWidget(eOther, 1);
  h->addWidget(scPanel1, 1);
  return pSystem;
}

// Builds the menu from the list in TrayMenuItems and ties actions to entries by name. An entry
// with a name not tested here appears in the menu without an action.
void TFormMain::BuildTrayMenu() {
  pm = Named(new QMenu(this), "pm");
  for (const TrayItem& item : TrayMenuItems()) {
    if (item.kind == TrayItemKind::Separator) {
      // A separator without a caption is a plain line; one with a caption becomes a titled
      // section.
      if (item.caption.empty())
        pm->addSeparator();
      else
        pm->addSection(Q(item.caption));
      continue;
    }
    QAction* a = pm->addAction(Q(item.caption));
    if (item.name == "miQuit") {
      miQuit = a;
      connect(a, &QAction::triggered, this, [this] { logic_->miQuitClick(); });
    } else if (item.name == "miShowHide") {
      miShowHide = a;
      connect(a, &QAction::triggered, this, [this] { logic_->miShowHideClick(); });
    }
  }
  if (miQuit) miQuit->setObjectName("miQuit");
  if (miShowHide) miShowHide->setObjectName("miShowHide");
  // The signal comes before the menu appears, so a caption changed by pmPopup through
  // SetShowHideCaption is already the one the user sees.
  connect(pm, &QMenu::aboutToShow, this, [this] { logic_->pmPopup(); });
}

// ---- IMainView ----------------------------------------------------------

void TFormMain::SetSplashLook() {
  // Flags and translucency are settled together, before the native window is made; on Windows a
  // see-through widget also needs the frameless flag.
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground, true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::black);
  setPalette(p);
  CentreOnMonitor();  // the splash opens centred on the screen
  // From here EnsurePages keeps new pages hidden, and HideWindow lets the native window go. Pages
  // that exist already are hidden and set back to their first tabs.
  normalLook_ = false;
  if (pc) {
    pc->hide();
    pc->setCurrentIndex(0);
    pcDelphi->setCurrentIndex(0);
  }
}

void TFormMain::CreateTray() {
  // Uses the icon set in BuildWidgets and the menu from BuildTrayMenu, so both have to be there
  // before this call.
  TFMXTrayItem::ficonObject = windowIcon();
  tray = new TFMXTrayItem(this);
  tray->setM(pm);
  tray->Tray->setToolTip(QStringLiteral("Mirels"));
  // The icon is handed to the tray host when events are next processed.
  QTimer::singleShot(0, this, [this] {
    // Both tests are needed: isVisible tells that the icon was asked to show, which can be true on
    // a desktop that has no tray.
    StartupMark(tray->Tray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable() ? "tray-visible"
                                                                                    : "tray-unavailable");
  });
}

// The layout already gives the splash its place, so showing it is enough.
void TFormMain::AlignSplash() { Splash->show(); }

void TFormMain::SetNormalLook() {
  // Changing the window flags hides a visible window, so its state is noted first and restored at
  // the end.
  const bool wasVisible = isVisible();
  setAttribute(Qt::WA_TranslucentBackground, false);
  setWindowFlags(Qt::Window);
  // The button-face colour of the style in use.
  QPalette p = QApplication::palette();
  p.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
  setPalette(p);
  // With translucency off, the window and the central widget covering it both paint the palette's
  // background.
  setAutoFillBackground(true);
  central_->setAutoFillBackground(true);
  // Hiding a visible splash releases its drawing in TAnimatedImage::hideEvent. The 40 ms timer
  // would run on regardless, so it is stopped separately.
  Splash->hide();
  Splash->stop();
  // Set before EnsurePages, which reads it to decide whether new tabs are visible; the show()
  // after it serves tabs made earlier under the splash.
  normalLook_ = true;
  EnsurePages();
  pc->show();
  // A show made by the program, so the logic's FormShow runs again for it.
  if (wasVisible) show();
}

bool TFormMain::WindowVisible() const { return isVisible(); }

void TFormMain::ShowWindow() {
  // show() alone changes nothing for a window that is visible behind others; raising and
  // activating bring it to the user.
  show();
  raise();
  activateWindow();
}

void TFormMain::HideWindow() {
  hide();
  // The splash's see-through native window and its backing store are not
  // needed once it hides: let them go now rather than keep them for the
  // whole run. The next show makes the window afresh, in the look it has then.
  // Not while the window handles its own close (the close box during the
  // splash): the end of the splash hides it once more and lets them go then.
  if (!normalLook_ && !inClose_ && testAttribute(Qt::WA_WState_Created)) destroy();
}

// Goes through closeEvent, so FormCloseQuery can still refuse.
void TFormMain::CloseWindow() { close(); }

// Centres on the whole monitor, not on the area the taskbar leaves free. The monitor's origin is
// passed along because a second screen may begin at 1920, say, instead of 0. Without any screen
// the window stays where it is.
void TFormMain::CentreOnMonitor() {
  QScreen* s = screen();
  if (!s) s = QGuiApplication::primaryScreen();
  if (!s) return;
  const QRect m = s->geometry();
  move(CentredOrigin(m.left(), m.width(), frameGeometry().width()),
       CentredOrigin(m.top(), m.height(), frameGeometry().height()));
}

void TFormMain::HideOnTaskBar() {
  // There is no tray item before CreateTray; until then this call and its counterpart do nothing.
  if (tray) tray->HideOnTaskBar();
}

void TFormMain::ShowOnTaskBar() {
  if (tray) tray->ShowOnTaskBar();
}

// Starting the timer also sets the splash turning. Stopping it leaves the splash in motion, which
// ends in SetNormalLook.
void TFormMain::SetShowTimer(bool enabled) {
  if (enabled)
    ShowTimer->start();
  else
    ShowTimer->stop();
  if (enabled) {
    Splash->start();
    // The splash waits by design before the load step, and the thread would
    // idle through that wait: the pages are made in it, not in the load step.
    if (!pc) QTimer::singleShot(0, this, [this] { EnsurePages(); });
  }
}

void TFormMain::SetHideTimer(bool enabled) {
  if (enabled)
    HideTimer->start();
  else
    HideTimer->stop();
}

void TFormMain::SetShowHideCaption(const std::string& caption) {
  // The entry is missing if TrayMenuItems lists no miShowHide.
  if (miShowHide) miShowHide->setText(Q(caption));
}

void TFormMain::AddVersion(const std::string& text, bool usable) {
  EnsurePages();
  cbDelphis->addItem(Q(text));
  const int row = cbDelphis->count() - 1;
  cbDelphis->setItemData(row, Q(text), Qt::ToolTipRole);
  // An unusable version is greyed out but keeps its row, so the index given to cbDelphisChange
  // counts it too. The item is reachable because a combo box uses a QStandardItemModel by default.
  if (!usable)
    if (auto* model = qobject_cast<QStandardItemModel*>(cbDelphis->model()))
      if (QStandardItem* item = model->item(row)) item->setEnabled(false);
}

void TFormMain::SelectVersion(int index) {
  EnsurePages();
  // Keeps the box's change signals quiet while code selects; an index of -1 leaves nothing
  // selected.
  const QSignalBlocker block(cbDelphis);
  cbDelphis->setCurrentIndex(index);
}

// Each pair becomes one row without children, the name in column 0 and the value in column 1,
// where the double-click handler looks for them.
void TFormMain::FillNameValueTree(RowsView* tree, const std::vector<NameValue>& rows) {
  std::vector<TextRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(TextRow{QStringList{Q(r.name), Q(r.value)}, {}, false});
  tree->setRows(std::move(out));
}

void TFormMain::ShowInspector(const std::vector<NameValue>& rows) {
  EnsurePages();
  FillNameValueTree(ixd, rows);
  // This tree shows its pairs without the column titles it was created with.
  ixd->header()->setFixedHeight(0);
  ixd->setHeaderHidden(true);
}

void TFormMain::ShowXLib(const XLibState& state) {
  EnsurePages();
  eDLib->setText(Q(state.dlib));
  elib->setText(Q(state.lib));
  lbxStatus->setText(Q(state.status));
}

void TFormMain::ShowXLibMode(const XLibMode& mode) {
  // Only the state is kept until the xLib page exists.
  if (mode.page >= 0) xLibPage_ = mode.page;
  // Read in two other places: EnsurePages applies it to a new button, and the button's click
  // handler restores it. A negative page number above keeps the page as it was.
  localDown_ = mode.localDown;
  if (!pc) return;
  pv->setCurrentIndex(xLibPage_);
  btnxLocal->setChecked(mode.localDown);
}

void TFormMain::ShowVariables(const std::vector<NameValue>& rows) {
  EnsurePages();
  FillNameValueTree(dtvE, rows);
}

void TFormMain::ShowSystemVariables(const std::vector<NameValue>& rows) {
  EnsurePages();
  FillNameValueTree(dtvSys, rows);
}

void TFormMain::ShowSpecialFolders(const std::vector<NameValue>& rows) {
  EnsurePages();
  FillNameValueTree(dtvS, rows);
}

void TFormMain::ShowPaths(std::vector<PathGroup> groups) {
  EnsurePages();
  std::vector<TextRow> rows;
  rows.reserve(groups.size());
  for (auto& g : groups) {
    // The groups arrive by value, so their child rows can be moved into the tree instead of
    // copied.
    rows.push_back(TextRow{QStringList{Q(g.heading)}, std::move(g.rows), true});
  }
  dtv->setRows(std::move(rows));
}

void TFormMain::ShowRunningState(const RunningState& state) {
  EnsurePages();
  lbDelphi->setText(Q(state.label));
  lbDelphi->setVisible(state.known);
  skDelphi->setVisible(state.known);
  // stop() also turns the picture back to angle 0, so a state without animation shows it upright.
  if (state.animate)
    skDelphi->start();
  else
    skDelphi->stop();
  dwrun->setVisible(state.startVisible);
  dwREstart->setVisible(state.restartVisible);
  dwKill->setVisible(state.killVisible);
  SpeedButton1->setVisible(state.refreshVisible);
}

void TFormMain::ShowUpdated(const std::string& text) {
  EnsurePages();
  lbd->setText(Q(text));
}

void TFormMain::ShowStartStopped(const std::string&) {
  EnsurePages();
  // Where and why: the notice.
  lbDelphi->setText(QStringLiteral("Start-up stopped"));
  lbDelphi->show();
  skDelphi->stop();
  skDelphi->hide();
  // Sets the widgets directly; the next ShowRunningState decides afresh about the label, the
  // picture and these buttons, and ShowUpdated fills lbd again.
  for (QWidget* b : std::initializer_list<QWidget*>{SpeedButton1, dwKill, dwREstart, dwrun}) b->hide();
  lbd->clear();
}

void TFormMain::ShowNotice(const std::string& text) {
  EnsurePages();
  lbStartup->setText(Q(text));
  // An empty text removes the line altogether, so no blank gap stays above the tabs.
  lbStartup->setVisible(!text.empty());
}

// Runs work on a pool thread and then done on the window's thread. Call it on that thread, as the
// list of running tasks has no lock. Work should deal with its own exceptions: one that escapes
// skips the continuation, and with it done.
void TFormMain::RunInBackground(std::function<void()> work, std::function<void()> done) {
  const quint64 id = ++backgroundIds_;
  QFuture<void> running = QtConcurrent::run(std::move(work));
  // Entered before the continuation is attached, so that even a task that finishes at once finds
  // its entry to remove.
  background_.insert(id, running);
  // Not run when the window has gone; the destructor waits for the work.
  running.then(this, [this, id, done = std::move(done)] {
    if (closing_) return;
    background_.remove(id);
    if (done) done();
  });
}

// Enables and disables only; whether SpeedButton1 is seen at all is up to ShowRunningState.
void TFormMain::ShowActions(const ActionState& state) {
  EnsurePages();
  Button5->setEnabled(state.backup);
  Button6->setEnabled(state.loadPaths);
  Button7->setEnabled(state.download);
  Button8->setEnabled(state.load);
  Button9->setEnabled(state.writeRegistry);
  SpeedButton1->setEnabled(state.refresh);
  cbDelphis->setEnabled(state.versions);
  Button3->setEnabled(state.pathMap);
  pbBusy->setVisible(state.busy);
}

void TFormMain::ShowToolsLine(const ToolsLine& line) {
  EnsurePages();
  lbTools->setText(Q(line.text));
  const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
  switch (line.kind) {
    case ToolsLine::Info:
      imTools->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this).pixmap(size, size));
      break;
    case ToolsLine::Warning:
      imTools->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size, size));
      break;
    case ToolsLine::Busy:
      imTools->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload, nullptr, this).pixmap(size, size));
      break;
  }
  // Keeps the kind readable on the label, since the pixmap alone does not tell which one was
  // chosen.
  imTools->setProperty("kind", static_cast<int>(line.kind));
  imTools->show();
}

void TFormMain::ShowError(const std::string& message) {
  // With the default sink this opens a modal box and returns when the user has closed it.
  if (errorSink_) errorSink_(message);
}

// ---- events -------------------------------------------------------------

// The first show's handler runs before the native window is made, not from
// the show event that follows its making: the splash's wait, which that
// handler starts, then covers the making of the window (some milliseconds of
// an idle wait instead of before it). Later shows run it from the show event.
void TFormMain::setVisible(bool visible) {
  if (visible && !firstShowHandled_ && logic_ && !isVisible()) {
    // Set before the handler runs, so a show made from inside FormShow takes the ordinary way
    // below instead of entering this branch again.
    firstShowHandled_ = true;
    logic_->FormShow();
    // Tells showEvent that FormShow has been called for this show; the rollback clears the flag
    // even if showing throws.
    const QScopedValueRollback<bool> showing(inFirstShow_, true);
    QMainWindow::setVisible(true);
    return;
  }
  QMainWindow::setVisible(visible);
}

void TFormMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Spontaneous show events come from the window system, for instance after minimising, and are
  // not a show by the program.
  if (logic_ && !event->spontaneous() && !inFirstShow_) logic_->FormShow();
}

void TFormMain::closeEvent(QCloseEvent* event) {
  // While this is set, HideWindow leaves the native window alone, because FormCloseQuery may hide
  // the window in the middle of its close event.
  const QScopedValueRollback<bool> closing(inClose_, true);
  if (!logic_ || logic_->FormCloseQuery()) {
    event->accept();
    // Ends the event loop explicitly instead of relying on Qt's own quit after the last window
    // closes. A refused close leaves the program running.
    QCoreApplication::quit();
  } else {
    event->ignore();
  }
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
  // The filtered widgets can outlive the logic: the destructor resets it before they are
  // destroyed.
  if (!logic_) return QMainWindow::eventFilter(watched, event);
  // Moving from Local to Manual gives a Leave and then an Enter with tag 2. The event is passed on
  // in each case, so the buttons still react to the mouse themselves.
  if (event->type() == QEvent::Enter && watched != Panel6) {
    logic_->btnxLocalMouseEnter(watched->property("tag").toInt());
  } else if (event->type() == QEvent::Leave) {
    logic_->btnxLocalMouseLeave();
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace mirels::shell
