/*
 * Shows a row of checkable preset pills and two scope pills, and turns a click on a preset into a
 * request for its holder. set_context() stores the night's session, hides the pills that its line
 * keys do not offer and checks the one matching its options. From then on a click checks its pill
 * and emits profile_requested with the session, the key and the current scope. The two maps find
 * pills by key, while the exclusive button groups keep one choice checked at a time.
 */
#include "ui/projects/fixed_profile_selector.h"

#include "domain/projects/fixed_profiles.h"
#include "ui/night/profile_names.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include <algorithm>

namespace keldary::ui {

namespace {

// The class sits in a namespace, so tr() would look under the qualified name.
QString selector_tr(const char* text) { return QCoreApplication::translate("FixedAnalysisProfileSelector", text); }

const char* const kScopeNight = "night";
const char* const kScopeProject = "project";

QToolButton* selector_pill(const QString& text, const char* component, QWidget* parent)
{
    auto* pill = new QToolButton(parent);
    pill->setText(text);
    pill->setCheckable(true);
    pill->setAutoRaise(false);
    pill->setFocusPolicy(Qt::TabFocus);
    pill->setCursor(Qt::PointingHandCursor);
    pill->setProperty("component", component);
    return pill;
}

}  // namespace

FixedAnalysisProfileSelector::FixedAnalysisProfileSelector(QWidget* parent)
    : QFrame(parent), profiles_(new QButtonGroup(this)), scopes_(new QButtonGroup(this))
{
    setProperty("component", "profile-selector");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);

    auto* title = new QLabel(selector_tr("Analysis profile"), this);
    title->setProperty("role", "strong");
    row->addWidget(title);

    profiles_->setExclusive(true);
    for (auto key_view : fixed_profiles::PROFILE_KEYS) {
        // The key is read by pointer and length, as a view need not end in a null character.
        const QString key = QString::fromUtf8(key_view.data(), qsizetype(key_view.size()));
        auto* pill = selector_pill(label(key), "analysis-profile-pill", this);
        pill->setObjectName(QStringLiteral("profile-") + key);
        profiles_->addButton(pill);
        profile_pills_[key] = pill;
        row->addWidget(pill);
        // Connected to clicked, which setChecked() does not emit, so select_profile() can move the
        // check mark without sending a request. The key is captured by value because it ends with
        // this loop pass.
        connect(pill, &QToolButton::clicked, this, [this, key] { profile_clicked(key); });
    }
    row->addStretch(1);

    auto* apply_to = new QLabel(selector_tr("Apply to"), this);
    apply_to->setProperty("tone", "muted");
    row->addWidget(apply_to);

    scopes_->setExclusive(true);
    const std::pair<const char*, QString> scopes[] = {{kScopeNight, selector_tr("This night")},
                                                      {kScopeProject, selector_tr("Entire project")}};
    for (const auto& [scope, text] : scopes) {
        auto* pill = selector_pill(text, "analysis-scope-pill", this);
        pill->setObjectName(QStringLiteral("scope-") + QLatin1String(scope));
        scopes_->addButton(pill);
        scope_pills_[QLatin1String(scope)] = pill;
        row->addWidget(pill);
    }
    // set_context() leaves the scope pills alone, so the user's choice of scope survives a change
    // of night.
    scope_pills_[QLatin1String(kScopeNight)]->setChecked(true);
}

QString FixedAnalysisProfileSelector::label(const QString& key) { return fixed_profile_label(key); }

void FixedAnalysisProfileSelector::set_context(int64_t session_id, const std::vector<std::string>& line_keys,
                                               const analysis_options::NightAnalysisOptions& options)
{
    session_id_ = session_id;
    line_keys_ = line_keys;
    const auto offered = fixed_profiles::fixed_analysis_profile_keys(line_keys);
    for (const auto& [key, pill] : profile_pills_)
        pill->setVisible(std::find(offered.begin(), offered.end(), key.toStdString()) != offered.end());
    const auto match = fixed_profiles::matching_profile(line_keys, options);
    // Without a match the empty key clears the selection, so a night with options of its own shows
    // no preset.
    select_profile(match ? QString::fromStdString(*match) : QString());
}

void FixedAnalysisProfileSelector::select_profile(const QString& key)
{
    matched_ = key;
    // An exclusive group cannot be emptied while it is exclusive.
    profiles_->setExclusive(false);
    // A key without a pill unchecks them all.
    for (const auto& [k, pill] : profile_pills_) pill->setChecked(k == key);
    profiles_->setExclusive(true);
}

// By the time clicked arrives the group has already checked the pressed pill. Without a session
// the selection is therefore put back to matched_, which may mean no pill at all.
void FixedAnalysisProfileSelector::profile_clicked(const QString& key)
{
    if (!session_id_) {
        select_profile(matched_);  // before the first night a click changes nothing
        return;
    }
    select_profile(key);
    emit profile_requested(qint64(*session_id_), key, scope());
}

QString FixedAnalysisProfileSelector::selected_profile() const
{
    for (const auto& [key, pill] : profile_pills_)
        if (pill->isChecked()) return key;
    return {};
}

QString FixedAnalysisProfileSelector::scope() const
{
    for (const auto& [scope, pill] : scope_pills_)
        if (pill->isChecked()) return scope;
    // Reached only if no scope pill is checked; the narrower scope is then the answer.
    return QLatin1String(kScopeNight);
}

QToolButton* FixedAnalysisProfileSelector::profile_pill(const QString& key) const
{
    // An unknown key gives null, so callers must test the result. The pill stays owned by the
    // selector.
    auto it = profile_pills_.find(key);
    return it == profile_pills_.end() ? nullptr : it->second;
}

QToolButton* FixedAnalysisProfileSelector::scope_pill(const QString& scope) const
{
    auto it = scope_pills_.find(scope);
    return it == scope_pills_.end() ? nullptr : it->second;
}

}  // namespace keldary::ui
