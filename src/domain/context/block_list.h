#pragma once
// The distinct capture blocks a tally meets, for reads that walk the frames in
// block order (an index led by session_id): a block is almost always the last
// one again or a new greatest one, so a list kept in order does without a
// tree node per block. Blocks arriving out of order are sorted once, at the end.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace keldary::context {

class BlockList {
public:
    void add(int64_t block)
    {
        if (!blocks_.empty() && blocks_.back() == block) return;
        if (!blocks_.empty() && blocks_.back() > block) in_order_ = false;
        blocks_.push_back(block);
    }
    // Ascending and distinct; the sort a reader may still owe changes no
    // answer, so asking is const.
    const std::vector<int64_t>& settled() const
    {
        if (!in_order_) {
            std::sort(blocks_.begin(), blocks_.end());
            blocks_.erase(std::unique(blocks_.begin(), blocks_.end()), blocks_.end());
            in_order_ = true;
        }
        return blocks_;
    }
    // The number of distinct blocks of several settled lists together.
    template <class Lists>
    static int64_t distinct_in(const Lists& lists)
    {
        std::vector<int64_t> all;
        size_t count = 0;
        for (const std::vector<int64_t>* list : lists) {
            all.insert(all.end(), list->begin(), list->end());
            ++count;
        }
        if (count > 1) {
            std::sort(all.begin(), all.end());
            all.erase(std::unique(all.begin(), all.end()), all.end());
        }
        return int64_t(all.size());
    }

private:
    mutable std::vector<int64_t> blocks_;
    mutable bool in_order_ = true;
};

}  // namespace keldary::context
