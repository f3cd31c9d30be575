/*
 * Guards leaving screens that implement UnsavedChanges. askToSaveChanges shows a modal Save,
 * Discard or Cancel dialog. mayLeave asks one screen and saves it if told to. mayLeaveAll gathers
 * every such widget under a root, asks the visible ones first, and stops at the first refusal.
 */
#include "ui/widgets/unsaved_changes.h"

#include "ui/widgets/dialog.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kivra::ui {

LeaveChoice askToSaveChanges(QWidget* parent, const QString& subject)
{
    Dialog dialog(parent, QStringLiteral("Unsaved changes"));
    dialog.setObjectName(QStringLiteral("unsavedChangesDialog"));
    auto* message = new QLabel(
        QStringLiteral("You have unsaved changes to %1. Save them before leaving?").arg(subject), &dialog);
    message->setObjectName(QStringLiteral("confirmMessage"));
    // Plain text, so the subject is shown literally.
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    dialog.body()->addWidget(message);
    // Stays cancel unless the Discard or Save handler changes it.
    LeaveChoice choice = LeaveChoice::cancel;
    QPushButton* cancel = dialog.addButton(QStringLiteral("Cancel"), "text");
    QPushButton* discard = dialog.addButton(QStringLiteral("Discard"), "outlined");
    QPushButton* save = dialog.addButton(QStringLiteral("Save"), "primary");
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(discard, &QPushButton::clicked, &dialog, [&] {
        choice = LeaveChoice::discard;
        dialog.accept();
    });
    QObject::connect(save, &QPushButton::clicked, &dialog, [&] {
        choice = LeaveChoice::save;
        dialog.accept();
    });
    // Enter presses Save.
    save->setDefault(true);
    save->setFocus();
    // Escape, Cancel or closing the window all reject the dialog, which counts as cancel.
    if (dialog.exec() != QDialog::Accepted)
        return LeaveChoice::cancel;
    return choice;
}

bool mayLeave(QWidget* screen)
{
    auto* unsaved = dynamic_cast<UnsavedChanges*>(screen);
    if (!unsaved || !unsaved->hasUnsavedChanges())
        return true;
    // Tracks the screen through the dialog's event loop; if the screen is deleted meanwhile, no
    // save is tried and leaving is refused.
    QPointer<QWidget> alive(screen);
    switch (askToSaveChanges(screen, unsaved->unsavedChangesSubject())) {
    case LeaveChoice::save:
        // Leaving is allowed only when the save succeeds.
        return alive && unsaved->saveUnsavedChanges();
    case LeaveChoice::discard:
        return true;
    case LeaveChoice::cancel:
        break;
    }
    return false;
}

bool mayLeaveAll(QWidget* root)
{
    if (!root)
        return true;
    QList<QWidget*> screens;
    if (dynamic_cast<UnsavedChanges*>(root))
        screens << root;
    // findChildren searches the whole subtree, so nested screens are found too.
    for (QWidget* child : root->findChildren<QWidget*>())
        if (dynamic_cast<UnsavedChanges*>(child))
            screens << child;
    // The screen the user looks at is asked about first.
    std::stable_sort(screens.begin(), screens.end(),
                     [](QWidget* a, QWidget* b) { return a->isVisible() && !b->isVisible(); });
    // Held as QPointer so a screen deleted during an earlier dialog is skipped. The stable sort
    // keeps tree order among equally visible screens.
    for (const QPointer<QWidget>& screen : QList<QPointer<QWidget>>(screens.begin(), screens.end())) {
        if (screen && !mayLeave(screen))
            return false;
    }
    return true;
}

} // namespace kivra::ui
