// Screenshots of the application for the README, from the sample project:
// the welcome screen, the editor's hotspots section, the Export dialog and the
// 3D scene editor.
//
//   kivra_app_screenshots <out-folder> <work-folder>
//
// Run under a display (scripts/screenshots.sh runs it under Xvfb); the shots are
// taken from the screen, so the 3D editor's WebGL view is in them too.
#include "core/models/scene_3d.h"
#include "core/project/kvr_service.h"
#include "core/project/preferences.h"
#include "core/project/project_creator.h"
#include "core/project/recent_projects_storage.h"
#include "core/project/scene_3d_service.h"
#include "ui/app_entry.h"
#include "ui/editor/editor_sections.h"
#include "ui/editor/export_dialog.h"
#include "ui/editor/tour_editor_page.h"
#include "ui/platform/app_preferences.h"
#include "ui/scenes/scene_3d_editor_page.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/app_window.h"
#include "ui/widgets/navigator.h"
#include "ui/welcome/welcome_page.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QTransform>

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;
using namespace kivra;

namespace {

void wait(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool shoot(QWidget* window, const QString& file)
{
    wait(300);
    // The widgets' own picture: a grab of the display shows the web views' GL
    // surfaces blank under a virtual display.
    const QPixmap shot = window->grab();
    const bool ok = !shot.isNull() && shot.save(file, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(file));
    return ok;
}

// The sample project: the template's panorama and a second view of it, hotspots
// with titles and actions, and a small 3D gallery.
fs::path makeSampleProject(const fs::path& work)
{
    fs::remove_all(work / "Villa Sample Tour");
    fs::remove_all(work / "Villa Sample Tour (site)");
    const fs::path folder = ProjectCreator::create(work, "Villa Sample Tour").folder;
    const QImage hall(QString::fromStdString((folder / "panoramas/testpanorama.jpg").string()));
    hall.mirrored(true, false).save(QString::fromStdString((folder / "panoramas/terrace.jpg").string()), "JPG", 90);
    hall.transformed(QTransform().rotate(180)).save(QString::fromStdString((folder / "panoramas/garden.jpg").string()),
                                                   "JPG", 90);
    KvrService::addPanorama(folder, "terrace.jpg");
    KvrService::addPanorama(folder, "garden.jpg");

    Json doc = KvrService::read(folder).value();
    doc["settings"]["description"] = "A sample tour of a villa: drag to look around, click the markers.";
    doc["panoramas"][0]["hotspots"] = Json::parse(R"json([
      {"hotspotid": "h1", "title": "To the terrace", "position": "-278.5457,-40.0000,-278.5457", "icon": "arrow.png",
       "actions": [{"type": 0, "target": "terrace.jpg"}]},
      {"hotspotid": "h2", "title": "About the hall", "position": "300.0000,60.0000,-250.0000", "icon": "info.png",
       "actions": [], "js": "alert('Built in 1932')"},
      {"hotspotid": "h3", "title": "Gallery in 3D", "position": "380.0000,-20.0000,100.0000", "icon": "media.png",
       "actions": [{"type": 5, "target": "3dscene:gallery"}]}
    ])json");
    doc["panoramas"][1]["hotspots"] = Json::parse(R"json([
      {"hotspotid": "h4", "title": "Back to the hall", "position": "380.0000,-30.0000,0.0000", "icon": "arrow.png",
       "actions": [{"type": 0, "target": "testpanorama.jpg"}]},
      {"hotspotid": "h5", "title": "Garden", "position": "0.0000,-30.0000,-395.0000", "icon": "default.png",
       "actions": [{"type": 0, "target": "garden.jpg"}]}
    ])json");
    KvrService::write(folder, doc);

    Scene3D scene = Scene3D::createDefault({});
    scene.id = "gallery";
    scene.name = "Gallery";
    Scene3DObject sphere;
    sphere.id = "sphere1";
    sphere.type = "sphere";
    sphere.name = "Sphere 1";
    sphere.posX = -2.2;
    sphere.posY = 0.9;
    sphere.color = 0x2196F3;
    Scene3DObject plinth;
    plinth.id = "plinth";
    plinth.type = "cube";
    plinth.name = "Plinth";
    plinth.posX = 2.2;
    plinth.posY = 0.5;
    plinth.color = 0xF5F7FA;
    scene.objects.push_back(sphere);
    scene.objects.push_back(plinth);
    scene.environment.skyboxType = "color";
    scene.environment.skyboxColor = "#87b5e0";
    Scene3DService::add(folder, scene);
    return folder;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kivra_app_screenshots <out-folder> <work-folder>\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kivra");
    ui::prepareApplication(app);
    const QString out = QString::fromLocal8Bit(argv[1]);
    const fs::path work = fs::absolute(argv[2]);
    fs::create_directories(work);
    const fs::path folder = makeSampleProject(work);

    // The welcome screen lists the sample project, from preferences of this run only.
    MemoryPreferences prefs;
    ui::setAppPreferences(&prefs);
    RecentProjectsStorage::addProject(prefs, {}, RecentProjectsStorage::newRecord("Villa Sample Tour", folder.string()));

    auto* shell = ui::createMainWindow();
    shell->setWindowFlag(Qt::FramelessWindowHint);
    shell->resize(1440, 900);
    shell->move(0, 0);
    shell->show();
    wait(1500);
    bool ok = shoot(shell, out + "/welcome.png");

    auto* editor = new ui::TourEditorPage(QStringLiteral("Villa Sample Tour"), folder);
    shell->navigator()->push(editor);
    editor->selectTab(ui::EditorTab::hotspots);
    wait(4000);
    ok = shoot(shell, out + "/editor-hotspots.png") && ok;

    // Export…: the dialog as it opens, then after writing the tour into a folder.
    {
        ui::ExportDialog dialog(folder, shell);
        dialog.show();
        wait(800);
        ok = shoot(&dialog, out + "/export.png") && ok;
        dialog.exportTo(QString::fromStdString((work / "Villa Sample Tour (site)").string()));
        QElapsedTimer clock;
        clock.start();
        while (dialog.isRunning() && clock.elapsed() < 120000)
            wait(100);
        ok = shoot(&dialog, out + "/export-done.png") && ok;
    }

    const auto scenes = Scene3DService::readAll(folder);
    auto* sceneEditor = new ui::Scene3DEditorPage(folder, scenes.front());
    shell->navigator()->push(sceneEditor);
    wait(12000);
    ok = shoot(shell, out + "/scene-editor.png") && ok;

    delete shell;
    ui::setAppPreferences(nullptr);
    return ok ? 0 : 1;
}
