#pragma once
// The sections of the tour editor and the one place that creates their bodies.
//
// A section body is created afresh each time its section is selected and is
// deleted when another section is selected. It receives only the project folder
// (media grids also their kind, title and add label from the table below); it
// reads and writes the project itself and never calls back into the editor.
// To build a section, replace its case in createSection() (editor_sections.cpp).
#include <QString>
#include <QWidget>

#include <array>
#include <filesystem>

namespace kivra::ui {

enum class EditorTab {
    panoramas,
    tourMap,
    hotspots,
    scenes3d,
    imageAssets,
    videoFiles,
    audioFiles,
    pdfDocuments,
    settings,
};

struct EditorSectionInfo {
    EditorTab tab;
    const char* label;    // sidebar label
    char16_t icon;        // Material Icons code point
    const char* title;    // media grids: their title ("Panorama Images"); others: the label
    const char* addLabel; // media grids: the add button ("Add Panoramas"); others: ""
    const char* key;      // media grids: distinct key ("tab_panoramas"); others: ""
};

// All sections in sidebar order.
const std::array<EditorSectionInfo, 9>& editorSections();
const EditorSectionInfo& sectionInfo(EditorTab tab);

// The body of `tab` for the project in `folder`.
QWidget* createSection(EditorTab tab, const std::filesystem::path& folder, QWidget* parent = nullptr);

// What a section shows until it is built: its title on the page background.
QWidget* createPlaceholderSection(const EditorSectionInfo& info, QWidget* parent);

} // namespace kivra::ui
