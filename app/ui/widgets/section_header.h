#pragma once
// The title row at the top of an editor section: the section's name in large
// type ("sectionTitle"), optionally a count badge beside it ("countBadge"),
// and at the right the section's buttons, the Reload button among them.
//
//   auto* header = new SectionHeader(QStringLiteral("Hotspots"), this);
//   m_countBadge = header->addCountBadge();
//   m_reloadButton = header->addReloadButton();
//   connect(m_reloadButton, &QPushButton::clicked, this, &HotspotsTab::loadAll);
//   layout->addWidget(header);
#include "ui/theme/theme.h"

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace kivra::ui {

class SectionHeader : public QWidget {
    Q_OBJECT
  public:
    explicit SectionHeader(const QString& title, QWidget* parent = nullptr);

    QLabel* title() const { return m_title; }
    // The accent badge with a count, right after the title; hidden until the
    // section shows it.
    QLabel* addCountBadge();
    // The Reload icon button, at the right after what was added before.
    QPushButton* addReloadButton(QRgb color = theme::textSecondary,
                                 const QString& name = QStringLiteral("reloadButton"));
    // A widget at the right, after what was added before.
    void addTrailing(QWidget* widget, Qt::Alignment alignment = {});

  private:
    QHBoxLayout* m_row = nullptr;
    QLabel* m_title = nullptr;
};

} // namespace kivra::ui
