#pragma once
// The list of panorama cards of the hotspots section: a model with one row per
// listed panorama file, and a view that makes the card of a row only while the
// row is on screen (and one row either side, so Tab can walk on into the next
// card), a few at a time so the window keeps answering. A row off screen is only a height; the section says how tall a card
// is and how to make one.
#include "core/models/project.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace kivra::ui {

// One row per panorama file of the folder, in the listed order, with the
// project's entry of that file (or none).
class HotspotCardModel : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Role { FileRole = Qt::UserRole + 1, HotspotCountRole };
    struct Row {
        std::string panofile;
        const Panorama* entry = nullptr;
    };

    using QAbstractListModel::QAbstractListModel;

    // Shows these rows instead of the ones before.
    void setRows(std::vector<Row> rows);
    const Row& row(int r) const { return m_rows[std::size_t(r)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    std::vector<Row> m_rows;
};

class HotspotCardView : public QListView {
    Q_OBJECT
  public:
    // Room around a card in its row: the gap to the next card, and to the
    // scroll bar on the right; the last card has more room below it.
    static constexpr int cardGap = 16;
    static constexpr int rightMargin = 12;
    static constexpr int bottomMargin = 24;

    explicit HotspotCardView(QWidget* parent = nullptr);

    // How tall the card of a row is at a width, and how to make it.
    void setCardMaker(std::function<int(int row, int width)> height, std::function<QWidget*(int row)> make);

    // After the rows changed: forgets every card and height, lays the rows
    // out at once and shows the cards of the rows on screen.
    // `atOnce`: the cards on screen are all made before it returns.
    void rebuild(int scrollTo, bool atOnce);
    // Some rows on screen wait for their cards.
    bool isFilling() const { return m_filling; }
    // The card of a row, when it is made.
    QWidget* cardAt(int row) const;
    // Every card made now, by row.
    std::vector<std::pair<int, QWidget*>> cards() const;

    int rowHeight(int row) const;
    int cardWidth() const;
    QRect cardRect(const QRect& rowRect, int row) const;

  protected:
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;
    bool focusNextPrevChild(bool next) override;

  private:
    // Makes the cards of the rows on screen and lets go of those far from it.
    void syncCards(bool atOnce = false);
    void ensureHeights() const;
    void chainTabOrder();
    void relayoutKeepingTop();

    std::function<int(int, int)> m_height;
    std::function<QWidget*(int)> m_make;
    mutable std::vector<int> m_heights; // -1: not known yet
    mutable int m_heightsWidth = -1;
    bool m_syncing = false;
    bool m_filling = false;
    QTimer m_fillTimer;
};

class HotspotCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    explicit HotspotCardDelegate(HotspotCardView* view);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

  private:
    HotspotCardView* m_view;
};

} // namespace kivra::ui
