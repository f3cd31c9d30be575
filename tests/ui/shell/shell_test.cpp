// The shell around every page: title bar and window buttons, the support button,
// the page stack and notices.
#include "core/util/debug_log.h"
#include "ui/app_entry.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/app_window.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/notice_bar.h"
#include "ui/shell/support_button.h"
#include "ui/shell/top_bar.h"
#include "ui/shell/window_controller.h"
#include "ui/support/ui_fixture.h"
#include "ui/welcome/welcome_page.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/modal_dimmer.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QSettings>
#include <QTest>
#include <QTimer>

using namespace kivra;
using namespace kivra::test;
using namespace kivra::ui;

class ShellTest : public QObject {
    Q_OBJECT

    std::unique_ptr<UiFixture> m_fixture;
    // Rebuilt for every test in init and deleted in cleanup.
    AppShell* m_shell = nullptr;
    // Lines sent to the debug log during the current test, captured by the sink set in init.
    std::vector<std::string> m_log;

  private slots:
    void initTestCase()
    {
        // The organisation and application names give QSettings a store of its own, which is
        // cleared before the first test.
        prepareApplication(*qApp);
        QCoreApplication::setOrganizationName(QStringLiteral("KivraTests"));
        QCoreApplication::setApplicationName(QStringLiteral("shell_test"));
        QSettings().clear();
    }

    void init()
    {
        m_fixture = std::make_unique<UiFixture>();
        m_log.clear();
        // The sink captures every debug log line into m_log, so tests can require one exact line
        // or none.
        kivra::setDebugLogSink([this](std::string_view line) { m_log.emplace_back(line); });
        m_shell = makeShell();
    }

    void cleanup()
    {
        delete m_shell;
        m_shell = nullptr;
        // The sink is reset before the fixture goes, and settings are cleared so a URL stored by
        // one test cannot reach the next.
        kivra::setDebugLogSink({});
        m_fixture.reset();
        QSettings().clear();
    }

    void mainWindowStartsAt1280x800WithAMinimum()
    {
        // This window comes from the real entry point and is separate from m_shell. The unique_ptr
        // deletes it at the end of the test.
        std::unique_ptr<AppShell> window(createMainWindow());
        QCOMPARE(window->size(), QSize(1280, 800));
        QCOMPARE(window->minimumSize(), QSize(900, 600));
        QCOMPARE(window->windowTitle(), QStringLiteral("Kivra"));
        QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(qobject_cast<WelcomePage*>(window->navigator()->home()));
        QCOMPARE(window->topBar()->maximumHeight(), TopBar::height);
    }

    void maximiseGlyphFollowsTheWindow()
    {
        auto* lights = m_shell->topBar()->trafficLights();
        // The glyph must follow the window's actual state whichever way it changed: through the
        // controller first, then through the button itself.
        QCOMPARE(lights->maximizeButton()->glyph(), TrafficLight::Glyph::maximize);
        m_shell->windowController()->maximize(); // e.g. the start-up maximisation
        QTRY_VERIFY(m_shell->isMaximized());
        QCOMPARE(lights->maximizeButton()->glyph(), TrafficLight::Glyph::restore);
        lights->maximizeButton()->click();
        QTRY_VERIFY(!m_shell->isMaximized());
        QCOMPARE(lights->maximizeButton()->glyph(), TrafficLight::Glyph::maximize);
    }

    void doubleClickOnTheDragAreaTogglesMaximise()
    {
        // The drag area shows a move cursor. A double click on it toggles maximise each time, and
        // the second one restores the window.
        auto* drag = m_shell->topBar()->dragArea();
        QCOMPARE(drag->cursor().shape(), Qt::SizeAllCursor);
        QTest::mouseDClick(drag, Qt::LeftButton, {}, drag->rect().center());
        QTRY_VERIFY(m_shell->isMaximized());
        QTest::mouseDClick(drag, Qt::LeftButton, {}, drag->rect().center());
        QTRY_VERIFY(!m_shell->isMaximized());
        // Double clicks on the logo or the name do nothing.
        QTest::mouseDClick(m_shell->topBar()->findChild<QLabel*>(QStringLiteral("appName")), Qt::LeftButton);
        // No QTRY is needed here, since a double click that does nothing has nothing to wait for.
        QVERIFY(!m_shell->isMaximized());
    }

