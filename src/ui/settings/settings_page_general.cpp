// The General category of the settings page: the design and the interface
// language, each a row of choices, kept in step with what the window uses.
#include "ui/settings/settings_page.h"

#include "ui/kit/components.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/settings/settings_page_internal.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace keldary::ui {

namespace {

// The kind is the key that joins a row of buttons, the button maps and the two signals. The text
// and description stay untranslated here: QT_TRANSLATE_NOOP only marks them for extraction, and
// add_choice translates them when the button is made.
struct Choice {
    const char* kind;
    const char* text;
    const char* description;
};
// Designs and languages share one table, so a kind may stand here once: add_choice takes the first
// match, and a second entry with the same kind would never be reached.
const Choice CHOICES[] = {
    {"dark", QT_TRANSLATE_NOOP("SettingsPage", "Dark"),
     QT_TRANSLATE_NOOP("SettingsPage", "Use the low-glare dark interface.")},
    {"light", QT_TRANSLATE_NOOP("SettingsPage", "Light"),
     QT_TRANSLATE_NOOP("SettingsPage", "Use the bright interface with dark text.")},
    {"system", QT_TRANSLATE_NOOP("SettingsPage", "System"),
     QT_TRANSLATE_NOOP("SettingsPage", "Follow the language selected in the operating system.")},
    {"de", QT_TRANSLATE_NOOP("SettingsPage", "German"),
     QT_TRANSLATE_NOOP("SettingsPage", "Always start KELDARY in German.")},
    {"en", QT_TRANSLATE_NOOP("SettingsPage", "English"),
     QT_TRANSLATE_NOOP("SettingsPage", "Always start KELDARY in English.")},
};

// This order is the order of the buttons on the page; the map that later holds them sorts by key
// instead. It has to contain "system", since set_appearance falls back to that key.
const QStringList LANGUAGES = {QStringLiteral("system"), QStringLiteral("de"), QStringLiteral("en")};

// The syncing flag is cleared however set_appearance leaves.
class SyncingScope {
public:
    // Scopes on the same flag must not nest: the destructor writes false instead of restoring the
    // earlier value, so an inner scope would end the outer one early. Copying is deleted for the
    // same reason.
    explicit SyncingScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~SyncingScope() { flag_ = false; }
    SyncingScope(const SyncingScope&) = delete;
    SyncingScope& operator=(const SyncingScope&) = delete;

private:
    bool& flag_;
};

}  // namespace

// Looks the kind up in CHOICES, builds its button and puts it in the group and the row. An unknown
// kind yields null, which the caller would store and even_widths would dereference, so a new kind
// in theme::MODES or LANGUAGES needs an entry in CHOICES first.
PreferenceButton* SettingsPage::add_choice(const QString& kind, QButtonGroup* group, QLayout* row)
{
    for (const auto& choice : CHOICES) {
        if (kind != QLatin1String(choice.kind)) continue;
        auto* button = new PreferenceButton(settings_tr(choice.text), kind, settings_tr(choice.description));
        group->addButton(button);
        row->addWidget(button);
        // With the page as context object, the connection ends when either the page or the button
        // is destroyed, so the captured pointers are not used after that.
        connect(button, &QToolButton::clicked, this, [this, button] { on_choice_clicked(button); });
        return button;
    }
    return nullptr;
}

