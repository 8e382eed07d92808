#pragma once
// One pass over a long list split into contiguous parts that run side by side.
#include <cstddef>
#include <functional>

namespace keldary {

// Calls work(part, begin, end) for `parts` contiguous ranges covering
// [0, count), in order of part, each on its own thread (the last on the
// calling thread; the others yield to the window's thread when processors
// are short), and returns once all are done. The first exception a part
// throws is thrown again here after every part has ended. A part count of
// one or less runs the whole range on the calling thread.
void in_parts(size_t count, size_t parts, const std::function<void(size_t part, size_t begin, size_t end)>& work);

// How many parts a pass over `count` items is worth splitting into: at
// least `min_per_part` items in each, never more than half the usable
// processors (and at most four): the machine is shared with the window and
// whatever else runs.
size_t parts_for(size_t count, size_t min_per_part);

// The same for a pass the user waits on with nothing else to do, such as
// reading the whole catalogue into a page; and where every part would still
// hold `min_per_wide_part` items, more: every usable processor but two (the
// window's, and one for whatever else runs), at most six.
size_t wide_parts_for(size_t count, size_t min_per_part, size_t min_per_wide_part);

}  // namespace keldary