    void hoveringOneLightShowsOnlyItsGlyph()
    {
        // Hovering one light shows its glyph only. Leaving it hides that glyph again.
        auto* lights = m_shell->topBar()->trafficLights();
        hover(lights->minimizeButton());
        QVERIFY(lights->minimizeButton()->glyphShown());
        QVERIFY(!lights->closeButton()->glyphShown());
        QVERIFY(!lights->maximizeButton()->glyphShown());
        hover(lights->minimizeButton(), false);
        QVERIFY(!lights->minimizeButton()->glyphShown());
    }

    void outerPixelsResizeAFramelessWindow()
    {
        auto* window = m_shell->windowController();
        // The frameless flag is set explicitly, because edge resizing only applies to a frameless
        // window.
        m_shell->setWindowFlag(Qt::FramelessWindowHint);
        m_shell->show();
        const int w = m_shell->width(), h = m_shell->height();
        // One pixel from each kind of spot: the left border, the bottom-right corner giving two
        // edges at once, the top band at y = 2, and the middle giving none.
        QCOMPARE(window->edgesAt(QPoint(0, h / 2)), Qt::Edges(Qt::LeftEdge));
        QCOMPARE(window->edgesAt(QPoint(w - 1, h - 1)), Qt::Edges(Qt::RightEdge | Qt::BottomEdge));
        QCOMPARE(window->edgesAt(QPoint(w / 2, 2)), Qt::Edges(Qt::TopEdge));
        QCOMPARE(window->edgesAt(QPoint(w / 2, h / 2)), Qt::Edges());
        window->maximize();
        QTRY_VERIFY(m_shell->isMaximized());
        // A maximised window has no resize edges, not even at its corner.
        QCOMPARE(window->edgesAt(QPoint(0, 0)), Qt::Edges());
    }

    void closeButtonClosesTheWindow()
    {
        m_shell->topBar()->trafficLights()->closeButton()->click();
        // Clicking close only needs to hide the window. The shell object itself is still deleted
        // in cleanup.
        QVERIFY(!m_shell->isVisible());
    }

    void titleBarShowsNameVersionAndLogo()
    {
        auto* bar = m_shell->topBar();
        QCOMPARE(bar->findChild<QLabel*>(QStringLiteral("appName"))->text(), QStringLiteral("Kivra"));
        QCOMPARE(bar->findChild<QLabel*>(QStringLiteral("versionPill"))->text(), QStringLiteral("v1.0.0"));
        auto* logo = bar->findChild<QLabel*>(QStringLiteral("logo"));
        QVERIFY(!logo->pixmap().isNull());
        QCOMPARE(logo->size(), QSize(26, 26));

        // A TopBar built from bytes that are not a valid image falls back to a text badge instead
        // of an empty logo.
        TopBar broken(nullptr, QByteArray("not a png"));
        auto* badge = broken.findChild<QLabel*>(QStringLiteral("logo"));
        QVERIFY(badge->pixmap().isNull());
        QCOMPARE(badge->text(), QStringLiteral("360"));
    }

    void supportButtonOpensTheConfiguredPage()
    {
        auto* support = m_shell->supportButton();
        QCOMPARE(support->cursor().shape(), Qt::PointingHandCursor);
        support->click();
        // With nothing stored, the click opens the built-in URL through the fixture, and no
        // browser is started.
        QCOMPARE(m_fixture->openedUrls, QList<QUrl>{QUrl(QString::fromLatin1(SupportButton::defaultUrl))});

        // A URL stored under the settings key replaces the default on the next click. Success
        // writes nothing to the log.
        QSettings().setValue(QLatin1String(SupportButton::urlSettingKey),
                             QStringLiteral("https://example.org/give"));
        support->click();
        QCOMPARE(m_fixture->openedUrls.last(), QUrl(QStringLiteral("https://example.org/give")));
        QVERIFY(m_log.empty());
    }

