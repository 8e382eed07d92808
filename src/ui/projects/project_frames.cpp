/*
 * Lets a user browse a project's subframes night by night, read the stored FITS header of the
 * current one and overrule verdicts. The panel loads no rows itself: a picked night goes out as a
 * signal, and rows come in through set_nights() and set_records(). A new current row starts a
 * background read, whose answer reaches the header table if that frame is still the one wanted.
 * Hand decisions are submitted as writes and their outcome is signalled, so the verdict cells
 * change once new rows are passed in.
 */
#include "ui/projects/project_frames.h"

#include "base/json.h"
#include "base/logs.h"
#include "base/text.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/night/assessment.h"
#include "ui/figures/activity_heatmap.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/kit/tables.h"
#include "ui/window/background_job.h"
#include "ui/window/page_writes.h"

#include <QAction>
#include <QCoreApplication>
#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <map>
#include <memory>

namespace keldary::ui {

namespace {
// The class sits in a namespace, so tr() would look under the qualified name.
QString frames_tr(const char* text, int n = -1)
{
    // With the default n of -1 Qt leaves a %Ln in the text alone; a count of zero or more fills it
    // in and picks the plural form.
    return QCoreApplication::translate("ProjectFramesPanel", text, nullptr, n);
}
}  // namespace

namespace {

// Walks a stored header once and keeps each top-level entry's shown text. The
// parser's own events give a number's text as it was written; nested values
// are built up and written back as JSON text.
class HeaderReader : public nlohmann::json_sax<Json> {
public:
    // In order of first appearance, one entry per keyword; put() keeps it so.
    std::vector<HeaderEntry> entries;
    // Set when the outermost value turns out to be an object. It stays false for a list or a bare
    // value, which header_entries() then answers with no entries.
    bool is_object = false;

