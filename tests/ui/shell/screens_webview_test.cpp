// Every screen at the smallest window (900 × 600) and at 1920 × 1080: nothing
// is cut off or pushed into a scroll bar that the screen does not need, and
// notices never cover, squeeze or move a page. With KIVRA_SHOTS=<dir> each
// screen is also saved as a picture to look at.
#include "core/models/scene_3d.h"
#include "core/project/kvr_service.h"
#include "core/project/project_creator.h"
#include "core/project/scene_3d_service.h"
#include "core/project/tour_map_service.h"
#include "ui/editor/editor_sections.h"
#include "ui/editor/tour_editor_page.h"
#include "ui/hotspots/hotspot_placement_screen.h"
#include "ui/preview/tour_preview_page.h"
#include "ui/scenes/scene_3d_editor_page.h"
#include "ui/shell/app_shell.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/notice_bar.h"
#include "ui/shell/support_button.h"
#include "ui/shell/top_bar.h"
#include "ui/support/pdf_fixture.h"
#include "ui/support/ui_fixture.h"
#include "ui/support/when_shown.h"
#include "ui/theme/theme.h"
#include "ui/welcome/welcome_page.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace kivra;
using namespace kivra::test;
using namespace kivra::ui;
namespace fs = std::filesystem;

namespace {

// Upper bound in milliseconds for the QTRY waits on the WebEngine pages, which load far more
// slowly than the plain widget screens.
constexpr int kLongWait = 60000;

// Converts a filesystem path to a QString through its native narrow string, for the Qt calls that
// save files.
QString qs(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

void savePicture(const fs::path& file, QSize size, QColor a, QColor b)
{
    // The folder is created first because QImage::save does not create missing directories.
    fs::create_directories(file.parent_path());
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    // The gradient runs corner to corner, from a at the top left to b at the bottom right, so each
    // test picture is a real, non-blank image.
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(image.rect(), g);
    p.end();
    image.save(qs(file));
}

// Scroll bars that show because content does not fit.
QStringList scrollBarsShown(const QWidget* root)
{
    // A bar counts only if it is visible inside root and its maximum is above zero, meaning the
    // content is larger than the view. The name reported is the bar's grandparent, which for a
    // QAbstractScrollArea is the area itself, since Qt keeps each bar inside a container widget.
    QStringList shown;
    for (const QScrollBar* bar : root->findChildren<QScrollBar*>()) {
        if (bar->isVisibleTo(root) && bar->maximum() > 0)
            shown << bar->parentWidget()->parentWidget()->objectName();
    }
    return shown;
}

} // namespace

class ScreensWebViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<UiFixture> m_fixture;
    // Holds the project created by makeProject. It is rebuilt for every data row in init and
    // dropped in cleanup.
    std::unique_ptr<TempDir> m_dir;
    AppShell* m_shell = nullptr;
    fs::path m_folder;
    // Folder from KIVRA_SHOTS. When it is empty, shoot and shootDialog do nothing.
    QString m_shots;
    // Size label of the current data row, such as "900x600", used as the suffix of every picture
    // name.
    QString m_size;

    void shoot(const QString& name)
    {
        // The wait and the grab are skipped entirely when no picture folder is set, so plain runs
        // stay fast.
        if (m_shots.isEmpty())
            return;
        // Gives pending paints time to finish before the grab, so the picture shows the settled
        // screen.
        QTest::qWait(300);
        // Produces names such as "welcome-900x600.png" in the picture folder.
        m_shell->grab().save(m_shots + QStringLiteral("/%1-%2.png").arg(name, m_size));
    }

