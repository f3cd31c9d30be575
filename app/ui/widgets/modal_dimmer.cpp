#include "ui/widgets/modal_dimmer.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace kivra::ui {
namespace {

constexpr const char* shadeName = "modalShade";

// Black at 45 %: the page stays readable but steps back.
class Shade : public QWidget {
  public:
    explicit Shade(QWidget* window) : QWidget(window)
    {
        setObjectName(QString::fromLatin1(shadeName));
        // Clicks keep going where they went before (a pop-up dialog closes on a
        // click outside it).
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        window->installEventFilter(this);
        setGeometry(window->rect());
    }
    int users = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return false;
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 115));
    }
};

class Dimmer : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::Hide)
            return false;
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (!dialog || !dialog->isWindow())
            return false;
        if (type == QEvent::Show) {
            dim(dialog);
        } else {
            undim(dialog);
            handBackTheKeys(dialog);
        }
        return false;
    }

  private:
    void dim(QDialog* dialog)
    {
        if (m_dimmed.contains(dialog) || !dialog->isModal())
            return;
        QWidget* parent = dialog->parentWidget();
        QWidget* window = parent ? parent->window() : nullptr;
        if (!window || window == dialog || !window->isVisible())
            return;
        auto* shade = window->findChild<Shade*>(QString::fromLatin1(shadeName), Qt::FindDirectChildrenOnly);
        if (!shade)
            shade = new Shade(window);
        ++shade->users;
        shade->setGeometry(window->rect());
        shade->show();
        shade->raise();
        m_dimmed.insert(dialog, shade);
        connect(dialog, &QObject::destroyed, this, [this, dialog] { release(dialog); });
    }
    void undim(QDialog* dialog) { release(dialog); }
    // The window a closed dialog was opened over takes the keyboard again, as
    // a window manager would do; without one (a kiosk, a bare X server) no
    // window would be active and no shortcut of the window would work.
    static void handBackTheKeys(QDialog* dialog)
    {
        QWidget* parent = dialog->parentWidget();
        QWidget* window = parent ? parent->window() : nullptr;
        if (!dialog->isModal() || !window || window == dialog || !window->isVisible())
            return;
        QWidget* active = QApplication::activeWindow();
        if (!active || active == dialog)
            window->activateWindow();
        // The platform may take the closed dialog's activation away only
        // after this (the window system answers later): look again once it has.
        QTimer::singleShot(0, window, [window = QPointer<QWidget>(window)] {
            QWidget* now = QApplication::activeWindow();
            if (window && window->isVisible() && (!now || !now->isVisible()))
                window->activateWindow();
        });
    }
    void release(QObject* dialog)
    {
        const auto found = m_dimmed.find(dialog);
        if (found == m_dimmed.end())
            return;
        QPointer<Shade> shade = found.value();
        m_dimmed.erase(found);
        if (shade && --shade->users <= 0) {
            shade->users = 0;
            shade->hide();
        }
    }

    QHash<QObject*, QPointer<Shade>> m_dimmed;
};

} // namespace

void installModalDimmer(QApplication& app)
{
    static QPointer<Dimmer> dimmer;
    if (!dimmer)
        app.installEventFilter(dimmer = new Dimmer(&app));
}

QWidget* modalShadeOf(const QWidget* window)
{
    QWidget* shade =
        window ? window->findChild<Shade*>(QString::fromLatin1(shadeName), Qt::FindDirectChildrenOnly)
               : nullptr;
    return shade && !shade->isHidden() ? shade : nullptr;
}

} // namespace kivra::ui
