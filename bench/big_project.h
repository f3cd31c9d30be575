// What the benches share: the big project they measure and the process's memory.
#pragma once

#include "core/models/panorama_math.h"
#include "core/project/kvr_service.h"

#include <fstream>
#include <string>

#include <unistd.h>

namespace kivra::bench {

// A project of `panoramas` panoramas ("pano<N>.jpg") with `hotspotsEach` hotspots each; every
// fourth hotspot has a second action and every tenth a link, as a worked tour would.
inline Json bigProjectDocument(int panoramas, int hotspotsEach = 20)
{
    Json doc = KvrService::defaultKvr();
    doc["title"] = "Benchmark tour";
    for (int p = 0; p < panoramas; ++p) {
        Json hotspots = Json::array();
        for (int h = 0; h < hotspotsEach; ++h) {
            const double yaw = h * 17.0, pitch = (h % 7) * 5.0 - 15.0;
            Json actions = Json::array();
            actions.push_back({{"type", 0}, {"target", "pano" + std::to_string((p + 1) % panoramas) + ".jpg"}});
            if (h % 4 == 0)
                actions.push_back({{"type", 1}, {"target", "images/detail-" + std::to_string(h) + ".png"}});
            Json hotspot = {
                {"hotspotid", "h" + std::to_string(p * hotspotsEach + h)},
                {"title", "Spot " + std::to_string(h)},
                {"position", PanoramaMath::positionToString(PanoramaMath::positionForDirection(
                                 PanoramaMath::directionFromYawPitch(yaw, pitch)))},
                {"icon", "default.png"},
                {"actions", actions},
            };
            if (h % 10 == 0)
                hotspot["url"] = "https://example.org/room/" + std::to_string(p);
            hotspots.push_back(hotspot);
        }
        doc["panoramas"].push_back({{"panofile", "pano" + std::to_string(p) + ".jpg"}, {"hotspots", hotspots}});
    }
    return doc;
}

// Resident memory of this process in MB.
inline double residentMB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

} // namespace kivra::bench
