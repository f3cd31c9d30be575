/*
 * Test doubles and helpers for the UI. FakeFileDialogs records each question and answers it from
 * queues. UiFixture installs those dialogs, in-memory preferences and a recording URL opener for
 * its own lifetime. The free functions build a shown shell, read its notice bar and tooltips,
 * answer the next modal dialog from a polling timer, and send synthetic hover, click and wheel
 * events.
 */
#include "ui/support/ui_fixture.h"

#include "ui/app_entry.h"
#include "ui/platform/app_preferences.h"
#include "ui/platform/platform.h"
#include "ui/shell/app_shell.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/notice_bar.h"
#include "ui/welcome/welcome_page.h"

#include <QImage>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEnterEvent>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

namespace kivra::test {

std::optional<QString> FakeFileDialogs::pickTargetFolder(QWidget*, const QString& confirmText)
{
    targetFolderConfirmTexts << confirmText;
    return nextFolderAnswer();
}

std::optional<QString> FakeFileDialogs::pickFolder(QWidget*, const QString& confirmText)
{
    folderConfirmTexts << confirmText;
    return nextFolderAnswer();
}

std::optional<QString> FakeFileDialogs::nextFolderAnswer()
{
    // Both folder pickers draw from the one folderAnswers queue in call order, and an empty queue
    // answers as a cancel.
    if (folderAnswers.empty())
        return std::nullopt;
    FolderAnswer answer = std::move(folderAnswers.front());
    folderAnswers.pop_front();
    // A queued error is thrown as a copy from the picker call, after it has already left the
    // queue.
    if (auto* error = std::get_if<kivra::Error>(&answer))
        throw *error;
    return std::get<std::optional<QString>>(answer);
}

QStringList FakeFileDialogs::pickFiles(QWidget*, const TypeGroup& group)
{
    fileGroups << group;
    // With no queued answer the result is an empty list, the same as picking nothing.
    if (fileAnswers.empty())
        return {};
    QStringList answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

UiFixture::UiFixture()
{
    ui::setAppPreferences(&prefs);
    ui::FileDialogs::setInstance(&dialogs);
    // Each URL the application opens is recorded instead of opened, and the call reports
    // openSucceeds, which a test can set to false to play a failed open.
    ui::platform::setOpenHook([this](const QUrl& url) {
        openedUrls << url;
        return openSucceeds;
    });
}

UiFixture::~UiFixture()
{
    // The hook captures this, so it is cleared here before the fixture goes away; the three
    // installations are undone in reverse order.
    ui::platform::setOpenHook({});
    ui::FileDialogs::setInstance(nullptr);
    ui::setAppPreferences(nullptr);
}

ui::AppShell* makeShell()
{
    auto* shell = new ui::AppShell(ui::createWelcomePage());
    shell->resize(1280, 800);
    shell->show();
    // A window that never gets exposed only produces a warning; the shell is still returned, and
    // the caller owns it and must delete it.
    if (!QTest::qWaitForWindowExposed(shell))
        qWarning("the shell was not exposed");
    // Let the welcome page load its list.
    QTest::qWait(1);
    QCoreApplication::processEvents();
    return shell;
}

ui::WelcomePage* welcomeOf(ui::AppShell* shell)
{
    return qobject_cast<ui::WelcomePage*>(shell->navigator()->home());
}

QString currentNotice(const QWidget* widget)
{
    auto* shell = ui::AppShell::of(widget);
    // Unlike currentNoticeKind, the text is returned even when the bar is not showing.
    return shell ? shell->noticeBar()->text() : QString();
}

QString shownToolTip(const QWidget* widget)
{
    const QString tip = widget->toolTip();
    // Plain tooltips come back unchanged; markup goes through QTextDocument, so tags and entities
    // become the text a user sees.
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

QString currentNoticeKind(const QWidget* widget)
{
    auto* shell = ui::AppShell::of(widget);
    if (!shell || !shell->noticeBar()->isShowing())
        return {};
    switch (shell->noticeBar()->kind()) {
    case ui::NoticeKind::success:
        return QStringLiteral("success");
    case ui::NoticeKind::info:
        return QStringLiteral("info");
    case ui::NoticeKind::warning:
        return QStringLiteral("warning");
    case ui::NoticeKind::error:
        return QStringLiteral("error");
    }
    return {};
}

std::shared_ptr<DialogAnswer> answerNextDialog(const QString& buttonText)
{
    auto answer = std::make_shared<DialogAnswer>();
    // The timer has no parent and deletes itself once it has acted; until a visible modal QDialog
    // appears, it keeps firing every 10 ms. The answer is shared, so the test can still read it
    // after the dialog has closed.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer, buttonText] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        answer->seen = true;
        answer->title = dialog->windowTitle();
        // The message is read only from a label named confirmMessage; for other dialogs it stays
        // empty.
        if (auto* message = dialog->findChild<QLabel*>(QStringLiteral("confirmMessage")))
            answer->message = message->text();
        if (buttonText.isEmpty()) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            return;
        }
        // When no button has exactly that text, the dialog is still closed, through reject.
        if (QAbstractButton* button = findButton(dialog, buttonText))
            button->click();
        else
            dialog->reject();
    });
    timer->start();
    return answer;
}

QAbstractButton* findButton(const QWidget* root, const QString& text)
{
    // findChildren searches all descendants, and the first button whose text equals text exactly
    // is returned, so a label with an & mnemonic must be passed with it.
    for (auto* button : root->findChildren<QAbstractButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

void hover(QWidget* widget, bool inside)
{
    if (inside) {
        const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
        // The enter event carries the centre in widget, window and global coordinates, and
        // sendEvent delivers it synchronously.
        QEnterEvent enter(local, widget->mapTo(widget->window(), local), widget->mapToGlobal(local));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

void click(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

void wheel(QWidget* widget, int notches)
{
    const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
    // Each notch is an angle delta of 120, so the default of −1 sends −120, one step down.
    QWheelEvent event(local, widget->mapToGlobal(local), QPoint(), QPoint(0, notches * 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // As from the window system.
    QSpontaneKeyEvent::setSpontaneous(&event);
    // The event is delivered synchronously, so the widget has handled the wheel by the time this
    // returns.
    QApplication::sendEvent(widget, &event);
}

void writePicture(const std::filesystem::path& file)
{
    // Missing parent folders are made first, and a failed save ends the run through qFatal.
    std::filesystem::create_directories(file.parent_path());
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    if (!image.save(QString::fromStdString(file.string())))
        qFatal("could not write %s", file.string().c_str());
}

} // namespace kivra::test