    void supportButtonOnlyLogsWhenTheBrowserFails()
    {
        // The fixture makes the open fail. The only trace must be one log line: no notice, and the
        // button stays usable.
        m_fixture->openSucceeds = false;
        m_shell->supportButton()->click();
        QCOMPARE(m_log.size(), std::size_t(1));
        QVERIFY(QString::fromStdString(m_log[0]).startsWith(
            QStringLiteral("[SupportButton] Failed to open browser: ")));
        QCOMPARE(currentNotice(m_shell), QString());
        QVERIFY(m_shell->supportButton()->isEnabled());
    }

    // The pill sits at the right end of the title bar on every page, over none of them.
    void supportButtonSitsInTheTitleBarOverNoPage()
    {
        auto* support = m_shell->supportButton();
        auto* bar = m_shell->topBar();
        // Run on the home page, on a pushed page and after a resize. pill.right() is its last
        // pixel column, so at a width of 1000 it ends at column 985, with 14 columns free to the
        // window edge.
        const auto expectInTheTitleBar = [&] {
            const QRect pill(support->mapTo(m_shell, QPoint(0, 0)), support->size());
            QVERIFY(support->isVisible());
            QVERIFY(QRect(bar->mapTo(m_shell, QPoint(0, 0)), bar->size()).contains(pill));
            QCOMPARE(pill.right(), m_shell->width() - 15);
            QVERIFY(!pill.intersects(m_shell->navigator()->geometry()));
            QVERIFY(!pill.intersects(m_shell->topBar()->dragArea()->geometry()));
            // childAt at the pill's centre proves that no other widget lies over it.
            QCOMPARE(m_shell->childAt(pill.center()), support);
        };
        expectInTheTitleBar();
        m_shell->navigator()->push(new QWidget);
        expectInTheTitleBar();
        hover(support);
        QVERIFY(support->hovered());
        hover(support, false);
        QVERIFY(!support->hovered());
        m_shell->resize(1000, 700);
        QTRY_COMPARE(m_shell->width(), 1000);
        QCoreApplication::processEvents();
        expectInTheTitleBar();
    }

    void navigatorHandsBackResults()
    {
        auto* nav = m_shell->navigator();
        // Each pushed page gets a callback. It receives the value passed to the pop that removes
        // that page, or nothing for a plain pop.
        std::vector<std::optional<QVariant>> results;
        auto* first = new QWidget;
        nav->push(first, [&](const std::optional<QVariant>& r) { results.push_back(r); });
        QCOMPARE(nav->top(), first);
        QVERIFY(first->isVisible());
        auto* second = new QWidget;
        nav->push(second, [&](const std::optional<QVariant>& r) { results.push_back(r); });
        nav->popPage(first); // not on top: ignored
        // The depth counts the home page, so home plus two pushed pages is 3.
        QCOMPARE(nav->depth(), 3);
        nav->pop(QVariant(42));
        nav->pop();
        // The third pop finds only the home page and leaves it. Only the two pushed pages
        // reported, newest first: 42 from second, nothing from first.
        nav->pop(); // the home page stays
        QCOMPARE(nav->depth(), 1);
        QCOMPARE(results.size(), std::size_t(2));
        QCOMPARE(results[0], std::optional<QVariant>(QVariant(42)));
        QVERIFY(!results[1].has_value());
        // Any widget inside the shell finds its navigator, here starting from the home page.
        QCOMPARE(Navigator::of(welcomeOf(m_shell)), nav);
    }

