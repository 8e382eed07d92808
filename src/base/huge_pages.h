#pragma once
// Arrays of a million items made afresh on every reload. On some machines
// (virtual ones above all) the system's page faults for their fresh memory
// cost more than the work done in it: one fault per 4 KiB. Asked for huge
// pages, the system serves 2 MiB a fault. Only advice: where it has none,
// or keeps them off, nothing changes.
#include <cstddef>

namespace keldary {

// Advises huge pages for the whole 2 MiB stretches inside a block of fresh
// memory not yet touched; smaller blocks are left alone.
void prefer_huge_pages(const void* data, size_t bytes);

// Reserves room for `count` elements and advises huge pages for it; call it
// on an empty container, before its memory is first written.
template <class Container>
void reserve_in_huge_pages(Container& container, size_t count)
{
    container.reserve(count);
    prefer_huge_pages(container.data(), container.capacity() * sizeof(*container.data()));
}

}  // namespace keldary
