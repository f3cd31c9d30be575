// The wheel over a closed drop-down, a slider or a spin box scrolls the page
// around it; it changes the control's value only while the control has the
// keyboard focus. Checked on the controls of the real screens.
#include "core/project/kvr_service.h"
#include "core/project/project_media_service.h"
#include "ui/editor/settings_section.h"
#include "ui/scenes/scene_3d_inspector.h"
#include "ui/shell/app_window.h"
#include "ui/support/ui_fixture.h"
#include "ui/widgets/wheel_guard.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QTest>

#include <functional>
#include <memory>

using namespace kivra;
using namespace kivra::ui;
namespace fs = std::filesystem;

namespace {

// A screen shown in a window small enough that its page scrolls.
struct Screen {
    std::unique_ptr<QWidget> window;
    QWidget* control = nullptr;
};

using Opener = std::function<Screen(const fs::path& project)>;

Screen settingsMainPanorama(const fs::path& project)
{
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        KvrService::addPanorama(project, name);
    Screen screen;
    auto* section = new SettingsSection(project);
    screen.window.reset(section);
    section->resize(900, 260);
    screen.control = section->findChild<QComboBox*>(QStringLiteral("mainPanoramaField"));
    return screen;
}

Scene3DObject cube()
{
    return Scene3DObject::fromJson(Json{{"id", "c1"}, {"type", "cube"}, {"name", "Cube"}, {"opacity", 0.5}});
}

Screen inspector(const fs::path& project, int tab, const char* control)
{
    Screen screen;
    auto* panel = new Scene3DInspector(
        project, [](const Scene3DObject&) {}, [](const Scene3DEnvironment&) {});
    screen.window.reset(panel);
    panel->setState(cube(), Scene3DEnvironment{}, [] {});
    panel->findChild<QTabBar*>(QStringLiteral("inspectorTabs"))->setCurrentIndex(tab);
    panel->resize(320, 240);
    screen.control = panel->findChild<QWidget*>(QString::fromLatin1(control));
    return screen;
}

// The value the control shows, whatever its kind.
int valueOf(QWidget* control)
{
    if (auto* combo = qobject_cast<QComboBox*>(control))
        return combo->currentIndex();
    if (auto* slider = qobject_cast<QSlider*>(control))
        return slider->value();
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(control))
        return int(spin->value() * 100);
    qFatal("no value for %s", qPrintable(control->objectName()));
}

QScrollBar* pageScrollOf(QWidget* control)
{
    for (QWidget* w = control->parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w))
            return area->verticalScrollBar();
    qFatal("no scroll area around %s", qPrintable(control->objectName()));
}

} // namespace

Q_DECLARE_METATYPE(Opener)

class WheelGuardTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { prepareApplication(*qApp); }

    void theWheelScrollsThePageUntilTheControlHasTheFocus_data()
    {
        QTest::addColumn<Opener>("open");
        QTest::newRow("Settings main panorama") << Opener(settingsMainPanorama);
        QTest::newRow("inspector opacity")
            << Opener([](const fs::path& p) { return inspector(p, 0, "opacitySlider"); });
        QTest::newRow("skybox type") << Opener(
            [](const fs::path& p) { return inspector(p, 1, "skyboxType"); });
    }

    void theWheelScrollsThePageUntilTheControlHasTheFocus()
    {
        QFETCH(Opener, open);
        test::UiFixture fixture;
        test::TempDir project;
        Screen screen = open(project.path());
        QVERIFY(screen.control);
        screen.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(screen.window.get()));
        QScrollBar* page = pageScrollOf(screen.control);
        QVERIFY2(page->maximum() > 0, "the page should be taller than its window");

        // Bring the control into view, in the middle of the page's range.
        auto* area = qobject_cast<QScrollArea*>(page->parentWidget()->parentWidget());
        QVERIFY(area);
        area->ensureWidgetVisible(screen.control, 0, 40);
        QApplication::processEvents();
        if (auto* combo = qobject_cast<QComboBox*>(screen.control))
            combo->setCurrentIndex(1);
        else if (auto* slider = qobject_cast<QSlider*>(screen.control))
            slider->setValue(500);
        screen.window->setFocus();
        QVERIFY(!screen.control->hasFocus());
        const int value = valueOf(screen.control);

        // Over the control without focus: the page moves, the value stays and
        // the control does not take the focus.
        for (int notches : {-1, 1, -1}) {
            const int scrolled = page->value();
            test::wheel(screen.control, notches);
            QCOMPARE(valueOf(screen.control), value);
            QVERIFY(!screen.control->hasFocus());
            if (notches < 0 && scrolled < page->maximum())
                QVERIFY2(page->value() > scrolled, "the page should scroll down");
            if (notches > 0 && scrolled > 0)
                QVERIFY2(page->value() < scrolled, "the page should scroll up");
        }

        // With the focus the wheel is the control's.
        screen.control->setFocus();
        QVERIFY(screen.control->hasFocus());
        const int scrolled = page->value();
        test::wheel(screen.control, -1);
        QVERIFY(valueOf(screen.control) != value);
        QCOMPARE(page->value(), scrolled);
    }

    void everyDropDownSliderAndSpinBoxIsGuardedButScrollBarsAreNot()
    {
        QComboBox combo;
        QSlider slider;
        QDoubleSpinBox spin;
        QScrollBar bar;
        QVERIFY(WheelGuard::guards(&combo));
        QVERIFY(WheelGuard::guards(&slider));
        QVERIFY(WheelGuard::guards(&spin));
        QVERIFY(!WheelGuard::guards(&bar));
        // Once shown they take the focus from a click or Tab, never from the wheel.
        for (QWidget* w : std::initializer_list<QWidget*>{&combo, &spin}) {
            w->show();
            QVERIFY((w->focusPolicy() & Qt::WheelFocus) != Qt::WheelFocus);
            QVERIFY((w->focusPolicy() & Qt::StrongFocus) == Qt::StrongFocus);
        }
    }
};

QTEST_MAIN(WheelGuardTest)
#include "wheel_guard_test.moc"