    // Each event passes both forms of its value: the shown text is used at the top level, the Json
    // value inside a nested container.
    bool null() override { return scalar(Json(nullptr), QStringLiteral("–")); }
    bool boolean(bool v) override { return scalar(Json(v), v ? QStringLiteral("True") : QStringLiteral("False")); }
    bool number_integer(number_integer_t v) override { return scalar(Json(v), QString::number(v)); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(Json(v), QString::number(v)); }
    // The text argument is the number as it stands in the document, so a top-level 1.50 shows as
    // 1.50 and not as 1.5. Inside a nested value the parsed number is kept instead, and its
    // written form is lost.
    bool number_float(number_float_t v, const string_t& text) override
    {
        return scalar(Json(v), QString::fromStdString(text));
    }
    bool string(string_t& v) override { return scalar(Json(v), QString::fromStdString(v)); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override
    {
        // The header object itself raises the depth but is not pushed on the stack. Inside it
        // depth_ is therefore one more than the number of open containers, and an empty stack
        // means the header's own level.
        if (depth_ == 0) {
            is_object = true;
            ++depth_;
            return true;
        }
        open(Json::object());
        return true;
    }
    bool key(string_t& k) override
    {
        // A top-level keyword has its own place, so the keys of a nested object cannot overwrite
        // it before that object closes and is put under it.
        if (depth_ == 1)
            key_ = k;
        else
            stack_.back().second = k;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override
    {
        if (depth_ == 0) return false;  // a header that is a list has no entries
        open(Json::array());
        return true;
    }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        // Returning false ends the parse. Entries read before the error stay in the list, and
        // header_entries() drops them because of this flag.
        failed = true;
        return false;
    }
    // Set for malformed text only. A list or a bare value at the top also ends the parse, but
    // leaves this false and is told by is_object.
    bool failed = false;

private:
    // Returns false, which stops the parser, when the value stands outside an object.
    bool scalar(Json value, const QString& shown)
    {
        if (depth_ == 0) return false;  // a bare value is no header
        if (depth_ == 1) {
            put(shown);
            return true;
        }
        add(std::move(value));
        return true;
    }
    void open(Json container)
    {
        ++depth_;
        // The empty string is the pending key: key() fills it before each member of an object, and
        // an array never uses it.
        stack_.emplace_back(std::move(container), std::string());
    }
    // Ends the innermost container and hands it to whatever encloses it. For {"A": {"B": [1, 2]}}
    // the array closes first and is added to the inner object under B; that object then leaves the
    // stack empty, so its JSON text becomes the entry for A.
    bool close()
    {
        --depth_;
        if (stack_.empty()) return true;  // the header object itself
        // Moved out first, because pop_back() destroys the element.
        Json done = std::move(stack_.back().first);
        stack_.pop_back();
        if (stack_.empty())
            put(QString::fromStdString(json_dumps(done, JsonAscii::Keep)));
        else
            add(std::move(done));
        return true;
    }
    void add(Json value)
    {
        // Needs an open container, which scalar() and close() make sure of before calling. A key
        // repeated inside a nested object takes the later value here too.
        auto& [container, pending_key] = stack_.back();
        if (container.is_array())
            container.push_back(std::move(value));
        else
            container[pending_key] = std::move(value);
    }
    // A repeated keyword keeps its first place and takes the later value, as
    // the stored document reads when parsed into a map.
    void put(const QString& shown)
    {
        const QString keyword = QString::fromStdString(key_);
        const auto found = positions_.find(keyword);
        if (found != positions_.end()) {
            entries[found->second].value = shown;
            return;
        }
        // The size before the push is the index the new entry is about to get.
        positions_.emplace(keyword, entries.size());
        entries.push_back({keyword, shown});
    }

    // 0 before the header object opens, 1 among its own keywords, 2 and more inside nested values.
    int depth_ = 0;
    // The top-level keyword whose value is being read.
    std::string key_;
    // The containers open below the header object, outermost first, each with the key its next
    // member goes under.
    std::vector<std::pair<Json, std::string>> stack_;
    // Keyword to index in entries. The indexes stay valid because entries are appended or changed
    // in place, never removed.
    std::map<QString, size_t> positions_;
};

// A missing value and an empty one look the same to the user.
QString text_or_dash(const std::optional<std::string>& value)
{
    return value && !value->empty() ? to_q(*value) : QStringLiteral("-");
}

// A light nobody judged is included only because nothing ruled it out: its
// chip says so instead of "kept", beside "not assessed" under "Decided by".
bool unjudged(const projects::LightRow& r)
{
    return r.status == assessment::STATUS_INCLUDED && r.source != assessment::SOURCE_MANUAL &&
        r.source != assessment::SOURCE;
}

QString verdict_text(const projects::LightRow& r)
{
    // Has to come before the test for an included status, which an unjudged light also passes and
    // which would show it as "kept". verdict_tone() keeps the same order, so text and colour
    // agree.
    if (unjudged(r)) return frames_tr("not assessed");
    if (r.status == assessment::STATUS_INCLUDED) return frames_tr("kept");
    if (r.status == assessment::STATUS_EXCLUDED) return frames_tr("excluded");
    // A status that is neither of the two known ones is shown as stored, in the neutral tone.
    return to_q(r.status);
}

QString verdict_tone(const projects::LightRow& r)
{
    if (unjudged(r)) return QStringLiteral("neutral");
    if (r.status == assessment::STATUS_INCLUDED) return QStringLiteral("good");
    if (r.status == assessment::STATUS_EXCLUDED) return QStringLiteral("danger");
    return QStringLiteral("neutral");
}

QString source_text(const std::string& source)
{
    if (source == assessment::SOURCE_MANUAL) return frames_tr("by hand");
    if (source == assessment::SOURCE) return frames_tr("night model");
    // Covers every source that unjudged() accepts, so an included light with such a source reads
    // "not assessed" in both columns.
    return frames_tr("not assessed");
}

// The clock of a capture time. The heading names the clock of the column;
// only among local times does a UTC time say so itself.
QString taken_text(const projects::LightRow& r, bool mixed_clocks)
{
    // In a table with rows of both kinds, a UTC row whose clock reads 21:40 shows "21:40 UTC"
    // while local rows show the bare clock. If all rows are UTC, none carries the suffix.
    const QString clock = to_q(r.time_of_night());
    if (clock.isEmpty() || r.local_time() || !mixed_clocks) return clock;
    return frames_tr("%1 UTC").arg(clock);
}

// The columns are built once, but the flag changes with each set of rows. Sharing it by pointer
// lets the Taken cells read the current value without the columns being rebuilt.
std::vector<Column> frame_columns(std::shared_ptr<const bool> mixed_clocks)
{
    using projects::LightRow;
    auto col = columns_for<LightRow>();
    // The order here has to match the FRAMES_ column constants, by which the panel finds the
    // Taken, Verdict and File columns. Where a cell shows formatted text, sort_by gives the stored
    // value to order by, so exposures sort as numbers.
    return {
        col(frames_tr("Night"), [](const LightRow& r) { return text_or_dash(r.night); }).sort_by([](const LightRow& r) {
            return r.night;
        }),
        col(frames_tr("Taken"), [mixed_clocks](const LightRow& r) { return taken_text(r, *mixed_clocks); })
            .sort_by([](const LightRow& r) { return r.captured_at; }),
        col(frames_tr("Filter"), [](const LightRow& r) { return text_or_dash(r.filter_name); }),
        col(frames_tr("Exposure"),
            [](const LightRow& r) { return number_g(r.exposure_seconds) + QStringLiteral(" s"); })
            .right()
            .sort_by(&LightRow::exposure_seconds),
        col(frames_tr("Verdict"), [](const LightRow& r) { return verdict_text(r); }).tone([](const LightRow& r) {
            return verdict_tone(r);
        }),
        col(frames_tr("Decided by"), [](const LightRow& r) { return source_text(r.source); }),
        col(frames_tr("Lines"),
            [](const LightRow& r) { return r.lines.empty() ? QStringLiteral("-") : to_q(r.lines); }),
        col(frames_tr("File"), [](const LightRow& r) { return to_q(r.file_name); }),
    };
}

// Keyword must stay first and Value second: the panel fits column 0 to its contents and lets
// column 1 take the remaining width.
std::vector<Column> header_columns()
{
    auto col = columns_for<HeaderEntry>();
    return {col(frames_tr("Keyword"), &HeaderEntry::keyword), col(frames_tr("Value"), &HeaderEntry::value)};
}

QString night_caption(const std::vector<stats::SessionActivity>& nights, const QString& selected)
{
    // Tested first, so a project without nights says so whatever is selected.
    if (nights.empty()) return frames_tr("This project has no observing nights yet.");
    if (selected == ALL_NIGHTS)
        return frames_tr("Every night of this project, {nights} in total.")
            .replace(QStringLiteral("{nights}"), count_text(qint64(nights.size())));
    const std::string date = selected.toStdString();
    const auto found =
        std::find_if(nights.begin(), nights.end(), [&](const stats::SessionActivity& n) { return n.date == date; });
    // The selected date can be missing from the list passed with it; the caption then says so
    // instead of showing counts.
    if (found == nights.end()) return frames_tr("That night is no longer part of this project.");
    // A date that does not parse as ISO is shown as it was given, since the night was still found
    // by its text.
    const QDate parsed = QDate::fromString(selected, Qt::ISODate);
    const QString shown = parsed.isValid() ? QLocale().toString(parsed, QLocale::LongFormat) : selected;
    // The plural count goes through %Ln, while date and duration use named placeholders filled in
    // after translation, so a translation may place them in another order.
    return frames_tr("{date} · %Ln light(s) · {integration}", int(found->lights))
        .replace(QStringLiteral("{date}"), shown)
        .replace(QStringLiteral("{integration}"),
                 decimals_in_language(stats::format_duration(found->integration_seconds)));
}

}  // namespace

// Gives an empty list for malformed text, an empty string, a list or a bare value, so a caller
// cannot tell these from a header object without keywords.
std::vector<HeaderEntry> header_entries(const std::string& stored)
{
    HeaderReader reader;
    try {
        // Malformed text is reported through parse_error() and not thrown, so the catch below is
        // for exceptions raised while the reader handles an event.
        Json::sax_parse(stored, &reader);
    } catch (const std::exception&) {
        return {};
    }
    if (!reader.is_object || reader.failed) return {};
    // A member of a local object is not moved on return by itself, hence the explicit move.
    return std::move(reader.entries);
}

ProjectFramesPanel::ProjectFramesPanel(QWidget* parent)
    : QWidget(parent), writes_(new PageWrites(QStringLiteral("verdict-write"), this)),
      header_job_(new BackgroundJob(QStringLiteral("frame-header"), this))
{
    header_job_->set_stops_statements(true);
    connect(header_job_, &BackgroundJob::finished, this,
            [this](const QVariant& answer) { log::guard([&] { show_header(answer); }); });
    // No value means the dialog was cancelled, an empty string that it was accepted without a
    // note. decide() gives up on the first and goes on with the second.
    prompt_note = [](QWidget* parent, const QString& title, const QString& label) -> std::optional<QString> {
        bool ok = false;
        const QString value = QInputDialog::getText(parent, title, label, QLineEdit::Normal, {}, &ok);
        if (!ok) return std::nullopt;
        return value;
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->setSpacing(8);

    calendar_ =
        new YearHeatmap(frames_tr("Nights of this project"),
                        frames_tr("Pick a night to list its subframes. Darker squares are longer recordings."), this);
    calendar_->hide();
    layout->addWidget(calendar_);
    // A click changes nothing in the panel itself; caption and selection follow when set_nights()
    // is called with the new date.
    connect(calendar_, &YearHeatmap::day_activated, this,
            [this](const QString& date, const stats::SessionActivity&) { emit night_requested(date); });

    auto* choice = new QHBoxLayout;
    caption_ = new QLabel(this);
    caption_->setProperty("role", QStringLiteral("caption"));
    caption_->setWordWrap(true);
    caption_->setTextFormat(Qt::PlainText);
    caption_->setText(night_caption(nights_, selected_));
    choice->addWidget(caption_, 1);
    all_nights_ = new QToolButton(this);
    all_nights_->setText(frames_tr("All nights"));
    all_nights_->setProperty("component", QStringLiteral("quiet-action"));
    all_nights_->setCursor(Qt::PointingHandCursor);
    all_nights_->setToolTip(frames_tr("List every subframe of the project. Large projects take a moment."));
    // Stays off until set_nights() brings nights and one of them is selected.
    all_nights_->setEnabled(false);
    connect(all_nights_, &QToolButton::clicked, this, [this] { emit night_requested(ALL_NIGHTS); });
    choice->addWidget(all_nights_);
    layout->addLayout(choice);

    layout->addWidget(new SectionHeader(frames_tr("Subframes"), this));

    hint_ =
        new QLabel(frames_tr("Select subframes to overrule the automatic verdict. A hand decision is never overwritten "
                             "by a later assessment, and it records what it replaced."),
                   this);
    hint_->setWordWrap(true);
    hint_->setEnabled(false);  // drawn in the disabled text colour
    layout->addWidget(hint_);

    context_ = new QLabel(this);
    context_->setProperty("role", QStringLiteral("caption"));
    context_->setWordWrap(true);
    // The line holds cell values taken from the rows, and plain text keeps Qt from reading them as
    // markup.
    context_->setTextFormat(Qt::PlainText);
    context_->hide();
    layout->addWidget(context_);

    model_ = new RecordTableModel(frame_columns(mixed_clocks_), this);
    TableOptions options;
    options.context_actions = true;
    options.empty_text = frames_tr("No subframes in this project.");
    options.flex_column = FRAMES_FILE_COLUMN;
    // Off in the options because sorting is switched on by hand below, after the sort indicator
    // has been cleared.
    options.sortable = false;
    table_ = make_table(model_, options, this);
    // Sorting on, but no column chosen: the rows keep the host's order until
    // a heading is clicked.
    table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Qt sorts at once by the indicated column when sorting is enabled, so the indicator has to be
    // cleared before this call.
    table_->setSortingEnabled(true);
    // A view does not own its delegates; the table as parent deletes it.
    table_->setItemDelegateForColumn(FRAMES_VERDICT_COLUMN, new ChipDelegate(table_));
    // Sized to their contents once, then left as they are (and as the user
    // drags them): a table that fitted its columns anew on every model reset
    // would measure a thousand rows per column on each night picked.
    for (int column = 0; column < model_->columnCount(); ++column)
        if (column != FRAMES_FILE_COLUMN)
            table_->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Interactive);
    layout->addWidget(table_, 1);
    // Listens for a change of row, so moving between cells of one row does not read the header
    // again.
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        if (!resetting_current_) show_current_header();
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    keep_ = new QPushButton(frames_tr("Keep by hand"), this);
    exclude_ = new QPushButton(frames_tr("Exclude by hand"), this);
    automatic_ = new QPushButton(frames_tr("Back to automatic"), this);
    for (QPushButton* button : {keep_, exclude_, automatic_}) {
        buttons->addWidget(button);
        auto* action = new QAction(button->text(), table_);
        // The action clicks the button instead of calling the slot itself, so both ways run the
        // same code and a disabled button also stops the action.
        connect(action, &QAction::triggered, button, &QPushButton::click);
        table_->addAction(action);
        actions_.push_back(action);
    }
    layout->addLayout(buttons);
    connect(keep_, &QPushButton::clicked, this, [this] { decide(assessment::STATUS_INCLUDED); });
    connect(exclude_, &QPushButton::clicked, this, [this] { decide(assessment::STATUS_EXCLUDED); });
    connect(automatic_, &QPushButton::clicked, this, [this] { back_to_automatic(); });

    layout->addWidget(new SectionHeader(frames_tr("FITS header"), this,
                                        frames_tr("The complete stored header of the selected subframe.")));

    header_model_ = new RecordTableModel(header_columns(), this);
    TableOptions header_options;
    header_options.sortable = false;
    header_options.flex_column = 1;
    header_options.empty_text = frames_tr("Select a subframe to display its FITS header.");
    header_table_ = make_table(header_model_, header_options, this);
    header_table_->setMinimumHeight(190);
    layout->addWidget(header_table_, 1);
}

// Updates the calendar, the caption and the "All nights" button, but not the table, whose rows
// come separately through set_records(). The selection is an ISO date or ALL_NIGHTS.
void ProjectFramesPanel::set_nights(const std::vector<stats::SessionActivity>& records, const QString& selected)
{
    nights_ = records;
    selected_ = selected;
    calendar_->set_records(records);
    // ALL_NIGHTS is no date, so there is no square to select for it.
    if (selected != ALL_NIGHTS) calendar_->select_date(selected);
    calendar_->setVisible(!records.empty());
    all_nights_->setEnabled(selected != ALL_NIGHTS && !records.empty());
    caption_->setText(night_caption(nights_, selected_));
}

namespace {

// The heading names the clock the column is in: local time as soon as one row
// has a site zone (the others then say UTC in their cells).
QString taken_heading(const std::vector<projects::LightRow>& rows)
{
    // One local row among ten UTC ones is enough to name the column local; the ten then carry
    // "UTC" in their cells.
    const bool any_local = std::any_of(rows.begin(), rows.end(), [](const auto& r) { return r.local_time(); });
    return any_local ? frames_tr("Taken (local time)") : frames_tr("Taken (UTC)");
}

}  // namespace

void ProjectFramesPanel::set_records(const std::vector<projects::LightRow>& rows)
{
    model_->set_heading(FRAMES_TAKEN_COLUMN, taken_heading(rows));
    *mixed_clocks_ = std::any_of(rows.begin(), rows.end(), [](const auto& r) { return r.local_time(); }) &&
        std::any_of(rows.begin(), rows.end(), [](const auto& r) { return !r.local_time(); });
    // Heading and clock flag are set before the rows go in, so that cells drawn or measured from
    // here on already read the right flag.
    const bool changed = model_->set_records(rows);
    if (changed && !sized_) {
        table_->resizeColumnsToContents();
        sized_ = true;
        // Notes which columns have been fitted. A column hidden at this point is left out, and
        // collapse_context() fits it the first time it shows; after that its width is left to the
        // user.
        for (int column = 0; column < model_->columnCount(); ++column)
            if (!table_->isColumnHidden(column)) fitted_.insert(column);
    } else {
        // The columns were sized for an earlier project's rows: a heading that
        // now names the local clock is wider than the one they were sized for.
        QHeaderView* header = table_->horizontalHeader();
        // Only widens: a column the user has dragged wider than its heading keeps its width.
        const int wanted = header->sectionSizeHint(FRAMES_TAKEN_COLUMN);
        if (header->sectionSize(FRAMES_TAKEN_COLUMN) < wanted) header->resizeSection(FRAMES_TAKEN_COLUMN, wanted);
    }
    // Comes after the sizing above, because it reads sized_ and fitted_ to decide which columns
    // still need a width.
    collapse_context();
    // Emptied at once, since show_current_header() leaves the old entries standing until the new
    // ones arrive.
    header_model_->set_records(std::vector<HeaderEntry>{});
    if (model_->rowCount() > 0) {
        // Selecting the first row may or may not change the current row, so the signal cannot be
        // relied on. It is muted here and the header is asked for directly, which gives exactly
        // one read either way.
        resetting_current_ = true;
        const QModelIndex first = model_->index(0, 0);
        table_->selectionModel()->setCurrentIndex(first,
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        resetting_current_ = false;
        show_current_header();
    }
}

void ProjectFramesPanel::set_orbel_enabled(bool enabled)
{
    if (enabled == orbel_) return;
    // Must be set before the two calls below, which both read it.
    orbel_ = enabled;
    sync_verdict_controls();
    collapse_context();
}

// An empty reason allows writing. Other text disables the verdict buttons, becomes their tooltip
// and makes decide() and back_to_automatic() return at once.
void ProjectFramesPanel::set_write_block(const QString& reason)
{
    write_block_ = reason;
    sync_verdict_controls();
}

// Two independent rules: orbel_ decides whether the controls are visible, write_block_ whether
// they can be used. Buttons and their table actions have to be kept in step.
void ProjectFramesPanel::sync_verdict_controls()
{
    hint_->setVisible(orbel_);
    const bool allowed = write_block_.isEmpty();
    for (QPushButton* button : {keep_, exclude_, automatic_}) {
        button->setVisible(orbel_);
        button->setEnabled(allowed);
        button->setToolTip(write_block_);
    }
    for (QAction* action : actions_) {
        action->setVisible(orbel_);
        action->setEnabled(allowed);
        action->setToolTip(write_block_);
    }
}

// Hides columns that have the same value in every row and names that value in the line above the
// table. With 40 rows and a foldable Filter column reading "Ha" throughout, the column goes and
// the line gains "Filter: Ha" after the count.
void ProjectFramesPanel::collapse_context()
{
    std::vector<int> candidates;
    for (int column : FRAMES_COLLAPSIBLE) {
        const bool verdict_part = std::find(FRAMES_VERDICT_COLUMNS.begin(), FRAMES_VERDICT_COLUMNS.end(), column) !=
            FRAMES_VERDICT_COLUMNS.end();
        // With orbel_ off the verdict columns are no candidates, so their values do not reach the
        // context line and the loop below cannot show them again.
        if (orbel_ || !verdict_part) candidates.push_back(column);
    }
    table_->setColumnHidden(FRAMES_VERDICT_COLUMN, !orbel_);
    if (!orbel_)
        for (int column : FRAMES_VERDICT_COLUMNS) table_->setColumnHidden(column, true);

    const auto uniform = model_->uniform_values(candidates);
    // Sets the state both ways, so a column folded for one night comes back when the next night's
    // rows differ in it.
    for (int column : candidates) {
        const bool folded =
            std::any_of(uniform.begin(), uniform.end(), [column](const UniformValue& u) { return u.column == column; });
        table_->setColumnHidden(column, folded);
    }
    const int total = model_->rowCount();
    QStringList parts{frames_tr("%Ln subframe(s)", total)};
    for (const UniformValue& u : uniform)
        parts << frames_tr("{heading}: {value}")
                     .replace(QStringLiteral("{heading}"), u.heading)
                     .replace(QStringLiteral("{value}"), u.text);
    context_->setText(parts.join(QStringLiteral(" · ")));
    context_->setVisible(total > 0);
    // A column folded away when the columns were sized gets its width from
    // the rows it first appears with.
    if (sized_ && total > 0)
        for (int column = 0; column < model_->columnCount(); ++column)
            if (column != FRAMES_FILE_COLUMN && !table_->isColumnHidden(column) && fitted_.insert(column).second)
                table_->resizeColumnToContents(column);
}

void ProjectFramesPanel::show_current_header()
{
    const QModelIndex current = table_->selectionModel()->currentIndex();
    const projects::LightRow* row = current.isValid() ? model_->row_as<projects::LightRow>(current.row()) : nullptr;
    if (!row) {
        // Without a current row nothing may be shown: the running read is cancelled, and clearing
        // header_frame_ makes show_header() drop an answer that still arrives.
        header_job_->cancel();
        header_frame_.reset();
        header_model_->set_records(std::vector<HeaderEntry>{});
        return;
    }
    // The newest row asked for wins; the table shows the header it showed
    // until this one arrives.
    const int64_t frame_id = row->frame_id;
    header_frame_ = frame_id;
    // Captures the id by value and not the row pointer, so the read does not depend on the model
    // keeping its rows in place.
    header_job_->restart([frame_id](JobContext&) {
        std::vector<HeaderEntry> entries;
        try {
            const auto stored =
                db::session_scope([frame_id](db::Session& s) { return db::frame_header_text(s, frame_id); });
            if (stored) entries = header_entries(*stored);
        } catch (const std::exception& e) {
            // A header that cannot be read shows as none; the table stays usable.
            log::get("keldary.ui.projects")
                .warning("could not read the stored header of frame " + std::to_string(frame_id) + ": " + e.what());
        }
        // The id travels with the entries so that show_header() can tell which frame the answer is
        // for; it reads the two by position.
        return QVariant(QVariantList{qlonglong(frame_id), QVariant::fromValue(entries)});
    });
}

void ProjectFramesPanel::show_header(const QVariant& answer)
{
    const QVariantList parts = answer.toList();
    // If the user moves from frame 7 to frame 8 while 7 is being read, header_frame_ is 8 and the
    // answer for 7 is ignored.
    if (!header_frame_ || parts.value(0).toLongLong() != *header_frame_) return;
    const auto entries = parts.value(1).value<std::vector<HeaderEntry>>();
    header_model_->set_records(entries);
    // Fits the keyword column to this header; with no entries the width is left as it was.
    if (!entries.empty()) header_table_->resizeColumnToContents(0);
}

bool ProjectFramesPanel::reading_header() const { return header_job_->loading(); }

// Returns the ids in table order, not in the order the rows were clicked, and an empty list when
// nothing is selected.
std::vector<int64_t> ProjectFramesPanel::selected_frame_ids() const
{
    auto rows = table_->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<int64_t> ids;
    ids.reserve(size_t(rows.size()));
    for (const QModelIndex& index : rows)
        if (const auto* row = model_->row_as<projects::LightRow>(index.row())) ids.push_back(row->frame_id);
    return ids;
}

bool ProjectFramesPanel::writing() const { return writes_->busy(); }

void ProjectFramesPanel::shutdown()
{
    header_job_->stop();
    writes_->stop();
}

// Does nothing when writing is blocked, no row is selected or the note dialog is cancelled.
void ProjectFramesPanel::decide(const std::string& status)
{
    if (!write_block_.isEmpty()) return;
    // Read before the dialog opens, because events keep running while it is up. The write then
    // goes to the rows counted in its text, even if the selection changes meanwhile.
    const auto ids = selected_frame_ids();
    if (ids.empty()) return;
    const auto typed = prompt_note(
        this, frames_tr("Decide by hand"),
        QCoreApplication::translate("ProjectFramesPanel", "Why? (optional, kept with the verdict for %Ln subframe(s))",
                                    nullptr, int(ids.size())));
    if (!typed) return;
    // A note that is empty after trimming is stored as no note, not as an empty string.
    const QString note = trim(*typed);
    const std::optional<std::string> stored_note =
        note.isEmpty() ? std::nullopt : std::optional<std::string>(note.toStdString());
    // One short write off the window's thread: it never waits here for the
    // write lock an assessment or a scan holds.
    writes_->submit(
        [ids, status, stored_note](db::Session& s) {
            // Ids, status and note are captured by value, as the write can run after decide() has
            // returned.
            assessment::set_by_hand(s, ids, status, stored_note);
            return QVariant();
        },
        [this](const QVariant&) { emit overruled(); },
        [this](const QString& message) { emit write_failed(frames_tr("The verdicts were not changed"), message); });
}

// Withdraws hand decisions for the selected rows, without asking for a note.
void ProjectFramesPanel::back_to_automatic()
{
    if (!write_block_.isEmpty()) return;
    const auto ids = selected_frame_ids();
    if (ids.empty()) return;
    writes_->submit(
        [ids](db::Session& s) {
            const std::vector<int64_t> blocks = assessment::clear_by_hand(s, ids);
            // The ids cross back as a QList inside a QVariant and are turned into a vector again
            // before they are signalled.
            return QVariant::fromValue(QList<qint64>(blocks.begin(), blocks.end()));
        },
        [this](const QVariant& v) {
            const auto changed = v.value<QList<qint64>>();
            // No ids back means there is nothing to assess again, so it is reported like any other
            // changed verdict. Otherwise only the reassessment request goes out, and overruled()
            // is not emitted.
            if (changed.isEmpty())
                emit overruled();
            else
                emit reassessment_requested(std::vector<int64_t>(changed.begin(), changed.end()));
        },
        [this](const QString& message) { emit write_failed(frames_tr("The verdicts were not changed"), message); });
}

}  // namespace keldary::ui
