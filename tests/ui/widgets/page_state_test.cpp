// The page states a section or a chooser shows in place of its content: which
// one shows for which state, the buttons under the empty note and the error,
// and a compact state as tall as what it shows.
#include "ui/shell/app_window.h"
#include "ui/theme/icons.h"
#include "ui/widgets/page_state.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace kivra;
using namespace kivra::ui;

namespace {

// A shown window holding one page state with a content page named "content".
struct Shown {
    // The window owns the state and its pages, so destroying a Shown frees them all.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    PageState* state = nullptr;

    // contentHeight sets how tall the content page asks to be, through a spacer in its layout.
    explicit Shown(PageState::Size size, int contentHeight = 40)
    {
        auto* layout = new QVBoxLayout(window.get());
        state = new PageState(size, window.get());
        // Every state starts with the same empty note, so each row can check its texts.
        state->setEmpty({.glyph = icons::map,
                         .title = QStringLiteral("Nothing here yet"),
                         .hint = QStringLiteral("Add something first.")});
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("content"));
        (new QVBoxLayout(content))->addSpacing(contentHeight);
        state->setContent(content);
        layout->addWidget(state);
        window->resize(600, 500);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("the window was not exposed");
    }

    QStringList visibleNames() const
    {
        QStringList names;
        // Names are checked in this fixed order, so comparing the lists also checks the order. A
        // name not found in the window is skipped.
        for (const char* name :
             {"loadingSpinner", "errorText", "emptyState", "emptyTitle", "emptyHint", "content"})
            if (auto* w = window->findChild<QWidget*>(QString::fromLatin1(name)); w && w->isVisible())
                names << QString::fromLatin1(name);
        return names;
    }
};

} // namespace

class PageStateTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { prepareApplication(*qApp); }

    void eachStateShowsItsPage_data()
    {
        QTest::addColumn<bool>("loading");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("shown");
        // Loading goes before an error; an error before the empty note.
        QTest::newRow("loading") << true << "Failed: gone" << true << int(PageState::Page::loading)
                                 << QStringList{"loadingSpinner"};
        QTest::newRow("error") << false << "Failed to load:\n<b>not markup</b>" << true
                               << int(PageState::Page::error) << QStringList{"errorText"};
        QTest::newRow("empty") << false << QString() << true << int(PageState::Page::empty)
                               << QStringList{"emptyState", "emptyTitle", "emptyHint"};
        QTest::newRow("content") << false << QString() << false << int(PageState::Page::content)
                                 << QStringList{"content"};
    }
    void eachStateShowsItsPage()
    {
        QFETCH(bool, loading);
        QFETCH(QString, error);
        QFETCH(bool, empty);
        QFETCH(int, page);
        QFETCH(QStringList, shown);
        // Every row is repeated for all three sizes, which must agree on which page shows.
        for (auto size : {PageState::Size::section, PageState::Size::dialog, PageState::Size::compact}) {
            Shown s(size);
            // An empty error column stands for no error at all, passed as nullopt and not as an
            // empty string.
            const auto reason = error.isEmpty() ? std::nullopt : std::optional<QString>(error);
            // showState returns the page it chose, and page() must report the same one afterwards.
            QCOMPARE(int(s.state->showState(loading, reason, empty)), page);
            QCOMPARE(int(s.state->page()), page);
            QCOMPARE(s.visibleNames(), shown);
            if (page == int(PageState::Page::error)) {
                // Quoted names and paths show as they are, never as markup.
                QCOMPARE(s.state->errorLabel()->text(), error);
                // The error row's text holds "<b>" tags, and plain-text format keeps them visible
                // as written.
                QCOMPARE(s.state->errorLabel()->textFormat(), Qt::PlainText);
            }
            if (page == int(PageState::Page::empty)) {
                QCOMPARE(s.window->findChild<QLabel*>("emptyTitle")->text(), QString("Nothing here yet"));
                QCOMPARE(s.window->findChild<QLabel*>("emptyHint")->text(), QString("Add something first."));
            }
        }
    }

    void theEmptyNotesButtonRunsItsAction()
    {
        Shown s(PageState::Size::section);
        int runs = 0;
        // A second setEmpty replaces the note given in the constructor and adds a button that runs
        // the action.
        s.state->setEmpty({.glyph = icons::map,
                           .title = QStringLiteral("No map yet"),
                           .hint = QStringLiteral("Pick a picture first.")},
                          PageState::Action{.text = QStringLiteral("Create Map"),
                                            .name = QStringLiteral("createMap"),
                                            .run = [&] { ++runs; },
                                            .glyph = icons::add});
        // showEmpty switches to the empty page directly, without going through showState's
        // conditions.
        s.state->showEmpty();
        auto* button = s.window->findChild<QPushButton*>("createMap");
        QVERIFY(button && button->isVisible());
        QCOMPARE(button->text(), QString("Create Map"));
        // Under the hint.
        auto* hint = s.window->findChild<QLabel*>("emptyHint");
        // Compares top edges in window coordinates, so the button must sit lower than the hint.
        QVERIFY(button->mapTo(s.window.get(), QPoint()).y() > hint->mapTo(s.window.get(), QPoint()).y());
        QCOMPARE(s.window->findChild<QLabel*>("emptyTitle")->text(), QString("No map yet"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(runs, 1);
    }

    void theRetryButtonSitsUnderTheErrorText()
    {
        // Only the section and dialog sizes are checked for a retry button under the error.
        for (auto size : {PageState::Size::section, PageState::Size::dialog}) {
            Shown s(size);
            int runs = 0;
            s.state->setErrorAction({.text = QStringLiteral("Try Again"),
                                     .name = QStringLiteral("retryButton"),
                                     .run = [&] { ++runs; },
                                     .glyph = icons::refresh});
            // The "\n" splits the error into two lines, and the button must clear both.
            s.state->showError(QStringLiteral("Failed to load files:\nimages: not a folder"));
            auto* label = s.state->errorLabel();
            auto* retry = s.window->findChild<QPushButton*>("retryButton");
            QVERIFY(retry && retry->isVisible());
            // Centred, below both lines of the text and inside the page.
            const QRect text = label->fontMetrics().boundingRect(
                label->contentsRect(), Qt::AlignCenter | Qt::TextWordWrap, label->text());
            QVERIFY(text.height() >= 2 * label->fontMetrics().height());
            QVERIFY(retry->geometry().top() > text.bottom());
            // The button must fall inside the label's rectangle, with its centre within 1 pixel of
            // the label's horizontal centre.
            QVERIFY(label->rect().contains(retry->geometry()));
            QVERIFY(std::abs(retry->geometry().center().x() - label->rect().center().x()) <= 1);
            QTest::mouseClick(retry, Qt::LeftButton);
            QCOMPARE(runs, 1);
        }
    }

    void aCompactStateIsAsTallAsWhatItShows()
    {
        // The content page asks for 300 pixels, so a compact state's height shows which page it
        // sizes to.
        Shown s(PageState::Size::compact, 300);
        s.state->showLoading();
        const int loading = s.state->sizeHint().height();
        s.state->showContent();
        const int content = s.state->sizeHint().height();
        // While loading, a compact state stays under 120 pixels, far below its 300-pixel content.
        QVERIFY2(loading < 120, qPrintable(QString::number(loading)));
        QVERIFY(content >= 300);
        // A section keeps the room of its largest page.
        Shown section(PageState::Size::section, 300);
        section.state->showLoading();
        // A section state still asks for at least 300 pixels while it is loading.
        QVERIFY(section.state->sizeHint().height() >= 300);
    }
};

QTEST_MAIN(PageStateTest)
#include "page_state_test.moc"
