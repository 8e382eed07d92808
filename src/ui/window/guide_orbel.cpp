/*
 * Builds six translated steps and binds them to a settings key as one constant tour. The tour
 * holds the address of steps() rather than its result, so each call looks the texts up afresh
 * through the two small helpers. Section keys and anchor names in the steps are plain strings that
 * the window and its pages have to recognise; a misspelled one compiles all the same.
 */
#include "ui/window/guide_orbel.h"

#include <QCoreApplication>

namespace keldary::ui::orbel_guide {

namespace {

// The lookup goes by context and exact source text: rewording an English literal loses its
// translation until the catalogue holds the new wording, and the English is shown instead.
QString tr_orbel(const char* text) { return QCoreApplication::translate("OrbelGuide", text); }

// Each paragraph is a catalogue entry of its own, and the empty line between them is added here,
// so a translation cannot drop it.
QString paragraphs(const char* first, const char* second)
{
    return tr_orbel(first) + QStringLiteral("\n\n") + tr_orbel(second);
}

}  // namespace

// Values follow the field order of Step: key, title, body, section, anchors, requirement. The
// planner step, for example, pairs the section "planner" with the rail entry "nav:planner". The
// main window's callback for this tour compares the section key with "settings" to show the
// category "orbel" as well, so that spelling has to stay.
std::vector<guide::Step> steps()
{
    return {
        {"what",
         tr_orbel("What the assessment measures"),
         paragraphs("ORBEL judges every subframe against the sky it was actually exposed against: light "
                    "pollution at your site, the moon, twilight, and how high the target stood. Out of that "
                    "comes one question per frame \u2014 was this exposure worth taking through this filter at "
                    "this moment.",
                    "It answers per filter line, not per frame. A duo narrowband subframe carries two signals "
                    "of different quality: under a bright moon the O III channel floods while H-alpha still "
                    "holds up. One flag for the whole frame cannot say that, so each line gets its own verdict."),
         std::nullopt,
         {},
         std::nullopt},
        {"thresholds",
         tr_orbel("The two thresholds it compares against"),
         paragraphs("A verdict is a comparison: the sky brightness inside the filter's own band against a "
                    "threshold \u2014 one for broadband, one for narrowband. Both are yours to set, and a bright "
                    "site needs different numbers from a dark one.",
                    "Analysis profiles sit beside them. They are what a single night can be judged differently "
                    "by, without touching the thresholds every other night was judged against."),
         QString("settings"),
         {"settings.thresholds"},
         std::nullopt},
        {"planner",
         tr_orbel("Before the night: the planner"),
         paragraphs("The same model, run forwards. For a target and a filter it works out how many usable "
                    "minutes a night holds, so an evening can be chosen rather than discovered.",
                    "It reads your sites and your described filters, which is why both have to be there before "
                    "it says anything useful."),
         QString("planner"),
         {"nav:planner"},
         std::nullopt},
        {"verdicts",
         tr_orbel("After the night: the verdict per frame"),
         paragraphs("Every light in the archive gains a verdict, and every integration figure splits in two: "
                    "recorded, and usable. A project that read twelve hours may read nine hours usable, and the "
                    "difference is exactly the material that was exposed against a sky too bright for its "
                    "filter.",
                    "A verdict you make by hand always outranks a computed one, and is never overwritten by a "
                    "later run."),
         QString("nights"),
         {"nav:nights"},
         std::nullopt},
        {"acting",
         tr_orbel("What you can do with a verdict"),
         paragraphs("Judging and acting are two steps. Quarantine is where excluded material is set aside "
                    "without being deleted, and the stacking plan on a project is where a reviewed selection is "
                    "kept \u2014 a list of frames that survives being re-judged.",
                    "Nothing here moves or removes a file on its own."),
         QString("quarantine"),
         {"nav:quarantine"},
         std::nullopt},
        {"finish",
         tr_orbel("Switching it off keeps everything"),
         paragraphs("Turning the assessment off hides the five surfaces it brought and leaves every stored "
                    "verdict exactly where it is. Switching it back on restores the numbers that were there "
                    "rather than asking for a fresh run.",
                    "This walk sits in the navigation above Settings for as long as the assessment is on, and "
                    "can be reopened whenever you like."),
         std::nullopt,
         {"nav:orbel-guide"},
         std::nullopt},
    };
}

// The empty last member matches steps that all leave their requirement unset; a step that gained
// one would need a function here to report it. Calling an empty std::function throws, so test it
// before the call.
const guide::Tour TOUR{SETTING, &steps, {}};

}  // namespace keldary::ui::orbel_guide