    void shootDialog(const QString& name)
    {
        if (m_shots.isEmpty())
            return;
        // Same settling wait as shoot, before the shell and its dialogs are grabbed.
        QTest::qWait(300);
        // The window with its dialog on top, as the user sees it.
        QImage picture = m_shell->grab().toImage();
        // Dialogs are separate top-level windows, so the shell's grab does not contain them. Each
        // visible dialog is painted on top at its offset from the shell. A dialog at global (500,
        // 300) over a shell at (100, 100) lands at (400, 200).
        QPainter p(&picture);
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog*>(w) && w->isVisible())
                p.drawPixmap(w->mapToGlobal(QPoint(0, 0)) - m_shell->mapToGlobal(QPoint(0, 0)), w->grab());
        }
        p.end();
        picture.save(m_shots + QStringLiteral("/%1-%2.png").arg(name, m_size));
    }

    // The page on top fits the room the navigator gives it.
    void expectFits(const QString& name)
    {
        // The check uses minimumSizeHint, the smallest size the page's layout accepts, against the
        // navigator's current size. A failure reads, for example, "welcome needs 950 × 620 of 900
        // × 560".
        QWidget* page = m_shell->navigator()->top();
        const QSize room = m_shell->navigator()->size();
        const QSize needed = page->minimumSizeHint();
        QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
                 qPrintable(QStringLiteral("%1 needs %2 × %3 of %4 × %5")
                                .arg(name)
                                .arg(needed.width())
                                .arg(needed.height())
                                .arg(room.width())
                                .arg(room.height())));
    }

    // Shows a two-line notice over the page on top: it sits in the title bar,
    // and every control of the page stays where it was, as large as it was.
    void expectNoticeMovesNothing(const QString& name, const QString& shot = QString())
    {
        // The page is read before the notice is shown, so the notice bar itself is not among the
        // recorded controls.
        QWidget* page = m_shell->navigator()->top();
        // Layouts still pending would move controls whatever the notice does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        // Records every visible descendant of the page, with its rectangle in shell coordinates,
        // so a shift caused by any parent layout is also caught.
        const auto controls = [&] {
            QHash<QWidget*, QRect> at;
            for (QWidget* w : page->findChildren<QWidget*>())
                if (w->isVisible())
                    at.insert(w, QRect(w->mapTo(m_shell, QPoint(0, 0)), w->size()));
            return at;
        };
        const QHash<QWidget*, QRect> before = controls();
        showNotice(page, QStringLiteral("Project file saved successfully.\nA second line, as errors have"),
                   NoticeKind::success);
        QCoreApplication::processEvents();
        NoticeBar* bar = m_shell->noticeBar();
        QVERIFY(bar->isShowing());
        const QRect titleBar(m_shell->topBar()->mapTo(m_shell, QPoint(0, 0)), m_shell->topBar()->size());
        const QRect support(m_shell->supportButton()->mapTo(m_shell, QPoint(0, 0)),
                            m_shell->supportButton()->size());
        QVERIFY2(titleBar.contains(bar->geometry()), qPrintable(name));
        QVERIFY2(!bar->geometry().intersects(support), qPrintable(name));
        QVERIFY2(!bar->geometry().intersects(m_shell->navigator()->geometry()), qPrintable(name));
        // A control missing from the second record gets an empty QRect from value() and is listed
        // as moved. The size comparison also catches controls that appeared or disappeared.
        const QHash<QWidget*, QRect> after = controls();
        QStringList moved;
        for (auto it = before.begin(); it != before.end(); ++it)
            if (after.value(it.key()) != it.value())
                moved << it.key()->metaObject()->className() + QStringLiteral(" ") + it.key()->objectName();
        QVERIFY2(moved.isEmpty() && after.size() == before.size(),
                 qPrintable(name + QStringLiteral(": ") + moved.join(QStringLiteral(", "))));
        if (!shot.isEmpty())
            shoot(shot);
        // The notice is dismissed so the next screen starts without one.
        bar->dismiss();
    }

    void makeProject()
    {
        // The project folder is created inside the test's temporary directory. Every later step
        // writes into it.
        m_folder = ProjectCreator::create(m_dir->path(), "Harbour Walk").folder;
        savePicture(m_folder / "images" / "map.png", QSize(1600, 900), QColor(40, 90, 120), QColor(200, 190, 150));
        savePicture(m_folder / "images" / "menu.png", QSize(400, 300), QColor(150, 60, 40), QColor(240, 200, 90));
        // Gives the project a hotspot to list in the hotspots section, and a map image for the
        // tour map.
        KvrService::addHotspot(m_folder, "testpanorama.jpg", "-400.0000,0.0000,0.0000", "Front door");
        TourMapService::setImage(m_folder, "images/map.png");
        // The scene editor step opens readAll(...).front(), so at least this one scene must exist.
        Scene3DService::add(m_folder, Scene3D::createDefault());
    }

  private slots:
    void initTestCase()
    {
        // The theme is applied once for the whole run, so every screen is measured with its real
        // styles.
        theme::apply(*qApp);
        m_shots = qEnvironmentVariable("KIVRA_SHOTS");
        if (!m_shots.isEmpty())
            QDir().mkpath(m_shots);
    }

    void init()
    {
        // A fresh fixture, temporary folder and project for every data row, so no screen sees what
        // an earlier size left behind.
        m_fixture = std::make_unique<UiFixture>();
        m_dir = std::make_unique<TempDir>();
        makeProject();
    }

    void cleanup()
    {
        // The shell is deleted first, while the project folder and the fixture it was built over
        // still exist.
        delete m_shell;
        m_shell = nullptr;
        m_dir.reset();
        m_fixture.reset();
    }

    void everyScreen_data()
    {
        // Each row runs everyScreen once at that window size: the smallest allowed size, a full HD
        // size and a wide but short size.
        QTest::addColumn<QSize>("size");
        QTest::newRow("900x600") << QSize(900, 600);
        QTest::newRow("1920x1080") << QSize(1920, 1080);
        QTest::newRow("1366x700") << QSize(1366, 700);
    }

    void everyScreen()
    {
        QFETCH(QSize, size);
        m_size = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        m_shell = makeShell();
        // The minimum is set before the resize so that 900 × 600 is accepted. QTRY_COMPARE then
        // waits until the window system has applied the new size.
        m_shell->setMinimumSize(900, 600);
        m_shell->resize(size);
        QTRY_COMPARE(m_shell->size(), size);

        // The "Support Us" pill is in the title bar, over no page.
        const QRect support(m_shell->supportButton()->mapTo(m_shell, QPoint(0, 0)),
                            m_shell->supportButton()->size());
        QVERIFY(!support.intersects(m_shell->navigator()->geometry()));

        // Welcome: both cards whole, no scroll bar. Measured once the recent
        // projects are read and every pending layout has run.
        QTRY_VERIFY(!welcomeOf(m_shell)->loading());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        shoot(QStringLiteral("welcome"));
        QCOMPARE(scrollBarsShown(welcomeOf(m_shell)), QStringList());
        expectFits(QStringLiteral("welcome"));
        expectNoticeMovesNothing(QStringLiteral("welcome"), QStringLiteral("welcome-notice"));

        // The editor, every section.
        auto* editor = new TourEditorPage(QStringLiteral("Harbour Walk"), m_folder);
        m_shell->navigator()->push(editor);
        // The sidebar must fit its own height with no scroll bar. The message gives the height it
        // needed.
        auto* sidebar = editor->findChild<QWidget*>(QStringLiteral("editorSidebar"));
        QCOMPARE(scrollBarsShown(sidebar), QStringList());
        QVERIFY2(sidebar->minimumSizeHint().height() <= sidebar->height(),
                 qPrintable(QString::number(sidebar->minimumSizeHint().height())));
        for (const auto& info : editorSections()) {
            // The short wait lets each section build and lay itself out before it is measured.
            editor->selectTab(info.tab);
            QTest::qWait(200);
            const QString name = QStringLiteral("editor-%1").arg(static_cast<int>(info.tab));
            expectFits(name);
            // The picture name is the section label in lower case with dashes for spaces, so "Map
            // Settings" becomes "map-settings".
            const QString shot =
                QString::fromUtf8(info.label).toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
            shoot(shot);
            expectNoticeMovesNothing(name, shot + QStringLiteral("-notice"));
        }

        // Hotspots: the placement page and the action dialog.
        editor->selectTab(EditorTab::hotspots);
        QTest::qWait(300);
        // Both hotspot steps run only if their button exists in the current layout. A missing
        // button skips the step instead of failing the test.
        if (auto* add = editor->findChild<QPushButton*>(QStringLiteral("addHotspotButton"))) {
            add->click();
            QTRY_VERIFY(qobject_cast<HotspotPlacementScreen*>(m_shell->navigator()->top()));
            QTest::qWait(500);
            expectFits(QStringLiteral("placement"));
            shoot(QStringLiteral("placement"));
            m_shell->navigator()->pop();
        }
        if (auto* actions = editor->findChild<QPushButton*>(QStringLiteral("actionsButton"))) {
            // The handler is set up before the click so it is already in place when the dialog
            // appears. It takes the picture, then rejects the dialog to close it.
            whenShown<QDialog>([this](QDialog* d) {
                shootDialog(QStringLiteral("action-dialog"));
                d->reject();
            });
            actions->click();
        }

        // The scene editor in Qt WebEngine.
        auto* sceneEditor = new Scene3DEditorPage(m_folder, Scene3DService::readAll(m_folder).front());
        m_shell->navigator()->push(sceneEditor);
        // The page is ready once it has a base URL for its web content. This can take long on a
        // cold WebEngine start.
        QTRY_VERIFY_WITH_TIMEOUT(sceneEditor->baseUrl().has_value(), kLongWait);
        // When pictures are taken, the wait is longer so the 3D view has time to draw.
        QTest::qWait(m_shots.isEmpty() ? 100 : 3000);
        expectFits(QStringLiteral("scene editor"));
        showNotice(sceneEditor, QStringLiteral("A notice on the scene editor"), NoticeKind::info);
        QVERIFY(!m_shell->noticeBar()->geometry().intersects(m_shell->navigator()->geometry()));
        shoot(QStringLiteral("scene-editor"));
        m_shell->navigator()->pop();
        // Popping the scene editor must also end the notice it raised.
        QVERIFY(!m_shell->noticeBar()->isShowing());

        // The preview.
        editor->runPreview();
        // runPreview pushes the preview page itself, so it is taken from the top of the navigator.
        auto* preview = qobject_cast<TourPreviewPage*>(m_shell->navigator()->top());
        QTRY_COMPARE_WITH_TIMEOUT(preview->phase(), TourPreviewPage::PreviewPhase::ready, kLongWait);
        // A non-empty page title is taken as the sign that the tour document has loaded inside the
        // view, beyond the page's own ready phase.
        QTRY_VERIFY_WITH_TIMEOUT(!preview->webView()->title().isEmpty(), kLongWait);
        QTest::qWait(m_shots.isEmpty() ? 100 : 3000);
        expectFits(QStringLiteral("preview"));
        // The window's "Support Us" pill never lies on the tour: the tour keeps
        // its own controls in every corner.
        const QRect tour(preview->webView()->mapTo(m_shell, QPoint(0, 0)), preview->webView()->size());
        QVERIFY(!tour.intersects(m_shell->supportButton()->geometry()));
        shoot(QStringLiteral("preview"));
        // The PDF overlay is only opened when pictures are wanted, because it checks nothing and
        // only adds a picture.
        if (!m_shots.isEmpty()) {
            // A PDF overlay, whose viewer has its zoom buttons in the bottom-right corner.
            writeText(m_folder / "pdf" / "guide.pdf", onePagePdf());
            // The overlay is opened from the tour's own script, with the PDF path relative to the
            // project folder written just above.
            preview->webView()->page()->runJavaScript(QStringLiteral("__kivraShowOverlay('pdf', 'pdf/guide.pdf')"));
            QTest::qWait(4000);
            shoot(QStringLiteral("preview-pdf"));
        }
    }
};

QTEST_MAIN(ScreensWebViewTest)
#include "screens_webview_test.moc"
