#pragma once
// Everything one project's dossier shows, read off the GUI thread. A dossier
// of 20,000 lights in a large archive takes seconds to read; the window keeps
// answering meanwhile and the page goes on showing what it showed until the
// answer arrives. Each read is a background job in units of work of its own;
// the archive's filter inventory, the one walk over every frame, is kept
// between reads while nothing is committed. The newest request wins: one made
// while a read runs replaces any other waiting request, and the running
// read's answer is dropped, since it no longer says what the page wants to
// show.
#include "base/json.h"
#include "domain/context/filters.h"
#include "domain/figures/stats.h"
#include "domain/night/assessment_settings.h"
#include "domain/night/retrospect.h"
#include "domain/projects/mosaic.h"
#include "domain/projects/project_readiness.h"
#include "domain/projects/projects.h"
#include "domain/sky/framing.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::ui {

class BackgroundJob;

// What the page asks for: the project, and the choices the page remembers
// for it, so the read can settle them against what it finds.
struct DossierRequest {
    int64_t project_id = 0;
    // The Frames tab's night: absent for a project not shown before, "" for all nights.
    std::optional<std::string> frames_choice;
    // The night chosen before; the newest night takes over when it is gone.
    std::optional<int64_t> chosen_night;
    // With the assessment off the chosen night's review is not read.
    bool orbel = false;
    // The page has not learnt the assessment switch yet: the read reads it
    // and answers with it in `orbel`.
    bool read_switch = false;
};

// The chosen night as the review shows it.
struct DossierNight {
    settings::AssessmentSettings tunables;
    std::optional<retrospect::NightRetrospect> night;
    bool block_exists = false;
    std::optional<Json> stored;  // the block's analysis_config, when it is an object
};

// Whether the project holds or is a panel of a mosaic, and what can be separated.
struct DossierRole {
    std::optional<mosaic::MosaicSummary> mosaic;  // a mosaic holding panels
    bool is_panel = false;
    bool merged_here = false;
    int64_t blocks = 0;
};

struct DossierRead {
    DossierRequest request;
    std::vector<int64_t> panel_ids;
    std::optional<projects::ProjectDetail> detail;  // absent: the project is gone
    std::vector<stats::SessionActivity> nights;
    std::optional<std::string> choice;
    std::vector<projects::LightRow> rows;
    std::optional<framing::Framing> field;
    std::vector<std::string> techniques;
    std::map<std::string, std::string> filter_techniques;
    std::vector<std::string> signal_lines;
    std::optional<project_readiness::ProjectReadiness> readiness;
    DossierRole role;
    std::set<std::string> hidden_objects;
    // The night the review shows (absent without nights or with the assessment off).
    std::optional<int64_t> night_id;
    std::optional<DossierNight> night;
};

// The night a dossier shows: the remembered one while the project still has
// it, else the newest; none without nights.
std::optional<int64_t> dossier_night_choice(const std::optional<int64_t>& remembered,
                                            const std::vector<projects::ProjectNight>& nights);
// The frames tab's night, settled against the project's nights.
std::string dossier_settle_choice(const std::optional<std::string>& choice,
                                  const std::vector<stats::SessionActivity>& nights);
// The blocks of the frames tab's night; absent for all nights.
std::optional<std::vector<int64_t>> dossier_choice_sessions(const std::string& choice,
                                                            const std::vector<stats::SessionActivity>& nights);

// The Frames tab's nights and the light rows of one of them, as a night
// picked in the tab asks for them.
struct FramesNightRead {
    int64_t project_id = 0;
    std::string choice;
    std::vector<stats::SessionActivity> nights;
    std::vector<projects::LightRow> rows;
    uint64_t serial = 0;  // which pick it answers (the page numbers them)
};
FramesNightRead read_frames_night(db::Session& s, int64_t project_id, const std::string& choice);
using FramesNightAnswer = std::shared_ptr<const FramesNightRead>;

// The chosen night's review, read in the caller's unit of work. A night the
// model cannot read (a broken stored zone or date) reads as not modelled.
DossierNight read_dossier_night(db::Session& s, int64_t session_id);
// The whole dossier; the mosaic role and the night review in units of work of their own.
// The archive's filter inventory comes from the dossier's cache. Called
// outside any unit of work of the calling thread.
DossierRead read_dossier(const DossierRequest& request);
// The filter inventory the dossier reads keep between them, whichever thread
// reads: each read runs on a thread of its own.
filters::SharedInventoryCache& dossier_inventory_cache();

using DossierAnswer = std::shared_ptr<const DossierRead>;
// How a read gets its answer (tests count or slow reads through it); runs on the read's thread.
using DossierReadFunction = std::function<DossierRead(const DossierRequest&)>;

// Owned by the dossier page on the GUI thread; its reads run as background
// jobs on threads named "dossier-read". A read is over before its answer is
// passed on, so busy() is false while the owner handles it; after stop()
// nothing is passed on.
class DossierReadController : public QObject {
    Q_OBJECT
public:
    explicit DossierReadController(QObject* parent = nullptr, DossierReadFunction read = {});
    ~DossierReadController() override;

    // Starts a read from the event loop (requests of one turn make one read).
    // While a read of the same project runs this becomes the one read that
    // follows it, and the running read's answer is dropped; a running read of
    // another project is stopped (its statements end at once) and this one
    // starts meanwhile, since nobody waits for the former.
    void request(const DossierRequest& request);
    // Forgets a waiting request, stops a running read (its statements end at
    // once), waits for its thread and passes nothing on. Safe twice.
    void stop();
    void set_read(DossierReadFunction read) { read_ = std::move(read); }
    bool busy() const { return running_; }
    // A read runs or waits.
    bool loading() const { return busy() || pending_.has_value(); }

signals:
    void started(qint64 project_id);
    void finished(const keldary::ui::DossierAnswer& answer);
    void failed(qint64 project_id, const QString& message);

private:
    void start(const DossierRequest& request);
    template <class Emit>
    void answer(Emit&& pass_on);

    DossierReadFunction read_;
    BackgroundJob* job_;
    bool running_ = false;
    qint64 running_project_ = 0;
    std::optional<DossierRequest> pending_;
    bool scheduled_ = false;
    bool stopped_ = false;
};

}  // namespace keldary::ui

Q_DECLARE_METATYPE(keldary::ui::DossierAnswer)
Q_DECLARE_METATYPE(keldary::ui::FramesNightAnswer)
