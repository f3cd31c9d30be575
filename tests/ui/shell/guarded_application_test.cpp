// An exception that escapes an event handler or a queued call becomes an
// error notice in the window; the app goes on.
#include "ui/support/ui_fixture.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/guarded_application.h"

#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QtTest>
#include <stdexcept>

using namespace kivra::ui;
using namespace kivra::test;

namespace {

// A page whose click handler fails the way a screen's code could.
class FailingPage : public QLabel {
  public:
    using QLabel::QLabel;

  protected:
    void mousePressEvent(QMouseEvent*) override { throw std::runtime_error("the click failed"); }
};

} // namespace

class GuardedApplicationTest : public QObject {
    Q_OBJECT

  private slots:
    void escapedErrorsBecomeNoticesAndTheAppGoesOn()
    {
        UiFixture fixture;
        auto* page = new FailingPage(QStringLiteral("page"));
        AppShell shell(page);
        shell.resize(900, 600);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));

        QTest::mouseClick(page, Qt::LeftButton);
        QCOMPARE(currentNotice(page), QStringLiteral("Something went wrong: the click failed"));
        QCOMPARE(currentNoticeKind(page), QStringLiteral("error"));

        // A queued call that throws, with no widget to ask.
        QTimer::singleShot(0, qApp, [] { throw std::logic_error("a queued call failed"); });
        QTRY_COMPARE(currentNotice(page), QStringLiteral("Something went wrong: a queued call failed"));

        // Still running and answering.
        bool ran = false;
        QTimer::singleShot(0, qApp, [&] { ran = true; });
        QTRY_VERIFY(ran);
    }
};

int main(int argc, char** argv)
{
    GuardedApplication app(argc, argv);
    GuardedApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "guarded_application_test.moc"
