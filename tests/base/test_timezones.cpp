// Zone membership: only names of the installed IANA database count as known.
#include "base/timeutil.h"

#include <gtest/gtest.h>

using namespace keldary;

TEST(KnownTimeZones, IanaNamesOnly)
{
    struct Case {
        const char* name;
        bool known;
    };
    const Case cases[] = {
        {"Europe/Berlin", true},
        {"America/Argentina/Buenos_Aires", true},
        {"UTC", true},
        {"Etc/GMT+5", true},
        {"UTC+05:00", false},
        {"UTC+5", false},
        {"UTC+15:00", false},
        {"Mars/Olympus_Mons", false},
        {"", false},
        {"Europe/", false},
        {"/Europe/Berlin", false},
        {"Europe/../Europe/Berlin", false},
        {"Europe", false},  // a folder of the database, not a zone
        {"europe/berlin", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_known_time_zone(c.name), c.known);
        EXPECT_EQ(is_known_time_zone(c.name), c.known);  // the remembered answer agrees
    }
}