    void noticesReachTheShellFromPagesAndDialogs()
    {
        auto* page = new QWidget;
        m_shell->navigator()->push(page);
        showNotice(page, QStringLiteral("hello"), NoticeKind::warning);
        QCOMPARE(currentNotice(m_shell), QStringLiteral("hello"));
        QCOMPARE(currentNoticeKind(m_shell), QStringLiteral("warning"));
        QVERIFY(m_shell->noticeBar()->geometry().bottom() < m_shell->height());
        QVERIFY(!m_shell->noticeBar()->geometry().intersects(m_shell->supportButton()->geometry()));

        // The notice is raised from a child of a Dialog whose parent is the page, and still
        // reaches the shell's bar.
        Dialog dialog(page, QStringLiteral("D"));
        auto* inside = new QLabel(&dialog);
        showNotice(inside, QStringLiteral("from a dialog"), NoticeKind::error);
        QCOMPARE(currentNotice(m_shell), QStringLiteral("from a dialog"));

        // A widget outside any shell has no bar to show on, so its notice goes to the debug log
        // with a "[Notice] " prefix.
        QWidget orphan;
        showNotice(&orphan, QStringLiteral("nowhere"), NoticeKind::info);
        QCOMPARE(m_log.back(), std::string("[Notice] nowhere"));
    }

    // A notice sits in the title bar's free middle: a page keeps all of its
    // room, and a bar of controls along its bottom edge stays where it was,
    // whole and clickable, while notices come and go.
    void noticesNeverCoverSqueezeOrMoveAPage()
    {
        // The page has a button at the top and one at the bottom, with a stretch between them, so
        // any change in the page's height would move the bottom button.
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        auto* title = new QPushButton(QStringLiteral("Back"), page);
        column->addWidget(title);
        column->addStretch(1);
        auto* save = new QPushButton(QStringLiteral("Save"), page);
        column->addWidget(save);
        m_shell->navigator()->push(page);
        QCoreApplication::processEvents();
        const QRect pageBefore = page->geometry();
        const QRect saveBefore = save->geometry();
        const QRect titleBar(m_shell->topBar()->mapTo(m_shell, QPoint(0, 0)), m_shell->topBar()->size());
        NoticeBar* bar = m_shell->noticeBar();

        // Both a one-line and a two-line notice must fit whole in the title bar, touch neither the
        // page nor the support button, and leave both buttons clickable at their old spots.
        for (const QString& text :
             {QStringLiteral("Scene saved."), QStringLiteral("Scene saved.\nA second line")}) {
            showNotice(save, text, NoticeKind::success);
            QCoreApplication::processEvents();
            QVERIFY(bar->isShowing());
            QVERIFY(bar->isShownWhole());
            QVERIFY2(titleBar.contains(bar->geometry()), qPrintable(text));
            QVERIFY(!bar->geometry().intersects(m_shell->navigator()->geometry()));
            QVERIFY(!bar->geometry().intersects(m_shell->supportButton()->geometry()));
            QCOMPARE(page->geometry(), pageBefore);
            QCOMPARE(save->geometry(), saveBefore);
            for (QPushButton* button : {title, save})
                QCOMPARE(m_shell->childAt(button->mapTo(m_shell, button->rect().center())), button);
        }
        // Centred on the window where the title bar has room for it.
        QVERIFY(qAbs(bar->geometry().center().x() - m_shell->width() / 2) <= 1);

        // Dismissing the notice must not change the page either.
        bar->dismiss();
        QCoreApplication::processEvents();
        QCOMPARE(page->geometry(), pageBefore);
    }

