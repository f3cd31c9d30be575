#pragma once
// What the editor's Run entry pushes: the tour preview page for a project.
#include <QWidget>

#include <filesystem>

namespace kivra::ui {

QWidget* createPreviewPage(const std::filesystem::path& folder, QWidget* parent = nullptr);

// A full-window page with a back button and a title, for pages not built yet.
QWidget* createPlaceholderPage(const QString& title, const QString& note, QWidget* parent = nullptr);

} // namespace kivra::ui
