// Widgets, events and text under the Windows build of Qt.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

// Runs each private slot as a separate test on widgets local to that slot, so no state passes
// between cases and their order is free. Input goes in through QTest calls, and the result is read
// back from a signal count or a label's text.
class TestWidgets : public QObject {
  Q_OBJECT
 private slots:
  void clickReachesButton() {
    QPushButton button(QStringLiteral("Go"));
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    // A spy records only emissions after its construction, so it must precede the clicks.
    QSignalSpy clicked(&button, &QPushButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 2);
  }

  void typedTextReachesLabel() {
    QWidget window;
    auto* edit = new QLineEdit(&window);
    auto* label = new QLabel(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(edit);
    layout->addWidget(label);
    // Sender and receiver share a thread, so setText runs inside each edit and the label is
    // current without spinning the event loop.
    connect(edit, &QLineEdit::textChanged, label, &QLabel::setText);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    edit->setFocus();
    // keyClicks types ASCII only; a non-ASCII character comes as a key event
    // carrying its text, as a Windows keyboard layout delivers it.
    QTest::keyClicks(edit, QStringLiteral("Delphi 11 "));
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QStringLiteral("\u00e9"), Qt::NoModifier);
    QCOMPARE(label->text(), QStringLiteral("Delphi 11 \u00e9"));
    // Removes just the accented letter, 11 characters to 10; the trailing space stays.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(label->text(), QStringLiteral("Delphi 11 "));
  }

  void longerTextNeedsWiderLabel() {
    QLabel label(QStringLiteral("IDE"));
    // Compared relatively, because pixel widths depend on the font.
    const int narrow = label.sizeHint().width();
    label.setText(QStringLiteral("Embarcadero RAD Studio"));
    QVERIFY(label.sizeHint().width() > narrow);
  }

  void runsOnWindows() { QCOMPARE(QSysInfo::kernelType(), QStringLiteral("winnt")); }
};

QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