    // A notice longer than two lines shows its start in the title bar, and all
    // of it while the pointer is over it (and it stays while it is read).
    void aLongNoticeShowsWholeUnderThePointer()
    {
        // The smallest window makes the title bar's free middle as narrow as it can be.
        m_shell->resize(900, 600);
        QTRY_COMPARE(m_shell->width(), 900);
        auto* page = new QWidget;
        m_shell->navigator()->push(page);
        QStringList lines;
        for (int i = 1; i <= 5; ++i)
            lines << QStringLiteral("photo-%1.jpg is not a picture that can be read (it may be damaged)")
                         .arg(i);
        // Six lines in all: a heading and five file lines, more than the short form can show.
        const QString text = QStringLiteral("Failed to add files:\n") + lines.join(QLatin1Char('\n'));
        showNotice(page, text, NoticeKind::error, 1);
        NoticeBar* bar = m_shell->noticeBar();
        const QRect titleBar(m_shell->topBar()->mapTo(m_shell, QPoint(0, 0)), m_shell->topBar()->size());
        QCoreApplication::processEvents();
        QCOMPARE(currentNotice(m_shell), text);
        QVERIFY(!bar->isShownWhole());
        QVERIFY(titleBar.contains(bar->geometry()));
        auto* label = bar->findChild<QLabel*>(QStringLiteral("noticeText"));
        // The short form keeps NoticeBar::shortLines lines, so it holds one fewer line break. It
        // begins with the heading and the first file and ends with a truncation character.
        QCOMPARE(int(label->text().count(QLatin1Char('\n'))), NoticeBar::shortLines - 1);
        QVERIFY2(label->text().startsWith(QStringLiteral("Failed to add files:\nphoto-1.jpg")),
                 qPrintable(label->text()));
        QVERIFY2(label->text().endsWith(QChar(0x2026)), qPrintable(label->text()));

        // Under the pointer the full text is shown, and the bar grows below the title bar to the
        // label's height for its width.
        hover(bar);
        QVERIFY(bar->isShownWhole());
        QCOMPARE(label->text(), text);
        QVERIFY(bar->height() >= label->heightForWidth(label->width()));
        QVERIFY(bar->geometry().bottom() > titleBar.bottom());
        // The pointer keeps it: its time does not run while it is read.
        auto* timer = bar->findChild<QTimer*>(QStringLiteral("noticeTimer"));
        QVERIFY(timer);
        // While the pointer is on the bar its timer is stopped, so the notice cannot vanish
        // mid-read.
        QVERIFY(!timer->isActive());

        hover(bar, false);
        QVERIFY(!bar->isShownWhole());
        QVERIFY(titleBar.contains(bar->geometry()));
        // Once the pointer leaves, the short form comes back and the timer runs again. QTRY waits
        // for it to hide the bar.
        QVERIFY(timer->isActive());
        QTRY_VERIFY(!bar->isShowing());
    }

    // A page's notices end when the page is left, whichever way.
    void noticesEndWithTheirPage()
    {
        Navigator* nav = m_shell->navigator();
        NoticeBar* bar = m_shell->noticeBar();
        auto* first = new QWidget;
        nav->push(first);
        showNotice(first, QStringLiteral("from the first page"), NoticeKind::info);
        // The bar remembers which page a notice came from, and pushing or popping away from that
        // page clears it.
        QCOMPARE(bar->page(), first);

        auto* second = new QWidget;
        nav->push(second);
        QCOMPARE(currentNotice(m_shell), QString());
        showNotice(second, QStringLiteral("from the second page"), NoticeKind::warning);
        QCOMPARE(currentNotice(m_shell), QStringLiteral("from the second page"));
        nav->pop();
        QCOMPARE(currentNotice(m_shell), QString());

        // A dialog's notice belongs to the page under the dialog.
        {
            // The dialog lives only inside this block. Its notice is filed under the page it was
            // opened over.
            Dialog dialog(first, QStringLiteral("D"));
            auto* inside = new QLabel(&dialog);
            showNotice(inside, QStringLiteral("from a dialog"), NoticeKind::error);
            QCOMPARE(bar->page(), first);
        }
        nav->push(new QWidget);
        QCOMPARE(currentNotice(m_shell), QString());

        // Back to a page that shows a notice as it comes back: that one stays.
        nav->pop();
        // After the pop, first is on top again, so its new notice is kept.
        showNotice(first, QStringLiteral("welcome back"), NoticeKind::success);
        QCOMPARE(currentNotice(m_shell), QStringLiteral("welcome back"));

        // The window's own notices are no page's: they stay.
        bar->showNotice(QStringLiteral("for the window"), NoticeKind::info, 4);
        nav->push(new QWidget);
        QCOMPARE(currentNotice(m_shell), QStringLiteral("for the window"));
    }

