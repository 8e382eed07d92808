#pragma once
// The volume and project sections of the data safety page: one filtered,
// sorted model of safety items shown as a page of cards or as a sortable
// table, with one selection, sort and filter shared by both views.
#include "ui/kit/components.h"
#include "ui/kit/tables.h"
#include "ui/safety/safety_presenter.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QTimer;

namespace keldary::ui {

class RecordTableView;

// A label in a style role ("body" unless told otherwise), wrapped unless told
// not to, always plain text.
QLabel* text_label(const QString& text, const QString& role = QStringLiteral("body"), bool wrap = true);

// A project name on exactly two lines: as much as fits on the first, the
// rest on the second, shortened with an ellipsis.
class TwoLineName : public ElidedLabel {
    Q_OBJECT
public:
    explicit TwoLineName(const QString& text = {}, QWidget* parent = nullptr);
    void set_name(const QString& text);
    QString collapsed() const { return collapsed_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void lay_out();
    QString collapsed_;
};

// Sorts by the column's sort value, then by case-folded name and key; items
// without a value in the column go last in either direction.
class SafetyTableModel : public RecordTableModel {
    Q_OBJECT
public:
    SafetyTableModel(const QStringList& headings, QObject* parent = nullptr);

protected:
    std::vector<size_t> row_order(const std::vector<Record>& records, int column, Qt::SortOrder order) const override;
};

class SafetyCard : public Card {
    Q_OBJECT
public:
    SafetyCard(const SafetyItem& item, bool project, QWidget* parent = nullptr);
    const SafetyItem& item() const { return item_; }
    QPushButton* button() const { return button_; }

signals:
    void activated(const keldary::ui::SafetyItem& item);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    SafetyItem item_;
    QPushButton* button_ = nullptr;
};

// A reflowing grid of cards: as many columns of at least the minimum width
// as fit, between one and four.
class SafetyGrid : public QWidget {
    Q_OBJECT
public:
    explicit SafetyGrid(int minimum, QWidget* parent = nullptr);
    void set_cards(const std::vector<SafetyCard*>& cards);
    int column_count() const { return columns_; }
    const std::vector<SafetyCard*>& cards() const { return cards_; }
    // The column count for a width and a number of cards.
    static int columns_for(int width, int minimum, int cards);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(bool force);
    int minimum_;
    int columns_ = 0;
    QGridLayout* grid_;
    std::vector<SafetyCard*> cards_;
};

class SafetyCollection : public QWidget {
    Q_OBJECT
public:
    SafetyCollection(const QString& title, const QStringList& columns, bool project, QWidget* parent = nullptr);

    void set_items(const std::vector<SafetyItem>& items);
    void set_mode(const QString& mode);
    QString mode() const { return mode_; }

    QHBoxLayout* controls() const { return controls_; }
    EmptyState* empty() const { return empty_; }
    SafetyTableModel* model() const { return model_; }
    RecordTableView* table() const { return table_; }
    SafetyGrid* grid() const { return grid_; }
    QLineEdit* search() const { return search_; }
    QLabel* header_label() const;
    QLabel* sort_hint() const { return sort_hint_; }
    QLabel* range() const { return range_; }
    QPushButton* previous() const { return previous_; }
    QPushButton* next() const { return next_; }
    QPushButton* details() const { return details_; }
    std::optional<qint64> selected_id() const { return selected_id_; }
    int page_number() const { return page_; }
    int page_size() const { return page_size_; }
    // Applies the search text now (the page's tests skip the 150 ms pause).
    void apply_filter();

signals:
    void activated(const keldary::ui::SafetyItem& item);
    void ensure_visible(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void move_to(int row);
    void reveal_later();
    void activate_current();
    int row_count() const { return model_->rowCount(); }
    const SafetyItem* item_at(int row) const { return model_->row_as<SafetyItem>(row); }
    int row_of_key(qint64 key) const;

    bool project_;
    QString title_;
    std::vector<SafetyItem> items_;
    QString mode_ = QStringLiteral("tiles");
    int page_size_;
    int page_ = 0;
    std::optional<qint64> selected_id_;
    std::vector<SafetyItem> shown_;
    bool loaded_ = false;
    bool refreshing_ = false;

    SectionHeader* header_ = nullptr;
    QLineEdit* search_ = nullptr;
    QTimer* search_timer_ = nullptr;
    QHBoxLayout* controls_ = nullptr;
    QLabel* sort_hint_ = nullptr;
    SafetyGrid* grid_ = nullptr;
    SafetyTableModel* model_ = nullptr;
    RecordTableView* table_ = nullptr;
    EmptyState* empty_ = nullptr;
    QWidget* pager_ = nullptr;
    QLabel* range_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* details_ = nullptr;
};

}  // namespace keldary::ui

Q_DECLARE_METATYPE(keldary::ui::SafetyItem)
