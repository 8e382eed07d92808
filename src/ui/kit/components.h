#pragma once
// The widget kit: page furniture and small controls every page is built from.
// Widgets here say what they are (object names, dynamic properties) and the
// application style sheet decides how they look.
//
// Interface text uses the class name as translation context ("StarRating",
// "ColorButton") and "Glossary" for the glossary.
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"

#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QHBoxLayout;
class QToolButton;
class QVBoxLayout;

namespace keldary::ui {

// About one frame of the screen: work spread over turns this far apart lets
// the window's thread sleep between them, so input and paints go first.
inline constexpr int FRAME_MS = 16;

// The page-to-window signals for long work. A page offers one as `work`.
class WorkReporter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Work began; total is the number of steps expected, 0 when unknown.
    void started(const QString& message, int total);
    // `current` of `total` steps done; `name` is the item now worked on.
    void progress(int current, int total, const QString& name);
    // Work ended; the message is the result to show.
    void finished(const QString& message);
    // Work failed; the window opens an error box with this title and message.
    void failed(const QString& title, const QString& message);
};

// The page title block: an upper-cased context line, the title with room for
// compact accessories, and a word-wrapped description.
class PageHeader : public QWidget {
    Q_OBJECT
public:
    explicit PageHeader(const QString& title, const QString& description = {}, QWidget* parent = nullptr,
                        const QString& context = {});
    // Adds compact context (a version chip, a status chip) right after the title.
    void add_title_widget(QWidget* widget);

    QLabel* const context;
    QLabel* const title;
    QLabel* const description;

private:
    QHBoxLayout* accessories_;
};

// The heading that separates two working areas. Level "section" has a rule
// below; any other level ("sub", "subsection") is strong body text.
class SectionHeader : public QWidget {
    Q_OBJECT
public:
    explicit SectionHeader(const QString& text, QWidget* parent = nullptr, const QString& description = {},
                           const QString& level = QStringLiteral("section"));
    QLabel* const label;
    QLabel* const description;
    QFrame* rule() const { return rule_; }

private:
    QFrame* rule_;
};

// A framed panel: variant "true" (normal), "quiet" (outline only) or "plain"
// (filled, no outline). Keeps its minimum height at what its content needs
// at the drawn width, so wrapped paragraphs never overlap.
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(const QString& variant = QStringLiteral("true"), QWidget* parent = nullptr,
                  int padding = theme::SPACE_MD, int spacing = theme::SPACE_SM);
    QWidget* add(QWidget* widget, int stretch = 0);
    template <class W>
    W* add(W* widget, int stretch = 0)
    {
        add(static_cast<QWidget*>(widget), stretch);
        return widget;
    }

    QVBoxLayout* const body;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void keep_room(int width);
    bool keeping_room_ = false;
};

// A quiet one-line row of figures (label over value).
class MetricStrip : public QWidget {
    Q_OBJECT
public:
    explicit MetricStrip(QWidget* parent = nullptr, bool prominent = false);
    void set_metrics(const std::vector<std::pair<QString, QString>>& metrics);
    const std::vector<QWidget*>& cells() const { return cells_; }

private:
    bool prominent_;
    std::vector<QWidget*> cells_;
    std::vector<std::pair<QLabel*, QLabel*>> labels_;
};

// A numbered row of steps: done (✓), active, next.
class WorkflowRail : public QWidget {
    Q_OBJECT
public:
    WorkflowRail(int active, const std::vector<std::pair<QString, QString>>& steps, QWidget* parent = nullptr);
    const std::vector<QWidget*>& steps() const { return steps_; }

private:
    std::vector<QWidget*> steps_;
};

// A label drawn as a bordered token for a state or verdict.
class StatusChip : public QLabel {
    Q_OBJECT
public:
    static const QStringList TONES;
    explicit StatusChip(const QString& text = {}, const QString& tone = QStringLiteral("neutral"),
                        QWidget* parent = nullptr);
    void set_tone(const QString& tone);
    QString tone() const;
};

// An action and, beside it, the reason it cannot be taken.
class BlockedAction : public QWidget {
    Q_OBJECT
public:
    explicit BlockedAction(QPushButton* button, QWidget* parent = nullptr);
    // Empty reason: enabled, reason hidden; otherwise disabled with the reason shown.
    void set_blocked(const QString& reason = {});
    QLabel* reason_label() const { return reason_; }

    QPushButton* const button;

private:
    QLabel* reason_;
};

// A label that shortens its text (ellipsis at the right) instead of widening
// the page; the whole text stays as tooltip.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr int MINIMUM_WIDTH = 48;
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
    QString full_text() const { return full_text_; }
    void setText(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString full_text_;
};

// A tooltip that shows `text` literally: a name from a header or typed by hand
// that happens to look like markup ("<b>", "&amp;") is escaped, any other text
// stays as it is.
QString plain_tooltip(const QString& text);

// A word-wrapped label that a layout cannot squeeze back onto one line.
class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(const QString& text = {}, QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// A form layout that levels each row's label with its field.
class FormLayout : public QFormLayout {
    Q_OBJECT
public:
    using QFormLayout::QFormLayout;

    void addRow(QWidget* label, QWidget* field);
    void addRow(QWidget* label, QLayout* field);
    void addRow(const QString& label, QWidget* field);
    void addRow(const QString& label, QLayout* field);
    void addRow(QWidget* widget);
    void addRow(QLayout* layout);
    void insertRow(int row, QWidget* label, QWidget* field);
    void insertRow(int row, QWidget* label, QLayout* field);
    void insertRow(int row, const QString& label, QWidget* field);
    void insertRow(int row, const QString& label, QLayout* field);
    void insertRow(int row, QWidget* widget);
    void insertRow(int row, QLayout* layout);

    // Levels one row's label with its field (done by every add and insert).
    void level_row(int row);

private:
    void level_inserted(int row);
};

// A push button for a colour value: swatch and upper-case hex text.
class ColorButton : public QPushButton {
    Q_OBJECT
public:
    explicit ColorButton(const QString& colour = {}, QWidget* parent = nullptr);
    // "#rrggbb", lower case.
    QString color() const { return color_; }
    // Ignores a text that is no colour; does not emit.
    void set_color(const QString& value);

signals:
    void color_changed(const QString& colour);

protected:
    // Asks the platform's colour picker; an invalid colour means cancelled.
    virtual QColor choose_colour(const QColor& initial);

private:
    void pick();
    QString color_ = QStringLiteral("#4f8fda");
};

// A one-to-five rating of five star buttons. Clicking the n-th emits n; the
// display changes only through set_value.
class StarRating : public QWidget {
    Q_OBJECT
public:
    explicit StarRating(QWidget* parent = nullptr);
    void set_value(std::optional<int> value);
    const std::vector<QToolButton*>& buttons() const { return buttons_; }

signals:
    void changed(int value);

private:
    std::vector<QToolButton*> buttons_;
};

// One translated sentence explaining a piece of the domain's shorthand
// ("SQM", "ORBEL", "Bortle", "Ha", "OIII", "SII", "Hb", "RGB"); empty for an
// unknown term. Translated at every call.
QString glossary(const QString& term);

// A 16 px "?" badge carrying one glossary entry as tooltip; hidden for an
// unknown term.
class HelpDot : public QLabel {
    Q_OBJECT
public:
    explicit HelpDot(const QString& term, QWidget* parent = nullptr);
};

}  // namespace keldary::ui
