#pragma once
// Screens that hold edits not yet written to the project (the Settings form,
// the 3D scene editor) implement UnsavedChanges, so that leaving them (another
// section, Back, Reload, closing the window) asks "Save", "Discard" or
// "Cancel" instead of dropping the edits.
#include <QString>

class QWidget;

namespace kivra::ui {

class UnsavedChanges {
  public:
    virtual ~UnsavedChanges() = default;
    virtual bool hasUnsavedChanges() const = 0;
    // Writes the edits; false when that failed (the screen then stays, its
    // edits kept, and has said why).
    virtual bool saveUnsavedChanges() = 0;
    // What the question calls the edits, e.g. "the settings".
    virtual QString unsavedChangesSubject() const = 0;
};

enum class LeaveChoice { save, discard, cancel };

// The question itself: "Save", "Discard" or "Cancel"; closing it is Cancel.
LeaveChoice askToSaveChanges(QWidget* parent, const QString& subject);

// Asks when `screen` has unsaved edits. Save writes them, Discard drops them
// (the caller leaves or reloads the screen), Cancel stays. True when the
// caller may go on. A screen without edits, or one that is not an
// UnsavedChanges, may always be left.
bool mayLeave(QWidget* screen);

// The same for every screen inside `root` (root included), the shown ones
// first; stops at the first Cancel.
bool mayLeaveAll(QWidget* root);

} // namespace kivra::ui
