#pragma once
// How many processors this program may run on: those its affinity allows,
// not all the machine has (a program pinned to two cores gets two).

namespace keldary {

int usable_processors();

}  // namespace keldary