    void confirmDialogAnswers()
    {
        // The fixture presses the named button on the next dialog and records its title and
        // message. "Delete" is the confirm button here, so the result is true.
        auto answer = answerNextDialog(QStringLiteral("Delete"));
        QCOMPARE(showConfirmDialog(m_shell, QStringLiteral("Delete it?"), QStringLiteral("Sure?"),
                                   QStringLiteral("Delete")),
                 std::optional<bool>(true));
        QCOMPARE(answer->title, QStringLiteral("Delete it?"));
        QCOMPARE(answer->message, QStringLiteral("Sure?"));
        // Pressing "Cancel" gives false.
        answerNextDialog(QStringLiteral("Cancel"));
        QCOMPARE(
            showConfirmDialog(m_shell, QStringLiteral("T?"), QStringLiteral("M"), QStringLiteral("Delete")),
            std::optional<bool>(false));
        // An empty button name gives an empty optional, and confirm treats that same unanswered
        // case as no.
        answerNextDialog(QString());
        QCOMPARE(
            showConfirmDialog(m_shell, QStringLiteral("T?"), QStringLiteral("M"), QStringLiteral("Delete")),
            std::optional<bool>());
        answerNextDialog(QString());
        QVERIFY(!confirm(m_shell, QStringLiteral("T?"), QStringLiteral("M"), QStringLiteral("Delete")));
    }

    void modalDialogsDimTheWindowBehindThem()
    {
        QVERIFY(!modalShadeOf(m_shell));
        QWidget* outerShade = nullptr;
        QWidget* innerShade = nullptr;
        QRect shadeArea;
        bool shadeShown = false;
        bool shadeOnTop = false;
        // A dialog over the page, and a second one opened from inside it.
        QTimer::singleShot(50, m_shell, [&] {
            outerShade = modalShadeOf(m_shell);
            if (outerShade) {
                shadeShown = outerShade->isVisible();
                shadeArea = outerShade->geometry();
                // The shade must be the shell's last child, so it is drawn above every page.
                shadeOnTop = m_shell->children().last() == outerShade;
            }
            auto* outer = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QTimer::singleShot(50, m_shell, [&] {
                innerShade = modalShadeOf(m_shell);
                qobject_cast<QDialog*>(QApplication::activeModalWidget())->reject();
            });
            showConfirmDialog(m_shell, QStringLiteral("Inner?"), QStringLiteral("M"), QStringLiteral("OK"));
            // The inner one is gone, the outer one still dims.
            QVERIFY(modalShadeOf(m_shell) == outerShade);
            outer->reject();
        });
        showConfirmDialog(m_shell, QStringLiteral("Outer?"), QStringLiteral("M"), QStringLiteral("OK"));
        QVERIFY(outerShade);
        QVERIFY(shadeShown);
        // These values were recorded inside the timers and are checked here, after both dialogs
        // have closed.
        QCOMPARE(shadeArea, m_shell->rect());
        QVERIFY(shadeOnTop);
        QCOMPARE(innerShade, outerShade); // one shade, never darker
        // The shade lets mouse events pass through it, and it is removed once the last modal
        // dialog closes.
        QVERIFY(outerShade->testAttribute(Qt::WA_TransparentForMouseEvents));
        // Closed: the page is bright again.
        QVERIFY(!modalShadeOf(m_shell));
    }
};

QTEST_MAIN(ShellTest)
#include "shell_test.moc"
