#pragma once
// The fixed analysis presets above the night review of a project's Nights tab:
// five preset pills (the focus ones only for nights with their line) and the
// choice whether a preset applies to this night or to every night of the
// project. It shows which preset a night's stored options correspond to and
// asks its holder to apply one; it changes no options itself.
#include "domain/night/analysis_options.h"

#include <QFrame>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QButtonGroup;
class QToolButton;

namespace keldary::ui {

class FixedAnalysisProfileSelector : public QFrame {
    Q_OBJECT
public:
    explicit FixedAnalysisProfileSelector(QWidget* parent = nullptr);

    // The night under review: its capture block, its modelled line keys and its
    // current options as read back for exactly these keys.
    void set_context(int64_t session_id, const std::vector<std::string>& line_keys,
                     const analysis_options::NightAnalysisOptions& options);
    // The text on a preset's pill in the language in use; the key itself for
    // a key outside the five.
    static QString label(const QString& key);

    // The selected preset key, empty when none is selected.
    QString selected_profile() const;
    // "night" or "project".
    QString scope() const;
    QToolButton* profile_pill(const QString& key) const;
    QToolButton* scope_pill(const QString& scope) const;

signals:
    void profile_requested(qint64 session_id, const QString& key, const QString& scope);

private:
    void select_profile(const QString& key);
    void profile_clicked(const QString& key);

    QButtonGroup* profiles_;
    QButtonGroup* scopes_;
    std::map<QString, QToolButton*> profile_pills_;
    std::map<QString, QToolButton*> scope_pills_;
    std::optional<int64_t> session_id_;
    std::vector<std::string> line_keys_;
    QString matched_;
};

}  // namespace keldary::ui
