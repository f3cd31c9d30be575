#include "core/models/project.h"
#include "core/project/kvr_service.h"
#include "core/util/error.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

using namespace kivra;

TEST(ProjectModel, ReadsTheWholeDocumentAndWritesItBack)
{
    const Json document = Json::parse(R"({
        "title": "Castle",
        "panoramas": [
            {"panofile": "hall.jpg", "hotspots": [
                {"hotspotid": "a1", "title": "Door", "position": "1.0000,2.0000,3.0000", "icon": "door.png",
                 "actions": [{"type": 1, "target": "yard.jpg"}]}],
             "title": " Great Hall ", "startview": {"yaw": 10.0, "pitch": -5.0, "fov": 60.0}},
            {"panofile": "yard.jpg", "hotspots": []}
        ],
        "threedeescenes": [],
        "tourmap": "",
        "settings": {"description": "Old walls", "loadingtext": "Wait", "firstpanorama": "hall.jpg",
                     "autorotate": {"speed": 12.5, "idle": 8.0}, "hotspotlabels": "always"}
    })");
    const Project project = Project::fromJson(document);
    EXPECT_EQ(project.title, "Castle");
    EXPECT_EQ(project.settings.firstPanorama, "hall.jpg");
    EXPECT_EQ(project.settings.view.autorotateSpeed, 12.5);
    ASSERT_EQ(project.panoramas.size(), 2u);
    EXPECT_EQ(project.panoramas[0].displayTitle(), "Great Hall");
    EXPECT_EQ(project.panoramas[1].displayTitle(), "yard");
    ASSERT_NE(project.hotspot("hall.jpg", "a1"), nullptr);
    EXPECT_EQ(project.hotspot("hall.jpg", "a1")->title, "Door");
    EXPECT_EQ(project.panoramaFiles(), (std::vector<std::string>{"hall.jpg", "yard.jpg"}));
    EXPECT_FALSE(project.tourMap);
    EXPECT_EQ(project.toJson(), document);
}