QWidget* SettingsPage::build_general()
{
    QVBoxLayout* column = nullptr;
    // scroll_page sets column to the layout that the content goes into; it is null before this
    // call.
    QWidget* area = scroll_page(column);
    column->addWidget(new SectionHeader(settings_tr("Appearance and language"), column->parentWidget(),
                                        settings_tr("These choices apply to the whole application. The design changes "
                                                    "immediately; a language change is used after the next start.")));
    auto* cards = new QVBoxLayout;
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(theme::SPACE_LG);
    // Measured below, so placed in the page first: a card measured without a
    // parent is styled as a window of its own.
    column->addLayout(cards);

    // Builds one card with a title, a text and a row of exclusive buttons, and records each button
    // in the given map under its kind. The map is the caller's member, so the buttons can be found
    // again after the build.
    auto make_card = [&](const QString& title, const QString& text, const QStringList& kinds,
                         std::map<QString, PreferenceButton*>& into) {
        Card* card = settings_card();
        card->add(role_label(title, "strong"));
        card->add(role_label(text, "muted", true));
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(theme::SPACE_SM);
        // The group is a child of the card and goes with it. Each card has a group of its own, so
        // picking a language leaves the design checked.
        auto* group = new QButtonGroup(card);
        group->setExclusive(true);
        for (const auto& kind : kinds) into[kind] = add_choice(kind, group, buttons);
        buttons->addStretch(1);
        card->body->addLayout(buttons);
        cards->addWidget(card);
        // The height is taken after the labels and buttons are in and the card is placed; taken
        // earlier, the minimum would miss what is added later.
        card->setMinimumHeight(card->sizeHint().height());
    };
    make_card(
        settings_tr("Design"),
        settings_tr("Dark reduces glare during night work. Light gives stronger contrast in a bright room. The choice "
                    "changes only the interface, never images or data."),
        theme::MODES, theme_buttons_);
    make_card(
        settings_tr("Language"),
        settings_tr("System follows the operating-system language. A fixed choice keeps KELDARY in German or English; "
                    "it takes effect after the next start."),
        LANGUAGES, language_buttons_);
    // Needs both cards, since it measures the buttons of both maps together.
    even_widths();
    column->addStretch(1);
    return area;
}

// Gives the buttons of both cards one common minimum width, so that the two rows line up. It first
// finds the widest hint and then applies it: hints of 90, 110 and 100 make each button at least
// 110 wide.
void SettingsPage::even_widths()
{
    std::vector<PreferenceButton*> all;
    for (auto& [kind, button] : theme_buttons_) all.push_back(button);
    for (auto& [kind, button] : language_buttons_) all.push_back(button);
    int widest = 0;
    for (auto* button : all) {
        // The style is applied before the hint is read; an unpolished button could report a width
        // without the style sheet's font and padding.
        button->ensurePolished();
        widest = std::max(widest, button->sizeHint().width());
    }
    for (auto* button : all) button->setMinimumWidth(widest);
}

void SettingsPage::on_choice_clicked(PreferenceButton* button)
{
    // Clicking the choice that is already checked passes this test too, because an exclusive group
    // keeps it checked and clicked is still emitted. Receivers therefore have to accept the
    // current choice again.
    if (!button->isChecked() || syncing_) return;
    // A kind counts as a design only if it is a mode and has a button in the design card;
    // otherwise it goes out as a language. So "light" emits theme_selected(true), "dark" emits
    // theme_selected(false) and "de" emits language_selected("de").
    if (theme::is_mode(button->kind()) && theme_buttons_.count(button->kind()))
        emit theme_selected(button->kind() == QLatin1String("light"));
    else
        emit language_selected(button->kind());
}

// Shows the given design and language without reporting them as a user's choice. build_general
// must have run before, because at() throws on an empty map. Unknown values fall back: "blue" and
// "fr" would check "dark" and "system".
void SettingsPage::set_appearance(const QString& mode, const QString& language)
{
    const SyncingScope syncing(syncing_);
    const QString shown_mode = theme_buttons_.count(mode) ? mode : QStringLiteral("dark");
    const QString shown_language = language_buttons_.count(language) ? language : QStringLiteral("system");
    // Only the new choice is checked; the exclusive group unchecks the previous one.
    theme_buttons_.at(shown_mode)->setChecked(true);
    language_buttons_.at(shown_language)->setChecked(true);
    refresh_appearance_icons();
}

void SettingsPage::refresh_appearance_icons()
{
    for (auto& [kind, button] : theme_buttons_) button->refresh_icon();
    for (auto& [kind, button] : language_buttons_) button->refresh_icon();
    // Each key in rail_items_ needs its counterpart in rail_icon_kinds_, or at() throws.
    for (auto& [key, item] : rail_items_) item->setIcon(navigation_icon(rail_icon_kinds_.at(key)));
}

// Returns null for a mode without a button. It uses find, as operator[] would insert an empty
// entry and cannot be called on a const map.
PreferenceButton* SettingsPage::theme_button(const QString& mode) const
{
    const auto it = theme_buttons_.find(mode);
    return it == theme_buttons_.end() ? nullptr : it->second;
}

PreferenceButton* SettingsPage::language_button(const QString& code) const
{
    const auto it = language_buttons_.find(code);
    return it == language_buttons_.end() ? nullptr : it->second;
}

}  // namespace keldary::ui
